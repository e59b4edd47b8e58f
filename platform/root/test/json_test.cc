/*
 * Turns histograms into JSON, parses the text back with the strict mini_json reader and compares
 * the result with hand-computed values. The first tests take single histograms through
 * root::toRootJson: member order, cell layout, exact numbers, non-finite values and escaping. The
 * later ones nest histograms into folder trees with root::histogramFileJson, first in memory and
 * then on disk. The disk tests share a fixture that hands each of them an empty directory, and
 * they compare the file with the in-memory text, so the content checks need no repeating there.
 */
#include "RootJson.h"
#include "TH1F.h"
#include "TH1.h"
#include "TH2D.h"
#include "TH2I.h"

#include "mini_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

using mini_json::Value;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Members in the order ROOT streams a TH1 (TObject, TNamed, TAttLine,
// TAttFill, TAttMarker, TH1), which JSROOT reads.
std::vector<std::string> const kTH1Members = {
  "_typename",   "fUniqueID",   "fBits",      "fName",          "fTitle",        "fLineColor", "fLineStyle",
  "fLineWidth",  "fFillColor",  "fFillStyle", "fMarkerColor",   "fMarkerStyle",  "fMarkerSize", "fNcells",
  "fXaxis",      "fYaxis",      "fZaxis",     "fBarOffset",     "fBarWidth",     "fEntries",   "fTsumw",
  "fTsumw2",     "fTsumwx",     "fTsumwx2",   "fMaximum",       "fMinimum",      "fNormFactor", "fContour",
  "fSumw2",      "fOption",     "fFunctions", "fBufferSize",    "fBuffer",       "fBinStatErrOpt",
  "fStatOverflows",
};

// Compared as a whole vector with keys(), so a moved, missing or extra axis member fails the test
// just as a wrong name does.
std::vector<std::string> const kTAxisMembers = {
  "_typename",   "fUniqueID",    "fBits",       "fName",         "fTitle",   "fNdivisions", "fAxisColor",
  "fLabelColor", "fLabelFont",   "fLabelOffset", "fLabelSize",   "fTickLength", "fTitleOffset", "fTitleSize",
  "fTitleColor", "fTitleFont",   "fNbins",      "fXmin",         "fXmax",    "fXbins",      "fFirst",
  "fLast",       "fBits2",       "fTimeDisplay", "fTimeFormat",  "fLabels",  "fModLabs",
};

// Takes the first list by value, so the shared constant is copied and stays unchanged while the
// members of one class are added behind it.
std::vector<std::string> concat(std::vector<std::string> a, std::vector<std::string> const& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RootJsonTest, TH1FHasRootMemberLayout)
{
  // Four bins of width 0.5 plus the underflow and overflow cells make the 6 cells expected below.
  // The quotes in the title have to survive escaping and decoding.
  TH1F h("hits", "Hits per \"channel\"", 4, -1, 1);
  h.GetXaxis()->SetTitle("channel");
  // The fills go to bin 1 (-0.75), bin 3 (0.3, weight 2), underflow (-5) and overflow (5, weight
  // 3), which gives the cells 1, 1, 0, 2, 0, 3.
  h.Fill(-0.75);
  h.Fill(0.3, 2);
  h.Fill(-5);
  h.Fill(5, 3);

  Value const j = mini_json::parse(root::toRootJson(h));
  EXPECT_EQ(j.keys(), concat(kTH1Members, {"fArray"}));
  EXPECT_EQ(j["_typename"].str(), "TH1F");
  EXPECT_EQ(j["fName"].str(), "hits");
  EXPECT_EQ(j["fTitle"].str(), "Hits per \"channel\"");
  EXPECT_EQ(j["fNcells"].number(), 6);
  // Entries count each Fill call, whatever its weight and even outside the axis, so there are 4.
  EXPECT_EQ(j["fEntries"].number(), 4);
  // The sums leave out the two fills outside the axis: the weights give 1 + 2 = 3 and their
  // squares 1 + 4 = 5.
  EXPECT_EQ(j["fTsumw"].number(), 3);
  EXPECT_EQ(j["fTsumw2"].number(), 5);
  // EXPECT_EQ compares doubles exactly, so the expected expression must round the same way as the
  // running sum does.
  EXPECT_EQ(j["fTsumwx"].number(), -0.75 + 0.6);
  EXPECT_EQ(j["fTsumwx2"].number(), 0.5625 + 2 * 0.3 * 0.3);
  // ROOT's marker for a maximum or minimum that was never set.
  EXPECT_EQ(j["fMaximum"].number(), -1111);
  EXPECT_EQ(j["fMinimum"].number(), -1111);
  EXPECT_EQ(j["fBarWidth"].number(), 1000);
  EXPECT_EQ(j["fStatOverflows"].number(), 2);
  EXPECT_EQ(j["fLineColor"].number(), 602);
  EXPECT_EQ(j["fFillStyle"].number(), 1001);
  EXPECT_EQ(j["fOption"].str(), "");
  // Weighted fills alone do not start the sums of squares per cell; without a Sumw2() call the
  // array stays empty.
  EXPECT_TRUE(j["fSumw2"].items.empty());
  EXPECT_TRUE(j["fContour"].items.empty());

  Value const& functions = j["fFunctions"];
  EXPECT_EQ(functions.keys(), (std::vector<std::string>{"_typename", "name", "arr", "opt"}));
  EXPECT_EQ(functions["_typename"].str(), "TList");

  Value const& x = j["fXaxis"];
  EXPECT_EQ(x.keys(), kTAxisMembers);
  EXPECT_EQ(x["_typename"].str(), "TAxis");
  EXPECT_EQ(x["fName"].str(), "xaxis");
  EXPECT_EQ(x["fTitle"].str(), "channel");
  EXPECT_EQ(x["fNbins"].number(), 4);
  EXPECT_EQ(x["fXmin"].number(), -1);
  EXPECT_EQ(x["fXmax"].number(), 1);
  // Compared as text because a float widened to double would show more digits than 0.005.
  EXPECT_EQ(x["fLabelOffset"].text, "0.005");
  // The kind is checked as well, since a 0 or 1 written as a number would not be the same JSON
  // type.
  EXPECT_EQ(x["fTimeDisplay"].kind, Value::Kind::Bool);
  EXPECT_TRUE(x["fLabels"].isNull());
  EXPECT_EQ(j["fYaxis"]["fName"].str(), "yaxis");
  // A 1D histogram still writes its unused axes, each with a single bin.
  EXPECT_EQ(j["fYaxis"]["fNbins"].number(), 1);
  EXPECT_EQ(j["fZaxis"]["fXmax"].number(), 1);

  std::vector<double> cells;
  for (Value const& v : j["fArray"].items) {
    cells.push_back(v.number());
  }
  EXPECT_EQ(cells, (std::vector<double>{1, 1, 0, 2, 0, 3}));
}

TEST(RootJsonTest, TH2CellsAndExtraSums)
{
  // With the flow cells there are (3 + 2) * (2 + 2) = 20 cells.
  TH2I h("map", "", 3, 0, 3, 2, 0, 2);
  h.Fill(2.5, 0.5, 7);   // cell (3, 1)
  h.Fill(0.5, 1.5);      // cell (1, 2)
  h.Fill(-1, 5);         // cell (0, 3)
  // Called after the fills, when the single weights are no longer known, so each cell starts from
  // its content: cell (3, 1) gets 7 and not 7 * 7 = 49.
  h.Sumw2();

  Value const j = mini_json::parse(root::toRootJson(h));
  EXPECT_EQ(j["_typename"].str(), "TH2I");
  // The extra members of a 2D histogram stand between the common ones and fArray, which stays
  // last.
  EXPECT_EQ(j.keys(), concat(kTH1Members, {"fScalefactor", "fTsumwy", "fTsumwy2", "fTsumwxy", "fArray"}));
  EXPECT_EQ(j["fNcells"].number(), 20);
  EXPECT_EQ(j["fYaxis"]["fNbins"].number(), 2);
  EXPECT_EQ(j["fYaxis"]["fXmax"].number(), 2);
  EXPECT_EQ(j["fScalefactor"].number(), 1);
  // Only the two fills inside both axes count: 7 * 0.5 + 1 * 1.5 = 5. The fill at (-1, 5) is left
  // out.
  EXPECT_EQ(j["fTsumwy"].number(), 7 * 0.5 + 1.5);
  EXPECT_EQ(j["fTsumwy2"].number(), 7 * 0.25 + 2.25);
  EXPECT_EQ(j["fTsumwxy"].number(), 7 * 2.5 * 0.5 + 0.5 * 1.5);

  Value const& cells = j["fArray"];
  ASSERT_EQ(cells.items.size(), 20u);
  for (int by = 0; by <= 3; ++by) {
    for (int bx = 0; bx <= 4; ++bx) {
      // x runs fastest, and a row is 3 + 2 = 5 cells long, so cell (3, 1) is item 8 and cell (0,
      // 3) is item 15.
      std::size_t const index = bx + 5 * by;
      EXPECT_EQ(cells.items[index].number(), h.GetBinContent(bx, by)) << bx << ", " << by;
      // Int cells are written as integers.
      EXPECT_EQ(cells.items[index].text.find_first_of(".e"), std::string::npos);
    }
  }
  EXPECT_EQ(cells.items[3 + 5 * 1].number(), 7);
  EXPECT_EQ(cells.items[0 + 5 * 3].number(), 1);
  ASSERT_EQ(j["fSumw2"].items.size(), 20u);
  EXPECT_EQ(j["fSumw2"].items[3 + 5 * 1].number(), 7);
}

TEST(RootJsonTest, AxisTitlesFromTheHistogramTitleAreWritten)
{
  TH2I h("map", "Channel vs. plane;plane;channel", 3, 0, 3, 2, 0, 2);
  Value const j = mini_json::parse(root::toRootJson(h));
  // Semicolons split the constructor's title into histogram, x and y titles. The z title, which
  // was not given, is written as an empty string and not left out.
  EXPECT_EQ(j["fTitle"].str(), "Channel vs. plane");
  EXPECT_EQ(j["fXaxis"]["fTitle"].str(), "plane");
  EXPECT_EQ(j["fYaxis"]["fTitle"].str(), "channel");
  EXPECT_EQ(j["fZaxis"]["fTitle"].str(), "");
}

TEST(RootJsonTest, DoublesAndFloatsReadBackExactly)
{
  // Includes the smallest subnormal, both ends of the range, a negative zero and values that have
  // no exact decimal form.
  std::vector<double> const doubles = {0.1, 1.0 / 3, 1e-300, 5e-324, DBL_MAX, -DBL_MAX, -0.0,
                                       123456789.123456789, 2.5e15, -7e22};
  TH1D d("d", "", static_cast<int>(doubles.size()), 0, 1);
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    // Bin 0 is the underflow cell, so value i lands in item i of fArray without an offset.
    d.SetBinContent(static_cast<int>(i), doubles[i]);
  }
  Value const jd = mini_json::parse(root::toRootJson(d));
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    double const back = jd["fArray"].items[i].number();
    // Compares bit patterns because -0.0 == 0.0 would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(doubles[i]))
      << doubles[i] << " written as " << jd["fArray"].items[i].text;
  }
  EXPECT_EQ(jd["fArray"].items[0].text, "0.1");  // shortest form

  // 16777217 is 2^24 + 1, which a float cannot hold. The literal is already rounded before it is
  // stored, and the check compares with that rounded value.
  std::vector<float> const floats = {0.1f, 1.0f / 3, FLT_MIN, FLT_MAX, 1e-45f, -2.75f, 16777217.0f};
  TH1F f("f", "", static_cast<int>(floats.size()), 0, 1);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    f.SetBinContent(static_cast<int>(i), floats[i]);
  }
  Value const jf = mini_json::parse(root::toRootJson(f));
  for (std::size_t i = 0; i < floats.size(); ++i) {
    std::string const& text = jf["fArray"].items[i].text;
    float back = 0;
    // Read straight into a float; going through number() would round to double first and to float
    // after that.
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc()) << text;
    EXPECT_EQ(back, floats[i]) << text;
  }
  // Written with float precision, not as the double the float widens to.
  EXPECT_EQ(jf["fArray"].items[0].text, "0.1");
}

