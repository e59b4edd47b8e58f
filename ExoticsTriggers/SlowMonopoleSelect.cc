#include "ExoticsTriggers/SlowMonopoleSelect.h"

#include "quill/TriggerIDs.h"

#include <algorithm>
#include <cmath>

namespace kelopyx::slowmm {

  float dist(float c1, float c2, float p1, float p2)
  {
    float const dc = c1 - c2;
    float const dp = p1 - p2;
    float const sc = dc * dc;
    float const sp = dp * dp;
    double const sum = static_cast<double>(sc) + kPlaneWeight * static_cast<double>(sp);
    return static_cast<float>(std::sqrt(sum));
  }

  std::uint32_t truncLow32(float x)
  {
    // Beyond these bounds (or NaN) the conversion to 64 bits is undefined.
    if (!(x > -9.2e18f && x < 9.2e18f)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x)));
  }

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

  std::uint32_t indexLocator(std::span<DAQHit const> list, std::uint64_t T)
  {
    auto const n = static_cast<std::uint32_t>(list.size());
    if (T + kDeltaT < timeOf(list[0])) return 0;
    if (timeOf(list[n - 1]) + kDeltaT < T) return n - 1;
    // lo is at or before T (or 0), hi past it (or one past the end).
    std::uint32_t lo = 0, hi = n;
    while (lo + 1 < hi) {
      std::uint32_t const mid = lo + (hi - lo) / 2;
      if (timeOf(list[mid]) <= T)
        lo = mid;
      else
        hi = mid;
    }
    return lo;
  }

  Matched matchViews(Settings const& s, std::span<DAQHit const> x, std::span<DAQHit const> y)
  {
    Matched m;
    if (y.empty()) return m;
    auto const ny = static_cast<std::uint32_t>(y.size());
    for (DAQHit const& hx : x) {
      std::uint64_t const Tx = timeOf(hx);
      std::uint32_t const p1 = planeOf(hx);
      std::uint32_t const start_id = indexLocator(y, Tx >= kDeltaT ? Tx - kDeltaT : 0);
      std::uint32_t const stop_id = indexLocator(y, Tx + kDeltaT);
      bool const xOnSurface = surfAssign(s, hx);
      bool inContained = false;
      for (std::uint32_t j = start_id; j <= stop_id && j < ny; ++j) {
        DAQHit const& hy = y[j];
        if (!viewCheck(s, p1, Tx, planeOf(hy), timeOf(hy))) continue;
        if (xOnSurface || surfAssign(s, hy)) {
          m.surface.push_back(hx);
          break;
        }
        if (!inContained) {
          m.contained.push_back(hx);
          inContained = true;
        }
      }
    }
    return m;
  }

  namespace {

    // The contained hits as the walk reads them: plane and cell packed in
    // one word (plane << 16 | cell) and the time beside it, so that the
    // many hits outside a pair's box are passed over quickly.
    struct PackedHits {
      std::vector<std::uint32_t> planeCell;
      std::vector<std::uint64_t> time;

      explicit PackedHits(std::span<DAQHit const> hits)
      {
        planeCell.reserve(hits.size());
        time.reserve(hits.size());
        for (DAQHit const& h : hits) {
          planeCell.push_back(planeOf(h) << 16 | cellOf(h));
          time.push_back(timeOf(h));
        }
      }
    };

    std::uint32_t walkPacked(Settings const& s, PackedHits const& contained, std::uint32_t ini, std::uint32_t fin,
                             Pair const& p)
    {
      std::uint32_t h_counts = 0;
      float const disCut = s.sigmaL * p.distance;
      std::uint32_t const p_max = std::max(p.pi, p.pf), p_min = std::min(p.pi, p.pf);
      std::uint32_t const c_max = std::max(p.ci, p.cf), c_min = std::min(p.ci, p.cf);
      std::uint32_t const p_span = p_max - p_min, c_span = c_max - c_min;

      std::uint32_t dP = truncLow32(static_cast<float>(p_max - p_min) * kDf);
      if (dP <= 1)
        dP = 2;
      else if (dP > 4)
        dP = 4;
      float dt = static_cast<float>(p.Tf - p.Ti) * kDf;
      if (dt > kMaxGap) dt = kMaxGap;

      std::uint64_t T_last = p.Ti;
      std::uint32_t P_last = p.pi, C_last = p.ci;
      bool const rising = p.pf > p.pi;

      std::uint32_t const end = std::min<std::uint32_t>(fin, static_cast<std::uint32_t>(contained.planeCell.size()));
      std::uint32_t const* const planeCell = contained.planeCell.data();
      for (std::uint32_t k = ini; k < end; ++k) {
        // Outside the entry-exit box (unsigned differences wrap below it).
        std::uint32_t const pk = planeCell[k] >> 16, ck = planeCell[k] & 0xFFFFu;
        if (pk - p_min > p_span || ck - c_min > c_span) continue;
        std::uint64_t const Tk = contained.time[k];

        bool const offStep = rising ? (pk > P_last + dP || pk < P_last) : (pk + dP < P_last || pk > P_last);
        if (offStep) {
          if (static_cast<float>(Tk - T_last) > dt) break;
          continue;
        }
        if (!rising) {
          float const fk = static_cast<float>(ck), fl = static_cast<float>(C_last);
          if (fk > fl + s.deltC || fl > s.deltC + fk) continue;
        }
        if ((p.cf > p.ci && ck < C_last) || (p.cf < p.ci && ck > C_last)) continue;

        float const fci = static_cast<float>(p.ci), fcf = static_cast<float>(p.cf), fck = static_cast<float>(ck);
        float const fpi = static_cast<float>(p.pi), fpf = static_cast<float>(p.pf), fpk = static_cast<float>(pk);
        float const d1 = dist(fci, fck, fpi, fpk);
        float const d2 = dist(fcf, fck, fpf, fpk);
        if (d1 + d2 > p.distance + disCut) continue;

        float const t1 = static_cast<float>(Tk - p.Ti);
        float const t2 = static_cast<float>(p.Tf - Tk);
        float const d = d1 > d2 ? d1 : d2;
        float const t = d1 > d2 ? t1 : t2;
        float const sigma = static_cast<float>(kSigmaT);
        if (sigma + d * p.vpro > t && sigma + t > d * p.vpro) {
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
    return walkPacked(s, PackedHits{contained}, ini, fin, p);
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
      ExitWindow(Settings const& s, std::span<DAQHit const> surface)
        : _s{s}, _surface{surface}
      {
        _usable = std::is_sorted(surface.begin(), surface.end(),
                                 [](DAQHit const& a, DAQHit const& b) { return timeOf(a) < timeOf(b); }) &&
                  s.vproMin >= 0 && s.vproMax >= 0 && s.DistMin >= 0 && std::isfinite(s.DistMin);
        if (!_usable || surface.empty()) return;
        auto [pLo, pHi] = std::minmax_element(surface.begin(), surface.end(), [](DAQHit const& a, DAQHit const& b) {
          return planeOf(a) < planeOf(b);
        });
        auto [cLo, cHi] = std::minmax_element(surface.begin(), surface.end(), [](DAQHit const& a, DAQHit const& b) {
          return cellOf(a) < cellOf(b);
        });
        _pLo = planeOf(*pLo);
        _pHi = planeOf(*pHi);
        _cLo = cellOf(*cLo);
        _cHi = cellOf(*cHi);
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
        std::size_t const last = _surface.size() - 1;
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
        auto const from = _surface.begin() + static_cast<std::ptrdiff_t>(i) + 1;
        auto const past = std::upper_bound(from, _surface.end(), latest,
                                           [](std::uint64_t t, DAQHit const& h) { return t < timeOf(h); });
        if (past == from) return {i, 0}; // no exit to try
        return {static_cast<std::size_t>(past - _surface.begin()) - 1, earliest};
      }

    private:
      // Products below this truncate without wrapping in 32 bits.
      static constexpr float kBound = 2147483648.0f;
      Settings const& _s;
      std::span<DAQHit const> _surface;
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

  } // namespace

  Outcome selectEvent(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock)
  {
    std::clock_t const startT = clock();
    return selectEvent(s, hits, clock, startT);
  }

  Outcome selectEvent(Settings const& s, std::span<DAQHit const> hits, ProcessorClock const& clock,
                      std::clock_t startT)
  {
    Outcome out;
    std::vector<DAQHit> xl, yl;
    for (DAQHit const& h : hits) (h.View().val == kYView ? yl : xl).push_back(h);

    std::uint64_t const least = std::uint64_t{s.minHits} + 2;
    if (xl.size() < least || yl.size() < least) return out;

    Matched const m = matchViews(s, xl, yl);
    std::span<DAQHit const> const c_PS{m.contained};
    std::span<DAQHit const> const s_PS{m.surface};
    auto const x_con = static_cast<std::uint32_t>(c_PS.size());
    if (x_con < least || s_PS.size() < 2) return out;
    out.listPut = true;

    std::int64_t const walkLeast = static_cast<std::int64_t>(s.minHits) - 2;
    std::uint64_t const pastEntry = std::uint64_t{s.minHits} + 1;
    ExitWindow const window{s, s_PS};
    PackedHits const packed{c_PS};

    for (std::size_t i = 0; i + 1 < s_PS.size(); ++i) {
      DAQHit const& entry = s_PS[i];
      std::uint64_t const Ti = timeOf(entry);
      std::uint32_t const pi = planeOf(entry), ci = cellOf(entry);
      std::uint32_t const ini = indexLocator(c_PS, Ti) + 1;
      if (!(ini + pastEntry < x_con)) break;
      std::uint64_t const firstNeeded = timeOf(c_PS[ini + pastEntry]);
      std::uint64_t const lastContained = timeOf(c_PS.back());
      auto const [last, earliest] = window.exits(i, Ti, pi, ci, lastContained);

      for (std::size_t j = last; j > i; --j) {
        DAQHit const& exit = s_PS[j];
        std::uint64_t const Tf = timeOf(exit);
        std::uint32_t const pf = planeOf(exit), cf = cellOf(exit);

        if (Tf + kDeltaT < firstNeeded || Tf < earliest) break;
        if (lastContained + kDeltaT < Tf) continue;
        std::uint32_t const p_max = std::max(pi, pf), p_min = std::min(pi, pf);
        if (static_cast<float>(p_min) + 2 * s.deltP > static_cast<float>(p_max)) continue;

        float const distance =
          dist(static_cast<float>(ci), static_cast<float>(cf), static_cast<float>(pi), static_cast<float>(pf));
        float const vpro = static_cast<float>(Tf - Ti) / distance;
        if (distance < s.DistMin) continue;
        if (Ti + truncLow32(s.vproMax * distance) + kSigmaT < Tf) continue;
        if (Tf + kSigmaT < Ti + truncLow32(s.vproMin * distance)) continue;
        std::uint32_t const fin = indexLocator(c_PS, Tf);
        if (static_cast<float>(ini) + s.hf_min * distance > static_cast<float>(fin)) continue;

        if (clock() - startT > static_cast<std::clock_t>(s.CPUticks)) {
          out.decision = budgetDecision(s, Ti, Tf);
          out.budgetSpent = true;
          return out;
        }

        std::uint32_t const h_counts = walkPacked(s, packed, ini, fin, Pair{Ti, Tf, pi, ci, pf, cf, distance, vpro});
        std::uint32_t const h_cut = truncLow32(s.hf_min * distance);
        if (h_counts > h_cut && static_cast<std::int64_t>(h_counts) > walkLeast) {
          out.decision = walkDecision(s, Ti, Tf);
          return out;
        }
      }
    }
    return out;
  }

} // namespace kelopyx::slowmm
