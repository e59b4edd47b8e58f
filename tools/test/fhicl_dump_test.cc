// Runs the fhicl-dump program as a user would: with arguments, a working
// directory and a FHICL_FILE_PATH, checking exit status and output.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

  // Exercises the fhicl-dump binary through the shell and judges it by exit status, standard
  // output and standard error. Most tests hold a table of Case rows: a row has its {dir} and
  // {shipped} placeholders expanded, goes through FhiclDump::run and ends in check. The fixture
  // builds one temporary folder for the whole suite and removes it afterwards. Runs share the
  // stdout and stderr files in that folder, so they have to follow one another.
  std::string const program = FHICL_DUMP_PROGRAM;
  fs::path const shipped_fcl = fs::path{KELO_SOURCE_DIR} / "PYXCore" / "fcl";

  // A status of -1 means that the shell did not exit normally; the codes expected of the program
  // here are 0, 1 and 2.
  struct Result {
    int status{-1};
    std::string out;
    std::string err;
  };

  // Makes the text one literal shell word. A single quote cannot stand inside single quotes, so
  // the word is closed, an escaped quote added and the word opened again: it's becomes 'it'\''s'.
  std::string quote(std::string const& text)
  {
    std::string q = "'";
    for (char c : text) {
      if (c == '\'')
        q += "'\\''";
      else
        q += c;
    }
    return q + "'";
  }

  std::string slurp(fs::path const& p)
  {
    std::ifstream in{p};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // a later run reads it. An existing file is replaced.
  void write(fs::path const& p, std::string const& text)
  {
    fs::create_directories(p.parent_path());
    std::ofstream{p} << text;
  }

  // A folder of configuration files made for these tests:
  //   inc/inc_prolog.fcl   a prolog, found only through FHICL_FILE_PATH
  //   job/job.fcl          includes it
  //   job/bad.fcl          does not parse
  //   empty/               nothing
  class FhiclDump : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      std::string pattern = (fs::temp_directory_path() / "fhicl_dump_test.XXXXXX").string();
      // mkdtemp overwrites the X's in place with a unique ending, so pattern must be modifiable.
      ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
      dir_ = pattern;
      write(dir_ / "inc" / "inc_prolog.fcl",
            "BEGIN_PROLOG\n"
            "std_sort: { module_type: SortByTDC hits_label: \"daq\" }\n"
            "END_PROLOG\n");
      // The override comes after @local::std_sort has brought in the prolog's table, so hits_label
      // ends as "raw" instead of "daq". The entries from gap to nested serve the --key rows.
      write(dir_ / "job" / "job.fcl",
            "#include \"inc_prolog.fcl\"\n"
            "process_name: Dump\n"
            "sort: @local::std_sort\n"
            "sort.hits_label: \"raw\"\n"
            "gap: @nil\n"
            "flag: true\n"
            "depth: 0x10\n"
            "mixed: [ 1, \"two\", { x: 3 } ]\n"
            "nested: { seqs: [ [1, 2], [], [@nil] ] }\n");
      write(dir_ / "job" / "bad.fcl", "a: {\n  b: 1\n");
      write(dir_ / "job" / "deep.fcl", "ok: 1\nx: " + std::string(30000, '[') + std::string(30000, ']') + "\n");
      // Names a printed configuration must not mistake for keywords.
      write(dir_ / "job" / "keywords.fcl",
            "BEGIN_PROLOG\n"
            "odd: { BEGIN_PROLOG: 1 END_PROLOG: [ {} ] true: \"#include \\\"x.fcl\\\"\" nil: @nil }\n"
            "END_PROLOG\n"
            "@table::odd\n"
            "t: { @table::odd n: [ 1e-999999999, 0x10, 'q\"\\' ] }\n");
      // Nothing here can satisfy a lookup, so a file found from this working directory came
      // through the path or an absolute name.
      fs::create_directories(dir_ / "empty");
    }

    static void TearDownTestSuite()
    {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }

    // Runs the program in `cwd`; FHICL_FILE_PATH is unset when `path` is
    // empty, else set to its value.
    static Result run(std::vector<std::string> const& args,
                      std::optional<std::string> const& path,
                      fs::path const& cwd)
    {
      auto const out = dir_ / "stdout";
      auto const err = dir_ / "stderr";
      std::string cmd = "cd " + quote(cwd.string()) + " && ";
      // An empty string still counts as a value and sets the variable to nothing, while nullopt
      // removes even one inherited from the environment. The rows on unset and empty paths depend
      // on the difference.
      cmd += path ? "env FHICL_FILE_PATH=" + quote(*path) : std::string{"env -u FHICL_FILE_PATH"};
      cmd += ' ' + quote(program);
      for (auto const& a : args)
        cmd += ' ' + quote(a);
      cmd += " >" + quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
      Result r;
      int const raw = std::system(cmd.c_str());
      // std::system returns a wait status, not an exit code, so it has to be decoded before it is
      // compared.
      r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      r.out = slurp(out);
      r.err = slurp(err);
      return r;
    }

    static std::string expand(std::string text)
    {
      auto replace = [&text](std::string const& from, std::string const& to) {
        // The search resumes after the inserted text, so a replacement that held the placeholder
        // itself would not loop for ever. Both {dir} in "{dir}/empty::{dir}/none" are replaced.
        for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
          text.replace(pos, from.size(), to);
      };
      replace("{dir}", dir_.string());
      replace("{shipped}", shipped_fcl.string());
      return text;
    }

    static inline fs::path dir_;
  };

  // Rows are filled by position, so a field added in the middle shifts the tables. {} for
  // exact_out means no comparison, while "" would demand empty output.
  struct Case {
    char const* name;
    std::vector<std::string> args;
    std::optional<std::string> path;  // FHICL_FILE_PATH; nullopt: unset
    char const* cwd;                  // relative to the test folder
    int status;
    std::optional<std::string> exact_out;  // whole standard output
    std::string out_has;                   // a piece of standard output
    std::string err_has;                   // a piece of standard error
  };

  // The checks are EXPECT, not ASSERT, so a failing row does not stop the ones after it; the trace
  // puts the row's name on its failures. An empty out_has or err_has matches at position 0 and so
  // checks nothing.
  void check(Case const& c, Result const& r)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.status, c.status) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    if (c.exact_out) {
      EXPECT_EQ(r.out, *c.exact_out);
    }
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << "nothing is printed on failure";
    }
  }

} // namespace

