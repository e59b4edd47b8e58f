#ifndef tools_recsim_Truth_h
#define tools_recsim_Truth_h
// The truth file of a simulated recording, <dir>/<prefix>_truth.txt: what
// was put into it, for the tests of the triggers that read it.
//
// Plain text, one record a line, fields as key=value separated by blanks;
// lines starting with '#' are comments.  In this order:
//
//   recording prefix=sim milliblocks=2 milliblock_ticks=320000
//       microslice_ticks=3200 start_tick=33149952000000000 start_time=2026-06-01T00:00:00
//       seed=1 nanoslice_version=0 noise_rate_hz=17 hot_channels=8
//       hot_rate_hz=2000 cosmic_rate_hz=148000
//   milliblock index=0 start_tick=... length_ticks=320000 hits=... noise_hits=...
//       cosmic_hits=... cosmic_muons=...            (one for each milliblock)
//   event id=0 type=numu milliblock=0 t_start=... t_end=... hits=...
//       x_hits=... x_start_plane=... x_start_cell=... x_end_plane=... x_end_cell=...
//       y_hits=... y_start_plane=... (the same for the Y view)
//       beta=1 zenith_deg=... azimuth_deg=...        (one for each injected event)
//   burst index=0 milliblock=0 first_id=... deposits=200 hits=... t_start=... t_end=...
//                                                    (one for each burst)
//
// Times are 64 MHz ticks since 2010-01-01T00:00:00 UTC.  An event's
// t_start and t_end are its earliest and latest hit; x_start and x_end
// (y_start, y_end) are its first and last X-view (Y-view) hit along its
// track, all after dead time.  type is one of numu, slow-monopole,
// fast-monopole, sky-track, moon-track, sun-track, burst-deposit, nue-shower; zenith_deg and
// azimuth_deg say where the track comes from, as the sky-direction
// trigger reckons it (SkyDirection); for a moon-track (sun-track) that is
// where the moon (sun) stands at the start of its milliblock.
//
// The deposits of a burst are events of type burst-deposit, with beta=0,
// no direction (zenith_deg=0 azimuth_deg=0) and one more field, burst=K,
// the running number of their burst.  A burst's line sums them: its
// deposits are the events first_id to first_id + deposits - 1, hits their
// hits, t_start and t_end the earliest and latest of those hits.
//
// A shower (type nue-shower, beta=1, no direction) has six more fields:
// plane_lo and plane_hi, the lowest and highest plane of its hits, and
// x_cell_lo, x_cell_hi, y_cell_lo, y_cell_hi, the lowest and highest cell
// of its hits in each view; its x_/y_ start and end are its first and last
// hit of the view in order along the shower (by plane, then cell).

#include "recsim/Writer.h"

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace kelopyx::recsim {

  std::string truthFileName(std::string const& dir, std::string const& prefix);

  // A burst as the truth file tells it.
  struct BurstTruth {
    std::uint32_t index = 0;
    std::uint32_t milliblock = 0;
    std::uint32_t firstId = 0;
    std::uint32_t deposits = 0;
    std::uint32_t hits = 0;
    std::uint64_t tStart = 0;
    std::uint64_t tEnd = 0;
  };

  // The bursts whose deposits are among `events` (ordered by id), by index.
  std::vector<BurstTruth> burstsOf(std::vector<InjectedEvent> const& events);

  void writeTruth(std::ostream& out, SimConfig const& config, std::string const& prefix,
                  RecordingSummary const& summary);

  struct TruthFile {
    std::map<std::string, std::string> recording; // the fields of the recording line
    std::vector<MilliBlockSummary> milliblocks;
    std::vector<InjectedEvent> events;
    std::vector<BurstTruth> bursts;
  };

  // Reads what writeTruth wrote.  std::runtime_error, naming the line, for
  // a record of an unknown kind, a field without '=', a missing field or a
  // value that is not a number where one is due.
  TruthFile readTruth(std::istream& in);

} // namespace kelopyx::recsim

#endif
