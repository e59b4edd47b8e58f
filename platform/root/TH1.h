// One-dimensional histograms with ROOT's bin numbering (stand-ins for TH1,
// TH1F, TH1D and TH1I).
//
// Cells: bin 0 is the underflow, 1..nbins the in-range bins, nbins+1 the
// overflow.  Bin-number arguments outside [0, nbins+1] are clamped to the
// nearest valid cell by GetBinContent, SetBinContent, AddBinContent,
// GetBinError and SetBinError (for a 2D histogram, GetBin clamps binx and
// biny each).  A NaN coordinate goes to the overflow cell (see TAxis.h).
//
// Fill counts every call in the entries; the sums behind the statistics
// (fTsumw, fTsumw2, fTsumwx, fTsumwx2, ...) only take fills whose cell is
// in range, and Fill returns -1 for those that are not.  SetBinContent, as
// in ROOT, counts one entry and marks the sums stale, so that GetStats
// recomputes them from the bin contents.
//
// A title of the form "title;x title;y title" (in the constructor or
// SetTitle) also sets the axis titles, as in ROOT: the histogram's title
// is the part before the first ';', the x axis title the second part, the
// y axis title the third; later parts are ignored.  An axis whose part is
// absent keeps its title; an empty part empties it.
//
// As in ROOT, a new histogram (or a copy) is appended to the current
// directory (gDirectory, see TDirectory.h), which then owns it, unless
// AddDirectory(kFALSE) was called or no directory is current; its
// destructor takes it out of its directory.
#ifndef KELO_ROOT_TH1_H
#define KELO_ROOT_TH1_H

#include "Rtypes.h"
#include "TAttFill.h"
#include "TAttLine.h"
#include "TAttMarker.h"
#include "TAxis.h"
#include "TNamed.h"

#include <string>
#include <vector>

class TDirectory;

namespace root::io {
struct HistogramAccess;
} // namespace root::io

class TH1 : public TNamed, public TAttLine, public TAttFill, public TAttMarker {
public:
  enum EStatusBits : UInt_t {
    kNoStats = BIT(9), // do not draw the statistics box
  };
  enum EStatOverflows { kIgnore = 0, kConsider = 1, kNeutral = 2 };

  // The copy belongs to the current directory (not to the original's).
  TH1(TH1 const& other);
  // Keeps this histogram's directory.
  TH1& operator=(TH1 const& other);
  ~TH1() override;

  // Whether new histograms go into the current directory (default true).
  static void AddDirectory(Bool_t add = kTRUE);
  static Bool_t AddDirectoryStatus();

  // Moves the histogram into `dir` (nullptr: into no directory; the caller
  // then owns it).
  void SetDirectory(TDirectory* dir);
  TDirectory* GetDirectory() const { return fDirectory; }

  // "title;x title;y title": see above.
  void SetTitle(const char* title = "") override;

  Int_t GetDimension() const { return fDimension; }
  // Number of cells, under- and overflows included.
  Int_t GetNcells() const { return fNcells; }
  Int_t GetNbinsX() const { return fXaxis.GetNbins(); }
  Int_t GetNbinsY() const { return fYaxis.GetNbins(); }
  Int_t GetNbinsZ() const { return fZaxis.GetNbins(); }
  TAxis* GetXaxis() { return &fXaxis; }
  TAxis* GetYaxis() { return &fYaxis; }
  TAxis* GetZaxis() { return &fZaxis; }
  TAxis const* GetXaxis() const { return &fXaxis; }
  TAxis const* GetYaxis() const { return &fYaxis; }
  TAxis const* GetZaxis() const { return &fZaxis; }

  // Global cell number; binx (and biny for 2D) clamped into [0, n+1].
  // For 2D: binx + (nbinsx+2)*biny.
  Int_t GetBin(Int_t binx, Int_t biny = 0) const;
  // Global cell number of the point (y ignored for 1D).
  Int_t FindBin(Double_t x, Double_t y = 0) const;
  Int_t FindFixBin(Double_t x, Double_t y = 0) const { return FindBin(x, y); }

  virtual Int_t Fill(Double_t x);
  // For a 2D histogram this is Fill(x, y), as in ROOT.
  virtual Int_t Fill(Double_t x, Double_t w);

  Double_t GetBinContent(Int_t bin) const;
  Double_t GetBinContent(Int_t binx, Int_t biny) const { return GetBinContent(GetBin(binx, biny)); }
  void SetBinContent(Int_t bin, Double_t content);
  void SetBinContent(Int_t binx, Int_t biny, Double_t content) { SetBinContent(GetBin(binx, biny), content); }
  void AddBinContent(Int_t bin, Double_t w = 1);

  // sqrt of the sum of squared weights when Sumw2 is on, else sqrt(|content|).
  Double_t GetBinError(Int_t bin) const;
  Double_t GetBinError(Int_t binx, Int_t biny) const { return GetBinError(GetBin(binx, biny)); }
  // Turns Sumw2 on when it is off.
  void SetBinError(Int_t bin, Double_t error);
  // Keeps a per-cell sum of squared weights, starting from |content|;
  // Sumw2(kFALSE) drops it.
  void Sumw2(Bool_t on = kTRUE);
  Int_t GetSumw2N() const { return static_cast<Int_t>(fSumw2.size()); }

  Double_t GetEntries() const { return fEntries; }
  void SetEntries(Double_t n) { fEntries = n; }

