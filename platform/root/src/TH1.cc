/*
 * Implements one- and two-dimensional histograms with Float_t, Double_t or Int_t cells. TH1 and
 * TH2 hold the axes, the running sums and the arithmetic, and reach the cells through accessors
 * that THArray adapts to the element type. Each axis has an underflow bin 0 and an overflow bin n
 * + 1, and a cell of a two-dimensional histogram has the number binx + (nx + 2) * biny. Fill
 * updates a cell and the running sums together, and mean and deviation are taken from GetStats,
 * which rebuilds the sums from the cells when they are stale. New and copied histograms join the
 * current directory unless this is switched off.
 */
#include "TH1.h"
#include "TH2.h"

#include "TDirectory.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

bool gAddDirectory = true;

// Number of cells, flows included, for xcells * ycells; throws when it
// does not fit an Int_t.
Int_t cellCount(long long xcells, long long ycells, const char* name)
{
  // Multiplied in 64 bits so that the test sees the true product: 50002 by 50002 cells is
  // 2500200004, too many for an Int_t.
  long long const cells = xcells * ycells;
  if (cells > INT_MAX) {
    throw std::length_error(std::string("histogram '") + (name ? name : "") + "': too many cells");
  }
  return static_cast<Int_t>(cells);
}

// Range of bins 1..n adjusted as ROOT does for integrals.
void adjustRange(Int_t& first, Int_t& last, Int_t nbins)
{
  // With 10 bins, (-3, 20) becomes (0, 11), flows included. A reversed range such as (5, 2)
  // becomes (5, 11), from bin 5 to the overflow.
  if (first < 0) {
    first = 0;
  }
  if (last > nbins + 1 || last < first) {
    last = nbins + 1;
  }
}

// Saturates instead of overflowing, since converting an out-of-range double to int is undefined.
// The limits are symmetric, so INT_MIN is not produced. NaN becomes 0 and fractions are cut
// towards zero.
Int_t toIntCell(Double_t v)
{
  if (std::isnan(v)) {
    return 0;
  }
  if (v >= INT_MAX) {
    return INT_MAX;
  }
  if (v <= -INT_MAX) {
    return -INT_MAX;
  }
  return static_cast<Int_t>(v);
}

Float_t toFloatCell(Double_t v)
{
  // Out-of-range conversions to float are undefined in C++; IEEE gives inf.
  if (std::isfinite(v) && std::abs(v) > FLT_MAX) {
    return std::copysign(std::numeric_limits<Float_t>::infinity(), static_cast<Float_t>(v > 0 ? 1 : -1));
  }
  return static_cast<Float_t>(v);
}

} // namespace

// ---------------------------------------------------------------- TH1

TH1::TH1(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup)
  : TNamed(name, title), fXaxis(nbinsx, xlow, xup), fYaxis(1, 0, 1), fZaxis(1, 0, 1)
{
  fDimension = 1;
  // The two extra cells are underflow and overflow. The unused y and z axes get a single bin from
  // 0 to 1.
  fNcells = cellCount(fXaxis.GetNbins() + 2LL, 1, name);
  fXaxis.SetName("xaxis");
  fYaxis.SetName("yaxis");
  fZaxis.SetName("zaxis");
  // Splits axis titles off the text, replacing the whole string that TNamed received.
  TH1::SetTitle(title);
  fLineColor = 602;
  fFillColor = 0;
  fFillStyle = 1001;
  SetBit(kMustCleanup);
  JoinCurrentDirectory();
}

TH1::TH1(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
         Double_t ylow, Double_t yup)
  : TH1(name, title, nbinsx, xlow, xup)
{
  fYaxis.Set(nbinsy, ylow, yup);
  fDimension = 2;
  // The delegated constructor has finished by now, so if this throws, ~TH1 runs and takes the
  // histogram out of its directory again.
  fNcells = cellCount(fXaxis.GetNbins() + 2LL, fYaxis.GetNbins() + 2LL, name);
}

TH1::TH1(TH1 const& other)
  : TNamed(other), TAttLine(other), TAttFill(other), TAttMarker(other)
{
  CopyContents(other);
  // The copy joins the current directory, which may differ from the original's.
  JoinCurrentDirectory();
}

TH1& TH1::operator=(TH1 const& other)
{
  if (this != &other) {
    TNamed::operator=(other);
    TAttLine::operator=(other);
    TAttFill::operator=(other);
    TAttMarker::operator=(other);
    CopyContents(other);
  }
  return *this;
}

