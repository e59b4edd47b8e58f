/*
 * Checks that trees written through TFile and TTree come back with the same values, and that bad
 * calls and damaged files are refused with the expected statuses and messages. Tests fill a tree
 * through variables whose addresses its branches hold, write it, let the file close, then open it
 * again and read by entry or by column. The layout and damage tests work on the raw bytes instead:
 * they load a small file, inspect or alter it at known offsets, and in the damage case write it
 * back and reopen it. Tests share no files, since each gets a temporary directory of its own.
 */
#include "TFile.h"
#include "TTree.h"
#include "testing/TreeColumns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cmath>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class TreeFileTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp overwrites the six trailing X characters in place, so the pattern has to be a
    // writable string that ends in them.
    std::string pattern = (fs::temp_directory_path() / "kelo_tree_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Stored only after mkdtemp has succeeded; a failed assertion above leaves dir_ empty and
    // gtest skips the test body.
    dir_ = pattern;
  }
  void TearDown() override
  {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown; the error
    // itself is ignored.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(std::string const& name) const { return (dir_ / name).string(); }

  // Reads through istreambuf_iterator, which skips no whitespace, so the vector matches the file
  // byte for byte. A file that cannot be opened gives an empty vector.
  static std::vector<unsigned char> slurp(std::string const& p)
  {
    std::ifstream in{p, std::ios::binary};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces the whole content of the file. The stream is flushed and closed when it goes out of
  // scope, so a TFile opened after this call sees the complete bytes.
  static void spit(std::string const& p, std::vector<unsigned char> const& bytes)
  {
    std::ofstream out{p, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Copies the value out with memcpy because fields follow each other unpadded: the entry count
  // starts 11 bytes into the directory, so it cannot be aligned together with the tree count at
  // its start. Bytes are taken in the host's order, and pos + sizeof(T) must not exceed b.size().
  template <typename T>
  static T at(std::vector<unsigned char> const& b, std::size_t pos)
  {
    T v;
    std::memcpy(&v, b.data() + pos, sizeof v);
    return v;
  }
  // Counterpart of at: overwrites sizeof(T) bytes in place and never grows the vector. Callers
  // name T explicitly, because a plain 0 would be deduced as int and change four bytes where the
  // field has eight.
  template <typename T>
  static void set(std::vector<unsigned char>& b, std::size_t pos, T v)
  {
    std::memcpy(b.data() + pos, &v, sizeof v);
  }

  // A file with the tree "t" (title "tt") of one branch "x" (UChar_t) with
  // the values 1, 2, 3: the smallest case of the documented layout.
  std::string writeSmall(std::string const& name = "small.root")
  {
    TFile f(path(name).c_str(), "RECREATE");
    TTree t("t", "tt");
    UChar_t x = 0;
    t.Branch("x", &x);
    // The branch holds the address of x, so each value has to be copied into x before Fill picks
    // it up; the loop variable itself is unknown to the tree.
    for (UChar_t v : {1, 2, 3}) {
      x = v;
      t.Fill();
    }
    f.WriteTObject(&t);
    // Closing comes before the zombie check so that a failure while finishing the file is noticed
    // too, and so that callers can open the returned path at once.
    f.Close();
    EXPECT_FALSE(f.IsZombie());
    return path(name);
  }

  fs::path dir_;
};

using kelopyx::testing::readColumn;

// Opens `name` for reading and answers what the stand-in wrote on
// standard error meanwhile (ROOT's "Error in <...>: ..." lines).
struct OpenResult {
  // Set even when opening failed, so that a test can still question the zombie object.
  std::unique_ptr<TFile> file;
  std::string err;
};
// Uses the constructor and not TFile::Open, because Open answers null on failure while the
// constructor leaves a zombie to inspect. gtest allows one stderr capture at a time, so callers
// must have ended their own before calling this.
OpenResult openCapturing(std::string const& name, const char* option = "READ")
{
  ::testing::internal::CaptureStderr();
  OpenResult r;
  r.file = std::make_unique<TFile>(name.c_str(), option);
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

// Every basic type survives the round trip through GetEntry; booleans
// come back as false/true; a branch with another type is refused.
TEST_F(TreeFileTest, AllTypesRoundTrip)
{
  struct Row {
    Char_t c;
    UChar_t uc;
    Short_t s;
    UShort_t us;
    Int_t i;
    UInt_t ui;
    Long64_t l;
    ULong64_t ul;
    Float_t f;
    Double_t d;
    Bool_t o;
  };
  // The rows hold the limits of the integer types plus values that a wrong type would spoil: 1e300
  // overflows a float, 1ull << 63 has no signed 64-bit form, and -0.0 differs from 0.0 only in its
  // sign bit. INT_MIN is spelled as a subtraction because 2147483648 does not fit an int literal.
  std::vector<Row> const rows = {
    {-128, 255, -32768, 65535, -2147483647 - 1, 4294967295u, INT64_MIN, UINT64_MAX, -1.5f, 1e300, true},
    {0, 0, 0, 0, 0, 0, 0, 0, 0.f, -0.0, false},
    {127, 7, 32767, 1234, 2147483647, 17, INT64_MAX, 1ull << 63, 3.25f, -2.5e-300, true},
  };
  {
    TFile f(path("types.root").c_str(), "RECREATE");
    TTree t("types", "all the types");
    Row r{};
    t.Branch("c", &r.c);
    t.Branch("uc", &r.uc);
    t.Branch("s", &r.s);
    t.Branch("us", &r.us);
    t.Branch("i", &r.i);
    t.Branch("ui", &r.ui);
    t.Branch("l", &r.l);
    t.Branch("ul", &r.ul);
    t.Branch("f", &r.f);
    // The one branch here that names its type letter; the others take their type from the pointer.
    t.Branch("d", &r.d, "d/D");
    t.Branch("o", &r.o);
    for (auto const& row : rows) {
      // Assigning into r keeps the member addresses given to Branch valid; binding to the elements
      // of rows would fix the tree to one row.
      r = row;
      ASSERT_GT(t.Fill(), 0);
    }
    EXPECT_EQ(t.GetEntries(), 3);
    EXPECT_GT(f.WriteTObject(&t), 0);
  }
  // The writing TFile was destroyed at the end of the block above, so the file is finished by the
  // time it is opened here.
  TFile f(path("types.root").c_str());
  ASSERT_FALSE(f.IsZombie());
  auto* t = f.Get<TTree>("types");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->GetTitle(), "all the types");
  ASSERT_EQ(t->GetEntries(), 3);
  // Each branch kept its own type: a neighbour of the same size does not fit.
  {
    // Short_t against UShort_t and Long64_t against ULong64_t agree in size, so a check by size
    // alone would let them through.
    Short_t s = 0;
    Long64_t l = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(t->SetBranchAddress("us", &s), TTree::kMismatch);
    EXPECT_EQ(t->SetBranchAddress("ul", &l), TTree::kMismatch);
    ::testing::internal::GetCapturedStderr();
  }

  Row r{};
  for (auto const* name : {"c", "uc", "s", "us", "i", "ui", "l", "ul", "f", "d", "o"})
    ASSERT_NE(t->GetBranch(name), nullptr) << name;
  EXPECT_EQ(t->SetBranchAddress("c", &r.c), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("uc", &r.uc), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("s", &r.s), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("us", &r.us), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("i", &r.i), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("ui", &r.ui), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("l", &r.l), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("ul", &r.ul), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("f", &r.f), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("d", &r.d), TTree::kMatch);
  EXPECT_EQ(t->SetBranchAddress("o", &r.o), TTree::kMatch);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    // GetEntry answers the number of bytes copied over the bound branches, here 43 for one value
    // of each type.
    EXPECT_EQ(t->GetEntry(static_cast<Long64_t>(k)), 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 1);
    auto const& w = rows[k];
    EXPECT_EQ(r.c, w.c);
    EXPECT_EQ(r.uc, w.uc);
    EXPECT_EQ(r.s, w.s);
    EXPECT_EQ(r.us, w.us);
    EXPECT_EQ(r.i, w.i);
    EXPECT_EQ(r.ui, w.ui);
    EXPECT_EQ(r.l, w.l);
    EXPECT_EQ(r.ul, w.ul);
    EXPECT_EQ(r.f, w.f);
    EXPECT_EQ(r.d, w.d);
    // Needed beside the comparison above because -0.0 == 0.0 holds; the second row would pass even
    // if the sign had been lost.
    EXPECT_EQ(std::signbit(r.d), std::signbit(w.d));
    EXPECT_EQ(r.o, w.o);
  }

  // Unbinding one branch: GetEntry leaves its variable alone and copies
  // the others.
  EXPECT_EQ(t->SetBranchAddress("us", static_cast<UShort_t*>(nullptr)), TTree::kMatch);
  // Row 0 holds 65535 in this column, so a stray write by GetEntry would replace 4321 and show up.
  // The expected count drops by the two bytes of the UShort_t, from 43 to 41.
  r.us = 4321;
  EXPECT_EQ(t->GetEntry(0), 1 + 1 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 1);
  EXPECT_EQ(r.us, 4321);
  EXPECT_EQ(r.l, INT64_MIN);

  // Whole columns, through the test helper.
  EXPECT_EQ(readColumn<UShort_t>(*t, "us"), (std::vector<UShort_t>{65535, 0, 1234}));
  EXPECT_EQ(readColumn<Long64_t>(*t, "l"), (std::vector<Long64_t>{INT64_MIN, 0, INT64_MAX}));
  EXPECT_EQ(readColumn<bool>(*t, "o"), (std::vector<bool>{true, false, true}));
}

// Booleans written as bytes other than 0 and 1 read back as true.
TEST_F(TreeFileTest, AnyNonZeroByteReadsAsTrue)
{
  auto bytes = slurp(writeSmall()); // column "x" = 1, 2, 3 at 64
  std::size_t const dir = at<std::uint64_t>(bytes, 16);
  // Steps over the tree count (4), the name "t" with its 2-byte length (3), the title "tt" with
  // its length (4), the entry count (8), the branch count (4) and the branch name "x" (3), which
  // puts the type letter 26 bytes into the directory.
  std::size_t const codePos = dir + 4 + 3 + 4 + 8 + 4 + 3;
  // Stops here if the layout has moved, before the patch below could hit an unrelated byte.
  ASSERT_EQ(bytes[codePos], 'b');
  // Both letters stand for one byte per entry, so the column size still agrees with the entry
  // count and the file stays valid.
  bytes[codePos] = 'O';
  // The column becomes 1, 0, 3. The 3 is the case of interest: it must read as true although it is
  // not 1.
  bytes[65] = 0;
  spit(path("bools.root"), bytes);
  TFile f(path("bools.root").c_str());
  ASSERT_FALSE(f.IsZombie());
  auto* t = f.Get<TTree>("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(readColumn<bool>(*t, "x"), (std::vector<bool>{true, false, true}));
}

// The bytes on disk follow the layout documented in TFile.h.
TEST_F(TreeFileTest, SmallFileHasTheDocumentedLayout)
{
  auto const b = slurp(writeSmall());
  // Guards the fixed offsets used below; the last column byte is at 66, so at least 67 bytes are
  // needed.
  ASSERT_GE(b.size(), 64u + 3u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "KELOTREE");
  EXPECT_EQ(at<std::uint32_t>(b, 8), 1u);
  EXPECT_EQ(at<std::uint32_t>(b, 12), 0u);
  auto const dirOffset = at<std::uint64_t>(b, 16);
  auto const dirSize = at<std::uint64_t>(b, 24);
  // The directory is the last thing in the file, which lets a reader notice both missing and extra
  // bytes at the end.
  EXPECT_EQ(dirOffset + dirSize, b.size());
  // The one column at the first multiple of 64 after the header.
  EXPECT_EQ(b[64], 1);
  EXPECT_EQ(b[65], 2);
  EXPECT_EQ(b[66], 3);
  // Directory: 1 tree "t", title "tt", 3 entries, 1 branch "x" of type 'b'
  // at 64 with 3 bytes.
  std::size_t p = dirOffset;
  EXPECT_EQ(at<std::uint32_t>(b, p), 1u);
  p += 4;
  EXPECT_EQ(at<std::uint16_t>(b, p), 1u);
  EXPECT_EQ(b[p + 2], 't');
  p += 3;
  EXPECT_EQ(at<std::uint16_t>(b, p), 2u);
  // Passes the 2-byte title length and the two characters of "tt"; only the length is compared.
  p += 4;
  EXPECT_EQ(at<std::uint64_t>(b, p), 3u);
  p += 8;
  EXPECT_EQ(at<std::uint32_t>(b, p), 1u);
  p += 4;
  EXPECT_EQ(at<std::uint16_t>(b, p), 1u);
  EXPECT_EQ(b[p + 2], 'x');
  p += 3;
  EXPECT_EQ(b[p], 'b');
  // The column offset starts eight bytes after the type letter; the seven bytes in between are not
  // checked here.
  p += 8;
  EXPECT_EQ(at<std::uint64_t>(b, p), 64u);
  EXPECT_EQ(at<std::uint64_t>(b, p + 8), 3u);
  // The offset and size fields take the last 16 bytes, so the whole directory is 50 bytes long and
  // nothing follows it.
  EXPECT_EQ(p + 16, b.size());
}

// Several trees in one file, a large column, and a tree read from one
// file written into another.
TEST_F(TreeFileTest, SeveralTreesBulkColumnsAndCopies)
{
  std::vector<UShort_t> big(1000);
  // The largest value is 999 * 37 = 36963, which fits a UShort_t but not a Short_t, so a signed
  // mix-up would change the upper part of the column.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<UShort_t>(i * 37);
  std::unique_ptr<bool[]> good(new bool[1000]);
  for (std::size_t i = 0; i < 1000; ++i)
    good[i] = i % 3 == 0;
  {
    // NEW refuses an existing file, which works here because the test's directory starts out
    // empty.
    TFile f(path("multi.root").c_str(), "NEW");
    TTree a("a", "first");
    UChar_t x = 0;
    a.Branch("x", &x, "x/b");
    x = 9;
    a.Fill();
    TTree b("b", "second");
    UShort_t adc = 0;
    bool g = false;
    b.Branch("adc", &adc);
    b.Branch("good", &g);
    for (std::size_t i = 0; i < 1000; ++i) {
      adc = big[i];
      g = good[i];
      // Two bytes for adc and one for good.
      ASSERT_EQ(b.Fill(), 3);
    }
    EXPECT_EQ(b.GetEntries(), 1000);
    // The trees take the two different ways into the file: a is attached to it and writes itself,
    // b is handed to WriteTObject.
    a.SetDirectory(&f);
    EXPECT_GT(a.Write(), 0);
    EXPECT_GT(f.WriteTObject(&b), 0);
  }
  {
    TFile f(path("multi.root").c_str());
    ASSERT_FALSE(f.IsZombie());
    auto* a = f.Get<TTree>("a");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetTitle(), "first");
    EXPECT_EQ(readColumn<UChar_t>(*a, "x"), (std::vector<UChar_t>{9}));
    auto* b = f.Get<TTree>("b;1"); // a cycle number is ignored
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, f.Get<TTree>("b")); // the same object each time
    EXPECT_EQ(readColumn<UShort_t>(*b, "adc"), big);

    // The source file stays open while its tree is copied, since b was obtained from it and f
    // still holds it.
    TFile copy(path("copy.root").c_str(), "RECREATE");
    // The second argument stores the tree under another name, so the copy is looked up as "b2"
    // below.
    EXPECT_GT(copy.WriteTObject(b, "b2"), 0);
    copy.Close();
    EXPECT_FALSE(copy.IsZombie());
  }
  TFile f(path("copy.root").c_str());
  auto* b2 = f.Get<TTree>("b2");
  ASSERT_NE(b2, nullptr);
  auto const back = readColumn<bool>(*b2, "good");
  ASSERT_EQ(back.size(), 1000u);
  for (std::size_t i = 0; i < 1000; ++i)
    ASSERT_EQ(back[i], good[i]) << i;
  EXPECT_EQ(f.Get("a"), nullptr);
}

// Reading calls that cannot be satisfied answer ROOT's statuses.
TEST_F(TreeFileTest, ReadingErrorsAnswerStatuses)
{
  TFile f(writeSmall().c_str());
  auto* t = f.Get<TTree>("t");
  ASSERT_NE(t, nullptr);
  UChar_t x = 0;
  UShort_t wrong = 0;
  Char_t sameSize = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t->SetBranchAddress("nope", &x), TTree::kMissingBranch);
  EXPECT_EQ(t->SetBranchAddress("x", &wrong), TTree::kMismatch);
  EXPECT_EQ(t->SetBranchAddress("x", &sameSize), TTree::kMismatch); // Char_t is not UChar_t
  auto const err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error in <TTree::SetBranchAddress>: unknown branch -> nope"), std::string::npos) << err;
  EXPECT_NE(err.find("Error in <TTree::SetBranchAddress>: The pointer type given \"UShort_t\" does not correspond "
                     "to the type needed \"UChar_t\" by the branch: x"),
            std::string::npos)
    << err;
  EXPECT_EQ(t->GetEntry(0), 0); // nothing bound yet
  EXPECT_EQ(t->SetBranchAddress("x", &x), TTree::kMatch);
  // Valid entries are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(t->GetEntry(3), 0);
  EXPECT_EQ(t->GetEntry(-1), 0);
  EXPECT_EQ(t->GetEntry(2), 1);
  EXPECT_EQ(x, 3);

  // The most negative index must be refused like -1, and x must keep the value of the last
  // successful read.
  EXPECT_EQ(t->GetEntry(LLONG_MIN), 0);
  EXPECT_EQ(x, 3);
  // A tree being written has nothing to read.
  TTree mem("m", "");
  UChar_t y = 5;
  mem.Branch("y", &y);
  mem.Fill();
  EXPECT_EQ(mem.GetEntry(0), 0);
  EXPECT_EQ(f.Get("missing"), nullptr);
  EXPECT_EQ(t->Branch("y", &x), nullptr); // a tree read from a file takes no branches
}