TEST(RootJsonTest, NonFiniteNumbersBecomeNullAndKeepTheTextValid)
{
  TH1D h("h", "", 3, 0, 3);
  h.SetBinContent(1, nan);
  h.SetBinContent(2, inf);
  h.SetBinContent(3, -inf);
  // Goes into bin 1, which already holds NaN and so stays NaN whatever is added.
  h.Fill(0.5, inf);  // fTsumw and the sums become inf / NaN
  h.SetMaximum(nan);
  std::string const text = root::toRootJson(h);
  Value j;
  // The reader rejects bare NaN and infinity tokens, so a successful parse shows that none got
  // into the text.
  ASSERT_NO_THROW(j = mini_json::parse(text)) << text;
  EXPECT_TRUE(j["fArray"].items[1].isNull());
  EXPECT_TRUE(j["fArray"].items[2].isNull());
  EXPECT_TRUE(j["fArray"].items[3].isNull());
  EXPECT_TRUE(j["fTsumw"].isNull());
  EXPECT_TRUE(j["fMaximum"].isNull());
  EXPECT_EQ(j["fArray"].items[0].number(), 0);

  TH1F f("f", "", 1, 0, 1);
  f.SetBinContent(1, 1e300);  // float overflow: inf
  EXPECT_TRUE(mini_json::parse(root::toRootJson(f))["fArray"].items[1].isNull());
}

