#ifndef testing_TestFolder_h
#define testing_TestFolder_h
// A folder per test inside a folder the tests of a suite share (one
// recording made once in SetUpTestSuite, say), named after the running
// test:
//
//   static void SetUpTestSuite() { suite_.emplace("chain"); ... }
//   static void TearDownTestSuite() { suite_.reset(); }
//   void SetUp() override { dir_ = kelopyx::testing::testFolder(suite_->path()); }
//   static inline std::optional<kelopyx::testing::TempDir> suite_;

#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelopyx::testing {

  // Makes (if need be) and names `parent`/<the running test's name>; the
  // '/' of a parameterised test's name becomes '_'.
  inline std::filesystem::path testFolder(std::filesystem::path const& parent)
  {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    auto const folder = parent / name;
    std::filesystem::create_directories(folder);
    return folder;
  }

} // namespace kelopyx::testing

#endif
