// Settings of the slow-monopole search and of its driving module.

#include "SlowMonopoleTrigger/PluginConfig.h"
#include "SlowMonopoleTrigger/Trigger.h"

#include "PYXUtilities/ConfigKeys.h"
#include "testing/ConfigRefusal.h"

#include "fhiclcpp/ParameterSet.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelopyx;

namespace {
  // Each entry is one whole setting, with the key directly before the colon. Both table() and
  // EveryKeyIsRequired rely on that form to tell the keys apart.
  char const* const kKeys[]{"max_cell_gap_cut: 20",  "max_plane_gap_cut: 5",   "sparsification_factor: 1",
                            "track_max_beta: 1.25e-3", "track_min_beta: 0.8e-3", "trigger_time_buffer: 100",
                            "trigger_timeout: 10",   "trigger_use_timeout: true"};

  // Joins the settings, leaving out the one named by `without`, and puts `extra` at the end.
  // Naming the same key in both replaces its value: table("trigger_time_buffer",
  // "trigger_time_buffer: -5") keeps the other seven settings and ends with the new one. An empty
  // `without` keeps them all.
  std::string table(std::string const& without = "", std::string const& extra = "")
  {
    std::string t;
    for (std::string k : kKeys)
      if (without.empty() || k.rfind(without + ":", 0) != 0) t += k + " ";
    return t + extra;
  }
} // namespace

TEST(SmtConfig, EveryKeyIsRequired)
{
  // The full table must be accepted first, so that a refusal in the loop can be put down to the
  // one key left out.
  EXPECT_NO_THROW(smt::Trigger{fhicl::ParameterSet::make(table())});
  for (std::string k : kKeys) {
    std::string const key = k.substr(0, k.find(':'));
    auto const r = kelopyx::testing::refusalOf(
      [&](std::ostream&) { smt::Trigger{fhicl::ParameterSet::make(table(key))}; });
    EXPECT_TRUE(r.thrown) << key;
    // Any error would satisfy the check above; the key in the message ties the refusal to the
    // setting that is missing.
    EXPECT_NE(r.what.find(key), std::string::npos) << key << ": " << r.what;
  }
}

TEST(SmtConfig, Refusals)
{
  // A factor of 0 is a valid unsigned number, so it is read and then refused by the search itself.
  // The other values cannot be converted to their setting's type and fail while being read.
  struct Case {
    char const* key;
    char const* value;
    bool configuration; // art's Configuration error rather than fhiclcpp's
  } const cases[]{
    {"sparsification_factor", "0", true},
    {"sparsification_factor", "-1", false},
    {"trigger_time_buffer", "-5", false},
    {"max_cell_gap_cut", "1.5", false},
    {"trigger_use_timeout", "7", false},
  };
  for (auto const& c : cases) {
    auto const r = kelopyx::testing::refusalOf([&](std::ostream&) {
      smt::Trigger{fhicl::ParameterSet::make(table(c.key, std::string{c.key} + ": " + c.value))};
    });
    EXPECT_TRUE(r.thrown) << c.key << " " << c.value;
    EXPECT_EQ(r.configuration, c.configuration) << c.key << " " << c.value;
    EXPECT_NE(r.what.find(c.key), std::string::npos) << r.what;
  }
}

TEST(SmtConfig, ModuleKeys)
{
  auto const good = fhicl::ParameterSet::make(
    "module_type: SlowMonopoleSearch module_label: smt hits_label: sort hits_instance: TDCSortedHits " + table());
  EXPECT_NO_THROW(config::checkedModuleConfig(good, config::kSlowMonopoleSearchKeys));
  auto const c = config::readSlowMonopoleSearchConfig(good);
  EXPECT_EQ(c.hitsLabel, "sort");
  EXPECT_EQ(c.hitsInstance, "TDCSortedHits");

  // The misspelled key stands in for the real one, which table() leaves out. The refusal must name
  // the misspelling, not just report a missing setting.
  auto const typo = fhicl::ParameterSet::make("module_type: SlowMonopoleSearch module_label: smt hits_label: sort "
                                              "hits_instance: TDCSortedHits sparsification_factr: 1 " +
                                              table("sparsification_factor"));
  auto const r = kelopyx::testing::refusalOf(
    [&](std::ostream&) { config::checkedModuleConfig(typo, config::kSlowMonopoleSearchKeys); });
  EXPECT_TRUE(r.configuration);
  EXPECT_NE(r.what.find("sparsification_factr"), std::string::npos) << r.what;

  auto const noInstance = fhicl::ParameterSet::make("hits_label: sort");
  auto const r2 = kelopyx::testing::refusalOf([&](std::ostream&) { config::readSlowMonopoleSearchConfig(noInstance); });
  EXPECT_TRUE(r2.thrown);
  EXPECT_NE(r2.what.find("hits_instance"), std::string::npos) << r2.what;
}
