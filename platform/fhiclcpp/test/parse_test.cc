// FHiCL documents and what they parse into: the indented text of the
// result, or the error with its category and place.

#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"
#include "testing/Scoped.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

  // Feeds small FHiCL texts to the parser and checks either the exact printed result or the
  // category, place and wording of the exception. Rows of good_cases and bad_cases each become one
  // parameterized test, and both go through parsed, which gives every text the name "doc.fcl" so
  // that the place in an error can be predicted. The FhiclFiles fixture covers what needs real
  // files: its tests write documents into a temporary tree, then call load or error_of, which run
  // the look-up policy from a scratch working directory.
  std::string parsed(std::string const& text)
  {
    cet::filepath_maker as_given;
    return fhicl::parse_document(text, as_given, "doc.fcl").to_indented_string();
  }

  // One accepted document. The expected text is the whole output of to_indented_string, so order,
  // indentation and the final newline all count.
  struct Good {
    char const* what;
    char const* document;
    char const* expected;
  };

  // Names print in byte order, capitals before '_' before small letters, which is why z, B, a, _x
  // come out as B, _x, a, z. Numbers print in one canonical form whatever the input: 1000000
  // becomes 1e6, 12.5e3 becomes 12500, and 0.001 becomes the shorter 1e-3, while 0.01 stays
  // because 1e-2 is no shorter. An index equal to the present size appends, so s[2] on [1, 2] adds
  // a third element. Expected texts must follow these rules even where a row is about something
  // else.
  Good const good_cases[] = {
    {"empty document", "", ""},
    {"comments of both styles", "# a comment\n// another\na: 1 # trailing\nb: 2 // trailing\n",
     "a: 1\nb: 2\n"},
    {"names are printed in order", "z: 1 B: 2 a: 3 _x: 4", "B: 2\n_x: 4\na: 3\nz: 1\n"},
    {"nil and bools", "n: @nil t: true f: false T: True", "T: \"True\"\nf: false\nn: @nil\nt: true\n"},
    {"integers keep up to six digits", "a: 123456 b: 1000000 c: 1234567 d: -42 e: +7 f: 007",
     "a: 123456\nb: 1e6\nc: 1.234567e6\nd: -42\ne: 7\nf: 7\n"},
    {"fractions take the shorter form", "a: 0.001 b: 0.5 c: 1.5 d: 0.01 e: 1.0 f: 1.25e-5 g: 12.5e3",
     "a: 1e-3\nb: 0.5\nc: 1.5\nd: 0.01\ne: 1\nf: 1.25e-5\ng: 12500\n"},
    {"zero, infinity, hex and binary", "a: -0.0 b: infinity c: -infinity d: 0x10 e: 0b101 f: 0xFFFFFFFFFFFFFFFF",
     "a: 0\nb: +infinity\nc: -infinity\nd: 16\ne: 5\nf: 1.8446744073709551615e19\n"},
    {"three string forms", R"(a: "x y" b: 'q"\n' c: plain d: "t\tab\\ \"q\" \'s\' ")",
     "a: \"x y\"\nb: \"q\\\"\\\\n\"\nc: \"plain\"\nd: \"t\\tab\\\\ \\\"q\\\" 's' \"\n"},
    {"number-like strings stay strings", "a: \"1e6\" b: \"0x10\"", "a: \"1e6\"\nb: \"0x10\"\n"},
    {"sequences nest and mix kinds", "s: [1, [a, \"b\"], {x: 1}, [], {}] e: []",
     "e: []\ns: [\n   1,\n   [\n      \"a\",\n      \"b\"\n   ],\n   {\n      x: 1\n   },\n   [],\n   {}\n]\n"},
    {"tables nest", "t: { b: { c: 1 } a: [] } e: {}", "e: {}\nt: {\n   a: []\n   b: {\n      c: 1\n   }\n}\n"},
    {"later definitions win and replace whole tables", "t: { a: 1 b: 2 } t: { c: 3 } x: 1 x: 2",
     "t: {\n   c: 3\n}\nx: 2\n"},
    {"later definitions win inside a table", "t: { a: 1 a: 2 }", "t: {\n   a: 2\n}\n"},
    {"dotted override edits and creates tables", "t: { a: 1 } t.b: 2 u.v.w: 3",
     "t: {\n   a: 1\n   b: 2\n}\nu: {\n   v: {\n      w: 3\n   }\n}\n"},
    {"indexed override replaces and appends", "s: [1, 2] s[0]: 5 s[2]: 9 s[3]: @nil q: [{a: 1}] q[0].a: 2 e: [] e[0]: 1",
     "e: [\n   1\n]\nq: [\n   {\n      a: 2\n   }\n]\ns: [\n   5,\n   2,\n   9,\n   @nil\n]\n"},
    {"prolog names appear only when referenced",
     "BEGIN_PROLOG p: { a: 1 } unused: 2 END_PROLOG\nBEGIN_PROLOG q: 3 END_PROLOG\nx: @local::p y: @local::q",
     "x: {\n   a: 1\n}\ny: 3\n"},
    {"a prolog name defined again outside the prolog appears", "BEGIN_PROLOG p: 1 END_PROLOG p: 2", "p: 2\n"},
    {"a prolog table edited outside the prolog appears", "BEGIN_PROLOG p: { a: 1 } END_PROLOG p.b: 2",
     "p: {\n   a: 1\n   b: 2\n}\n"},
    {"local references copy, later edits leave the original", "a: { b: [1, 2] } c: @local::a c.b[0]: 7 d: @local::a.b[1]",
     "a: {\n   b: [\n      1,\n      2\n   ]\n}\nc: {\n   b: [\n      7,\n      2\n   ]\n}\nd: 2\n"},
    {"table splice at top level and in a table", "BEGIN_PROLOG p: { a: 1 b: 2 } END_PROLOG @table::p t: { b: 0 @table::p c: 3 }",
     "a: 1\nb: 2\nt: {\n   a: 1\n   b: 2\n   c: 3\n}\n"},
    {"sequence splice", "s: [1, 2] t: [0, @sequence::s, 3, @sequence::s]",
     "s: [\n   1,\n   2\n]\nt: [\n   0,\n   1,\n   2,\n   3,\n   1,\n   2\n]\n"},
    {"erase at every depth", "a: 1 b: { c: 1 d: 2 } s: [1, 2, 3] a: @erase b.c: @erase s[1]: @erase gone: @erase",
     "b: {\n   d: 2\n}\ns: [\n   1,\n   3\n]\n"},
    {"protect_ignore keeps the first value", "a @protect_ignore: 1 a: 2 a.b: 3 t @protect_ignore: { x: 1 } t.x: 2",
     "a: 1\nt: {\n   x: 1\n}\n"},
    {"protection inside a table", "t: { a @protect_ignore: 1 a: 2 }", "t: {\n   a: 1\n}\n"},
    {"blanks around the colon", "a : 1\nb\t:\t[ 1 ,2 ]", "a: 1\nb: [\n   1,\n   2\n]\n"},
    {"words near keywords are names", "BEGIN_PROLOGUE: 1 nil: nil", "BEGIN_PROLOGUE: 1\nnil: \"nil\"\n"},
    {"a # inside a string is not a comment", "a: \"x # y // z\"", "a: \"x # y // z\"\n"},
    {"numbers at the extremes keep a short canonical text",
     "a: 1e-999999999 b: -1e999999999999999 c: 0.0000000000000000000000000000001 "
     "d: 1234567890123456789012345678901234567890 e: -12.5e-000000000000000000000003 f: 100000e-5 "
     "g: 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF h: 0.00001 i: 2.5e+3",
     "a: 1e-999999999\nb: -1e999999999999999\nc: 1e-31\nd: 1.23456789012345678901234567890123456789e39\n"
     "e: -0.0125\nf: 1\ng: 3.40282366920938463463374607431768211455e38\nh: 1e-5\ni: 2500\n"},
    {"prolog keywords followed by a colon are names",
     "BEGIN_PROLOG BEGIN_PROLOG: 1 END_PROLOG: { a: 2 } END_PROLOG\n"
     "END_PROLOG.b: 3 BEGIN_PROLOG: [4] BEGIN_PROLOG[1]: 5 BEGIN_PROLOG @protect_error: @local::BEGIN_PROLOG",
     "BEGIN_PROLOG: [\n   4,\n   5\n]\nEND_PROLOG: {\n   a: 2\n   b: 3\n}\n"},
  };

  // GoogleTest finds this by argument-dependent look-up and shows the row's title; without it a
  // failure would list the bytes of the struct, which are just pointers.
  void PrintTo(Good const& c, std::ostream* os) { *os << c.what; }

  class GoodDocument : public ::testing::TestWithParam<Good> {};

  // An exception from parsed is not caught here; GoogleTest reports it as a failure of this row
  // alone.
  TEST_P(GoodDocument, ParsesToExpectedIndentedText)
  {
    auto const& c = GetParam();
    EXPECT_EQ(parsed(c.document), c.expected) << c.what;
  }

  // A new row in good_cases is a new test with no other change. Tests are numbered by position, so
  // a row put in the middle renumbers those after it; a filter that names a number then picks
  // another row.
  INSTANTIATE_TEST_SUITE_P(Fhicl, GoodDocument, ::testing::ValuesIn(good_cases));

  // One refused document. The category must match in full, while place and reason are fragments
  // looked for in the error text.
  struct Bad {
    char const* what;
    char const* document;
    char const* category;
    char const* place;  // "line L, character C"
    char const* reason;
  };

  Bad const bad_cases[] = {
    {"missing colon", "a 1", "Parse error", "line 1, character 3", "Expected ':'"},
    {"unterminated sequence", "a: [1, 2\nb: 3", "Parse error", "line 2, character 1", "Expected ',' or ']'"},
    {"trailing comma", "a: [1, ]", "Parse error", "line 1, character 8", "Expected a value"},
    {"unterminated table", "t: {\n a: 1\n", "Parse error", "line 2, character 6", "Expected '}'"},
    {"unterminated string", "a: 1\nb: \"abc\nc: 2", "Parse error", "line 2, character 4", "Unterminated string"},
    {"bad escape", R"(a: "x\q")", "Parse error", "line 1, character 6", "Invalid escape"},
    {"invalid atom", "a: 1.2.3", "Parse error", "line 1, character 4", "Invalid value \"1.2.3\""},
    {"dotted name inside a table", "t: { a.b: 1 }", "Parse error", "line 1, character 6", "Only plain names"},
    {"unknown keyword", "a: @foo", "Parse error", "line 1, character 4", "Unknown keyword"},
    {"erase inside a sequence", "a: [@erase]", "Parse error", "line 1, character 5", "@erase"},
    {"prolog after a definition", "a: 1\nBEGIN_PROLOG b: 2 END_PROLOG", "Parse error", "line 2, character 1",
     "BEGIN_PROLOG after"},
    {"nested prolog", "BEGIN_PROLOG BEGIN_PROLOG END_PROLOG", "Parse error", "line 1, character 14",
     "BEGIN_PROLOG inside"},
    {"unclosed prolog", "BEGIN_PROLOG a: 1", "Parse error", "line 1, character 1", "without END_PROLOG"},
    {"stray END_PROLOG", "a: 1 END_PROLOG", "Parse error", "line 1, character 6", "without BEGIN_PROLOG"},
    {"undefined reference", "a: 1\nb: @local::c", "Can't find key", "line 2, character 12", "\"c\""},
    {"reference past a sequence's end", "s: [1] b: @local::s[1]", "Can't find key", "line 1, character 19", "s[1]"},
    {"table splice of an atom", "a: 1 @table::a", "Type mismatch", "line 1, character 6", "not a table"},
    {"sequence splice of a table", "t: {} s: [@sequence::t]", "Type mismatch", "line 1, character 11",
     "not a sequence"},
    {"dotted override through an atom", "a: 1 a.b: 2", "Type mismatch", "line 1, character 6", "not a table"},
    {"indexed override of an undefined name", "a: 1\n s[0]: 2", "Can't find key", "line 2, character 2",
     "No sequence \"s\""},
    {"indexed override of a table", "a: {} a[0]: 2", "Type mismatch", "line 1, character 7", "not a sequence"},
    {"protect_error on redefinition", "a @protect_error: 1\n a: 2", "Protection violation", "line 2, character 2",
     "protected"},
    {"protect_error on a nested edit", "t @protect_error: { x: 1 } t.x: 2", "Protection violation",
     "line 1, character 28", "protected"},
    {"protect_error on erase", "a @protect_error: 1 a: @erase", "Protection violation", "line 1, character 21",
     "protected"},
    {"index two past the end", "s: [1]\n s[2]: 3", "Parse error", "line 2, character 2",
     "Index 2 is past the end of \"s\", which has 1 element:"},
    {"index far past the end of an empty sequence", "x: [] x[99999999]: 1", "Parse error", "line 1, character 7",
     "Index 99999999 is past the end of \"x\", which has 0 elements"},
    {"index past the end inside a table", "t: { s: [] } t.s[1]: 1", "Parse error", "line 1, character 14",
     "past the end of \"t.s\""},
    {"exponent of more than fifteen digits", "a: 1e1234567890123456", "Parse error", "line 1, character 4",
     "Invalid number \"1e1234567890123456\": the exponent is out of range"},
    {"mantissa digits that carry the exponent past fifteen digits", "a: 1000e999999999999999", "Parse error",
     "line 1, character 4", "Invalid number \"1000e999999999999999\": the exponent is out of range"},
    {"fraction digits that carry the exponent past fifteen digits", "a: 0.01e-999999999999999", "Parse error",
     "line 1, character 4", "the exponent is out of range"},
    {"hexadecimal beyond 128 bits", "a: 0x100000000000000000000000000000000", "Parse error", "line 1, character 4",
     "Invalid number \"0x100000000000000000000000000000000\": the number does not fit in 128 bits"},
    {"binary beyond 128 bits", "a: -0b1"
                               "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000",
     "Parse error", "line 1, character 4", "does not fit in 128 bits"},
  };

  void PrintTo(Bad const& c, std::ostream* os) { *os << c.what; }

  class BadDocument : public ::testing::TestWithParam<Bad> {};

  // Just fhicl::exception is handled, so an error of an unrelated type leaves the body and fails
  // the test too.
  TEST_P(BadDocument, FailsWithCategoryAndPlace)
  {
    auto const& c = GetParam();
    try {
      parsed(c.document);
      // FAIL returns from the test body, so the checks in the handler run only when something was
      // thrown.
      FAIL() << c.what << ": no error";
    }
    catch (fhicl::exception const& e) {
      std::string const text = e.what();
      EXPECT_EQ(e.category(), c.category) << c.what << "\n" << text;
      // The words on both sides of the place pin it down: without the comma that follows, an
      // expected "character 1" would also match "character 12".
      EXPECT_NE(text.find(std::string{"detected at or near "} + c.place + ", of file \"doc.fcl\""),
                std::string::npos)
        << c.what << "\n" << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << "\n" << text;
    }
  }

  INSTANTIATE_TEST_SUITE_P(Fhicl, BadDocument, ::testing::ValuesIn(bad_cases));

  // The source line is shown indented by two blanks, and the caret line repeats its tab instead of
  // replacing it with a blank, so the two line up at any tab width. After the tab, "b: [1 " takes
  // six characters, hence six blanks before the caret, which lands under the 2 where a ',' or ']'
  // was expected.
  TEST(FhiclErrorText, ShowsTheLineWithACaretUnderTheColumn)
  {
    try {
      parsed("a: 1\n\tb: [1 2]\n");
      FAIL();
    }
    catch (fhicl::exception const& e) {
      EXPECT_NE(std::string{e.what()}.find("  \tb: [1 2]\n  \t      ^\n"), std::string::npos) << e.what();
    }
  }

  // ---- files, includes and the look-up policy -----------------------------

  class FhiclFiles : public ::testing::Test {
  protected:
    // Makes the two directories of the search path and a third, work, that is not on it, then
    // enters work. Relative names are thus resolved inside the temporary tree and not wherever the
    // test was started.
    void SetUp() override
    {
      tmp_.mkdir("a");
      tmp_.mkdir("b");
      cwd_.emplace(tmp_.mkdir("work"));
    }
    // Ends the change of directory before the fixture's members are destroyed, while the temporary
    // directory still exists.
    void TearDown() override { cwd_.reset(); }
    void write(fs::path const& rel, std::string const& text) const { tmp_.write(rel, text); }
    // Directory a comes before b, which the tests on precedence rely on. The path ends in a colon,
    // yet that does not make includes look in the working directory: an inc.fcl that exists just
    // in work is not found.
    std::string search_path() const
    {
      return (root_ / "a").string() + ":" + (root_ / "b").string() + ":";
    }
    // Builds a new policy on each call, so a test can rewrite its files and load the same name
    // again without anything left in the policy from the call before.
    fhicl::ParameterSet load(std::string const& name) const
    {
      art::FirstAbsoluteOrLookupWithDotPolicy policy{search_path()};
      fhicl::ParameterSet pset;
      fhicl::make_ParameterSet(name, policy, pset);
      return pset;
    }
    // Gives the error as "category: text", so that a caller can test the category as a prefix. It
    // catches cet::exception, the base class, because a file that is not found is reported under
    // the category search_path and not as a parse error. When the load succeeds it returns "no
    // error", which makes the caller's search fail and shows up in its message.
    std::string error_of(std::string const& name) const
    {
      try {
        load(name);
      }
      catch (cet::exception const& e) {
        return e.category() + ": " + e.what();
      }
      return "no error";
    }

    // The order of these three members matters: root_ refers into tmp_, so tmp_ must be
    // constructed first, and cwd_ comes last so that it is destroyed before the directory it
    // points to.
    kelopyx::testing::TempDir tmp_;
    fs::path const& root_ = tmp_.path();
    // Optional because work does not exist until SetUp has created it.
    std::optional<kelopyx::testing::ScopedChdir> cwd_;
  };

  // The include inside a/prolog.fcl is found in b, so each include searches the whole path and not
  // the directory of the file that holds it. inner.fcl can refer to std because the definitions
  // read before the include are in force inside it. Both directories have a same.fcl, and the one
  // in a wins. The prolog names std and other do not appear in the result.
  TEST_F(FhiclFiles, IncludesNestAndAreFoundOnThePathEarlierFirst)
  {
    write("a/prolog.fcl", "BEGIN_PROLOG\nstd: { n: 1 }\nEND_PROLOG\n#include \"inner.fcl\"\n");
    write("b/inner.fcl", "BEGIN_PROLOG\nother: @local::std\nEND_PROLOG\n");
    write("a/same.fcl", "who: a\n");
    write("b/same.fcl", "who: b\n");
    write("b/job.fcl", "#include \"prolog.fcl\"\n#include \"same.fcl\"\nx: @local::other\n");
    EXPECT_EQ(load("job.fcl").to_indented_string(), "who: \"a\"\nx: {\n   n: 1\n}\n");
  }

  // The first load must pick work/job.fcl over b/job.fcl and then fail on the include, as inc.fcl
  // exists only in work at that point.
  TEST_F(FhiclFiles, FirstFileIsLookedForInTheWorkingDirectoryFirstIncludesOnlyOnThePath)
  {
    write("work/job.fcl", "#include \"inc.fcl\"\nwhere: work\n");
    write("b/job.fcl", "where: path\n");
    write("work/inc.fcl", "from: work\n");
    EXPECT_NE(error_of("job.fcl").find("Can't find file \"inc.fcl\""), std::string::npos);
    // With a copy on the path the same job loads, and "path" shows that this copy was read and not
    // the one in work.
    write("a/inc.fcl", "from: path\n");
    EXPECT_EQ(load("job.fcl").to_indented_string(), "from: \"path\"\nwhere: \"work\"\n");
    // An absolute name skips the search, so b/job.fcl is reached although work/job.fcl has the
    // same name.
    EXPECT_EQ(load((root_ / "b/job.fcl").string()).get<std::string>("where"), "path");
  }

  TEST_F(FhiclFiles, MissingFilesAreSearchPathErrors)
  {
    auto const top = error_of("nowhere.fcl");
    // rfind with position 0 can match just at the start, so this checks the category prefix that
    // error_of puts there.
    EXPECT_EQ(top.rfind("search_path: ", 0), 0u) << top;
    EXPECT_NE(top.find("Can't find file \"nowhere.fcl\""), std::string::npos) << top;

    write("a/job.fcl", "a: 1\n#include \"missing.fcl\"\n");
    auto const inc = error_of("job.fcl");
    EXPECT_EQ(inc.rfind("search_path: ", 0), 0u) << inc;
    EXPECT_NE(inc.find("Can't find file \"missing.fcl\""), std::string::npos) << inc;
    // A missing include also reports the line of its directive; a missing first file has no such
    // line.
    EXPECT_NE(inc.find("line 2"), std::string::npos) << inc;
  }

  TEST_F(FhiclFiles, MalformedIncludesAreRefused)
  {
    // The variants are two blanks before the name, no quotes, a trailing comment, an empty name, a
    // longer keyword and single quotes. The directive's form is fixed, with no allowance for
    // blanks or comments.
    for (std::string const line : {"#include  \"x.fcl\"", "#include x.fcl", "#include \"x.fcl\" # c",
                                   "#include \"\"", "#includes \"x.fcl\"", "#include 'x.fcl'"}) {
      write("a/job.fcl", "a: 1\n" + line + "\n");
      // x.fcl exists on the path, so a variant that was wrongly accepted would load without an
      // error and fail the checks below.
      write("a/x.fcl", "b: 1\n");
      auto const err = error_of("job.fcl");
      EXPECT_NE(err.find("Malformed #include directive"), std::string::npos) << line << "\n" << err;
      EXPECT_NE(err.find("line 2, character 1"), std::string::npos) << line << "\n" << err;
    }
  }

  // No x.fcl is written, so taking either line as a directive would end in a look-up error. Both
  // are read as ordinary '#' comments, and just a: 1 is left.
  TEST_F(FhiclFiles, IncludeIsADirectiveOnlyInColumnOne)
  {
    write("a/job.fcl", " #include \"x.fcl\"\na: 1 #include \"x.fcl\"\n");
    EXPECT_EQ(load("job.fcl").to_indented_string(), "a: 1\n");
  }

  // The cycle does not include the first file: job includes one, one includes two, and two
  // includes one again. Detection therefore has to look at the whole chain of open files, not just
  // at the file the load began with.
  TEST_F(FhiclFiles, RecursiveIncludesAreRefused)
  {
    write("a/job.fcl", "#include \"one.fcl\"\n");
    write("a/one.fcl", "x: 1\n#include \"two.fcl\"\n");
    write("a/two.fcl", "#include \"one.fcl\"\n");
    auto const err = error_of("job.fcl");
    EXPECT_NE(err.find("Recursive #include directive"), std::string::npos) << err;
    // Only the closing quote is matched, because the error may give a full path before the file
    // name.
    EXPECT_NE(err.find("two.fcl\""), std::string::npos) << err;

    // The same file twice, one after the other, is no cycle.
    write("a/job.fcl", "#include \"two_ok.fcl\"\n#include \"two_ok.fcl\"\n");
    write("a/two_ok.fcl", "x: 1\n");
    EXPECT_EQ(load("job.fcl").get<int>("x"), 1);
  }

  TEST_F(FhiclFiles, ErrorsInAnIncludedFileNameItAndTheIncludeChain)
  {
    write("a/job.fcl", "a: 1\n#include \"mid.fcl\"\n");
    write("a/mid.fcl", "m: 1\n\n#include \"bad.fcl\"\n");
    write("b/bad.fcl", "ok: 1\n  broken: [\n");
    auto const err = error_of("job.fcl");
    auto const bad = (root_ / "b/bad.fcl").string();
    auto const mid = (root_ / "a/mid.fcl").string();
    EXPECT_NE(err.find("line 2, character 12, of file \"" + bad + "\""), std::string::npos) << err;
    EXPECT_NE(err.find("included from line 3 of file \"" + mid + "\""), std::string::npos) << err;
    EXPECT_NE(err.find("included from line 2 of file \"" + (root_ / "a/job.fcl").string() + "\""), std::string::npos)
      << err;
  }

  TEST_F(FhiclFiles, TextDocumentsFindIncludesOnFhiclFilePath)
  {
    write("b/inc.fcl", "BEGIN_PROLOG p: 5 END_PROLOG\n");
    // The lambda limits the environment variable to the parse; the result is complete before path
    // goes out of scope, and the check below needs no search path.
    auto const pset = [&] {
      kelopyx::testing::ScopedEnv path{"FHICL_FILE_PATH", search_path()};
      // make takes the document itself, not a file name, so its include can be found only through
      // the variable.
      return fhicl::ParameterSet::make("#include \"inc.fcl\"\nq: @local::p\n");
    }();
    EXPECT_EQ(pset.get<int>("q"), 5);
  }

}
