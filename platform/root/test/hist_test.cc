/*
 * Checks fixed-width histograms in one and two dimensions, and the axes under them, against values
 * worked out by hand. An axis turns a coordinate into a bin number, with 0 for the underflow and
 * nbins + 1 for the overflow; Fill adds the weight to that cell, counts an entry and, for
 * coordinates in range, updates the sums behind mean and standard deviation. Bin numbers passed in
 * directly are clamped to the flow cells. The tests go from the axis through the 1D classes to the
 * 2D numbering built on both. Each test makes its own histograms, so their order doesn't matter.
 */
#include "TH1F.h"
#include "TH1.h"
#include "TH2D.h"
#include "TH2I.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Inside this namespace the name hides the global nan function that <cmath> may declare.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- TAxis

TEST(TAxisTest, FindBinFollowsRootNumbering)
{
  // Bins are one unit wide and own their lower edge: 1 falls into bin 2, and 10 is already in the
  // overflow. The flows have to be decided before anything is converted to int, because converting
  // 1e300, an infinity or a NaN is undefined.
  TAxis const axis(10, 0, 10);
  struct {
    double x;
    int bin;
  } const cases[] = {
    {-0.001, 0}, {-inf, 0},   {0, 1},     {0.999, 1}, {1, 2},   {5.5, 6},
    {9.999, 10}, {10, 11},    {1e300, 11}, {inf, 11},  {nan, 11}, // NaN goes to the overflow
  };
  for (auto const& c : cases) {
    EXPECT_EQ(axis.FindBin(c.x), c.bin) << "x = " << c.x;
    EXPECT_EQ(axis.FindFixBin(c.x), c.bin) << "x = " << c.x;
  }
  // The largest value below xmax must stay in the last bin even where
  // nbins*(x-xmin)/(xmax-xmin) rounds up to nbins.
  TAxis const tight(9, -1, 0.3);
  EXPECT_EQ(tight.FindBin(std::nextafter(0.3, -inf)), 9);
  // The upper limit itself belongs to the overflow, which is cell 10 for nine bins.
  EXPECT_EQ(tight.FindBin(0.3), 10);
}

TEST(TAxisTest, BinEdgesAndCentres)
{
  // The width is (6 + 2) / 4 = 2, so the low edge of a bin is -2 + (bin - 1) * 2. These values are
  // exact in binary, which is why plain equality can be used.
  TAxis const axis(4, -2, 6);
  EXPECT_EQ(axis.GetNbins(), 4);
  EXPECT_EQ(axis.GetXmin(), -2);
  EXPECT_EQ(axis.GetXmax(), 6);
  EXPECT_EQ(axis.GetBinWidth(1), 2);
  EXPECT_EQ(axis.GetBinLowEdge(1), -2);
  EXPECT_EQ(axis.GetBinUpEdge(1), 0);
  EXPECT_EQ(axis.GetBinCenter(1), -1);
  EXPECT_EQ(axis.GetBinCenter(4), 5);
  EXPECT_EQ(axis.GetBinUpEdge(4), 6);
  // The flow cells continue the fixed width.
  EXPECT_EQ(axis.GetBinLowEdge(0), -4);
  // Cell 5 would run from 6 to 8, so its centre is 7.
  EXPECT_EQ(axis.GetBinCenter(5), 7);
  // Centre and low edge both have to lead back to their bin; the low edge would land one bin lower
  // if edges belonged to the bin below.
  for (int bin = 1; bin <= 4; ++bin) {
    EXPECT_EQ(axis.FindBin(axis.GetBinCenter(bin)), bin);
    EXPECT_EQ(axis.FindBin(axis.GetBinLowEdge(bin)), bin);
  }
}