  // Sum of the in-range cells (no under- or overflow).
  virtual Double_t Integral() const;
  // Sum of x cells binx1..binx2 (all y cells, flows included, for 2D).
  // binx1 < 0 counts as 0; binx2 > nbinsx+1 or binx2 < binx1 as nbinsx+1,
  // as in ROOT, so explicit ranges may take in the flows.
  Double_t Integral(Int_t binx1, Int_t binx2) const;
  Double_t GetSumOfWeights() const { return Integral(); }

  // stats[0..3] = sumw, sumw2, sumwx, sumwx2 (2D adds sumwy, sumwy2,
  // sumwxy at 4..6): the filled sums, or, when SetBinContent made them
  // stale, sums over the in-range bin centres.
  virtual void GetStats(Double_t* stats) const;
  // Mean and standard deviation along axis 1 (x) or 2 (y, 2D only); 0 for
  // an empty histogram or another axis.
  Double_t GetMean(Int_t axis = 1) const;
  Double_t GetStdDev(Int_t axis = 1) const;
  Double_t GetRMS(Int_t axis = 1) const { return GetStdDev(axis); }

  // The set maximum (minimum) if any, else the largest (smallest) in-range
  // cell.
  Double_t GetMaximum() const;
  Double_t GetMinimum() const;
  void SetMaximum(Double_t maximum = -1111) { fMaximum = maximum; }
  void SetMinimum(Double_t minimum = -1111) { fMinimum = minimum; }

  // Zeroes contents, errors, entries and sums.
  virtual void Reset(Option_t* option = "");

  Double_t GetBinCenter(Int_t bin) const { return fXaxis.GetBinCenter(bin); }
  Double_t GetBinLowEdge(Int_t bin) const { return fXaxis.GetBinLowEdge(bin); }
  Double_t GetBinWidth(Int_t bin) const { return fXaxis.GetBinWidth(bin); }

  // Draw option stored with the histogram (for example "colz").
  void SetOption(Option_t* option = "") { fOption = option ? option : ""; }
  Option_t* GetOption() const { return fOption.c_str(); }
  void SetStats(Bool_t stats = kTRUE) { SetBit(kNoStats, !stats); }

protected:
  TH1(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup);
  TH1(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
      Double_t yup);

  // Access to the typed cell array; bin is a valid cell number.
  virtual Double_t RetrieveBinContent(Int_t bin) const = 0;
  virtual void UpdateBinContent(Int_t bin, Double_t content) = 0;
  virtual void AddToBin(Int_t bin, Double_t w) = 0;
  virtual void ResetArray() = 0;

  Int_t ClampCell(Int_t bin) const;
  // Appends this histogram to the current directory when it should be.
  void JoinCurrentDirectory();
  // Everything of TH1 but the directory.
  void CopyContents(TH1 const& other);
  // Fill bookkeeping shared by 1D and 2D: entries, contents and Sumw2.
  void FillCell(Int_t bin, Double_t w);
  Bool_t SumsStale() const { return fTsumw == 0 && fEntries > 0; }

  friend struct root::io::HistogramAccess;

  TDirectory* fDirectory = nullptr;
  Int_t fDimension = 1;
  Int_t fNcells = 0;
  TAxis fXaxis;
  TAxis fYaxis;
  TAxis fZaxis;
  Short_t fBarOffset = 0;
  Short_t fBarWidth = 1000;
  Double_t fEntries = 0;
  Double_t fTsumw = 0;
  Double_t fTsumw2 = 0;
  Double_t fTsumwx = 0;
  Double_t fTsumwx2 = 0;
  Double_t fMaximum = -1111;
  Double_t fMinimum = -1111;
  Double_t fNormFactor = 0;
  std::vector<Double_t> fSumw2;
  std::string fOption;
  Int_t fBinStatErrOpt = 0;
  Int_t fStatOverflows = kNeutral;
};

namespace root::detail {

// Cell storage of element type T on top of TH1 or TH2.
template <class Base, class T>
class THArray : public Base {
public:
  T* GetArray() { return fArray.data(); }
  T const* GetArray() const { return fArray.data(); }
  Int_t GetSize() const { return static_cast<Int_t>(fArray.size()); }

protected:
  template <class... Args>
  explicit THArray(Args... args) : Base(args...), fArray(static_cast<std::size_t>(this->fNcells), T{})
  {
  }

  Double_t RetrieveBinContent(Int_t bin) const override { return static_cast<Double_t>(fArray[bin]); }
  void UpdateBinContent(Int_t bin, Double_t content) override;
  void AddToBin(Int_t bin, Double_t w) override;
  void ResetArray() override { fArray.assign(fArray.size(), T{}); }

private:
  std::vector<T> fArray;
};

extern template class THArray<TH1, Float_t>;
extern template class THArray<TH1, Double_t>;
extern template class THArray<TH1, Int_t>;

} // namespace root::detail

// Float contents.
class TH1F : public root::detail::THArray<TH1, Float_t> {
public:
  TH1F(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup);
  const char* ClassName() const override { return "TH1F"; }
};

// Double contents.
class TH1D : public root::detail::THArray<TH1, Double_t> {
public:
  TH1D(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup);
  const char* ClassName() const override { return "TH1D"; }
};

// Int contents: weights are truncated towards zero before they are added,
// and a cell saturates at +-INT_MAX; a NaN weight leaves it unchanged and
// SetBinContent(bin, NaN) stores 0.
class TH1I : public root::detail::THArray<TH1, Int_t> {
public:
  TH1I(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup);
  const char* ClassName() const override { return "TH1I"; }
};

#endif
