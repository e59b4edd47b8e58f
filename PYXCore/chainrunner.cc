// chainrunner: runs the whole trigger on a recording in one process.
//
//   chainrunner -c job.fcl
//
// It reads the job configuration (found through FHICL_FILE_PATH), takes its
// table `daq`, sets the capacity of the process-wide raw-event queue to
// `daq.queue_depth`, makes the fragment generator named by `daq.generator`
// (handing it the whole `daq` table) and then starts the framework in a
// second thread with this program's own command line.  Every fragment the
// generator delivers becomes one raw event (run `daq.run_number`, subrun 0,
// event number = the fragment's sequence ID) on the queue, from which the
// framework's input source takes it.  When the generator has nothing more,
// an empty pointer marks the end of the data; the program ends with the
// framework's status.
//
// The queue's enqueue has no time-out of its own.  So that the driver never
// hangs when the framework ends early (a module's configuration error, say),
// it waits for room in short steps and stops feeding once the framework
// thread has finished; an error raised after the framework started still
// sends the end-of-data marker and waits for the framework before it is
// reported.
//
// SIGINT or SIGTERM (the first of them; a second one ends the process at
// once) stops the run early and cleanly: the driver calls the generator no
// more, drops what it has not queued yet and queues the end-of-data
// marker; the framework finishes the event under way, reads no more and
// runs the end of the job (endJob of every module, the summary, the
// histogram file).  The status is then 128 + the signal's number (130 for
// SIGINT, 143 for SIGTERM) unless the framework failed with a status of
// its own.

#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "art/Framework/Art/artapp.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/UnixSignalHandlers.h"
#include "artdaq-core/Core/GlobalQueue.hh"
#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"

#include <boost/program_options.hpp>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <limits>
#include <list>
#include <sstream>
#include <string>

namespace bpo = boost::program_options;

namespace {

  bool interrupted() { return art::shutdown_flag.load() != 0; }

  // Appends `item` to the queue, waiting while it is full; false when the
  // framework thread ended before there was room, or, for a raw event,
  // when a signal has asked the run to stop.
  bool enqueue(artdaq::RawEventQueue& queue, artdaq::RawEvent_ptr const& item, std::list<std::future<int>>& readers)
  {
    using namespace std::chrono_literals;
    while (!queue.enqTimedWait(item, 20ms)) {
      if (item && interrupted()) return false;
      for (auto& f : readers)
        if (f.wait_for(0s) == std::future_status::ready) return false;
    }
    return true;
  }