TEST_F(FhiclDump, LooksUpTheFileAndItsIncludes)
{
  std::string const inc = "{dir}/inc";
  // In working directory job the main file is found at once and the path serves the include; from
  // empty the main file needs the path or an absolute name. Status 1 stands for a failed lookup or
  // parse.
  std::vector<Case> const cases{
    // A single folder has no ':' and must still be read as a path, not as
    // the name of an environment variable.
    {"one folder on the path", {"job.fcl"}, inc, "job", 0, {}, "process_name: \"Dump\"", ""},
    {"include in the second folder", {"job.fcl"}, "{dir}/empty:" + inc, "job", 0, {}, "module_type: \"SortByTDC\"", ""},
    {"path with empty entries", {"job.fcl"}, "::" + inc + ":", "job", 0, {}, "process_name", ""},
    {"file given relative to the working directory", {"job/job.fcl"}, inc, ".", 0, {}, "process_name", ""},
    {"absolute file name", {"{dir}/job/job.fcl"}, inc, "empty", 0, {}, "process_name", ""},
    {"main file found on the path", {"job.fcl"}, "{dir}/job:" + inc, "empty", 0, {}, "process_name", ""},
    {"include not on an unset path", {"job.fcl"}, std::nullopt, "job", 1, {}, "",
     "Can't find file \"inc_prolog.fcl\""},
    {"include not on an empty path", {"job.fcl"}, "", "job", 1, {}, "", "Can't find file \"inc_prolog.fcl\""},
    // The folders searched and the variable that sets them follow.
    {"unset path is named", {"job.fcl"}, std::nullopt, "job", 1, {}, "",
     "Can't find file \"inc_prolog.fcl\"\n  Folders searched, in this order:\n    .\n"
     "  The search path comes from FHICL_FILE_PATH, which is not set.\n"},
    {"empty path is named", {"job.fcl"}, "", "job", 1, {}, "",
     "  The search path comes from FHICL_FILE_PATH, which is empty.\n"},
    {"include's folders are listed", {"job.fcl"}, "{dir}/empty::{dir}/none", "job", 1, {}, "",
     "Can't find file \"inc_prolog.fcl\"\n  Folders searched, in this order:\n    {dir}/empty\n"
     "    {dir}/none (no such folder)\n"
     "  The search path comes from FHICL_FILE_PATH=\"{dir}/empty::{dir}/none\".\n"},
    {"main file's folders start with the working directory", {"nothing.fcl"}, inc, "job", 1, {}, "",
     "Can't find file \"nothing.fcl\"\n  Folders searched, in this order:\n    ./\n    {dir}/inc\n"},
    {"unset path still finds includes in the working directory", {"../job/job.fcl"}, std::nullopt, "inc", 0, {},
     "process_name", ""},
    {"missing file", {"nothing.fcl"}, inc, "job", 1, {}, "", "Can't find file \"nothing.fcl\""},
    {"parse error", {"bad.fcl"}, inc, "job", 1, {}, "", "Parse error"},
  };
  // Rows are copied because they are expanded in place. err_has is expanded as well, since the
  // messages quote the folders searched.
  for (auto c : cases) {
    for (auto& a : c.args)
      a = expand(a);
    if (c.path) c.path = expand(*c.path);
    c.err_has = expand(c.err_has);
    check(c, run(c.args, c.path, dir_ / c.cwd));
  }
}

