// Reading SNAna's settings: every key lands in its field, the slice sizes
// are kept unsigned, every key is required, and the banner.

#include "ExoticsTriggers/BurstPluginConfig.h"

#include "fhiclcpp/ParameterSet.h"
#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace {

  namespace cfg = kelopyx::config;

  // A complete, valid set that each test starts from. Its values all differ, so one stored in the
  // wrong field would show. The trailing space keeps the text a test appends apart from the 9, and
  // a key given again there replaces the earlier value.
  std::string const whole = "slice_label: \"multiplet\" slice_instance: \"Multiplets\" MaxPlaneSep: 3 "
                            "MaxTDCSep: 70 MinSliceSize: 2 MaxSliceSize: 9 ";

  TEST(SNAnaConfig, EveryKeyLandsInItsFieldAndShowsInTheBanner)
  {
    auto const c = cfg::readSNAnaConfig(fhicl::ParameterSet::make(whole));
    EXPECT_EQ(c.slice_label, "multiplet");
    EXPECT_EQ(c.slice_instance, "Multiplets");
    EXPECT_EQ(c.cuts.maxPlaneSep, 3);
    EXPECT_EQ(c.cuts.maxTDCSep, 70);
    EXPECT_EQ(c.cuts.minSliceSize, 2u);
    EXPECT_EQ(c.cuts.maxSliceSize, 9u);
    std::ostringstream banner;
    cfg::printSNAnaBanner(banner, c);
    EXPECT_EQ(banner.str(), "--- kelopyx::SNAna begin\n"
                            "\t Input slices label:      multiplet\n"
                            "\t Input slices instance:   Multiplets\n"
                            "\t Max Z separation:        3\n"
                            "\t Max time separation:     70\n"
                            "\t Min slice size:          2\n"
                            "\t Max slice size:          9\n");
  }

  // A negative size is read as a signed number and kept unsigned: -1 is
  // 4294967295, so MinSliceSize -1 selects nothing and MaxSliceSize -1
  // sets no upper limit.
  TEST(SNAnaConfig, SliceSizesAreKeptUnsigned)
  {
    auto const c =
      cfg::readSNAnaConfig(fhicl::ParameterSet::make(whole + "MinSliceSize: -1 MaxSliceSize: -2"));
    EXPECT_EQ(c.cuts.minSliceSize, 4294967295u);
    EXPECT_EQ(c.cuts.maxSliceSize, 4294967294u);
    std::ostringstream banner;
    cfg::printSNAnaBanner(banner, c);
    // The banner shows the stored unsigned value, not the -1 that was written.
    EXPECT_NE(banner.str().find("\t Min slice size:          4294967295\n"), std::string::npos) << banner.str();
  }

  TEST(SNAnaConfig, EveryKeyIsRequiredAndTyped)
  {
    // Each pass appends an erase of one key to the complete set, so that key alone is absent when
    // the settings are read.
    for (auto key : cfg::kSNAnaKeys) {
      auto const r = kelopyx::testing::refusalOf(
        [&](std::ostream&) { cfg::readSNAnaConfig(fhicl::ParameterSet::make(whole + std::string{key} + ": @erase")); });
      EXPECT_TRUE(r.thrown) << key;
      // The message must name the erased key; otherwise a refusal for some other reason would pass
      // as this one.
      EXPECT_NE(r.what.find(std::string{key}), std::string::npos) << key << ": " << r.what;
    }
    // A fraction, a string, and 2^32, which is one more than the largest 32-bit unsigned value,
    // 4294967295. Each replaces a valid value, so nothing else in the set can cause the refusal.
    for (std::string const bad : {"MaxPlaneSep: 2.5", "MaxTDCSep: \"x\"", "MinSliceSize: 4294967296"}) {
      auto const r = kelopyx::testing::refusalOf(
        [&](std::ostream&) { cfg::readSNAnaConfig(fhicl::ParameterSet::make(whole + bad)); });
      EXPECT_TRUE(r.thrown) << bad;
    }
  }

} // namespace
