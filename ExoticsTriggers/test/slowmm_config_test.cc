// Reading SlowMMTrigger's settings: every key lands in its own field, every
// key is required, and values that cannot work are refused.

#include "ExoticsTriggers/SlowPluginConfig.h"

#include "fhiclcpp/ParameterSet.h"

#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

  namespace cfg = kelopyx::config;

  // Every key with a value of its own, so that a key read into the wrong
  // field shows.
  std::string const whole = "prescale: 7 hits_label: \"sort\" instance: \"TDCSortedHits\" hf_min: 0.25 minHits: 9 "
                            "deltP: 3.5 deltC: 4.5 sigmaL: 0.125 Pmin: 1.5 Pmax: 895 Cmax: 383 DistMin: 150.5 "
                            "vproMin: 2.5 vproMax: 40.5 CPUticks: -20 ";

  TEST(SlowMMTriggerConfig, EveryKeyLandsInItsField)
  {
    // The string must hold every required key, or the read is refused before any field is
    // compared. A key added to the reader therefore needs an entry there, a check here and a
    // missingKey case below.
    auto const c = cfg::readSlowMMTriggerConfig(fhicl::ParameterSet::make(whole));
    auto const& s = c.settings;
    EXPECT_EQ(s.prescale, 7u);
    EXPECT_EQ(c.hitsLabel, "sort");
    EXPECT_EQ(c.instance, "TDCSortedHits");
    // Exact comparison works for the floats because each value, such as 0.25 or 150.5, has an
    // exact binary form; 0.1 in the string would be open to rounding.
    EXPECT_EQ(s.hf_min, 0.25f);
    EXPECT_EQ(s.minHits, 9u);
    EXPECT_EQ(s.deltP, 3.5f);
    EXPECT_EQ(s.deltC, 4.5f);
    EXPECT_EQ(s.sigmaL, 0.125f);
    EXPECT_EQ(s.Pmin, 1.5f);
    EXPECT_EQ(s.Pmax, 895.f);
    EXPECT_EQ(s.Cmax, 383.f);
    EXPECT_EQ(s.DistMin, 150.5f);
    EXPECT_EQ(s.vproMin, 2.5f);
    EXPECT_EQ(s.vproMax, 40.5f);
    // Negative is legal here, unlike for prescale and minHits: the search compares elapsed ticks
    // with this budget, so a value below zero counts as spent at the first candidate pair.
    EXPECT_EQ(s.CPUticks, -20);
  }

  using kelopyx::testing::missingKey;
  using kelopyx::testing::RefusalCase;

  class SlowMMTriggerRefusal : public ::testing::TestWithParam<RefusalCase> {};

  TEST_P(SlowMMTriggerRefusal, IsRefusedNamingTheKey)
  {
    // The settings returned are dropped, since only the refusal matters.
    kelopyx::testing::expectRefused(GetParam(), whole,
                                    [](fhicl::ParameterSet const& p) { cfg::readSlowMMTriggerConfig(p); });
  }

  // 3000000000 would fit an unsigned 32-bit field but exceeds the signed maximum, 2147483647.
  // Infinity is a valid float, so conversion alone would let it through; those two cases also pin
  // the message's wording, sign included.
  INSTANTIATE_TEST_SUITE_P(
    Settings,
    SlowMMTriggerRefusal,
    ::testing::Values(missingKey("prescale"), missingKey("hits_label"), missingKey("instance"),
                      missingKey("hf_min"), missingKey("minHits"), missingKey("deltP"), missingKey("deltC"),
                      missingKey("sigmaL"), missingKey("Pmin"), missingKey("Pmax"), missingKey("Cmax"),
                      missingKey("DistMin"), missingKey("vproMin"), missingKey("vproMax"), missingKey("CPUticks"),
                      RefusalCase{"negative prescale", "prescale: -1", false, "prescale"},
                      RefusalCase{"negative minHits", "minHits: -1", false, "minHits"},
                      RefusalCase{"CPUticks beyond 32 bits", "CPUticks: 3000000000", false, "CPUticks"},
                      RefusalCase{"infinite vproMax", "vproMax: infinity", true,
                                  "vproMax is inf; it must be a finite number"},
                      RefusalCase{"infinite DistMin", "DistMin: -infinity", true, "DistMin is -inf"}));

} // namespace