// Writing refuses what it could not write faithfully.
TEST_F(TreeFileTest, WritingRefusals)
{
  TFile f(path("w.root").c_str(), "RECREATE");
  TTree t("t", "");
  UChar_t x = 0;
  UShort_t y = 0;
  ASSERT_NE(t.Branch("x", &x), nullptr);
  EXPECT_EQ(t.Branch("x", &y), nullptr);              // name taken
  EXPECT_EQ(t.Branch("", &y), nullptr);               // no name
  EXPECT_EQ(t.Branch("z", &y, "z"), nullptr);         // no type letter
  EXPECT_EQ(t.Branch("z", &y, "z/Q"), nullptr);       // unknown letter
  ASSERT_NE(t.Branch("y", &y), nullptr);
  // One byte for x and two for y: the refused branches above left nothing behind that Fill would
  // count.
  EXPECT_EQ(t.Fill(), 3);
  EXPECT_GT(f.WriteTObject(&t), 0);
  EXPECT_EQ(f.WriteTObject(&t), 0); // the name is taken in the file
  TNamed notATree("n", "");
  EXPECT_EQ(f.WriteTObject(&notATree), 0);

  // A branch made after the first Fill has fewer values than the others.
  TTree late("late", "");
  late.Branch("x", &x);
  x = 1;
  late.Fill();
  // At this point x already has one value. After the second Fill x has two and y has one, so no
  // single entry count fits both and the tree is refused.
  late.Branch("y", &y);
  x = 2;
  late.Fill();
  EXPECT_EQ(f.WriteTObject(&late), 0);

  TTree noAddress("n", "");
  // The cast gives the null pointer a type for Branch to use; the missing address shows up as -1
  // from Fill.
  noAddress.Branch("a", static_cast<UChar_t*>(nullptr));
  EXPECT_EQ(noAddress.Fill(), -1);
  f.Close();
  // The refused writes above must not spoil the file: it still closes properly and is read again
  // below.
  EXPECT_FALSE(f.IsZombie());

  TFile reader(path("w.root").c_str());
  EXPECT_EQ(reader.WriteTObject(reader.Get("t")), 0); // opened for reading
}

