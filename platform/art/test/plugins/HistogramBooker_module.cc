// Test analyzer that books, through art::TFileService, a TH1F `<prefix>h1`
// (10 bins on [0, 10), filled with the event number) and a TH2I `<prefix>h2`
// (4 x 4 bins on [0, 4) x [0, 4), filled at (event % 4, event % 2)) in its
// constructor, and one more TH1F `<prefix>late` in beginJob.

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"

#include "TH1F.h"
#include "TH2I.h"

#include <string>

namespace arttest {

  class HistogramBooker : public art::EDAnalyzer {
  public:
    explicit HistogramBooker(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}, prefix_{pset.get<std::string>("prefix", "")}
    {
      art::ServiceHandle<art::TFileService> tfs;
      h1_ = tfs->make<TH1F>((prefix_ + "h1").c_str(), "event numbers", 10, 0., 10.);
      h2_ = tfs->make<TH2I>((prefix_ + "h2").c_str(), "event pattern", 4, 0., 4., 4, 0., 4.);
    }

    void beginJob() override
    {
      art::ServiceHandle<art::TFileService> tfs;
      late_ = tfs->make<TH1F>((prefix_ + "late").c_str(), "booked in beginJob", 2, 0., 2.);
    }

    void analyze(art::Event const& e) override
    {
      h1_->Fill(e.event());
      h2_->Fill(e.event() % 4, e.event() % 2);
      late_->Fill(0.5);
    }

  private:
    std::string prefix_;
    TH1F* h1_{nullptr};
    TH2I* h2_{nullptr};
    TH1F* late_{nullptr};
  };

}

DEFINE_ART_MODULE(arttest::HistogramBooker)
