// kelo-noise-map: the reading side of the shared noise map.  Attaches to the
// segment the calibration analyzer fills (never creates it), checks that it
// is the system's noise map before trusting a byte of it, takes a sharable
// lock (with a time limit) and reads the buffer completed at the last swap.
// It prints a summary of that buffer, or with --root writes it as a TH2I of
// 896 x 384 bins (x: plane, y: cell, bin p + 1, c + 1 holding plane p,
// cell c, as the calibration's own histograms) to a ROOT file.
//
//   $ kelo-noise-map --top 3
//   noise map "BASINNoiseHitMap" in segment "calibShmem"
//   events in the write buffer: 7
//   events per buffer: 20
//   write buffer: 1
//   completed buffer: 0
//   completed buffer total counts: 5123
//   noisiest channels (plane cell count):
//     412 17 88
//     ...
//
// Before the first swap the completed buffer is the zeroed buffer 1.
//
// Exit status: 0 on success; 1 when the segment is missing, is not the
// system's noise map (size, object, limit or index wrong), the lock cannot
// be had in time, or the ROOT file cannot be written; 2 on a usage error.

#include "OnlineCalibration/SharedData.h"

#include "TFile.h"
#include "TH2I.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace bip = boost::interprocess;
namespace po = boost::program_options;
using kelopyx::calib::BASINNoiseMap;

namespace {

  struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  struct Snapshot {
    std::uint64_t counter = 0, counterMax = 0;
    unsigned writeIndex = 0, readIndex = 0;
    std::vector<std::uint32_t> counts; // the completed buffer, BASINHitMap order
  };

  std::string quoted(std::string const& s) { return "\"" + s + "\""; }

  // The managed segment's first word says whether its maker finished
  // setting it up (2) ; the library's open waits for ever on 0 or 1, so a
  // segment that is not a managed one must be refused before opening it.
  constexpr std::uint32_t kManagedSegmentReady = 2;

  Snapshot readNoiseMap(std::string const& segment, std::string const& object, double lockTimeout)
  {
    std::uint64_t const expectedSize = 2 * sizeof(BASINNoiseMap);
    {
      bip::shared_memory_object shm;
      try {
        shm = bip::shared_memory_object{bip::open_only, segment.c_str(), bip::read_only};
      }
      catch (bip::interprocess_exception const& e) {
        throw Failure{"no shared-memory segment " + quoted(segment) + ": " + e.what()};
      }
      bip::offset_t size = 0;
      if (!shm.get_size(size)) throw Failure{"cannot read the size of segment " + quoted(segment)};
      if (static_cast<std::uint64_t>(size) != expectedSize)
        throw Failure{"segment " + quoted(segment) + " is " + std::to_string(size) + " bytes, not the " +
                      std::to_string(expectedSize) + " of a noise map: a foreign or stale segment"};
      bip::mapped_region const head{shm, bip::read_only, 0, sizeof(std::uint32_t)};
      auto const state = *static_cast<std::uint32_t const volatile*>(head.get_address());
      if (state != kManagedSegmentReady)
        throw Failure{"segment " + quoted(segment) + " is not a set-up managed segment (state word " +
                      std::to_string(state) + ", expected " + std::to_string(kManagedSegmentReady) + ")"};
    }

    bip::managed_shared_memory seg;
    try {
      seg = bip::managed_shared_memory{bip::open_only, segment.c_str()};
    }
    catch (bip::interprocess_exception const& e) {
      throw Failure{"cannot open segment " + quoted(segment) + ": " + e.what()};
    }
    auto const [map, n] = seg.find<BASINNoiseMap>(object.c_str());
    if (map == nullptr) throw Failure{"segment " + quoted(segment) + " holds no object " + quoted(object)};
    if (n != 1)
      throw Failure{"object " + quoted(object) + " in segment " + quoted(segment) + " is an array of " +
                    std::to_string(n) + ", not one noise map"};
    // fCounterMax and fIndex are written only at construction and at swaps
    // under the exclusive lock; read them before trusting the mutex.
    std::uint64_t const counterMax = map->fCounterMax;
    unsigned const index = map->fBufferContainer.fIndex;
    if (counterMax < 1)
      throw Failure{"object " + quoted(object) + " in segment " + quoted(segment) + ": events per buffer (fCounterMax) is 0, must be at least 1"};
    if (index > 1)
      throw Failure{"object " + quoted(object) + " in segment " + quoted(segment) + ": write buffer index (fIndex) is " + std::to_string(index) +
                    ", must be 0 or 1"};

    auto const deadline = boost::posix_time::microsec_clock::universal_time() +
                          boost::posix_time::microseconds(static_cast<std::int64_t>(lockTimeout * 1e6));
    bip::sharable_lock<BASINNoiseMap::mutexType> lock{map->fMutex, deadline};
    if (!lock.owns())
      throw Failure{"no sharable lock on " + quoted(object) + " in " + quoted(segment) + " within " +
                    std::to_string(lockTimeout) +
                    " s: a swap holds it, or a process was killed while holding it"};

    Snapshot s;
    s.counter = map->getCounter();
    s.counterMax = map->fCounterMax;
    s.writeIndex = map->fBufferContainer.fIndex;
    s.readIndex = map->fBufferContainer.ReadIndex(0);
    auto const& buffer = map->getRBuffer(0);
    s.counts.assign(buffer.data.begin(), buffer.data.end());
    return s;
  }

