// Axis drawing attributes (stand-in for ROOT's TAttAxis), with ROOT's
// default values.
#ifndef KELO_ROOT_TATTAXIS_H
#define KELO_ROOT_TATTAXIS_H

#include "Rtypes.h"

// Keeps an axis's drawing attributes as plain values: each setter stores its argument unchecked
// and the matching getter returns it, so nothing is drawn or recalculated here. TAxis inherits
// these beside TNamed. The setters are virtual, so a derived class can react to a change, while
// the getters read the protected fields directly.
class TAttAxis {
public:
  TAttAxis() = default;
  virtual ~TAttAxis() = default;

  Int_t GetNdivisions() const { return fNdivisions; }
  Color_t GetAxisColor() const { return fAxisColor; }
  Color_t GetLabelColor() const { return fLabelColor; }
  Style_t GetLabelFont() const { return fLabelFont; }
  Float_t GetLabelOffset() const { return fLabelOffset; }
  Float_t GetLabelSize() const { return fLabelSize; }
  Float_t GetTickLength() const { return fTickLength; }
  Float_t GetTitleOffset() const { return fTitleOffset; }
  Float_t GetTitleSize() const { return fTitleSize; }
  Color_t GetTitleColor() const { return fTitleColor; }
  Style_t GetTitleFont() const { return fTitleFont; }

  virtual void SetNdivisions(Int_t n = 510) { fNdivisions = n; }
  virtual void SetAxisColor(Color_t color = 1) { fAxisColor = color; }
  virtual void SetLabelColor(Color_t color = 1) { fLabelColor = color; }
  // Without an argument this stores 62, not the 42 a new object starts with, so the call does not
  // restore the initial font; SetTitleFont differs in the same way.
  virtual void SetLabelFont(Style_t font = 62) { fLabelFont = font; }
  virtual void SetLabelOffset(Float_t offset = 0.005f) { fLabelOffset = offset; }
  // Likewise, the argument default 0.04 is larger than the initial 0.035, here and in
  // SetTitleSize.
  virtual void SetLabelSize(Float_t size = 0.04f) { fLabelSize = size; }
  virtual void SetTickLength(Float_t length = 0.03f) { fTickLength = length; }
  virtual void SetTitleOffset(Float_t offset = 1) { fTitleOffset = offset; }
  virtual void SetTitleSize(Float_t size = 0.04f) { fTitleSize = size; }
  virtual void SetTitleColor(Color_t color = 1) { fTitleColor = color; }
  virtual void SetTitleFont(Style_t font = 62) { fTitleFont = font; }

protected:
  Int_t fNdivisions = 510;
  Color_t fAxisColor = 1;
  Color_t fLabelColor = 1;
  Style_t fLabelFont = 42;
  Float_t fLabelOffset = 0.005f;
  Float_t fLabelSize = 0.035f;
  Float_t fTickLength = 0.03f;
  Float_t fTitleOffset = 1;
  Float_t fTitleSize = 0.035f;
  Color_t fTitleColor = 1;
  Style_t fTitleFont = 42;
};

#endif
