// The raw-stream input source KeloPYX: the framework's source template over
// the reader that takes the run driver's raw events off the process-wide
// queue (see readerkit/KeloPYXStreamReader.h for what each event holds).
//
//   source: { module_type: KeloPYX }

#include "art/Framework/Core/InputSourceMacros.h"
#include "art/Framework/IO/Sources/Source.h"
#include "readerkit/KeloPYXStreamReader.h"

DEFINE_ART_INPUT_SOURCE(art::Source<KeloPYXStreamReader>)
