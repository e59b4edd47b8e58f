// Minimal stand-in for ROOT's TNamed: a TObject with a name and a title.
#ifndef KELO_ROOT_TNAMED_H
#define KELO_ROOT_TNAMED_H

#include "TObject.h"

#include <string>

class TNamed : public TObject {
public:
  TNamed() = default;
  // A null pointer counts as the empty string.
  TNamed(const char* name, const char* title) : fName(name ? name : ""), fTitle(title ? title : "") {}

  const char* ClassName() const override { return "TNamed"; }
  const char* GetName() const override { return fName.c_str(); }
  const char* GetTitle() const override { return fTitle.c_str(); }
  virtual void SetName(const char* name) { fName = name ? name : ""; }
  virtual void SetTitle(const char* title = "") { fTitle = title ? title : ""; }
  virtual void SetNameTitle(const char* name, const char* title)
  {
    SetName(name);
    SetTitle(title);
  }

protected:
  std::string fName;
  std::string fTitle;
};

#endif
