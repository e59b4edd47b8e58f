// How long it takes to parse a full trigger job configuration.
//
// A realistic job of about 2,000 lines is written into a temporary
// directory: a main file and four included files (one of them included from
// another), with prologs of module configurations, @local::, @table:: and
// @sequence:: references, dotted overrides and both kinds of comment.  Each
// iteration parses it from the files with a fresh look-up policy, as the
// framework does at start-up.  The target is under 20 ms a parse.

#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"
#include "testing/TempDir.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

  // Sets the size of the whole job. A crate adds about 80 lines over the files, so 22 gives about
  // 2,005 lines; BM_ParseTriggerJob gives up outside 1,800 to 2,200, which leaves room for roughly
  // 20 to 24 crates. check() also names crates 00, 03, 05 and 11, so those must exist.
  constexpr int n_crates = 22;
  // Indexed by plane_of_board in geometry_file. The same three names are written out by hand in
  // that file's planes entry and in check(), so a change here has to be made there too.
  constexpr std::array<char const*, 3> planes{"U", "V", "Z"};

  // A file being written, counting its lines.
  class FclWriter {
  public:
    // Returns the writer itself so that calls can be chained. With no argument it writes an empty
    // line, which counts like any other. The text must hold no newline of its own, or lines()
    // would fall behind the real count.
    FclWriter& line(std::string const& text = {})
    {
      out_ << text << '\n';
      ++lines_;
      return *this;
    }
    std::string text() const { return out_.str(); }
    int lines() const { return lines_; }

  private:
    std::ostringstream out_;
    int lines_{0};
  };

  // Pads with a zero, so 3 becomes "03". The crate names are built with this in each file, and a
  // reference resolves only if its spelling matches the definition, so the names should not be
  // formatted in another way.
  std::string two_digits(int i)
  {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", i);
    return buf;
  }

  // Writes `[v0, v1, ...]` over several lines, `per_line` values a line.
  template <typename F>
  void write_vector(FclWriter& w, std::string const& indent, std::string const& key, int n,
                    int per_line, F value_text)
  {
    // The bracket opens on the key's line and closes on its own, so a vector takes two lines more
    // than its rows: 40 values at 10 a line make 6 lines. With n of 0 just the brackets are
    // written. n must not be negative, since the loop stops on equality, and per_line must not be
    // 0.
    w.line(indent + key + ": [");
    std::string row;
    for (int i = 0; i != n; ++i) {
      // The value goes in as it comes, so a caller that wants a quoted string has to supply the
      // quotes.
      row += value_text(i);
      bool const last = i + 1 == n;
      if (!last) row += ',';
      // A row is flushed when full or at the last value, so a short final row is not lost: 22
      // values at 12 a line give rows of 12 and 10. The comma is added before this test, so a full
      // row still ends with one and the list continues on the next line.
      if ((i + 1) % per_line == 0 || last) {
        w.line(indent + "  " + row);
        row.clear();
      }
      else {
        row += ' ';
      }
    }
    w.line(indent + "]");
  }

  // ---- the included files ----------------------------------------------------

  // Geometry and channel maps.
  FclWriter geometry_file()
  {
    FclWriter w;
    w.line("# kelo_geometry.fcl: geometry and channel maps of the far detector module.")
      .line("# Generated for the configuration-parsing benchmark.")
      .line()
      .line("BEGIN_PROLOG")
      .line()
      .line("kelo_geometry: {")
      .line("  name: \"kelo_10kt_v3\"")
      .line("  gdml: \"kelo_10kt_v3_nowires.gdml\"")
      .line("  n_crates: " + std::to_string(n_crates))
      .line("  drift_velocity: 1.5987e-3   // cm/ns at 500 V/cm")
      .line("  sampling_period: 500.       // ns")
      .line("  readout_window: 6000")
      .line("  planes: [\"U\", \"V\", \"Z\"]")
      .line("  wire_pitch: [0.4669, 0.4669, 0.479]")
      .line("  wire_angle: [35.71, -35.71, 0.]")
      .line("  use_channel_map: true")
      .line("  disabled_crates: []")
      .line("}")
      .line();
    // One table per crate, which hit_finding_file refers to by name. Channels are numbered through
    // the detector: crate c owns 2560 * c up to 2560 * c + 2559, so crate 1 starts at 2560.
    for (int c = 0; c != n_crates; ++c) {
      auto const cc = two_digits(c);
      w.line("// Crate " + cc + ": three planes, 64 channels a readout board.")
        .line("kelo_channel_map_crate" + cc + ": {")
        .line("  crate: " + std::to_string(c))
        .line("  first_channel: " + std::to_string(2560 * c))
        .line("  n_channels: 2560")
        .line("  apa_side: \"" + std::string{c % 2 ? "beam_right" : "beam_left"} + "\"");
      // 40 boards of 64 channels make up the 2,560 of a crate. Board 2 of crate 1 starts at 2560 +
      // 128 = 2688. check() expects 40 entries here.
      write_vector(w, "  ", "board_first_channel", 40, 10,
                   [c](int i) { return std::to_string(2560 * c + 64 * i); });
      // Integer division splits the 40 boards into three runs: boards 0 to 13 give index 0 (13 * 3
      // / 40), 14 to 26 give 1 and 27 to 39 give 2, so the index stays inside planes.
      write_vector(w, "  ", "plane_of_board", 40, 10,
                   [](int i) { return std::string{"\""} + planes[i * 3 / 40] + "\""; });
      // Varied but repeatable values from 900 to 939. As 7 and 40 share no factor, the 40 boards
      // of a crate all get different ones; board 1 of crate 2 gets 900 + 13 = 913.
      write_vector(w, "  ", "pedestal_adc", 40, 10,
                   [c](int i) { return std::to_string(900 + (7 * i + 3 * c) % 40); });
      w.line("  noisy_channels: [" + std::to_string(2560 * c + 17) + ", " +
             std::to_string(2560 * c + 1201) + "]")
        .line("}")
        .line();
    }
    w.line("END_PROLOG");
    return w;
  }

  // Hit finding; includes the geometry.
  FclWriter hit_finding_file()
  {
    // The include has to come before the prolog's contents, because the base table takes planes
    // and sampling_period from kelo_geometry and each crate's table takes its channel map from
    // there. A reference can name only what has already been defined.
    FclWriter w;
    w.line("# kelo_hit_finding.fcl: trigger primitive (hit) finding.")
      .line("#include \"kelo_geometry.fcl\"")
      .line()
      .line("BEGIN_PROLOG")
      .line()
      .line("kelo_hitfinder_base: {")
      .line("  module_type: \"TPHitFinder\"")
      .line("  raw_digit_label: \"daq\"")
      .line("  algorithm: \"AbsRunningSum\"")
      .line("  threshold_adc: 20          # above the pedestal")
      .line("  min_tot_ticks: 2")
      .line("  max_tdc_separation: 3")
      .line("  frugal_pedestal_ncontig: 10")
      .line("  filter_taps: [2, 9, 23, 31, 23, 9, 2]")
      .line("  filter_window: 7")
      .line("  use_signed_sum: false")
      .line("  save_waveforms: false")
      .line("  planes: @local::kelo_geometry.planes")
      .line("  sampling_period: @local::kelo_geometry.sampling_period")
      .line("  debug_channels: []")
      .line("  timing_offsets: { U: 0 V: -2 Z: 4 }")
      .line("}")
      .line();
    // Each crate splices in the base table and then adds to it. threshold_adc comes after the
    // splice and so replaces the base value of 20 with 18 to 22; crate 3 gets 21, which main_file
    // later overrides.
    for (int c = 0; c != n_crates; ++c) {
      auto const cc = two_digits(c);
      w.line("kelo_hitfinder_crate" + cc + ": {")
        .line("  @table::kelo_hitfinder_base")
        .line("  crate: " + std::to_string(c))
        .line("  channel_map: @local::kelo_channel_map_crate" + cc)
        .line("  threshold_adc: " + std::to_string(18 + c % 5))
        .line("  hits_instance: \"crate" + cc + "\"");
      // Sixteen channels from the crate's own range, the highest at offset 13 * 15 + 5 = 200.
      // Entry 2 of crate 0 is 31 here; main_file changes it to 17 to exercise an indexed override.
      write_vector(w, "  ", "channel_mask", 16, 8,
                   [c](int i) { return std::to_string(2560 * c + 13 * i + 5); });
      // Gains from 0.95 up to 0.95 + 0.0037 * 28 = 1.0536. Formatting by hand fixes four decimals,
      // where std::to_string would print six; entry 1 of crate 0 comes out as 0.9759.
      write_vector(w, "  ", "gain_correction", 24, 6, [c](int i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.4f", 0.95 + 0.0037 * ((i * 7 + c) % 29));
        return std::string{buf};
      });
      w.line("}").line();
    }
    // The entries are the producer names that main_file defines, not the kelo_ prolog names. The
    // list is spliced into several paths there with @sequence::, and its length enters the count
    // that check() makes of physics.trigger.
    w.line("kelo_hit_sequence: [");
    for (int c = 0; c != n_crates; ++c)
      w.line("  hitfinder_crate" + two_digits(c) + (c + 1 != n_crates ? "," : ""));
    w.line("]").line().line("END_PROLOG");
    return w;
  }

  // Filters and trigger activity makers.
  FclWriter trigger_file()
  {
    // Refers to nothing in the other files, so it needs no include. main_file overrides several of
    // these values, and check() looks for the new ones, so a value here must stay different from
    // its override or the check would prove nothing.
    FclWriter w;
    w.line("# kelo_trigger.fcl: trigger activity and candidate makers, and filters.")
      .line()
      .line("BEGIN_PROLOG")
      .line()
      .line("kelo_sort_filter: {")
      .line("  module_type: \"HitSortFilter\"")
      .line("  hits_label: \"hitfinder\"")
      .line("  MinHits: 3")
      .line("  MaxHits: 100000")
      .line("  sort_key: \"time\"")
      .line("  drop_out_of_window: true")
      .line("}")
      .line()
      .line("kelo_cluster_filter: {")
      .line("  module_type: \"AdjacencyClusterFilter\"")
      .line("  hits_label: \"sort\"")
      .line("  MinHits: 4")
      .line("  max_tdc_separation: 20")
      .line("  max_channel_separation: 2")
      .line("  adjacency_tolerance: 3")
      .line("  min_cluster_adc_sum: 2.5e4")
      .line("  planes_used: [\"Z\"]")
      .line("}")
      .line()
      .line("kelo_energy_filter: {")
      .line("  module_type: \"EnergyThresholdFilter\"")
      .line("  activity_label: \"cluster\"")
      .line("  min_energy_mev: 10.0")
      .line("  max_energy_mev: 2.0e3")
      .line("  adc_to_mev: 4.966e-3")
      .line("  recombination: 0.7")
      .line("  energy_bins: [5., 10., 20., 50., 100., 200., 500., 1000.]")
      .line("}")
      .line()
      .line("kelo_prescale_filter: {")
      .line("  module_type: \"Prescaler\"")
      .line("  prescale_factor: 100")
      .line("  offset: 0")
      .line("}")
      .line()
      .line("kelo_window_filter: {")
      .line("  module_type: \"TimeWindowFilter\"")
      .line("  hits_label: \"sort\"")
      .line("  window_ticks: 3000")
      .line("  MinHits: 10")
      .line("  sliding: true")
      .line("  veto_window: @nil")
      .line("}")
      .line();
    // Each hits_label joins the producer name used in main_file with the hits_instance set in
    // hit_finding_file, as in "hitfinder_crate04:crate04". MinHits cycles through 5, 6 and 7.
    for (int c = 0; c != n_crates; ++c) {
      auto const cc = two_digits(c);
      w.line("// Activity maker for crate " + cc + ".")
        .line("kelo_activity_crate" + cc + ": {")
        .line("  module_type: \"TAMakerHorizontalMuon\"")
        .line("  hits_label: \"hitfinder_crate" + cc + ":crate" + cc + "\"")
        .line("  MinHits: " + std::to_string(5 + c % 3))
        .line("  max_tdc_separation: 100")
        .line("  adjacency_threshold: 15")
        .line("  adj_tolerance: 4")
        .line("  trigger_on_adc: false")
        .line("  trigger_on_n_channels: true")
        .line("  n_channels_threshold: 8")
        .line("  window_length: 8000")
        .line("  prescale: 1");
      // Group starts 213 channels apart; the last, at offset 213 * 11 = 2343, is still within the
      // crate's 2,560 channels.
      write_vector(w, "  ", "channel_groups", 12, 6,
                   [c](int i) { return std::to_string(2560 * c + 213 * i); });
      w.line("  algorithm_tags: [\"muon\", \"horizontal\", \"crate" + cc + "\"]").line("}").line();
    }
    // As with the hit sequence, these are main_file's producer names, one per crate, with no comma
    // after the last.
    w.line("kelo_activity_sequence: [");
    for (int c = 0; c != n_crates; ++c)
      w.line("  activity_crate" + two_digits(c) + (c + 1 != n_crates ? "," : ""));
    w.line("]")
      .line()
      .line("kelo_filter_sequence: [sort, cluster, energy]")
      .line()
      .line("END_PROLOG");
    return w;
  }

  // Services.
  FclWriter services_file()
  {
    // Uses kelo_geometry without including the file that defines it, so whoever includes this one
    // must have brought in the geometry first. main_file does so through its first include.
    FclWriter w;
    w.line("# kelo_services.fcl: services of the online trigger.")
      .line()
      .line("BEGIN_PROLOG")
      .line()
      .line("kelo_message_service: {")
      .line("  destinations: {")
      .line("    log: {")
      .line("      type: \"cout\"")
      .line("      threshold: \"INFO\"")
      .line("      categories: {")
      .line("        default: { limit: -1 }");
    // Each category becomes a small table with two parameters on one line, separated by a space
    // alone, so the parser meets that form as well as one parameter a line.
    for (char const* cat : {"HitFinder", "TAMaker", "TCMaker", "Geometry", "ChannelMap",
                            "DAQInput", "Timing", "MemoryTracker"})
      w.line(std::string{"        "} + cat + ": { limit: 100 reportEvery: 10 }");
    w.line("      }")
      .line("    }")
      .line("    errors: { type: \"cerr\" threshold: \"ERROR\" }")
      .line("  }")
      .line("}")
      .line()
      .line("kelo_services: {")
      .line("  message: @local::kelo_message_service")
      .line("  TimeTracker: { printSummary: true dbOutput: { filename: \"\" overwrite: false } }")
      .line("  MemoryTracker: { includeMallocInfo: false }")
      .line("  TFileService: { fileName: \"trigger_hist.root\" }")
      .line("  Geometry: {")
      .line("    name: @local::kelo_geometry.name")
      .line("    GDML: @local::kelo_geometry.gdml")
      .line("    SortingParameters: { tool_type: \"GeoObjectSorterKelo\" }")
      .line("  }")
      .line("  DetectorClocks: {")
      .line("    TriggerOffsetTPC: -0.25e3")
      .line("    FramePeriod: 1.6e3")
      .line("    ClockSpeedTPC: 2.")
      .line("    ClockSpeedOptical: 62.5")
      .line("    DefaultTrigTime: 0.")
      .line("  }")
      .line("}")
      .line()
      .line("END_PROLOG");
    return w;
  }

  // ---- the main file -------------------------------------------------------

  FclWriter main_file()
  {
    // Holds the part that ends up in the parsed job; the prologs it includes only supply
    // definitions to refer to. The order is includes, then tables built from the prologs, then
    // overrides of those tables.
    FclWriter w;
    w.line("# trigger_job.fcl: the online trigger job.")
      .line("// Both comment styles are used in this file.")
      .line()
      .line("// kelo_hit_finding.fcl brings in kelo_geometry.fcl, which the services use.")
      .line("#include \"kelo_hit_finding.fcl\"")
      .line("#include \"kelo_services.fcl\"")
      .line("#include \"kelo_trigger.fcl\"")
      .line()
      .line("process_name: TrigKelo")
      .line()
      .line("services: {")
      .line("  @table::kelo_services")
      .line("  scheduler: { wantSummary: true num_threads: 4 num_schedules: 1 }")
      .line("}")
      .line()
      .line("source: {")
      .line("  module_type: \"DAQInput\"")
      .line("  maxEvents: -1")
      .line("  fileNames: [\"run012345_0001.hdf5\", \"run012345_0002.hdf5\"]")
      .line("  crates: []  # filled in by the site overrides below")
      .line("}")
      .line()
      .line("physics: {")
      .line("  producers: {");
    // The whole prolog table is taken over under a new name, unchanged. Changes for single crates,
    // such as crates 00 and 03, come later as dotted overrides.
    for (int c = 0; c != n_crates; ++c) {
      auto const cc = two_digits(c);
      w.line("    hitfinder_crate" + cc + ": @local::kelo_hitfinder_crate" + cc);
    }
    // Here the table is spliced in and one member replaced in place, the second way to vary a
    // prolog table. window_length runs through 8000, 8500, 9000 and 9500, so crate 6 gets 9000,
    // and every fourth crate restates the prolog's 8000.
    for (int c = 0; c != n_crates; ++c) {
      auto const cc = two_digits(c);
      w.line("    activity_crate" + cc + ": {")
        .line("      @table::kelo_activity_crate" + cc)
        .line("      window_length: " + std::to_string(8000 + 500 * (c % 4)))
        .line("    }");
    }
    w.line("    candidates: {")
      .line("      module_type: \"TCMakerAdjacentAPA\"")
      .line("      activity_labels: [");
    // These labels are quoted strings, unlike the bare names in the sequences, so both ways of
    // writing a string in a list are parsed.
    for (int c = 0; c != n_crates; ++c)
      w.line("        \"activity_crate" + two_digits(c) + "\"" + (c + 1 != n_crates ? "," : ""));
    w.line("      ]")
      .line("      max_time_difference: 5000")
      .line("      min_crates: 2")
      .line("    }")
      .line("  }")
      .line()
      .line("  filters: {")
      .line("    sort: @local::kelo_sort_filter")
      .line("    cluster: { @table::kelo_cluster_filter MinHits: 6 }")
      .line("    energy: {")
      .line("      @table::kelo_energy_filter")
      .line("      min_energy_mev: 5.")
      .line("    }")
      .line("    prescale: @local::kelo_prescale_filter")
      .line("    window: @local::kelo_window_filter");
    // Every crate gets its own copy of the window filter, reading that crate's hits instead of
    // "sort". MinHits goes from 8 to 11 in place of the prolog's 10; crate 05 gets 9.
    for (int c = 0; c != n_crates; ++c) {
      auto const cc = two_digits(c);
      w.line("    window_crate" + cc + ": {")
        .line("      @table::kelo_window_filter")
        .line("      hits_label: \"hitfinder_crate" + cc + ":crate" + cc + "\"")
        .line("      MinHits: " + std::to_string(8 + c % 4))
        .line("    }");
    }
    w.line("  }")
      .line()
      .line("  hits: [@sequence::kelo_hit_sequence]")
      .line("  trigger: [@sequence::kelo_hit_sequence, @sequence::kelo_activity_sequence,")
      .line("            candidates, @sequence::kelo_filter_sequence]")
      .line("  calibration: [@sequence::kelo_hit_sequence, sort, prescale]");
    // One path per crate, running its hit finder, activity maker and window filter in that order.
    // The names must match the producers and filters defined above.
    for (int c = 0; c != n_crates; ++c) {
      auto const cc = two_digits(c);
      w.line("  crate" + cc + "_path: [hitfinder_crate" + cc + ", activity_crate" + cc +
             ", window_crate" + cc + "]");
    }
    // Lists the two shared paths and then one per crate, 24 in all, which check() counts. A path
    // added here changes that number.
    w.line("  trigger_paths: [");
    w.line("    trigger, calibration,");
    for (int c = 0; c != n_crates; ++c)
      w.line("    crate" + two_digits(c) + "_path" + (c + 1 != n_crates ? "," : ""));
    // The dotted assignments that close this run change values set earlier in the file or spliced
    // from a prolog. They must stay below the tables they alter, since the later setting of a name
    // wins.
    w.line("  ]")
      .line("  out: [triggerOutput]")
      .line("  end_paths: [out]")
      .line("}")
      .line()
      .line("outputs: {")
      .line("  triggerOutput: {")
      .line("    module_type: \"RootOutput\"")
      .line("    fileName: \"trigger_%r_%s.root\"")
      .line("    SelectEvents: [trigger]")
      .line("    outputCommands: [\"drop *\", \"keep *_candidates_*_*\", \"keep *_sort_*_*\"]")
      .line("  }")
      .line("}")
      .line()
      .line("# Site overrides.")
      .line("physics.filters.sort.MinHits: 5")
      .line("physics.filters.cluster.max_tdc_separation: 25")
      .line("physics.producers.hitfinder_crate03.threshold_adc: 25")
      .line("physics.producers.hitfinder_crate00.channel_mask[2]: 17")
      .line("physics.producers.candidates.min_crates: 3  // two adjacent crates are not enough")
      .line("services.message.destinations.log.threshold: \"DEBUG\"")
      .line("services.scheduler.num_threads: 8");
    // Replaces the empty crates list of the source table with 0 to 21, in two rows. That the list
    // is no longer empty shows that a dotted name also works with a vector spread over lines.
    write_vector(w, "", "source.crates", n_crates, 12, [](int i) { return std::to_string(i); });
    // Just the even crates are overridden, 11 of them with two lines each. The thresholds run from
    // 12 to 32 and, being even, always differ from the prolog's 15; crate 04 gets 16.
    for (int c = 0; c < n_crates; c += 2) {
      auto const cc = two_digits(c);
      w.line("physics.producers.activity_crate" + cc + ".adjacency_threshold: " +
             std::to_string(12 + c))
        .line("physics.filters.window_crate" + cc + ".sliding: false");
    }
    return w;
  }

  // ---- the job on disk ------------------------------------------------------

  class Job {
  public:
    // The order of writing does not matter, because the files are parsed only after all five
    // exist. The names must match those in the #include lines, and the totals gathered here feed
    // the line check and the counters of the benchmark.
    Job()
    {
      write("kelo_geometry.fcl", geometry_file());
      write("kelo_hit_finding.fcl", hit_finding_file());
      write("kelo_trigger.fcl", trigger_file());
      write("kelo_services.fcl", services_file());
      write(main_name, main_file());
    }
    Job(Job const&) = delete;
    Job& operator=(Job const&) = delete;

    static constexpr char const* main_name = "trigger_job.fcl";
    // Must stay declared before dir, which is initialised from it; members are set up in the order
    // of declaration. The counters below are likewise set to zero before the constructor's body
    // starts adding to them.
    kelopyx::testing::TempDir const folder{"bench_fhicl_parse"};
    std::string const dir = folder.path().string();
    int files{0};
    int lines{0};
    std::size_t bytes{0};

  private:
    void write(std::string const& name, FclWriter const& w)
    {
      auto const text = w.text();
      std::ofstream out{dir + "/" + name};
      out << text;
      // A file that could not be opened is caught here too, since writing to such a stream leaves
      // it in a failed state. The totals are raised only after this test, so they never include a
      // file that failed it.
      if (!out) throw std::runtime_error("cannot write " + dir + "/" + name);
      ++files;
      lines += w.lines();
      bytes += text.size();
    }
  };

  Job const& job()
  {
    // The benchmark library may call the benchmark function several times to settle on an
    // iteration count; the static keeps the files from being written again each time. If the
    // constructor throws, the next call tries again.
    static Job const instance;
    return instance;
  }

  // Checks, once, that the job parsed to what it says; an empty text means
  // all is well.
  std::string check(fhicl::ParameterSet const& pset)
  {
    std::ostringstream why;
    // Gathers every mismatch instead of stopping at the first, so one run names them all, as in
    // "dotted override; @local::; ". A missing parameter is different: get throws, and the caller
    // reports it as a failed parse.
    auto expect = [&why](bool ok, char const* what) {
      if (!ok) why << what << "; ";
    };
    expect(pset.get<std::string>("process_name") == "TrigKelo", "process_name");
    // The prolog says 3, so 5 proves that the override reached a table taken over with @local::.
    expect(pset.get<int>("physics.filters.sort.MinHits") == 5, "dotted override");
    expect(pset.get<int>("physics.filters.cluster.MinHits") == 6, "@table:: with override");
    // Changed from outside the braces, where MinHits above was changed inside them: the prolog's
    // 20 has to become 25.
    expect(pset.get<int>("physics.filters.cluster.max_tdc_separation") == 25, "override of @table::");
    expect(pset.get<std::string>("physics.filters.sort.hits_label") == "hitfinder", "@local::");
    // Three values compete: 20 from the base table, 21 from the crate's own and 25 from the
    // override, which must win.
    expect(pset.get<int>("physics.producers.hitfinder_crate03.threshold_adc") == 25,
           "override of @local::");
    expect(pset.get<int>("physics.producers.hitfinder_crate00.channel_mask[2]") == 17,
           "indexed override");
    // The value passes through two references: the base table takes it from kelo_geometry, and the
    // crate's table splices in the base.
    expect(pset.get<std::vector<std::string>>("physics.producers.hitfinder_crate05.planes") ==
             std::vector<std::string>{"U", "V", "Z"},
           "nested @local:: with a dotted name");
    // 22 hit finders, 22 activity makers, candidates and three filters make 48. Sequences left
    // unexpanded would give 4, the number of items written.
    expect(pset.get<std::vector<std::string>>("physics.trigger").size() == 2 * n_crates + 4,
           "@sequence::");
    expect(pset.get<std::vector<std::string>>("physics.trigger_paths").size() == n_crates + 2,
           "trigger_paths");
    expect(pset.get<std::vector<unsigned>>(
             "physics.producers.hitfinder_crate11.channel_map.board_first_channel")
               .size() == 40,
           "channel map");
    expect(pset.get<std::string>("services.message.destinations.log.threshold") == "DEBUG",
           "services override");
    expect(pset.get<std::vector<int>>("source.crates").size() == n_crates, "source.crates");
    return why.str();
  }

  void BM_ParseTriggerJob(benchmark::State& state)
  {
    // A pointer, because a reference could not be bound inside the try block and still be used
    // after it.
    Job const* job_on_disk = nullptr;
    try {
      job_on_disk = &job();
    }
    catch (std::exception const& e) {
      state.SkipWithError((std::string{"cannot write the job: "} + e.what()).c_str());
      return;
    }
    Job const& j = *job_on_disk;
    // Guards the meaning of the figure: the target time applies to a job of about this size, so an
    // edit to the writers that shrinks or swells the job gives an error instead of a misleading
    // time.
    if (j.lines < 1800 || j.lines > 2200) {
      state.SkipWithError(("the job has " + std::to_string(j.lines) +
                           " lines instead of about 2,000").c_str());
      return;
    }
    std::string const paths = j.dir + ":";
    // A trial parse outside the timed loop. Its result goes through check(), so a parser that is
    // quick but wrong shows up as an error and gets no time.
    try {
      art::FirstAbsoluteOrLookupWithDotPolicy policy{paths};
      fhicl::ParameterSet pset;
      fhicl::make_ParameterSet(Job::main_name, policy, pset);
      if (auto const why = check(pset); !why.empty()) {
        state.SkipWithError(("the job parsed wrongly: " + why).c_str());
        return;
      }
    }
    catch (std::exception const& e) {
      state.SkipWithError((std::string{"parse failed: "} + e.what()).c_str());
      return;
    }

    for (auto _ : state) {
      // Policy and parameter set are made anew because the policy treats the first file it is
      // asked for differently from the included ones, so a used one would not start a parse in the
      // same state. Building and destroying both is part of the measured time.
      art::FirstAbsoluteOrLookupWithDotPolicy policy{paths};
      fhicl::ParameterSet pset;
      fhicl::make_ParameterSet(Job::main_name, policy, pset);
      // Makes the result count as used, so that the compiler cannot drop work whose outcome is
      // never read.
      benchmark::DoNotOptimize(pset);
    }
    state.counters["files"] = j.files;
    state.counters["lines"] = j.lines;
    // The library multiplies this by the iterations and divides by the time: 2,005 lines at 10 ms
    // a parse would show as 200,500 lines a second.
    state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(j.lines), benchmark::Counter::kIsIterationInvariantRate);
    // A total over all iterations, unlike the counter above, so the multiplication is done here,
    // in 64 bits. The bytes cover all five files, comments included.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(j.bytes));
  }
  BENCHMARK(BM_ParseTriggerJob)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
