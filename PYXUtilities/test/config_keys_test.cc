// The check of a plug-in's configuration keys: which listed key is offered
// for a misspelled one, and the error a table with unknown keys gives.

#include "PYXUtilities/ConfigKeys.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

  namespace config = kelopyx::config;

  // The order of these names matters: the refusal message lists them as they stand here, and one
  // test compares that whole list.
  constexpr std::string_view kTimeSliceKeys[]{"hits_label", "instance", "TimeWindow", "MinHits"};
  // SliceBoxXMax stands before SliceBoxXMin on purpose for the tests: "SliceBoxXMn" is two edits
  // from the first and one from the second, so a search that stopped at the first near key would
  // give the wrong answer.
  constexpr std::string_view kBoxKeys[]{"SliceBoxXMax", "SliceBoxXMin", "prescale", "Verbose"};
  // "MHits" is two insertions from either name, so only the order here decides; swapping the two
  // breaks the tie case.
  constexpr std::string_view kTwins[]{"MaxHits", "MinHits"};

  struct NearCase {
    // Becomes the suffix of the generated test's name, so it must be unique among the cases and
    // hold only letters, digits and underscores.
    std::string name;
    std::string key;
    config::Keys keys;
    std::string expected;  // empty: no suggestion
  };

  // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
  // NearCase. Without it a failure would print the struct as raw bytes.
  void PrintTo(NearCase const& c, std::ostream* os) { *os << c.name; }

  class NearestKey : public testing::TestWithParam<NearCase> {};

  TEST_P(NearestKey, OffersTheLikelyMeaning)
  {
    auto const& c = GetParam();
    EXPECT_EQ(std::string{config::nearestKey(c.key, c.keys)}, c.expected);
  }

  // The negative cases mark how far a suggestion may reach. "hits" is three insertions from
  // MinHits, case ignored, and six from hits_label, and "TimeWindowLength" has six letters too
  // many; neither may be offered anything.
  INSTANTIATE_TEST_SUITE_P(
    Cases,
    NearestKey,
    testing::Values(NearCase{"LetterDropped", "TimeWindw", kTimeSliceKeys, "TimeWindow"},
                    NearCase{"LetterDroppedAtTheEnd", "MinHit", kTimeSliceKeys, "MinHits"},
                    NearCase{"OnlyTheCaseDiffers", "timewindow", kTimeSliceKeys, "TimeWindow"},
                    NearCase{"NeighboursSwapped", "TimeWidnow", kTimeSliceKeys, "TimeWindow"},
                    NearCase{"ShortKeyOneLetterOff", "prescle", kBoxKeys, "prescale"},
                    // Both are near; the nearer one wins, not the first listed.
                    NearCase{"NearestOfTwoNearKeys", "SliceBoxXMn", kBoxKeys, "SliceBoxXMin"},
                    // Equally near: the first listed.
                    NearCase{"TieGoesToTheFirstListed", "MHits", kTwins, "MaxHits"},
                    NearCase{"NothingClose", "Foo", kTimeSliceKeys, ""},
                    NearCase{"APrefixIsNotAMisspelling", "hits", kTimeSliceKeys, ""},
                    NearCase{"AnAddedWordIsTooFar", "TimeWindowLength", kTimeSliceKeys, ""},
                    NearCase{"EmptyList", "TimeWindow", {}, ""}),
    [](auto const& info) { return info.param.name; });

  TEST(KeyDistance, CountsEditsWithoutRegardToCase)
  {
    EXPECT_EQ(config::keyDistance("", ""), 0u);
    EXPECT_EQ(config::keyDistance("", "abc"), 3u);
    EXPECT_EQ(config::keyDistance("MinHits", "minhits"), 0u);
    // Swapping two neighbours counts as one edit; counting only insertions, deletions and
    // substitutions would give 2.
    EXPECT_EQ(config::keyDistance("ab", "ba"), 1u);
    // Three edits: k becomes s, e becomes i, and g is appended. The next line asks for the same
    // distance the other way round.
    EXPECT_EQ(config::keyDistance("kitten", "sitting"), 3u);
    EXPECT_EQ(config::keyDistance("sitting", "kitten"), 3u);
  }

  // The text of the Configuration error checking `text` as a module's
  // table gives; empty when it accepts the table.
  std::string moduleError(std::string const& text, config::Keys keys = kTimeSliceKeys)
  {
    auto const pset = fhicl::ParameterSet::make(text);
    try {
      // Bound by reference because the next line compares addresses; a copy would have its own
      // address and fail even when the table is passed through.
      auto const& checked = config::checkedModuleConfig(pset, keys);
      EXPECT_EQ(&checked, &pset) << "the checked table is handed on as it is";
    }
    catch (art::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), art::errors::Configuration);
      EXPECT_EQ(e.returnCode(), 9);
      // The text is copied into the returned string before the exception object goes away.
      return e.what();
    }
    return {};
  }

  // Two framework keys and two listed ones, which must raise no complaint themselves. The trailing
  // space lets a test append its own keys directly.
  std::string const windowTable = "module_type: TimeSlice module_label: windw hits_label: sort instance: \"x\" ";

  TEST(ModuleConfig, MisspelledKeyIsNamedWithTheModuleAndTheKeyMeant)
  {
    auto const text = moduleError(windowTable + "TimeWindw: 24 MinHits: 8");
    EXPECT_NE(text.find("Unsupported parameter \"TimeWindw\" in the configuration of module \"windw\" (TimeSlice); "
                        "did you mean \"TimeWindow\"?"),
              std::string::npos)
      << text;
  }

  TEST(ModuleConfig, KeyFarFromEveryListedOneListsTheModulesKeys)
  {
    auto const text = moduleError(windowTable + "TimeWindow: 24 MinHits: 8 colour: \"red\"");
    EXPECT_NE(text.find("Unsupported parameter \"colour\" in the configuration of module \"windw\" (TimeSlice); "
                        "its parameters are: hits_label, instance, TimeWindow, MinHits."),
              std::string::npos)
      << text;
    // The list of parameters replaces the suggestion; a key gets one or the other.
    EXPECT_EQ(text.find("did you mean"), std::string::npos) << text;
  }

  TEST(ModuleConfig, EveryUnknownKeyHasItsOwnLine)
  {
    // Three unknown keys in one table: the check has to go through all of them before it throws,
    // not stop at the first.
    auto const text = moduleError(windowTable + "TimeWindw: 24 MinHts: 8 extra: 1");
    for (auto const* key : {"\"TimeWindw\"", "\"MinHts\"", "\"extra\""})
      EXPECT_NE(text.find(std::string{"Unsupported parameter "} + key), std::string::npos) << key << "\n" << text;
    EXPECT_NE(text.find("did you mean \"MinHits\"?"), std::string::npos) << text;
  }

  TEST(ModuleConfig, ListedAndFrameworkKeysPassAndNestedTablesAreNotLookedInto)
  {
    EXPECT_EQ(moduleError(windowTable + "TimeWindow: 24 MinHits: 8"), "");
    // Not every listed key need be there; a module's defaults stay its own.
    EXPECT_EQ(moduleError("module_type: TimeSlice"), "");
    constexpr std::string_view nested[]{"milliblock"};
    // "whatever" is in no list, so this passes only because the check stays at the top level of
    // the table.
    EXPECT_EQ(moduleError("module_type: HitListMaker milliblock: { whatever: 1 }", nested), "");
  }

  TEST(ModuleConfig, WithoutLabelTheModuleIsNamedByItsType)
  {
    // With no module_label the message goes straight to the type in parentheses, without an empty
    // pair of quotes.
    auto const text = moduleError("module_type: TimeSlice TimeWindw: 24");
    EXPECT_NE(text.find("Unsupported parameter \"TimeWindw\" in the configuration of module (TimeSlice); did you "
                        "mean \"TimeWindow\"?"),
              std::string::npos)
      << text;
  }

  TEST(ServiceConfig, ModuleKeysAreNotTheFrameworksForAService)
  {
    constexpr std::string_view keys[]{"RiseTime", "FallTime"};
    auto check = [&](std::string const& text) {
      config::checkServiceConfig(fhicl::ParameterSet::make(text), "Shape", keys);
    };
    // service_type passes although it is not in the list, as module_type does for a module.
    EXPECT_NO_THROW(check("RiseTime: 1 FallTime: 2 service_type: Shape"));
    try {
      // module_type is accepted in a module's table but must be refused here. Both bad keys are
      // expected in the text of the same exception.
      check("RiseTime: 1 module_type: Shape FalTime: 2");
      // Reached only if nothing was thrown; without it a check that accepted the table would pass
      // the test unnoticed.
      FAIL() << "accepted";
    }
    catch (art::Exception const& e) {
      std::string const text = e.what();
      EXPECT_NE(text.find("Unsupported parameter \"module_type\" in the configuration of service \"Shape\""),
                std::string::npos)
        << text;
      EXPECT_NE(text.find("Unsupported parameter \"FalTime\" in the configuration of service \"Shape\"; did you mean "
                          "\"FallTime\"?"),
                std::string::npos)
        << text;
    }
  }

  TEST(SourceConfig, TheSourceTemplatesKeysPass)
  {
    constexpr std::string_view keys[]{"waiting_time"};
    // The table is a temporary that ends with this statement, so nothing referring to it may be
    // kept from the call.
    auto check = [&](std::string const& text) { config::checkedSourceConfig(fhicl::ParameterSet::make(text), keys); };
    // Only waiting_time is listed; the other four keys must be let through as belonging to the
    // framework.
    EXPECT_NO_THROW(check("module_type: KeloPYX fileNames: [] maxEvents: 3 maxSubRuns: 1 waiting_time: 5"));
    try {
      check("module_type: KeloPYX waiting_tme: 5");
      FAIL() << "accepted";
    }
    catch (art::Exception const& e) {
      std::string const text = e.what();
      EXPECT_NE(text.find("Unsupported parameter \"waiting_tme\" in the configuration of the source (KeloPYX); did "
                          "you mean \"waiting_time\"?"),
                std::string::npos)
        << text;
    }
  }

} // namespace
