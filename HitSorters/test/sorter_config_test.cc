// Tests of reading SortByTDC's settings: both labels are required strings.

#include "HitSorters/PluginConfig.h"

#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  TEST(SorterConfig, SortByTDCReadsBothLabels)
  {
    // The settings are parsed from text in memory, so the reader is tested without running an art
    // job.
    auto const c = kelopyx::config::readSortByTDCConfig(
      fhicl::ParameterSet::make("hits_label: \"daq\" hits_instance: \"\""));
    EXPECT_EQ(c._hitslabel, "daq");
    EXPECT_EQ(c._hitsinstance, "");
  }

  TEST(SorterConfig, SortByTDCRefusesMissingOrNonStringLabels)
  {
    struct Case {
      std::string table;
      std::string key; // named in the error
    };
    // Each table spoils one key and keeps the other a valid string, so the error can come only
    // from the key named beside it: two omissions, then a table, a sequence and @nil.
    for (auto const& c : {Case{"hits_instance: \"\"", "hits_label"}, Case{"hits_label: \"daq\"", "hits_instance"},
                          Case{"hits_label: { a: 1 } hits_instance: \"\"", "hits_label"},
                          Case{"hits_label: \"daq\" hits_instance: [ \"x\" ]", "hits_instance"},
                          Case{"hits_label: @nil hits_instance: \"\"", "hits_label"}}) {
      SCOPED_TRACE(c.table);
      try {
        kelopyx::config::readSortByTDCConfig(fhicl::ParameterSet::make(c.table));
        // Records a failure without leaving the loop, so the remaining tables are still tried.
        ADD_FAILURE() << "nothing thrown";
      }
      catch (fhicl::exception const& e) {
        // Any fhicl::exception gets here, so the text must also contain the spoiled key.
        EXPECT_NE(std::string{e.what()}.find(c.key), std::string::npos) << e.what();
      }
    }
  }

} // namespace
