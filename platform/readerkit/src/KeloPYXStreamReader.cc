/*
 * Turns raw events taken from a shared queue into art events. readNext waits through
 * waitForRawEvent, decodes the single fragment with milliblocks_, then makes the principals and
 * puts the hit list and header into the event. A broken milliblock sends it back to waiting, so
 * one call may use up several raw events. got_raw_event_ and told_about_driver_ carry over between
 * calls and decide how the first wait runs, while skipped_ gathers what was left out until
 * closeCurrentFile prints it.
 */
#include "readerkit/KeloPYXStreamReader.h"

#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/WaveformProcessor.h"
#include "PYXUtilities/ConfigKeys.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/UnixSignalHandlers.h"
#include "messagefacility/MessageLogger/MessageLogger.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawNanoSlice.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {
  // Unix seconds of a time in 64 MHz ticks since the detector time origin.
  art::Timestamp unix_time(std::uint64_t ticks)
  {
    constexpr std::uint64_t epoch = 1262304000;  // 2010-01-01 00:00:00 UTC
    constexpr std::uint64_t ticks_per_second = 64000000;
    // The integer division drops the fraction of a second: 96000000 ticks give epoch + 1. Events
    // in the same second share this timestamp; the exact ticks stay in the EventHeader product.
    return art::Timestamp{epoch + ticks / ticks_per_second};
  }

  // A time in seconds as the messages write it.
  std::string seconds(std::chrono::duration<double> d)
  {
    std::ostringstream os;
    os << d.count() << " s";
    return os.str();
  }

  // Every key the reader reads.
  constexpr std::string_view kConfigKeys[]{"waiting_time", "resume_after_timeout", "module_label",
                                           "use_waveform_service"};
}

// pmaker is the first member declared, so the comma expression in its initializer runs the
// configuration check before any value is read from pset. Moving pmaker down in the class would
// change that order.
KeloPYXStreamReader::KeloPYXStreamReader(fhicl::ParameterSet const& pset,
                                         art::ProductRegistryHelper& help,
                                         art::SourceHelper const& pm)
  : pmaker{(kelopyx::config::checkedSourceConfig(pset, kConfigKeys), pm)}
  , incoming_events{artdaq::getGlobalQueue()}
  , waiting_time{pset.get<double>("waiting_time", 86400.)}
  , resume_after_timeout{pset.get<bool>("resume_after_timeout", true)}
  , pretend_module_name{pset.get<std::string>("module_label", "daq")}
  , use_waveform_{pset.get<bool>("use_waveform_service", false)}
{
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(waiting_time.count() > 0.))
    throw art::Exception(art::errors::Configuration)
      << "KeloPYX: waiting_time must be a number of seconds above 0, not " << waiting_time.count() << ".";
  if (pretend_module_name.empty())
    throw art::Exception(art::errors::Configuration) << "KeloPYX: module_label must not be empty.";
  if (use_waveform_) {
    // The services are built before the source: look the service up once.
    art::ServiceHandle<kelopyx::WaveformProcessor> const handle;
    kelopyx::WaveformProcessor* const waveform = handle.get();
    // The callback keeps the bare pointer, because handle ends with this block; the service must
    // outlive this reader.
    milliblocks_.setTiming([waveform](quill::RawMicroSlice const& micro,
                                      quill::RawNanoSlice const& nano,
                                      kelopyx::TDC& tdc,
                                      kelopyx::ADC& adc) {
      // setup must come first: the two getters take no arguments and answer for the nanoslice set
      // up last.
      waveform->setup(&micro, &nano);
      tdc = waveform->getTDC();
      adc = waveform->getADC();
    });
  }
  // The types and the label declared here must match those that readNext puts into the event.
  help.reconstitutes<kelopyx::HitList, art::InEvent>(pretend_module_name);
  help.reconstitutes<kelopyx::EventHeader, art::InEvent>(pretend_module_name);
}

void
KeloPYXStreamReader::readFile(std::string const&, art::FileBlock*& fb)
{
  // There is no real file, so the name passed in is ignored. The caller takes over the new block;
  // nothing here deletes it.
  fb = new art::FileBlock{"raw-event queue"};
}

