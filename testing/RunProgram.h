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
//
// StartedProgram starts one in the background, for tests that send it a
// signal while it runs:
//
//   kelopyx::testing::StartedProgram job{ART_EXE, {"-c", "job.fcl"}, dir.path(), env};
//   ASSERT_TRUE(job.waitForOutput("event 1", 30s)) << job.output();
//   job.signal(SIGINT);
//   auto const r = job.wait(60s);   // r.signal: the signal that ended it, if one did

#include "testing/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelopyx::testing {

  struct JobResult {
    int status{-1};  // the exit status, or 128 + signal number
    int signal{0};   // the signal that ended the program; 0 when it exited
    std::string out;
    std::string err;

    std::string all() const { return out + err; }
    std::string describe() const
    {
      std::string const ended =
        signal != 0 ? "exit status " + std::to_string(status) + " (signal " + std::to_string(signal) + ")"
                    : "exit status " + std::to_string(status);
      return ended + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
    }
  };

  inline std::string slurp(std::filesystem::path const& p)
  {
    std::ifstream in{p, std::ios::binary};
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
  }

  using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

  namespace detail {

    // Starts `program args...` in `dir` with its output going to `outFile`
    // and `errFile`; its process id, or -1 with the reason in `error`.
    inline pid_t spawnProgram(std::string const& program,
                              std::vector<std::string> const& args,
                              std::filesystem::path const& dir,
                              EnvironmentChanges const& changes,
                              std::filesystem::path const& outFile,
                              std::filesystem::path const& errFile,
                              std::string& error)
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

      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The program starts with SIGINT and SIGTERM at their default actions
      // and nothing blocked, whatever this process inherited.
      posix_spawnattr_t attributes;
      posix_spawnattr_init(&attributes);
      sigset_t signals;
      sigemptyset(&signals);
      posix_spawnattr_setsigmask(&attributes, &signals);
      sigaddset(&signals, SIGINT);
      sigaddset(&signals, SIGTERM);
      posix_spawnattr_setsigdefault(&attributes, &signals);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
      pid_t pid{};
      int const rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attributes);
      if (rc != 0) {
        error = "posix_spawn of " + program + " failed: " + std::to_string(rc);
        return -1;
      }
      return pid;
    }

    inline void setStatus(JobResult& result, int wstatus)
    {
      result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
      result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }

  } // namespace detail

  // Runs `program args...` in `dir`; its output goes through files in `dir`.
  inline JobResult runProgram(std::string const& program,
                              std::vector<std::string> const& args,
                              std::filesystem::path const& dir,
                              EnvironmentChanges const& changes = {})
  {
    auto const outFile = dir / "program.stdout";
    auto const errFile = dir / "program.stderr";
    JobResult result;
    pid_t const pid = detail::spawnProgram(program, args, dir, changes, outFile, errFile, result.err);
    if (pid < 0) return result;
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0)
      if (errno != EINTR) break;
    detail::setStatus(result, wstatus);
    result.out = slurp(outFile);
    result.err = slurp(errFile);
    return result;
  }

  // `program args...` running in the background in `dir`, its output going
  // to files there.  The destructor kills a program still running.
  class StartedProgram {
  public:
    StartedProgram(std::string const& program,
                   std::vector<std::string> const& args,
                   std::filesystem::path const& dir,
                   EnvironmentChanges const& changes = {})
      : outFile_{dir / "program.stdout"}, errFile_{dir / "program.stderr"}
    {
      pid_ = detail::spawnProgram(program, args, dir, changes, outFile_, errFile_, error_);
    }
    ~StartedProgram()
    {
      if (pid_ <= 0) return;
      ::kill(pid_, SIGKILL);
      int wstatus = 0;
      while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {}
    }
    StartedProgram(StartedProgram const&) = delete;
    StartedProgram& operator=(StartedProgram const&) = delete;

    bool started() const noexcept { return pid_ > 0; }
    void signal(int sig) const
    {
      if (pid_ > 0) ::kill(pid_, sig);
    }

    // Standard output and error so far.
    std::string output() const { return error_ + slurp(outFile_) + slurp(errFile_); }

    // Whether `text` appears in the output within `timeout` (false at
    // once when the program has ended without it).
    bool waitForOutput(std::string const& text, std::chrono::milliseconds timeout)
    {
      auto const end = std::chrono::steady_clock::now() + timeout;
      while (started()) {
        if (output().find(text) != std::string::npos) return true;
        if (reap(false)) return output().find(text) != std::string::npos;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
      }
      return false;
    }

    // Waits for the program to end, for at most `timeout` (then kills it
    // and reports status -1 with timedOut set).
    JobResult wait(std::chrono::milliseconds timeout)
    {
      auto const end = std::chrono::steady_clock::now() + timeout;
      while (started() && !reap(false)) {
        if (std::chrono::steady_clock::now() >= end) {
          timedOut_ = true;
          ::kill(pid_, SIGKILL);
          reap(true);
          result_.status = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
      }
      result_.out = slurp(outFile_);
      result_.err = error_ + slurp(errFile_);
      return result_;
    }
    bool timedOut() const noexcept { return timedOut_; }

  private:
    // Whether the program has ended (then its status is in result_).
    bool reap(bool block)
    {
      if (pid_ <= 0) return true;
      int wstatus = 0;
      pid_t r;
      while ((r = ::waitpid(pid_, &wstatus, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
      if (r != pid_) return false;
      detail::setStatus(result_, wstatus);
      pid_ = 0;
      return true;
    }

    std::filesystem::path outFile_, errFile_;
    std::string error_;
    pid_t pid_{-1};
    JobResult result_;
    bool timedOut_{false};
  };

} // namespace kelopyx::testing

#endif