TEST(TAxisTest, RejectsEmptyOrNonFiniteRangeAndRaisesBinCount)
{
  struct {
    // Equal limits, reversed limits, and limits that are no finite numbers. Every ordered
    // comparison with a NaN is false, so a test for high <= low alone would let it through.
    double low, high;
  } const bad[] = {{1, 1}, {2, 1}, {nan, 1}, {0, nan}, {-inf, 0}, {0, inf}};
  for (auto const& c : bad) {
    EXPECT_THROW(TAxis(10, c.low, c.high), std::invalid_argument) << c.low << ", " << c.high;
    EXPECT_THROW(TH1F("h", "", 10, c.low, c.high), std::invalid_argument) << c.low << ", " << c.high;
    // Here the x range is good and only the y range is bad, so the second axis has to be checked
    // as well.
    EXPECT_THROW(TH2I("h", "", 10, 0, 1, 10, c.low, c.high), std::invalid_argument) << c.low << ", " << c.high;
  }
  // A bin count below one is raised to one, not refused. The histogram made with 0 bins therefore
  // has three cells: one bin and the two flows.
  EXPECT_EQ(TAxis(0, 0, 1).GetNbins(), 1);
  EXPECT_EQ(TAxis(-3, 0, 1).GetNbins(), 1);
  EXPECT_EQ(TH1F("h", "", 0, 0, 1).GetNcells(), 3);
}

TEST(TAxisTest, TitleAndName)
{
  // Even a 1D histogram has all three axes, so code that works on any histogram can ask for each
  // of them.
  TH1F h("h", "t", 3, 0, 3);
  EXPECT_STREQ(h.GetXaxis()->GetName(), "xaxis");
  EXPECT_STREQ(h.GetYaxis()->GetName(), "yaxis");
  EXPECT_STREQ(h.GetZaxis()->GetName(), "zaxis");
  h.GetXaxis()->SetTitle("time [ticks]");
  EXPECT_STREQ(h.GetXaxis()->GetTitle(), "time [ticks]");
  // A null title counts as an empty one, and GetTitle gives back an empty string, not null.
  h.GetYaxis()->SetTitle(nullptr);
  EXPECT_STREQ(h.GetYaxis()->GetTitle(), "");
}

// ---------------------------------------------------------------- TH1

TEST(TH1Test, NamesTitlesAndShape)
{
  TH1F h("adc", "ADC counts", 100, 0, 4096);
  EXPECT_STREQ(h.GetName(), "adc");
  EXPECT_STREQ(h.GetTitle(), "ADC counts");
  EXPECT_STREQ(h.ClassName(), "TH1F");
  EXPECT_EQ(h.GetDimension(), 1);
  EXPECT_EQ(h.GetNbinsX(), 100);
  // The unused y axis counts as one bin, while the number of cells is just the 100 bins and the
  // two flows.
  EXPECT_EQ(h.GetNbinsY(), 1);
  EXPECT_EQ(h.GetNcells(), 102);
  EXPECT_EQ(h.GetXaxis()->GetXmax(), 4096);
  h.SetName("adc2");
  h.SetTitle("other");
  EXPECT_STREQ(h.GetName(), "adc2");
  EXPECT_STREQ(h.GetTitle(), "other");
}

// "title;x title;y title" sets the axis titles too, in the constructor
// and in SetTitle, for 1D and 2D histograms alike.
TEST(TH1Test, TitleWithSemicolonsSetsTheAxisTitles)
{
  struct {
    const char* given;
    const char* title;
    const char* x;
    const char* y;
  } const cases[] = {
    {"Hits per tick;tick;hits", "Hits per tick", "tick", "hits"},
    {"plain title", "plain title", "", ""},
    {"t;x only", "t", "x only", ""},
    {"t;;y only", "t", "", "y only"},
    {";x;y", "", "x", "y"},
    {"t;x;y;z;more", "t", "x", "y"},  // later parts ignored
    {"t;", "t", "", ""},
    {"", "", "", ""},
  };
  for (auto const& c : cases) {
    TH1F h1("h1", c.given, 3, 0, 3);
    TH2D h2("h2", c.given, 3, 0, 3, 2, 0, 2);
    // The initializer list needs one element type, hence the casts. They also make the checks run
    // through the base class.
    for (TH1 const* h : {static_cast<TH1 const*>(&h1), static_cast<TH1 const*>(&h2)}) {
      EXPECT_STREQ(h->GetTitle(), c.title) << c.given << " " << h->ClassName();
      EXPECT_STREQ(h->GetXaxis()->GetTitle(), c.x) << c.given << " " << h->ClassName();
      EXPECT_STREQ(h->GetYaxis()->GetTitle(), c.y) << c.given << " " << h->ClassName();
      EXPECT_STREQ(h->GetZaxis()->GetTitle(), "") << c.given << " " << h->ClassName();
    }
  }

  // SetTitle changes only the titles its text has parts for; an empty part
  // empties one.
  TH2D h("h", "t;x;y", 3, 0, 3, 2, 0, 2);
  // Without a semicolon there is no part for an axis, so both axis titles stay.
  h.SetTitle("new");
  EXPECT_STREQ(h.GetTitle(), "new");
  EXPECT_STREQ(h.GetXaxis()->GetTitle(), "x");
  EXPECT_STREQ(h.GetYaxis()->GetTitle(), "y");
  h.SetTitle("newer;x2");
  EXPECT_STREQ(h.GetTitle(), "newer");
  EXPECT_STREQ(h.GetXaxis()->GetTitle(), "x2");
  EXPECT_STREQ(h.GetYaxis()->GetTitle(), "y");
  // The two semicolons give two empty parts, and these do clear the axis titles.
  h.SetNameTitle("h", "last;;");
  EXPECT_STREQ(h.GetTitle(), "last");
  EXPECT_STREQ(h.GetXaxis()->GetTitle(), "");
  EXPECT_STREQ(h.GetYaxis()->GetTitle(), "");
  h.SetTitle(nullptr);
  EXPECT_STREQ(h.GetTitle(), "");
}

