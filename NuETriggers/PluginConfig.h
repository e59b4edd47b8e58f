#ifndef NuETriggers_PluginConfig_h
#define NuETriggers_PluginConfig_h
// The settings of the NuETriggers modules: the keys each reads and one
// function that reads them all and refuses what cannot work.  Nothing is
// printed.
//
//   NuESelect   cluster_label  string, required: the cluster list and the
//                              cluster-to-hit-list association, "label" or
//                              "label:instance"
//               instance       string, required; names nothing that is read
//               LinFitVal      number, required: a cluster scoring above it
//                              is a candidate
//               presale        integer in [1, 4294967295], default 1: one
//                              candidate in presale makes a decision
//   ClusterAna  ClusterModule  string, required: as cluster_label
//
// A missing key or a value of the wrong kind is the configuration layer's
// own fhicl::exception; a presale out of range, or a label that is no input
// tag, is an art::Exception(Configuration) quoting the value.

#include "NuETriggers/NuESelection.h"

#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelopyx {

  struct NuESelectConfig {
    std::string _clustlabel; // cluster_label
    std::string _instan;     // instance
    double _linelike{0};     // LinFitVal
    std::uint32_t _prescale{1}; // presale
    art::InputTag clusterTag;   // _clustlabel as a tag
  };

  struct ClusterAnaConfig {
    std::string fClusterModule; // ClusterModule
    art::InputTag clusterTag;
  };

  namespace config {

    inline constexpr std::string_view kNuESelectKeys[]{"cluster_label", "instance", "LinFitVal", "presale"};
    inline constexpr std::string_view kClusterAnaKeys[]{"ClusterModule"};

    inline std::uint32_t readPresale(fhicl::ParameterSet const& pset)
    {
      auto const value = pset.get<long long>("presale", 1);
      if (value < 1 || value > 0xFFFFFFFFLL)
        throw art::Exception(art::errors::Configuration)
          << "presale must be an integer in [1, 4294967295] (one candidate in presale makes a decision); it is "
          << value << ".";
      return static_cast<std::uint32_t>(value);
    }

    inline art::InputTag readClusterTag(fhicl::ParameterSet const& pset, std::string const& key)
    {
      auto const text = pset.get<std::string>(key);
      art::InputTag tag;
      try {
        tag = art::InputTag{text};
      }
      catch (art::Exception const& e) {
        throw art::Exception(art::errors::Configuration,
                             key + " \"" + text + "\" is no input tag (\"label\" or \"label:instance\").", e);
      }
      if (tag.label().empty())
        throw art::Exception(art::errors::Configuration)
          << key << " \"" << text << "\" names no module label.";
      return tag;
    }

    inline NuESelectConfig readNuESelectConfig(fhicl::ParameterSet const& pset)
    {
      NuESelectConfig c;
      c._clustlabel = pset.get<std::string>("cluster_label");
      c._instan = pset.get<std::string>("instance");
      c._linelike = pset.get<double>("LinFitVal");
      c._prescale = readPresale(pset);
      c.clusterTag = readClusterTag(pset, "cluster_label");
      return c;
    }

    inline nue::SelectionCuts selectionCuts(NuESelectConfig const& c) { return {c._linelike, c._prescale}; }

    inline ClusterAnaConfig readClusterAnaConfig(fhicl::ParameterSet const& pset)
    {
      ClusterAnaConfig c;
      c.fClusterModule = pset.get<std::string>("ClusterModule");
      c.clusterTag = readClusterTag(pset, "ClusterModule");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
