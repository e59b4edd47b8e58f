#ifndef NuMuTriggers_PluginConfig_h
#define NuMuTriggers_PluginConfig_h
// The settings of the NuMuTriggers modules: the keys each module reads and
// one function that reads them all and refuses what cannot work (see
// HitSlicers/PluginConfig.h for the pattern).
//
// NuMuTrigger reads its 35 keys in this order: prescale (unsigned 32-bit),
// the five labels (TrackModuleLabel and SliceModuleLabel required, the
// instance names default ""), the cuts into numu::Cuts
//
//   MinPlanesCrossed, MinCellsPerView       unsigned 32-bit  minPlanesCrossed, minCellsPerView
//   MinCellsToEdge                          double           minCellsToEdge
//   SliceBox{X,Y,Z}{Min,Max}                double           slice.{x,y,z}{Min,Max}
//   TrackBox{X,Y,Z}{Min,Max}                double           track.{x,y,z}{Min,Max}
//   AngularCut, EnteringCut                 double           angularCut, enteringCut
//   CosmicPID, AngleVarCut                  double           cosmicPID, angleVarCut
//   CheckProjectionContainment ... CheckAngleVar   bool      checkProjectionContainment ...
//
// then Detector (string) and Verbose (bool); all but the instance names
// are required.  A missing key or a value of the wrong kind (a negative
// prescale, say) is the configuration layer's own fhicl::exception, raised
// before anything is written.  Then the reader writes the module's banner
// and only then refuses, with art::Exception (Configuration):
//   * prescale 0 (every candidate's number is taken modulo the prescale);
//   * a Detector other than "PRTX", "BASIN" and "BASIN_2DB".

