// Writing and reading the truth file of a simulated recording.

#include "recsim/Truth.h"

#include "recsim/CalendarTime.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace kelopyx::recsim {

  namespace {

    // Builds the keys from the view's name, such as x_hits and x_start_plane; Record::view puts
    // the same keys together when reading, so a change to one needs the same change in the other.
    void writeView(std::ostream& out, char const* view, ViewTruth const& v)
    {
      out << ' ' << view << "_hits=" << v.hits << ' ' << view << "_start_plane=" << v.startPlane
          << ' ' << view << "_start_cell=" << v.startCell << ' ' << view
          << "_end_plane=" << v.endPlane << ' ' << view << "_end_cell=" << v.endCell;
    }

    // One record: its kind and its fields.
    struct Record {
      // Counted from 1 over all lines of the file, and used only in error messages.
      std::size_t line;
      std::string kind;
      std::map<std::string, std::string> fields;

      [[noreturn]] void fail(std::string const& why) const
      {
        throw std::runtime_error("truth file, line " + std::to_string(line) + " (" + kind +
                                 "): " + why);
      }

      // A missing field throws, so callers can use the result unchecked. The reference points into
      // `fields` and lives only as long as the record.
      std::string const& text(std::string const& key) const
      {
        auto const it = fields.find(key);
        if (it == fields.end()) fail("no field " + key);
        return it->second;
      }

      // Floating-point values go through a stream, whole numbers through from_chars; either way
      // the entire text must be used up, or the record fails.
      template <typename T>
      T number(std::string const& key) const
      {
        std::string const& value = text(key);
        T result{};
        if constexpr (std::is_floating_point_v<T>) {
          std::istringstream in{value};
          in >> result;
          // Reading stops at the first character that does not fit, so "1.5x" would yield 1.5; the
          // peek for the end of the text refuses it.
          if (!in || in.peek() != std::char_traits<char>::eof())
            fail("field " + key + " is not a number: " + value);
        }
        else {
          // from_chars checks the range of T itself: 65536 for a 16-bit field gives an error code,
          // as does a minus sign for an unsigned type. Comparing `end` catches trailing
          // characters, as in "12a".
          auto const [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
          if (ec != std::errc{} || end != value.data() + value.size())
            fail("field " + key + " is not a whole number in range: " + value);
        }
        return result;
      }

      // The values are in the order in which ViewTruth declares its members; reordering those
      // would silently swap planes and cells.
      ViewTruth view(std::string const& v) const
      {
        return {number<std::uint32_t>(v + "_hits"), number<std::uint16_t>(v + "_start_plane"),
                number<std::uint16_t>(v + "_start_cell"), number<std::uint16_t>(v + "_end_plane"),
                number<std::uint16_t>(v + "_end_cell")};
      }
    };

  } // namespace

  std::string truthFileName(std::string const& dir, std::string const& prefix)
  {
    return dir + "/" + prefix + "_truth.txt";
  }

  // Sums up the deposits of each burst in one pass. The deposits of a burst must stand next to
  // each other in `events`, in order of id, since only the last entry made is compared and firstId
  // is taken from the first deposit met.
  std::vector<BurstTruth> burstsOf(std::vector<InjectedEvent> const& events)
  {
    std::vector<BurstTruth> bursts;
    for (InjectedEvent const& e : events) {
      if (e.burst < 0) continue;
      auto const index = static_cast<std::uint32_t>(e.burst);
      // Burst numbers -1, 0, 0, 1 give two entries, the first with two deposits; 0, 1, 0 would
      // give three.
      if (bursts.empty() || bursts.back().index != index)
        bursts.push_back({index, e.milliblock, e.id, 0, 0, 0, 0});
      BurstTruth& b = bursts.back();
      ++b.deposits;
      // A deposit without hits still counts as a deposit, but its times must not widen the burst's
      // span.
      if (e.hits == 0) continue;
      // No hits so far means that tStart and tEnd are not set yet, so the 0 they begin with must
      // not enter the minimum. Deposits at 100 to 103 and then 90 to 95 give 90 to 103. The hits
      // are therefore added only after both times.
      b.tStart = b.hits == 0 ? e.tStart : std::min(b.tStart, e.tStart);
      b.tEnd = b.hits == 0 ? e.tEnd : std::max(b.tEnd, e.tEnd);
      b.hits += e.hits;
    }
    return bursts;
  }

  // Writes one record a line, as a kind followed by key=value fields, which is the form readTruth
  // splits at blanks. A field renamed here must be renamed there too.
  void writeTruth(std::ostream& out, SimConfig const& config, std::string const& prefix,
                  RecordingSummary const& summary)
  {
    out << "# kelo-simulate truth: the recording, each milliblock, each injected event.\n"
           "# Times in 64 MHz ticks since 2010-01-01T00:00:00 UTC; an event's x_/y_ start and end\n"
           "# are its first and last hit of that view along its track.\n";
    out << "recording prefix=" << prefix << " milliblocks=" << config.milliblocks
        << " milliblock_ticks=" << config.milliblockTicks
        << " microslice_ticks=" << config.microsliceTicks << " start_tick=" << config.startTick
        << " start_time=" << calendarFromTicks(config.startTick) << " seed=" << config.seed
        << " nanoslice_version=" << config.nanosliceVersion
        << " noise_rate_hz=" << config.noiseRateHz << " hot_channels=" << config.hotChannels
        << " hot_rate_hz=" << config.hotRateHz << " cosmic_rate_hz=" << config.cosmicRateHz << '\n';
    for (MilliBlockSummary const& b : summary.milliblocks)
      out << "milliblock index=" << b.index << " start_tick=" << b.startTick
          << " length_ticks=" << b.lengthTicks << " hits=" << b.hits
          << " noise_hits=" << b.noiseHits << " cosmic_hits=" << b.cosmicHits
          << " cosmic_muons=" << b.cosmicMuons << '\n';
    // Set only after the recording line, so the rates there use the stream's own precision. With 8
    // significant digits an azimuth of 332.142778 is written as 332.14278.
    auto const precision = out.precision(8);
    for (InjectedEvent const& e : summary.events) {
      out << "event id=" << e.id << " type=" << kindName(e.kind) << " milliblock=" << e.milliblock
          << " t_start=" << e.tStart << " t_end=" << e.tEnd << " hits=" << e.hits;
      writeView(out, "x", e.x);
      writeView(out, "y", e.y);
      out << " beta=" << e.beta << " zenith_deg=" << e.direction.zenithDeg
          << " azimuth_deg=" << e.direction.azimuthDeg;
      // readTruth demands this field for the kind burstDeposit, so such an event needs a burst
      // number of 0 or more to be read back.
      if (e.burst >= 0) out << " burst=" << e.burst;
      if (e.kind == EventKind::nueShower)
        out << " plane_lo=" << e.extent.planeLo << " plane_hi=" << e.extent.planeHi
            << " x_cell_lo=" << e.extent.xCellLo << " x_cell_hi=" << e.extent.xCellHi
            << " y_cell_lo=" << e.extent.yCellLo << " y_cell_hi=" << e.extent.yCellHi;
      out << '\n';
    }
    for (BurstTruth const& b : burstsOf(summary.events))
      out << "burst index=" << b.index << " milliblock=" << b.milliblock
          << " first_id=" << b.firstId << " deposits=" << b.deposits << " hits=" << b.hits
          << " t_start=" << b.tStart << " t_end=" << b.tEnd << '\n';
    out.precision(precision);
  }

  // Throws std::runtime_error at the first bad record, so no partly filled result is returned.
  // Records may come in any order, and fields that are not asked for are ignored. An empty input
  // gives an empty result.
  TruthFile readTruth(std::istream& in)
  {
    TruthFile truth;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::istringstream words{line};
      Record record{number, {}, {}};
      // Blank lines and comments are skipped after the line has been counted, so the numbers in
      // error messages match the file.
      if (!(words >> record.kind) || record.kind[0] == '#') continue;
      for (std::string word; words >> word;) {
        // Splits at the first '=', so a value may hold more of them. An empty key is refused here;
        // an empty value is stored and fails only if it is read as a number.
        auto const eq = word.find('=');
        if (eq == std::string::npos || eq == 0) record.fail("not a key=value field: " + word);
        // When a key is repeated on a line, the last value wins.
        record.fields[word.substr(0, eq)] = word.substr(eq + 1);
      }

      // Kept as text without checking any field; a second recording line replaces the first.
      if (record.kind == "recording")
        truth.recording = record.fields;
      else if (record.kind == "milliblock")
        truth.milliblocks.push_back(
          {record.number<std::uint32_t>("index"), record.number<std::uint64_t>("start_tick"),
           record.number<std::uint32_t>("length_ticks"), record.number<std::uint32_t>("hits"),
           record.number<std::uint32_t>("noise_hits"), record.number<std::uint32_t>("cosmic_hits"),
           record.number<std::uint32_t>("cosmic_muons")});
      else if (record.kind == "event") {
        InjectedEvent e;
        e.id = record.number<std::uint32_t>("id");
        // Only the error for an unknown kind name is caught, to add the line number; a missing
        // type field already throws a std::runtime_error, which passes through.
        try {
          e.kind = kindFromName(record.text("type"));
        }
        catch (std::invalid_argument const& error) {
          record.fail(error.what());
        }
        e.milliblock = record.number<std::uint32_t>("milliblock");
        e.tStart = record.number<std::uint64_t>("t_start");
        e.tEnd = record.number<std::uint64_t>("t_end");
        e.hits = record.number<std::uint32_t>("hits");
        e.x = record.view("x");
        e.y = record.view("y");
        e.beta = record.number<double>("beta");
        e.direction = {record.number<double>("zenith_deg"), record.number<double>("azimuth_deg")};
        // Other kinds keep the default of -1, by which burstsOf passes them over.
        if (e.kind == EventKind::burstDeposit) e.burst = record.number<std::int32_t>("burst");
        if (e.kind == EventKind::nueShower)
          e.extent = {record.number<std::uint16_t>("plane_lo"), record.number<std::uint16_t>("plane_hi"),
                      record.number<std::uint16_t>("x_cell_lo"), record.number<std::uint16_t>("x_cell_hi"),
                      record.number<std::uint16_t>("y_cell_lo"), record.number<std::uint16_t>("y_cell_hi")};
        truth.events.push_back(e);
      }
      else if (record.kind == "burst")
        truth.bursts.push_back(
          {record.number<std::uint32_t>("index"), record.number<std::uint32_t>("milliblock"),
           record.number<std::uint32_t>("first_id"), record.number<std::uint32_t>("deposits"),
           record.number<std::uint32_t>("hits"), record.number<std::uint64_t>("t_start"),
           record.number<std::uint64_t>("t_end")});
      else
        record.fail("unknown record");
    }
    return truth;
  }

} // namespace kelopyx::recsim