TEST_F(TreeFileTest, OpeningFailures)
{
  auto const missing = path("missing.root");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TFile::Open(missing.c_str()), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error in <TFile::TFile>: file " + missing + " does not exist\n");
  // The same failure through the constructor gives an object that is neither open nor usable for
  // lookups, where Open gave null.
  auto const m = openCapturing(missing);
  EXPECT_TRUE(m.file->IsZombie());
  EXPECT_FALSE(m.file->IsOpen());
  EXPECT_EQ(m.file->Get("t"), nullptr);

  auto const small = writeSmall();
  struct {
    const char* what;
    std::string name;
    const char* option;
    std::string error; // the whole line on standard error
  } const cases[] = {
    {"exists", small, "NEW", "Error in <TFile::TFile>: file " + small + " already exists\n"},
    {"option", small, "APPENDISH", "Error in <TFile::TFile>: option APPENDISH is not one of READ, RECREATE, NEW, CREATE\n"},
    {"directory", dir_.string(), "READ", "Error in <TFile::TFile>: file " + dir_.string() + " is not a regular file\n"},
    {"no directory", path("no/such/dir.root"), "RECREATE",
     "Error in <TFile::TFile>: cannot create file " + path("no/such/dir.root") + ": No such file or directory\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const r = openCapturing(c.name, c.option);
    EXPECT_TRUE(r.file->IsZombie());
    EXPECT_EQ(r.err, c.error);
  }

  ::testing::internal::CaptureStderr();
  // Besides showing that a successful open prints nothing, this shows that the refused NEW and
  // APPENDISH attempts left the file readable.
  std::unique_ptr<TFile> ok{TFile::Open(small.c_str())};
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->IsOpen());
  EXPECT_FALSE(ok->IsWritable());
  ok->Close();
  EXPECT_FALSE(ok->IsOpen());
  EXPECT_EQ(ok->Get("t"), nullptr);
}