TEST(TH1Test, FillPutsValuesIntoCellsIncludingFlows)
{
  TH1F h("h", "", 10, 0, 10);
  // Fill returns the bin number for a coordinate in range and -1 for a flow. The -1 is no refusal:
  // the weight is still stored, as the contents below show.
  EXPECT_EQ(h.Fill(0.5), 1);
  EXPECT_EQ(h.Fill(9.5, 2.5), 10);
  EXPECT_EQ(h.Fill(-3), -1);        // underflow
  EXPECT_EQ(h.Fill(10, 4), -1);     // overflow
  EXPECT_EQ(h.Fill(nan), -1);       // NaN: overflow
  EXPECT_EQ(h.Fill(3.2, -1.5), 4);  // negative weight

  EXPECT_EQ(h.GetBinContent(0), 1);
  EXPECT_EQ(h.GetBinContent(1), 1);
  EXPECT_EQ(h.GetBinContent(4), -1.5);
  EXPECT_EQ(h.GetBinContent(10), 2.5);
  // The overflow got 4 from the fill at the upper limit and 1 from the NaN.
  EXPECT_EQ(h.GetBinContent(11), 5);
  EXPECT_EQ(h.GetEntries(), 6);  // flows count as entries
  // The integral without arguments leaves out both flows.
  EXPECT_EQ(h.Integral(), 1 + 2.5 - 1.5);
  EXPECT_EQ(h.GetSumOfWeights(), h.Integral());
  EXPECT_EQ(h.FindBin(3.2), 4);
  EXPECT_EQ(h.GetXaxis()->FindBin(3.2), 4);

  h.SetEntries(42);
  EXPECT_EQ(h.GetEntries(), 42);
}

TEST(TH1Test, BinNumbersOutsideTheCellsAreClamped)
{
  // Five bins make the valid cells 0 to 6.
  TH1F h("h", "", 5, 0, 5);
  h.SetBinContent(-7, 3);  // -> underflow
  h.SetBinContent(99, 4);  // -> overflow
  // Replaces the 4 that the clamped call before it put into the same cell; setting does not add.
  h.SetBinContent(6, 5);   // overflow itself
  EXPECT_EQ(h.GetBinContent(0), 3);
  EXPECT_EQ(h.GetBinContent(6), 5);
  EXPECT_EQ(h.GetBinContent(-1), 3);
  EXPECT_EQ(h.GetBinContent(INT_MIN), 3);
  EXPECT_EQ(h.GetBinContent(7), 5);
  EXPECT_EQ(h.GetBinContent(INT_MAX), 5);
  // All contents are in the flows, so the bins in range sum to nothing.
  EXPECT_EQ(h.Integral(), 0);
  // Adding clamps in the same way: cell 6 goes from 5 to 7.
  h.AddBinContent(100, 2);
  EXPECT_EQ(h.GetBinContent(6), 7);
  h.SetBinError(-2, 0.5);
  EXPECT_EQ(h.GetBinError(0), 0.5);
  EXPECT_EQ(h.GetBin(-4), 0);
  EXPECT_EQ(h.GetBin(9), 6);
}

