#ifndef testing_ArtJob_h
#define testing_ArtJob_h
// Running a whole framework job from a test: the `art` program on a job
// file, in a fresh directory, with the plug-in and configuration paths the
// test names, standard output and error captured.
//
//   kelopyx::testing::ArtJob job{ART_EXE, PLUGIN_DIR, FCL_PATH};
//   auto const r = job.runText("#include \"base.fcl\"\nphysics.filters.w.MinHits: 2\n");
//   EXPECT_EQ(r.status, 0) << r.describe();

#include "testing/RunProgram.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelopyx::testing {

  class ArtJob {
  public:
    ArtJob(std::string artExe, std::string pluginPath, std::string fclPath)
      : artExe_{std::move(artExe)}, pluginPath_{std::move(pluginPath)}, fclPath_{std::move(fclPath)}
    {}

    // art -c <jobFile> [extra...], in a fresh directory.
    JobResult runFile(std::string const& jobFile, std::vector<std::string> const& extra = {}) const
    {
      TempDir dir;
      std::vector<std::string> args{"-c", jobFile};
      args.insert(args.end(), extra.begin(), extra.end());
      return run(args, dir.path());
    }

    // Writes `text` as job.fcl into a fresh directory and runs it there.
    JobResult runText(std::string const& text, std::vector<std::string> const& extra = {}) const
    {
      TempDir dir;
      std::ofstream{dir.path() / "job.fcl"} << text;
      std::vector<std::string> args{"-c", "job.fcl"};
      args.insert(args.end(), extra.begin(), extra.end());
      return run(args, dir.path());
    }

  private:
    JobResult run(std::vector<std::string> const& args, std::filesystem::path const& dir) const
    {
      return runProgram(artExe_, args, dir, {{"CET_PLUGIN_PATH", pluginPath_}, {"FHICL_FILE_PATH", fclPath_}});
    }

    std::string artExe_, pluginPath_, fclPath_;
  };

} // namespace kelopyx::testing

#endif
