// Two-dimensional histograms with ROOT's bin numbering (stand-ins for TH2,
// TH2F, TH2D and TH2I).
//
// Cell binx, biny has the global number binx + (nbinsx+2)*biny, with 0 and
// n+1 the under- and overflow on each axis.  A fill counts in the sums
// behind the statistics only when both binx and biny are in range.  See
// TH1.h for clamping and entries.
#ifndef KELO_ROOT_TH2_H
#define KELO_ROOT_TH2_H

#include "TH1.h"

class TH2 : public TH1 {
public:
  // A 2D histogram takes no 1D fill: this does nothing and returns -1.
  Int_t Fill(Double_t x) override;
  Int_t Fill(Double_t x, Double_t y) override;
  virtual Int_t Fill(Double_t x, Double_t y, Double_t w);

  // Sum of the in-range cells (no under- or overflow on either axis).
  Double_t Integral() const override;
  using TH1::Integral;
  // Sum of cells binx1..binx2 x biny1..biny2, each range adjusted as in
  // TH1::Integral(binx1, binx2).
  Double_t Integral(Int_t binx1, Int_t binx2, Int_t biny1, Int_t biny2) const;

  void GetStats(Double_t* stats) const override;
  void Reset(Option_t* option = "") override;

protected:
  TH2(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
      Double_t yup);

  friend struct root::io::HistogramAccess;

  Double_t fScalefactor = 1;
  Double_t fTsumwy = 0;
  Double_t fTsumwy2 = 0;
  Double_t fTsumwxy = 0;
};

namespace root::detail {
extern template class THArray<TH2, Float_t>;
extern template class THArray<TH2, Double_t>;
extern template class THArray<TH2, Int_t>;
} // namespace root::detail

// Float contents.
class TH2F : public root::detail::THArray<TH2, Float_t> {
public:
  TH2F(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
       Double_t yup);
  const char* ClassName() const override { return "TH2F"; }
};

// Double contents.
class TH2D : public root::detail::THArray<TH2, Double_t> {
public:
  TH2D(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
       Double_t yup);
  const char* ClassName() const override { return "TH2D"; }
};

// Int contents, with the same conversion rules as TH1I.
class TH2I : public root::detail::THArray<TH2, Int_t> {
public:
  TH2I(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
       Double_t yup);
  const char* ClassName() const override { return "TH2I"; }
};

#endif
