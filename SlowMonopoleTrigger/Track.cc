/*
 * Turns an entry and an exit hit into length, speed and slopes once, at construction, so the
 * accessors only read stored values or fail through the error path here.
 */
#include "SlowMonopoleTrigger/Track.h"

#include "SlowMonopoleTrigger/Constants.h"

#include "art/Utilities/Exception.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace kelopyx::smt {

  namespace {
    [[noreturn]] void invalidSlope(char const* which)
    {
      std::cerr << "\n\tThe slope is invalid.\n\n"
                << "Please check Track::slope_is_valid() "
                << "before accessing Track::slope()." << std::endl;
      throw art::Exception(art::errors::LogicError)
        << "smt::Track::" << which << " asked for while its slope flag is clear.\n";
    }
  } // namespace

  // Times are subtracted as integers before the conversion to double, so large TDC values keep a
  // small difference exact; start 1000 and end 990 wrap and read back as -10.
  Track::Track(DAQHit const& start, DAQHit const& end)
    : dp_{static_cast<double>(end.Plane().val) - static_cast<double>(start.Plane().val)}
    , dc_{static_cast<double>(end.Cell().val) - static_cast<double>(start.Cell().val)}
    , dt_{static_cast<double>(static_cast<std::int64_t>(end.TDC().val - start.TDC().val))}
    , distance_{0}
    , velocity_{0}
    , beta_{0}
    , start_{start}
    , end_{end}
  {
    // The order matters: velocity reads distance_, and beta reads velocity_.
    distance_ = calculate_distance();
    velocity_ = calculate_velocity();
    beta_ = velocity_ / Constants::SPEED_OF_LIGHT;
    calculate_slopes();
  }

  double Track::calculate_distance() const
  {
    double const c = dc_ * Constants::CELL_WIDTH;
    double const p = dp_ * Constants::PLANE_WIDTH;
    return std::sqrt(c * c + p * p);
  }

  // 400 cm in 64 counts (1000 ns) gives 0.4 cm/ns; a negative dt makes speed and beta negative.
  double Track::calculate_velocity() const { return distance_ / (dt_ * Constants::TDC_TICK); }

  void Track::calculate_slopes()
  {
    if (dp_ != 0) {
      slope_plane_is_valid_ = true;
      slope_cell_plane_ = dc_ / dp_;
      slope_time_plane_ = dt_ / dp_;
    }
    if (dt_ != 0) {
      slope_time_is_valid_ = true;
      slope_cell_time_ = dc_ / dt_;
      slope_plane_time_ = dp_ / dt_;
    }
    if (dc_ != 0) {
      slope_cell_is_valid_ = true;
      slope_time_cell_ = dt_ / dc_;
    }
  }

  // The double return type lets the accessors use this call as an arm of their conditional
  // expressions.
  double Track::invalid(char const* which) { invalidSlope(which); }

} // namespace kelopyx::smt
