#ifndef testing_TempDir_h
#define testing_TempDir_h
// A fresh directory for one test, removed with everything in it when the
// object goes away.
//
//   kelopyx::testing::TempDir dir;             // /tmp/kelo_test_XXXXXX
//   kelopyx::testing::TempDir named{"replay"};  // /tmp/kelo_replay_XXXXXX
//   write(dir.path() / "job.fcl", text);

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kelopyx::testing {

  class TempDir {
  public:
    explicit TempDir(std::string_view tag = "test")
    {
      std::string pattern =
        (std::filesystem::temp_directory_path() / ("kelo_" + std::string{tag} + "_XXXXXX")).string();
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

  private:
    std::filesystem::path path_;
  };

} // namespace kelopyx::testing

#endif
