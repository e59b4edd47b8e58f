#ifndef PatRec_PluginConfig_h
#define PatRec_PluginConfig_h
// The settings of the PatRec modules: the keys each module reads and one
// function that reads them all and refuses what cannot work (see
// HitSlicers/PluginConfig.h for the pattern).
//
// Merge2DTracks, in the order read:
//
//   TrackModuleLabel           string, required
//   TrackInstanceLabel         string, default ""
//   SliceModuleLabel           string, required
//   SliceInstanceLabel         string, default ""
//   TrackToSliceInstanceLabel  string, default ""  (an empty name makes the
//                              framework refuse the module's second
//                              association: a conflicting registration)
//   SimpleTwoViewMode          bool, required
//   AlwaysMergeMin             bool, required
//   MatchingMetric             string, default "" - only "dZ" is accepted
//   AmbiguityMetric            string, default "" - "length" or "nhits"
//   MetricThreshold            double, required
//   MinHits                    signed 32-bit, required; kept unsigned (-1
//                              is 4294967295: no slice is processed)
//
// A missing required key or a value of the wrong kind is the configuration
// layer's own fhicl::exception, raised before anything is written.  Then
// the reader writes the module's banner (one line a key but MinHits) and
// only then refuses an unknown metric name with art::Exception
// (Configuration).
//
// Slicer3D, every key required, in the order read:
//
//   InputLabel     string   module label of the slice list
//   InputInstance  string   its instance name
//   MaxCellGap     integer  largest cell step inside a run
//   MinHit         integer  fewest hits a view must hold to be cut
//
// Both integers are kept as unsigned 32-bit: a negative value becomes 2^32
// plus the value.  Values outside [-2^31, 2^32 - 1] fit neither reading
// and are refused with art::Exception(Configuration) quoting the value; a
// missing key or a value of the wrong kind is fhicl::exception.

#include "PatRec/CellGaps.h"
#include "PatRec/TrackMerge.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kelopyx {

  struct Merge2DTracksConfig {
    std::string _trackModuleLabel;          // the fitter: tracks and both associations
    std::string _trackInstanceLabel;        // the track collection's instance
    std::string _sliceModuleLabel;          // the slice list
    std::string _sliceInstanceLabel;
    std::string _trackToSliceInstanceLabel; // read from the fitter, and put
    std::string _matchingMetric;            // as configured ("dZ")
    std::string _ambiguityMetric;           // as configured, also in merge.ambiguity
    // SimpleTwoViewMode, AlwaysMergeMin, AmbiguityMetric, MetricThreshold, MinHits
    trackmerge::MergeSettings merge;
  };

  struct Slicer3DConfig {
    std::string _InputLabel;
    std::string _InputInstance;
    CellGapSettings cut; // MaxCellGap, MinHit
  };

  namespace config {

    inline constexpr std::string_view kMerge2DTracksKeys[]{
      "TrackModuleLabel", "TrackInstanceLabel", "SliceModuleLabel", "SliceInstanceLabel",
      "TrackToSliceInstanceLabel", "SimpleTwoViewMode", "AlwaysMergeMin", "MatchingMetric", "AmbiguityMetric",
      "MetricThreshold", "MinHits"};

    // Reads and checks Merge2DTracks' keys, writing its banner to `banner`
    // between the two.
    inline Merge2DTracksConfig readMerge2DTracksConfig(fhicl::ParameterSet const& pset, std::ostream& banner)
    {
      Merge2DTracksConfig c;
      c._trackModuleLabel = pset.get<std::string>("TrackModuleLabel");
      c._trackInstanceLabel = pset.get<std::string>("TrackInstanceLabel", "");
      c._sliceModuleLabel = pset.get<std::string>("SliceModuleLabel");
      c._sliceInstanceLabel = pset.get<std::string>("SliceInstanceLabel", "");
      c._trackToSliceInstanceLabel = pset.get<std::string>("TrackToSliceInstanceLabel", "");
      c.merge.simpleTwoViewMode = pset.get<bool>("SimpleTwoViewMode");
      c.merge.alwaysMergeMin = pset.get<bool>("AlwaysMergeMin");
      c._matchingMetric = pset.get<std::string>("MatchingMetric", "");
      c._ambiguityMetric = pset.get<std::string>("AmbiguityMetric", "");
      c.merge.metricThreshold = pset.get<double>("MetricThreshold");
      c.merge.minHits = static_cast<std::uint32_t>(pset.get<std::int32_t>("MinHits"));

      banner << "=== kelopyx::Merge2DTracks instantiate" << std::endl
             << "\t TrackModuleLabel:          " << c._trackModuleLabel << std::endl
             << "\t TrackInstanceLabel:        " << c._trackInstanceLabel << std::endl
             << "\t SliceModuleLabel:          " << c._sliceModuleLabel << std::endl
             << "\t SliceInstanceLabel:        " << c._sliceInstanceLabel << std::endl
             << "\t TrackToSliceInstanceLabel: " << c._trackToSliceInstanceLabel << std::endl
             << "\t SimpleTwoViewMode:         " << c.merge.simpleTwoViewMode << std::endl
             << "\t AlwaysMergeMin:            " << c.merge.alwaysMergeMin << std::endl
             << "\t MatchingMetric:            " << c._matchingMetric << std::endl
             << "\t AmbiguityMetric:           " << c._ambiguityMetric << std::endl
             << "\t MetricThreshold:           " << c.merge.metricThreshold << std::endl;

      if (!trackmerge::matchingMetricAccepted(c._matchingMetric))
        throw art::Exception(art::errors::Configuration)
          << "Merge2DTracks: MatchingMetric \"" << c._matchingMetric << "\" is not known; the only one is \"dZ\".\n";
      auto const ambiguity = trackmerge::ambiguityMetricNamed(c._ambiguityMetric);
      if (!ambiguity)
        throw art::Exception(art::errors::Configuration)
          << "Merge2DTracks: AmbiguityMetric \"" << c._ambiguityMetric
          << "\" is not known; use \"length\" or \"nhits\".\n";
      c.merge.ambiguity = *ambiguity;
      return c;
    }

    inline constexpr std::string_view kSlicer3DKeys[]{"InputLabel", "InputInstance", "MaxCellGap", "MinHit"};

    inline Slicer3DConfig readSlicer3DConfig(fhicl::ParameterSet const& pset)
    {
      Slicer3DConfig c;
      c._InputLabel = pset.get<std::string>("InputLabel");
      c._InputInstance = pset.get<std::string>("InputInstance");
      c.cut.fMaxCellGap = readWrappedUnsigned(pset, "MaxCellGap");
      c.cut.fMinHit = readWrappedUnsigned(pset, "MinHit");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
