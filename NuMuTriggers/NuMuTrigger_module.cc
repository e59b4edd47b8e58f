// kelopyx::NuMuTrigger: selects contained muon-neutrino candidates, one
// slice at a time, from the 3D tracks of the track merger (the cuts are in
// NuMuSelect.h).  One candidate in `prescale` becomes a trigger decision
// (mask TRIG_ID_DATA_NUMU) spanning the TDCs of all the slice's hits.  Puts,
// in every event, possibly empty:
//   * the decisions, in slice order     (std::vector<TriggerDecision>, "")
//   * each decision with its slice      (Assns<TriggerDecision, HitList>, "")
// and passes the event exactly when it made a decision.
//
//   numu: {
//     module_type:                NuMuTrigger
//     prescale:                   1            # at least 1
//     TrackModuleLabel:           "merge"      # 3D tracks, track-to-hit-list and track-to-slice associations
//     TrackInstanceLabel:         ""           # printed only
//     SliceModuleLabel:           "space"
//     SliceInstanceLabel:         "TimeSpaceSlice"
//     TrackToSliceInstanceLabel:  "TrackToSlice"
//     MinPlanesCrossed:           20
//     MinCellsPerView:            10
//     MinCellsToEdge:             10.0
//     SliceBoxXMin: 10  SliceBoxXMax: 373  SliceBoxYMin: 10  SliceBoxYMax: 373  SliceBoxZMin: 10  SliceBoxZMax: 885
//     TrackBoxXMin: 20  TrackBoxXMax: 363  TrackBoxYMin: 20  TrackBoxYMax: 363  TrackBoxZMin: 20  TrackBoxZMax: 875
//     AngularCut: 0.8  EnteringCut: 100  CosmicPID: 0.5  AngleVarCut: 0.4
//     CheckProjectionContainment: true  CheckLowZContainment: true  CheckBoxContainment: true
//     CheckSliceContainment: true  CheckAngle: true  CheckEntering: false  CheckPID: true  CheckAngleVar: true
//     Detector:                   "BASIN"      # or "BASIN_2DB", "PRTX"
//     Verbose:                    false        # trace every event, slice and cut on standard output
//   }
//
// Errors:
//   * prescale 0 or an unknown Detector: Configuration, at construction
//     (after the banner);
//   * no 3D-track-to-slice association "TrackModuleLabel:TrackToSliceInstanceLabel",
//     or no 3D-track-to-hit-list association "TrackModuleLabel" for a slice's
//     tracks: ProductNotFound;
//   * a hit-list association that does not give one entry per track, or a
//     3D track without a hit list: LogicError;
//   * a 3D track or hit list that cannot be read: ProductNotFound.

#include "NuMuTriggers/NuMuSelect.h"
#include "NuMuTriggers/PluginConfig.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/AssnsGroups.h"
#include "PYXUtilities/AssociationUtil.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include "TVector3.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <span>
#include <vector>

namespace kelopyx {

  class NuMuTrigger : public art::EDFilter {
  public:
    explicit NuMuTrigger(fhicl::ParameterSet const& pset);
    ~NuMuTrigger() override = default;

    bool filter(art::Event& e) override;
    void endJob() override;

    // The bounding box of a slice's X-view and Y-view hits (low and high corner).
    void findBoundingBox(HitList const& xz_hits, HitList const& yz_hits, TVector3& start, TVector3& end) const;
    // The projection distance of a track to the walls of the configured detector.
    double n3DCellsToEdge(Track3D const& track, bool entering) const;

  private:
    // One slice's 3D-track references.
    struct SliceTracks {
      art::Event const* event;
      std::span<art::Ptr<Track3D> const> refs;
      std::size_t slice;
    };
    // The event's 3D-track-to-hit-list association, read once it is needed.
    struct TrackHitLists {
      bool read{false};
      bool found{false};
      art::Handle<art::Assns<Track3D, HitList>> assns;
      bool grouped{false};
      art::ProductID collection{};
      util::AssnsGroups<HitList> byTrack; // its storage outlives the event

      void forget()
      {
        read = found = grouped = false;
        assns = {};
      }
    };

    // The records and hit lists of a slice's 3D-track references, in a
    // list kept by the module (valid until the next slice).
    std::span<numu::TrackHits const> tracksWithHits(SliceTracks const& current);
    // Adds the counts of one slice's way through the cuts.
    void count(numu::SliceResult const& result);

    // Every key, read once: _prescale, the labels, _detector and _verbose;
    // _minPlanesCrossed ... _checkAngleVar in its cuts.
    NuMuTriggerConfig const _config;

    // Kept from event to event for their storage: the slices' 3D tracks,
    // the hit lists of the tracks, and one slice's tracks with their hits.
    util::AssnsGroups<Track3D> _tracksOfSlice;
    TrackHitLists _trackHits;
    std::vector<art::Ptr<HitList>> _hitRefs;
    std::vector<numu::TrackHits> _tracks;

