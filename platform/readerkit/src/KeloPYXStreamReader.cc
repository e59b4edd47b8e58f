#include "readerkit/KeloPYXStreamReader.h"

#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/WaveformProcessor.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"
#include "art/Utilities/Exception.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawNanoSlice.h"

#include <iostream>
#include <memory>

namespace {
  // Unix seconds of a time in 64 MHz ticks since the detector time origin.
  art::Timestamp unix_time(std::uint64_t ticks)
  {
    constexpr std::uint64_t epoch = 1262304000;  // 2010-01-01 00:00:00 UTC
    constexpr std::uint64_t ticks_per_second = 64000000;
    return art::Timestamp{epoch + ticks / ticks_per_second};
  }

  kelopyx::MilliBlockReader& milliblock_reader()
  {
    // Buffers reused event after event.  The reader runs in the framework's
    // event-loop thread only.  (No thread_local here: this library is loaded
    // with the source plug-in, and dynamic TLS in such libraries trips up
    // the leak checker of the sanitizer builds.)
    static kelopyx::MilliBlockReader reader;
    return reader;
  }

  // Replaces the time and pulse height of every hit by the waveform
  // service's, hit k standing for the k-th nanoslice of the milliblock (the
  // order in which the milliblock reader, which has checked the whole
  // milliblock already, made them).  As a hit from a known channel, pulse
  // height and time, it carries no overflow flag.
  void applyWaveformService(artdaq::Fragment const& fragment, kelopyx::HitList& hits)
  {
    art::ServiceHandle<kelopyx::WaveformProcessor> waveform;
    static quill::RawMilliSlice milli{19, 0};
    auto const* bytes = fragment.dataBeginBytes();
    auto const header = kelopyx::readMilliBlockHeader({bytes, fragment.dataSizeBytes()});
    std::size_t offset = sizeof(RawMilliBlockHeader);
    std::size_t k = 0;
    for (std::uint32_t m = 0; m != header.millislice_count; ++m) {
      milli.softclear();
      if (milli.readData(bytes + offset, header.total_bytes - offset) != quill::rds_complete)
        throw art::Exception(art::errors::DataCorruption)
          << "KeloPYX: millislice " << m << " of the milliblock cannot be read again for the waveform service.";
      int const detId = static_cast<int>(milli.getHeader()->getDetId());
      for (std::uint32_t i = 0; i != milli.getNumMicroSlices(); ++i) {
        milli.setFloatingMicroSlice(i);
        auto* micro = milli.getFloatingMicroSlice();
        for (std::uint32_t j = 0; j != micro->getNumNanoSlices(); ++j, ++k) {
          micro->setFloatingNanoSlice(j);
          waveform->setup(micro, micro->getFloatingNanoSlice());
          hits.at(k) = kelopyx::DAQHit{detId, hits[k].Chan(), waveform->getADC(), waveform->getTDC()};
        }
      }
      offset += 4 * static_cast<std::size_t>(milli.sizeofdata());
    }
  }
}

KeloPYXStreamReader::KeloPYXStreamReader(fhicl::ParameterSet const& pset,
                                         art::ProductRegistryHelper& help,
                                         art::SourceHelper const& pm)
  : pmaker{pm}
  , incoming_events{artdaq::getGlobalQueue()}
  , waiting_time{pset.get<double>("waiting_time", 86400.)}
  , resume_after_timeout{pset.get<bool>("resume_after_timeout", true)}
  , pretend_module_name{pset.get<std::string>("module_label", "daq")}
  , use_waveform_{pset.get<bool>("use_waveform_service", false)}
{
  if (!(waiting_time.count() > 0.))
    throw art::Exception(art::errors::Configuration)
      << "KeloPYX: waiting_time must be a number of seconds above 0, not " << waiting_time.count() << ".";
  if (pretend_module_name.empty())
    throw art::Exception(art::errors::Configuration) << "KeloPYX: module_label must not be empty.";
  help.reconstitutes<kelopyx::HitList, art::InEvent>(pretend_module_name);
  help.reconstitutes<kelopyx::EventHeader, art::InEvent>(pretend_module_name);
}

void
KeloPYXStreamReader::readFile(std::string const&, art::FileBlock*& fb)
{
  fb = new art::FileBlock{"raw-event queue"};
}

bool
KeloPYXStreamReader::readNext(art::RunPrincipal* const& inR,
                              art::SubRunPrincipal* const& inSR,
                              art::RunPrincipal*& outR,
                              art::SubRunPrincipal*& outSR,
                              art::EventPrincipal*& outE)
{
  artdaq::RawEvent_ptr event;
  while (!incoming_events.deqTimedWait(event, waiting_time)) {
    if (!resume_after_timeout) {
      std::cerr << "KeloPYX: no raw event arrived within " << waiting_time.count()
                << " s; ending the input.\n";
      return false;
    }
  }
  if (!event) return false;  // the end-of-data marker

  if (event->numFragments() != 1)
    throw art::Exception(art::errors::DataCorruption)
      << "KeloPYX: raw event " << event->sequenceID() << " holds " << event->numFragments()
      << " fragments, not one milliblock.";

  auto hits = std::make_unique<kelopyx::HitList>();
  auto header = std::make_unique<kelopyx::EventHeader>();
  milliblock_reader().read(event->fragments().front(), *hits, *header);
  if (use_waveform_) applyWaveformService(event->fragments().front(), *hits);

  auto const run = event->runID();
  auto const time = unix_time(header->timeStart);
  if (inR == nullptr || inR->run() != run) {
    outR = pmaker.makeRunPrincipal(run, time);
    outSR = pmaker.makeSubRunPrincipal(run, 0, time);
  }
  else if (inSR == nullptr || inSR->subRun() != 0) {
    outSR = pmaker.makeSubRunPrincipal(run, 0, time);
  }
  outE = pmaker.makeEventPrincipal(run, 0, static_cast<art::EventNumber_t>(event->sequenceID()), time);
  event.reset();  // the raw event is released once its framework event is made

  art::put_product_in_principal(std::move(hits), *outE, pretend_module_name);
  art::put_product_in_principal(std::move(header), *outE, pretend_module_name);
  return true;
}