TH1::~TH1()
{
  if (fDirectory) fDirectory->Remove(this);
}

void TH1::CopyContents(TH1 const& other)
{
  // Copies neither the cells, which the storage classes hold, nor fDirectory, so an assigned
  // histogram stays in the directory it was in.
  fDimension = other.fDimension;
  fNcells = other.fNcells;
  fXaxis = other.fXaxis;
  fYaxis = other.fYaxis;
  fZaxis = other.fZaxis;
  fBarOffset = other.fBarOffset;
  fBarWidth = other.fBarWidth;
  fEntries = other.fEntries;
  fTsumw = other.fTsumw;
  fTsumw2 = other.fTsumw2;
  fTsumwx = other.fTsumwx;
  fTsumwx2 = other.fTsumwx2;
  fMaximum = other.fMaximum;
  fMinimum = other.fMinimum;
  fNormFactor = other.fNormFactor;
  fSumw2 = other.fSumw2;
  fOption = other.fOption;
  fBinStatErrOpt = other.fBinStatErrOpt;
  fStatOverflows = other.fStatOverflows;
}

void TH1::JoinCurrentDirectory()
{
  if (gAddDirectory && gDirectory) {
    fDirectory = gDirectory;
    fDirectory->Append(this);
  }
}

void TH1::SetDirectory(TDirectory* dir)
{
  // Setting the same directory again must not append the histogram twice. Null detaches it.
  if (dir == fDirectory) return;
  if (fDirectory) fDirectory->Remove(this);
  fDirectory = dir;
  if (fDirectory) fDirectory->Append(this);
}

void TH1::SetTitle(const char* title)
{
  // "Mass;m [GeV];Events" sets the title to Mass, the x title to m [GeV] and the y title to
  // Events. Anything after a third semicolon is dropped.
  std::string_view text = title ? title : "";
  auto cut = text.find(';');
  fTitle = text.substr(0, cut);
  // The axis titles, in order, from the parts after the histogram's own.
  for (TAxis* axis : {&fXaxis, &fYaxis}) {
    // An axis without a part of its own keeps its former title.
    if (cut == std::string_view::npos) {
      return;
    }
    text.remove_prefix(cut + 1);
    cut = text.find(';');
    // A string_view is not null-terminated, so the part is copied before c_str is taken.
    axis->SetTitle(std::string(text.substr(0, cut)).c_str());
  }
}

void TH1::AddDirectory(Bool_t add)
{
  gAddDirectory = add;
}

Bool_t TH1::AddDirectoryStatus()
{
  return gAddDirectory;
}

Int_t TH1::GetBin(Int_t binx, Int_t biny) const
{
  Int_t const nx = fXaxis.GetNbins();
  // Out-of-range bins land in the flow bins. With 10 by 5 bins, (3, 2) is cell 3 + 12 * 2 = 27,
  // and binx 50 counts as 11.
  binx = binx < 0 ? 0 : (binx > nx + 1 ? nx + 1 : binx);
  if (fDimension == 1) {
    return binx;
  }
  Int_t const ny = fYaxis.GetNbins();
  biny = biny < 0 ? 0 : (biny > ny + 1 ? ny + 1 : biny);
  return binx + (nx + 2) * biny;
}

Int_t TH1::FindBin(Double_t x, Double_t y) const
{
  Int_t const binx = fXaxis.FindFixBin(x);
  if (fDimension == 1) {
    return binx;
  }
  return binx + (fXaxis.GetNbins() + 2) * fYaxis.FindFixBin(y);
}

Int_t TH1::ClampCell(Int_t bin) const
{
  return bin < 0 ? 0 : (bin >= fNcells ? fNcells - 1 : bin);
}

// Shared by the Fill methods. The bin must be a valid cell number, as it is not clamped here.
void TH1::FillCell(Int_t bin, Double_t w)
{
  fEntries++;
  AddToBin(bin, w);
  if (!fSumw2.empty()) {
    fSumw2[bin] += w * w;
  }
}

Int_t TH1::Fill(Double_t x)
{
  return TH1::Fill(x, 1.0);
}

