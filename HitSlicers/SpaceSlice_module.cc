// kelopyx::SpaceSlice: cuts every group of a time-grouped hit list where
// consecutive planes lie more than MaxZGap apart, keeps the pieces with
// more than MinHits hits (see PlaneGaps.h) and puts them as the slice list
// "TimeSpaceSlice".
//
//   space: {
//     module_type: SpaceSlice
//     gh_label:    "cull"            # module label of the grouped hit list
//     instance:    "TDCSliceClean"   # its instance name
//     MaxZGap:     4                 # largest plane step inside a slice
//     MinHits:     7                 # a slice holds more than this many hits
//   }
//
// MinHits is kept as unsigned 32-bit (-1 keeps nothing), unlike
// RemoveNoise's, which asks for at least MinHits.  Always passes.

#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/SlicerConfig.h"
#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx {

  namespace {
    // Every key SpaceSlice reads.
    constexpr std::string_view kKeys[]{"gh_label", "instance", "MaxZGap", "MinHits"};

    std::int32_t readMaxZGap(fhicl::ParameterSet const& pset)
    {
      auto const value = pset.get<long long>("MaxZGap");
      if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw art::Exception(art::errors::Configuration)
          << "MaxZGap must be an integer in [-2147483648, 2147483647]; it is " << value << ".";
      return static_cast<std::int32_t>(value);
    }
  } // namespace

  class SpaceSlice : public art::EDFilter {
  public:
    explicit SpaceSlice(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

  private:
    std::string _ghlabel;
    std::string _instance;
    std::int32_t fMaxZGap;
    std::uint32_t fMinHits;
  };

  SpaceSlice::SpaceSlice(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, kKeys)}
    , _ghlabel{pset.get<std::string>("gh_label")}
    , _instance{pset.get<std::string>("instance")}
    , fMaxZGap{readMaxZGap(pset)}
    , fMinHits{slicerconfig::readMinHits(pset)}
  {
    produces<std::vector<HitList>>("TimeSpaceSlice");
  }

  bool SpaceSlice::filter(art::Event& e)
  {
    art::Handle<GroupedHitList<TDC>> groups;
    e.getByLabel(_ghlabel, _instance, groups);
    e.put(std::make_unique<std::vector<HitList>>(SliceAtPlaneGaps(*groups, fMaxZGap, fMinHits)), "TimeSpaceSlice");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::SpaceSlice)
