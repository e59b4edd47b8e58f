// Reading Calibration's settings: every key in its field, every key
// required, hits_id and tracks_id need two strings.

#include "OnlineCalibration/PluginConfig.h"

#include "PYXUtilities/ConfigKeys.h"
#include "fhiclcpp/ParameterSet.h"
#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  namespace cfg = kelopyx::config;
  using kelopyx::testing::RefusalCase;

  // The trailing space matters: a test appends further settings straight onto this text. The third
  // string of tracks_id shows that a list longer than the two required strings is accepted.
  std::string const whole =
    "EventsToCollect: 7 hits_id: [ \"sort\", \"TDCSortedHits\" ] tracks_id: [ \"fit\", \"\", \"unused\" ] ";

  // Drops the returned settings, because the refusal cases only look at whether reading throws and
  // what the message says.
  void read(fhicl::ParameterSet const& p) { cfg::readCalibrationConfig(p); }

  TEST(CalibrationConfig, EveryKeyLandsInItsField)
  {
    auto const c = cfg::readCalibrationConfig(fhicl::ParameterSet::make(whole));
    EXPECT_EQ(c.eventsToCollect, 7u);
    EXPECT_EQ(c.hitsId, (std::vector<std::string>{"sort", "TDCSortedHits"}));
    // Stops the test before tracksId[0] and tracksId[1] could be read out of range.
    ASSERT_GE(c.tracksId.size(), 2u);
    EXPECT_EQ(c.tracksId[0], "fit");
    EXPECT_EQ(c.tracksId[1], "");
  }

  class CalibrationRefused : public ::testing::TestWithParam<RefusalCase> {};
  TEST_P(CalibrationRefused, NamingTheKey) { kelopyx::testing::expectRefused(GetParam(), whole, read); }

  // The flag is true for a list of the right type that is too short, and false for a value that
  // cannot be converted to the field's type.
  INSTANTIATE_TEST_SUITE_P(
    Settings, CalibrationRefused,
    ::testing::Values(kelopyx::testing::missingKey("EventsToCollect"), kelopyx::testing::missingKey("hits_id"),
                      kelopyx::testing::missingKey("tracks_id"),
                      RefusalCase{"hits_id of one string", "hits_id: [ \"sort\" ]", true, "hits_id"},
                      RefusalCase{"empty tracks_id", "tracks_id: [ ]", true, "tracks_id"},
                      RefusalCase{"negative EventsToCollect", "EventsToCollect: -1", false, "EventsToCollect"},
                      RefusalCase{"hits_id not a sequence", "hits_id: \"sort\"", false, "hits_id"}),
    [](auto const& info) {
      // Test names may hold only letters, digits and underscores, so "empty tracks_id" becomes
      // "empty_tracks_id". Two cases must not end up with the same name.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

  TEST(CalibrationConfig, UnknownKeysAreRefused)
  {
    // All required keys are present, so only the extra one can cause the refusal. "hits_id" does
    // not contain "hit_id", so a message naming only the real key would fail the search below.
    auto const r = kelopyx::testing::refusalOf([](std::ostream&) {
      cfg::checkedModuleConfig(fhicl::ParameterSet::make(whole + "hit_id: [ \"a\", \"b\" ]"),
                               cfg::kCalibrationKeys);
    });
    EXPECT_TRUE(r.thrown);
    EXPECT_NE(r.what.find("hit_id"), std::string::npos) << r.what;
  }

} // namespace