TEST(RootJsonTest, NamesAreEscaped)
{
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow, and
  // the f would become part of it.
  std::string const name = "a\"b\\c\nd\te\x01" "f/g\x7f";
  TH1F h(name.c_str(), "tab\there", 1, 0, 1);
  std::string const text = root::toRootJson(h);
  Value const j = mini_json::parse(text);
  EXPECT_EQ(j["fName"].str(), name);
  EXPECT_EQ(j["fTitle"].str(), "tab\there");
  EXPECT_NE(text.find("\\u0001"), std::string::npos);
}

// The folder tree in a histogram file, as "name" lines with two spaces
// per level, histograms written as name:type.
void describe(Value const& folder, int depth, std::ostringstream& out)
{
  // The ASSERT macros need a void function, which is why the text goes to a stream and is not
  // returned. A failure ends this call only; the callers carry on.
  ASSERT_EQ(folder["_typename"].str(), "TFolder");
  EXPECT_EQ(folder.keys(),
            (std::vector<std::string>{"_typename", "fUniqueID", "fBits", "fName", "fTitle", "fFolders", "fIsOwner"}));
  out << std::string(2 * depth, ' ') << folder["fName"].str() << "/\n";
  Value const& list = folder["fFolders"];
  ASSERT_EQ(list["_typename"].str(), "TList");
  // In a TList, opt runs parallel to arr, with one option for each item.
  ASSERT_EQ(list["opt"].items.size(), list["arr"].items.size());
  for (Value const& item : list["arr"].items) {
    if (item["_typename"].str() == "TFolder") {
      describe(item, depth + 1, out);
    } else {
      out << std::string(2 * depth + 2, ' ') << item["fName"].str() << ':' << item["_typename"].str() << '\n';
    }
  }
}

