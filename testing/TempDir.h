#ifndef testing_TempDir_h
#define testing_TempDir_h
// A fresh directory for one test, removed with everything in it when the
// object goes away.
//
//   kelopyx::testing::TempDir dir;             // /tmp/kelo_test_XXXXXX
//   kelopyx::testing::TempDir named{"replay"};  // /tmp/kelo_replay_XXXXXX
//   kelopyx::testing::TempDir fast{"fuzz", "/dev/shm"};
//   dir.write("jobs/job.fcl", text);           // dir.path() / "jobs/job.fcl"
//   dir.mkdir("plugins");
//
// Unless given another base, the folder is made in
// std::filesystem::temp_directory_path() (TMPDIR, or /tmp).

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kelopyx::testing {

  class TempDir {
  public:
    explicit TempDir(std::string_view tag = "test") : TempDir{tag, std::filesystem::temp_directory_path()} {}
    // The same in the folder `base` instead.
    TempDir(std::string_view tag, std::filesystem::path const& base)
    {
      std::string pattern = (base / ("kelo_" + std::string{tag} + "_XXXXXX")).string();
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
    // A path inside the directory.
    std::filesystem::path operator/(std::filesystem::path const& name) const { return path_ / name; }

    // Writes `text` to the file `name` inside the directory, making the
    // folders on the way; its full path.  std::runtime_error naming the
    // file when it cannot be written.
    std::filesystem::path write(std::filesystem::path const& name, std::string_view text) const
    {
      auto const file = path_ / name;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream out{file, std::ios::binary};
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.close();
      if (!out) throw std::runtime_error("cannot write " + file.string());
      return file;
    }

    // Makes the folder `name` inside the directory (and those on the way);
    // its full path.
    std::filesystem::path mkdir(std::filesystem::path const& name) const
    {
      auto const folder = path_ / name;
      std::filesystem::create_directories(folder);
      return folder;
    }

  private:
    std::filesystem::path path_;
  };

} // namespace kelopyx::testing

#endif
