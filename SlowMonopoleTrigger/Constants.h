#ifndef SlowMonopoleTrigger_Constants_h
#define SlowMonopoleTrigger_Constants_h
// Fixed cuts and detector numbers of the slow-monopole search
// (kelopyx::smt::Trigger).  Cells and planes of the full detector; times in
// TDC counts of the 64 MHz clock.

#include <cstdint>

namespace kelopyx::smt::Constants {

  inline constexpr double PLANE_WIDTH = 6.6522;   // cm per plane
  inline constexpr double CELL_WIDTH = 3.9887;    // cm per cell
  inline constexpr double TDC_TICK = 15.625;      // ns per TDC count
  inline constexpr double SPEED_OF_LIGHT = 30.0;  // cm per ns

  inline constexpr std::uint32_t N_CELLS = 384;
  inline constexpr std::uint32_t N_PLANES = 896;
  inline constexpr std::uint32_t MAX_CELL = 383;
  inline constexpr std::uint32_t MAX_PLANE = 895;

  // A cell below SURFACE_MIN_CELL or above SURFACE_MAX_CELL, or a plane
  // below SURFACE_MIN_PLANE or above SURFACE_MAX_PLANE, lies on the surface.
  inline constexpr std::uint32_t SURFACE_CELL_CUT = 6;
  inline constexpr std::uint32_t SURFACE_MIN_CELL = 6;
  inline constexpr std::uint32_t SURFACE_MAX_CELL = 377;
  inline constexpr std::uint32_t SURFACE_PLANE_CUT = 5;
  inline constexpr std::uint32_t SURFACE_MIN_PLANE = 5;
  inline constexpr std::uint32_t SURFACE_MAX_PLANE = 890;

  // Half-width of the time window in which another view confirms an X hit,
  // and the plane difference a confirming hit must stay below.
  inline constexpr std::uint32_t VIEW_MATCH_TDC_CUT = 128;
  inline constexpr std::uint32_t VIEW_MATCH_PLANE_CUT = 2;

  // Fewest hits per view, fewest confirmed X hits, fewest confirmed X hits
  // between entry and exit.
  inline constexpr std::uint32_t TRACK_MIN_HITS = 20;
  inline constexpr std::uint32_t TRACK_MIN_UNIQUE_PLANES = 3;
  inline constexpr double TRACK_MIN_DISTANCE = 400.0; // cm

  inline constexpr std::uint32_t ROAD_HALF_WIDTH = 10;     // cells
  inline constexpr double ROAD_TIME_VARIATION = 64.0;      // TDC counts

} // namespace kelopyx::smt::Constants

#endif
