// Tests of the cetlib stand-in: cet::exception, cet::search_path, the
// file look-up policies of cetlib/filepath_maker.h and the plug-in
// loader's message for a plug-in it cannot find.

#include "cetlib/exception.h"
#include "cetlib/filepath_maker.h"
#include "cetlib/plugin_loader.h"
#include "cetlib/search_path.h"
#include "testing/Scoped.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

  // ---- helpers -------------------------------------------------------------

  using kelopyx::testing::TempDir;

  // Makes the file `rel` (and its folders) in `dir`; its full path.
  std::string touch(TempDir const& dir, std::string const& rel) { return dir.write(rel, "x\n").string(); }

  using kelopyx::testing::ScopedChdir;
  using kelopyx::testing::ScopedEnv;

  // A derived type with a field of its own, so the tests can see whether streaming keeps the type
  // and what is left of it when it is stored as a cause.
  class GeometryError : public cet::exception {
  public:
    GeometryError() : cet::exception{"Geometry"} {}
    int plane{-1};
  };

  // ---- cet::exception ------------------------------------------------------

  struct WhatCase {
    // Becomes part of the generated test's name, so it must be unique within the suite and hold
    // only characters googletest accepts there, without blanks.
    char const* name;
    std::string category;
    std::string text;
    std::string expected;
  };

  // googletest finds this overload by argument-dependent lookup and prints the short name in place
  // of the raw bytes of the struct.
  void PrintTo(WhatCase const& c, std::ostream* os) { *os << c.name; }

  class ExceptionWhat : public ::testing::TestWithParam<WhatCase> {};

  // The framed text must be the same from what(), explain() and operator<<, while explain_self()
  // gives back the message without frame or indent.
  TEST_P(ExceptionWhat, FramesEachLineOfTheText)
  {
    auto const& c = GetParam();
    cet::exception e{c.category};
    e << c.text;
    // what() returns a char pointer, but the other side is a std::string, so EXPECT_EQ compares
    // the characters and not two addresses.
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(e.explain(), c.expected);
    EXPECT_EQ(e.category(), c.category);
    EXPECT_EQ(e.explain_self(), c.text);
    std::ostringstream os;
    os << e;
    EXPECT_EQ(os.str(), c.expected);
  }

  // The texts probe the edges of the indenting: a final newline adds no blank line, a blank line
  // in the middle still gets its two blanks, and an empty text puts nothing between BEGIN and END.
  INSTANTIATE_TEST_SUITE_P(
    Texts,
    ExceptionWhat,
    ::testing::Values(
      WhatCase{"OneLine", "Geometry", "plane 900 is out of range",
               "---- Geometry BEGIN\n  plane 900 is out of range\n---- Geometry END\n"},
      WhatCase{"TrailingNewlineNotDoubled", "Geometry", "plane 900\n",
               "---- Geometry BEGIN\n  plane 900\n---- Geometry END\n"},
      WhatCase{"MultiLine", "Config", "line one\nline two\n\nline four",
               "---- Config BEGIN\n  line one\n  line two\n  \n  line four\n---- Config END\n"},
      WhatCase{"EmptyText", "Empty", "", "---- Empty BEGIN\n---- Empty END\n"},
      WhatCase{"CategoryWithBlanks", "Can't find key", "physics.producers.fit",
               "---- Can't find key BEGIN\n  physics.producers.fit\n---- Can't find key END\n"}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST(Exception, StreamsValuesAndManipulators)
  {
    cet::exception e{"Cat"};
    // std::endl names a function template, so this line compiles only if the exception has an
    // overload that takes a manipulator. setw(4) pads the 7 to three blanks and the digit, and the
    // indent of two comes on top in what().
    e << "n=" << 42 << ' ' << 2.5 << std::endl << "next" << std::setw(4) << 7;
    EXPECT_EQ(e.explain_self(), "n=42 2.5\nnext   7");
    EXPECT_STREQ(e.what(), "---- Cat BEGIN\n  n=42 2.5\n  next   7\n---- Cat END\n");
  }

  TEST(Exception, ConstructorTextAndLaterStreamingAppend)
  {
    cet::exception e{"Cat", "first"};
    EXPECT_EQ(e.explain_self(), "first");
    e << " then more";
    EXPECT_EQ(e.explain_self(), "first then more");
    // what() follows the text streamed after an earlier call.
    EXPECT_STREQ(e.what(), "---- Cat BEGIN\n  first then more\n---- Cat END\n");
    // what_ holds the text of the previous call by now. The check below passes because what()
    // fills it again from message_ each time.
    e << "\nsecond line";
    EXPECT_STREQ(e.what(), "---- Cat BEGIN\n  first then more\n  second line\n---- Cat END\n");
  }

  TEST(Exception, ThrowingAStreamedTemporaryKeepsTheDerivedType)
  {
    try {
      // The << must return the derived type. If it returned a cet::exception&, throw would copy
      // just the base part and the first handler would not match.
      throw GeometryError{} << "plane " << 900 << " is out of range";
    }
    catch (GeometryError const& e) {
      EXPECT_EQ(e.category(), "Geometry");
      EXPECT_EQ(e.explain_self(), "plane 900 is out of range");
      // A match leaves the test here; the last FAIL is reached only when the try block ends
      // without a throw.
      return;
    }
    catch (...) {
      FAIL() << "the derived type was lost";
    }
    FAIL() << "nothing was thrown";
  }

  TEST(Exception, StreamingIntoALvalueReturnsTheSameObject)
  {
    GeometryError e;
    e.plane = 7;
    // With auto&&, r becomes GeometryError& for an lvalue result and GeometryError&& for an
    // rvalue, so the static_assert tells the two apart. The address check then shows that no copy
    // was made.
    auto&& r = e << "x";
    static_assert(std::is_same_v<decltype(r), GeometryError&>);
    EXPECT_EQ(&r, &e);
    EXPECT_EQ(r.plane, 7);
  }

  TEST(Exception, CaughtAsBaseAndAsStdException)
  {
    EXPECT_THROW(throw cet::exception("A") << "x", std::exception);
    try {
      throw GeometryError{} << "bad";
    }
    catch (cet::exception const& e) {
      // Catching by reference keeps the thrown object whole, and the category set by
      // GeometryError's constructor ends up in the frame.
      EXPECT_EQ(e.category(), "Geometry");
      EXPECT_STREQ(e.what(), "---- Geometry BEGIN\n  bad\n---- Geometry END\n");
    }
  }

  // Each object has its own message stream, so text added to one after the copy must not show in
  // the other. Both directions are tried.
  TEST(Exception, CopiesAreIndependent)
  {
    cet::exception original{"Orig"};
    original << "text";

    cet::exception copy{original};
    EXPECT_EQ(copy.category(), "Orig");
    EXPECT_EQ(copy.explain_self(), "text");
    EXPECT_STREQ(copy.what(), original.what());

    // This lands behind "text" because the copy constructor streams the old text in, which leaves
    // the write position at its end.
    copy << " more";
    EXPECT_EQ(copy.explain_self(), "text more");
    EXPECT_EQ(original.explain_self(), "text");
    original << " other";
    EXPECT_EQ(copy.explain_self(), "text more");
  }

  TEST(Exception, AssignmentReplacesEverythingAndKeepsAppending)
  {
    cet::exception inner{"Inner", "root cause"};
    cet::exception source{"Source", "source text", inner};
    // The old text is longer than the new one, so leftover characters would show up in the
    // comparison after the assignment.
    cet::exception target{"Target", "a much longer text that must disappear"};
    (void)target.what();  // what() before the assignment must not stick

    target = source;
    EXPECT_EQ(target.category(), "Source");
    EXPECT_EQ(target.explain_self(), "source text");
    ASSERT_NE(target.cause(), nullptr);
    EXPECT_EQ(target.cause()->category(), "Inner");
    EXPECT_STREQ(target.what(), source.what());

    // Streaming after the assignment appends; it must not overwrite.
    target << "!";
    // With the write position left at the start, the result would be "!ource text". The check on
    // source shows that the two do not share a stream.
    EXPECT_EQ(target.explain_self(), "source text!");
    EXPECT_EQ(source.explain_self(), "source text");

    // Assigning an exception without a cause drops the old one.
    target = cet::exception{"Plain"};
    EXPECT_EQ(target.cause(), nullptr);
    EXPECT_EQ(target.explain_self(), "");

    // The alias makes this an assignment to itself, which operator= detects by address, so "kept"
    // must survive.
    auto& self = target;
    target << "kept";
    target = self;
    EXPECT_EQ(target.explain_self(), "kept");
  }

  // explain() indents the whole frame of its cause by two blanks, and this adds up with depth: the
  // inner lines stand four blanks deep inside Outer and six inside Top. The cause comes before the
  // message of the level that holds it.
  TEST(Exception, CauseAppearsIndentedInsideTheOuterFrame)
  {
    cet::exception inner{"Inner"};
    inner << "inner line 1\ninner line 2";
    cet::exception outer{"Outer", "outer text", inner};

    // Later changes to the original cause do not reach the stored copy.
    inner << " changed";

    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->explain_self(), "inner line 1\ninner line 2");
    EXPECT_EQ(outer.explain_self(), "outer text");
    EXPECT_STREQ(outer.what(),
                 "---- Outer BEGIN\n"
                 "  ---- Inner BEGIN\n"
                 "    inner line 1\n"
                 "    inner line 2\n"
                 "  ---- Inner END\n"
                 "  outer text\n"
                 "---- Outer END\n");

    // Two levels deep, and the chain survives copying the outermost.
    cet::exception top{"Top", "top", outer};
    // The copy shares the pointer to the cause, so the chain below it is rendered in full without
    // being duplicated.
    cet::exception copy{top};
    EXPECT_STREQ(copy.what(),
                 "---- Top BEGIN\n"
                 "  ---- Outer BEGIN\n"
                 "    ---- Inner BEGIN\n"
                 "      inner line 1\n"
                 "      inner line 2\n"
                 "    ---- Inner END\n"
                 "    outer text\n"
                 "  ---- Outer END\n"
                 "  top\n"
                 "---- Top END\n");
  }

  // The constructor takes its cause as a base reference and stores a plain cet::exception. The
  // plane field is lost on the way, but category and text, which the frame is made of, are kept.
  TEST(Exception, DerivedCauseKeepsItsText)
  {
    GeometryError g;
    g << "bad plane";
    cet::exception outer{"Outer", "while building", g};
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->category(), "Geometry");
    // The blanks are part of the searched text and show the nesting: two before the cause's BEGIN
    // line, four before its message.
    EXPECT_NE(std::string{outer.what()}.find("  ---- Geometry BEGIN\n    bad plane\n"),
              std::string::npos)
      << outer.what();
  }

  // ---- cet::search_path ----------------------------------------------------

  struct SplitCase {
    char const* name;
    std::string text;
    std::vector<std::string> dirs;
  };

  void PrintTo(SplitCase const& c, std::ostream* os) { *os << c.name; }

  class SearchPathList : public ::testing::TestWithParam<SplitCase> {};

  // Runs one text through the splitter, the class built on it and both ways of printing it,
  // against the same expected list.
  TEST_P(SearchPathList, TextWithColonIsTheListItself)
  {
    auto const& c = GetParam();
    EXPECT_EQ(cet::split_path_list(c.text), c.dirs);
    // The case texts all hold a colon. Without one the constructor would look for an environment
    // variable of that name.
    cet::search_path const sp{c.text};
    // ASSERT stops the test on a wrong size, because the loop below indexes sp up to the expected
    // size and a bad index throws.
    ASSERT_EQ(sp.size(), c.dirs.size());
    EXPECT_EQ(sp.empty(), c.dirs.empty());
    for (std::size_t i = 0; i != c.dirs.size(); ++i)
      EXPECT_EQ(sp[i], c.dirs[i]);
    std::string joined;
    for (auto const& d : c.dirs)
      joined += (joined.empty() ? "" : ":") + d;
    // Only kept entries are joined, so ":/a::/b:" prints as "/a:/b". A single folder prints
    // without a colon, and the constructor would read that output as the name of a variable.
    EXPECT_EQ(sp.to_string(), joined);
    std::ostringstream os;
    os << sp;
    EXPECT_EQ(os.str(), joined);
  }

  // One colon at either end is enough to make a single folder a list, and ":::" is a list with no
  // folders. Duplicates stay, since split_path_list drops only empty entries.
  INSTANTIATE_TEST_SUITE_P(
    Lists,
    SearchPathList,
    ::testing::Values(SplitCase{"TwoDirs", "/a/b:/c", {"/a/b", "/c"}},
                      SplitCase{"EmptyEntriesSkipped", ":/a::/b:", {"/a", "/b"}},
                      SplitCase{"TrailingColonOneDir", "/only:", {"/only"}},
                      SplitCase{"LeadingColonOneDir", ":rel/dir", {"rel/dir"}},
                      SplitCase{"OnlyColons", ":::", {}},
                      SplitCase{"KeepsOrderAndDuplicates", "./:/x:./", {"./", "/x", "./"}}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST(SearchPath, OutOfRangeIndexThrows)
  {
    cet::search_path const sp{"/a:/b"};
    // Two folders have the indexes 0 and 1, so 2 is the first one past the end. The cast to void
    // discards the unused result.
    EXPECT_THROW((void)sp[2], std::out_of_range);
  }

  // Tries the variable with two folders, with one folder, unset and empty. One folder needs no
  // colon here: the value goes straight to split_path_list, and the test for a colon applies only
  // to the constructor's own text.
  TEST(SearchPath, TextWithoutColonNamesAnEnvironmentVariable)
  {
    {
      ScopedEnv env{"KELO_CETLIB_TEST_PATH", "/env/one::/env/two"};
      cet::search_path const sp{"KELO_CETLIB_TEST_PATH"};
      ASSERT_EQ(sp.size(), 2u);
      EXPECT_EQ(sp[0], "/env/one");
      EXPECT_EQ(sp[1], "/env/two");
    }
    {
      ScopedEnv env{"KELO_CETLIB_TEST_PATH", "/single"};
      cet::search_path const sp{"KELO_CETLIB_TEST_PATH"};
      ASSERT_EQ(sp.size(), 1u);
      EXPECT_EQ(sp[0], "/single");
    }
    {
      ScopedEnv env{"KELO_CETLIB_TEST_PATH", std::nullopt};
      EXPECT_TRUE(cet::search_path{"KELO_CETLIB_TEST_PATH"}.empty());
    }
    {
      ScopedEnv env{"KELO_CETLIB_TEST_PATH", ""};
      EXPECT_TRUE(cet::search_path{"KELO_CETLIB_TEST_PATH"}.empty());
    }
    // A single directory without ':' is read as a variable name, not a path.
    EXPECT_TRUE(cet::search_path{"/tmp"}.empty());
  }

  // Both folders hold both.fcl, so the order of the path decides which is found; only_second.fcl
  // and sub/nested.fcl exist only in second. The name a_directory.fcl is a folder in first and a
  // file in second, which shows whether the search passes over things that are not regular files.
  class SearchPathFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
      first = tmp.mkdir("first").string();
      second = tmp.mkdir("second").string();
      touch(tmp, "first/both.fcl");
      touch(tmp, "second/both.fcl");
      touch(tmp, "second/only_second.fcl");
      touch(tmp, "second/sub/nested.fcl");
      tmp.mkdir("first/a_directory.fcl");
      touch(tmp, "second/a_directory.fcl");
    }

    TempDir tmp;
    std::string first;
    std::string second;
  };

  TEST_F(SearchPathFiles, FindsFilesEarlierDirectoriesWin)
  {
    cet::search_path const sp{first + ":" + second};
    struct Case {
      std::string name;
      std::string expected;
    };
    // Each name goes through both overloads of find_file, since the one that throws takes its
    // answer from the one that returns a bool.
    for (auto const& c : std::vector<Case>{
           {"both.fcl", first + "/both.fcl"},
           {"only_second.fcl", second + "/only_second.fcl"},
           {"sub/nested.fcl", second + "/sub/nested.fcl"},
           // A directory of that name is not a file: the later regular file is.
           {"a_directory.fcl", second + "/a_directory.fcl"},
         }) {
      std::string out;
      EXPECT_TRUE(sp.find_file(c.name, out)) << c.name;
      EXPECT_EQ(out, c.expected) << c.name;
      EXPECT_EQ(sp.find_file(c.name), c.expected) << c.name;
    }

    // The same folders the other way round: the shared name now resolves to the other file, so
    // order alone decides.
    cet::search_path const reversed{second + ":" + first};
    EXPECT_EQ(reversed.find_file("both.fcl"), second + "/both.fcl");
  }

  TEST_F(SearchPathFiles, DirectoryWithTrailingSlashGetsNoDoubleSlash)
  {
    // The colon only marks the text as a list. find_file adds a slash when the folder lacks one,
    // so this entry is joined as it is.
    cet::search_path const sp{first + "/:"};
    EXPECT_EQ(sp.find_file("both.fcl"), first + "/both.fcl");
  }

  TEST_F(SearchPathFiles, MissingFileReturnsFalseAndLeavesOutAlone)
  {
    cet::search_path const sp{first + ":" + second};
    // Four ways to miss: a name in neither folder, the empty name, a name that is a folder in
    // second, and a file that lies one level below second, where the search does not descend.
    for (std::string const name : {"missing.fcl", "", "sub", "nested.fcl"}) {
      std::string out = "untouched";
      EXPECT_FALSE(sp.find_file(name, out)) << '"' << name << '"';
      EXPECT_EQ(out, "untouched") << '"' << name << '"';
    }
    std::string out;
    // A lone colon gives a list with no folders, so even a name that exists elsewhere in the
    // fixture is not found.
    EXPECT_FALSE(cet::search_path{":"}.find_file("both.fcl", out));
  }

  TEST_F(SearchPathFiles, AbsoluteNamesAreTakenAsTheyAre)
  {
    cet::search_path const sp{first + ":"};
    std::string const abs = second + "/only_second.fcl";
    std::string out;
    EXPECT_TRUE(sp.find_file(abs, out));
    EXPECT_EQ(out, abs);
    // Also with an empty path.
    EXPECT_EQ(cet::search_path{":"}.find_file(abs), abs);

    // An absolute name is never looked up under the path's directories.
    out = "untouched";
    // first/both.fcl exists, so the lookup would succeed if the name were joined to the folder.
    EXPECT_FALSE(sp.find_file("/both.fcl", out));
    EXPECT_EQ(out, "untouched");
    // This absolute name exists but is a folder, and an absolute name too must be a regular file.
    EXPECT_FALSE(sp.find_file(first + "/a_directory.fcl", out));
  }

  std::string
  not_found_text(cet::search_path const& sp, std::string const& name)
  {
    // Returns the message of the exception that find_file is expected to throw. If a file is found
    // after all, the failure is recorded and the caller gets an empty string, which then fails its
    // comparison as well.
    try {
      auto const got = sp.find_file(name);
      ADD_FAILURE() << "\"" << name << "\" unexpectedly resolved to " << got;
    }
    catch (cet::exception const& e) {
      EXPECT_EQ(e.category(), "search_path");
      // rfind with start position 0 can match only at the very beginning, so a result of 0 means
      // "starts with".
      EXPECT_EQ(std::string{e.what()}.rfind("---- search_path BEGIN\n  Can't find file \"" + name + "\"\n", 0), 0u)
        << e.what();
      return e.explain_self();
    }
    return {};
  }

  // The message keeps the plain `Can't find file "name"` first, then names
  // the folders searched and the variable that sets them.
  TEST_F(SearchPathFiles, FindFileThrowsSearchPathExceptionNamingFoldersAndVariable)
  {
    // This folder is not created, so it gets the "(no such folder)" note, and the listing still
    // goes on to second.
    std::string const missing = (tmp / "missing_dir").string();
    cet::search_path const listed{first + ":" + missing + ":" + second};
    EXPECT_EQ(not_found_text(listed, "missing.fcl"),
              "Can't find file \"missing.fcl\"\nFolders searched, in this order:\n  " + first + "\n  " + missing +
                " (no such folder)\n  " + second);
    // For an absolute name the message stops before folders and variable, since neither had a part
    // in the search.
    EXPECT_EQ(not_found_text(listed, "/no/such/abs.fcl"),
              "Can't find file \"/no/such/abs.fcl\"\nAn absolute name is not looked for in any folder.");
    EXPECT_EQ(not_found_text(cet::search_path{":"}, "x.fcl"), "Can't find file \"x.fcl\"\nNo folder was searched.");

    // The field what labels a failing row, a value of nullopt stands for an unset variable, and
    // tail is what must follow the first line of the message.
    struct Case {
      char const* what;
      std::optional<std::string> value;
      std::string tail;
    };
    std::vector<Case> const cases{
      {"set", first, "Folders searched, in this order:\n  " + first +
                       "\nThe search path comes from KELO_CETLIB_TEST_PATH=\"" + first + "\"."},
      {"unset", std::nullopt, "No folder was searched.\nThe search path comes from KELO_CETLIB_TEST_PATH, which is not set."},
      {"empty", "", "No folder was searched.\nThe search path comes from KELO_CETLIB_TEST_PATH, which is empty."},
    };
    for (auto const& c : cases) {
      ScopedEnv env{"KELO_CETLIB_TEST_PATH", c.value};
      // Built after env in each round, because the constructor reads the variable once and later
      // changes would not reach it.
      cet::search_path const sp{"KELO_CETLIB_TEST_PATH"};
      EXPECT_EQ(not_found_text(sp, "missing.fcl"), "Can't find file \"missing.fcl\"\n" + c.tail) << c.what;
    }

    // A list made by the program from a variable names it too, with its
    // value, so a fallback list is told apart from the variable.
    ScopedEnv env{"KELO_CETLIB_TEST_PATH", std::nullopt};
    // The folders come from the first argument and the variable only supplies the message. That is
    // why the expected text lists first as searched and yet calls the variable unset.
    cet::search_path const fallback{first + ":", "KELO_CETLIB_TEST_PATH"};
    EXPECT_EQ(fallback.variable(), "KELO_CETLIB_TEST_PATH");
    EXPECT_EQ(not_found_text(fallback, "missing.fcl"),
              "Can't find file \"missing.fcl\"\nFolders searched, in this order:\n  " + first +
                "\nThe search path comes from KELO_CETLIB_TEST_PATH, which is not set.");
  }

  TEST_F(SearchPathFiles, PathFromEnvironmentVariableIsSearched)
  {
    // second stands before first in the value, so its both.fcl must win.
    ScopedEnv env{"KELO_CETLIB_TEST_PATH", second + ":" + first};
    cet::search_path const sp{"KELO_CETLIB_TEST_PATH"};
    EXPECT_EQ(sp.find_file("both.fcl"), second + "/both.fcl");
  }

  // ---- cetlib/filepath_maker.h ---------------------------------------------

  void
  expect_not_found(cet::filepath_maker& maker, std::string const& name)
  {
    // The maker comes in as a reference to the base class, so one helper checks whichever look-up
    // policy it is given.
    try {
      auto const got = maker(name);
      ADD_FAILURE() << "\"" << name << "\" unexpectedly resolved to " << got;
    }
    catch (cet::exception const& e) {
      EXPECT_EQ(e.category(), "search_path") << name;
      // Only the start of the message is checked, so the helper works for relative and absolute
      // names, whose messages go on differently.
      EXPECT_EQ(e.explain_self().rfind("Can't find file \"" + name + "\"\n", 0), 0u) << e.explain_self();
    }
  }

  std::string
  not_found_text(cet::filepath_maker& maker, std::string const& name)
  {
    // Hands back the message without further checks. "no error" equals none of the expected
    // messages, so a look-up that succeeds by mistake still fails the caller's comparison.
    try {
      (void)maker(name);
    }
    catch (cet::exception const& e) {
      return e.explain_self();
    }
    return "no error";
  }

  // Layout:  work/   job.fcl  both.fcl  local_only.fcl   (the working directory)
  //          path/   both.fcl inc.fcl
  //          other/  inc.fcl  abs.fcl
  class FilepathMakers : public ::testing::Test {
  protected:
    void SetUp() override
    {
      work = tmp.mkdir("work").string();
      path = tmp.mkdir("path").string();
      other = tmp.mkdir("other").string();
      touch(tmp, "work/job.fcl");
      touch(tmp, "work/both.fcl");
      touch(tmp, "work/local_only.fcl");
      touch(tmp, "path/both.fcl");
      touch(tmp, "path/inc.fcl");
      touch(tmp, "other/inc.fcl");
      // An absolute path to a file in other. Tests that leave other off the path use it to show
      // that absolute names do not depend on the path.
      abs = touch(tmp, "other/abs.fcl");
      // Comes last, once the folders exist. From here on "./" means work, which the makers'
      // results such as "./job.fcl" depend on.
      cwd.emplace(work);
    }
    // Drops the ScopedChdir while tmp, and with it the work folder, still exists.
    void TearDown() override { cwd.reset(); }

    TempDir tmp;
    std::string work, path, other, abs;
    // Optional because the folder to change to is known only once SetUp has made it.
    std::optional<ScopedChdir> cwd;
  };

  TEST_F(FilepathMakers, PlainMakerReturnsTheNameAsGiven)
  {
    cet::filepath_maker maker;
    // The names include a missing file and the empty string: this maker does not look at the file
    // system, so it has no reason to throw.
    for (std::string const name : {"job.fcl", "no_such_file.fcl", "/abs/none.fcl", ""})
      EXPECT_EQ(maker(name), name);
  }

  TEST_F(FilepathMakers, LookupUsesOnlyThePath)
  {
    cet::filepath_lookup lookup{path + ":" + other};
    EXPECT_EQ(lookup("inc.fcl"), path + "/inc.fcl");
    EXPECT_EQ(lookup("both.fcl"), path + "/both.fcl");  // not ./both.fcl
    EXPECT_EQ(lookup(abs), abs);
    expect_not_found(lookup, "job.fcl");  // only in the working directory
    expect_not_found(lookup, "/no/such/file.fcl");

    // other stands first in the variable, so inc.fcl, which both folders hold, now comes from
    // there and not from path.
    ScopedEnv env{"KELO_CETLIB_TEST_PATH", other + ":" + path};
    cet::filepath_lookup from_env{"KELO_CETLIB_TEST_PATH"};
    EXPECT_EQ(from_env("inc.fcl"), other + "/inc.fcl");
  }

  // The maker remembers that it has been called, so the order of the checks is part of the test: a
  // line moved to the top would become the first call.
  TEST_F(FilepathMakers, FirstCallLooksInDotThenPathLaterCallsOnlyThePath)
  {
    cet::filepath_first_absolute_or_lookup_with_dot maker{path + ":" + other};
    // First (top-level) file: the working directory comes first.
    EXPECT_EQ(maker("both.fcl"), "./both.fcl");
    // Included files: the working directory is no longer searched.
    EXPECT_EQ(maker("both.fcl"), path + "/both.fcl");
    EXPECT_EQ(maker("inc.fcl"), path + "/inc.fcl");
    // The file exists in the working directory, so a failure here shows that "./" is no longer
    // tried.
    expect_not_found(maker, "local_only.fcl");
    EXPECT_EQ(maker(abs), abs);

    // reset() brings the first-call behaviour back, once.
    maker.reset();
    EXPECT_EQ(maker("local_only.fcl"), "./local_only.fcl");
    // job.fcl is in the working directory too, but the call above has used up the one turn that
    // reset() gave back.
    expect_not_found(maker, "job.fcl");
  }

  // inc.fcl is missing from work, so the first call moves on to the path. It still counts as the
  // first, which puts job.fcl out of reach for the second call.
  TEST_F(FilepathMakers, FirstCallFallsBackToThePath)
  {
    cet::filepath_first_absolute_or_lookup_with_dot maker{path + ":" + other};
    EXPECT_EQ(maker("inc.fcl"), path + "/inc.fcl");
    expect_not_found(maker, "job.fcl");
  }

  // An absolute name skips the working directory but uses up the first call all the same, so
  // job.fcl is not found afterwards.
  TEST_F(FilepathMakers, FirstCallWithAbsoluteName)
  {
    cet::filepath_first_absolute_or_lookup_with_dot maker{path + ":"};
    EXPECT_EQ(maker(abs), abs);
    EXPECT_EQ(maker("inc.fcl"), path + "/inc.fcl");
    expect_not_found(maker, "job.fcl");

    // A new maker, so that a missing absolute name is met as the first request. It goes straight
    // to the path's find_file, which throws.
    cet::filepath_first_absolute_or_lookup_with_dot missing{path + ":"};
    expect_not_found(missing, "/no/such/file.fcl");
  }

  // after_first_ is set before the search and the throw does not undo it. A first call would have
  // found job.fcl, the second does not.
  TEST_F(FilepathMakers, FirstCallNotFoundStillEndsTheFirstCall)
  {
    cet::filepath_first_absolute_or_lookup_with_dot maker{path + ":"};
    expect_not_found(maker, "nowhere.fcl");
    expect_not_found(maker, "job.fcl");
  }

  // The path holds no folders, so a relative name can be found only by the first call; after that
  // only absolute names still resolve.
  TEST_F(FilepathMakers, EmptyPathStillSearchesDotFirst)
  {
    cet::filepath_first_absolute_or_lookup_with_dot maker{":"};
    EXPECT_EQ(maker("job.fcl"), "./job.fcl");
    expect_not_found(maker, "both.fcl");
    EXPECT_EQ(maker(abs), abs);
  }

  TEST_F(FilepathMakers, PathFromEnvironmentVariable)
  {
    {
      ScopedEnv env{"KELO_CETLIB_TEST_PATH", other};  // one directory, no ':'
      cet::filepath_first_absolute_or_lookup_with_dot maker{"KELO_CETLIB_TEST_PATH"};
      EXPECT_EQ(maker("job.fcl"), "./job.fcl");
      EXPECT_EQ(maker("inc.fcl"), other + "/inc.fcl");
      expect_not_found(maker, "both.fcl");
    }
    {
      // Without the variable the path is empty, and the working directory's single turn is what
      // finds job.fcl.
      ScopedEnv env{"KELO_CETLIB_TEST_PATH", std::nullopt};
      cet::filepath_first_absolute_or_lookup_with_dot maker{"KELO_CETLIB_TEST_PATH"};
      EXPECT_EQ(maker("job.fcl"), "./job.fcl");
      expect_not_found(maker, "inc.fcl");
    }
  }

  // The first file's message lists the working directory first; an
  // included file's only the path.  A variable named with the list is named
  // in the message.
  TEST_F(FilepathMakers, NotFoundNamesTheFoldersSearched)
  {
    ScopedEnv env{"KELO_CETLIB_TEST_PATH", path + ":" + other};
    // The first argument is what gets searched. The variable holds the same text here because the
    // message quotes the variable's value, not the list.
    cet::filepath_first_absolute_or_lookup_with_dot maker{path + ":" + other, "KELO_CETLIB_TEST_PATH"};
    std::string const tail = "\nThe search path comes from KELO_CETLIB_TEST_PATH=\"" + path + ":" + other + "\".";
    EXPECT_EQ(not_found_text(maker, "nowhere.fcl"),
              "Can't find file \"nowhere.fcl\"\nFolders searched, in this order:\n  ./\n  " + path + "\n  " + other +
                tail);
    // The file exists in the working directory, but this is the second call, so "./" was not
    // searched and must be missing from the list.
    EXPECT_EQ(not_found_text(maker, "job.fcl"),
              "Can't find file \"job.fcl\"\nFolders searched, in this order:\n  " + path + "\n  " + other + tail);

    // List and variable are independent: nothing is searched, although the variable quoted in the
    // message names two folders.
    cet::filepath_lookup lookup{":", "KELO_CETLIB_TEST_PATH"};
    EXPECT_EQ(not_found_text(lookup, "inc.fcl"), "Can't find file \"inc.fcl\"\nNo folder was searched." + tail);
  }

  // The calls must reach the derived class's operator, and the memory of the first call sits in
  // the object itself, so the rule holds through a base reference too.
  TEST_F(FilepathMakers, UsedThroughTheBaseClass)
  {
    cet::filepath_first_absolute_or_lookup_with_dot concrete{path + ":"};
    cet::filepath_maker& maker = concrete;
    EXPECT_EQ(maker("both.fcl"), "./both.fcl");
    EXPECT_EQ(maker("both.fcl"), path + "/both.fcl");
  }

  // ---- cetlib/plugin_loader.h ------------------------------------------------

  std::string
  plugin_error(std::string const& name)
  {
    // Runs the loader for a case that must fail. With the kind fixed to "module", the name Nope
    // makes it look for files that end in _Nope_module.so.
    try {
      cet::load_plugin_symbol(name, "module", "make");
    }
    catch (cet::exception const& e) {
      EXPECT_EQ(e.category(), "Configuration");
      return e.explain_self();
    }
    return "no error";
  }

  // The framework's first line stays; then the folders searched or, with
  // none to search, what to set.
  TEST(PluginLoader, PluginNotFoundNamesTheFoldersOrWhatToSet)
  {
    TempDir tmp;
    auto const dir = tmp.mkdir("plugins").string();
    // Right kind, wrong name: the folder is read and this file is passed over. It holds only a
    // line of text, so no real library is needed.
    touch(tmp, "plugins/libpkg_Other_module.so");
    std::string const missing = (tmp / "nothing_here").string();
    std::string const head = "Library specification \"Nope\" does not correspond to any library in ";
    std::string const advice = "Set CET_PLUGIN_PATH to the folders that hold the plug-in libraries (lib*_Nope_module.so).";

    // nullopt in either path means the variable is unset, which the loader treats differently from
    // an empty value.
    struct Case {
      char const* what;
      std::optional<std::string> plugin_path;
      std::optional<std::string> library_path;
      std::string expected;
    };
    // The first row has an empty entry, which is dropped, and "/ignored" must not appear because
    // CET_PLUGIN_PATH is set. In the third row CET_PLUGIN_PATH is empty but set, so the usable
    // folder in LD_LIBRARY_PATH is not searched.
    std::vector<Case> const cases{
      {"folders of CET_PLUGIN_PATH", dir + "::" + missing, "/ignored",
       head + "CET_PLUGIN_PATH of type \"module\"\nFolders searched, in this order:\n  " + dir + "\n  " + missing +
         " (no such folder)"},
      {"LD_LIBRARY_PATH when CET_PLUGIN_PATH is unset", std::nullopt, dir,
       head + "LD_LIBRARY_PATH of type \"module\"\nFolders searched, in this order:\n  " + dir},
      {"CET_PLUGIN_PATH empty", "", dir,
       head + "CET_PLUGIN_PATH of type \"module\"\nNo folder was searched: CET_PLUGIN_PATH is empty. " + advice},
      {"nothing set", std::nullopt, std::nullopt,
       head + "LD_LIBRARY_PATH of type \"module\"\nNo folder was searched: LD_LIBRARY_PATH is not set. " + advice},
    };
    for (auto const& c : cases) {
      // Both variables are given in each row, so the outcome does not hang on the environment the
      // tests were started with. The loader reads them again on each call, so one process can run
      // the rows in turn.
      ScopedEnv plugins{"CET_PLUGIN_PATH", c.plugin_path};
      ScopedEnv libraries{"LD_LIBRARY_PATH", c.library_path};
      EXPECT_EQ(plugin_error("Nope"), c.expected) << c.what;
    }
  }

} // namespace
