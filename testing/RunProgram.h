#ifndef testing_RunProgram_h
#define testing_RunProgram_h
// Running one of the system's programs from a test: in a given directory,
// with standard input from /dev/null, standard output and error captured,
// and the test's environment changed as asked.
//
//   kelopyx::testing::TempDir dir;
//   auto const r = kelopyx::testing::runProgram(
//     ART_EXE, {"-c", "job.fcl"}, dir.path(),
//     {{"CET_PLUGIN_PATH", PLUGIN_DIR}, {"FHICL_FILE_PATH", std::nullopt}});  // nullopt: unset
//   EXPECT_EQ(r.status, 0) << r.describe();

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kelopyx::testing {

  struct JobResult {
    int status{-1};  // the exit status, or 128 + signal number
    std::string out;
    std::string err;

    std::string all() const { return out + err; }
    std::string describe() const
    {
      return "exit status " + std::to_string(status) + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
    }
  };

  inline std::string slurp(std::filesystem::path const& p)
  {
    std::ifstream in{p, std::ios::binary};
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
  }

  // A fresh directory, removed with everything in it at the end.
  class TempDir {
  public:
    TempDir()
    {
      std::string pattern = (std::filesystem::temp_directory_path() / "kelo_test_XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
      path_ = pattern;
    }
    ~TempDir()
    {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::filesystem::path const& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
  };

  using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

  // Runs `program args...` in `dir`; its output goes through files in `dir`.
  inline JobResult runProgram(std::string const& program,
                              std::vector<std::string> const& args,
                              std::filesystem::path const& dir,
                              EnvironmentChanges const& changes = {})
  {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string const entry{*e};
      auto const eq = entry.find('=');
      if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto const& [name, value] : changes) {
      if (value)
        vars[name] = *value;
      else
        vars.erase(name);
    }
    std::vector<std::string> envText;
    for (auto const& [name, value] : vars)
      envText.push_back(name + "=" + value);
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argvText)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    auto const outFile = dir / "program.stdout";
    auto const errFile = dir / "program.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid{};
    int const rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    JobResult result;
    if (rc != 0) {
      result.err = "posix_spawn of " + program + " failed: " + std::to_string(rc);
      return result;
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0)
      if (errno != EINTR) break;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = slurp(outFile);
    result.err = slurp(errFile);
    return result;
  }

} // namespace kelopyx::testing

#endif
