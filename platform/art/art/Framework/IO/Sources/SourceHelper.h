/*
 * Allocates run, subrun and event principals with plain new, so the raw pointers have no owner
 * until the reader passes them out of its readNext, where Source wraps them in unique_ptrs at
 * once.
 */
#ifndef art_Framework_IO_Sources_SourceHelper_h
#define art_Framework_IO_Sources_SourceHelper_h
// Makes the run, subrun and event principals that a source's reader hands
// back to the framework (which then owns them).

#include "art/Framework/Core/InputSource.h"
#include "art/Framework/Principal/Principal.h"

namespace art {

  class SourceHelper {
  public:
    explicit SourceHelper(InputSourceDescription const& description) : description_{description} {}

    RunPrincipal* makeRunPrincipal(RunNumber_t run, Timestamp const& time) const
    {
      return new RunPrincipal{run, time};
    }
    SubRunPrincipal* makeSubRunPrincipal(RunNumber_t run, SubRunNumber_t subRun, Timestamp const& time) const
    {
      return new SubRunPrincipal{run, subRun, time};
    }
    // Source::readNext refuses an event whose run and subrun differ from the current subrun's:
    // after subrun 0 of run 5, an event made with (5, 1, 7) raises LogicError.
    EventPrincipal* makeEventPrincipal(RunNumber_t run,
                                       SubRunNumber_t subRun,
                                       EventNumber_t event,
                                       Timestamp const& time) const
    {
      return new EventPrincipal{EventID{run, subRun, event}, time};
    }
    InputSourceDescription const& description() const noexcept { return description_; }

  private:
    InputSourceDescription description_;
  };

} // namespace art

#endif
