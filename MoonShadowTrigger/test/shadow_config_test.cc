// Reading MoonShadow's settings: every key lands in its own field, every
// key is required, and values that cannot work are refused.

#include "MoonShadowTrigger/PluginConfig.h"

#include "fhiclcpp/ParameterSet.h"

#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  namespace cfg = kelopyx::config;

  // Every key with a value of its own, so that a key read into the wrong
  // field shows.
  std::string const whole = "prescale: 7 Track3DLabel: \"merge\" InputHitLabel: \"daq\" InputHitInstance: \"hdr\" "
                            "LengthCut: 250.5 BinCut: 12 AvgRate: 0.25 AngularSuppression: 1.5 ";

  TEST(MoonShadowConfig, EveryKeyLandsInItsField)
  {
    // The keys do not all share their field's name: AvgRate lands in cuts.maxRate and
    // AngularSuppression in cuts.angularStdev. The fractional values 250.5, 0.25 and 1.5 are exact
    // in binary, so plain equality is enough.
    auto const c = cfg::readMoonShadowConfig(fhicl::ParameterSet::make(whole));
    EXPECT_EQ(c.cuts.prescale, 7);
    EXPECT_EQ(c.track3DLabel, "merge");
    EXPECT_EQ(c.inputHitLabel, "daq");
    EXPECT_EQ(c.inputHitInstance, "hdr");
    EXPECT_EQ(c.cuts.lengthCut, 250.5);
    EXPECT_EQ(c.cuts.binCut, 12);
    EXPECT_EQ(c.cuts.maxRate, 0.25);
    EXPECT_EQ(c.cuts.angularStdev, 1.5);
    // No key in the settings sets dotCut or binSize, so these are the values they have without
    // one. The number is the cosine of 5 degrees, the half-angle of the cone around each body.
    EXPECT_EQ(c.cuts.dotCut, 0.9961946980917455);
    EXPECT_EQ(c.cuts.binSize, 1);
  }

  TEST(MoonShadowConfig, EdgeValuesThatStillWork)
  {
    // In FHiCL a later definition of a key replaces an earlier one, so the appended text changes
    // only the keys it names. Prescale 0 is the lowest value accepted, since -1 is refused below.
    auto const c = cfg::readMoonShadowConfig(
      fhicl::ParameterSet::make(whole + "prescale: 0 BinCut: -3 LengthCut: -1 AvgRate: 0 InputHitInstance: \"\""));
    EXPECT_EQ(c.cuts.prescale, 0);
    EXPECT_EQ(c.cuts.binCut, -3);
    EXPECT_EQ(c.cuts.maxRate, 0);
    EXPECT_EQ(c.inputHitInstance, "");
  }

  using kelopyx::testing::RefusalCase;

  class MoonShadowRefusal : public ::testing::TestWithParam<RefusalCase> {};

  TEST_P(MoonShadowRefusal, IsRefusedNamingTheKey)
  {
    // The case's settings are applied to the complete configuration, so a refusal comes from that
    // one key and not from another that happens to be absent.
    kelopyx::testing::expectRefused(GetParam(), whole,
                                    [](fhicl::ParameterSet const& p) { cfg::readMoonShadowConfig(p); });
  }

  // Rows with false remove a key (@erase) or give a fraction where a whole number is needed. Rows
  // with true hold numbers of the right type but outside the allowed range, and most of their
  // texts quote the offending value.
  INSTANTIATE_TEST_SUITE_P(
    Settings,
    MoonShadowRefusal,
    ::testing::Values(RefusalCase{"no prescale", "prescale: @erase", false, "prescale"},
                      RefusalCase{"no Track3DLabel", "Track3DLabel: @erase", false, "Track3DLabel"},
                      RefusalCase{"no InputHitLabel", "InputHitLabel: @erase", false, "InputHitLabel"},
                      RefusalCase{"no InputHitInstance", "InputHitInstance: @erase", false, "InputHitInstance"},
                      RefusalCase{"no LengthCut", "LengthCut: @erase", false, "LengthCut"},
                      RefusalCase{"no BinCut", "BinCut: @erase", false, "BinCut"},
                      RefusalCase{"no AvgRate", "AvgRate: @erase", false, "AvgRate"},
                      RefusalCase{"no AngularSuppression", "AngularSuppression: @erase", false, "AngularSuppression"},
                      RefusalCase{"fractional BinCut", "BinCut: 2.5", false, "BinCut"},
                      RefusalCase{"negative prescale", "prescale: -1", true, "prescale is -1; it must be 0 or more"},
                      RefusalCase{"negative AvgRate", "AvgRate: -0.5", true, "AvgRate is -0.5"},
                      RefusalCase{"zero AngularSuppression", "AngularSuppression: 0", true,
                                  "AngularSuppression is 0; it must be a finite number of degrees above 0"},
                      RefusalCase{"negative AngularSuppression", "AngularSuppression: -2", true,
                                  "AngularSuppression is -2"}));

} // namespace