#include "NuMuTriggers/NuMuSelect.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kelopyx {

  struct NuMuTriggerConfig {
    std::uint32_t _prescale{1};             // one candidate in prescale becomes a decision
    std::string _trackModuleLabel;          // the merger: 3D tracks and both associations
    std::string _trackInstanceLabel;        // printed only
    std::string _sliceModuleLabel;          // the slice list
    std::string _sliceInstanceLabel;
    std::string _trackToSliceInstanceLabel; // the 3D-track-to-slice association
    numu::Cuts cuts;                       // the cuts, with the detector's box
    std::string _detector;                  // the detector's name, as configured
    bool _verbose{false};                   // trace every event, slice and cut
  };

  namespace config {

    inline constexpr std::string_view kNuMuTriggerKeys[]{
      "prescale", "TrackModuleLabel", "TrackInstanceLabel", "SliceModuleLabel", "SliceInstanceLabel",
      "TrackToSliceInstanceLabel", "MinPlanesCrossed", "MinCellsPerView", "MinCellsToEdge",
      "SliceBoxXMin", "SliceBoxXMax", "SliceBoxYMin", "SliceBoxYMax", "SliceBoxZMin", "SliceBoxZMax",
      "TrackBoxXMin", "TrackBoxXMax", "TrackBoxYMin", "TrackBoxYMax", "TrackBoxZMin", "TrackBoxZMax",
      "AngularCut", "EnteringCut", "CosmicPID", "AngleVarCut", "CheckProjectionContainment",
      "CheckLowZContainment", "CheckBoxContainment", "CheckSliceContainment", "CheckAngle", "CheckEntering",
      "CheckPID", "CheckAngleVar", "Detector", "Verbose"};

    // Reads and checks NuMuTrigger's keys, writing its banner to `banner`
    // between the two.
    inline NuMuTriggerConfig readNuMuTriggerConfig(fhicl::ParameterSet const& pset, std::ostream& banner)
    {
      NuMuTriggerConfig c;
      numu::Cuts& cuts = c.cuts;
      c._prescale = pset.get<std::uint32_t>("prescale");
      c._trackModuleLabel = pset.get<std::string>("TrackModuleLabel");
      c._trackInstanceLabel = pset.get<std::string>("TrackInstanceLabel", "");
      c._sliceModuleLabel = pset.get<std::string>("SliceModuleLabel");
      c._sliceInstanceLabel = pset.get<std::string>("SliceInstanceLabel", "");
      c._trackToSliceInstanceLabel = pset.get<std::string>("TrackToSliceInstanceLabel", "");
      cuts.minPlanesCrossed = pset.get<std::uint32_t>("MinPlanesCrossed");
      cuts.minCellsPerView = pset.get<std::uint32_t>("MinCellsPerView");
      cuts.minCellsToEdge = pset.get<double>("MinCellsToEdge");
      cuts.slice.xMin = pset.get<double>("SliceBoxXMin");
      cuts.slice.xMax = pset.get<double>("SliceBoxXMax");
      cuts.slice.yMin = pset.get<double>("SliceBoxYMin");
      cuts.slice.yMax = pset.get<double>("SliceBoxYMax");
      cuts.slice.zMin = pset.get<double>("SliceBoxZMin");
      cuts.slice.zMax = pset.get<double>("SliceBoxZMax");
      cuts.track.xMin = pset.get<double>("TrackBoxXMin");
      cuts.track.xMax = pset.get<double>("TrackBoxXMax");
      cuts.track.yMin = pset.get<double>("TrackBoxYMin");
      cuts.track.yMax = pset.get<double>("TrackBoxYMax");
      cuts.track.zMin = pset.get<double>("TrackBoxZMin");
      cuts.track.zMax = pset.get<double>("TrackBoxZMax");
      cuts.angularCut = pset.get<double>("AngularCut");
      cuts.enteringCut = pset.get<double>("EnteringCut");
      cuts.cosmicPID = pset.get<double>("CosmicPID");
      cuts.angleVarCut = pset.get<double>("AngleVarCut");
      cuts.checkProjectionContainment = pset.get<bool>("CheckProjectionContainment");
      cuts.checkLowZContainment = pset.get<bool>("CheckLowZContainment");
      cuts.checkBoxContainment = pset.get<bool>("CheckBoxContainment");
      cuts.checkSliceContainment = pset.get<bool>("CheckSliceContainment");
      cuts.checkAngle = pset.get<bool>("CheckAngle");
      cuts.checkEntering = pset.get<bool>("CheckEntering");
      cuts.checkPID = pset.get<bool>("CheckPID");
      cuts.checkAngleVar = pset.get<bool>("CheckAngleVar");
      c._detector = pset.get<std::string>("Detector");
      c._verbose = pset.get<bool>("Verbose");

      banner << "=== kelopyx::NuMuTrigger instantiate" << std::endl
             << "\t prescale:                      " << c._prescale << std::endl
             << "\t TrackModuleLabel:              " << c._trackModuleLabel << std::endl
             << "\t TrackInstanceLabel:            " << c._trackInstanceLabel << std::endl
             << "\t SliceModuleLabel:              " << c._sliceModuleLabel << std::endl
             << "\t SliceInstanceLabel:            " << c._sliceInstanceLabel << std::endl
             << "\t TrackToSliceInstanceLabel:     " << c._trackToSliceInstanceLabel << std::endl
             << "\t Cut on slice containment:      " << cuts.checkSliceContainment << std::endl
             << "\t     - X slice cuts:            " << cuts.slice.xMin << " to " << cuts.slice.xMax << std::endl
             << "\t     - Y slice cuts:            " << cuts.slice.yMin << " to " << cuts.slice.yMax << std::endl
             << "\t     - Z slice cuts:            " << cuts.slice.zMin << " to " << cuts.slice.zMax << std::endl
             << "\t MinCellsPerView:               " << cuts.minCellsPerView << std::endl
             << "\t MinPlanesCrossed:              " << cuts.minPlanesCrossed << std::endl
             << "\t Cut on projection containment: " << cuts.checkProjectionContainment << std::endl
             << "\t     - Detector:                " << c._detector << std::endl
             << "\t     - MinCellsToEdge:          " << cuts.minCellsToEdge << std::endl
             << "\t     - low Z containment:       " << cuts.checkLowZContainment << std::endl
             << "\t Cut on track box containment:  " << cuts.checkBoxContainment << std::endl
             << "\t     - X box cuts:              " << cuts.track.xMin << " to " << cuts.track.xMax << std::endl
             << "\t     - Y box cuts:              " << cuts.track.yMin << " to " << cuts.track.yMax << std::endl
             << "\t     - Z box cuts:              " << cuts.track.zMin << " to " << cuts.track.zMax << std::endl
             << "\t Cut on angle:                  " << cuts.checkAngle << std::endl
             << "\t     - Angular cut:             " << cuts.angularCut << std::endl
             << "\t Cut on entering:               " << cuts.checkEntering << std::endl
             << "\t     - Entering cut:            " << cuts.enteringCut << std::endl
             << "\t Cut on pid:                    " << cuts.checkPID << std::endl
             << "\t     - Cosmic PID cut           " << cuts.cosmicPID << std::endl
             << "\t Cut on angle variable:         " << cuts.checkAngleVar << std::endl
             << "\t     - Angle Var cut:           " << cuts.angleVarCut << std::endl
             << "\t Verbose:                       " << c._verbose << std::endl;

      if (c._prescale == 0)
        throw art::Exception(art::errors::Configuration)
          << "NuMuTrigger: prescale must be at least 1, not 0 (1 keeps every candidate).\n";
      auto const detector = numu::detectorBoxNamed(c._detector);
      if (!detector)
        throw art::Exception(art::errors::Configuration)
          << "NuMuTrigger: Detector \"" << c._detector << "\" is not known; use \"PRTX\", \"BASIN\" or \"BASIN_2DB\".\n";
      cuts.detector = *detector;
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
