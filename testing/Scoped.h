#ifndef testing_Scoped_h
#define testing_Scoped_h
// What a test changes in its own process, put back when the object goes
// away (also when the test fails or throws half-way):
//
//   kelopyx::testing::ScopedEnv path{"FHICL_FILE_PATH", "/a:/b"};   // nullopt unsets it
//   kelopyx::testing::ScopedChdir cwd{dir.path() / "work"};
//
// Both change the whole process: not for tests that run threads meanwhile.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelopyx::testing {

  // Sets (or, with nullopt, unsets) an environment variable.
  class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> const& value) : name_{std::move(name)}
    {
      if (char const* old = std::getenv(name_.c_str())) old_ = old;
      set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

  private:
    void set(std::optional<std::string> const& value) const
    {
      if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> old_;
  };

  // Makes `dir` the working directory.
  class ScopedChdir {
  public:
    explicit ScopedChdir(std::filesystem::path const& dir) : old_{std::filesystem::current_path()}
    {
      std::filesystem::current_path(dir);
    }
    ~ScopedChdir()
    {
      std::error_code ec;
      std::filesystem::current_path(old_, ec);
    }
    ScopedChdir(ScopedChdir const&) = delete;
    ScopedChdir& operator=(ScopedChdir const&) = delete;

  private:
    std::filesystem::path old_;
  };

} // namespace kelopyx::testing

#endif