TEST(RootJsonTest, HistogramFileHasOneFolderPerDirectory)
{
  TH1F a1("a1", "", 2, 0, 2);
  TH2D a2("a2", "", 2, 0, 2, 2, 0, 2);
  TH1F b1("b1", "", 2, 0, 2);
  TH1F c1("c1", "", 2, 0, 2);
  TH1F top("top", "", 2, 0, 2);
  TH1F a3("a3", "", 2, 0, 2);
  a2.Fill(0.5, 1.5, 4);

  // The list gives a directory twice, leaves one empty and uses odd slashes, so that merging and
  // path splitting both show in the tree.
  root::HistogramDirectories const dirs = {
    {"moduleA", {&a1, &a2}},
    {"moduleB", {}},
    {"/nested//deeper/", {&c1}},  // empty segments are skipped
    {"", {&top}},
    {"moduleA", {&a3}},           // merged with the first moduleA
    {"nested", {&b1}},
  };
  std::string const text = root::histogramFileJson(dirs, "hist.json");
  Value const j = mini_json::parse(text);
  std::ostringstream tree;
  describe(j, 0, tree);
  // Folders keep the order of their first appearance. The path with deeper already created nested,
  // so b1 joins that folder behind deeper.
  EXPECT_EQ(tree.str(), "hist.json/\n"
                        "  moduleA/\n"
                        "    a1:TH1F\n"
                        "    a2:TH2D\n"
                        "    a3:TH1F\n"
                        "  moduleB/\n"
                        "  nested/\n"
                        "    deeper/\n"
                        "      c1:TH1F\n"
                        "    b1:TH1F\n"
                        "  top:TH1F\n");
  // Each histogram inside is the same object that toRootJson writes.
  Value const& a2json = j["fFolders"]["arr"].items[0]["fFolders"]["arr"].items[1];
  Value const alone = mini_json::parse(root::toRootJson(a2));
  EXPECT_EQ(a2json.keys(), alone.keys());
  EXPECT_EQ(a2json["fArray"].items.size(), alone["fArray"].items.size());
  // A row has 2 + 2 = 4 cells, and (0.5, 1.5) is bin 1 in x and bin 2 in y, hence item 9.
  EXPECT_EQ(a2json["fArray"].items[1 + 4 * 2].number(), 4);

  // A null histogram is an error and is not skipped, whereas an empty list of directories still
  // gives valid JSON.
  EXPECT_THROW(root::histogramFileJson({{"m", {&a1, nullptr}}}), std::invalid_argument);
  EXPECT_NO_THROW(mini_json::parse(root::histogramFileJson({})));
}