TEST(TH1Test, IntegralRanges)
{
  TH1F h("h", "", 4, 0, 4);
  // Cell i holds 2^i, so every range has its own sum.
  for (int bin = 0; bin <= 5; ++bin) {
    h.SetBinContent(bin, std::ldexp(1.0, bin));
  }
  struct {
    // Only a last bin below the first means up to the overflow: 2 to 1 sums cells 2 to 5, which is
    // 60. A first bin beyond the overflow is not pulled back to it, so 6 to 7 gives 0.
    int first, last;
    double sum;
  } const cases[] = {
    {1, 4, 2 + 4 + 8 + 16},          // in range only
    {0, 5, 63},                      // flows included
    {-5, 100, 63},                   // clamped to the flows
    {3, 3, 8},                       // one bin
    {2, 1, 4 + 8 + 16 + 32},         // last < first: up to the overflow
    {6, 7, 0},                       // past the overflow
  };
  EXPECT_EQ(h.Integral(), 30);
  for (auto const& c : cases) {
    EXPECT_EQ(h.Integral(c.first, c.last), c.sum) << c.first << ".." << c.last;
  }
}

TEST(TH1Test, StatisticsTakeOnlyInRangeFills)
{
  TH1D h("h", "", 10, 0, 10);
  // The two fills in range have weights 1 and 3, so sumw is 4, sumw2 is 1 + 9 and sumwx is 2.5 +
  // 22.5 = 25, which gives the mean 25 / 4 = 6.25. The two fills with weight 100 go into the flows
  // and would swamp these sums if they were taken.
  h.Fill(2.5);
  h.Fill(7.5, 3);
  h.Fill(-1, 100);
  h.Fill(50, 100);
  double stats[4] = {};
  h.GetStats(stats);
  EXPECT_EQ(stats[0], 4);                      // sumw
  EXPECT_EQ(stats[1], 10);                     // sumw2
  EXPECT_EQ(stats[2], 2.5 + 3 * 7.5);          // sumwx
  EXPECT_EQ(stats[3], 2.5 * 2.5 + 3 * 56.25);  // sumwx2
  EXPECT_EQ(h.GetMean(), 6.25);
  // The variance is sumwx2 / sumw minus the squared mean: 175 / 4 - 39.0625 = 4.6875.
  EXPECT_DOUBLE_EQ(h.GetStdDev(), std::sqrt((6.25 + 168.75) / 4 - 6.25 * 6.25));
  EXPECT_EQ(h.GetRMS(), h.GetStdDev());
  EXPECT_EQ(h.GetMean(2), 0);  // no y axis in 1D
  // Unlike the sums, the entry count includes the flows.
  EXPECT_EQ(h.GetEntries(), 4);
}

TEST(TH1Test, SetBinContentCountsAnEntryAndStatsFollowTheBins)
{
  TH1D h("h", "", 10, 0, 10);
  h.Fill(0.5);  // would give a mean of 0.5 if the sums were kept
  h.SetBinContent(3, 2);  // centre 2.5
  h.SetBinContent(8, 2);  // centre 7.5
  // One fill and two set contents make three entries, although the contents add up to 5.
  EXPECT_EQ(h.GetEntries(), 3);
  // Recomputed from the bins: 1 at 0.5, 2 at 2.5, 2 at 7.5.
  EXPECT_DOUBLE_EQ(h.GetMean(), (0.5 + 5 + 15) / 5);
  TH1D empty("e", "", 10, 0, 10);
  // With no weight the mean would be 0 / 0, so an empty histogram answers 0.
  EXPECT_EQ(empty.GetMean(), 0);
  EXPECT_EQ(empty.GetStdDev(), 0);
}

TEST(TH1Test, ErrorsWithAndWithoutSumw2)
{
  TH1D h("h", "", 3, 0, 3);
  h.Fill(0.5, 3);
  h.Fill(0.5, 4);
  EXPECT_EQ(h.GetSumw2N(), 0);
  // Without stored squares the error is the root of the content, 3 + 4 = 7. The squared weights
  // would have given the root of 9 + 16, which is 5.
  EXPECT_EQ(h.GetBinError(1), std::sqrt(7.0));

  TH1D w("w", "", 3, 0, 3);
  w.Fill(0.5, 2);  // before Sumw2: taken as |content|
  // Starts each cell's sum of squares at its present content, here 2; the later fills add 9 and 16
  // to it.
  w.Sumw2();
  // One sum is kept for every cell, flows included: 3 + 2.
  EXPECT_EQ(w.GetSumw2N(), 5);
  w.Fill(0.5, 3);
  w.Fill(0.5, 4);
  EXPECT_EQ(w.GetBinContent(1), 9);
  EXPECT_EQ(w.GetBinError(1), std::sqrt(2.0 + 9 + 16));
  // Drops the stored squares, so the error is once more the root of the content, 9.
  w.Sumw2(kFALSE);
  EXPECT_EQ(w.GetSumw2N(), 0);
  EXPECT_EQ(w.GetBinError(1), 3);
}

