// Test analyzer that books, through art::TFileService, a TH1F `<prefix>h1`
// (10 bins on [0, 10), filled with the event number) and a TH2I `<prefix>h2`
// (4 x 4 bins on [0, 4) x [0, 4), filled at (event % 4, event % 2)) in its
// constructor, and one more TH1F `<prefix>late` (2 bins on [0, 2), filled
// at 0.5) in beginJob.
//
// With `subdir: "<name>"` it also makes the subdirectory <name> of its
// directory, with a TH1D `inner` (5 bins on [0, 5), filled with event % 5),
// and in that one the subdirectory "deeper" with a TH1I `deep` (3 bins on
// [0, 3), filled at event % 3).
//
// With `mapEvery: N` (N > 0) it books, like the noise calibration, a TH2I
// "h_<e>" titled "Noise, event #<e>" with 896 x 384 bins on [0, 896) x
// [0, 384) at the events e = 1, N + 1, 2N + 1, ...; every event fills the
// newest map once at (e % 896 + 0.5, 7e % 384 + 0.5).

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"

#include "TH1D.h"
#include "TH1F.h"
#include "TH1I.h"
#include "TH2I.h"

#include <string>

namespace arttest {

  class HistogramBooker : public art::EDAnalyzer {
  public:
    explicit HistogramBooker(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}
      , prefix_{pset.get<std::string>("prefix", "")}
      , mapEvery_{pset.get<unsigned>("mapEvery", 0)}
    {
      art::ServiceHandle<art::TFileService> tfs;
      h1_ = tfs->make<TH1F>((prefix_ + "h1").c_str(), "event numbers", 10, 0., 10.);
      h2_ = tfs->make<TH2I>((prefix_ + "h2").c_str(), "event pattern", 4, 0., 4., 4, 0., 4.);
      auto const subdir = pset.get<std::string>("subdir", "");
      if (!subdir.empty()) {
        art::TFileDirectory const sub = tfs->mkdir(subdir, "inner histograms");
        inner_ = sub.make<TH1D>("inner", "event % 5", 5, 0., 5.);
        deep_ = sub.mkdir("deeper").make<TH1I>("deep", "event % 3", 3, 0., 3.);
      }
    }

    void beginJob() override
    {
      art::ServiceHandle<art::TFileService> tfs;
      late_ = tfs->make<TH1F>((prefix_ + "late").c_str(), "booked in beginJob", 2, 0., 2.);
    }

    void analyze(art::Event const& e) override
    {
      auto const n = e.event();
      h1_->Fill(n);
      h2_->Fill(n % 4, n % 2);
      late_->Fill(0.5);
      if (inner_ != nullptr) inner_->Fill(n % 5);
      if (deep_ != nullptr) deep_->Fill(n % 3);
      if (mapEvery_ > 0) {
        if ((n - 1) % mapEvery_ == 0) {
          auto const id = std::to_string(n);
          map_ = art::ServiceHandle<art::TFileService>{}->make<TH2I>(
            ("h_" + id).c_str(), ("Noise, event #" + id).c_str(), 896, 0., 896., 384, 0., 384.);
        }
        if (map_ != nullptr) map_->Fill(n % 896 + 0.5, (7 * n) % 384 + 0.5);
      }
    }

  private:
    std::string prefix_;
    unsigned mapEvery_;
    TH1F* h1_{nullptr};
    TH2I* h2_{nullptr};
    TH1F* late_{nullptr};
    TH1D* inner_{nullptr};
    TH1I* deep_{nullptr};
    TH2I* map_{nullptr};
  };

}

DEFINE_ART_MODULE(arttest::HistogramBooker)
