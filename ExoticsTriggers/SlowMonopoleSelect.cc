#include "ExoticsTriggers/SlowMonopoleSelect.h"

#include "quill/TriggerIDs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace kelopyx::slowmm {

  namespace {

    inline std::uint32_t low32(float x)
    {
      // Beyond these bounds (or NaN) the conversion to 64 bits is undefined.
      if (!(x > -9.2e18f && x < 9.2e18f)) return 0;
      return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x)));
    }

  } // namespace

  std::uint32_t truncLow32(float x) { return low32(x); }

  bool surfAssign(Settings const& s, DAQHit const& h)
  {
    float const cell = static_cast<float>(cellOf(h));
    float const plane = static_cast<float>(planeOf(h));
    return cell > s.Cmax - s.deltC || s.deltC > cell || s.deltP > plane || plane > s.Pmax - s.deltP;
  }

  bool viewCheck(Settings const& s, std::uint32_t p1, std::uint64_t T1, std::uint32_t p2, std::uint64_t T2)
  {
    if (T2 + kDeltaT < T1 || T1 + kDeltaT < T2) return false;
    std::uint32_t const dp = p1 > p2 ? p1 - p2 : p2 - p1;
    return s.deltP > static_cast<float>(dp);
  }

  namespace {

    // The bisection of indexLocator on any list of n >= 1 times.
    template <class TimeAt>
    std::uint32_t locateBy(std::uint32_t n, std::uint64_t T, TimeAt timeAt)
    {
      if (T + kDeltaT < timeAt(0)) return 0;
      if (timeAt(n - 1) + kDeltaT < T) return n - 1;
      // lo is at or before T (or 0), hi past it (or one past the end).
      std::uint32_t lo = 0, hi = n;
      while (lo + 1 < hi) {
        std::uint32_t const mid = lo + (hi - lo) / 2;
        if (timeAt(mid) <= T)
          lo = mid;
        else
          hi = mid;
      }
      return lo;
    }

    std::uint32_t locate(std::span<std::uint64_t const> times, std::uint64_t T)
    {
      return locateBy(static_cast<std::uint32_t>(times.size()), T, [times](std::uint32_t k) { return times[k]; });
    }

  } // namespace

  std::uint32_t indexLocator(std::span<DAQHit const> list, std::uint64_t T)
  {
    return locateBy(static_cast<std::uint32_t>(list.size()), T, [list](std::uint32_t k) { return timeOf(list[k]); });
  }

  void Search::match(Settings const& s, std::span<DAQHit const> x, std::span<DAQHit const> y)
  {
    _cFrom.clear();
    _sFrom.clear();
    if (y.empty()) return;
    _yTime.clear();
    _yPlane.clear();
    _ySurface.clear();
    for (DAQHit const& hy : y) {
      _yTime.push_back(timeOf(hy));
      _yPlane.push_back(planeOf(hy));
      _ySurface.push_back(surfAssign(s, hy));
    }
    auto const ny = static_cast<std::uint32_t>(y.size());
    auto const nx = static_cast<std::uint32_t>(x.size());
    if (matchByPlane(s, x)) return;
    for (std::uint32_t ix = 0; ix < nx; ++ix) {
      DAQHit const& hx = x[ix];
      std::uint64_t const Tx = timeOf(hx);
      std::uint32_t const p1 = planeOf(hx);
      std::uint32_t const start_id = locate(_yTime, Tx >= kDeltaT ? Tx - kDeltaT : 0);
      std::uint32_t const stop_id = locate(_yTime, Tx + kDeltaT);
      bool const xOnSurface = surfAssign(s, hx);
      bool inContained = false;
      for (std::uint32_t j = start_id; j <= stop_id && j < ny; ++j) {
        if (!viewCheck(s, p1, Tx, _yPlane[j], _yTime[j])) continue;
        if (xOnSurface || _ySurface[j]) {
          _sFrom.push_back(ix);
          break;
        }
        if (!inContained) {
          _cFrom.push_back(ix);
          inContained = true;
        }
      }
    }
  }

  // View matching on lists in time order, through the Y hits of each
  // plane.  An X hit examines the Y positions [start_id, stop_id] in turn
  // and stops at its first match with either hit on the surface; it enters
  // the contained list when a match with both away from the surface comes
  // before that.  So only the first position of each kind of match counts,
  // and those are found plane by plane among the planes close enough to
  // match.  The window's ends move forward with the X hits' times, so each
  // plane keeps a cursor at its first Y hit not before the window's start.
  bool Search::matchByPlane(Settings const& s, std::span<DAQHit const> x)
  {
    // The planes a match may lie from the X hit's plane: [p - reach, p + reach].
    std::uint32_t reach = 0;
    if (!(s.deltP > 0.0f)) return false;
    while (reach < kMaxReach && s.deltP > static_cast<float>(reach + 1)) ++reach;
    if (s.deltP > static_cast<float>(reach + 1)) return false;
    if (!std::is_sorted(_yTime.begin(), _yTime.end())) return false;
    for (std::size_t k = 1; k < x.size(); ++k)
      if (timeOf(x[k]) < timeOf(x[k - 1])) return false;
    // Times so late that a window's end wraps are left to the bisection.
    constexpr std::uint64_t kLatest = ~std::uint64_t{0} - 2 * kDeltaT;
    if (_yTime.back() > kLatest || (!x.empty() && timeOf(x.back()) > kLatest)) return false;

    auto const ny = static_cast<std::uint32_t>(_yTime.size());
    std::uint32_t const maxPlane = *std::max_element(_yPlane.begin(), _yPlane.end());
    _yPlaneStart.assign(maxPlane + 3, 0);
    for (std::uint32_t p : _yPlane) ++_yPlaneStart[p + 2];
    for (std::size_t q = 2; q < _yPlaneStart.size(); ++q) _yPlaneStart[q] += _yPlaneStart[q - 1];
    _yByPlane.resize(ny);
    for (std::uint32_t j = 0; j < ny; ++j) _yByPlane[_yPlaneStart[_yPlane[j] + 1]++] = j;
    // Each plane's cursor: a position in _yByPlane.
    _yCursor.assign(_yPlaneStart.begin(), _yPlaneStart.end() - 2);

    // Y hits at or before the window's start and its end.
    std::uint32_t atStart = 0, atStop = 0;
    auto const nx = static_cast<std::uint32_t>(x.size());
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    for (std::uint32_t ix = 0; ix < nx; ++ix) {
      DAQHit const& hx = x[ix];
      std::uint64_t const Tx = timeOf(hx);
      std::uint32_t const p1 = planeOf(hx);
      std::uint64_t const from = Tx >= kDeltaT ? Tx - kDeltaT : 0;
      while (atStart < ny && _yTime[atStart] <= from) ++atStart;
      while (atStop < ny && _yTime[atStop] <= Tx + kDeltaT) ++atStop;
      std::uint32_t const start_id = atStart > 0 ? atStart - 1 : 0;
      std::uint32_t const stop_id = atStop > 0 ? atStop - 1 : 0;
      bool const xOnSurface = surfAssign(s, hx);

      std::uint32_t firstSurface = kNone, firstContained = kNone;
      std::uint32_t const qLo = p1 > reach ? p1 - reach : 0;
      std::uint32_t const qHi = std::min(p1 + reach, maxPlane);
      for (std::uint32_t q = qLo; q <= qHi; ++q) {
        std::uint32_t c = _yCursor[q];
        std::uint32_t const end = _yPlaneStart[q + 1];
        while (c < end && _yByPlane[c] < start_id) ++c;
        _yCursor[q] = c;
        for (; c < end; ++c) {
          std::uint32_t const j = _yByPlane[c];
          if (j > stop_id) break;
          if (!viewCheck(s, p1, Tx, _yPlane[j], _yTime[j])) continue;
          if (xOnSurface || _ySurface[j]) {
            firstSurface = std::min(firstSurface, j);
            break; // later positions of this plane come after it
          }
          firstContained = std::min(firstContained, j);
        }
      }
      if (firstContained != kNone && firstContained < firstSurface) _cFrom.push_back(ix);
      if (firstSurface != kNone) _sFrom.push_back(ix);
    }
    return true;
  }

  Matched matchViews(Settings const& s, std::span<DAQHit const> x, std::span<DAQHit const> y)
  {
    Search search;
    search.match(s, x, y);
    Matched m;
    for (std::uint32_t k : search.containedFrom()) m.contained.push_back(x[k]);
    for (std::uint32_t k : search.surfaceFrom()) m.surface.push_back(x[k]);
    return m;
  }

  namespace {

    // What the walk of one entry-exit pair works with.
    struct Frame {
      Pair p;
      std::uint32_t p_max, p_min, c_max, c_min, p_span, c_span;
      std::uint32_t dP; // plane step: 2, 3 or 4
      float dt;         // time gap
      float disCut;
      float deltC;
      bool rising;

      Frame(Settings const& s, Pair const& pair)
        : p{pair}
        , p_max{std::max(pair.pi, pair.pf)}
        , p_min{std::min(pair.pi, pair.pf)}
        , c_max{std::max(pair.ci, pair.cf)}
        , c_min{std::min(pair.ci, pair.cf)}
        , p_span{p_max - p_min}
        , c_span{c_max - c_min}
        , disCut{s.sigmaL * pair.distance}
        , deltC{s.deltC}
        , rising{pair.pf > pair.pi}
      {
        dP = truncLow32(static_cast<float>(p_max - p_min) * kDf);
        if (dP <= 1)
          dP = 2;
        else if (dP > 4)
          dP = 4;
        dt = static_cast<float>(pair.Tf - pair.Ti) * kDf;
        if (dt > kMaxGap) dt = kMaxGap;
      }

      // Inside the entry-exit box (unsigned differences wrap below it).
      bool inBox(std::uint32_t pk, std::uint32_t ck) const { return pk - p_min <= p_span && ck - c_min <= c_span; }

      // Not within one plane step onwards from the last counted hit.
      bool offStep(std::uint32_t pk, std::uint32_t P_last) const
      {
        return rising ? (pk > P_last + dP || pk < P_last) : (pk + dP < P_last || pk > P_last);
      }

      // The tests after the plane step: the cell step (falling tracks),
      // the cell direction, the path through the hit and its time.
      bool linesUp(std::uint32_t pk, std::uint32_t ck, std::uint64_t Tk, std::uint32_t C_last) const
      {
        if (!steps(ck, C_last)) return false;
        return onPath(pk, ck, Tk, fromEntry(pk, ck));
      }

      // The cell step (falling tracks) and the cell direction.
      bool steps(std::uint32_t ck, std::uint32_t C_last) const
      {
        if (!rising) {
          float const fk = static_cast<float>(ck), fl = static_cast<float>(C_last);
          if (fk > fl + deltC || fl > deltC + fk) return false;
        }
        return !((p.cf > p.ci && ck < C_last) || (p.cf < p.ci && ck > C_last));
      }

      // d1, the hit's distance from the entry.
      float fromEntry(std::uint32_t pk, std::uint32_t ck) const
      {
        return dist(static_cast<float>(p.ci), static_cast<float>(ck), static_cast<float>(p.pi),
                        static_cast<float>(pk));
      }

      // The path through the hit and its time, d1 given.
      bool onPath(std::uint32_t pk, std::uint32_t ck, std::uint64_t Tk, float d1) const
      {
        float const d2 =
          dist(static_cast<float>(p.cf), static_cast<float>(ck), static_cast<float>(p.pf), static_cast<float>(pk));
        if (d1 + d2 > p.distance + disCut) return false;

        float const t1 = static_cast<float>(Tk - p.Ti);
        float const t2 = static_cast<float>(p.Tf - Tk);
        float const d = d1 > d2 ? d1 : d2;
        float const t = d1 > d2 ? t1 : t2;
        float const sigma = static_cast<float>(kSigmaT);
        return sigma + d * p.vpro > t && sigma + t > d * p.vpro;
      }
    };

    constexpr std::array<std::uint32_t, 32> kBit = [] {
      std::array<std::uint32_t, 32> bits{};
      for (std::uint32_t b = 0; b < 32; ++b) bits[b] = std::uint32_t{1} << b;
      return bits;
    }();

    // Which of the `n` (at most 32) hits from `planeCell` lie inside the
    // box: bit b for hit b.  Branch-free, so that the compiler takes
    // several hits at once.
    inline std::uint32_t inBoxMask(Frame const& f, std::uint32_t const* planeCell, std::uint32_t n)
    {
      std::uint32_t mask = 0;
      for (std::uint32_t b = 0; b < n; ++b) {
        std::uint32_t const v = planeCell[b];
        std::uint32_t const in = static_cast<std::uint32_t>((v >> 16) - f.p_min <= f.p_span) &
                                 static_cast<std::uint32_t>((v & 0xFFFFu) - f.c_min <= f.c_span);
        mask |= (0u - in) & kBit[b];
      }
      return mask;
    }

    // The contained hits [ini, fin) walked for one pair: times and
    // plane << 16 | cell.  The hits outside the box change nothing, so they
    // are passed over 32 at a time.
    std::uint32_t walkPacked(Frame const& f, std::span<std::uint64_t const> time,
                             std::span<std::uint32_t const> planeCell, std::uint32_t ini, std::uint32_t fin)
    {
      constexpr std::uint32_t kBlock = 32;
      std::uint32_t h_counts = 0;
      std::uint64_t T_last = f.p.Ti;
      std::uint32_t P_last = f.p.pi, C_last = f.p.ci;
      std::uint32_t const end = std::min<std::uint32_t>(fin, static_cast<std::uint32_t>(planeCell.size()));
      for (std::uint32_t block = ini; block < end; block += kBlock) {
        std::uint32_t const n = std::min(kBlock, end - block);
        std::uint32_t mask = n == kBlock ? inBoxMask(f, planeCell.data() + block, kBlock)
                                         : inBoxMask(f, planeCell.data() + block, n);
        for (; mask != 0; mask &= mask - 1) {
          std::uint32_t const k = block + static_cast<std::uint32_t>(std::countr_zero(mask));
          std::uint32_t const pk = planeCell[k] >> 16, ck = planeCell[k] & 0xFFFFu;
          std::uint64_t const Tk = time[k];
          if (f.offStep(pk, P_last)) {
            if (static_cast<float>(Tk - T_last) > f.dt) return h_counts;
            continue;
          }
          if (!f.linesUp(pk, ck, Tk, C_last)) continue;
          ++h_counts;
          T_last = Tk;
          P_last = pk;
          C_last = ck;
        }
      }
      return h_counts;
    }

  } // namespace

  std::uint32_t walk(Settings const& s, std::span<DAQHit const> contained, std::uint32_t ini, std::uint32_t fin,
                     Pair const& p)
  {
    std::vector<std::uint64_t> time;
    std::vector<std::uint32_t> planeCell;
    for (DAQHit const& h : contained) {
      time.push_back(timeOf(h));
      planeCell.push_back(planeOf(h) << 16 | cellOf(h));
    }
    return walkPacked(Frame{s, p}, time, planeCell, ini, fin);
  }

  namespace {

    // The exits worth trying for an entry, on a surface list in time order.
    // Exits later than the entry by more than the slowest speed allows over
    // the longest distance any surface hit lies from the entry, or later
    // than the last contained hit by more than kDeltaT, fail the speed or
    // the contained-hit test; exits earlier than the fastest speed allows
    // over DistMin fail the distance or the speed test, and so do all
    // earlier ones.  Skipping them changes no outcome: none of them would
    // have reached the budget check or the walk.  On a list out of time
    // order, or with settings under which the bounds are not monotonic in
    // the distance (negative, not finite or past 31 bits), every exit is
    // tried.
    class ExitWindow {
    public:
      ExitWindow(Settings const& s, std::span<std::uint64_t const> time, std::span<std::uint32_t const> plane,
                 std::span<std::uint32_t const> cell)
        : _s{s}, _time{time}
      {
        _usable = std::is_sorted(time.begin(), time.end()) && s.vproMin >= 0 && s.vproMax >= 0 && s.DistMin >= 0 &&
                  std::isfinite(s.DistMin);
        if (!_usable || time.empty()) return;
        auto const [pLo, pHi] = std::minmax_element(plane.begin(), plane.end());
        auto const [cLo, cHi] = std::minmax_element(cell.begin(), cell.end());
        _pLo = *pLo;
        _pHi = *pHi;
        _cLo = *cLo;
        _cHi = *cHi;
        // The fastest bound holds for every distance from DistMin up.
        float const fastest = s.vproMin * s.DistMin;
        _usable = fastest < kBound;
        if (_usable) _fastest = truncLow32(fastest);
      }

      // The last exit index to try after entry i, and the earliest exit
      // time worth trying (an exit before it ends the entry's loop).
      std::pair<std::size_t, std::uint64_t> exits(std::size_t i, std::uint64_t Ti, std::uint32_t pi,
                                                  std::uint32_t ci, std::uint64_t lastContained) const
      {
        std::size_t const last = _time.size() - 1;
        if (!_usable) return {last, 0};
        std::uint32_t const dp = std::max(pi - std::min(pi, _pLo), std::max(_pHi, pi) - pi);
        std::uint32_t const dc = std::max(ci - std::min(ci, _cLo), std::max(_cHi, ci) - ci);
        float const farthest = dist(static_cast<float>(dc), 0.0f, static_cast<float>(dp), 0.0f);
        float const slowest = _s.vproMax * farthest;
        if (!(slowest < kBound) || !(_s.vproMin * farthest < kBound)) return {last, 0};
        std::uint64_t const latest = std::min(Ti + truncLow32(slowest) + kSigmaT, lastContained + kDeltaT);
        // Exits with Tf + kSigmaT < Ti + fastest fail; Tf >= earliest may not.
        std::uint64_t const need = Ti + _fastest;
        std::uint64_t const earliest = need > kSigmaT ? need - kSigmaT : 0;
        auto const from = _time.begin() + static_cast<std::ptrdiff_t>(i) + 1;
        auto const past = std::upper_bound(from, _time.end(), latest);
        if (past == from) return {i, 0}; // no exit to try
        return {static_cast<std::size_t>(past - _time.begin()) - 1, earliest};
      }

    private:
      // Products below this truncate without wrapping in 32 bits.
      static constexpr float kBound = 2147483648.0f;
      Settings const& _s;
      std::span<std::uint64_t const> _time;
      bool _usable = false;
      std::uint32_t _pLo = 0, _pHi = 0, _cLo = 0, _cHi = 0;
      std::uint32_t _fastest = 0;
    };

    TriggerDecision budgetDecision(Settings const& s, std::uint64_t Ti, std::uint64_t Tf)
    {
      return TriggerDecision{Ti, Tf - Ti, quill::TRIG_ID_DATA_SLOWMONO, s.prescale};
    }

    // 2 kDeltaT before the entry to 2 kDeltaT after the exit; the start
    // stops at 0 and the end stays where it is.
    TriggerDecision walkDecision(Settings const& s, std::uint64_t Ti, std::uint64_t Tf)
    {
      std::uint64_t const margin = 2 * kDeltaT;
      std::uint64_t const start = Ti >= margin ? Ti - margin : 0;
      std::uint64_t const end = Tf + margin;
      return TriggerDecision{start, end - start, quill::TRIG_ID_DATA_SLOWMONO, s.prescale};
    }

    // The largest plane step of the walk: a counted hit lies at most this
    // many planes from the last counted one (or the entry).
    constexpr std::uint32_t kMaxStep = 4;

  } // namespace

  // The contained hits at positions [ini, past) whose plane lies within
  // kMaxStep of the entry's, in contained-list order, in four lists by the
  // side of the entry they lie on: a rising walk's first counted hit lies on
  // the entry's plane or above it, a falling one's on it or below; its cell
  // lies between the entry's and the exit's.
  void Search::gatherNear(std::uint32_t plane, std::uint32_t cell, std::uint32_t ini, std::uint32_t past)
  {
    _gathered.clear();
    auto const planes = static_cast<std::uint32_t>(_planeStart.size() - 2);
    std::uint32_t const lo = plane > kMaxStep ? plane - kMaxStep : 0;
    std::uint32_t const hi = std::min(plane + kMaxStep, planes - 1);
    for (std::uint32_t q = lo; q <= hi && q < planes; ++q) {
      auto const first = _byPlane.begin() + _planeStart[q];
      auto const last = _byPlane.begin() + _planeStart[q + 1];
      for (auto it = std::lower_bound(first, last, ini); it != last && *it < past; ++it)
      {
        std::uint32_t const c = _cPlaneCell[*it] & 0xFFFFu;
        float const d1 =
          dist(static_cast<float>(cell), static_cast<float>(c), static_cast<float>(plane), static_cast<float>(q));
        _gathered.push_back(Near{*it, q, c, d1, _cTime[*it]});
      }
    }
    std::sort(_gathered.begin(), _gathered.end(), [](Near const& a, Near const& b) { return a.index < b.index; });
    for (auto& list : _near) list.clear();
    for (Near const& n : _gathered) {
      // [rising 2 / falling 0] + [exit cell above the entry's 1 / not 0]
      for (int side = 0; side < 4; ++side) {
        bool const planeSide = side >= 2 ? n.plane >= plane : n.plane <= plane;
        bool const cellSide = side % 2 == 1 ? n.cell >= cell : n.cell <= cell;
        if (planeSide && cellSide) _near[side].push_back(n);
      }
    }
  }

  Outcome Search::run(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock,
                      std::clock_t startT)
  {
    Outcome out;
    _x.clear();
    _y.clear();
    for (DAQHit const& h : hits) (h.View().val == kYView ? _y : _x).push_back(h);

    std::uint64_t const least = std::uint64_t{s.minHits} + 2;
    if (_x.size() < least || _y.size() < least) return out;

    match(s, _x, _y);
    auto const x_con = static_cast<std::uint32_t>(_cFrom.size());
    auto const ns = _sFrom.size();
    if (x_con < least || ns < 2) return out;
    out.listPut = true;

    _cTime.clear();
    _cPlaneCell.clear();
    std::uint32_t maxPlane = 0;
    for (std::uint32_t k : _cFrom) {
      DAQHit const& h = _x[k];
      _cTime.push_back(timeOf(h));
      _cPlaneCell.push_back(planeOf(h) << 16 | cellOf(h));
      maxPlane = std::max(maxPlane, planeOf(h));
    }
    _sTime.clear();
    _sPlane.clear();
    _sCell.clear();
    _sFin.clear();
    _sFinMax.clear();
    for (std::uint32_t k : _sFrom) {
      DAQHit const& h = _x[k];
      _sTime.push_back(timeOf(h));
      _sPlane.push_back(planeOf(h));
      _sCell.push_back(cellOf(h));
      _sFin.push_back(locate(_cTime, timeOf(h)));
      _sFinMax.push_back(_sFinMax.empty() ? _sFin.back() : std::max(_sFinMax.back(), _sFin.back()));
    }

    // The contained hits by plane: count into [q + 2], sum, then place
    // each at [q + 1] and move that on, which leaves [q] at plane q's start.
    _planeStart.assign(maxPlane + 3, 0);
    for (std::uint32_t pc : _cPlaneCell) ++_planeStart[(pc >> 16) + 2];
    for (std::size_t q = 2; q < _planeStart.size(); ++q) _planeStart[q] += _planeStart[q - 1];
    _byPlane.resize(x_con);
    for (std::uint32_t k = 0; k < x_con; ++k) _byPlane[_planeStart[(_cPlaneCell[k] >> 16) + 1]++] = k;

    std::int64_t const walkLeast = static_cast<std::int64_t>(s.minHits) - 2;
    std::uint64_t const pastEntry = std::uint64_t{s.minHits} + 1;
    ExitWindow const window{s, _sTime, _sPlane, _sCell};
    std::uint64_t const lastContained = _cTime.back();

    // With the surface hits in time order, times since the first of them
    // exact as doubles and speed bounds that keep every distance's tick
    // count below 2^31, the tests before the budget run on several exits
    // at once (screenPairs): the exits tried are then those from the first
    // not before the entry's bound up to the last, and the loop's break is
    // that bound.
    constexpr std::uint64_t kExact = std::uint64_t{1} << 52;
    std::uint64_t const origin = _sTime.front();
    // lastContained + kDeltaT as the loop adds it, since the origin.
    std::int64_t const latest = static_cast<std::int64_t>(lastContained + kDeltaT - origin);
    bool screened = std::is_sorted(_sTime.begin(), _sTime.end()) && _sTime.back() - origin < kExact &&
                    lastContained < ~std::uint64_t{0} - kDeltaT && latest < std::int64_t{kExact} &&
                    latest > -std::int64_t{kExact} && s.vproMin >= 0 && s.vproMax >= 0;
    if (screened) {
      auto const [pLo, pHi] = std::minmax_element(_sPlane.begin(), _sPlane.end());
      auto const [cLo, cHi] = std::minmax_element(_sCell.begin(), _sCell.end());
      float const farthest = dist(static_cast<float>(*cHi - *cLo), 0.0f, static_cast<float>(*pHi - *pLo), 0.0f);
      constexpr float kBound = 2147483648.0f;
      screened = s.vproMax * farthest < kBound && s.vproMin * farthest < kBound;
    }
    if (screened) {
      _sPlaneF.assign(_sPlane.begin(), _sPlane.end());
      _sCellF.assign(_sCell.begin(), _sCell.end());
      _sFinF.assign(_sFin.begin(), _sFin.end());
      _sTimeD.clear();
      for (std::uint64_t t : _sTime) _sTimeD.push_back(static_cast<double>(t - origin));
      _pass.resize(ns);
    }

    for (std::size_t i = 0; i + 1 < ns; ++i) {
      std::uint64_t const Ti = _sTime[i];
      std::uint32_t const pi = _sPlane[i], ci = _sCell[i];
      std::uint32_t const ini = _sFin[i] + 1;
      if (!(ini + pastEntry < x_con)) break;
      std::uint64_t const firstNeeded = _cTime[ini + pastEntry];
      auto const [last, earliest] = window.exits(i, Ti, pi, ci, lastContained);
      bool gathered = false;

      // The pair (i, j) from the budget on, once it has passed the tests
      // before it; true when it ends the search (the outcome in `out`).
      auto const candidate = [&](std::size_t j) {
        std::uint64_t const Tf = _sTime[j];
        std::uint32_t const pf = _sPlane[j], cf = _sCell[j];
        float const D =
          dist(static_cast<float>(ci), static_cast<float>(cf), static_cast<float>(pi), static_cast<float>(pf));
        float const vpro = static_cast<float>(Tf - Ti) / D;
        std::uint32_t const fin = _sFin[j];

        if (clock() - startT > static_cast<std::clock_t>(s.CPUticks)) {
          out.decision = budgetDecision(s, Ti, Tf);
          out.budgetSpent = true;
          return true;
        }

        // A walk counts nothing unless one of the hits near the entry's
        // plane would count as its first: every exit of this entry reads
        // no contained hit beyond the largest fin up to the last exit.
        Frame const frame{s, Pair{Ti, Tf, pi, ci, pf, cf, D, vpro}};
        if (!gathered) {
          gatherNear(pi, ci, ini, std::min(_sFinMax[last], x_con));
          gathered = true;
        }
        bool firstCount = false;
        for (Near const& n : _near[(pf > pi ? 2 : 0) + (cf > ci ? 1 : 0)]) {
          if (n.index >= fin) break;
          if (frame.inBox(n.plane, n.cell) && !frame.offStep(n.plane, pi) && frame.steps(n.cell, ci) &&
              frame.onPath(n.plane, n.cell, n.time, n.d1)) {
            firstCount = true;
            break;
          }
        }
        if (!firstCount) return false;

        std::uint32_t const h_counts = walkPacked(frame, _cTime, _cPlaneCell, ini, fin);
        std::uint32_t const h_cut = truncLow32(s.hf_min * D);
        if (h_counts > h_cut && static_cast<std::int64_t>(h_counts) > walkLeast) {
          out.decision = walkDecision(s, Ti, Tf);
          return true;
        }
        return false;
      };

      if (screened) {
        if (last <= i) continue;
        // The loop below breaks at the first exit, latest first, with
        // Tf + kDeltaT < firstNeeded or Tf < earliest.
        std::uint64_t const from = std::max(earliest, firstNeeded > kDeltaT ? firstNeeded - kDeltaT : 0);
        std::size_t const lo = static_cast<std::size_t>(
          std::lower_bound(_sTime.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           _sTime.begin() + static_cast<std::ptrdiff_t>(last) + 1, from) -
          _sTime.begin());
        if (lo > last) continue;
        PairScreen const e{static_cast<float>(pi), static_cast<float>(ci),   2 * s.deltP,
                           s.DistMin,              s.vproMin,                s.vproMax,
                           s.hf_min,               static_cast<float>(ini),  static_cast<double>(Ti - origin),
                           static_cast<double>(latest)};
        std::size_t const n = last + 1 - lo;
        screenPairs(e, n, _sPlaneF.data() + lo, _sCellF.data() + lo, _sFinF.data() + lo, _sTimeD.data() + lo,
                    _pass.data());
        for (std::size_t k = n; k-- != 0;)
          if (_pass[k] && candidate(lo + k)) return out;
        continue;
      }

      for (std::size_t j = last; j > i; --j) {
        std::uint64_t const Tf = _sTime[j];
        std::uint32_t const pf = _sPlane[j], cf = _sCell[j];

        if (Tf + kDeltaT < firstNeeded || Tf < earliest) break;
        if (lastContained + kDeltaT < Tf) continue;
        std::uint32_t const p_max = std::max(pi, pf), p_min = std::min(pi, pf);
        if (static_cast<float>(p_min) + 2 * s.deltP > static_cast<float>(p_max)) continue;

        float const D =
          dist(static_cast<float>(ci), static_cast<float>(cf), static_cast<float>(pi), static_cast<float>(pf));
        if (D < s.DistMin) continue;
        if (Ti + low32(s.vproMax * D) + kSigmaT < Tf) continue;
        if (Tf + kSigmaT < Ti + low32(s.vproMin * D)) continue;
        std::uint32_t const fin = _sFin[j];
        if (static_cast<float>(ini) + s.hf_min * D > static_cast<float>(fin)) continue;
        if (candidate(j)) return out;
      }
    }
    return out;
  }

  Outcome selectEvent(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock)
  {
    std::clock_t const startT = clock();
    return selectEvent(s, hits, clock, startT);
  }

  Outcome selectEvent(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock,
                      std::clock_t startT)
  {
    Search search;
    return search.run(s, hits, clock, startT);
  }

} // namespace kelopyx::slowmm
