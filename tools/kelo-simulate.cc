// kelo-simulate: writes a made-up recording of the full detector, 180
// millislice files and a truth file, for the millislice replay and the
// trigger tests.  The work is done by the recsim library (tools/recsim/);
// this reads the command line and reports.
//
// Exit status: 0 on success, 1 when the recording cannot be made or
// written, 2 on a usage error.

#include "recsim/CalendarTime.h"
#include "recsim/Geometry.h"
#include "recsim/Simulator.h"
#include "recsim/Truth.h"
#include "recsim/Writer.h"

#include <boost/program_options.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace po = boost::program_options;
namespace rs = kelopyx::recsim;

namespace {

  // Fills a SimConfig from the command line in two stages, then has writeRecording make the files
  // and prints its summary. Boost.Program_options first parses the text and stores plain values; a
  // second block converts those with units or special syntax into ticks, directions and ranges,
  // and ends with validate on the finished configuration. Failures in either stage exit with the
  // usage status before writeRecording is called. The report is drawn entirely from the returned
  // RecordingSummary.
  constexpr int exit_failure = 1;
  constexpr int exit_usage = 2;

  // Converts at 64,000 ticks a millisecond, rounding to the nearest tick: 5 ms gives 320000. The
  // result must fit in 26 bits.
  std::uint32_t ticksOfMilliseconds(double ms)
  {
    double const ticks = std::round(ms * 64'000.0);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    // The test has to precede the cast, because converting an out-of-range double to an integer is
    // undefined.
    if (!(ticks >= 1 && ticks <= 0x03FFFFFF))
      throw std::invalid_argument("--milliblock-length must give 1 to 67108863 ticks (15.625 ns "
                                  "to about 1048 ms)");
    return static_cast<std::uint32_t>(ticks);
  }

  // A count given as digits only: no sign, no fraction, within 32 bits.
  std::uint32_t wholeCount(std::string const& option, std::string const& text)
  {
    // from_chars neither skips blanks nor takes a plus sign, and for an unsigned type it takes no
    // minus sign either.
    std::uint32_t n = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Each way of failing shows up differently: "-1" and "4294967296" set ec, while "2.5" converts
    // the 2 and leaves end at the point, short of the end of the text.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
      throw std::invalid_argument(option + " '" + text + "': expected a whole number, 0 or more");
    return n;
  }

} // namespace

int main(int argc, char** argv)
{
  // The option descriptions below keep the addresses of this object's members and of the locals
  // after it, so all of them must stay in place until notify has written to them.
  rs::SimConfig config;
  std::string dir;
  std::string prefix;
  std::string start;
  // Where an option has a default_value, notify overwrites the initial value given here, so a
  // default has to be changed in the option list to take effect.
  double milliblockMs = 5;
  std::uint32_t microsliceUs = 50;
  std::vector<std::string> sky;
  // Has no default_value, so its presence in vm tells whether the user gave the option.
  std::string slowBeta;
  // This count and the next stay text until wholeCount has checked them, which lets a sign or a
  // fraction be refused with a message naming the option.
  std::string bursts = "0";
  std::string showers = "0";
  bool quiet = false;

  po::options_description options{
    "Usage: kelo-simulate [options]\n\n"
    "Writes a simulated recording of the full detector: one millislice file per DCM\n"
    "(<dir>/<prefix>_MilliSlices_Diblock<d>_Dcmnum<n>.raw, 180 files) holding one\n"
    "millislice per milliblock, and <dir>/<prefix>_truth.txt listing the milliblocks\n"
    "and every injected event.  The default run is 2 milliblocks of 5 ms at nominal\n"
    "rates.\n\nOptions"};
  // clang-format off
  options.add_options()
    ("help,h", "show this text")
    ("output-dir,o", po::value(&dir)->default_value("sim-recording"),
         "directory of the recording (made if missing)")
    ("prefix,p", po::value(&prefix)->default_value("sim"), "common beginning of the file names")
    ("milliblocks,n", po::value(&config.milliblocks)->default_value(2), "number of milliblocks")
    ("milliblock-length", po::value(&milliblockMs)->default_value(5), "milliblock length in ms")
    ("microslice-length", po::value(&microsliceUs)->default_value(50),
         "microslice length in whole us")
    ("start-time", po::value(&start)->default_value("2026-06-01T00:00:00"),
         "start of the first milliblock, UTC (YYYY-MM-DD[THH:MM:SS])")
    ("noise-rate", po::value(&config.noiseRateHz)->default_value(17),
         "noise rate of every channel, Hz")
    ("hot-channels", po::value(&config.hotChannels)->default_value(8), "number of hot channels")
    ("hot-rate", po::value(&config.hotRateHz)->default_value(2000),
         "noise rate of a hot channel, Hz")
    ("cosmic-rate", po::value(&config.cosmicRateHz)->default_value(148000),
         "cosmic muons entering the detector, Hz")
    ("numu", po::value(&config.numu)->default_value(0),
         "contained muon-neutrino-like tracks to inject")
    ("slow-monopole", po::value(&config.slowMonopoles)->default_value(0),
         "slow monopoles to inject (beta 0.8e-3 to 1.25e-3 unless --slow-monopole-beta)")
    ("slow-monopole-beta", po::value(&slowBeta),
         "beta of the slow monopoles: B for all at B, or LO,HI for uniform between the two; "
         "within 1e-4 to 1e-2")
    ("fast-monopole", po::value(&config.fastMonopoles)->default_value(0),
         "fast bright monopoles to inject")
    ("sky-track", po::value(&sky)->composing(),
         "inject a muon from \"zenith,azimuth\" (degrees, as the sky-direction trigger reckons "
         "them); may be repeated")
    ("moon-tracks", po::value(&config.moonTracks)->default_value(0),
         "muons to inject in every milliblock from where the moon stands at its start "
         "(at least 5 deg above the horizon)")
    ("sun-tracks", po::value(&config.sunTracks)->default_value(0),
         "the same from where the sun stands")
    ("ephemeris", po::value(&config.ephemerisFile),
         "ephemeris file for --moon-tracks and --sun-tracks (default: "
         "MoonShadowTrigger/orrery/JPLEPH found on FW_SEARCH_PATH)")
    ("burst", po::value(&bursts)->default_value("0"),
         "low-energy bursts to inject, dealt to the milliblocks after the other events: each "
         "200 deposits of 1 to 4 hits within 2 ms (milliblocks of 2 ms and longer)")
    ("nue-showers", po::value(&showers)->default_value("0"),
         "electron-neutrino-like showers to inject: a track of 2 to 4 planes growing into a "
         "shower of hits widening over 20 to 40 planes in all, contained in the detector")
    ("nanoslice-version", po::value(&config.nanosliceVersion)->default_value(0),
         "nanoslice format: 0 (pulse height), 2 or 3 (ADC samples)")
    ("seed", po::value(&config.seed)->default_value(1),
         "random seed; the same options and seed give the same files")
    ("quiet,q", po::bool_switch(&quiet), "print nothing on success");
  // clang-format on

  po::variables_map vm;
  try {
    // Parses and converts the values into vm only; the bound variables are still untouched. An
    // unknown option or an unreadable value throws here, even when --help is also present.
    po::store(po::command_line_parser(argc, argv).options(options).run(), vm);
    if (vm.count("help")) {
      std::cout << options << '\n';
      return 0;
    }
    // Copies the stored values and defaults into the bound variables. Everything below that reads
    // config, dir, start and the rest depends on this call.
    po::notify(vm);
  }
  catch (po::error const& e) {
    std::cerr << "kelo-simulate: " << e.what() << "\n(try --help)\n";
    return exit_usage;
  }

  try {
    config.milliblockTicks = ticksOfMilliseconds(milliblockMs);
    // There are 64 ticks in a microsecond, so the default 50 us becomes 3200.
    config.microsliceTicks = microsliceUs * 64;
    config.startTick = rs::ticksFromCalendar(start);
    for (std::string const& s : sky) config.skyTracks.push_back(rs::parseSkyDirection(s));
    // Without the option, slowMonopoleBeta keeps the value SimConfig gave it. Options with a
    // default_value always count as present, so this test would not work for them.
    if (vm.count("slow-monopole-beta")) {
      try {
        config.slowMonopoleBeta = rs::parseBetaRange(slowBeta);
      }
      catch (std::invalid_argument const& e) {
        // Rethrown with the option's name in front; the new exception leaves this inner try and is
        // caught by the handler that prints usage errors.
        throw std::invalid_argument(std::string{"--slow-monopole-beta: "} + e.what());
      }
    }
    config.bursts = wholeCount("--burst", bursts);
    config.nueShowers = wholeCount("--nue-showers", showers);
    // Comes last because it judges the whole configuration, including the tick values and counts
    // set just above.
    rs::validate(config);
  }
  catch (std::invalid_argument const& e) {
    std::cerr << "kelo-simulate: " << e.what() << '\n';
    return exit_usage;
  }

  // A separate block from the one above because failures here can have either cause:
  // invalid_argument still counts as a usage error, and other exceptions mean the recording could
  // not be made.
  try {
    auto const began = std::chrono::steady_clock::now();
    rs::RecordingSummary const summary = rs::writeRecording(config, dir, prefix);
    // Taken right after writeRecording returns, so printing the report is not timed.
    double const seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Silences only the report; errors still go to standard error.
    if (quiet) return 0;

    std::uint64_t hits = 0;
    for (auto const& b : summary.milliblocks) hits += b.hits;
    std::cout << "kelo-simulate: " << rs::kMilliSliceFiles << " millislice files in " << dir << " ("
              << summary.bytes << " bytes), " << summary.milliblocks.size() << " milliblocks, "
              << hits << " hits, " << summary.events.size() << " injected events, in " << seconds
              << " s\n";
    // calendarFromTicks drops the part of a second, so the remainder is printed beside it in
    // milliseconds: a start 320000 ticks past a whole second shows as "+ 5 ms".
    for (auto const& b : summary.milliblocks)
      std::cout << "  milliblock " << b.index << ": tick " << b.startTick << " ("
                << rs::calendarFromTicks(b.startTick) << " + "
                << double(b.startTick % rs::kTicksPerSecond) / 64'000.0 << " ms), " << b.hits
                << " hits: " << b.noiseHits << " noise, " << b.cosmicHits << " from cosmic muons ("
                << b.cosmicMuons << " started)\n";
    // The last event number is derived, not stored: 200 deposits beginning at event 10 are shown
    // as 10 to 209. This relies on the deposits of a burst having consecutive ids.
    for (auto const& b : rs::burstsOf(summary.events))
      std::cout << "  burst " << b.index << ": in milliblock " << b.milliblock << ", events "
                << b.firstId << " to " << b.firstId + b.deposits - 1 << " (" << b.deposits
                << " deposits), ticks " << b.tStart << " to " << b.tEnd << ", " << b.hits
                << " hits\n";
    // Events with a burst number of 0 or more were summed up in the lines above, so only the
    // others are listed singly. The direction is added for moon and sun tracks and the plane range
    // for showers; the remaining kinds end after the hit counts.
    for (auto const& e : summary.events)
      if (e.burst < 0)
        std::cout << "  event " << e.id << ": " << rs::kindName(e.kind) << " in milliblock "
                << e.milliblock << ", ticks " << e.tStart << " to " << e.tEnd << ", " << e.hits
                << " hits (" << e.x.hits << " X, " << e.y.hits << " Y)"
                << (e.kind == rs::EventKind::moonTrack || e.kind == rs::EventKind::sunTrack
                      ? ", from zenith " + std::to_string(e.direction.zenithDeg) + " deg, azimuth " +
                          std::to_string(e.direction.azimuthDeg) + " deg"
                      : std::string{})
                << (e.kind == rs::EventKind::nueShower
                      ? ", planes " + std::to_string(e.extent.planeLo) + " to " + std::to_string(e.extent.planeHi)
                      : std::string{})
                << '\n';
    std::cout << "  truth: " << summary.truthFile << '\n';
    return 0;
  }
  catch (std::invalid_argument const& e) {
    std::cerr << "kelo-simulate: " << e.what() << '\n';
    return exit_usage;
  }
  catch (std::exception const& e) {
    // Must follow the invalid_argument handler, which it would otherwise hide.
    std::cerr << "kelo-simulate: " << e.what() << '\n';
    return exit_failure;
  }
}