Int_t TH1::Fill(Double_t x, Double_t w)
{
  Int_t const bin = fXaxis.FindFixBin(x);
  FillCell(bin, w);
  // A flow fill changes its cell and the entry count but not the sums, so mean and deviation
  // describe values inside the axis.
  if (bin == 0 || bin > fXaxis.GetNbins()) {
    return -1;
  }
  fTsumw += w;
  fTsumw2 += w * w;
  fTsumwx += w * x;
  fTsumwx2 += w * x * x;
  return bin;
}

Double_t TH1::GetBinContent(Int_t bin) const
{
  return RetrieveBinContent(ClampCell(bin));
}

void TH1::SetBinContent(Int_t bin, Double_t content)
{
  fEntries++;
  // The running sums cannot follow a cell that is set directly, so fTsumw is dropped. The call
  // counts as one entry, and stored squared errors stay as they are.
  fTsumw = 0;
  UpdateBinContent(ClampCell(bin), content);
}

// Unlike Fill and SetBinContent, this leaves fEntries and the running sums alone.
void TH1::AddBinContent(Int_t bin, Double_t w)
{
  AddToBin(ClampCell(bin), w);
}

Double_t TH1::GetBinError(Int_t bin) const
{
  bin = ClampCell(bin);
  if (!fSumw2.empty()) {
    return std::sqrt(fSumw2[bin]);
  }
  // Without stored squares the error follows from the content: 16 gives 4, and -9 gives 3.
  return std::sqrt(std::abs(RetrieveBinContent(bin)));
}

void TH1::SetBinError(Int_t bin, Double_t error)
{
  // Switching on the stored squares first gives the other bins the errors they had before.
  if (fSumw2.empty()) {
    Sumw2();
  }
  fSumw2[ClampCell(bin)] = error * error;
}

void TH1::Sumw2(Bool_t on)
{
  if (!on) {
    fSumw2.clear();
    return;
  }
  // An existing array is kept, as rebuilding it from the contents would lose errors from weighted
  // fills.
  if (!fSumw2.empty()) {
    return;
  }
  fSumw2.resize(static_cast<std::size_t>(fNcells));
  for (Int_t bin = 0; bin < fNcells; ++bin) {
    fSumw2[bin] = std::abs(RetrieveBinContent(bin));
  }
}

Double_t TH1::Integral() const
{
  return Integral(1, fXaxis.GetNbins());
}

Double_t TH1::Integral(Int_t binx1, Int_t binx2) const
{
  Int_t const nx = fXaxis.GetNbins();
  adjustRange(binx1, binx2, nx);
  // For one dimension, -1 makes the outer loop run once, at row 0. For two, this overload adds up
  // all rows with the y flows.
  Int_t const ny = fDimension == 1 ? -1 : fYaxis.GetNbins(); // biny runs 0..ny+1
  Double_t sum = 0;
  for (Int_t biny = 0; biny <= ny + 1; ++biny) {
    for (Int_t binx = binx1; binx <= binx2; ++binx) {
      sum += RetrieveBinContent(binx + (nx + 2) * biny);
    }
  }
  return sum;
}

// Fills four slots: the sums of w, w squared, w * x and w * x * x. Rebuilt sums use bin centres
// instead of the filled values, so they are less exact, and they leave out the flow bins.
void TH1::GetStats(Double_t* stats) const
{
  if (!SumsStale()) {
    stats[0] = fTsumw;
    stats[1] = fTsumw2;
    stats[2] = fTsumwx;
    stats[3] = fTsumwx2;
    return;
  }
  stats[0] = stats[1] = stats[2] = stats[3] = 0;
  for (Int_t bin = 1; bin <= fXaxis.GetNbins(); ++bin) {
    Double_t const w = RetrieveBinContent(bin);
    Double_t const err = GetBinError(bin);
    Double_t const x = fXaxis.GetBinCenter(bin);
    stats[0] += w;
    stats[1] += err * err;
    stats[2] += w * x;
    stats[3] += w * x * x;
  }
}

namespace {
// Index of the sum of w*coordinate in the stats array, or -1.
int statsIndex(Int_t axis, Int_t dimension)
{
  // The slot after the returned one holds the sum of w * coordinate squared, which GetStdDev
  // relies on.
  if (axis == 1) {
    return 2;
  }
  if (axis == 2 && dimension == 2) {
    return 4;
  }
  return -1;
}
} // namespace

Double_t TH1::GetMean(Int_t axis) const
{
  int const i = statsIndex(axis, fDimension);
  if (i < 0) {
    return 0;
  }
  // Seven slots, because a two-dimensional histogram writes that many.
  Double_t stats[7] = {};
  GetStats(stats);
  return stats[0] == 0 ? 0 : stats[i] / stats[0];
}

