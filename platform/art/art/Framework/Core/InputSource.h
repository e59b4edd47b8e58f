#ifndef art_Framework_Core_InputSource_h
#define art_Framework_Core_InputSource_h
// What the event loop asks of an input source: the next event, with a new
// run and subrun principal when those change.  The loop owns every
// principal; it hands the current run and subrun back on the next call.

#include "art/Framework/Principal/Principal.h"

#include <memory>

namespace art {

  class InputSource {
  public:
    virtual ~InputSource() = default;

    // False at the end of the input.  On true, `event` holds the next event
    // and `newRun`/`newSubRun` are set when the run/subrun changes with it.
    virtual bool readNext(RunPrincipal const* currentRun,
                          SubRunPrincipal const* currentSubRun,
                          std::unique_ptr<RunPrincipal>& newRun,
                          std::unique_ptr<SubRunPrincipal>& newSubRun,
                          std::unique_ptr<EventPrincipal>& event) = 0;

    // Called once when the job ends (also after an error).
    virtual void close() {}
  };

  struct InputSourceDescription {
    std::string moduleLabel{"source"};
    std::string moduleType;
  };

} // namespace art

#endif
