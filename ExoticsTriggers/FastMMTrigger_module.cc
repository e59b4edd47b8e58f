// kelopyx::FastMMTrigger: looks for fast magnetic monopoles, straight and
// heavily ionising particles that cross the detector from face to face.
// Every slice of one slice list is judged by itself (the cuts are in
// FastMonopoleSelect.h); one accepted slice in `prescale`, counted over
// the whole job, becomes a decision (mask TRIG_ID_DATA_FASTMONO) over the
// time span of the slice's hits.  Puts, in every event, possibly empty,
// the decisions in slice order (std::vector<TriggerDecision>, ""), and
// passes the event exactly when it made a decision.  Writes no text.
//
//   fastmm: {
//     module_type:    FastMMTrigger
//     prescale:       1                  # at least 1
//     slice_label:    "space"
//     slice_instance: "TimeSpaceSlice"   # slices with both views, time span per view
//     ADC_thr:        1500               # a hit above this is a high hit
//     mean_ADCthr:    600                # the slice's ADC sum must exceed this times its hits
//     x_min: 0  x_max: 383  y_min: 0  y_max: 383  z_min: 0  z_max: 895
//     x_delt: 10  y_delt: 10  z_delt: 10 # outer margins
//     N_sh:           10                 # strictly more high hits than this
//     sigma_P:        10                 # planes the two views must share
//     T_Buffer:       0                  # changes no decision
//   }
//
// Errors:
//   * prescale 0: Configuration, at construction;
//   * no slice list "slice_label:slice_instance" in the event: ProductNotFound.

#include "ExoticsTriggers/FastMonopoleSelect.h"
#include "ExoticsTriggers/FastPluginConfig.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelopyx {

  class FastMMTrigger : public art::EDFilter {
  public:
    explicit FastMMTrigger(fhicl::ParameterSet const& pset);
    ~FastMMTrigger() override = default;

    bool filter(art::Event& e) override;

  private:
    // Every key, read once: _prescale, _slicelabel, _sliceinstance, the
    // cuts, _TBuffer.
    FastMMTriggerConfig const _config;
    // Accepted slices of the job so far.
    std::uint32_t _trigger_counts{0};
  };

  FastMMTrigger::FastMMTrigger(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kFastMMTriggerKeys)}
    , _config{config::readFastMMTriggerConfig(pset)}
  {
    produces<std::vector<TriggerDecision>>();
  }

  bool FastMMTrigger::filter(art::Event& e)
  {
    auto decisions = std::make_unique<std::vector<TriggerDecision>>();
    auto const slices = e.getValidHandle<std::vector<HitList>>({_config._slicelabel, _config._sliceinstance});

    bool result = false;
    for (HitList const& slice : *slices) {
      fastmm::SliceSummary summary;
      if (fastmm::selectSlice(_config.cuts, slice, &summary) != fastmm::Verdict::accepted) continue;
      ++_trigger_counts;
      if (!fastmm::passesPrescale(_trigger_counts, _config._prescale)) continue;
      decisions->push_back(fastmm::decisionFor(summary, _config._prescale));
      result = true;
    }

    e.put(std::move(decisions));
    return result;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::FastMMTrigger)
