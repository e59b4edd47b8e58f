// kelo-sky-rate: writes the sky-rate table of the moon-shadow trigger
// (MoonShadowTrigger/smart_prescale/PrescaleLookup.txt) from the cosmic-ray
// model of the recording simulator.  The work is done by recsim/SkyRate.
//
// Exit status: 0 on success, 1 when the file cannot be written, 2 on a
// usage error.

#include "recsim/SkyRate.h"

#include <boost/program_options.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

namespace po = boost::program_options;
namespace rs = kelopyx::recsim;

// Checks the requested cosmic rate, has skyRateTable compute the complete table, and then writes
// it either to standard output or to a file. Usage errors, including a rate out of range, meet in
// one handler around the parsing. The output is opened only after the table exists, and success is
// judged from the stream's state once all data has been pushed out.
int main(int argc, char** argv)
{
  double rate = 0;
  std::string output;
  po::options_description options{
    "Usage: kelo-sky-rate [options]\n\n"
    "Writes the sky-rate table of the moon-shadow trigger: 90 lines of 360 numbers,\n"
    "line j (zenith angle j deg, j = 0..89) holding azimuth 0, 1, ..., 359 deg.  A\n"
    "number is the rate, in Hz (muons a second), of the cosmic muons that come from\n"
    "that 1 x 1 deg cell of the sky: zenith angle in [j - 0.5, j + 0.5) (line 0:\n"
    "[0, 0.5)) and azimuth in [i - 0.5, i + 0.5) modulo 360, the cell the trigger\n"
    "reads for a position it rounds to (j, i).  This is the unit of the trigger's\n"
    "AvgRate.\n\n"
    "The model is the recording simulator's (kelo-simulate): muons arrive from a\n"
    "cos^2(zenith) sky, and as many enter the detector from a direction as it shows\n"
    "area to that direction (projected area of the box of 384 x 384 cells by 896\n"
    "planes, |ux| W L + |uy| W L + |uz| W W); in all, --cosmic-rate muons a second\n"
    "enter it.  Directions are those the trigger reckons from a track: the track in\n"
    "detector units (cells across, planes along), turned to point upwards, zenith\n"
    "angle from its vertical part, azimuth atan2(-x, z) + 332.142778 deg; the cell\n"
    "rates carry the change of solid angle from true to reckoned directions.  The\n"
    "rates are of muons entering the detector, before any track is found or cut.\n"
    "The whole table adds up to the cosmic rate less the muons reckoned within\n"
    "0.5 deg of the horizon.\n\nOptions"};
  // clang-format off
  options.add_options()
    ("help,h", "show this text")
    ("output,o", po::value(&output)->default_value("-"), "file to write; - for standard output")
    ("cosmic-rate", po::value(&rate)->default_value(148000),
         "cosmic muons entering the detector, Hz (kelo-simulate's --cosmic-rate)");
  // clang-format on

  try {
    po::variables_map vm;
    po::store(po::command_line_parser(argc, argv).options(options).run(), vm);
    // Looked at before notify, while rate and output still hold their initial values.
    if (vm.count("help")) {
      std::cout << options << '\n';
      return 0;
    }
    po::notify(vm);
    // The negated comparison refuses NaN along with negative rates, and isfinite refuses infinity.
    // Throwing po::error sends both through the same message and exit status as a parsing error.
    // Zero is allowed.
    if (!(rate >= 0) || !std::isfinite(rate))
      throw po::error("--cosmic-rate must be finite and not negative");
  }
  catch (po::error const& e) {
    std::cerr << "kelo-sky-rate: " << e.what() << "\n(try --help)\n";
    return 2;
  }

  auto const table = rs::skyRateTable(rate);
  if (output == "-") {
    rs::writeSkyRateTable(std::cout, table);
    // Buffered text may fail only when it is really written, so the flush has to come before the
    // state is tested.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "kelo-sky-rate: cannot write to standard output\n";
      return 1;
    }
    return 0;
  }
  // Opening empties an existing file. If it fails, the stream is marked as failed and later writes
  // do nothing, so the single test after close covers opening, writing and closing.
  std::ofstream out{output};
  rs::writeSkyRateTable(out, table);
  // Closing writes out what is still buffered and records a failure in the stream; testing earlier
  // could miss a full disk.
  out.close();
  if (!out) {
    std::cerr << "kelo-sky-rate: cannot write " << output << '\n';
    return 1;
  }
  return 0;
}
