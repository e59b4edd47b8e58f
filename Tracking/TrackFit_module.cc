// The TrackFit producer plug-in; the module and its fit are in TrackFit.h.

#include "Tracking/TrackFit.h"

#include "art/Framework/Core/ModuleMacros.h"

DEFINE_ART_MODULE(kelopyx::TrackFit)
