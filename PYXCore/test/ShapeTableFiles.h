#ifndef PYXCore_test_ShapeTableFiles_h
#define PYXCore_test_ShapeTableFiles_h
// Shape table files for the waveform service's tests.
//
// sharedPatternTableDir() holds "shape_pattern.root", a full-size table of
// the pattern content (tools/ShapeTableMaker.h), written on first use once
// per test process and removed when the process ends.  ScratchDir is a
// fresh directory for one test (testing/TempDir.h) with file(name) for the
// path of a file in it.

#include "testing/Scoped.h"
#include "testing/TempDir.h"
#include "tools/ShapeTableMaker.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelopyx::testing {

  inline constexpr char const* kPatternTableName = "shape_pattern.root";

  class ScratchDir : public kelopyx::testing::TempDir {
  public:
    ScratchDir() : TempDir("wave") {}
    std::string file(std::string const& name) const { return (path() / name).string(); }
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

} // namespace kelopyx::testinging

#endif
