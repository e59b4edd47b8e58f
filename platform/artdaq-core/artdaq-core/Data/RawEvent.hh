#ifndef artdaq_core_Data_RawEvent_hh
#define artdaq_core_Data_RawEvent_hh
// artdaq::RawEvent: the fragments of one event with its run, subrun and
// event (sequence) number.  The raw-event queue carries shared pointers to
// raw events.

#include "artdaq-core/Data/Fragment.hh"

#include <cstdint>
#include <memory>

namespace artdaq {

  class RawEvent {
  public:
    using run_id_t = std::uint32_t;
    using subrun_id_t = std::uint32_t;
    using sequence_id_t = Fragment::sequence_id_t;

    RawEvent(run_id_t run, subrun_id_t subrun, sequence_id_t event) : run_{run}, subrun_{subrun}, event_{event} {}

    // Takes the fragment over; a null pointer is an error (std::invalid_argument).
    void insertFragment(FragmentPtr&& fragment);

    std::size_t numFragments() const noexcept { return fragments_.size(); }
    run_id_t runID() const noexcept { return run_; }
    subrun_id_t subrunID() const noexcept { return subrun_; }
    sequence_id_t sequenceID() const noexcept { return event_; }

    Fragments const& fragments() const noexcept { return fragments_; }
    // Hands the fragments over; the raw event keeps none afterwards.
    std::unique_ptr<Fragments> releaseProduct();

  private:
    run_id_t run_;
    subrun_id_t subrun_;
    sequence_id_t event_;
    Fragments fragments_;
  };

  using RawEvent_ptr = std::shared_ptr<RawEvent>;

} // namespace artdaq

#endif
