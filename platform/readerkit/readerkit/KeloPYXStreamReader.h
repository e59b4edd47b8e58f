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
//
//   source: { module_type: KeloPYX  waiting_time: 10  resume_after_timeout: false }

#include "art/Framework/Core/FileBlock.h"
#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Framework/IO/Sources/SourceHelper.h"
#include "art/Framework/Principal/Principal.h"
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
  void closeCurrentFile() {}

private:
  art::SourceHelper const pmaker;
  artdaq::RawEventQueue& incoming_events;
  std::chrono::duration<double> waiting_time;
  bool resume_after_timeout;
  std::string pretend_module_name;
  bool use_waveform_;
};

#endif
