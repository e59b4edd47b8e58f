// Runs a fuzz target's entry point on every input kept in its regression
// folder (KELO_FUZZ_REGRESSIONS), one test case a file.  These are inputs
// that once crashed, hung or misbehaved, and small hand-made inputs worth
// keeping; the ordinary builds (plain and sanitizer) replay them, so a fault
// fuzzing once found stays found without a fuzzing compiler.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
// Optional in a target.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

  std::vector<std::filesystem::path> regressionInputs()
  {
    std::vector<std::filesystem::path> files;
    std::filesystem::path const folder{KELO_FUZZ_REGRESSIONS};
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator{folder, ec})
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  std::string caseName(testing::TestParamInfo<std::filesystem::path> const& info)
  {
    std::string name = info.param.filename().string();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
  }

  class FuzzRegression : public testing::TestWithParam<std::filesystem::path> {
  protected:
    static void SetUpTestSuite()
    {
      if (LLVMFuzzerInitialize == nullptr) return;
      static char program[] = "fuzz_regression";
      static char* args[] = {program, nullptr};
      int argc = 1;
      char** argv = args;
      LLVMFuzzerInitialize(&argc, &argv);
    }
  };

  TEST_P(FuzzRegression, RunsCleanly)
  {
    std::ifstream in{GetParam(), std::ios::binary};
    ASSERT_TRUE(in) << "cannot read " << GetParam();
    std::vector<std::uint8_t> const bytes{std::istreambuf_iterator<char>{in}, {}};
    // A finding shows as a crash, a sanitizer report or an abort inside
    // the target; a clean return is a pass.
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  }

  INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(regressionInputs()), caseName);
  GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

  TEST(FuzzRegressionFolder, Exists)
  {
    EXPECT_TRUE(std::filesystem::is_directory(KELO_FUZZ_REGRESSIONS))
      << "the regression folder " << KELO_FUZZ_REGRESSIONS << " is missing";
  }

} // namespace
