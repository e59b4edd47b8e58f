// RoadTimer: a service for the main-road benchmark that times every event
// of a job on the framework thread's own processor clock (time the thread
// spends waiting, or that other threads take, does not count).
//
//   services.RoadTimer: { fileName: "times.txt" }
//
// At the end of the job it writes one line per event: the event's number
// in the job, the source's read, and each module that ran, in the order
// they first ran, all in microseconds; the first line names the columns:
//
//   event source <label> <label> ...
//
// A module that did not run for an event shows 0.

#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "art/Framework/Services/Registry/ServiceMacros.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx::bench {

  // Every key RoadTimer reads.
  constexpr std::string_view kRoadTimerKeys[]{"fileName"};

  class RoadTimer {
  public:
    RoadTimer(fhicl::ParameterSet const& pset, art::ActivityRegistry& registry)
      : fileName_{(config::checkServiceConfig(pset, "RoadTimer", kRoadTimerKeys),
                   pset.get<std::string>("fileName"))}
    {
      registry.sPreSource.watch([this] { sourceStart_ = now(); });
      registry.sPostSource.watch([this] {
        rows_.emplace_back(columns_.size() + 1, 0.0);
        rows_.back()[0] = now() - sourceStart_;
      });
      registry.sPreModule.watch([this](art::ModuleDescription const&) { moduleStart_ = now(); });
      registry.sPostModule.watch(
        [this](art::ModuleDescription const& md) { record(md.moduleLabel(), now() - moduleStart_); });
      registry.sPostEndJob.watch([this] { write(); });
    }

  private:
    static double now()
    {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
    }

    void record(std::string const& label, double us)
    {
      auto const it = std::find(columns_.begin(), columns_.end(), label);
      std::size_t const column = 1 + std::size_t(it - columns_.begin());
      if (it == columns_.end()) columns_.push_back(label);
      auto& row = rows_.back();
      if (row.size() <= column) row.resize(column + 1, 0.0);
      row[column] += us;
    }

    void write() const
    {
      std::ofstream out{fileName_};
      if (!out) throw cet::exception("RoadTimer") << "cannot write \"" << fileName_ << "\"";
      out << "event source";
      for (auto const& c : columns_)
        out << ' ' << c;
      out << '\n';
      for (std::size_t e = 0; e < rows_.size(); ++e) {
        out << e + 1;
        for (std::size_t c = 0; c <= columns_.size(); ++c)
          out << ' ' << (c < rows_[e].size() ? rows_[e][c] : 0.0);
        out << '\n';
      }
    }

    std::string fileName_;
    std::vector<std::string> columns_;   // module labels in the order they first ran
    std::vector<std::vector<double>> rows_; // per event: source, then the modules
    double sourceStart_ = 0;
    double moduleStart_ = 0;
  };

} // namespace kelopyx::bench

DECLARE_ART_SERVICE(kelopyx::bench::RoadTimer, LEGACY)
DEFINE_ART_SERVICE(kelopyx::bench::RoadTimer)
