// kelopyx::SlowMMTrigger: a decision (mask TRIG_ID_DATA_SLOWMONO, 20) for a
// slow straight crossing between two surface hits, found on one hit list
// in time order (the search is in SlowMonopoleSelect.h).  Puts at most one
// decision (std::vector<TriggerDecision>, "") and passes the event exactly
// when it made one; on too few hits in a view, too few contained hits or
// fewer than two surface hits it puts no list at all.
//
//   slowmm: {
//     module_type: SlowMMTrigger
//     prescale:    1                # copied into the decision, not applied
//     hits_label:  "sort"
//     instance:    "TDCSortedHits"
//     hf_min:      0.2              # contained hits per cell width
//     minHits:     10
//     deltP:       3                # planes
//     deltC:       3                # cells
//     sigmaL:      0.1
//     Pmin:        0                # kept, unused
//     Pmax:        895
//     Cmax:        383
//     DistMin:     200              # cell widths
//     vproMin:     1                # ticks per cell width
//     vproMax:     60
//     CPUticks:    1000000          # std::clock units per event
//   }
//
// The budget counts the processor time of the whole process (std::clock),
// other threads included, from the start of each event; std::clock is read
// only once the budget could be spent (BudgetClock.h).
//
// Errors: a bad key is Configuration at construction; a missing hit list
// is ProductNotFound.

#include "ExoticsTriggers/BudgetClock.h"
#include "ExoticsTriggers/SlowMonopoleSelect.h"
#include "ExoticsTriggers/SlowPluginConfig.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace kelopyx {

  class SlowMMTrigger : public art::EDFilter {
  public:
    explicit SlowMMTrigger(fhicl::ParameterSet const& pset);
    ~SlowMMTrigger() override = default;

    bool filter(art::Event& e) override;

  private:
    SlowMMTrigger(fhicl::ParameterSet const& pset, SlowMMTriggerConfig const& c);

    std::uint32_t _prescale;
    std::string _hitslabel;
    std::string _instance;
    float _hf_min;
    std::uint32_t _deltaT{slowmm::kDeltaT};
    std::uint32_t _sigmaT{slowmm::kSigmaT};
    std::uint32_t _minHits;
    float _deltP;
    float _deltC;
    float _sigmaL;
    float _Pmax;
    float _Cmax;
    float _DistMin;
    float _vproMin;
    float _vproMax;
    float _df{slowmm::kDf};
    std::int32_t _CPUticks;
    // Pmin is read and kept with the rest of the settings; no result uses it.
    slowmm::Settings _settings;
    // Processors the budget clock may count, taken once, and its gate on
    // the steady clock, kept from event to event.
    unsigned _cpus{slowmm::BudgetClock::processors()};
    util::SteadyHorizon _gate;
    // The search's working lists, kept from event to event.
    slowmm::Search _search;
  };

  SlowMMTrigger::SlowMMTrigger(fhicl::ParameterSet const& pset)
    : SlowMMTrigger{pset,
                    config::readSlowMMTriggerConfig(config::checkedModuleConfig(pset, config::kSlowMMTriggerKeys))}
  {}

  SlowMMTrigger::SlowMMTrigger(fhicl::ParameterSet const& pset, SlowMMTriggerConfig const& c)
    : art::EDFilter{pset}
    , _prescale{c.settings.prescale}
    , _hitslabel{c.hitsLabel}
    , _instance{c.instance}
    , _hf_min{c.settings.hf_min}
    , _minHits{c.settings.minHits}
    , _deltP{c.settings.deltP}
    , _deltC{c.settings.deltC}
    , _sigmaL{c.settings.sigmaL}
    , _Pmax{c.settings.Pmax}
    , _Cmax{c.settings.Cmax}
    , _DistMin{c.settings.DistMin}
    , _vproMin{c.settings.vproMin}
    , _vproMax{c.settings.vproMax}
    , _CPUticks{c.settings.CPUticks}
    , _settings{c.settings}
  {
    produces<std::vector<TriggerDecision>>();
  }

  bool SlowMMTrigger::filter(art::Event& e)
  {
    slowmm::BudgetClock clock{_CPUticks, _cpus, _gate};
    std::clock_t const start_T = clock();
    auto const hits = e.getValidHandle<HitList>(art::InputTag{_hitslabel, _instance});
    auto const out = _search.run(_settings, *hits, [&clock] { return clock(); }, start_T);
    if (!out.listPut) return false;
    auto list = std::make_unique<std::vector<TriggerDecision>>();
    if (out.decision) list->push_back(*out.decision);
    e.put(std::move(list));
    return out.decision.has_value();
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::SlowMMTrigger)
