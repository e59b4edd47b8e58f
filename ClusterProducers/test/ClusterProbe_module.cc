// ClusterProbe: prints, per event, every cluster of a cluster producer with
// its fields and the hits reached through its cluster-to-hit-list
// association (FindManyP over the cluster list, pointers dereferenced), so
// that a job test can check both.
//
//   probe: { module_type: ClusterProbe cluster_label: "clusters" }
//
// Output lines:
//   event <n> clusters <k> assns <a>
//   cluster <i> x <lo>-<hi> y <lo>-<hi> planes <lo>-<hi> t <lo>-<hi> adc <sum> w <wx>,<wy> extent <e> lists <m> hits <plane/cell/view ...>

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/FindManyP.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "fhiclcpp/ParameterSet.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelotest {

  using kelopyx::Cluster;
  using kelopyx::DAQHit;
  using kelopyx::HitList;

  class ClusterProbe : public art::EDAnalyzer {
  public:
    explicit ClusterProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}, label_{pset.get<std::string>("cluster_label")}
    {}

    void analyze(art::Event const& e) override
    {
      art::InputTag const tag{label_, ""};
      auto const clusters = e.getValidHandle<std::vector<Cluster>>(tag);
      auto const assns = e.getValidHandle<art::Assns<Cluster, HitList>>(tag);
      art::FindManyP<HitList> const lists{clusters, e, tag};
      std::ostringstream os;
      os << "event " << e.event() << " clusters " << clusters->size() << " assns " << assns->size() << "\n";
      for (std::size_t i = 0; i < clusters->size(); ++i) {
        Cluster const& c = (*clusters)[i];
        os << "cluster " << i << " x " << c.LowCellX().val << "-" << c.HighCellX().val << " y " << c.LowCellY().val
           << "-" << c.HighCellY().val << " planes " << c.LowPlane().val << "-" << c.HighPlane().val << " t "
           << c.EarliestTDC().val << "-" << c.LatestTDC().val << " adc " << c.TotalADC() << " w " << c.WidthX()
           << "," << c.WidthY() << " extent " << c.Extent() << " lists " << lists.at(i).size() << " hits";
        for (auto const& list : lists.at(i))
          for (DAQHit const& h : *list)
            os << " " << h.Plane().val << "/" << h.Cell().val << "/" << int(h.View().val);
        os << "\n";
      }
      std::cout << os.str() << std::flush;
    }

  private:
    std::string label_;
  };

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::ClusterProbe)