// Damaged files are refused with the reason, never read past their end.
TEST_F(TreeFileTest, DamagedFilesAreZombies)
{
  auto const good = slurp(writeSmall());
  std::size_t const dir = at<std::uint64_t>(good, 16);
  // Positions in the directory of the small file (see the layout test).
  std::size_t const entriesPos = dir + 4 + 3 + 4;
  std::size_t const branchNamePos = entriesPos + 8 + 4;
  std::size_t const codePos = branchNamePos + 3;
  std::size_t const offsetPos = codePos + 8;
  std::size_t const sizePos = offsetPos + 8;

  struct Case {
    const char* what;
    // Edits a copy of the good bytes. Lambdas that capture by value need the directory positions
    // computed above; the others use fixed places in the header or the file's end.
    std::function<void(std::vector<unsigned char>&)> damage;
    // Text that must occur in the message after its common start; an empty string accepts whatever
    // reason is given.
    const char* reason;
  };
  // Each case breaks one thing and leaves the rest as written. With type letter 's', for example,
  // three entries need 6 bytes while the column still has 3, and a tree count of 2 promises a
  // second tree that the directory does not contain.
  std::vector<Case> const cases = {
    {"magic", [](auto& b) { b[0] = 'X'; }, "wrong magic"},
    {"version", [](auto& b) { set<std::uint32_t>(b, 8, 2); }, "format version 2"},
    {"never closed", [](auto& b) { set<std::uint64_t>(b, 16, 0); }, "never finished"},
    {"cut short", [](auto& b) { b.pop_back(); }, "does not end the file"},
    {"shorter than the header", [](auto& b) { b.resize(20); }, "shorter than the header"},
    {"trailing byte", [](auto& b) { b.push_back(0); }, "does not end the file"},
    {"directory too large", [=](auto& b) { set<std::uint64_t>(b, 24, at<std::uint64_t>(b, 24) + 100); },
     "does not end the file"},
    {"entries", [=](auto& b) { set<std::uint64_t>(b, entriesPos, 4); }, "bytes for 4 entries"},
    {"huge entries", [=](auto& b) { set<std::uint64_t>(b, entriesPos, UINT64_MAX / 2); }, "entries"},
    {"type letter", [=](auto& b) { b[codePos] = 'Q'; }, "unknown type letter"},
    {"type size", [=](auto& b) { b[codePos] = 's'; }, "bytes for 3 entries of 2 bytes"},
    {"misaligned", [=](auto& b) { set<std::uint64_t>(b, offsetPos, 65); }, "not inside the data area or not aligned"},
    {"inside the header", [=](auto& b) { set<std::uint64_t>(b, offsetPos, 0); }, "not inside the data area"},
    {"past the data", [=](auto& b) { set<std::uint64_t>(b, offsetPos, dir); }, "not inside the data area"},
    {"size", [=](auto& b) { set<std::uint64_t>(b, sizePos, 2); }, "2 bytes for 3 entries"},
    {"empty branch name", [=](auto& b) { set<std::uint16_t>(b, branchNamePos, 0); }, ""},
    {"tree count", [=](auto& b) { set<std::uint32_t>(b, dir, 2); }, "cut short"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    c.damage(bytes);
    auto const p = path("damaged.root");
    spit(p, bytes);
    auto const r = openCapturing(p);
    EXPECT_TRUE(r.file->IsZombie());
    std::string const head = "Error in <TFile::TFile>: file " + p + " is not a tree file: ";
    // rfind with position 0 can only match at the very beginning, so this is a starts-with test.
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    // The search begins after the common head, so words in the path or the fixed text cannot pass
    // for the reason.
    EXPECT_NE(r.err.find(c.reason, head.size()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err; // one line
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(TFile::Open(p.c_str()), nullptr);
    ::testing::internal::GetCapturedStderr();
  }
}

} // namespace
