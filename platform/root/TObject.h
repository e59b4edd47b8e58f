// Minimal stand-in for ROOT's TObject: a polymorphic base with a unique id
// and status bits, which can write itself into the current directory.
#ifndef KELO_ROOT_TOBJECT_H
#define KELO_ROOT_TOBJECT_H

#include "Rtypes.h"

class TObject {
public:
  enum EStatusBits : UInt_t {
    kCanDelete = BIT(0),
    kMustCleanup = BIT(3),
  };

  TObject() = default;
  TObject(TObject const&) = default;
  TObject& operator=(TObject const&) = default;
  virtual ~TObject() = default;

  virtual const char* ClassName() const { return "TObject"; }
  virtual const char* GetName() const { return ClassName(); }
  virtual const char* GetTitle() const { return ""; }

  UInt_t GetUniqueID() const { return fUniqueID; }
  void SetUniqueID(UInt_t uid) { fUniqueID = uid; }

  UInt_t TestBits(UInt_t f) const { return fBits & f; }
  Bool_t TestBit(UInt_t f) const { return (fBits & f) != 0; }
  void SetBit(UInt_t f) { fBits |= f; }
  void SetBit(UInt_t f, Bool_t set) { set ? SetBit(f) : ResetBit(f); }
  void ResetBit(UInt_t f) { fBits &= ~f; }
  UInt_t GetBits() const { return fBits; }

  // Writes this object into the current directory (gDirectory) under its
  // name or `name`; answers the bytes written, 0 on failure (and when no
  // file directory is current).
  virtual Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0);
  virtual Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) const;

private:
  UInt_t fUniqueID = 0;
  UInt_t fBits = 0;
};

#endif
