#ifndef ClusterProducers_DBClusterMakerConfig_h
#define ClusterProducers_DBClusterMakerConfig_h
// The settings of DBClusterMaker, read in one place.
//
//   slices_label     string, required: module label of DBSlicer
//   slices_instance  string, default "DBSCANSlicesComb": its paired list
//   MinHits          integer 1-4294967295, default 1: fewer hits, no cluster

#include "PYXUtilities/ConfigKeys.h"

#include "fhiclcpp/ParameterSet.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kelopyx::config {

  inline constexpr std::string_view kDBClusterMakerKeys[]{"slices_label", "slices_instance", "MinHits"};

  struct DBClusterMakerConfig {
    std::string slicesLabel;
    std::string slicesInstance;
    std::size_t minHits;
  };

  inline DBClusterMakerConfig readDBClusterMakerConfig(fhicl::ParameterSet const& pset)
  {
    return {pset.get<std::string>("slices_label"),
            pset.get<std::string>("slices_instance", "DBSCANSlicesComb"),
            pset.has_key("MinHits") ? static_cast<std::size_t>(readIntegerIn(pset, "MinHits", 1, 4294967295LL)) : 1};
  }

} // namespace kelopyx::config

#endif