// Gives each test a directory named after the process and the test, so that test programs running
// side by side do not share files.
class HistogramFileTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir_ = std::filesystem::temp_directory_path() /
           ("root_json_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left; the tests count directory
    // entries and need an empty start.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string read(std::filesystem::path const& path)
  {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
};

TEST_F(HistogramFileTest, WritesTheFileAndReplacesAnOldOne)
{
  TH1F h("h", "", 3, 0, 3);
  h.Fill(1.5);
  root::HistogramDirectories const dirs = {{"mod", {&h}}};
  auto const path = dir_ / "out.json";
  {
    // The inner block closes the stream, so the old contents are on disk before the file is
    // replaced.
    std::ofstream old(path);
    old << "old contents that are longer than nothing";
  }
  root::writeHistogramFile(path, dirs);
  // The top folder is named after the last part of the path, so the text must match one made for
  // "out.json".
  EXPECT_EQ(read(path), root::histogramFileJson(dirs, "out.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.json.tmp"));
  // Exactly one entry may remain, whatever name a temporary file might have had.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(HistogramFileTest, ReportsUnwritablePath)
{
  TH1F h("h", "", 3, 0, 3);
  auto const path = dir_ / "missing" / "out.json";
  try {
    root::writeHistogramFile(path, {{"mod", {&h}}});
    FAIL() << "no exception";
  } catch (std::runtime_error const& e) {
    // The message must name the path, so that the user can tell which file failed.
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  // A null histogram is reported as invalid_argument, which is not a runtime_error, and no file
  // appears at the path.
  EXPECT_THROW(root::writeHistogramFile(dir_ / "x.json", {{"mod", {nullptr}}}), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.json"));
}

// Whether a histogram file could be written is known before anything is
// booked: a missing folder or a folder in the file's place is refused,
// naming the file, and the check leaves nothing behind.
TEST_F(HistogramFileTest, CheckFindsAnUnwritablePathAndLeavesNothing)
{
  auto const missing = dir_ / "missing" / "out.json";
  // Pairs each refused path with the words its message must contain; dir_ itself serves as the
  // folder in the file's place.
  for (auto const& [path, reason] : {std::pair{missing, std::string{"No such file or directory"}},
                                     std::pair{dir_, std::string{"it is a folder"}}}) {
    try {
      root::checkHistogramFileWritable(path);
      FAIL() << path << " accepted";
    } catch (std::runtime_error const& e) {
      std::string const text = e.what();
      EXPECT_NE(text.find(path.string()), std::string::npos) << text;
      EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));

  auto const fine = dir_ / "out.json";
  EXPECT_NO_THROW(root::checkHistogramFileWritable(fine));
  // An accepted path must not leave even an empty file behind from the check.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  // A file already there stays as it is until the histograms are written.
  {
    std::ofstream old(fine);
    old << "old";
  }
  EXPECT_NO_THROW(root::checkHistogramFileWritable(fine));
  EXPECT_EQ(read(fine), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

} // namespace
