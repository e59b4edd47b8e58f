// RoadTimer: a service for the main-road benchmark that times every event
// of a job on the framework thread's own processor clock (time the thread
// spends waiting, or that other threads take, does not count), and counts
// the thread's allocations when the process has a counting allocator.
//
//   services.RoadTimer: {
//     fileName: "times.txt"
//     allocationsFileName: "allocations.txt"   # optional
//   }
//
// At the end of the job it writes one line per event: the event's number
// in the job, the source's read, and each module that ran, in the order
// they first ran, all in microseconds; the first line names the columns:
//
//   event source <label> <label> ...
//
// A module that did not run for an event shows 0.
//
// With allocationsFileName, the same table of the framework thread's
// operator new calls (bench/AllocationCount.cc, preloaded into the
// process), with one more column at the end, "framework": the calls made
// between the source's read and the end of the event outside the source
// and the modules (the framework's own work on the event).  A module's
// column holds, besides the module's own calls, what the framework spends
// on calling it (its view of the event: one call in our framework).  The
// service's own bookkeeping is not counted.  Asking for it in a process without the
// counting allocator is a Configuration error.

#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "art/Framework/Services/Registry/ServiceMacros.h"
#include "art/Utilities/Exception.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx::bench {

  // Every key RoadTimer reads.
  constexpr std::string_view kRoadTimerKeys[]{"fileName", "allocationsFileName"};

  class RoadTimer {
  public:
    RoadTimer(fhicl::ParameterSet const& pset, art::ActivityRegistry& registry)
      : fileName_{(config::checkServiceConfig(pset, "RoadTimer", kRoadTimerKeys),
                   pset.get<std::string>("fileName"))}
      , allocationsFileName_{pset.get<std::string>("allocationsFileName", "")}
    {
      if (!allocationsFileName_.empty()) {
        counter_ = reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "kelo_thread_allocations"));
        if (counter_ == nullptr)
          throw art::Exception(art::errors::Configuration)
            << "RoadTimer: allocationsFileName \"" << allocationsFileName_
            << "\" needs the counting allocator in the process (LD_PRELOAD=libkelo_alloccount.so)";
      }
      registry.sPreSource.watch([this] {
        eventStartAllocations_ = allocations();
        ownAllocations_ = 0;
        sourceStart_ = now();
        sourceStartAllocations_ = allocations();
      });
      registry.sPostSource.watch([this] {
        double const t = now();
        std::uint64_t const a = allocations();
        rows_.emplace_back(columns_.size() + 1, 0.0);
        rows_.back()[0] = t - sourceStart_;
        if (counter_ != nullptr) {
          allocationRows_.emplace_back(columns_.size() + 1, 0);
          allocationRows_.back()[0] = a - sourceStartAllocations_;
          frameworkAllocations_.push_back(0);
        }
        ownAllocations_ += allocations() - a;
      });
      registry.sPreModule.watch([this](art::ModuleDescription const&) {
        moduleStartAllocations_ = allocations();
        moduleStart_ = now();
      });
      registry.sPostModule.watch([this](art::ModuleDescription const& md) {
        double const t = now();
        std::uint64_t const a = allocations();
        record(md.moduleLabel(), t - moduleStart_, a - moduleStartAllocations_);
        ownAllocations_ += allocations() - a;
      });
      registry.sPostProcessEvent.watch([this] {
        if (counter_ == nullptr || allocationRows_.empty()) return;
        std::uint64_t const a = allocations();
        std::uint64_t counted = ownAllocations_;
        for (auto const n : allocationRows_.back())
          counted += n;
        std::uint64_t const all = a - eventStartAllocations_;
        frameworkAllocations_.back() = all > counted ? all - counted : 0;
      });
      registry.sPostEndJob.watch([this] {
        write();
        if (counter_ != nullptr) writeAllocations();
      });
    }

  private:
    static double now()
    {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
    }

    using Counter = std::uint64_t (*)();

    std::uint64_t allocations() const { return counter_ != nullptr ? counter_() : 0; }

    void record(std::string const& label, double us, std::uint64_t allocations)
    {
      auto const it = std::find(columns_.begin(), columns_.end(), label);
      std::size_t const column = 1 + std::size_t(it - columns_.begin());
      if (it == columns_.end()) columns_.push_back(label);
      auto& row = rows_.back();
      if (row.size() <= column) row.resize(column + 1, 0.0);
      row[column] += us;
      if (counter_ != nullptr) {
        auto& counts = allocationRows_.back();
        if (counts.size() <= column) counts.resize(column + 1, 0);
        counts[column] += allocations;
      }
    }

    // One line per event: its number, then a value per column (0 where
    // the module did not run), then `extra`'s value when there is one.
    template <typename T>
    void writeTable(std::string const& fileName,
                    std::vector<std::vector<T>> const& rows,
                    std::vector<std::uint64_t> const* extra,
                    char const* extraName) const
    {
      std::ofstream out{fileName};
      if (!out) throw cet::exception("RoadTimer") << "cannot write \"" << fileName << "\"";
      out << "event source";
      for (auto const& c : columns_)
        out << ' ' << c;
      if (extra != nullptr) out << ' ' << extraName;
      out << '\n';
      for (std::size_t e = 0; e < rows.size(); ++e) {
        out << e + 1;
        for (std::size_t c = 0; c <= columns_.size(); ++c)
          out << ' ' << (c < rows[e].size() ? rows[e][c] : T{0});
        if (extra != nullptr) out << ' ' << (*extra)[e];
        out << '\n';
      }
    }

    void write() const { writeTable(fileName_, rows_, nullptr, nullptr); }
    void writeAllocations() const { writeTable(allocationsFileName_, allocationRows_, &frameworkAllocations_, "framework"); }

    std::string fileName_;
    std::string allocationsFileName_;
    Counter counter_ = nullptr;         // the counting allocator's, if asked for
    std::vector<std::string> columns_;   // module labels in the order they first ran
    std::vector<std::vector<double>> rows_; // per event: source, then the modules
    double sourceStart_ = 0;
    double moduleStart_ = 0;
    std::vector<std::vector<std::uint64_t>> allocationRows_; // as rows_, operator new calls
    std::vector<std::uint64_t> frameworkAllocations_;        // per event, outside source and modules
    std::uint64_t eventStartAllocations_ = 0;
    std::uint64_t sourceStartAllocations_ = 0;
    std::uint64_t moduleStartAllocations_ = 0;
    std::uint64_t ownAllocations_ = 0; // this service's, within the current event
  };

} // namespace kelopyx::bench

DECLARE_ART_SERVICE(kelopyx::bench::RoadTimer, LEGACY)
DEFINE_ART_SERVICE(kelopyx::bench::RoadTimer)
