// Tests of reading NuMuTrigger's settings: every key lands in its own
// field, the banner comes between reading and checking, and the refusals
// (prescale 0, an unknown detector, missing or mistyped keys) come before
// or after the banner as they should.

#include "NuMuTriggers/PluginConfig.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace cfg = kelopyx::config;

  // Every key with a value of its own, so that a key read into the wrong
  // field shows.
  std::string const labels = "TrackModuleLabel: \"merge\" TrackInstanceLabel: \"t\" SliceModuleLabel: \"space\" "
                             "SliceInstanceLabel: \"TimeSpaceSlice\" TrackToSliceInstanceLabel: \"TrackToSlice\" ";
  // The box edges run from 1 to 8 and go on at 11, which keeps them clear of the 10 of
  // MinCellsPerView. 9.5, 0.8, 0.5 and 0.4 have a fraction, so a field that cut its value down to
  // a whole number would show as well.
  std::string const cuts = "MinPlanesCrossed: 20 MinCellsPerView: 10 MinCellsToEdge: 9.5 "
                           "SliceBoxXMin: 1 SliceBoxXMax: 2 SliceBoxYMin: 3 SliceBoxYMax: 4 SliceBoxZMin: 5 "
                           "SliceBoxZMax: 6 TrackBoxXMin: 7 TrackBoxXMax: 8 TrackBoxYMin: 11 TrackBoxYMax: 12 "
                           "TrackBoxZMin: 13 TrackBoxZMax: 14 AngularCut: 0.8 EnteringCut: 100 CosmicPID: 0.5 "
                           "AngleVarCut: 0.4 ";
  // A flag has only two values, so they alternate: if the reader exchanged two neighbours, true,
  // false would come out as false, true and the comparison of the flags would fail.
  std::string const checks = "CheckProjectionContainment: true CheckLowZContainment: false "
                             "CheckBoxContainment: true CheckSliceContainment: false CheckAngle: true "
                             "CheckEntering: false CheckPID: true CheckAngleVar: false ";
  // Tests append their overrides to this text, and in FHiCL the later definition of a key wins, so
  // whole + "prescale: 0" reads as 0 and not 3. The blank after the last value keeps an appended
  // key from running into it. The parts must be defined above this line, because strings at
  // namespace scope are built in the order they are written.
  std::string const whole = "prescale: 3 " + labels + cuts + checks + "Detector: \"PRTX\" Verbose: true ";

  TEST(NuMuConfig, EveryKeyLandsInItsField)
  {
    std::ostringstream banner;
    auto const c = cfg::readNuMuTriggerConfig(fhicl::ParameterSet::make(whole), banner);
    EXPECT_EQ(c._prescale, 3u);
    EXPECT_EQ(c._trackModuleLabel, "merge");
    EXPECT_EQ(c._trackInstanceLabel, "t");
    EXPECT_EQ(c._sliceModuleLabel, "space");
    EXPECT_EQ(c._sliceInstanceLabel, "TimeSpaceSlice");
    EXPECT_EQ(c._trackToSliceInstanceLabel, "TrackToSlice");
    auto const& k = c.cuts;
    EXPECT_EQ(k.minPlanesCrossed, 20u);
    EXPECT_EQ(k.minCellsPerView, 10u);
    // Exact comparison of doubles is sound here and for the cuts below: the settings are read
    // straight from the text, with no arithmetic, so the same decimal gives the same double as the
    // literal.
    EXPECT_EQ(k.minCellsToEdge, 9.5);
    // Comparing the six edges as one list prints the whole box on a mismatch, so that exchanged
    // edges can be told from a single wrong one.
    EXPECT_EQ((std::vector<double>{k.slice.xMin, k.slice.xMax, k.slice.yMin, k.slice.yMax, k.slice.zMin, k.slice.zMax}),
              (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ((std::vector<double>{k.track.xMin, k.track.xMax, k.track.yMin, k.track.yMax, k.track.zMin, k.track.zMax}),
              (std::vector<double>{7, 8, 11, 12, 13, 14}));
    EXPECT_EQ(k.angularCut, 0.8);
    EXPECT_EQ(k.enteringCut, 100);
    EXPECT_EQ(k.cosmicPID, 0.5);
    EXPECT_EQ(k.angleVarCut, 0.4);
    // The fields are listed in the order of the keys in `checks`; a flag added there needs its
    // place in both lists here.
    EXPECT_EQ((std::vector<bool>{k.checkProjectionContainment, k.checkLowZContainment, k.checkBoxContainment,
                                 k.checkSliceContainment, k.checkAngle, k.checkEntering, k.checkPID,
                                 k.checkAngleVar}),
              (std::vector<bool>{true, false, true, false, true, false, true, false}));
    EXPECT_EQ(c._detector, "PRTX");
    // No key sets these three numbers: the reader derives them from the detector's name, here
    // PRTX.
    EXPECT_EQ(k.detector.xhigh, 63);
    EXPECT_EQ(k.detector.yhigh, 95);
    EXPECT_EQ(k.detector.zhigh, 198);
    EXPECT_TRUE(c._verbose);
  }

  // @erase removes a key that was set earlier in the same text, so the three names are truly
  // absent and not just empty strings. The module labels have no such default:
  // SliceModuleLabelMissing below expects a refusal.
  TEST(NuMuConfig, InstanceNamesDefaultToEmpty)
  {
    std::ostringstream banner;
    auto const c = cfg::readNuMuTriggerConfig(
      fhicl::ParameterSet::make(whole + "TrackInstanceLabel: @erase SliceInstanceLabel: @erase "
                                        "TrackToSliceInstanceLabel: @erase"),
      banner);
    EXPECT_EQ(c._trackInstanceLabel, "");
    EXPECT_EQ(c._sliceInstanceLabel, "");
    EXPECT_EQ(c._trackToSliceInstanceLabel, "");
  }

  TEST(NuMuConfig, BannerShowsTheSettingsAsRead)
  {
    std::ostringstream banner;
    cfg::readNuMuTriggerConfig(fhicl::ParameterSet::make(whole), banner);
    // The whole text is compared, blanks included, so a new setting or a changed column needs an
    // edit here. Flags print as 0 or 1, and the order is the banner's own: MinCellsPerView, 10,
    // comes before MinPlanesCrossed, 20, although the table has them the other way round.
    EXPECT_EQ(banner.str(), "=== kelopyx::NuMuTrigger instantiate\n"
                            "\t prescale:                      3\n"
                            "\t TrackModuleLabel:              merge\n"
                            "\t TrackInstanceLabel:            t\n"
                            "\t SliceModuleLabel:              space\n"
                            "\t SliceInstanceLabel:            TimeSpaceSlice\n"
                            "\t TrackToSliceInstanceLabel:     TrackToSlice\n"
                            "\t Cut on slice containment:      0\n"
                            "\t     - X slice cuts:            1 to 2\n"
                            "\t     - Y slice cuts:            3 to 4\n"
                            "\t     - Z slice cuts:            5 to 6\n"
                            "\t MinCellsPerView:               10\n"
                            "\t MinPlanesCrossed:              20\n"
                            "\t Cut on projection containment: 1\n"
                            "\t     - Detector:                PRTX\n"
                            "\t     - MinCellsToEdge:          9.5\n"
                            "\t     - low Z containment:       0\n"
                            "\t Cut on track box containment:  1\n"
                            "\t     - X box cuts:              7 to 8\n"
                            "\t     - Y box cuts:              11 to 12\n"
                            "\t     - Z box cuts:              13 to 14\n"
                            "\t Cut on angle:                  1\n"
                            "\t     - Angular cut:             0.8\n"
                            "\t Cut on entering:               0\n"
                            "\t     - Entering cut:            100\n"
                            "\t Cut on pid:                    1\n"
                            "\t     - Cosmic PID cut           0.5\n"
                            "\t Cut on angle variable:         0\n"
                            "\t     - Angle Var cut:           0.4\n"
                            "\t Verbose:                       1\n");
  }

  struct Refusal {
    std::string name;
    std::string overrides; // appended to the whole table
    bool configuration;    // art Configuration error (after the banner), else fhicl::exception (before it)
    std::string text;      // in the error
  };

  // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
  // Refusal. Without it a failing case would be printed as the raw bytes of the struct.
  void PrintTo(Refusal const& r, std::ostream* os) { *os << r.name; }

  class NuMuRefusals : public testing::TestWithParam<Refusal> {};

  TEST_P(NuMuRefusals, ComeBeforeOrAfterTheBannerAsTheyShould)
  {
    auto const& r = GetParam();
    // The call goes through a lambda so that the helper can supply the stream and hand back what
    // was written to it before the exception, along with the kind and the text of the error.
    auto const refused = kelopyx::testing::refusalOf([&](std::ostream& banner) { cfg::readNuMuTriggerConfig(fhicl::ParameterSet::make(whole + r.overrides), banner); });
    // This one is an ASSERT because the other fields describe an exception and mean nothing if
    // none came.
    ASSERT_TRUE(refused.thrown) << "nothing thrown";
    EXPECT_EQ(refused.configuration, r.configuration);
    EXPECT_NE(refused.what.find(r.text), std::string::npos) << refused.what;
    // A configuration refusal must leave a banner behind and a reading error must not, hence the
    // negation: for PrescaleZero `configuration` is true, so empty() has to be false.
    EXPECT_EQ(refused.banner.empty(), !r.configuration) << refused.banner;
  }

  // Negative counts fail while they are being read, so they belong with the missing keys, before
  // the banner; prescale 0 is readable and is refused only by the later check. The name of each
  // entry becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  INSTANTIATE_TEST_SUITE_P(
    NuMuTrigger,
    NuMuRefusals,
    testing::Values(
      Refusal{"PrescaleZero", "prescale: 0", true,
              "NuMuTrigger: prescale must be at least 1, not 0 (1 keeps every candidate)."},
      Refusal{"UnknownDetector", "Detector: \"BASIN_3DB\"", true,
              "NuMuTrigger: Detector \"BASIN_3DB\" is not known; use \"PRTX\", \"BASIN\" or \"BASIN_2DB\"."},
      // The prescale is tested first.
      Refusal{"PrescaleZeroAndUnknownDetector", "prescale: 0 Detector: \"basin\"", true, "prescale must be at least 1"},
      Refusal{"DetectorInOtherCase", "Detector: \"basin\"", true, "Detector \"basin\" is not known"},
      Refusal{"PrescaleNegative", "prescale: -1", false, "prescale"},
      Refusal{"MinCellsPerViewNegative", "MinCellsPerView: -2", false, "MinCellsPerView"},
      Refusal{"DetectorMissing", "Detector: @erase", false, "Detector"},
      Refusal{"VerboseMissing", "Verbose: @erase", false, "Verbose"},
      Refusal{"CheckAngleNotABool", "CheckAngle: \"yes\"", false, "CheckAngle"},
      Refusal{"SliceModuleLabelMissing", "SliceModuleLabel: @erase", false, "SliceModuleLabel"}),
    [](auto const& info) { return info.param.name; });

  TEST(NuMuConfig, EachDetectorNameGivesItsBox)
  {
    struct Case {
      std::string name;
      double xhigh, yhigh, zhigh;
    };
    // BASIN and BASIN_2DB differ only in zhigh, 895 against 127, so that is the one value that
    // tells them apart.
    for (auto const& d : {Case{"BASIN", 383, 383, 895}, Case{"BASIN_2DB", 383, 383, 127}, Case{"PRTX", 63, 95, 198}}) {
      // The checks below are the same for the three names; the trace adds the detector to a
      // failure message.
      SCOPED_TRACE(d.name);
      std::ostringstream banner;
      auto const c =
        cfg::readNuMuTriggerConfig(fhicl::ParameterSet::make(whole + "Detector: \"" + d.name + "\""), banner);
      EXPECT_EQ(c.cuts.detector.xhigh, d.xhigh);
      EXPECT_EQ(c.cuts.detector.yhigh, d.yhigh);
      EXPECT_EQ(c.cuts.detector.zhigh, d.zhigh);
    }
  }

} // namespace
