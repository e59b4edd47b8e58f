// Fixed-width histogram axis with ROOT's bin numbering (stand-in for TAxis).
//
// Bins are numbered 1..nbins; bin 0 is the underflow and nbins+1 the
// overflow.  FindBin(x) returns 0 for x < xmin, nbins+1 for x >= xmax, and
// also nbins+1 for NaN (NaN is neither below xmin nor below xmax, which is
// how ROOT's comparisons sort it).
#ifndef KELO_ROOT_TAXIS_H
#define KELO_ROOT_TAXIS_H

#include "TAttAxis.h"
#include "TNamed.h"

class TAxis : public TNamed, public TAttAxis {
public:
  TAxis();
  // nbins < 1 is taken as 1 (as ROOT does).  Throws std::invalid_argument
  // unless xlow < xup and both are finite.
  TAxis(Int_t nbins, Double_t xlow, Double_t xup);

  const char* ClassName() const override { return "TAxis"; }

  // Same rules as the constructor.
  virtual void Set(Int_t nbins, Double_t xlow, Double_t xup);

  Int_t GetNbins() const { return fNbins; }
  Double_t GetXmin() const { return fXmin; }
  Double_t GetXmax() const { return fXmax; }
  Int_t GetFirst() const { return 1; }
  Int_t GetLast() const { return fNbins; }

  Int_t FindBin(Double_t x) const { return FindFixBin(x); }
  Int_t FindFixBin(Double_t x) const;

  // Edges and centres follow the fixed bin width for any bin number,
  // including 0 and nbins+1.
  Double_t GetBinWidth(Int_t bin = 1) const;
  Double_t GetBinLowEdge(Int_t bin) const;
  Double_t GetBinUpEdge(Int_t bin) const;
  Double_t GetBinCenter(Int_t bin) const;

  Bool_t GetTimeDisplay() const { return fTimeDisplay; }
  const char* GetTimeFormat() const { return fTimeFormat.c_str(); }

private:
  Int_t fNbins = 1;
  Double_t fXmin = 0;
  Double_t fXmax = 1;
  Bool_t fTimeDisplay = kFALSE;
  std::string fTimeFormat;
};

#endif
