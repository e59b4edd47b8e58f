// The reader of TrackFit's keys: each key to its own setting, every key
// required, a value of the wrong kind refused naming its key.

#include "Tracking/PluginConfig.h"

#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

  // The five values all differ, so a setting filled from another key's value fails its check. 2.75
  // has an exact binary form, which lets the test compare it with plain equality.
  std::string const allKeys = "slice_label: \"slicer\" slice_instance: \"TimeSpaceSlice\" DHitGood: 2.75 "
                              "SortOutputHits: true assn_to_slice_instance: \"TrackToSlice\"";

  TEST(TrackFitConfig, EachKeySetsItsOwnSetting)
  {
    auto const c = kelopyx::config::readTrackFitConfig(fhicl::ParameterSet::make(allKeys));
    EXPECT_EQ(c.sliceLabel, "slicer");
    EXPECT_EQ(c.sliceInstance, "TimeSpaceSlice");
    EXPECT_EQ(c.fit.dHitGood, 2.75);
    EXPECT_TRUE(c.fit.sortOutputHits);
    EXPECT_EQ(c.assnToSliceInstance, "TrackToSlice");
    // The other value of the flag, and a negative radius (not refused).
    auto const d = kelopyx::config::readTrackFitConfig(fhicl::ParameterSet::make(
      "slice_label: \"a\" slice_instance: \"\" DHitGood: -1 SortOutputHits: false assn_to_slice_instance: \"b\""));
    EXPECT_FALSE(d.fit.sortOutputHits);
    EXPECT_EQ(d.fit.dHitGood, -1);
    EXPECT_EQ(d.sliceInstance, "");
  }

  // The table with one key left out (value empty) or given another value.
  std::string tableWith(std::string const& key, std::string const& value)
  {
    // The values are configuration source text, not plain strings: a string value carries its own
    // quotes, while numbers and flags stand bare.
    std::pair<std::string, std::string> const keys[]{{"slice_label", "\"slicer\""},
                                                      {"slice_instance", "\"TimeSpaceSlice\""},
                                                      {"DHitGood", "2.75"},
                                                      {"SortOutputHits", "true"},
                                                      {"assn_to_slice_instance", "\"TrackToSlice\""}};
    std::string text;
    // Only the entry matching key changes, and the rest keep their good values. With DHitGood and
    // an empty value the text holds the other four keys; with DHitGood and "five" in quotes it
    // holds all five, that one now a string. A key that matches no entry yields the full valid
    // table.
    for (auto const& [k, v] : keys)
      if (k != key || !value.empty()) text += k + ": " + (k == key ? value : v) + " ";
    return text;
  }

  TEST(TrackFitConfig, MissingOrMistypedKeysAreRefusedByName)
  {
    struct Case {
      std::string key;
      std::string value; // empty: the key is left out
      std::string category;
    };
    // Each case spoils a single key, so a refusal can be put down to that key. The mistyped ones
    // give a string for a number, a number for a flag and a sequence for a string.
    for (Case const& c : {Case{"slice_label", "", "Can't find key"}, Case{"slice_instance", "", "Can't find key"},
                          Case{"DHitGood", "", "Can't find key"}, Case{"SortOutputHits", "", "Can't find key"},
                          Case{"assn_to_slice_instance", "", "Can't find key"},
                          Case{"DHitGood", "\"five\"", "Type mismatch"},
                          Case{"SortOutputHits", "7", "Type mismatch"},
                          Case{"slice_label", "[1, 2]", "Type mismatch"}}) {
      SCOPED_TRACE(c.key + ": " + c.value);
      try {
        kelopyx::config::readTrackFitConfig(fhicl::ParameterSet::make(tableWith(c.key, c.value)));
        // Reached only when the read did not throw. ADD_FAILURE records the failure without
        // leaving the test, so the remaining cases still run.
        ADD_FAILURE() << "read";
      }
      catch (fhicl::exception const& e) {
        std::string const what = e.what();
        EXPECT_NE(what.find(c.category), std::string::npos) << what;
        EXPECT_NE(what.find(c.key), std::string::npos) << what;
      }
    }
  }

} // namespace
