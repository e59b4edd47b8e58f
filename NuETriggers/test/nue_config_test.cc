// Reading and refusing the settings of NuESelect and ClusterAna.

#include "NuETriggers/PluginConfig.h"

#include "testing/ConfigRefusal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  using namespace kelopyx;
  using kelopyx::testing::missingKey;
  using kelopyx::testing::RefusalCase;

  // Feeds configuration text to the two readers of PluginConfig.h and checks the settings that
  // come back or the refusal. Each base string here is complete and valid by itself; a test
  // appends one change to it or takes one key away, so a refusal can only come from that change.
  std::string const kNuESelect = "cluster_label: \"clusters\" instance: \"\" LinFitVal: 1.5\n";
  std::string const kClusterAna = "ClusterModule: \"clusters\"\n";

  TEST(NuESelectConfig, Reads)
  {
    struct Case {
      std::string change;
      std::uint32_t presale;
      std::string label, instance;
    };
    // 4294967295 is the largest unsigned 32-bit value and must come through unchanged.
    Case const cases[] = {
      {"", 1, "clusters", ""},
      {"presale: 2", 2, "clusters", ""},
      {"presale: 4294967295", 4294967295u, "clusters", ""},
      {"cluster_label: \"dbc:Showers\"", 1, "dbc", "Showers"},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.change);
      // The change goes after the base text because a later FHiCL definition replaces an earlier
      // one; that is how the second cluster_label wins.
      auto const cfg = config::readNuESelectConfig(fhicl::ParameterSet::make(kNuESelect + c.change));
      EXPECT_EQ(cfg._prescale, c.presale);
      EXPECT_EQ(cfg._linelike, 1.5);
      EXPECT_EQ(cfg.clusterTag.label(), c.label);
      EXPECT_EQ(cfg.clusterTag.instance(), c.instance);
    }
  }

  class NuESelectRefused : public ::testing::TestWithParam<RefusalCase> {};
  TEST_P(NuESelectRefused, NamingTheKey)
  {
    kelopyx::testing::expectRefused(GetParam(), kNuESelect,
                                    [](fhicl::ParameterSet const& p) { config::readNuESelectConfig(p); });
  }
  // The flag is true in the rows where PluginConfig.h throws its own art::Exception, and false
  // where the typed get fails. 4294967296 is quoted in full because presale is read as a 64-bit
  // integer before the range check.
  INSTANTIATE_TEST_SUITE_P(
    Settings, NuESelectRefused,
    ::testing::Values(missingKey("cluster_label"), missingKey("instance"), missingKey("LinFitVal"),
                      RefusalCase{"presale 0", "presale: 0", true, "presale must be an integer in [1, 4294967295]"},
                      RefusalCase{"presale negative", "presale: -1", true, "it is -1"},
                      RefusalCase{"presale too large", "presale: 4294967296", true, "it is 4294967296"},
                      RefusalCase{"LinFitVal text", "LinFitVal: \"wide\"", false, "LinFitVal"},
                      RefusalCase{"no label", "cluster_label: \"\"", true, "cluster_label \"\" names no module"},
                      RefusalCase{"too many parts", "cluster_label: \"a:b:c:d\"", true,
                                  "cluster_label \"a:b:c:d\" is no input tag"}),
    [](auto const& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "presale 0" becomes
      // presale_0. Names must still differ after the replacement.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

  TEST(ClusterAnaConfig, ReadsAndRefuses)
  {
    auto const cfg = config::readClusterAnaConfig(fhicl::ParameterSet::make(kClusterAna));
    EXPECT_EQ(cfg.fClusterModule, "clusters");
    EXPECT_EQ(cfg.clusterTag.label(), "clusters");
    kelopyx::testing::expectRefused(missingKey("ClusterModule"), kClusterAna,
                                    [](fhicl::ParameterSet const& p) { config::readClusterAnaConfig(p); });
  }

} // namespace
