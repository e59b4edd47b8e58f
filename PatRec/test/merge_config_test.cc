// Tests of reading Merge2DTracks' settings: defaults, MinHits held
// unsigned, the banner written between reading and checking, and the
// refusals of unknown metric names and of missing or mistyped keys.

#include "PatRec/PluginConfig.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace {

  namespace cfg = kelopyx::config;
  using kelopyx::trackmerge::AmbiguityMetric;

  // The text ends in a space so that a test can append more keys to it. In FHiCL a later
  // assignment of the same key replaces the earlier one, so appending "MinHits: -1" overrides the
  // 4 given here.
  std::string const required = "TrackModuleLabel: \"fit\" SliceModuleLabel: \"space\" SimpleTwoViewMode: false "
                               "AlwaysMergeMin: true MetricThreshold: 2.5 MinHits: 4 ";
  // Kept apart from the required keys so that the refusal cases can misspell or leave out one
  // metric without restating the rest.
  std::string const metrics = "MatchingMetric: \"dZ\" AmbiguityMetric: \"nhits\" ";

  TEST(MergeConfig, ReadsEveryKeyWithTheDefaultsOfTheOptionalOnes)
  {
    std::ostringstream banner;
    auto const c = cfg::readMerge2DTracksConfig(fhicl::ParameterSet::make(required + metrics), banner);
    EXPECT_EQ(c._trackModuleLabel, "fit");
    EXPECT_EQ(c._trackInstanceLabel, "");
    EXPECT_EQ(c._sliceModuleLabel, "space");
    EXPECT_EQ(c._sliceInstanceLabel, "");
    EXPECT_EQ(c._trackToSliceInstanceLabel, "");
    EXPECT_FALSE(c.merge.simpleTwoViewMode);
    EXPECT_TRUE(c.merge.alwaysMergeMin);
    EXPECT_EQ(c.merge.ambiguity, AmbiguityMetric::nhits);
    EXPECT_EQ(c.merge.metricThreshold, 2.5);
    // Four is compared as unsigned because the setting is held that way; a signed literal would
    // bring a sign-compare warning.
    EXPECT_EQ(c.merge.minHits, 4u);
    // The whole banner is compared, so padding, line order and the blanks after an empty label all
    // count. Booleans print as 0 and 1, and MinHits has no line of its own.
    EXPECT_EQ(banner.str(), "=== kelopyx::Merge2DTracks instantiate\n"
                            "\t TrackModuleLabel:          fit\n"
                            "\t TrackInstanceLabel:        \n"
                            "\t SliceModuleLabel:          space\n"
                            "\t SliceInstanceLabel:        \n"
                            "\t TrackToSliceInstanceLabel: \n"
                            "\t SimpleTwoViewMode:         0\n"
                            "\t AlwaysMergeMin:            1\n"
                            "\t MatchingMetric:            dZ\n"
                            "\t AmbiguityMetric:           nhits\n"
                            "\t MetricThreshold:           2.5\n");
  }

  TEST(MergeConfig, NegativeMinHitsIsHeldUnsigned)
  {
    std::ostringstream banner;
    // The appended -1 replaces the 4. Converted to 32 unsigned bits it becomes 2^32 - 1, which is
    // 4294967295.
    auto const c =
      cfg::readMerge2DTracksConfig(fhicl::ParameterSet::make(required + metrics + "MinHits: -1"), banner);
    EXPECT_EQ(c.merge.minHits, 4294967295u);
  }

  struct Refusal {
    // Becomes the suffix of the test's name, so it must be unique in the list and hold only
    // characters that GoogleTest accepts there.
    std::string name;
    std::string table;
    bool configuration; // art Configuration error (after the banner), else fhicl::exception (before it)
    std::string text;   // in the error
  };

  // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
  // Refusal. Without it a failing case would be shown as raw bytes.
  void PrintTo(Refusal const& r, std::ostream* os) { *os << r.name; }

  class MergeRefusals : public testing::TestWithParam<Refusal> {};

  TEST_P(MergeRefusals, ComeBeforeOrAfterTheBannerAsTheyShould)
  {
    auto const& r = GetParam();
    // The settings are parsed and read inside the lambda, so that whatever either step throws
    // arises within refusalOf, next to the stream that collects the banner.
    auto const refused = kelopyx::testing::refusalOf([&](std::ostream& banner) { cfg::readMerge2DTracksConfig(fhicl::ParameterSet::make(r.table), banner); });
    ASSERT_TRUE(refused.thrown) << "nothing thrown";
    EXPECT_EQ(refused.configuration, r.configuration);
    EXPECT_NE(refused.what.find(r.text), std::string::npos) << refused.what;
    // A refused metric name is seen in the banner; a key that cannot be
    // read stops the reading before anything is written.
    EXPECT_EQ(refused.banner.empty(), !r.configuration) << refused.banner;
  }

  // A metric that is absent reads as "" and is refused as an unknown name, after the banner,
  // unlike a missing required key. The two missing-key cases spell out their tables, since
  // appending to the shared text cannot take a key away. 2147483648 is 2^31, one more than a
  // signed 32-bit integer holds, so MinHits is refused there although -1 is accepted.
  INSTANTIATE_TEST_SUITE_P(
    Merge2DTracks,
    MergeRefusals,
    testing::Values(
      Refusal{"MatchingMetricOtherCase", required + "MatchingMetric: \"dz\" AmbiguityMetric: \"length\"", true,
              "Merge2DTracks: MatchingMetric \"dz\" is not known; the only one is \"dZ\"."},
      Refusal{"MatchingMetricAbsent", required + "AmbiguityMetric: \"length\"", true,
              "MatchingMetric \"\" is not known"},
      // The matching metric is tested first.
      Refusal{"BothMetricsUnknown", required + "MatchingMetric: \"dX\" AmbiguityMetric: \"width\"", true,
              "MatchingMetric \"dX\" is not known"},
      Refusal{"AmbiguityMetricOtherCase", required + "MatchingMetric: \"dZ\" AmbiguityMetric: \"Length\"", true,
              "Merge2DTracks: AmbiguityMetric \"Length\" is not known; use \"length\" or \"nhits\"."},
      Refusal{"AmbiguityMetricAbsent", required + "MatchingMetric: \"dZ\"", true, "AmbiguityMetric \"\" is not known"},
      Refusal{"TrackModuleLabelMissing",
              "SliceModuleLabel: \"space\" SimpleTwoViewMode: false AlwaysMergeMin: true MetricThreshold: 2.5 "
              "MinHits: 4 " + metrics,
              false, "TrackModuleLabel"},
      Refusal{"MetricThresholdMissing",
              "TrackModuleLabel: \"fit\" SliceModuleLabel: \"space\" SimpleTwoViewMode: false AlwaysMergeMin: true "
              "MinHits: 4 " + metrics,
              false, "MetricThreshold"},
      Refusal{"SimpleTwoViewModeNotABool", required + metrics + "SimpleTwoViewMode: 1", false, "SimpleTwoViewMode"},
      Refusal{"MinHitsBeyondSigned32Bits", required + metrics + "MinHits: 2147483648", false, "MinHits"}),
    [](auto const& info) { return info.param.name; });

} // namespace
