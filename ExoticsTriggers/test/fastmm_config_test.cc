// Reading FastMMTrigger's settings: every key lands in its own field,
// T_Buffer keeps its low 32 bits, and every key is required; prescale 0,
// negative or mistyped values and unknown keys are refused.

#include "ExoticsTriggers/FastPluginConfig.h"

#include "PYXUtilities/ConfigKeys.h"
#include "fhiclcpp/ParameterSet.h"

#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

  namespace cfg = kelopyx::config;

  // Every key with a value of its own, so that a key read into the wrong
  // field shows.
  std::string const whole = "prescale: 3 slice_label: \"space\" slice_instance: \"TimeSpaceSlice\" "
                            "ADC_thr: 1500 mean_ADCthr: 600 x_min: 1 x_max: 382 y_min: 2 y_max: 381 "
                            "z_min: 3 z_max: 894 x_delt: 11 y_delt: 12 z_delt: 13 N_sh: 14 sigma_P: 15 "
                            "T_Buffer: 4294967301 ";

  // Parses and reads the text inside the callback, so a failure in either step comes back as a
  // Refusal rather than ending the test.
  kelopyx::testing::Refusal refusalOf(std::string const& text)
  {
    return kelopyx::testing::refusalOf(
      [&](std::ostream&) { cfg::readFastMMTriggerConfig(fhicl::ParameterSet::make(text)); });
  }

  TEST(FastMMConfig, EveryKeyLandsInItsField)
  {
    auto const c = cfg::readFastMMTriggerConfig(fhicl::ParameterSet::make(whole));
    EXPECT_EQ(c._prescale, 3u);
    EXPECT_EQ(c._slicelabel, "space");
    EXPECT_EQ(c._sliceinstance, "TimeSpaceSlice");
    auto const& k = c.cuts;
    // One comparison covers all thirteen cuts, so both lists must keep the same order. The
    // expected values all differ, so two swapped fields cannot cancel out.
    EXPECT_EQ((std::vector<std::int32_t>{k.ADCthr, k.meanADCthr, k.xMin, k.xMax, k.yMin, k.yMax, k.zMin, k.zMax,
                                         k.deltx, k.delty, k.deltz, k.Nsh, k.sigmaP}),
              (std::vector<std::int32_t>{1500, 600, 1, 382, 2, 381, 3, 894, 11, 12, 13, 14, 15}));
    // 2^32 + 5: the low 32 bits.
    EXPECT_EQ(c._TBuffer, 5);
  }

  TEST(FastMMConfig, EveryKeyIsRequired)
  {
    for (auto key : cfg::kFastMMTriggerKeys) {
      // In FHiCL a later entry overrides an earlier one, so the appended @erase removes just this
      // key. The space that ends whole keeps the key apart from the value before it.
      auto const r = refusalOf(whole + std::string{key} + ": @erase");
      EXPECT_TRUE(r.thrown) << key;
      EXPECT_NE(r.what.find(std::string{key}), std::string::npos) << key << ": " << r.what;
    }
  }

  TEST(FastMMConfig, RefusesWhatCannotWork)
  {
    struct Case {
      std::string change, names;
      bool configuration; // art's Configuration category, not fhicl's own
    };
    // Zero is a valid unsigned number, so only the reader's own check refuses it, hence true. The
    // others fail as fhicl converts them: 3000000000, for one, is above the 32-bit signed maximum
    // of 2147483647.
    for (auto const& c : {Case{"prescale: 0", "prescale must be at least 1", true},
                          Case{"prescale: -1", "prescale", false},
                          Case{"ADC_thr: 3000000000", "ADC_thr", false},
                          Case{"sigma_P: 1.5", "sigma_P", false},
                          Case{"T_Buffer: -1", "T_Buffer", false},
                          Case{"slice_label: [ 1 ]", "slice_label", false}}) {
      auto const r = refusalOf(whole + c.change);
      EXPECT_TRUE(r.thrown) << c.change;
      // Compared in both directions, so a conversion error that turned up as a Configuration error
      // would fail too.
      EXPECT_EQ(r.configuration, c.configuration) << c.change << ": " << r.what;
      EXPECT_NE(r.what.find(c.names), std::string::npos) << c.change << ": " << r.what;
    }
  }

  TEST(FastMMConfig, UnknownKeyIsRefusedWithASuggestion)
  {
    // The correct sigma_P is still present in whole; sigma_p differs from it only in case and
    // counts as a separate, unknown key.
    auto const pset = fhicl::ParameterSet::make(whole + "module_type: FastMMTrigger module_label: fastmm "
                                                        "sigma_p: 3");
    // The parameter set is built beforehand, so the refusal can only come from the key check.
    auto const r = kelopyx::testing::refusalOf(
      [&](std::ostream&) { cfg::checkedModuleConfig(pset, cfg::kFastMMTriggerKeys); });
    EXPECT_TRUE(r.configuration) << r.what;
    EXPECT_NE(r.what.find("did you mean \"sigma_P\""), std::string::npos) << r.what;
  }

} // namespace
