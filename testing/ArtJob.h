#ifndef testing_ArtJob_h
#define testing_ArtJob_h
// Running a whole framework job from a test: the `art` program on a job
// file, in a fresh directory, with the plug-in and configuration paths the
// test names, standard output and error captured.
//
//   kelopyx::testing::ArtJob job{ART_EXE, PLUGIN_DIR, FCL_PATH};
//   auto const r = job.runText("#include \"base.fcl\"\nphysics.filters.w.MinHits: 2\n");
//   EXPECT_EQ(r.status, 0) << r.describe();

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kelopyx::testing {

  struct JobResult {
    int status{-1}; // exit status, or 128 + signal number
    std::string out;
    std::string err;

    std::string all() const { return out + err; }
    std::string describe() const
    {
      return "exit status " + std::to_string(status) + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
    }
  };

  class ArtJob {
  public:
    ArtJob(std::string artExe, std::string pluginPath, std::string fclPath)
      : artExe_{std::move(artExe)}, pluginPath_{std::move(pluginPath)}, fclPath_{std::move(fclPath)}
    {}

    // art -c <jobFile> [extra...], in a fresh directory.
    JobResult runFile(std::string const& jobFile, std::vector<std::string> const& extra = {}) const
    {
      Dir dir;
      std::vector<std::string> args{"-c", jobFile};
      args.insert(args.end(), extra.begin(), extra.end());
      return run(args, dir.path());
    }

    // Writes `text` as job.fcl into a fresh directory and runs it there.
    JobResult runText(std::string const& text, std::vector<std::string> const& extra = {}) const
    {
      Dir dir;
      std::ofstream{dir.path() / "job.fcl"} << text;
      std::vector<std::string> args{"-c", "job.fcl"};
      args.insert(args.end(), extra.begin(), extra.end());
      return run(args, dir.path());
    }

  private:
    class Dir {
    public:
      Dir()
      {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelo_job_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
      }
      ~Dir()
      {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
      }
      Dir(Dir const&) = delete;
      Dir& operator=(Dir const&) = delete;
      std::filesystem::path const& path() const { return path_; }

    private:
      std::filesystem::path path_;
    };

    static std::string slurp(std::filesystem::path const& p)
    {
      std::ifstream in{p, std::ios::binary};
      std::ostringstream os;
      os << in.rdbuf();
      return os.str();
    }

    JobResult run(std::vector<std::string> const& args, std::filesystem::path const& dir) const
    {
      auto const outFile = dir / "job.stdout";
      auto const errFile = dir / "job.stderr";
      std::vector<std::string> env;
      for (char** e = environ; *e != nullptr; ++e) {
        std::string const entry{*e};
        if (!entry.starts_with("CET_PLUGIN_PATH=") && !entry.starts_with("FHICL_FILE_PATH=")) env.push_back(entry);
      }
      env.push_back("CET_PLUGIN_PATH=" + pluginPath_);
      env.push_back("FHICL_FILE_PATH=" + fclPath_);

      std::vector<std::string> argvText{artExe_};
      argvText.insert(argvText.end(), args.begin(), args.end());
      std::vector<char*> argv, envp;
      for (auto& a : argvText)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env)
        envp.push_back(e.data());
      envp.push_back(nullptr);

      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      pid_t pid{};
      int const rc = ::posix_spawn(&pid, artExe_.c_str(), &actions, nullptr, argv.data(), envp.data());
      posix_spawn_file_actions_destroy(&actions);
      JobResult result;
      if (rc != 0) {
        result.err = "posix_spawn of " + artExe_ + " failed: " + std::to_string(rc);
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

    std::string artExe_, pluginPath_, fclPath_;
  };

} // namespace kelopyx::testing

#endif