TEST(TH1Test, ResetClearsEverything)
{
  TH1F h("h", "", 4, 0, 4);
  h.Sumw2();
  // Fills both flows and two bins in range, so that Reset has something to clear in each kind of
  // cell.
  for (double x : {-1.0, 0.5, 1.5, 9.0}) {
    h.Fill(x, 2);
  }
  h.Reset();
  for (int bin = 0; bin <= 5; ++bin) {
    EXPECT_EQ(h.GetBinContent(bin), 0) << bin;
    EXPECT_EQ(h.GetBinError(bin), 0) << bin;
  }
  EXPECT_EQ(h.GetEntries(), 0);
  // Starts from ones, so the zeros below must have been written by GetStats.
  double stats[4] = {1, 1, 1, 1};
  h.GetStats(stats);
  EXPECT_EQ(stats[0] + stats[1] + stats[2] + stats[3], 0);
  // Reset zeroes the sums of squares but keeps them switched on for all six cells.
  EXPECT_EQ(h.GetSumw2N(), 6);
}

TEST(TH1Test, MaximumAndMinimumOfInRangeBins)
{
  TH1F h("h", "", 4, 0, 4);
  h.Fill(-1, 100);  // flows do not count
  h.Fill(0.5, -3);
  h.Fill(2.5, 7);
  EXPECT_EQ(h.GetMaximum(), 7);
  EXPECT_EQ(h.GetMinimum(), -3);
  // A limit set by hand replaces the one found from the bins, even if no bin reaches it.
  h.SetMaximum(50);
  h.SetMinimum(-50);
  EXPECT_EQ(h.GetMaximum(), 50);
  EXPECT_EQ(h.GetMinimum(), -50);
}

// Conversions of weights into each cell type.
template <class H>
class CellTypeTest : public ::testing::Test {};
using CellTypes = ::testing::Types<TH1F, TH1D, TH1I>;
// Runs the test below once for each listed histogram type.
TYPED_TEST_SUITE(CellTypeTest, CellTypes);

TYPED_TEST(CellTypeTest, WeightsAreStoredAsTheCellType)
{
  TypeParam h("h", "", 4, 0, 4);
  // The weight 2.7 separates the cell types: with int cells each fill adds 2, giving 4, where
  // converting the sum 5.4 would give 5.
  h.Fill(0.5, 2.7);
  h.Fill(0.5, 2.7);
  // Lies above the int limit of 2147483647 but within the range of both floating-point types.
  h.SetBinContent(2, 1e10);
  h.SetBinContent(3, -0.1);
  EXPECT_EQ(h.GetEntries(), 4);
  if constexpr (std::is_same_v<TypeParam, TH1I>) {
    EXPECT_EQ(h.GetBinContent(1), 4);        // each weight truncated
    EXPECT_EQ(h.GetBinContent(2), INT_MAX);  // saturates
    EXPECT_EQ(h.GetBinContent(3), 0);
    // A NaN can't be converted to int, so it adds nothing; set as a content further down, it gives
    // 0.
    h.Fill(0.5, nan);
    EXPECT_EQ(h.GetBinContent(1), 4);
    // The cell is already at its limit, and the sum has to stay there and not wrap round to a
    // negative number.
    h.AddBinContent(2, 1e9);
    EXPECT_EQ(h.GetBinContent(2), INT_MAX);
    h.SetBinContent(2, -inf);
    // The lower limit is -INT_MAX and not INT_MIN, so the range is the same on both sides of zero.
    EXPECT_EQ(h.GetBinContent(2), -INT_MAX);
    h.SetBinContent(2, nan);
    EXPECT_EQ(h.GetBinContent(2), 0);
  } else if constexpr (std::is_same_v<TypeParam, TH1F>) {
    EXPECT_EQ(h.GetBinContent(1), 2.7f + 2.7f);
    EXPECT_EQ(h.GetBinContent(2), static_cast<double>(1e10f));
    EXPECT_EQ(h.GetBinContent(3), static_cast<double>(-0.1f));
    h.SetBinContent(2, 1e300);
    // Float cells do not saturate: a value beyond their range becomes infinite.
    EXPECT_EQ(h.GetBinContent(2), inf);
  } else {
    EXPECT_EQ(h.GetBinContent(1), 2.7 + 2.7);
    EXPECT_EQ(h.GetBinContent(2), 1e10);
    EXPECT_EQ(h.GetBinContent(3), -0.1);
  }
}

