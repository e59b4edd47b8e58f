// SliceDecisionCheck: compares a trigger's decision list and its
// association of each decision with a slice against the decisions written
// in the job file, event by event; any difference stops the job with a
// cet::exception("SliceDecisionCheck") that names it.
//
//   check: {
//     module_type: SliceDecisionCheck
//     decisions: "numu"                  # label of the decision list and of its association (instance "")
//     slices: "merge:TimeSpaceSlice"     # the slice list the association points into
//     mask: 17                           # of every decision
//     prescale: 1                        # of every decision
//     events: [                          # entry k for the k-th event seen; every event must have one
//       { decisions: [ { slice: 0 start: 1000 duration: 500 } ] },
//       { decisions: [ ] }
//     ]
//   }
//
// Checked: the number of decisions; each decision's start, duration, mask,
// prescale and extra information (0); the association holds exactly
// (decision k, its slice) for every k in order, both references reaching
// the elements of the products read; at the end of the job, that every
// entry of `events` was used.  A line per event on standard output:
//
//   SliceDecisionCheck: event 2: 1 decisions as expected

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Utilities/InputTag.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelotest {

  using kelopyx::HitList;
  using kelopyx::TriggerDecision;

  class SliceDecisionCheck : public art::EDAnalyzer {
  public:
    explicit SliceDecisionCheck(fhicl::ParameterSet const& pset);
    void analyze(art::Event const& e) override;
    void endJob() override;

  private:
    struct Expected {
      std::size_t slice;
      std::uint64_t start;
      std::uint64_t duration;
    };

    [[noreturn]] void fail(art::Event const& e, std::string const& what) const
    {
      throw cet::exception("SliceDecisionCheck") << "event " << e.event() << ": " << what << "\n";
    }

    std::string label_;
    art::InputTag slices_;
    std::uint32_t mask_;
    std::uint32_t prescale_;
    std::vector<std::vector<Expected>> events_;
    std::size_t seen_{0};
  };

  SliceDecisionCheck::SliceDecisionCheck(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{pset}
    , label_{pset.get<std::string>("decisions")}
    , slices_{pset.get<std::string>("slices")}
    , mask_{pset.get<std::uint32_t>("mask")}
    , prescale_{pset.get<std::uint32_t>("prescale")}
  {
    for (auto const& ev : pset.get<std::vector<fhicl::ParameterSet>>("events")) {
      events_.emplace_back();
      for (auto const& d : ev.get<std::vector<fhicl::ParameterSet>>("decisions"))
        events_.back().push_back(
          {d.get<std::size_t>("slice"), d.get<std::uint64_t>("start"), d.get<std::uint64_t>("duration")});
    }
  }

  void SliceDecisionCheck::analyze(art::Event const& e)
  {
    if (seen_ == events_.size()) fail(e, "no expectation written for event number " + std::to_string(seen_ + 1));
    auto const& want = events_[seen_++];
    auto const decisions = e.getValidHandle<std::vector<TriggerDecision>>(art::InputTag{label_, ""});
    auto const assns = e.getValidHandle<art::Assns<TriggerDecision, HitList>>(art::InputTag{label_, ""});
    auto const slices = e.getValidHandle<std::vector<HitList>>(slices_);

    if (decisions->size() != want.size() || assns->size() != want.size())
      fail(e, std::to_string(decisions->size()) + " decisions and " + std::to_string(assns->size()) +
                " association entries, expected " + std::to_string(want.size()));
    for (std::size_t k = 0; k != want.size(); ++k) {
      auto const& d = (*decisions)[k];
      std::ostringstream got;
      got << "decision " << k << ": start " << d.start() << " duration " << d.duration() << " mask " << d.mask()
          << " prescale " << d.prescale() << " extra " << d.extra_info();
      if (d.start() != want[k].start || d.duration() != want[k].duration || d.mask() != mask_ ||
          d.prescale() != prescale_ || d.extra_info() != 0)
        fail(e, got.str());
      auto const& [left, right] = (*assns)[k];
      if (left.key() != k || left.get() != &d || right.key() != want[k].slice || right.id() != slices.id() ||
          right.get() != &(*slices)[want[k].slice])
        fail(e, "association entry " + std::to_string(k) + " is (" + std::to_string(left.key()) + ", " +
                  std::to_string(right.key()) + "), expected slice " + std::to_string(want[k].slice));
    }
    std::cout << "SliceDecisionCheck: event " << e.event() << ": " << want.size() << " decisions as expected"
              << std::endl;
  }

  void SliceDecisionCheck::endJob()
  {
    if (seen_ != events_.size())
      throw cet::exception("SliceDecisionCheck")
        << "saw " << seen_ << " events, expectations for " << events_.size() << "\n";
  }

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::SliceDecisionCheck)
