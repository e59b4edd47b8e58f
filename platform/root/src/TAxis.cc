/*
 * Maps between coordinates and bin numbers on an axis of equally wide bins: bins 1 to fNbins cover
 * the range from fXmin up to but not including fXmax, 0 is underflow and fNbins + 1 overflow. Set
 * checks the range before storing anything, so a rejected call leaves the axis as it was.
 */
#include "TAxis.h"

#include <cmath>
#include <stdexcept>
#include <string>

TAxis::TAxis() = default;

TAxis::TAxis(Int_t nbins, Double_t xlow, Double_t xup)
{
  Set(nbins, xlow, xup);
}

void TAxis::Set(Int_t nbins, Double_t xlow, Double_t xup)
{
  if (!std::isfinite(xlow) || !std::isfinite(xup) || !(xlow < xup)) {
    throw std::invalid_argument("TAxis: the range [" + std::to_string(xlow) + ", " + std::to_string(xup) +
                                ") is not a finite, non-empty interval");
  }
  fNbins = nbins < 1 ? 1 : nbins;
  fXmin = xlow;
  fXmax = xup;
}

Int_t TAxis::FindFixBin(Double_t x) const
{
  if (x < fXmin) {
    return 0;
  }
  if (!(x < fXmax)) { // also NaN
    return fNbins + 1;
  }
  // With 10 bins over [0, 5), x = 1.2 gives 10 * 1.2 / 5 = 2.4, cut to 2, hence bin 3.
  Int_t const bin = 1 + static_cast<Int_t>(fNbins * (x - fXmin) / (fXmax - fXmin));
  // Rounding can push a value just below xmax onto nbins+1.
  return bin > fNbins ? fNbins : bin;
}

Double_t TAxis::GetBinWidth(Int_t) const
{
  return (fXmax - fXmin) / fNbins;
}

Double_t TAxis::GetBinLowEdge(Int_t bin) const
{
  return fXmin + (bin - 1) * GetBinWidth();
}

Double_t TAxis::GetBinUpEdge(Int_t bin) const
{
  return fXmin + bin * GetBinWidth();
}

Double_t TAxis::GetBinCenter(Int_t bin) const
{
  return fXmin + (bin - 0.5) * GetBinWidth();
}