bool
KeloPYXStreamReader::waitForRawEvent(artdaq::RawEvent_ptr& event)
{
  // Waits up to `wait` in short steps; false when none came or the job is
  // being stopped by a signal.
  auto dequeue = [&](std::chrono::duration<double> wait) {
    constexpr std::chrono::duration<double> step = std::chrono::milliseconds{100};
    // The deadline is fixed once on the steady clock, so the short steps do not add up to a longer
    // wait and changes of the system time do not matter. A wait of 0.25 s runs as steps of about
    // 0.1, 0.1 and 0.05 s.
    auto const until = std::chrono::steady_clock::now() + wait;
    while (art::shutdown_flag.load() == 0) {
      auto const left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      if (incoming_events.deqTimedWait(event, std::min<std::chrono::duration<double>>(left, step))) return true;
    }
    return false;
  };
  // dequeue answers false both for a wait that ran out and for a signal, so this has to be asked
  // after a failed dequeue to tell them apart.
  auto interrupted = [] {
    if (art::shutdown_flag.load() == 0) return false;
    std::cerr << "KeloPYX: a signal stops the job while the source waits for a raw event; ending the input.\n";
    return true;
  };

  while (true) {
    // The first wait is split in two without growing longer: by default 5 s, the notice, then
    // 86395 s. With a waiting_time of 3 the notice comes after 3 s and no second part follows.
    if (!got_raw_event_ && !told_about_driver_) {
      // The first wait: a word after a short while, then on as configured.
      std::chrono::duration<double> const notice =
        std::min<std::chrono::duration<double>>(queue_notice_delay, waiting_time);
      if (dequeue(notice)) return true;
      if (interrupted()) return false;
      told_about_driver_ = true;
      std::cerr << "KeloPYX: no raw event on the raw-event queue after " << seconds(notice)
                << "; the source waits for the run driver to fill it. The driver is chainrunner:"
                   " start this job with 'chainrunner -c <job file>', not with art alone."
                   " Waiting on as configured (waiting_time "
                << seconds(waiting_time) << ").\n";
      if (waiting_time > notice && dequeue(waiting_time - notice)) return true;
    }
    else if (dequeue(waiting_time)) {
      return true;
    }
    if (interrupted()) return false;
    if (!resume_after_timeout) {
      std::cerr << "KeloPYX: no raw event arrived within " << waiting_time.count()
                << " s; ending the input.\n";
      return false;
    }
  }
}

bool
KeloPYXStreamReader::readNext(art::RunPrincipal* const& inR,
                              art::SubRunPrincipal* const& inSR,
                              art::RunPrincipal*& outR,
                              art::SubRunPrincipal*& outSR,
                              art::EventPrincipal*& outE)
{
  // Broken milliblocks make no event: on to the next raw event.
  while (true) {
    artdaq::RawEvent_ptr event;
    if (!waitForRawEvent(event)) return false;
    // The end marker counts as an arrival, so waitForRawEvent answers true for it and the pointer
    // must be tested before use.
    if (!event) return false;  // the end-of-data marker
    got_raw_event_ = true;

    // Unlike a broken milliblock, a wrong fragment count is thrown out of readNext and is not
    // tallied.
    if (event->numFragments() != 1)
      throw art::Exception(art::errors::DataCorruption)
        << "KeloPYX: raw event " << event->sequenceID() << " holds " << event->numFragments()
        << " fragments, not one milliblock.";

    // Made anew on each round, so hits from a milliblock that fails halfway are dropped with it.
    auto hits = std::make_unique<kelopyx::HitList>();
    auto header = std::make_unique<kelopyx::EventHeader>();
    std::uint64_t const milliblock = event->sequenceID();
    try {
      milliblocks_.read(event->fragments().front(), *hits, *header);
    }
    catch (kelopyx::MilliBlockError const& e) {
      if (auto const warning = skipped_.addBroken(e, milliblock)) mf::LogWarning("KeloPYX") << *warning;
      continue;
    }
    for (std::string const& warning : skipped_.addHits(milliblocks_.skipped(), milliblock))
      mf::LogWarning("KeloPYX") << warning;

    auto const run = event->runID();
    auto const time = unix_time(header->timeStart);
    // A new run needs its own subrun as well, while a missing or non-zero subrun within the same
    // run needs just that. Otherwise outR and outSR stay untouched: for two events of one run, the
    // first sets all three outputs and the second only outE.
    if (inR == nullptr || inR->run() != run) {
      outR = pmaker.makeRunPrincipal(run, time);
      outSR = pmaker.makeSubRunPrincipal(run, 0, time);
    }
    else if (inSR == nullptr || inSR->subRun() != 0) {
      outSR = pmaker.makeSubRunPrincipal(run, 0, time);
    }
    outE = pmaker.makeEventPrincipal(run, 0, static_cast<art::EventNumber_t>(milliblock), time);
    event.reset();  // the raw event is released once its framework event is made

    art::put_product_in_principal(std::move(hits), *outE, pretend_module_name);
    art::put_product_in_principal(std::move(header), *outE, pretend_module_name);
    return true;
  }
}

void
KeloPYXStreamReader::closeCurrentFile()
{
  // No text is added around the summary, so an empty one prints nothing.
  std::cout << skipped_.summary() << std::flush;
}
