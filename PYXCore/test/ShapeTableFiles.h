#ifndef PYXCore_test_ShapeTableFiles_h
#define PYXCore_test_ShapeTableFiles_h
// Shape table files for the waveform service's tests.
//
// sharedPatternTableDir() holds "shape_pattern.root", a full-size table of
// the pattern content (tools/ShapeTableMaker.h), written on first use once
// per test process and removed when the process ends.  ScratchDir is a
// fresh directory for one test.

#include "tools/ShapeTableMaker.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace kelopyx::test {

  inline constexpr char const* kPatternTableName = "shape_pattern.root";

  class ScratchDir {
  public:
    ScratchDir()
    {
      std::string pattern = (std::filesystem::temp_directory_path() / "kelo_wave_XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      path_ = pattern;
    }
    ~ScratchDir()
    {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;
    std::filesystem::path const& path() const { return path_; }
    std::string file(std::string const& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
  };

  inline std::filesystem::path const& sharedPatternTableDir()
  {
    static ScratchDir const dir;
    static bool const written = [] {
      shapetable::Options options;
      options.content = shapetable::Content::pattern;
      shapetable::writeShapeTable(dir.file(kPatternTableName), options);
      return true;
    }();
    (void)written;
    return dir.path();
  }

  // Sets an environment variable for the life of the object.
  class ScopedEnv {
  public:
    ScopedEnv(char const* name, std::string const& value) : name_{name}
    {
      if (char const* old = std::getenv(name)) old_ = old, had_ = true;
      ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
      if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
      else
        ::unsetenv(name_.c_str());
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
  };

} // namespace kelopyx::test

#endif
