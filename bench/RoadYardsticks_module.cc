// kelopyx::bench::RoadYardsticks: an analyzer for the main-road benchmark
// that times, on each event's own hit list and on the framework thread's
// processor clock, two yardsticks against which the job's time is read:
//
//   sort    a copy of the hit list, then std::sort of the copy in time
//           order (CompareDAQHit<TDC>)
//   memcpy  a memcpy of the list's bytes
//
// Both write into lists the analyzer keeps from event to event (grown, and
// so touched, before the timing when they are short), so that neither
// pays for the allocator or for fresh pages: the yardsticks follow the
// processor and its caches, not the state of the heap.
//
// Both run back to back in the same process, on the same processor and in
// the same minutes as the modules they measure, so a figure divided by the
// sort stays put when the machine's speed moves.  One line per event, in
// the order of the events, written as the event ends:
//
//   event hits sort memcpy          (the times in microseconds)
//
//   yardstick: {
//     module_type:   RoadYardsticks
//     hits_label:    "daq"          # the hit list to time them on
//     hits_instance: ""
//     fileName:      "yardsticks.txt"
//   }
//
// Puts nothing.  Errors: a missing or unknown key, or a file that cannot be
// written: at construction; no such hit list in the event: ProductNotFound.

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx::bench {

  // Every key RoadYardsticks reads.
  inline constexpr std::string_view kRoadYardsticksKeys[]{"hits_label", "hits_instance", "fileName"};

  class RoadYardsticks : public art::EDAnalyzer {
  public:
    explicit RoadYardsticks(fhicl::ParameterSet const& pset);

    void analyze(art::Event const& e) override;

  private:
    static double now()
    {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
    }

    art::InputTag _hits;
    std::string _fileName;
    std::ofstream _out;
    HitList _sorted;                // the sort's copy, kept from event to event
    std::vector<std::byte> _buffer; // the memcpy's destination, kept likewise
    long _events = 0;
  };

  RoadYardsticks::RoadYardsticks(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{config::checkedModuleConfig(pset, kRoadYardsticksKeys)}
    , _hits{pset.get<std::string>("hits_label"), pset.get<std::string>("hits_instance")}
    , _fileName{pset.get<std::string>("fileName")}
    , _out{_fileName}
  {
    if (!_out)
      throw art::Exception(art::errors::FileOpenError) << "RoadYardsticks: cannot write \"" << _fileName << "\"";
    _out << "event hits sort memcpy\n";
  }

  void RoadYardsticks::analyze(art::Event const& e)
  {
    HitList const& hits = *e.getValidHandle<HitList>(_hits);
    std::size_t const bytes = hits.size() * sizeof(DAQHit);
    if (_buffer.size() < bytes) _buffer.resize(bytes);
    if (_sorted.size() < hits.size()) _sorted = hits;

    double const t0 = now();
    _sorted.assign(hits.begin(), hits.end());
    std::sort(_sorted.begin(), _sorted.end(), CompareDAQHit<TDC>{});
    double const t1 = now();
    if (bytes != 0) std::memcpy(_buffer.data(), static_cast<void const*>(hits.data()), bytes);
    double const t2 = now();

    _out << ++_events << ' ' << hits.size() << ' ' << t1 - t0 << ' ' << t2 - t1 << '\n' << std::flush;
    if (!_out)
      throw art::Exception(art::errors::FileOpenError) << "RoadYardsticks: cannot write \"" << _fileName << "\"";
  }

} // namespace kelopyx::bench

DEFINE_ART_MODULE(kelopyx::bench::RoadYardsticks)
