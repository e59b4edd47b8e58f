// HitListMaker: puts a kelopyx::HitList into every event, either the hits
// written in the configuration or a made-up milliblock (HitGenerator.h).
//
// Written hits (planes, cells and adcs are optional and default to 0, 0
// and 100; when given they must be as long as times):
//
//   make: {
//     module_type: HitListMaker
//     instance: ""                 # optional, "" by default
//     times:  [ 50, 2, 1 ]
//     planes: [  3, 7, 7 ]
//     cells:  [  0, 5, 1 ]
//   }
//
// A hit whose plane fits 0-2047 and cell 0-511 is made on the test stand's
// channel map (view: plane parity, 1 for even); a higher plane is made
// with cell 0 and no channel.  Other planes and cells are refused.
//
// A milliblock a event (every key optional; defaults as shown):
//
//   make: {
//     module_type: HitListMaker
//     milliblock: {
//       noise_hits: 3000  clusters: 10  cluster_hits: 80  cluster_duration: 12
//       time_span: 320000  start_time: 0  seed: 1  order: "shuffled"
//     }
//   }
//
// Event k (counting from 1) gets the milliblock that follows event k - 1:
// its times start at start_time + (k - 1) * time_span and its seed is
// seed + k.

#include "PYXUtilities/ConfigKeys.h"
#include "testing/HitGenerator.h"
#include "testing/TestStand.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx::testing {

  // Every key HitListMaker reads.
  constexpr std::string_view kHitListMakerKeys[]{"instance", "times", "planes", "cells", "adcs", "milliblock"};

  class HitListMaker : public art::EDProducer {
  public:
    explicit HitListMaker(fhicl::ParameterSet const& pset);

    void produce(art::Event& e) override;

  private:
    static HitList writtenHits(fhicl::ParameterSet const& pset);
    static MilliblockSettings milliblockSettings(fhicl::ParameterSet const& table);

    std::string instance_;
    HitList hits_;
    std::optional<MilliblockSettings> milliblock_;
  };

  HitListMaker::HitListMaker(fhicl::ParameterSet const& pset)
    : art::EDProducer{kelopyx::config::checkedModuleConfig(pset, kHitListMakerKeys)}
    , instance_{pset.get<std::string>("instance", "")}
  {
    bool const written = pset.has_key("times");
    bool const generated = pset.has_key("milliblock");
    if (written == generated)
      throw art::Exception(art::errors::Configuration)
        << "HitListMaker needs exactly one of 'times' (written hits) and 'milliblock' (made-up hits).";
    if (written)
      hits_ = writtenHits(pset);
    else
      milliblock_ = milliblockSettings(pset.get<fhicl::ParameterSet>("milliblock"));
    produces<HitList>(instance_);
  }

  HitList HitListMaker::writtenHits(fhicl::ParameterSet const& pset)
  {
    auto const times = pset.get<std::vector<std::uint64_t>>("times");
    auto column = [&](char const* key, std::uint32_t fill) {
      auto values = pset.get<std::vector<std::uint32_t>>(key, std::vector<std::uint32_t>(times.size(), fill));
      if (values.size() != times.size())
        throw art::Exception(art::errors::Configuration)
          << "HitListMaker: '" << key << "' holds " << values.size() << " values but 'times' holds "
          << times.size() << ".";
      return values;
    };
    auto const planes = column("planes", 0);
    auto const cells = column("cells", 0);
    auto const adcs = column("adcs", 100);

    HitList hits;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (planes[i] > 0xFFFF || cells[i] > 0xFFFF || adcs[i] > 0xFFFF || (planes[i] > 2047 && cells[i] != 0) ||
          cells[i] > 511)
        throw art::Exception(art::errors::Configuration)
          << "HitListMaker: hit " << i << " (plane " << planes[i] << ", cell " << cells[i] << ", adc " << adcs[i]
          << ") cannot be made: planes 0-2047 take cells 0-511, higher planes (to 65535) only cell 0.";
      auto const adc = ADC{static_cast<ADC::value_type>(adcs[i])};
      if (planes[i] <= 2047) {
        std::uint32_t const view = planes[i] % 2 == 0 ? 1 : 2;
        hits.emplace_back(loom::kTEST_STAND, testStandChannel(planes[i], cells[i], view), adc, TDC{times[i]});
      }
      else {
        hits.emplace_back(TDC{times[i]}, adc, Plane{static_cast<Plane::value_type>(planes[i])});
      }
    }
    return hits;
  }

  MilliblockSettings HitListMaker::milliblockSettings(fhicl::ParameterSet const& t)
  {
    MilliblockSettings s;
    s.noise_hits = t.get<std::size_t>("noise_hits", s.noise_hits);
    s.clusters = t.get<std::size_t>("clusters", s.clusters);
    s.cluster_hits = t.get<std::size_t>("cluster_hits", s.cluster_hits);
    s.cluster_duration = t.get<std::uint64_t>("cluster_duration", s.cluster_duration);
    s.time_span = t.get<std::uint64_t>("time_span", s.time_span);
    s.start_time = t.get<std::uint64_t>("start_time", s.start_time);
    s.seed = t.get<std::uint64_t>("seed", s.seed);
    try {
      s.order = hitOrderFromName(t.get<std::string>("order", "shuffled"));
      if (s.time_span == 0 || (s.clusters > 0 && s.time_span <= s.cluster_duration))
        throw std::invalid_argument("time_span must be above 0 and exceed cluster_duration");
    }
    catch (std::invalid_argument const& e) {
      throw art::Exception(art::errors::Configuration) << "HitListMaker milliblock: " << e.what();
    }
    return s;
  }

  void HitListMaker::produce(art::Event& e)
  {
    if (!milliblock_) {
      e.put(std::make_unique<HitList>(hits_), instance_);
      return;
    }
    MilliblockSettings settings = *milliblock_;
    std::uint64_t const k = e.event();
    settings.start_time += (k - 1) * settings.time_span;
    settings.seed += k;
    e.put(std::make_unique<HitList>(makeMilliblock(settings)), instance_);
  }

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::HitListMaker)