  void printSummary(std::ostream& out, Snapshot const& s, std::string const& segment, std::string const& object,
                    std::size_t top)
  {
    std::uint64_t const total = std::accumulate(s.counts.begin(), s.counts.end(), std::uint64_t{0});
    out << "noise map " << quoted(object) << " in segment " << quoted(segment) << '\n'
        << "events in the write buffer: " << s.counter << '\n'
        << "events per buffer: " << s.counterMax << '\n'
        << "write buffer: " << s.writeIndex << '\n'
        << "completed buffer: " << s.readIndex << '\n'
        << "completed buffer total counts: " << total << '\n';
    std::vector<std::uint32_t> channels;
    for (std::uint32_t i = 0; i < s.counts.size(); ++i)
      if (s.counts[i] != 0) channels.push_back(i);
    // the most counts first; equal counts by channel index (cell, then plane)
    auto const byCount = [&](std::uint32_t a, std::uint32_t b) {
      return s.counts[a] != s.counts[b] ? s.counts[a] > s.counts[b] : a < b;
    };
    std::size_t const shown = std::min(top, channels.size());
    std::partial_sort(channels.begin(), channels.begin() + shown, channels.end(), byCount);
    out << "noisiest channels (plane cell count):\n";
    for (std::size_t k = 0; k < shown; ++k) {
      auto const i = channels[k];
      out << "  " << i % BASINHitMap::Nplanes << ' ' << i / BASINHitMap::Nplanes << ' ' << s.counts[i] << '\n';
    }
  }

  void writeRoot(std::string const& path, Snapshot const& s)
  {
    TFile file{path.c_str(), "RECREATE"};
    if (file.IsZombie()) throw Failure{"cannot write ROOT file " + quoted(path)};
    auto const np = static_cast<int>(BASINHitMap::Nplanes);
    auto const nc = static_cast<int>(BASINHitMap::Ncells);
    auto* h = new TH2I("h_noise", "Noise, completed buffer", np, 0., np, nc, 0., nc); // owned by the file
    for (int c = 0; c < nc; ++c)
      for (int p = 0; p < np; ++p)
        h->SetBinContent(p + 1, c + 1, s.counts[BASINHitMap::index(p, c)]);
    file.Write();
    file.Close();
    if (file.IsZombie()) throw Failure{"writing ROOT file " + quoted(path) + " failed"};
  }

} // namespace

int main(int argc, char** argv)
{
  std::string segment, object, root;
  std::size_t top = 10;
  double lockTimeout = 5;
  po::options_description options{
    "Usage: kelo-noise-map [options]\n\n"
    "Reads the noise map that the calibration analyzer fills in shared memory: the\n"
    "buffer completed at the last swap (the other buffer than the one being\n"
    "written; all zero before the first swap).  Prints the events counted so far\n"
    "in the write buffer, the events per buffer, which buffer is complete, the\n"
    "total counts of the completed buffer and its noisiest channels by plane and\n"
    "cell; with --root, writes the completed buffer as the TH2I \"h_noise\" (896 x\n"
    "384 bins over planes 0-896 and cells 0-384) instead.\n\n"
    "The segment is never created.  It must be the system's noise map: of the\n"
    "right size, holding the named object, with at least 1 event per buffer and a\n"
    "write buffer index of 0 or 1.\n\n"
    "Exit status: 0 on success, 1 on any failure to read or write, 2 on a usage\n"
    "error.\n\nOptions"};
  // clang-format off
  options.add_options()
    ("help,h", "show this text")
    ("segment", po::value(&segment)->default_value(kelopyx::calib::kNoiseMapSegmentName),
         "name of the shared-memory segment")
    ("object", po::value(&object)->default_value(kelopyx::calib::kNoiseMapObjectName),
         "name of the noise map in the segment")
    ("top", po::value(&top)->default_value(10), "number of noisiest channels to list")
    ("root", po::value(&root), "write the completed buffer to this ROOT file instead of the summary")
    ("lock-timeout", po::value(&lockTimeout)->default_value(5),
         "seconds to wait for the sharable lock");
  // clang-format on

  try {
    po::variables_map vm;
    po::store(po::command_line_parser(argc, argv).options(options).run(), vm);
    if (vm.count("help")) {
      std::cout << options << '\n';
      return 0;
    }
    po::notify(vm);
    if (!(lockTimeout >= 0) || !std::isfinite(lockTimeout) || lockTimeout > 1e6)
      throw po::error{"--lock-timeout must be a number of seconds from 0 to 1e6, not " + std::to_string(lockTimeout)};
  }
  catch (po::error const& e) {
    std::cerr << "kelo-noise-map: " << e.what() << '\n';
    return 2;
  }

  try {
    auto const snapshot = readNoiseMap(segment, object, lockTimeout);
    if (!root.empty())
      writeRoot(root, snapshot);
    else
      printSummary(std::cout, snapshot, segment, object, top);
    return 0;
  }
  catch (Failure const& e) {
    std::cerr << "kelo-noise-map: " << e.what() << '\n';
  }
  catch (std::exception const& e) {
    std::cerr << "kelo-noise-map: segment " << quoted(segment) << ": " << e.what() << '\n';
  }
  return 1;
}
