// Whole-job tests of NuMuTrigger: `art` runs the jobs of test/jobs
// (sometimes with settings overridden at the end of the job text);
// MergeStandIn puts the slices, 3D tracks and associations the track
// merger would, and SliceDecisionCheck compares the decisions and their
// slices with those written in the job file.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  // The first argument of expectJob in every scenario. In this file `art` is this constant, which
  // stands for running the jobs, and not the framework's namespace.
  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  // Empty, because a scenario carries all that its job needs: name, job file, text appended to it,
  // expected exit status, then the texts that must appear in the output and those that must not.
  // The groups instantiated below share this one fixture, so a new case needs only a new entry in
  // one of them.
  class NuMuJobs : public testing::TestWithParam<Scenario> {};

  // Each scenario runs a job of its own, so the counters and the prescale phase start afresh and
  // no case depends on the order of the tests.
  TEST_P(NuMuJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  // Followed by a key, this overrides one setting of the filter, as in
  // physics.filters.numu.prescale: 3. The later definition wins in FHiCL, so the job file itself
  // stays unchanged. Where overrides are joined, each must end in a line break before the next
  // begins, or the next key runs into its value.
  std::string const numu = "physics.filters.numu.";
  std::string const merge = "physics.producers.merge.";
  // Slices 1 to 12 each stop at a stage of their own, so a stage that is skipped or that counts
  // wrongly shifts the numbers printed by endJob.
  std::string const stages = "numu_stages.fcl";
  // The track starts at Z 645, crosses 200 planes and ends 50 short of the back wall: 645 + 200 +
  // 50 = 895, the zhigh of BASIN. That is why MinPlanesCrossed 201 and MinCellsToEdge 50.001
  // already fail in the threshold scenarios.
  std::string const equal = "numu_equal.fcl";

  // Counts events and not decisions: the plain stages job makes two decisions in its one event and
  // still expects events(1, 1). The failed number is derived, so events(3, 2) asks for total = 3,
  // passed = 2, failed = 1.
  std::string events(int total, int passed)
  {
    return "TrigReport Events total = " + std::to_string(total) + " passed = " + std::to_string(passed) +
           " failed = " + std::to_string(total - passed) + "\n";
  }

  // The checker's expectations, one table per event.
  std::string expect(std::string const& perEvent, std::string const& prescale = "1")
  {
    // The checker compares each decision's prescale with its own setting, so a scenario that
    // changes the filter's prescale and still expects decisions must pass the same value here. The
    // list replaces the one in the job file as a whole and needs exactly one table per event: with
    // too few the checker stops in analyze, with too many in endJob.
    return "physics.analyzers.check.prescale: " + prescale + "\nphysics.analyzers.check.events: [ " + perEvent +
           " ]\n";
  }
  // An event without decisions still needs its table, because the checker takes one entry for
  // every event it sees.
  std::string const noDecision = "{ decisions: [] }";
  // The window ends at 4900 + 700 = 5600, the time of the last hit that the verbose trace lists
  // for slice 0.
  std::string const slice0 = "{ decisions: [ { slice: 0 start: 4900 duration: 700 } ] }";
  // The other slice that passes in numu_stages.fcl, and so the second candidate of each event. Its
  // number is its place in the full slice list, which the association must keep: a count among the
  // passing slices would give 1 and not 13.
  std::string const slice13 = "{ decisions: [ { slice: 13 start: 130100 duration: 300 } ] }";

  // Stops just before the detector's name, the one line that banner() fills in. The slice box lies
  // 10 inside the BASIN box: 383 - 10 = 373 in X and Y, 895 - 10 = 885 in Z. TrackInstanceLabel is
  // empty, yet the blanks of its column are still printed and must stay in the text.
  std::string const bannerHead = "=== kelopyx::NuMuTrigger instantiate\n"
                                 "\t prescale:                      1\n"
                                 "\t TrackModuleLabel:              merge\n"
                                 "\t TrackInstanceLabel:            \n"
                                 "\t SliceModuleLabel:              merge\n"
                                 "\t SliceInstanceLabel:            TimeSpaceSlice\n"
                                 "\t TrackToSliceInstanceLabel:     TrackToSlice\n"
                                 "\t Cut on slice containment:      1\n"
                                 "\t     - X slice cuts:            10 to 373\n"
                                 "\t     - Y slice cuts:            10 to 373\n"
                                 "\t     - Z slice cuts:            10 to 885\n"
                                 "\t MinCellsPerView:               2\n"
                                 "\t MinPlanesCrossed:              20\n"
                                 "\t Cut on projection containment: 1\n";
  // The track box lies 20 inside the BASIN box, 383 - 20 = 363 and 895 - 20 = 875. The text ends
  // with Verbose 0, so it can't match a job that turns the trace on; those scenarios look for
  // single banner lines instead.
  std::string const bannerTail = "\t     - MinCellsToEdge:          10\n"
                                 "\t     - low Z containment:       1\n"
                                 "\t Cut on track box containment:  1\n"
                                 "\t     - X box cuts:              20 to 363\n"
                                 "\t     - Y box cuts:              20 to 363\n"
                                 "\t     - Z box cuts:              20 to 875\n"
                                 "\t Cut on angle:                  1\n"
                                 "\t     - Angular cut:             0.8\n"
                                 "\t Cut on entering:               1\n"
                                 "\t     - Entering cut:            500\n"
                                 "\t Cut on pid:                    1\n"
                                 "\t     - Cosmic PID cut           1\n"
                                 "\t Cut on angle variable:         1\n"
                                 "\t     - Angle Var cut:           0.5\n"
                                 "\t Verbose:                       0\n";
  // Any name may be given, known or not: UnknownDetector uses it to show that the banner repeats
  // the name as read before the check refuses it.
  std::string banner(std::string const& detector)
  {
    return bannerHead + "\t     - Detector:                " + detector + "\n" + bannerTail;
  }

  // Counters in the order endJob prints them.
  std::string endJob(std::vector<unsigned> const& c)
  {
    // Labels and counters are matched by position alone, so a stage added to the filter's report
    // needs its label here and its number at the same place in every vector passed in.
    static char const* const labels[] = {
      "\tNumber of slices seen:          ", "\t - pass slice containment:      ", "\tNumber of tracks seen:          ",
      "\tNumber of 3D tracks seen:       ", "\t - have a 3D track:             ", "\t - pass dX:                     ",
      "\t - pass dY:                     ", "\t - pass dZ:                     ", "\t - pass projection containment: ",
      "\t - pass box containment:        ", "\t - pass angle:                  ", "\t - pass entering:               ",
      "\t - pass cosmic PID:             ", "\t - pass angle variable:         ", "\t - pass the trigger:            ",
      "\t              after prescale:   "};
    // Heading and counters make up one text, so the report has to appear as an unbroken block and
    // the count of one stage can't be taken for that of another.
    std::string text = "--- kelopyx::NuMuTrigger endJob\n";
    // The bound is the number of labels, and at() throws if the vector is shorter. In stagesEvent
    // 14 slices are seen and 13 pass containment; 11 have a 3D track, because slice 2 has no
    // tracks and slice 3 none in 3D; then each cut from dX to the angle variable takes one more,
    // down to 2. The 15 and 12 in between count tracks and not slices, so they stand outside that
    // falling series.
    for (std::size_t i = 0; i != 16; ++i)
      text += labels[i] + std::to_string(c.at(i)) + "\n";
    return text;
  }

  // numu_stages.fcl: one slice stops at each stage, slices 0 and 13 pass.
  std::vector<unsigned> const stagesEvent = {14, 13, 15, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 2};
  // Expected counters of a job that sees the same event three times. The vector is taken by value,
  // so the shared stagesEvent is left as it is.
  std::vector<unsigned> times3(std::vector<unsigned> c, unsigned trigger, unsigned prescaled)
  {
    for (auto& n : c)
      n *= 3;
    // Index 14 is the count before any prescale; both callers give 6, which is also 2 * 3 from the
    // loop.
    c[14] = trigger;
    // Index 15 can't be had by tripling, because the prescale runs on from event to event. Of six
    // candidates, prescale 2 keeps three, slice 0 of each event. Prescale 3 keeps two, slice 13 of
    // the first event and slice 0 of the third, so the second event has no decision and fails the
    // filter.
    c[15] = prescaled;
    return c;
  }

  // Ends before "to" because not every reason begins with it: the trace has "due lack of x hits"
  // but "due to dZ". The slice box has a wording of its own, "failed due to slice x-containment",
  // which this text doesn't match, so a scenario that allows no failure at all must exclude both.
  std::string const failed = "\t\t - failed the trigger decision due ";

  // In VerboseTrace most expected pieces run on into the heading of the next slice, which ties a
  // reason to its slice: "to dZ" followed by slice[7] can only belong to slice 6. The distance
  // 295.737 is measured along the track: from Z 600 to the wall at 895 are 295 planes, and 295 *
  // 200.499 / 200 gives the printed value. In HitListsReadOnlyWhenNeeded the box ends at X 0, so
  // all 14 slices fail containment and the missing association is never asked for.
  INSTANTIATE_TEST_SUITE_P(
    Selection,
    NuMuJobs,
    testing::Values(
      Scenario{"EveryStageCounted",
               stages,
               "",
               0,
               {banner("BASIN"), endJob(stagesEvent), "SliceDecisionCheck: event 1: 2 decisions as expected",
                events(1, 1), completed},
               {"=== kelopyx::NuMuTrigger filter."}},
      Scenario{"VerboseTrace",
               stages,
               numu + "Verbose: true",
               0,
               {"\t Verbose:                       1\n",
                "=== kelopyx::NuMuTrigger filter. Event: 1\n\tgot 14 slices\n\tslice[0]: 6 hits\n"
                "\t\thit[0]: TDC: 5000, ADC: 100, plane: 400, x-cell: 100\n",
                "\t\thit[5]: TDC: 5600, ADC: 100, plane: 501, y-cell: 155\n\t - got 3 tracks\n"
                "\t\t3D-track[0]\t view: 2, hits: 4, X: 100 - 110, Y: 150 - 160, Z: 400 - 600, length: 200.499\n",
                "\t\t3D-track[2]\t view: 1, hits: 2, X: 100 - 100, Y: 0 - 0, Z: 0 - 1000, length: 1000\n"
                "\t\tlongest track[0], hits: 4, x: 100 - 110, y: 150 - 160, z: 400 - 600\n"
                "\t\t - min distance to any edge: 295.737\n\t\t - cos(beam): 0.99911\n\t\t - min Z: 400\n"
                "\t\t - cosmic PID: 9.74334, from nCells: 295.737, cos(beam): 0.99911, dY unit: 0.0298242\n"
                "\t\t - passed the trigger\n\t\t - not prescaled\n"
                "\t\t - passed the trigger decision, start time: 4900, duration: 700\n\tslice[1]: 5 hits\n",
                "\t\t - failed due to slice x-containment\n\tslice[2]: 4 hits\n",
                "\t - got 0 tracks\n" + failed + "to lack of tracks\n\tslice[3]: 4 hits\n",
                failed + "lack of 3D tracks\n\tslice[4]: 4 hits\n", failed + "lack of x hits\n\tslice[5]: 4 hits\n",
                failed + "lack of y hits\n\tslice[6]: 4 hits\n", failed + "to dZ\n\tslice[7]: 4 hits\n",
                "\t\t - min distance to any edge: 5.00208\n" + failed + "to containment cut\n\tslice[8]: 4 hits\n",
                failed + "to Z min containment cut\n\tslice[9]: 4 hits\n",
                "\t\t - cos(beam): 0.554705\n" + failed + "to CosBeam cut\n\tslice[10]: 4 hits\n",
                "\t\t - min Z: 520\n" + failed + "to Entering cut\n\tslice[11]: 4 hits\n",
                failed + "to cosmic PID cut\n\tslice[12]: 4 hits\n",
                failed + "to angle variable cut\n\tslice[13]: 4 hits\n",
                "\t\t - passed the trigger decision, start time: 130100, duration: 300\n"
                "=== end of kelopyx::NuMuTrigger filter. Trigger decision: 1 from 2 passes (associations: 2)\n",
                completed},
               {}},
      // Candidates 1, 2 | 3, 4 | 5, 6: with 3 the 2nd and 5th pass, with 2 the odd ones.
      Scenario{"PrescalePhaseRunsOverTheJob",
               stages,
               "source.maxEvents: 3\n" + numu + "prescale: 3\n" +
                 expect(slice13 + ", " + noDecision + ", " + slice0, "3"),
               0,
               {"\t prescale:                      3\n", endJob(times3(stagesEvent, 6, 2)),
                "SliceDecisionCheck: event 2: 0 decisions as expected", events(3, 2), completed},
               {}},
      Scenario{"PrescaleTwoKeepsTheFirst",
               stages,
               "source.maxEvents: 3\n" + numu + "prescale: 2\n" + expect(slice0 + ", " + slice0 + ", " + slice0, "2"),
               0,
               {endJob(times3(stagesEvent, 6, 3)), events(3, 3), completed},
               {}},
      Scenario{"EmptySliceList",
               stages,
               merge + "slices: []\n" + merge + "tracks: []\n" + numu + "Verbose: true\n" + expect(noDecision),
               0,
               {"\tgot 0 slices\n=== end of kelopyx::NuMuTrigger filter. Trigger decision: 0 from 0 passes "
                "(associations: 0)\n",
                endJob({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                "SliceDecisionCheck: event 1: 0 decisions as expected", events(1, 0), completed},
               {}},
      // Its hits are not needed before a slice passes containment.
      Scenario{"HitListsReadOnlyWhenNeeded",
               stages,
               merge + "hit_assn: false\n" + numu + "SliceBoxXMax: 0\n" + expect(noDecision),
               0,
               {endJob({14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), events(1, 0), completed},
               {}}),
    [](auto const& info) { return info.param.name; });

  // numu_equal.fcl passes with every value on its threshold; one step
  // beyond any threshold fails its stage.
  INSTANTIATE_TEST_SUITE_P(
    Thresholds,
    NuMuJobs,
    testing::Values(
      Scenario{"EveryValueOnItsThreshold",
               equal,
               "",
               0,
               {"\t\t - passed the trigger decision, start time: 1000, duration: 500\n",
                "SliceDecisionCheck: event 1: 1 decisions as expected", events(1, 1), completed},
               {"failed due", failed}},
      Scenario{"TrackHoldsOnlyTheHitAt1200",
               equal,
               numu + "MinCellsPerView: 0\n" + merge + "tracks[0].hits: [ 1 ]",
               0,
               {"longest track[0], hits: 1,", "\t\t - passed the trigger decision, start time: 1000, duration: 500\n",
                events(1, 1), completed},
               {}},
      Scenario{"SliceBoxOneStepIn", equal, numu + "SliceBoxXMin: 100.5\n" + expect(noDecision), 0,
               {"\t\t - failed due to slice x-containment\n", events(1, 0), completed}, {}},
      Scenario{"MinCellsPerViewOneMore", equal, numu + "MinCellsPerView: 3\n" + expect(noDecision), 0,
               {failed + "lack of x hits\n", events(1, 0), completed}, {}},
      Scenario{"MinPlanesCrossedOneMore", equal, numu + "MinPlanesCrossed: 201\n" + expect(noDecision), 0,
               {failed + "to dZ\n", events(1, 0), completed}, {}},
      Scenario{"MinCellsToEdgeAbove", equal, numu + "MinCellsToEdge: 50.001\n" + expect(noDecision), 0,
               {"\t\t - min distance to any edge: 50\n" + failed + "to containment cut\n", events(1, 0), completed},
               {}},
      Scenario{"TrackBoxOneStepIn", equal, numu + "TrackBoxZMax: 844.999\n" + expect(noDecision), 0,
               {failed + "to Z max containment cut\n", events(1, 0), completed}, {}},
      Scenario{"AngularCutAbove", equal, numu + "AngularCut: 1.000001\n" + expect(noDecision), 0,
               {"\t\t - cos(beam): 1\n" + failed + "to CosBeam cut\n", events(1, 0), completed}, {}},
      Scenario{"EnteringCutBelow", equal, numu + "EnteringCut: 644.999\n" + expect(noDecision), 0,
               {"\t\t - min Z: 645\n" + failed + "to Entering cut\n", events(1, 0), completed}, {}},
      Scenario{"CosmicPIDAbove", equal, numu + "CosmicPID: 1.250001\n" + expect(noDecision), 0,
               {"\t\t - cosmic PID: 1.25, from nCells: 50, cos(beam): 1, dY unit: 0\n" + failed + "to cosmic PID cut\n",
                events(1, 0), completed}, {}},
      Scenario{"AngleVarCutAbove", equal, numu + "AngleVarCut: 1.000001\n" + expect(noDecision), 0,
               {failed + "to angle variable cut\n", events(1, 0), completed}, {}},
      // The low-Z wall counts again once the entering cut is off: 645
      // planes to the front, still farther than the 50 to the back.
      Scenario{"LowZWallFartherThanTheBack", equal, numu + "CheckEntering: false\n" + numu + "EnteringCut: 0", 0,
               {"\t\t - min distance to any edge: 50\n", events(1, 1), completed}, {}},
      Scenario{"LowZWallLimitsFromPlaneZero",
               equal,
               merge + "tracks[0].start: [ 100, 100, 0 ]\n" + numu + "CheckEntering: false\n" + expect(noDecision),
               0,
               {"\t\t - min distance to any edge: 0\n" + failed + "to containment cut\n", events(1, 0), completed},
               {}},
      // A candidate without hits takes its prescale turn but makes no decision.
      Scenario{"EmptySliceMakesNoDecision",
               equal,
               merge + "slices: [ [] ]\n" + merge + "tracks[0].hits: []\n" + numu + "MinCellsPerView: 0\n" + numu +
                 "CheckSliceContainment: false\n" + expect(noDecision),
               0,
               {"\tslice[0]: 0 hits\n", "\t\t - passed the trigger\n=== end of kelopyx::NuMuTrigger filter. Trigger "
                "decision: 0 from 0 passes (associations: 0)\n",
                endJob({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}), events(1, 0), completed},
               {"not prescaled"}},
      // Its bounding box is cell 192, plane 448: inside the standard slice box.
      Scenario{"EmptySliceInsideTheStandardSliceBox",
               equal,
               merge + "slices: [ [] ]\n" + merge + "tracks[0].hits: []\n" + numu + "MinCellsPerView: 0\n" +
                 "physics.filters.numu: { @table::physics.filters.numu SliceBoxXMin: 10 SliceBoxXMax: 373 "
                 "SliceBoxYMin: 10 SliceBoxYMax: 373 SliceBoxZMin: 10 SliceBoxZMax: 885 }\n" +
                 expect(noDecision),
               0,
               {"\t\t - passed the trigger\n", events(1, 0), completed},
               {"slice x-containment", "slice y-containment", "slice z-containment"}}),
    [](auto const& info) { return info.param.name; });

  // Refusals here come while the module is being built, so the checker's event line must be
  // absent. The banner tells the two kinds apart, though both end with 9: an unknown detector or
  // prescale 0 is found after it, a missing key before it. To drop a key, the filter's table is
  // written again from itself with @table and the key is then erased. In the two smaller detectors
  // the expected text runs on into slice[1], which pins the distance of 0 and the containment
  // failure to slice 0.
  INSTANTIATE_TEST_SUITE_P(
    Settings,
    NuMuJobs,
    testing::Values(
      Scenario{"UnknownDetector",
               stages,
               numu + "Detector: \"BASIN_3DB\"",
               9,
               {banner("BASIN_3DB"), "Detector \"BASIN_3DB\" is not known; use \"PRTX\", \"BASIN\" or \"BASIN_2DB\"."},
               {"SliceDecisionCheck: event", "--- kelopyx::NuMuTrigger endJob"}},
      // Every track of the job crosses a wall of these smaller boxes: distance 0.
      Scenario{"DetectorPRTX",
               stages,
               numu + "Detector: \"PRTX\"\n" + numu + "Verbose: true\n" + expect(noDecision),
               0,
               {"\t     - Detector:                PRTX\n",
                "\t\t - min distance to any edge: 0\n" + failed + "to containment cut\n\tslice[1]", events(1, 0),
                completed},
               {"passed the trigger"}},
      Scenario{"DetectorTwoDiblocks",
               stages,
               numu + "Detector: \"BASIN_2DB\"\n" + numu + "Verbose: true\n" + expect(noDecision),
               0,
               {"\t     - Detector:                BASIN_2DB\n",
                "\t\t - min distance to any edge: 0\n" + failed + "to containment cut\n\tslice[1]", events(1, 0),
                completed},
               {"passed the trigger"}},
      Scenario{"PrescaleZero",
               stages,
               numu + "prescale: 0",
               9,
               {"=== kelopyx::NuMuTrigger instantiate\n\t prescale:                      0\n",
                "\t Verbose:                       0\n", "NuMuTrigger: prescale must be at least 1, not 0"},
               {"SliceDecisionCheck: event"}},
      Scenario{"PrescaleNegative", stages, numu + "prescale: -1", 9, {"prescale"}, {"SliceDecisionCheck: event"}},
      Scenario{"MissingRequiredKey",
               stages,
               "physics.filters.numu: { @table::physics.filters.numu Detector: @erase }",
               9,
               {"Detector"},
               {"=== kelopyx::NuMuTrigger instantiate"}}),
    [](auto const& info) { return info.param.name; });

  // These settings can all be read, so the job starts and stops in its first event, before the
  // checker prints its line. A product that isn't there ends with 6, whether the producer left it
  // out or the filter asks for another instance name. TrackWithoutHitList ends with 10: the
  // association exists but has no entry for record 1. Its message gives two positions, one within
  // the slice and one within the whole collection; both are 1 here, because the tracks of slice 0
  // come first.
  INSTANTIATE_TEST_SUITE_P(
    Failures,
    NuMuJobs,
    testing::Values(
      Scenario{"SliceListMissing", stages, numu + "SliceInstanceLabel: \"NoSuchSlices\"", 6,
               {"ProductNotFound", "NoSuchSlices"}, {"SliceDecisionCheck: event"}},
      Scenario{"TrackToSliceAssociationMissing",
               stages,
               merge + "slice_assn: false",
               6,
               {"NuMuTrigger: no 3D-track-to-slice association \"merge:TrackToSlice\" for the slices "
                "\"merge:TimeSpaceSlice\""},
               {"SliceDecisionCheck: event"}},
      Scenario{"TrackToSliceInstanceDisagrees", stages, numu + "TrackToSliceInstanceLabel: \"Other\"", 6,
               {"no 3D-track-to-slice association \"merge:Other\""}, {}},
      Scenario{"HitListAssociationMissing",
               stages,
               merge + "hit_assn: false",
               6,
               {"NuMuTrigger: no 3D-track-to-hit-list association \"merge\" for the 3 3D tracks of slice 0"},
               {"SliceDecisionCheck: event"}},
      Scenario{"TrackWithoutHitList",
               stages,
               merge + "without_hit_list: [ 1 ]",
               10,
               {"NuMuTrigger: 3D track 1 of slice 0 (element 1 of its collection) has no hit list in the "
                "association \"merge\""},
               {"SliceDecisionCheck: event"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