    std::uint32_t _nSlices{0};
    std::uint32_t _nPass_slice_containment{0};
    std::uint32_t _nTracks{0};
    std::uint32_t _n3DTracks{0};
    std::uint32_t _nPass_3DTracks{0};
    std::uint32_t _nPass_dX{0};
    std::uint32_t _nPass_dY{0};
    std::uint32_t _nPass_dZ{0};
    std::uint32_t _nPass_projection_containment{0};
    std::uint32_t _nPass_box_containment{0};
    std::uint32_t _nPass_angle{0};
    std::uint32_t _nPass_entering{0};
    std::uint32_t _nPass_cosmic_PID{0};
    std::uint32_t _nPass_angle_var{0};
    std::uint32_t _trigger_counts{0};
    std::uint32_t _prescaled_trigger_counts{0};
  };

  NuMuTrigger::NuMuTrigger(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kNuMuTriggerKeys)}
    , _config{config::readNuMuTriggerConfig(pset, std::cout)}
  {
    produces<std::vector<TriggerDecision>>();
    produces<art::Assns<TriggerDecision, HitList>>();
  }

  void NuMuTrigger::findBoundingBox(HitList const& xz_hits,
                                    HitList const& yz_hits,
                                    TVector3& start,
                                    TVector3& end) const
  {
    numu::findBoundingBox(xz_hits, yz_hits, start, end);
  }

  double NuMuTrigger::n3DCellsToEdge(Track3D const& track, bool entering) const
  {
    return numu::n3DCellsToEdge(track, entering, _config.cuts.detector);
  }

  bool NuMuTrigger::filter(art::Event& e)
  {
    std::ostream* const trace = _config._verbose ? &std::cout : nullptr;
    if (trace) *trace << "=== kelopyx::NuMuTrigger filter. Event: " << e.event() << '\n';

    auto decisions = std::make_unique<std::vector<TriggerDecision>>();
    auto decisionSlice = std::make_unique<art::Assns<TriggerDecision, HitList>>();

    auto const slices =
      e.getValidHandle<std::vector<HitList>>({_config._sliceModuleLabel, _config._sliceInstanceLabel});
    if (trace) *trace << "\tgot " << slices->size() << " slices\n";
    _nSlices += static_cast<std::uint32_t>(slices->size());

    art::InputTag const trackToSlice{_config._trackModuleLabel, _config._trackToSliceInstanceLabel};
    art::Handle<art::Assns<Track3D, HitList>> trackSlices;
    if (!e.getByLabel(trackToSlice, trackSlices))
      throw art::Exception(art::errors::ProductNotFound)
        << "NuMuTrigger: no 3D-track-to-slice association \"" << trackToSlice.encode() << "\" for the slices \""
        << _config._sliceModuleLabel << ":" << _config._sliceInstanceLabel << "\" in this event.\n";
    _tracksOfSlice.fillByRight(*trackSlices, slices.id(), slices->size());
    _trackHits.forget();

    for (std::size_t i = 0; i != slices->size(); ++i) {
      HitList const& slice = (*slices)[i];
      auto const refs = _tracksOfSlice[i];
      SliceTracks const current{&e, refs, i};
      auto const result = numu::selectSliceFrom(
        _config.cuts, i, slice, refs.size(),
        [this, &current]() -> std::span<numu::TrackHits const> { return tracksWithHits(current); }, trace);
      count(result);
      if (!result.candidate()) continue;

      ++_trigger_counts;
      if (!numu::passesPrescale(_trigger_counts, _config._prescale)) continue;
      // A slice without hits has no time span: no decision.
      auto const decision = numu::decisionOverSlice(slice, _config._prescale);
      if (!decision) continue;
      ++_prescaled_trigger_counts;
      if (trace) *trace << "\t\t - not prescaled\n";
      decisions->push_back(*decision);
      util::CreateAssn(*this, e, *decisions, art::Ptr<HitList>{slices, i}, *decisionSlice, util::kLastElement, "");
      if (trace)
        *trace << "\t\t - passed the trigger decision, start time: " << decision->start()
               << ", duration: " << decision->duration() << '\n';
    }

    bool const result = !decisions->empty();
    if (trace)
      *trace << "=== end of kelopyx::NuMuTrigger filter. Trigger decision: " << result << " from "
             << decisions->size() << " passes (associations: " << decisionSlice->size() << ")" << std::endl;
    e.put(std::move(decisions));
    e.put(std::move(decisionSlice));
    return result;
  }

  std::span<numu::TrackHits const> NuMuTrigger::tracksWithHits(SliceTracks const& current)
  {
    art::Event const& e = *current.event;
    auto const refs = current.refs;
    std::size_t const slice = current.slice;
    art::InputTag const trackToHits{_config._trackModuleLabel};
    // The association is read at the first slice that needs it.
    if (!_trackHits.read) {
      _trackHits.read = true;
      _trackHits.found = e.getByLabel(trackToHits, _trackHits.assns);
    }
    if (!_trackHits.found)
      throw art::Exception(art::errors::ProductNotFound)
        << "NuMuTrigger: no 3D-track-to-hit-list association \"" << trackToHits.encode() << "\" for the " << refs.size()
        << " 3D tracks of slice " << slice << " in this event.\n";
    auto const& assns = *_trackHits.assns;
    // The hit lists of the records of the first reference's collection,
    // grouped once; references to any other collection are looked up
    // entry by entry.
    if (!_trackHits.grouped) {
      _trackHits.grouped = true;
      _trackHits.collection = refs.front().id();
      std::size_t size = 0;
      for (auto const& [track, hits] : assns)
        if (track.id() == _trackHits.collection) size = std::max(size, track.key() + 1);
      _trackHits.byTrack.fillByLeft(assns, _trackHits.collection, size);
    }
    // At most one hit list a reference; the first one found, or none.
    auto const hitsOf = [&](art::Ptr<Track3D> const& ref, std::size_t k) -> art::Ptr<HitList> {
      std::size_t n = 0;
      art::Ptr<HitList> found;
      if (ref.id() == _trackHits.collection) {
        if (ref.key() < _trackHits.byTrack.size()) {
          auto const group = _trackHits.byTrack[ref.key()];
          n = group.size();
          if (n != 0) found = group.front();
        }
      }
      else {
        for (auto const& [track, hits] : assns)
          if (track.id() == ref.id() && track.key() == ref.key() && n++ == 0) found = hits;
      }
      if (n > 1)
        throw art::Exception(art::errors::LogicError)
          << "FindOneP: element " << k << " has " << n << " associated objects, not at most one.";
      return found;
    };
    _tracks.clear();
    _hitRefs.clear();
    for (std::size_t k = 0; k != refs.size(); ++k)
      _hitRefs.push_back(hitsOf(refs[k], k));
    for (std::size_t k = 0; k != refs.size(); ++k) {
      Track3D const* track = refs[k].get();
      if (track == nullptr)
        throw art::Exception(art::errors::ProductNotFound)
          << "NuMuTrigger: 3D track " << k << " of slice " << slice << " (association \""
          << _config._trackModuleLabel << ":" << _config._trackToSliceInstanceLabel << "\") cannot be read.\n";
      auto const& hitsRef = _hitRefs[k];
      if (hitsRef.isNull())
        throw art::Exception(art::errors::LogicError)
          << "NuMuTrigger: 3D track " << k << " of slice " << slice << " (element " << refs[k].key()
          << " of its collection) has no hit list in the association \"" << trackToHits.encode() << "\".\n";
      HitList const* hits = hitsRef.get();
      if (hits == nullptr)
        throw art::Exception(art::errors::ProductNotFound)
          << "NuMuTrigger: the hit list of 3D track " << k << " of slice " << slice << " (association \""
          << trackToHits.encode() << "\") cannot be read.\n";
      _tracks.push_back({track, hits});
    }
    return _tracks;
  }

  void NuMuTrigger::count(numu::SliceResult const& result)
  {
    // The counter of each stage, in the stages' order.
    static constexpr std::uint32_t NuMuTrigger::*passed[numu::kStages] = {
      &NuMuTrigger::_nPass_slice_containment,
      &NuMuTrigger::_nPass_3DTracks,
      &NuMuTrigger::_nPass_dX,
      &NuMuTrigger::_nPass_dY,
      &NuMuTrigger::_nPass_dZ,
      &NuMuTrigger::_nPass_projection_containment,
      &NuMuTrigger::_nPass_box_containment,
      &NuMuTrigger::_nPass_angle,
      &NuMuTrigger::_nPass_entering,
      &NuMuTrigger::_nPass_cosmic_PID,
      &NuMuTrigger::_nPass_angle_var};
    for (std::size_t s = 0; s != static_cast<std::size_t>(result.passed); ++s)
      ++(this->*passed[s]);
    _nTracks += result.nTracks;
    _n3DTracks += result.n3DTracks;
  }

  void NuMuTrigger::endJob()
  {
    std::cout << "--- kelopyx::NuMuTrigger endJob" << std::endl
              << "\tNumber of slices seen:          " << _nSlices << std::endl
              << "\t - pass slice containment:      " << _nPass_slice_containment << std::endl
              << "\tNumber of tracks seen:          " << _nTracks << std::endl
              << "\tNumber of 3D tracks seen:       " << _n3DTracks << std::endl
              << "\t - have a 3D track:             " << _nPass_3DTracks << std::endl
              << "\t - pass dX:                     " << _nPass_dX << std::endl
              << "\t - pass dY:                     " << _nPass_dY << std::endl
              << "\t - pass dZ:                     " << _nPass_dZ << std::endl
              << "\t - pass projection containment: " << _nPass_projection_containment << std::endl
              << "\t - pass box containment:        " << _nPass_box_containment << std::endl
              << "\t - pass angle:                  " << _nPass_angle << std::endl
              << "\t - pass entering:               " << _nPass_entering << std::endl
              << "\t - pass cosmic PID:             " << _nPass_cosmic_PID << std::endl
              << "\t - pass angle variable:         " << _nPass_angle_var << std::endl
              << "\t - pass the trigger:            " << _trigger_counts << std::endl
              << "\t              after prescale:   " << _prescaled_trigger_counts << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::NuMuTrigger)
