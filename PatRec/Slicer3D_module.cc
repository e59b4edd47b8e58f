// kelopyx::Slicer3D: cuts every slice of a slice list, view by view, into
// runs of nearby cells (CellGaps.h) and puts the runs as "Tolm3DSlicer".
// Always passes; counts what it read and wrote and prints the counts at
// the end of the job.
//
//   cells: {
//     module_type:   Slicer3D
//     InputLabel:    "space"
//     InputInstance: "TimeSpaceSlice"
//     MaxCellGap:    5    # largest cell step inside a run
//     MinHit:        3    # fewest hits of a view to be cut; runs of MinHit - 1 are put
//   }
//
// The counters are 64-bit: hits in a long job exceed 2^31.

#include "PatRec/PluginConfig.h"
#include "PatRec/CellGaps.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <iostream>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kelopyx {

  class Slicer3D : public art::EDFilter {
  public:
    explicit Slicer3D(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;
    void endJob() override;

    // Sorts `hits` (one view) by cell and appends its runs to `slices`.
    void makeSlice(HitList& hits, std::vector<HitList>& slices);

  private:
    Slicer3DConfig const _config; // _InputLabel, _InputInstance, fMaxCellGap, fMinHit
    std::int64_t _nEvents{0};
    std::int64_t _nInputSlices{0};
    std::int64_t _nOutputSlices{0};
    std::int64_t _nHitsIn{0};
    std::int64_t _nHitsOut{0};
  };

  Slicer3D::Slicer3D(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kSlicer3DKeys)}
    , _config{config::readSlicer3DConfig(pset)}
  {
    produces<std::vector<HitList>>("Tolm3DSlicer");
  }

  void Slicer3D::makeSlice(HitList& hits, std::vector<HitList>& slices)
  {
    _nHitsOut += static_cast<std::int64_t>(AppendCellRuns(hits, _config.cut, slices));
  }

  bool Slicer3D::filter(art::Event& e)
  {
    ++_nEvents;
    art::Handle<std::vector<HitList>> input;
    e.getByLabel(_config._InputLabel, _config._InputInstance, input);
    CellGapCounts counts;
    auto runs = std::make_unique<std::vector<HitList>>(SliceByCellGaps(*input, _config.cut, counts));
    _nInputSlices += static_cast<std::int64_t>(counts.inputSlices);
    _nHitsIn += static_cast<std::int64_t>(counts.hitsIn);
    _nOutputSlices += static_cast<std::int64_t>(counts.outputSlices);
    _nHitsOut += static_cast<std::int64_t>(counts.hitsOut);
    e.put(std::move(runs), "Tolm3DSlicer");
    return true;
  }

  void Slicer3D::endJob()
  {
    auto const line = [](char const* label, std::size_t pad, std::int64_t value) {
      std::cout << '\t' << label << std::string(pad, ' ') << value << '\n';
    };
    std::cout << "=== kelopyx::Slicer3D end ===\n";
    line("# of events:", 13, _nEvents);
    line("# of slices input:", 5, _nInputSlices);
    line("# of slices output:", 4, _nOutputSlices);
    line("# of hits input:", 9, _nHitsIn);
    line("# of hits output:", 8, _nHitsOut);
    std::cout << std::flush;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::Slicer3D)