Double_t TH1::GetStdDev(Int_t axis) const
{
  int const i = statsIndex(axis, fDimension);
  if (i < 0) {
    return 0;
  }
  Double_t stats[7] = {};
  GetStats(stats);
  if (stats[0] == 0) {
    return 0;
  }
  Double_t const mean = stats[i] / stats[0];
  // Mean of squares minus square of the mean: values 1 and 3 with weight 1 give 10 / 2 - 4 = 1.
  // Rounding or negative weights can push this below zero, and then the result is 0.
  Double_t const variance = stats[i + 1] / stats[0] - mean * mean;
  return variance > 0 ? std::sqrt(variance) : 0;
}

Double_t TH1::GetMaximum() const
{
  // -1111 means that no maximum was set by hand; any other value wins over the cells.
  if (fMaximum != -1111) {
    return fMaximum;
  }
  Int_t const nx = fXaxis.GetNbins();
  Int_t const ny = fDimension == 1 ? 0 : fYaxis.GetNbins();
  Double_t maximum = -DBL_MAX;
  // One dimension has just row 0, while two dimensions start at row 1 to leave out the y flows.
  for (Int_t biny = fDimension == 1 ? 0 : 1; biny <= ny; ++biny) {
    for (Int_t binx = 1; binx <= nx; ++binx) {
      Double_t const c = RetrieveBinContent(binx + (nx + 2) * biny);
      if (c > maximum) {
        maximum = c;
      }
    }
  }
  return maximum;
}

Double_t TH1::GetMinimum() const
{
  if (fMinimum != -1111) {
    return fMinimum;
  }
  Int_t const nx = fXaxis.GetNbins();
  Int_t const ny = fDimension == 1 ? 0 : fYaxis.GetNbins();
  // Same scan as in GetMaximum: flow bins are ignored, and a value set by hand was returned above.
  Double_t minimum = DBL_MAX;
  for (Int_t biny = fDimension == 1 ? 0 : 1; biny <= ny; ++biny) {
    for (Int_t binx = 1; binx <= nx; ++binx) {
      Double_t const c = RetrieveBinContent(binx + (nx + 2) * biny);
      if (c < minimum) {
        minimum = c;
      }
    }
  }
  return minimum;
}

void TH1::Reset(Option_t*)
{
  ResetArray();
  // Keeps the array's length, so error tracking stays on after a reset.
  fSumw2.assign(fSumw2.size(), 0.0);
  fEntries = 0;
  fTsumw = fTsumw2 = fTsumwx = fTsumwx2 = 0;
}

// ---------------------------------------------------------------- TH2

TH2::TH2(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
         Double_t ylow, Double_t yup)
  : TH1(name, title, nbinsx, xlow, xup, nbinsy, ylow, yup)
{
}

Int_t TH2::Fill(Double_t)
{
  // One coordinate does not determine a cell, so nothing is filled.
  return -1;
}

// The second argument is y here, not a weight as in TH1::Fill.
Int_t TH2::Fill(Double_t x, Double_t y)
{
  return TH2::Fill(x, y, 1.0);
}

Int_t TH2::Fill(Double_t x, Double_t y, Double_t w)
{
  Int_t const binx = fXaxis.FindFixBin(x);
  Int_t const biny = fYaxis.FindFixBin(y);
  Int_t const bin = binx + (fXaxis.GetNbins() + 2) * biny;
  FillCell(bin, w);
  // A value outside on either axis is still counted in its flow cell but stays out of the sums.
  if (binx == 0 || binx > fXaxis.GetNbins() || biny == 0 || biny > fYaxis.GetNbins()) {
    return -1;
  }
  fTsumw += w;
  fTsumw2 += w * w;
  fTsumwx += w * x;
  fTsumwx2 += w * x * x;
  fTsumwy += w * y;
  fTsumwy2 += w * y * y;
  fTsumwxy += w * x * y;
  return bin;
}

Double_t TH2::Integral() const
{
  return Integral(1, fXaxis.GetNbins(), 1, fYaxis.GetNbins());
}