  int driver(int argc, char* argv[])
  {
    std::ostringstream descstr;
    descstr << argv[0] << " -c <config-file> [<source-file>]+";
    bpo::options_description desc{descstr.str()};
    desc.add_options()("config,c", bpo::value<std::string>(), "configuration file")("help,h",
                                                                                   "produce help message");
    bpo::variables_map vm;
    try {
      bpo::store(bpo::command_line_parser(argc, argv).options(desc).run(), vm);
      bpo::notify(vm);
    }
    catch (bpo::error const& e) {
      std::cerr << "Exception from command line processing in " << argv[0] << ": " << e.what() << "\n";
      return -1;
    }
    if (vm.count("help")) {
      std::cout << desc << std::endl;
      return 1;
    }
    if (!vm.count("config")) {
      std::cerr << "Exception from command line processing in " << argv[0] << ": no configuration file given.\n"
                << "For usage and an options list, please do '" << argv[0] << " --help"
                << "'.\n";
      return 2;
    }

    char const* fhicl_env = std::getenv("FHICL_FILE_PATH");
    std::string search_path;
    if (fhicl_env == nullptr || *fhicl_env == '\0') {
      std::cerr << "Expected environment variable FHICL_FILE_PATH is "
                << "missing or empty: using \".\"\n";
      search_path = ".:";
    }
    else {
      search_path = std::string{fhicl_env} + ":";
    }
    art::setupSignals();
    art::FirstAbsoluteOrLookupWithDotPolicy lookup_policy{search_path};
    fhicl::ParameterSet pset;
    fhicl::make_ParameterSet(vm["config"].as<std::string>(), lookup_policy, pset);

    auto const ds_pset = pset.get<fhicl::ParameterSet>("daq");
    std::cerr << pset.to_indented_string() << std::endl;

    auto const queue_depth = ds_pset.get<std::uint32_t>("queue_depth");
    if (queue_depth == 0)
      throw art::Exception(art::errors::Configuration)
        << "daq.queue_depth is 0: the raw-event queue must hold at least one raw event.";
    auto const generator = ds_pset.get<std::string>("generator");
    auto& queue = artdaq::getGlobalQueue(std::numeric_limits<std::size_t>::max());
    queue.setCapacity(queue_depth);
    std::cout << "Reader Queue Capacity = " << artdaq::getGlobalQueue(std::numeric_limits<std::size_t>::max()).capacity()
              << std::endl;

    auto gen = artdaq::makeFragmentGenerator(generator, ds_pset);

    std::list<std::future<int>> reader_threads;
    std::size_t const n_readers = 1;
    for (std::size_t i = 0; i != n_readers; ++i)
      reader_threads.push_back(std::async(std::launch::async, artapp, argc, argv));

    artdaq::RawEvent_ptr const end_of_data;
    try {
      auto const run_id = ds_pset.get<std::uint32_t>("run_number");
      artdaq::FragmentPtrs frags;
      bool framework_running = true;
      while (framework_running && !interrupted() && gen->getNext(frags)) {
        for (auto& frag : frags) {
          if (interrupted()) break;
          auto newevent = std::make_shared<artdaq::RawEvent>(run_id, 0, frag->sequenceID());
          newevent->insertFragment(std::move(frag));
          if (!enqueue(queue, newevent, reader_threads)) {
            framework_running = false;
            break;
          }
        }
        frags.clear();
      }
      if (int const signal = art::shutdown_flag.load(); signal != 0)
        std::cerr << "chainrunner: caught signal " << signal << "; no more raw events are queued.\n";
      enqueue(queue, end_of_data, reader_threads);
    }
    catch (...) {
      // Let the framework come to an end before the error is reported.
      enqueue(queue, end_of_data, reader_threads);
      for (auto& f : reader_threads)
        f.wait();
      throw;
    }

    int first_fail_exit_val = 0;
    for (auto& f : reader_threads) {
      int const status = f.get();
      if (status != 0 && first_fail_exit_val == 0) first_fail_exit_val = status;
    }
    if (int const signal = art::shutdown_flag.load(); signal != 0 && first_fail_exit_val == 0)
      first_fail_exit_val = 128 + signal;
    gen.reset();
    return first_fail_exit_val;
  }

}

int
main(int argc, char* argv[])
{
  // The framework runs in a thread of its own, and glibc would give that
  // thread a secondary malloc arena, whose heaps hold at most 64 MB: the
  // lists of a busy milliblock (tens of MB) then come from fresh pages
  // again and again, whatever heap settings the framework makes.  One
  // arena for every thread keeps them on the main heap.
  mallopt(M_ARENA_MAX, 1);
  try {
    try {
      return driver(argc, argv);
    }
    catch (std::string const& s) {
      std::cerr << "Exception (type string) caught in driver: " << s << '\n';
      return 1;
    }
    catch (char const* m) {
      std::cerr << "Exception (type char const*) caught in driver: ";
      if (m)
        std::cerr << m;
      else
        std::cerr << "[the value was a null pointer, so no message is available]";
      std::cerr << '\n';
      return 1;
    }
  }
  // Errors of other kinds: a configuration that cannot be read, a missing
  // table or key, an unknown generator, a generator that cannot open its
  // files.  Their statuses follow the framework's.
  catch (art::Exception const& e) {
    std::cerr << e.what();
    return e.returnCode();
  }
  catch (cet::exception const& e) {
    std::cerr << e.what();
    return 65;
  }
  catch (std::exception const& e) {
    std::cerr << "std::exception caught in driver:\n" << e.what() << '\n';
    return 66;
  }
}
