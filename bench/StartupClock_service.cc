// StartupClock: a service for the resource benchmark that notes, on the
// system's monotonic clock (CLOCK_MONOTONIC, the same in every process of
// the machine), when the job reaches each step of its start and of its
// first event, so that a program that starts the job can tell how long the
// job took to become ready:
//
//   services.StartupClock: { fileName: "startup.txt" }
//
// At the end of the job it writes one line per step reached, in the order
// below, the step's name and the clock in nanoseconds:
//
//   constructed        the service is built (the framework's services)
//   postBeginJob       the source and every module built, their beginJob run
//   preSource          the framework asks the source for its first event
//   postSource         the source has delivered it (the driver's read and
//                      the source's decoding of the first milliblock)
//   postBeginRun       every module's beginRun run (absent when the first
//                      read opens no run)
//   preProcessEvent    the first event enters the paths
//   postProcessEvent   the first event is done
//   postEndJob         every module's endJob run
//
// Only the first event's steps are noted; the service does nothing on the
// later events.

#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "art/Framework/Services/Registry/ServiceMacros.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <time.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelopyx::bench {

  // Every key StartupClock reads.
  constexpr std::string_view kStartupClockKeys[]{"fileName"};

  class StartupClock {
  public:
    StartupClock(fhicl::ParameterSet const& pset, art::ActivityRegistry& registry)
      : fileName_{(config::checkServiceConfig(pset, "StartupClock", kStartupClockKeys),
                   pset.get<std::string>("fileName"))}
    {
      steps_.reserve(8);
      note("constructed");
      registry.sPostBeginJob.watch([this] { note("postBeginJob"); });
      registry.sPreSource.watch([this] {
        if (events_ == 0) note("preSource");
      });
      registry.sPostSource.watch([this] {
        if (events_ == 0) note("postSource");
      });
      registry.sPostBeginRun.watch([this](art::Run const&) {
        if (events_ == 0) note("postBeginRun");
      });
      registry.sPreProcessEvent.watch([this] {
        if (events_ == 0) note("preProcessEvent");
      });
      registry.sPostProcessEvent.watch([this] {
        if (events_++ == 0) note("postProcessEvent");
      });
      registry.sPostEndJob.watch([this] {
        note("postEndJob");
        write();
      });
    }

  private:
    static std::int64_t now()
    {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    void note(char const* step) { steps_.emplace_back(step, now()); }

    void write() const
    {
      std::ofstream out{fileName_};
      for (auto const& [step, ns] : steps_)
        out << step << ' ' << ns << '\n';
      if (!out) throw cet::exception("StartupClock") << "cannot write \"" << fileName_ << "\"";
    }

    std::string fileName_;
    std::vector<std::pair<char const*, std::int64_t>> steps_;
    unsigned long events_ = 0;
  };

} // namespace kelopyx::bench

DECLARE_ART_SERVICE(kelopyx::bench::StartupClock, LEGACY)
DEFINE_ART_SERVICE(kelopyx::bench::StartupClock)