// ---------------------------------------------------------------- TH2

TEST(TH2Test, GlobalBinNumbering)
{
  // With the flows there are 6 cells in x and 5 in y, and a cell's number is binx + 6 * biny: (4,
  // 3) gives 4 + 18 = 22. Each axis is clamped before they are combined, so (9, 2) becomes (5, 2)
  // and gives 17. Clamping the combined number would end up in another row.
  TH2I h("h", "", 4, 0, 4, 3, 10, 13);
  EXPECT_EQ(h.GetDimension(), 2);
  EXPECT_EQ(h.GetNcells(), 6 * 5);
  EXPECT_EQ(h.GetNbinsX(), 4);
  EXPECT_EQ(h.GetNbinsY(), 3);
  struct {
    int binx, biny, bin;
  } const cases[] = {
    {0, 0, 0},   {1, 1, 7},   {4, 3, 22},  {5, 4, 29},  {2, 0, 2},  {0, 2, 12},
    {-3, 2, 12}, {9, 2, 17},  {2, -1, 2},  {2, 99, 26}, {-1, -1, 0}, {77, 77, 29},  // clamped per axis
  };
  for (auto const& c : cases) {
    EXPECT_EQ(h.GetBin(c.binx, c.biny), c.bin) << c.binx << ", " << c.biny;
  }
  EXPECT_EQ(h.FindBin(2.5, 11.5), h.GetBin(3, 2));
  EXPECT_EQ(h.FindBin(-1, 11.5), h.GetBin(0, 2));
  EXPECT_EQ(h.FindBin(2.5, 100), h.GetBin(3, 4));
  // A NaN goes to the overflow on each axis separately, which is the last cell of all.
  EXPECT_EQ(h.FindBin(nan, nan), h.GetBin(5, 4));
}

TEST(TH2Test, FillAndClampedAccess)
{
  TH2D h("h", "", 4, 0, 4, 3, 10, 13);
  EXPECT_EQ(h.Fill(2.5, 11.5), h.GetBin(3, 2));
  EXPECT_EQ(h.Fill(2.5, 11.5, 2), h.GetBin(3, 2));
  EXPECT_EQ(h.Fill(-1, 11.5), -1);
  EXPECT_EQ(h.Fill(2.5, 20, 4), -1);
  EXPECT_EQ(h.GetBinContent(3, 2), 3);
  EXPECT_EQ(h.GetBinContent(h.GetBin(3, 2)), 3);
  // A coordinate out of range on one axis keeps its bin on the other, so the flows are stored row
  // by row and column by column.
  EXPECT_EQ(h.GetBinContent(0, 2), 1);
  EXPECT_EQ(h.GetBinContent(3, 4), 4);
  EXPECT_EQ(h.GetEntries(), 4);

  h.SetBinContent(100, -5, 8);  // clamped to (5, 0)
  EXPECT_EQ(h.GetBinContent(5, 0), 8);
  EXPECT_EQ(h.GetBinContent(9, -9), 8);
  // The two-argument form takes a global cell number, not an x bin; 1000 becomes 29, the last
  // cell, which is (5, 4).
  h.SetBinContent(1000, 6);     // global number clamped to the last cell
  EXPECT_EQ(h.GetBinContent(5, 4), 6);
  EXPECT_EQ(h.GetBinContent(-1), h.GetBinContent(0, 0));
}

