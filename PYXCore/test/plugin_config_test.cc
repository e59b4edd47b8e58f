// Tests of reading the settings of the decision check (KeloPYXTrigger) and
// of the millislice replay (KeloFragmentFileReader): what they take and
// what the configuration layer refuses for them.

#include "PYXCore/PluginConfig.h"

#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  namespace cfg = kelopyx::config;
  using Strings = std::vector<std::string>;

  // Callers in the error tests build the table inside the lambda given to fhiclError, so a
  // fhicl::exception raised while parsing is caught there as well; checking for the key's name
  // tells a refused setting from a mere failure.
  fhicl::ParameterSet table(std::string const& text) { return fhicl::ParameterSet::make(text); }

  // The text of the fhicl::exception that `read` raises, or "" when none.
  template <typename F>
  std::string fhiclError(F&& read)
  {
    try {
      // The result is dropped, as only the exception matters; one of another type passes through
      // and fails the test.
      read();
    }
    catch (fhicl::exception const& e) {
      // The return type copies the text, which would not outlive the exception.
      return e.what();
    }
    // An empty text contains no key name, so the callers' find gives npos and a read that wrongly
    // succeeds fails the test.
    return {};
  }

  TEST(DecisionCheckConfig, TriggersAreTakenInOrder)
  {
    EXPECT_EQ(cfg::readKeloPYXTriggerConfig(table("triggers: []"))._triggers, Strings{});
    EXPECT_EQ(cfg::readKeloPYXTriggerConfig(table("triggers: [ \"numu\", \"moon\", \"named:fast\" ]"))._triggers,
              (Strings{"numu", "moon", "named:fast"}));
  }

  TEST(DecisionCheckConfig, TriggersMustBeAListOfTexts)
  {
    // In order: key missing, a bare text, a table, and a list whose second element is itself a
    // list.
    for (std::string const text : {"other: []", "triggers: \"numu\"", "triggers: { numu: 1 }",
                                   "triggers: [ \"numu\", [ \"moon\" ] ]"}) {
      SCOPED_TRACE(text);
      auto const what = fhiclError([&] { cfg::readKeloPYXTriggerConfig(table(text)); });
      EXPECT_NE(what.find("triggers"), std::string::npos) << what;
    }
  }

  TEST(ReplayConfig, ReadsTheRecordingsFolderAndPrefixAndNothingElse)
  {
    // Keys the reader does not use, such as queue_depth, must not raise an error. The space ending
    // the first literal keeps 4 and generator apart once the literals are joined.
    auto const c = cfg::readFragmentFileReaderConfig(
      table("millislice_file_directory: \"/data/run12/\" millislice_file_prefix: \"r12\" queue_depth: 4 "
            "generator: \"KeloFragmentFileReader\" run_number: 12"));
    EXPECT_EQ(c.file_directory, "/data/run12/");
    EXPECT_EQ(c.file_prefix, "r12");
  }

  TEST(ReplayConfig, BothKeysAreRequiredTexts)
  {
    struct Case {
      std::string text;
      std::string key; // named in the error
    };
    // Each case spoils one key, by omission or with a list or table.
    for (auto const& c : {Case{"millislice_file_prefix: \"r12\"", "millislice_file_directory"},
                          Case{"millislice_file_directory: \"/data\"", "millislice_file_prefix"},
                          Case{"millislice_file_directory: [ \"/data\" ] millislice_file_prefix: \"r12\"",
                               "millislice_file_directory"},
                          Case{"millislice_file_directory: \"/data\" millislice_file_prefix: { a: 1 }",
                               "millislice_file_prefix"}}) {
      SCOPED_TRACE(c.text);
      auto const what = fhiclError([&] { cfg::readFragmentFileReaderConfig(table(c.text)); });
      EXPECT_NE(what.find(c.key), std::string::npos) << what;
    }
  }

} // namespace
