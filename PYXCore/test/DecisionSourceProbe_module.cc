// DecisionSourceProbe: for every decision of the whole menu, the hits it
// was made from, so that a job test can check that the decision's window
// holds them.  One line per decision on standard output:
//
//   source: event 2 from fastmm trigger 19 start S duration D of slice 14 hits 130 first F last L
//   source: event 2 from nue trigger 18 start S duration D none
//
// first and last are the earliest and the latest hit time of the source
// (64 MHz ticks); "none" when no source was found, which is a fault of its
// own.  How the source is found, per trigger:
//
//   numu     the slice the decision is associated with (Assns<TriggerDecision,
//            HitList> under the trigger's label)
//   fastmm   the slices of `fastmm_slices` that the fast-monopole selection
//            accepts with the trigger's own settings (`fastmm_config`, its
//            module table): with prescale 1 the k-th accepted slice makes
//            the k-th decision
//   nue      the clusters of `nue_clusters` whose hit lists score above the
//            trigger's LinFitVal (`nue_config`, its module table), k-th to
//            k-th in the same way
//   shadow   among the 3D tracks of `shadow_tracks` whose hits reach into
//            the window, the one whose hits are centred nearest the window's
//            middle (the trigger's random draws cannot be repeated; a window
//            is its track's hits with a margin on each side, and cosmic
//            muons come every 10 us or so)
//   slow     (each label of `slow`) the hits of `hits` inside the window:
//            their number is printed as "holds N"; the test compares the
//            window with the injected monopole's truth
//
//   probe: {
//     module_type: DecisionSourceProbe
//     numu: "numu"
//     fastmm: "fastmm"            fastmm_slices: "space:TimeSpaceSlice"
//     fastmm_config: @local::kelopyx_fastmm
//     nue: "nue"                  nue_clusters: "clusters"
//     nue_config: @local::kelopyx_nueselect
//     shadow: "shadow"            shadow_tracks: "merge"
//     slow: [ "slowmm", "slowsearch" ]
//     hits: "sort:TDCSortedHits"
//   }