TEST(TH2Test, OneDimensionalFillIsRefusedAndTwoArgumentFillIsXY)
{
  TH2D h("h", "", 4, 0, 4, 3, 10, 13);
  // Here -1 does mean refused: no cell and no entry changes, unlike a fill into a flow, which
  // returns the same value.
  EXPECT_EQ(h.Fill(1.5), -1);
  EXPECT_EQ(h.GetEntries(), 0);
  EXPECT_EQ(h.Integral(0, 5, 0, 4), 0);
  // In 1D the second argument of Fill is a weight. The call through the base has to reach the 2D
  // version, or 12.5 would be taken for a weight.
  TH1& base = h;
  // Through the base class the two-argument Fill is still (x, y).
  EXPECT_EQ(base.Fill(1.5, 12.5), h.GetBin(2, 3));
  EXPECT_EQ(h.GetBinContent(2, 3), 1);
  EXPECT_EQ(base.GetBinContent(2, 3), 1);
}

TEST(TH2Test, IntegralExcludesFlowsOfBothAxes)
{
  TH2I h("h", "", 3, 0, 3, 2, 0, 2);
  // Cell (bx, by) holds 1 + bx + 10*by.
  for (int by = 0; by <= 3; ++by) {
    for (int bx = 0; bx <= 4; ++bx) {
      h.SetBinContent(bx, by, 1 + bx + 10 * by);
    }
  }
  // Adds up the same formula over inclusive ranges, as a reference that doesn't depend on the
  // histogram's cell numbering.
  auto sum = [](int x1, int x2, int y1, int y2) {
    double s = 0;
    for (int by = y1; by <= y2; ++by) {
      for (int bx = x1; bx <= x2; ++bx) {
        s += 1 + bx + 10 * by;
      }
    }
    return s;
  };
  EXPECT_EQ(h.Integral(), sum(1, 3, 1, 2));
  EXPECT_EQ(h.Integral(0, 4, 0, 3), sum(0, 4, 0, 3));
  EXPECT_EQ(h.Integral(-9, 99, -9, 99), sum(0, 4, 0, 3));
  EXPECT_EQ(h.Integral(2, 3, 2, 2), sum(2, 3, 2, 2));
  // The rule for a last bin below the first holds for each axis by itself: x runs from 3 to its
  // overflow at 4, and y stays at 1 to 2.
  EXPECT_EQ(h.Integral(3, 1, 1, 2), sum(3, 4, 1, 2));
  // The x-only range takes every y cell, flows included.
  EXPECT_EQ(h.Integral(1, 3), sum(1, 3, 0, 3));
}

TEST(TH2Test, StatisticsTakeFillsInRangeOnBothAxes)
{
  TH2D h("h", "", 10, 0, 10, 10, 0, 10);
  h.Fill(2, 3);
  h.Fill(4, 5, 3);
  // Out of range on a single axis is enough to keep a fill out of all the sums, those of the other
  // axis included.
  h.Fill(4, -1, 50);  // y underflow
  h.Fill(11, 5, 50);  // x overflow
  double stats[7] = {};
  h.GetStats(stats);
  // The order is sumw, sumw2, sumwx, sumwx2, sumwy, sumwy2, sumwxy. For the last, the fills at (2,
  // 3) and (4, 5) give 1 * 2 * 3 + 3 * 4 * 5 = 66.
  double const expected[7] = {4, 10, 2 + 12, 4 + 48, 3 + 15, 9 + 75, 6 + 60};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(stats[i], expected[i]) << i;
  }
  EXPECT_EQ(h.GetMean(1), 3.5);
  EXPECT_EQ(h.GetMean(2), 4.5);
  EXPECT_DOUBLE_EQ(h.GetStdDev(2), std::sqrt(84.0 / 4 - 4.5 * 4.5));

  h.Reset();
  // The array still holds the sums from before, so the zeros show that GetStats overwrites all
  // seven.
  h.GetStats(stats);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(stats[i], 0) << i;
  }
  EXPECT_EQ(h.GetEntries(), 0);
}

TEST(TH2Test, IntCellsSaturate)
{
  TH2I h("h", "", 2, 0, 2, 2, 0, 2);
  // One below the limit, so adding 5 would overflow an int; the cell stops at INT_MAX.
  h.SetBinContent(1, 1, INT_MAX - 1);
  h.Fill(0.5, 0.5, 5);
  EXPECT_EQ(h.GetBinContent(1, 1), INT_MAX);
  // This weight alone is outside the int range, and it ends at the same lower limit as in the 1D
  // case.
  h.Fill(1.5, 1.5, -1e12);
  EXPECT_EQ(h.GetBinContent(2, 2), -INT_MAX);
}

} // namespace
