#ifndef ExoticsTriggers_SlowMonopoleSelect_h
#define ExoticsTriggers_SlowMonopoleSelect_h
// The search behind kelopyx::SlowMMTrigger, callable without a framework
// job: a slow magnetic monopole enters the detector through its outer
// surface, crosses it in a straight line at a slow steady speed leaving
// hits in both views, and leaves through the surface again.
//
// Per event (selectEvent), on one hit list in time order:
//   1. the hits are split into an X list (every view but 2) and a Y list
//      (view 2), in input order; either list shorter than minHits + 2 ends
//      the event with no decision list (Outcome::listPut false);
//   2. view matching (matchViews): each X hit is compared with the Y hits
//      within kDeltaT ticks of it; a match (viewCheck) with either hit on
//      the surface (surfAssign) puts the X hit in the surface list and ends
//      its search, a match with both away from the surface puts it (once)
//      in the contained list;
//   3. fewer than minHits + 2 contained hits or fewer than 2 surface hits
//      end the event with no decision list;
//   4. surface hits are tried as entry (earliest first) and exit (latest
//      first): distance, speed and the contained hits between them must be
//      right, then the processor-time budget is checked and the walk
//      counts the contained hits that line up along the entry-to-exit path
//      at the pair's speed.  The first pair that passes gives the one
//      decision (mask 20) of the event.
//
// Distances are in cell widths, a plane step weighing 2.82072 on its
// square (dist).  Times are the TDC ticks of the hits (the fraction is
// ignored), all differences unsigned 64-bit.
//
// The processor-time budget: the clock is read at the start of the event
// and again for every entry-exit pair that passes the distance, speed and
// hit-count tests; once more than CPUticks clock units have gone by, that
// pair fires at once with the window [Ti, Tf] and no walk.  The module
// passes std::clock; tests pass a clock of their own.
//
// Deliberate choices where a literal reading would drop hits or wrap:
//   * indexLocator looks at every element of the list, the last one
//     included: it gives the last index whose time is at or before T (0
//     when there is none), so a time at or after the last hit gives n - 1;
//   * view matching examines the Y hit at the end of the window as well
//     (viewCheck still judges its time);
//   * Tx - 128 and the walk decision's Ti - 256 stop at 0 instead of
//     wrapping; a decision so clipped still ends 256 ticks after the exit;
//   * the walk's "more than minHits - 2" is compared in signed arithmetic,
//     so minHits 0 and 1 ask for nothing beyond h_cut;
//   * minHits + 2 and ini + minHits + 1 are formed in 64 bits, so no
//     minHits wraps them.

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kelopyx::slowmm {

  // Time window of view matching and index searches, ticks.
  inline constexpr std::uint32_t kDeltaT = 128;
  // Timing tolerance of the speed tests and of the walk, ticks.
  inline constexpr std::uint32_t kSigmaT = 64;
  // Fraction of the plane span (walk's plane step) and of the crossing
  // time (walk's time gap).
  inline constexpr float kDf = 0.1f;
  // The largest time gap of the walk, ticks.
  inline constexpr float kMaxGap = 256.0f;
  // Weight of a plane step on its square in dist().
  inline constexpr double kPlaneWeight = 2.82072;
  // The view that makes the Y list; every other view goes to X.
  inline constexpr std::uint8_t kYView = 2;

  struct Settings {
    std::uint32_t prescale = 1; // copied into every decision
    float hf_min = 0;           // contained hits needed per unit of distance
    std::uint32_t minHits = 0;
    float deltP = 0;   // plane tolerance of view matching, plane margin of the surface
    float deltC = 0;   // cell margin of the surface, cell step tolerance of the walk
    float sigmaL = 0;  // allowed path excess per unit of distance
    float Pmin = 0;    // stored only; the low plane edge is plane 0
    float Pmax = 0;    // last plane
    float Cmax = 0;    // last cell
    float DistMin = 0; // shortest entry-to-exit distance
    float vproMin = 0; // least ticks per unit of distance (fastest speed)
    float vproMax = 0; // most ticks per unit of distance (slowest speed)
    std::int32_t CPUticks = 0; // processor-time budget per event, clock units
  };

  // Processor time in clock units (std::clock in the module).
  using ProcessorClock = std::function<std::clock_t()>;

  // sqrt((c1 - c2)^2 + 2.82072 (p1 - p2)^2): each square in single
  // precision, the weighted sum in double, the root in single.
  inline float dist(float c1, float c2, float p1, float p2)
  {
    float const dc = c1 - c2;
    float const dp = p1 - p2;
    float const sc = dc * dc;
    float const sp = dp * dp;
    double const sum = static_cast<double>(sc) + kPlaneWeight * static_cast<double>(sp);
    return static_cast<float>(std::sqrt(sum));
  }

  // x truncated toward zero to 64 bits, the low 32 bits taken unsigned; 0
  // for a value that is not a number or lies beyond 64 bits.
  std::uint32_t truncLow32(float x);

  // The hit's time, plane and cell as the search takes them.
  inline std::uint64_t timeOf(DAQHit const& h) { return h.TDC().val; }
  inline std::uint32_t planeOf(DAQHit const& h) { return h.Plane().val; }
  inline std::uint32_t cellOf(DAQHit const& h) { return h.Cell().val; }

  // On the surface: cell > Cmax - deltC, cell < deltC, plane < deltP or
  // plane > Pmax - deltP (strict, single precision).
  bool surfAssign(Settings const& s, DAQHit const& h);

  // |T1 - T2| <= kDeltaT and |p1 - p2| < deltP.
  bool viewCheck(Settings const& s, std::uint32_t p1, std::uint64_t T1, std::uint32_t p2, std::uint64_t T2);

  // On a list in time order with at least one hit: 0 when T + kDeltaT is
  // before the first hit, otherwise the last index whose time is at or
  // before T (0 when there is none).
  std::uint32_t indexLocator(std::span<DAQHit const> list, std::uint64_t T);

  // The X hits that matched, in X-list order.
  struct Matched {
    std::vector<DAQHit> contained; // c_PS
    std::vector<DAQHit> surface;   // s_PS
  };
  Matched matchViews(Settings const& s, std::span<DAQHit const> x, std::span<DAQHit const> y);

  // Everything the walk needs about one entry-exit pair.
  struct Pair {
    std::uint64_t Ti, Tf;
    std::uint32_t pi, ci, pf, cf;
    float distance; // dist from entry to exit
    float vpro;     // (Tf - Ti) / distance, ticks per unit of distance
  };
  // The number of contained hits [ini, fin) that line up with the pair
  // (h_counts).
  std::uint32_t walk(Settings const& s, std::span<DAQHit const> contained, std::uint32_t ini, std::uint32_t fin,
                     Pair const& p);

  struct Outcome {
    bool listPut = false; // false on the two early exits: no list in the event
    std::optional<TriggerDecision> decision;
    bool budgetSpent = false; // the decision came from the budget, not a walk
  };

  // The whole search of one event, with working lists that are kept from
  // one event to the next (the module holds one Search).
  //
  // What keeps it quick, each step giving the answers of the plain search:
  //   * view matching on lists in time order goes through the Y hits of the
  //     few planes close enough to match, each plane with a cursor that
  //     follows the window (other lists, or a deltP reaching more than
  //     kMaxReach planes, take the plain loop);
  //   * the hits are read once into flat lists of times, planes and cells;
  //   * the contained-hit index of every surface hit's time is looked up
  //     once an event, not once a pair;
  //   * on surface hits in time order, an entry's exits are screened by the
  //     tests before the budget several at once (screenPairs), from the
  //     first exit the loop would not break at up to the last;
  //   * before a walk, the contained hits that could be the walk's first
  //     counted hit are tried alone: such a hit lies within the largest
  //     plane step (4) of the entry's plane, on the side of the entry the
  //     exit lies on, so for each entry those hits are gathered once from a
  //     per-plane index of the contained hits.  When none of them would
  //     count from the entry, the walk would count nothing and is not run
  //     (the budget is still checked first, for every candidate pair);
  //   * the walk passes over the hits outside the entry-exit box 32 at a
  //     time: they change nothing in it.
  class Search {
  public:
    // startT is the clock's reading at the start of the event.
    Outcome run(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock, std::clock_t startT);

    // View matching alone (matchViews), into the contained and surface
    // lists kept here; the X hits' positions in `x` that entered each.
    void match(Settings const& s, std::span<DAQHit const> x, std::span<DAQHit const> y);
    std::span<std::uint32_t const> containedFrom() const { return _cFrom; }
    std::span<std::uint32_t const> surfaceFrom() const { return _sFrom; }

  private:
    struct Near {
      std::uint32_t index; // in the contained list
      std::uint32_t plane, cell;
      float d1; // from the entry
      std::uint64_t time;
    };
    void gatherNear(std::uint32_t plane, std::uint32_t cell, std::uint32_t ini, std::uint32_t past);
    // View matching plane by plane, when the lists are in time order and
    // deltP reaches few planes; false (nothing done) otherwise.
    bool matchByPlane(Settings const& s, std::span<DAQHit const> x);
    static constexpr std::uint32_t kMaxReach = 16;

    std::vector<DAQHit> _x, _y;
    // The Y list as matching reads it.
    std::vector<std::uint64_t> _yTime;
    std::vector<std::uint32_t> _yPlane;
    std::vector<char> _ySurface;
    // The Y hits by plane (positions in the Y list, in order), and each
    // plane's cursor while matching.
    std::vector<std::uint32_t> _yPlaneStart, _yByPlane, _yCursor;
    // Positions in the X list of the contained and surface hits.
    std::vector<std::uint32_t> _cFrom, _sFrom;
    // The contained list: times, plane << 16 | cell.
    std::vector<std::uint64_t> _cTime;
    std::vector<std::uint32_t> _cPlaneCell;
    // The surface list.
    std::vector<std::uint64_t> _sTime;
    std::vector<std::uint32_t> _sPlane, _sCell;
    // indexLocator(contained, time of surface hit j), and its running
    // largest value up to j.
    std::vector<std::uint32_t> _sFin, _sFinMax;
    // The same as screenPairs reads them, and its answers.
    std::vector<float> _sPlaneF, _sCellF, _sFinF;
    std::vector<double> _sTimeD;
    std::vector<std::uint8_t> _pass;
    // The contained hits by plane: positions in the contained list, in
    // order, those of plane q at [_planeStart[q], _planeStart[q + 1]).
    std::vector<std::uint32_t> _planeStart, _byPlane;
    // The current entry's hits near its plane, in contained-list order, and
    // those of them on each side of the entry (gatherNear).
    std::vector<Near> _gathered;
    std::array<std::vector<Near>, 4> _near;
  };

  // One entry of the pair loop, as its exits are screened: the entry's
  // plane, cell and time, 2 deltP, DistMin, vproMin, vproMax, hf_min, the
  // entry's ini (all as the loop compares them) and the last contained
  // hit's time plus kDeltaT; times counted from a common origin.
  struct PairScreen {
    float plane, cell, twoDeltP, distMin, vproMin, vproMax, hfMin, ini;
    double time, latest;
  };
  // pass[k] for the exits k of [0, n) (planes, cells and fin as floats,
  // times as doubles): whether the pair passes the loop's tests before the
  // budget (plane span, distance, speed, contained hits), on several
  // exits at once.  The times must be exact as doubles, and vproMin and
  // vproMax times any distance at most below 2^31.
  void screenPairs(PairScreen const& entry, std::size_t n, float const* plane, float const* cell, float const* fin,
                   double const* time, std::uint8_t* pass);

  // The whole search of one event (a Search of its own).  startT is the
  // clock's reading at the start of the event.
  Outcome selectEvent(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock,
                      std::clock_t startT);
  // The same, reading startT from the clock first.
  Outcome selectEvent(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock);

} // namespace kelopyx::slowmm

#endif
