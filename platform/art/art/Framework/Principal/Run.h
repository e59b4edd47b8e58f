/*
 * Forwards each query to a principal held by reference, so a view copies cheaply, cannot be
 * reassigned, and must not outlive the principal it was built from.
 */
#ifndef art_Framework_Principal_Run_h
#define art_Framework_Principal_Run_h
// art::Run and art::SubRun: a module's view of a run and a subrun.

#include "art/Framework/Principal/Principal.h"

namespace art {

  class Run {
  public:
    explicit Run(RunPrincipal const& principal) : principal_{principal} {}
    RunNumber_t run() const noexcept { return principal_.run(); }
    // Gives the same number as run(); no separate identity is kept.
    RunNumber_t id() const noexcept { return principal_.run(); }
    Timestamp beginTime() const noexcept { return principal_.beginTime(); }

  private:
    RunPrincipal const& principal_;
  };

  class SubRun {
  public:
    explicit SubRun(SubRunPrincipal const& principal) : principal_{principal} {}
    RunNumber_t run() const noexcept { return principal_.run(); }
    SubRunNumber_t subRun() const noexcept { return principal_.subRun(); }

  private:
    SubRunPrincipal const& principal_;
  };

} // namespace art

#endif
