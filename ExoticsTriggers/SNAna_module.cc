// kelopyx::SNAna: watches the inputs of the search for bursts of
// low-energy activity.  Reads one slice list (normally Multiplet's
// "Multiplets"), histograms per-hit and per-slice quantities before and
// after its own proximity and size selection (BurstMonitor.h) into the
// histogram file, counts events, slices and hits, and prints the counts at
// the end of the job.  Puts nothing.
//
//   snana: {
//     module_type:    SNAna
//     slice_label:    "multiplet"
//     slice_instance: "Multiplets"
//     MaxPlaneSep:    2     # planes between consecutive hits
//     MaxTDCSep:      64    # ticks between consecutive hits
//     MinSliceSize:   2
//     MaxSliceSize:   3
//   }
//
// Needs services.TFileService.  endJob prints, e.g.
//
//   1 Pre-cut Events 4 Slices 9 Hits
//   1 Events 2 Slices 5 Hits
//
// Errors: a missing or mistyped key, or no TFileService: at construction;
// no slice list "slice_label:slice_instance" in the event: ProductNotFound
// (the event has been counted by then).

#include "ExoticsTriggers/BurstMonitor.h"
#include "ExoticsTriggers/BurstPluginConfig.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"

#include "TH1F.h"

#include <array>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace kelopyx {

  class SNAna : public art::EDAnalyzer {
  public:
    explicit SNAna(fhicl::ParameterSet const& pset);
    ~SNAna() override = default;

    void beginJob() override;
    void analyze(art::Event const& e) override;
    void endJob() override;

  private:
    void make_histo(burst::HistoBooking const& s);

    SNAnaConfig const config_;
    std::map<std::string, TH1F*> h_;                 // by name, owned by the file service
    std::array<TH1F*, burst::kHistoCount> byId_{}; // the same, by burst::Histo
    art::ServiceHandle<art::TFileService> tfs_;
  };

  SNAna::SNAna(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{config::checkedModuleConfig(pset, config::kSNAnaKeys)}
    , config_{config::readSNAnaConfig(pset)}
  {
    config::printSNAnaBanner(std::cout, config_);
  }

  void SNAna::make_histo(burst::HistoBooking const& s)
  {
    std::string const name{s.name};
    TH1F* h = tfs_->make<TH1F>(name.c_str(), std::string{s.title}.c_str(), static_cast<int>(s.bins), s.low, s.high);
    h_[name] = h;
  }

  void SNAna::beginJob()
  {
    for (std::size_t i = 0; i != burst::kHistoCount; ++i) {
      make_histo(burst::kHistos[i]);
      byId_[i] = h_.at(std::string{burst::kHistos[i].name});
    }
  }

  void SNAna::analyze(art::Event const& e)
  {
    art::Handle<std::vector<HitList>> slices;
    e.getByLabel(config_.slice_label, config_.slice_instance, slices);
    auto const fill = [this](burst::Histo h, double x) { byId_[static_cast<std::size_t>(h)]->Fill(x); };
    burst::countEvent(fill);
    burst::monitorSlices(config_.cuts, *slices, fill);
  }

  void SNAna::endJob()
  {
    TH1F const* pre = h_.at("counter_precut");
    TH1F const* sel = h_.at("counter");
    std::cout << pre->GetBinContent(1) << " Pre-cut Events " << pre->GetBinContent(2) << " Slices "
              << pre->GetBinContent(3) << " Hits" << std::endl;
    std::cout << sel->GetBinContent(1) << " Events " << sel->GetBinContent(2) << " Slices " << sel->GetBinContent(3)
              << " Hits" << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::SNAna)