// 30,000 nested brackets once overflowed the stack.
TEST_F(FhiclDump, DeepNestingIsAParseError)
{
  Case const c{"deep nesting", {"deep.fcl"}, "{dir}/inc", "job", 1, {}, "",
               "Values nest deeper than the limit of 1000 levels\n"
               "  detected at or near line 2, character 1004, of file \"./deep.fcl\"\n"};
  auto const r = run(c.args, expand(*c.path), dir_ / c.cwd);
  check(c, r);
  EXPECT_NE(r.err.find("---- Parse error BEGIN"), std::string::npos) << r.err;
  EXPECT_LT(r.err.size(), 1000u) << "only a stretch of the long line is shown";
}

// What fhicl-dump prints is a configuration that reads back the same.
TEST_F(FhiclDump, PrintedConfigurationReadsBack)
{
  // keywords.fcl has keys such as BEGIN_PROLOG, true and nil, and a string that looks like an
  // #include. Its output is saved as a new file and dumped again; both outputs must match byte for
  // byte.
  auto const inc = expand("{dir}/inc");
  auto const first = run({"keywords.fcl"}, inc, dir_ / "job");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("BEGIN_PROLOG: 1\n"), std::string::npos) << first.out;
  write(dir_ / "job" / "printed.fcl", first.out);
  auto const second = run({"printed.fcl"}, inc, dir_ / "job");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
}

TEST_F(FhiclDump, PrintsTheWholeSetOrOneKey)
{
  std::string const inc = "{dir}/inc";
  // A table prints its entries without name or braces, a sequence under the last part of its key:
  // nested.seqs[0] gives "seqs[0]: [". A string asked for by itself is bare, one inside a table or
  // sequence is quoted. hits_label is expected before module_type, although the prolog has them
  // the other way round. mixed holds three elements, so mixed[2] is the last and mixed[3] fails.
  std::vector<Case> const cases{
    {"whole set, override applied", {"job.fcl"}, inc, "job", 0, {}, "   hits_label: \"raw\"\n", ""},
    {"table", {"--key", "sort", "job.fcl"}, inc, "job", 0,
     "hits_label: \"raw\"\nmodule_type: \"SortByTDC\"\n", "", ""},
    {"table, --key=KEY form", {"--key=sort", "job.fcl"}, inc, "job", 0,
     "hits_label: \"raw\"\nmodule_type: \"SortByTDC\"\n", "", ""},
    {"string atom, unquoted", {"--key", "sort.hits_label", "job.fcl"}, inc, "job", 0, "raw\n", "", ""},
    {"number atom, canonical", {"--key", "depth", "job.fcl"}, inc, "job", 0, "16\n", "", ""},
    {"bool atom", {"--key", "flag", "job.fcl"}, inc, "job", 0, "true\n", "", ""},
    {"nil atom", {"--key", "gap", "job.fcl"}, inc, "job", 0, "@nil\n", "", ""},
    {"indexed element", {"--key", "mixed[1]", "job.fcl"}, inc, "job", 0, "two\n", "", ""},
    {"table inside a sequence", {"--key", "mixed[2]", "job.fcl"}, inc, "job", 0, "x: 3\n", "", ""},
    {"sequence", {"--key", "mixed", "job.fcl"}, inc, "job", 0,
     "mixed: [\n   1,\n   \"two\",\n   {\n      x: 3\n   }\n]\n", "", ""},
    {"sequence of sequences", {"--key", "nested.seqs", "job.fcl"}, inc, "job", 0,
     "seqs: [\n   [\n      1,\n      2\n   ],\n   [],\n   [\n      @nil\n   ]\n]\n", "", ""},
    {"sequence inside a sequence", {"--key", "nested.seqs[0]", "job.fcl"}, inc, "job", 0,
     "seqs[0]: [\n   1,\n   2\n]\n", "", ""},
    {"empty sequence inside a sequence", {"--key", "nested.seqs[1]", "job.fcl"}, inc, "job", 0, "seqs[1]: []\n",
     "", ""},
    {"nil inside sequences", {"--key", "nested.seqs[2][0]", "job.fcl"}, inc, "job", 0, "@nil\n", "", ""},
    {"absent key", {"--key", "sort.nothing", "job.fcl"}, inc, "job", 1, {}, "", "Can't find key"},
    {"index out of range", {"--key", "mixed[3]", "job.fcl"}, inc, "job", 1, {}, "", "Can't find key"},
  };
  for (auto c : cases) {
    if (c.path) c.path = expand(*c.path);
    check(c, run(c.args, c.path, dir_ / c.cwd));
  }
}

