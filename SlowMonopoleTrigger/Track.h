#ifndef SlowMonopoleTrigger_Track_h
#define SlowMonopoleTrigger_Track_h
// kelopyx::smt::Track: the straight candidate between an entry (start) hit
// and an exit (end) hit of the slow-monopole search.  Everything is worked
// out in the constructor; the object never changes afterwards.
//
//   dp = plane(end) - plane(start), dc = cell(end) - cell(start)
//   dt = TDC(end) - TDC(start), the unsigned difference read as signed
//   distance = sqrt((dc * CELL_WIDTH)^2 + (dp * PLANE_WIDTH)^2)   cm
//   velocity = distance / (dt * TDC_TICK)                         cm/ns
//   beta     = velocity / SPEED_OF_LIGHT
//
// A dt of 0 gives an infinite (or, with distance 0, undefined) speed.
//
// The slopes exist only when their denominator is not 0: dc/dp and dt/dp
// need dp (slope_plane_is_valid), dc/dt and dp/dt need dt
// (slope_time_is_valid), dt/dc needs dc (slope_cell_is_valid).  Asking for
// a slope whose flag is clear is a caller's error: it writes a note to
// standard error and throws art::Exception (LogicError).

#include "PYXBaseDataProducts/DAQHit.h"

#include <algorithm>
#include <cstdint>

namespace kelopyx::smt {

  class Track {
  public:
    Track(DAQHit const& start, DAQHit const& end);

    double time() const { return dt_; }
    double distance() const { return distance_; }
    double velocity() const { return velocity_; }
    double beta() const { return beta_; }

    bool slope_plane_is_valid() const { return slope_plane_is_valid_; }
    bool slope_time_is_valid() const { return slope_time_is_valid_; }
    bool slope_cell_is_valid() const { return slope_cell_is_valid_; }

    double slope_cell_plane() const { return slope_plane_is_valid_ ? slope_cell_plane_ : invalid("slope_cell_plane"); }
    double slope_time_plane() const { return slope_plane_is_valid_ ? slope_time_plane_ : invalid("slope_time_plane"); }
    double slope_cell_time() const { return slope_time_is_valid_ ? slope_cell_time_ : invalid("slope_cell_time"); }
    double slope_plane_time() const { return slope_time_is_valid_ ? slope_plane_time_ : invalid("slope_plane_time"); }
    double slope_time_cell() const { return slope_cell_is_valid_ ? slope_time_cell_ : invalid("slope_time_cell"); }

    DAQHit start() const { return start_; }
    DAQHit end() const { return end_; }

    std::uint32_t min_plane() const { return std::min(start_.Plane().val, end_.Plane().val); }
    std::uint32_t max_plane() const { return std::max(start_.Plane().val, end_.Plane().val); }
    std::uint32_t min_cell() const { return std::min(start_.Cell().val, end_.Cell().val); }
    std::uint32_t max_cell() const { return std::max(start_.Cell().val, end_.Cell().val); }

    // dp and dc truncated toward zero.
    std::int32_t plane_difference() const { return static_cast<std::int32_t>(dp_); }
    std::int32_t cell_difference() const { return static_cast<std::int32_t>(dc_); }

  private:
    // A slope asked for while its flag is clear: the note and the error.
    [[noreturn]] static double invalid(char const* which);

    double calculate_distance() const;
    double calculate_velocity() const;
    void calculate_slopes();

    double dp_;
    double dc_;
    double dt_;
    double distance_;
    double velocity_;
    double beta_;
    double slope_cell_plane_{0};
    double slope_time_plane_{0};
    double slope_cell_time_{0};
    double slope_plane_time_{0};
    double slope_time_cell_{0};
    bool slope_plane_is_valid_{false};
    bool slope_time_is_valid_{false};
    bool slope_cell_is_valid_{false};
    DAQHit start_;
    DAQHit end_;
  };

} // namespace kelopyx::smt

#endif
