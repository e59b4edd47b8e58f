#ifndef readerkit_KeloPYXStreamReader_h
#define readerkit_KeloPYXStreamReader_h
// KeloPYXStreamReader: the reader behind the raw-stream input source
// (art::Source<KeloPYXStreamReader>, registered as KeloPYX).
//
// It is the only consumer of the process-wide raw-event queue that the run
// driver fills.  For every raw event (one milliblock fragment) it makes one
// framework event: run = the raw event's run, subrun 0, event number = its
// sequence ID, holding
//   kelopyx::HitList      the milliblock's hits, one per nanoslice;
//   kelopyx::EventHeader  timeStart = the milliblock's start time (64 MHz
//                         ticks since the detector time origin)
// both under the module label `module_label` (default "daq") and the empty
// instance name.  An empty pointer on the queue ends the input.
//
// Configuration (the source's table):
//   module_label          "daq"   label of the products
//   waiting_time          86400   seconds to wait for a raw event
//   resume_after_timeout  true    wait again after a wait ran out; when
//                                 false, a wait that runs out ends the input
//   use_waveform_service  false   hit time and pulse height from the ADC
//                                 samples through the WaveformProcessor
//                                 service instead of the hit's own rule
//                                 (the overflow flag stays the hit's own)
//
//   source: { module_type: KeloPYX  waiting_time: 10  resume_after_timeout: false }
//
// Bad data does not stop the job (kelopyx::MilliBlockReader decodes):
//   * a hit that cannot be made (a pulse height above 4096, a nanoslice
//     version without enough pre-trigger samples, a detector id without a
//     channel map) is left out and the event goes on with the others;
//   * a milliblock whose structure is broken (sizes, markers, counts, a
//     malformed millislice) is skipped whole: no event for it, and the
//     input goes on with the next raw event.
// The first time for each DCM (and for broken milliblocks that name no
// DCM) a warning (category "KeloPYX", message logger) names the DCM, the
// milliblock and the reason; later ones are only counted, and the counts
// are printed on standard output when the input closes (nothing when
// nothing was left out).
//
// A job started without the run driver (`art -c job.fcl` instead of
// `chainrunner -c job.fcl`) gets no raw events.  So that such a job does
// not wait for a day in silence, the reader says once on standard error
// that it waits for the driver when nothing has come within
// queue_notice_delay of the first wait (or within waiting_time, if that is
// shorter); then it waits on as configured.  It waits in short steps: a
// SIGINT or SIGTERM (art's shutdown_flag) while it waits ends the input.

#include "art/Framework/Core/FileBlock.h"
#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Framework/IO/Sources/SourceHelper.h"
#include "art/Framework/Principal/Principal.h"
#include "PYXCore/MilliBlockReader.h"
#include "artdaq-core/Core/GlobalQueue.hh"
#include "fhiclcpp/ParameterSet.h"

#include <chrono>
#include <string>

class KeloPYXStreamReader {
public:
  KeloPYXStreamReader(fhicl::ParameterSet const& pset,
                      art::ProductRegistryHelper& help,
                      art::SourceHelper const& pm);
  KeloPYXStreamReader(KeloPYXStreamReader const&) = delete;
  KeloPYXStreamReader& operator=(KeloPYXStreamReader const&) = delete;
  ~KeloPYXStreamReader() = default;

  void readFile(std::string const& name, art::FileBlock*& fb);
  bool readNext(art::RunPrincipal* const& inR,
                art::SubRunPrincipal* const& inSR,
                art::RunPrincipal*& outR,
                art::SubRunPrincipal*& outSR,
                art::EventPrincipal*& outE);
  // Prints the counts of what was left out (see above).
  void closeCurrentFile();

  // How long the queue may stay empty before the first raw event until the
  // reader says that it waits for the run driver.
  static constexpr std::chrono::seconds queue_notice_delay{5};

private:
  // Waits for the next raw event as configured; false when a wait ran out
  // and the input is to end, or a signal stops the job.
  bool waitForRawEvent(artdaq::RawEvent_ptr& event);

  art::SourceHelper const pmaker;
  artdaq::RawEventQueue& incoming_events;
  std::chrono::duration<double> waiting_time;
  bool resume_after_timeout;
  std::string pretend_module_name;
  bool use_waveform_;
  kelopyx::MilliBlockReader milliblocks_{}; // its buffers serve every event
  kelopyx::SkipTally skipped_{};
  bool got_raw_event_{false};
  bool told_about_driver_{false};
};

#endif