TEST_F(FhiclDump, RejectsBadUsage)
{
  std::string const inc = "{dir}/inc";
  // Bad usage exits with 2, apart from the 1 of a failed lookup or parse, and its message goes to
  // standard error. Help that was asked for goes to standard output with status 0, even when the
  // named file does not exist.
  std::vector<Case> const cases{
    {"no file", {}, inc, "job", 2, {}, "", "usage: fhicl-dump"},
    {"--key without value", {"job.fcl", "--key"}, inc, "job", 2, {}, "", "usage: fhicl-dump"},
    {"empty key", {"--key=", "job.fcl"}, inc, "job", 2, {}, "", "usage: fhicl-dump"},
    {"unknown option", {"--bogus", "job.fcl"}, inc, "job", 2, {}, "", "unknown option '--bogus'"},
    {"two files", {"job.fcl", "bad.fcl"}, inc, "job", 2, {}, "", "usage: fhicl-dump"},
    {"help", {"-h"}, inc, "job", 0, {}, "usage: fhicl-dump", ""},
    {"help wins over a missing file", {"--help", "nothing.fcl"}, inc, "job", 0, {}, "--key KEY", ""},
  };
  for (auto c : cases) {
    if (c.path) c.path = expand(*c.path);
    check(c, run(c.args, c.path, dir_ / c.cwd));
  }
}

// The shipped sample job must keep reading cleanly, with its prolog
// resolved and the job's own override applied.
TEST_F(FhiclDump, ReadsTheShippedSampleJob)
{
  // Run from the empty folder, so demo_job.fcl is found through the shipped folder on the path.
  // The rows with exact text repeat values of the shipped configuration: changing those there
  // means changing them here.
  std::vector<Case> const cases{
    {"sample job", {"demo_job.fcl"}, "{shipped}", "empty", 0, {}, "module_type: \"SortByTDC\"", ""},
    {"path", {"--key", "physics.trigger", "demo_job.fcl"}, "{shipped}", "empty", 0,
     "trigger: [\n   \"sort\",\n   \"window\",\n   \"cull\",\n   \"space\",\n   \"fit\",\n   \"merge\",\n   \"numu\"\n]\n", "", ""},
    {"paths", {"--key", "physics.trigger_paths[0]", "demo_job.fcl"}, "{shipped}", "empty", 0, "trigger\n", "", ""},
    {"source", {"--key", "source.module_type", "demo_job.fcl"}, "{shipped}", "empty", 0, "KeloPYX\n", "", ""},
    {"readout", {"--key", "daq", "demo_job.fcl"}, "{shipped}", "empty", 0,
     "generator: \"KeloFragmentFileReader\"\nmillislice_file_directory: \".\"\nmillislice_file_prefix: \"sim\"\n"
     "queue_depth: 16\nrun_number: 1042\n",
     "", ""},
  };
  for (auto c : cases) {
    if (c.path) c.path = expand(*c.path);
    check(c, run(c.args, c.path, dir_ / c.cwd));
  }
}
