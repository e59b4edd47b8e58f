#ifndef ClusterProducers_DBClusterMakerConfig_h
#define ClusterProducers_DBClusterMakerConfig_h
// The settings of DBClusterMaker, read in one place.
//
//   slices_label   string, required: module label of DBSlicer
//   x_instance     string, default "DBSCANSlicesX": its X clusters
//   y_instance     string, default "DBSCANSlicesY": its Y clusters
//   MinHits        integer 1-4294967295, default 1: a view's cluster of
//                  fewer hits is not paired
//   MaxSpan        integer 0-4294967295 ticks, required: a view's entry
//                  spanning longer is not a cluster (the noise entry)
//   TimeTolerance  integer 0-4294967295 ticks, default 0: largest gap
//                  between the time ranges of a pair
//   PlaneGap       integer 0-65535, default 1: largest gap between the
//                  plane ranges of a pair (X and Y planes alternate, so
//                  neighbouring clusters are 1 apart)

#include "ClusterProducers/ClusterBuilder.h"
#include "PYXUtilities/ConfigKeys.h"

#include "fhiclcpp/ParameterSet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelopyx::config {

  inline constexpr std::string_view kDBClusterMakerKeys[]{"slices_label", "x_instance",    "y_instance", "MinHits",
                                                          "MaxSpan",      "TimeTolerance", "PlaneGap"};

  struct DBClusterMakerConfig {
    std::string slicesLabel;
    std::string xInstance;
    std::string yInstance;
    PairingSettings pairing;
  };

  inline DBClusterMakerConfig readDBClusterMakerConfig(fhicl::ParameterSet const& pset)
  {
    auto optional = [&](std::string const& key, long long high, long long fallback) {
      return pset.has_key(key) ? readIntegerIn(pset, key, 0, high) : fallback;
    };
    DBClusterMakerConfig c{pset.get<std::string>("slices_label"),
                           pset.get<std::string>("x_instance", "DBSCANSlicesX"),
                           pset.get<std::string>("y_instance", "DBSCANSlicesY"),
                           {}};
    c.pairing.minHits =
      pset.has_key("MinHits") ? static_cast<std::size_t>(readIntegerIn(pset, "MinHits", 1, 4294967295LL)) : 1;
    c.pairing.maxSpan = static_cast<std::uint64_t>(readIntegerIn(pset, "MaxSpan", 0, 4294967295LL));
    c.pairing.timeTolerance = static_cast<std::uint64_t>(optional("TimeTolerance", 4294967295LL, 0));
    c.pairing.planeGap = static_cast<std::uint64_t>(optional("PlaneGap", 65535, 1));
    return c;
  }

} // namespace kelopyx::config

#endif