Double_t TH2::Integral(Int_t binx1, Int_t binx2, Int_t biny1, Int_t biny2) const
{
  Int_t const nx = fXaxis.GetNbins();
  adjustRange(binx1, binx2, nx);
  // Each axis is adjusted on its own, so a range can include the flows of one axis and not the
  // other.
  adjustRange(biny1, biny2, fYaxis.GetNbins());
  Double_t sum = 0;
  for (Int_t biny = biny1; biny <= biny2; ++biny) {
    for (Int_t binx = binx1; binx <= binx2; ++binx) {
      sum += RetrieveBinContent(binx + (nx + 2) * biny);
    }
  }
  return sum;
}

// Fills seven slots: the four of TH1, then the sums of w * y, w * y * y and w * x * y. The
// caller's array must have room for them.
void TH2::GetStats(Double_t* stats) const
{
  if (!SumsStale()) {
    stats[0] = fTsumw;
    stats[1] = fTsumw2;
    stats[2] = fTsumwx;
    stats[3] = fTsumwx2;
    stats[4] = fTsumwy;
    stats[5] = fTsumwy2;
    stats[6] = fTsumwxy;
    return;
  }
  for (int i = 0; i < 7; ++i) {
    stats[i] = 0;
  }
  Int_t const nx = fXaxis.GetNbins();
  for (Int_t biny = 1; biny <= fYaxis.GetNbins(); ++biny) {
    Double_t const y = fYaxis.GetBinCenter(biny);
    for (Int_t binx = 1; binx <= nx; ++binx) {
      Int_t const bin = binx + (nx + 2) * biny;
      Double_t const w = RetrieveBinContent(bin);
      Double_t const err = GetBinError(bin);
      Double_t const x = fXaxis.GetBinCenter(binx);
      stats[0] += w;
      stats[1] += err * err;
      stats[2] += w * x;
      stats[3] += w * x * x;
      stats[4] += w * y;
      stats[5] += w * y * y;
      stats[6] += w * x * y;
    }
  }
}

void TH2::Reset(Option_t* option)
{
  TH1::Reset(option);
  fTsumwy = fTsumwy2 = fTsumwxy = 0;
}

// ---------------------------------------------------------------- storage

namespace root::detail {

// Converts the content to the cell type. The index is not checked here; SetBinContent clamps it
// first.
template <class Base, class T>
void THArray<Base, T>::UpdateBinContent(Int_t bin, Double_t content)
{
  if constexpr (std::is_same_v<T, Int_t>) {
    fArray[bin] = toIntCell(content);
  } else if constexpr (std::is_same_v<T, Float_t>) {
    fArray[bin] = toFloatCell(content);
  } else {
    fArray[bin] = content;
  }
}

template <class Base, class T>
void THArray<Base, T>::AddToBin(Int_t bin, Double_t w)
{
  if constexpr (std::is_same_v<T, Int_t>) {
    if (!std::isnan(w)) {
      // The weight is cut to a whole number before adding, so 0.9 leaves a cell at 5 and 2.7 takes
      // it to 7. Adding in double lets toIntCell saturate where int arithmetic would overflow. NaN
      // is skipped.
      fArray[bin] = toIntCell(static_cast<Double_t>(fArray[bin]) + std::trunc(w));
    }
  } else if constexpr (std::is_same_v<T, Float_t>) {
    fArray[bin] += toFloatCell(w);
  } else {
    fArray[bin] += w;
  }
}

// The member definitions above are in this source file, so other sources depend on these
// instantiations. A new cell type needs its own lines here.
template class THArray<TH1, Float_t>;
template class THArray<TH1, Double_t>;
template class THArray<TH1, Int_t>;
template class THArray<TH2, Float_t>;
template class THArray<TH2, Double_t>;
template class THArray<TH2, Int_t>;

} // namespace root::detail

TH1F::TH1F(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup)
  : THArray(name, title, nbinsx, xlow, xup)
{
}

TH1D::TH1D(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup)
  : THArray(name, title, nbinsx, xlow, xup)
{
}

TH1I::TH1I(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup)
  : THArray(name, title, nbinsx, xlow, xup)
{
}

TH2F::TH2F(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
           Double_t ylow, Double_t yup)
  : THArray(name, title, nbinsx, xlow, xup, nbinsy, ylow, yup)
{
}

TH2D::TH2D(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
           Double_t ylow, Double_t yup)
  : THArray(name, title, nbinsx, xlow, xup, nbinsy, ylow, yup)
{
}

TH2I::TH2I(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
           Double_t ylow, Double_t yup)
  : THArray(name, title, nbinsx, xlow, xup, nbinsy, ylow, yup)
{
}