#include "ExoticsTriggers/FastMonopoleSelect.h"
#include "ExoticsTriggers/FastPluginConfig.h"
#include "NuETriggers/NuESelection.h"
#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/FindOneP.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelotest {

  constexpr std::string_view kDecisionSourceProbeKeys[]{
    "numu", "fastmm", "fastmm_slices", "fastmm_config", "nue", "nue_clusters", "nue_config",
    "shadow", "shadow_tracks", "slow", "hits"};

  class DecisionSourceProbe : public art::EDAnalyzer {
  public:
    explicit DecisionSourceProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kDecisionSourceProbeKeys)}
      , numu_{pset.get<std::string>("numu")}
      , fastmm_{pset.get<std::string>("fastmm")}
      , fastmmSlices_{pset.get<std::string>("fastmm_slices")}
      , fastmmCuts_{kelopyx::config::readFastMMTriggerConfig(pset.get<fhicl::ParameterSet>("fastmm_config")).cuts}
      , nue_{pset.get<std::string>("nue")}
      , nueClusters_{pset.get<std::string>("nue_clusters")}
      , nueCut_{pset.get<fhicl::ParameterSet>("nue_config").get<double>("LinFitVal")}
      , shadow_{pset.get<std::string>("shadow")}
      , shadowTracks_{pset.get<std::string>("shadow_tracks")}
      , slow_{pset.get<std::vector<std::string>>("slow")}
      , hits_{pset.get<std::string>("hits")}
    {}

    void analyze(art::Event const& e) override
    {
      numu(e);
      fastmm(e);
      nue(e);
      shadow(e);
      for (auto const& label : slow_) slow(e, label);
    }

  private:
    using Decisions = std::vector<kelopyx::TriggerDecision>;

    struct Span {
      std::size_t hits;
      std::uint64_t first, last;
    };

    static std::optional<Span> span(kelopyx::HitList const* hits)
    {
      if (hits == nullptr || hits->empty()) return std::nullopt;
      auto const [lo, hi] = std::minmax_element(hits->begin(), hits->end(), [](auto const& a, auto const& b) {
        return a.TDC().val < b.TDC().val;
      });
      return Span{hits->size(), lo->TDC().val, hi->TDC().val};
    }

    // How far the middle of a source's hits lies from the middle of the
    // window, in half ticks.
    static std::uint64_t offCentre(Span const& s, kelopyx::TriggerDecision const& d)
    {
      std::uint64_t const a = s.first + s.last, b = 2 * d.start() + d.duration();
      return a > b ? a - b : b - a;
    }

    static void print(art::Event const& e, std::string const& label, kelopyx::TriggerDecision const& d,
                      std::string const& what)
    {
      std::cout << "source: event " << e.event() << " from " << label << " trigger " << d.mask() << " start "
                << d.start() << " duration " << d.duration() << " " << what << std::endl;
    }

    static std::string of(std::string const& kind, std::size_t index, std::optional<Span> const& s)
    {
      if (!s) return "none";
      std::ostringstream out;
      out << "of " << kind << " " << index << " hits " << s->hits << " first " << s->first << " last " << s->last;
      return out.str();
    }

    void numu(art::Event const& e) const
    {
      auto const decisions = e.getValidHandle<Decisions>(art::InputTag{numu_});
      art::FindOneP<kelopyx::HitList> const sliceOf{decisions, e, art::InputTag{numu_}};
      for (std::size_t i = 0; i != decisions->size(); ++i) {
        auto const slice = sliceOf.isValid() ? sliceOf.at(i) : art::Ptr<kelopyx::HitList>{};
        print(e, numu_, (*decisions)[i], of("slice", slice ? slice.key() : 0, span(slice.get())));
      }
    }

    void fastmm(art::Event const& e) const
    {
      auto const decisions = e.getValidHandle<Decisions>(art::InputTag{fastmm_});
      auto const& slices = *e.getValidHandle<std::vector<kelopyx::HitList>>(art::InputTag{fastmmSlices_});
      std::vector<std::size_t> accepted;
      for (std::size_t i = 0; i != slices.size(); ++i)
        if (kelopyx::fastmm::selectSlice(fastmmCuts_, slices[i]) == kelopyx::fastmm::Verdict::accepted)
          accepted.push_back(i);
      for (std::size_t k = 0; k != decisions->size(); ++k) {
        bool const found = k < accepted.size();
        print(e, fastmm_, (*decisions)[k],
              found ? of("slice", accepted[k], span(&slices[accepted[k]])) : std::string{"none"});
      }
    }

    void nue(art::Event const& e)
    {
      auto const clusters = e.getValidHandle<std::vector<kelopyx::Cluster>>(art::InputTag{nueClusters_});
      art::FindOneP<kelopyx::HitList> const hitsOf{clusters, e, art::InputTag{nueClusters_}};
      std::vector<std::size_t> accepted;
      for (std::size_t i = 0; i != clusters->size(); ++i) {
        auto const hits = hitsOf.isValid() ? hitsOf.at(i) : art::Ptr<kelopyx::HitList>{};
        if (!hits) continue;
        if (kelopyx::nue::isCandidate(scorer_.score(*hits).threeDFit, nueCut_)) accepted.push_back(i);
      }
      // No decision list when the cluster list is empty: nothing to look at.
      art::Handle<Decisions> decisions;
      if (!e.getByLabel(art::InputTag{nue_}, decisions)) return;
      for (std::size_t k = 0; k != decisions->size(); ++k) {
        bool const found = k < accepted.size();
        print(e, nue_, (*decisions)[k],
              found ? of("cluster", accepted[k], span(hitsOf.at(accepted[k]).get())) : std::string{"none"});
      }
    }

    void shadow(art::Event const& e) const
    {
      auto const decisions = e.getValidHandle<Decisions>(art::InputTag{shadow_});
      auto const tracks = e.getValidHandle<std::vector<kelopyx::Track3D>>(art::InputTag{shadowTracks_});
      art::FindOneP<kelopyx::HitList> const hitsOf{tracks, e, art::InputTag{shadowTracks_}};
      for (auto const& d : *decisions) {
        std::uint64_t const start = d.start(), end = start + d.duration();
        std::optional<Span> best;
        std::size_t bestIndex = 0;
        for (std::size_t i = 0; hitsOf.isValid() && i != tracks->size(); ++i) {
          auto const hits = hitsOf.at(i);
          if (!hits) continue;
          bool const reaches = std::any_of(hits->begin(), hits->end(), [&](auto const& h) {
            return start <= h.TDC().val && h.TDC().val <= end;
          });
          if (!reaches) continue;
          auto const s = span(hits.get());
          if (s && (!best || offCentre(*s, d) < offCentre(*best, d))) {
            best = s;
            bestIndex = i;
          }
        }
        print(e, shadow_, d, of("track", bestIndex, best));
      }
    }

    void slow(art::Event const& e, std::string const& label) const
    {
      auto const& hits = *e.getValidHandle<kelopyx::HitList>(art::InputTag{hits_});
      // No decision list on SlowMMTrigger's early exits.
      art::Handle<Decisions> decisions;
      if (!e.getByLabel(art::InputTag{label}, decisions)) return;
      for (auto const& d : *decisions) {
        std::uint64_t const start = d.start(), end = start + d.duration();
        auto const inside = std::count_if(hits.begin(), hits.end(), [&](auto const& h) {
          return start <= h.TDC().val && h.TDC().val <= end;
        });
        print(e, label, d, "holds " + std::to_string(inside));
      }
    }

    std::string numu_, fastmm_, fastmmSlices_;
    kelopyx::fastmm::Cuts fastmmCuts_;
    std::string nue_, nueClusters_;
    double nueCut_;
    std::string shadow_, shadowTracks_;
    std::vector<std::string> slow_;
    std::string hits_;
    kelopyx::nue::LineScorer scorer_;
  };

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::DecisionSourceProbe)
