// The slow-monopole search against a plain one kept here: every pair of
// surface hits tried in turn with a bisection for each time look-up and a
// walk over every contained hit between them, as the search was first
// written.  Both run on the same events and must agree on everything a
// caller sees: whether a list is put, the decision, whether the budget made
// it, and how often the processor clock was read.
//
//   * made-up events: noise, straight tracks at slow and at light speed,
//     equal times, hits of view 0, lists in and out of time order, under
//     settings drawn from wide ranges;
//   * simulated milliblocks of the full detector (noise and cosmic muons at
//     the nominal rate) with and without a slow monopole, under the
//     prolog's settings;
//   * the budget: a clock that moves on at every reading, with budgets that
//     run out at the first, a middle and a late candidate pair, so that the
//     pairs tried and their order show.

#include "ExoticsTriggers/SlowMonopoleSelect.h"

#include "PYXBaseDataProducts/HitList.h"
#include "quill/TriggerIDs.h"
#include "recsim/Simulator.h"

#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  namespace sm = kelopyx::slowmm;

  // ---- the plain search ----

  namespace plain {

    std::uint64_t timeOf(DAQHit const& h) { return h.TDC().val; }
    std::uint32_t planeOf(DAQHit const& h) { return h.Plane().val; }
    std::uint32_t cellOf(DAQHit const& h) { return h.Cell().val; }

    // The last index whose time is at or before T, 0 when there is none
    // (every element examined, the last one included).
    std::uint32_t locate(std::vector<DAQHit> const& list, std::uint64_t T)
    {
      auto const n = static_cast<std::uint32_t>(list.size());
      if (T + 128 < timeOf(list[0])) return 0;
      if (timeOf(list[n - 1]) + 128 < T) return n - 1;
      std::uint32_t lo = 0, hi = n;
      while (lo + 1 < hi) {
        std::uint32_t const mid = (lo + hi) / 2;
        if (timeOf(list[mid]) <= T)
          lo = mid;
        else
          hi = mid;
      }
      return lo;
    }

    struct Result {
      bool listPut = false;
      std::optional<TriggerDecision> decision;
      bool budgetSpent = false;
    };

    Result search(sm::Settings const& s, HitList const& hits, sm::ProcessorClock const& clock, std::clock_t startT)
    {
      Result r;
      std::vector<DAQHit> xl, yl;
      for (DAQHit const& h : hits) (h.View().val == 2 ? yl : xl).push_back(h);
      std::uint64_t const least = std::uint64_t{s.minHits} + 2;
      if (xl.size() < least || yl.size() < least) return r;

      std::vector<DAQHit> c_PS, s_PS;
      for (DAQHit const& hx : xl) {
        std::uint64_t const Tx = timeOf(hx);
        std::uint32_t const start_id = locate(yl, Tx >= 128 ? Tx - 128 : 0);
        std::uint32_t const stop_id = locate(yl, Tx + 128);
        bool inContained = false;
        for (std::uint32_t j = start_id; j <= stop_id && j < yl.size(); ++j) {
          DAQHit const& hy = yl[j];
          if (!sm::viewCheck(s, planeOf(hx), Tx, planeOf(hy), timeOf(hy))) continue;
          if (sm::surfAssign(s, hx) || sm::surfAssign(s, hy)) {
            s_PS.push_back(hx);
            break;
          }
          if (!inContained) {
            c_PS.push_back(hx);
            inContained = true;
          }
        }
      }
      auto const x_con = static_cast<std::uint32_t>(c_PS.size());
      if (x_con < least || s_PS.size() < 2) return r;
      r.listPut = true;

      for (std::size_t i = 0; i + 1 < s_PS.size(); ++i) {
        std::uint64_t const Ti = timeOf(s_PS[i]);
        std::uint32_t const pi = planeOf(s_PS[i]), ci = cellOf(s_PS[i]);
        std::uint32_t const ini = locate(c_PS, Ti) + 1;
        if (!(ini + std::uint64_t{s.minHits} + 1 < x_con)) break;
        for (std::size_t j = s_PS.size() - 1; j > i; --j) {
          std::uint64_t const Tf = timeOf(s_PS[j]);
          std::uint32_t const pf = planeOf(s_PS[j]), cf = cellOf(s_PS[j]);
          if (Tf + 128 < timeOf(c_PS[ini + s.minHits + 1])) break;
          if (timeOf(c_PS.back()) + 128 < Tf) continue;
          std::uint32_t const p_max = std::max(pi, pf), p_min = std::min(pi, pf);
          std::uint32_t const c_max = std::max(ci, cf), c_min = std::min(ci, cf);
          if (float(p_min) + 2 * s.deltP > float(p_max)) continue;
          float const Distance = sm::dist(float(ci), float(cf), float(pi), float(pf));
          float const vpro = float(Tf - Ti) / Distance;
          if (Distance < s.DistMin) continue;
          if (Ti + sm::truncLow32(s.vproMax * Distance) + 64 < Tf) continue;
          if (Tf + 64 < Ti + sm::truncLow32(s.vproMin * Distance)) continue;
          std::uint32_t const fin = locate(c_PS, Tf);
          if (float(ini) + s.hf_min * Distance > float(fin)) continue;
          if (clock() - startT > std::clock_t(s.CPUticks)) {
            r.decision = TriggerDecision{Ti, Tf - Ti, quill::TRIG_ID_DATA_SLOWMONO, s.prescale};
            r.budgetSpent = true;
            return r;
          }

          // The walk.
          std::uint32_t h_counts = 0;
          float const disCut = s.sigmaL * Distance;
          std::uint32_t const h_cut = sm::truncLow32(s.hf_min * Distance);
          std::uint32_t dP = sm::truncLow32(float(p_max - p_min) * 0.1f);
          if (dP <= 1)
            dP = 2;
          else if (dP > 4)
            dP = 4;
          float dt = float(Tf - Ti) * 0.1f;
          if (dt > 256.0f) dt = 256.0f;
          std::uint64_t T_last = Ti;
          std::uint32_t P_last = pi, C_last = ci;
          for (std::uint32_t k = ini; k < fin && k < x_con; ++k) {
            std::uint32_t const pk = planeOf(c_PS[k]), ck = cellOf(c_PS[k]);
            std::uint64_t const Tk = timeOf(c_PS[k]);
            if (pk > p_max || pk < p_min || ck > c_max || ck < c_min) continue;
            if (pf > pi) {
              if (pk > P_last + dP || pk < P_last) {
                if (float(Tk - T_last) > dt) break;
                continue;
              }
            }
            else {
              if (pk + dP < P_last || pk > P_last) {
                if (float(Tk - T_last) > dt) break;
                continue;
              }
              if (float(ck) > float(C_last) + s.deltC || float(C_last) > s.deltC + float(ck)) continue;
            }
            if ((cf > ci && ck < C_last) || (cf < ci && ck > C_last)) continue;
            float const d1 = sm::dist(float(ci), float(ck), float(pi), float(pk));
            float const d2 = sm::dist(float(cf), float(ck), float(pf), float(pk));
            if (d1 + d2 > Distance + disCut) continue;
            float const t1 = float(Tk - Ti), t2 = float(Tf - Tk);
            float const d = d1 > d2 ? d1 : d2;
            float const t = d1 > d2 ? t1 : t2;
            if (64 + d * vpro > t && 64 + t > d * vpro) {
              ++h_counts;
              T_last = Tk;
              P_last = pk;
              C_last = ck;
            }
          }
          if (h_counts > h_cut && std::int64_t(h_counts) > std::int64_t(s.minHits) - 2) {
            std::uint64_t const start = Ti >= 256 ? Ti - 256 : 0;
            r.decision = TriggerDecision{start, Tf + 256 - start, quill::TRIG_ID_DATA_SLOWMONO, s.prescale};
            return r;
          }
        }
      }
      return r;
    }

  } // namespace plain

  // ---- comparing the two ----

  std::string describe(std::optional<TriggerDecision> const& d)
  {
    if (!d) return "none";
    std::ostringstream o;
    o << "[" << d->start() << " +" << d->duration() << " mask " << d->mask() << " prescale " << d->prescale()
      << " extra " << d->extra_info() << "]";
    return o.str();
  }

  // A clock that moves on by `step` at every reading, counting them.
  struct TickingClock {
    std::clock_t step = 0;
    int readings = 0;
    sm::ProcessorClock clock()
    {
      return [this] { return step * readings++; };
    }
  };

  struct Compared {
    bool fired = false;
    bool budget = false;
    int readings = 0;
  };

  // Runs both on `hits` (the search through `search`, kept across calls as
  // the module keeps it) and expects the same outcome.
  Compared expectSame(sm::Search& search, sm::Settings const& s, HitList const& hits, std::string const& what,
                      std::clock_t step = 0)
  {
    TickingClock plainClock{step}, newClock{step};
    auto const want = plain::search(s, hits, plainClock.clock(), plainClock.clock()());
    auto const got = search.run(s, hits, newClock.clock(), newClock.clock()());
    EXPECT_EQ(got.listPut, want.listPut) << what;
    EXPECT_EQ(describe(got.decision), describe(want.decision)) << what;
    EXPECT_EQ(got.budgetSpent, want.budgetSpent) << what;
    EXPECT_EQ(newClock.readings, plainClock.readings) << what;
    return {want.decision.has_value(), want.budgetSpent, plainClock.readings};
  }

  DAQHit hit(std::uint64_t time, std::uint32_t plane, std::uint32_t cell, std::uint32_t view)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{100},
                  TDC{time}};
  }

  void byTime(HitList& hits)
  {
    std::stable_sort(hits.begin(), hits.end(),
                     [](DAQHit const& a, DAQHit const& b) { return a.TDC().val < b.TDC().val; });
  }

  // ---- made-up events ----

  // A straight track from (p0, c0) to (p1, c1) at vpro ticks per unit of
  // distance, one hit of each view per step; `ticks` coarsens the times so
  // that neighbouring hits share them.
  void addTrack(HitList& hits, std::mt19937_64& rng, std::uint32_t p0, std::uint32_t c0, std::uint32_t p1,
                std::uint32_t c1, std::uint64_t t0, double vpro, std::uint32_t xView, std::uint64_t ticks)
  {
    int const steps = int(std::max(std::max(p0, p1) - std::min(p0, p1), std::max(c0, c1) - std::min(c0, c1)));
    std::uniform_int_distribution<int> jitter(-20, 20);
    for (int k = 0; k <= steps; ++k) {
      double const f = steps == 0 ? 0 : double(k) / steps;
      auto const p = std::uint32_t(std::lround(p0 + f * (double(p1) - p0)));
      auto const c = std::uint32_t(std::lround(c0 + f * (double(c1) - c0)));
      double const d = sm::dist(float(c0), float(c), float(p0), float(p));
      std::uint64_t t = t0 + std::uint64_t(std::max(0.0, d * vpro + jitter(rng)));
      t -= t % ticks;
      hits.push_back(hit(t, p, c, xView));
      hits.push_back(hit(t + std::uint64_t(jitter(rng) + 20), p, c, 2));
    }
  }

  struct Made {
    sm::Settings settings;
    HitList hits;
  };

  Made madeUp(std::uint64_t seed)
  {
    std::mt19937_64 rng{seed};
    auto pick = [&rng](auto const& options) {
      return options[std::uniform_int_distribution<std::size_t>(0, std::size(options) - 1)(rng)];
    };
    Made m;
    sm::Settings& s = m.settings;
    s.prescale = 1 + std::uint32_t(seed % 5);
    float const hf[]{0, 0.02f, 0.05f, 0.1f, 0.2f};
    std::uint32_t const minHits[]{0, 1, 2, 3, 5, 10};
    float const deltP[]{0.5f, 1, 2, 3, 3.5f, 6};
    float const deltC[]{1, 3, 10, 40};
    float const sigmaL[]{0, 0.05f, 0.1f, 0.5f};
    float const distMin[]{20, 60, 100, 200};
    float const vproMin[]{0, 1, 3};
    float const vproMax[]{10, 40, 60};
    s.hf_min = pick(hf);
    s.minHits = pick(minHits);
    s.deltP = pick(deltP);
    s.deltC = pick(deltC);
    s.sigmaL = pick(sigmaL);
    s.Pmax = 200;
    s.Cmax = 120;
    s.DistMin = pick(distMin);
    s.vproMin = pick(vproMin);
    s.vproMax = pick(vproMax);
    s.CPUticks = 2'000'000'000;

    std::uint64_t const span = std::uniform_int_distribution<std::uint64_t>(2'000, 40'000)(rng);
    std::uint64_t const t0 = seed % 3 == 0 ? 0 : 1'000'000;
    std::uint64_t const ticks = std::uint64_t{1} << std::uniform_int_distribution<int>(0, 6)(rng);
    std::uniform_int_distribution<std::uint64_t> time(t0, t0 + span);
    std::uniform_int_distribution<std::uint32_t> plane(0, 200), cell(0, 120), view(0, 2);
    int const noise = std::uniform_int_distribution<int>(0, 600)(rng);
    for (int k = 0; k < noise; ++k) {
      std::uint64_t t = time(rng);
      t -= t % ticks;
      m.hits.push_back(hit(t, plane(rng), cell(rng), view(rng)));
    }
    std::uint32_t const xView = seed % 7 == 0 ? 0 : 1;
    int const slow = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int k = 0; k < slow; ++k) {
      // From a face (plane 0 or 200, cell 0 or 120) to another.
      std::uint32_t const p0 = pick(std::vector<std::uint32_t>{0, 1, plane(rng)});
      std::uint32_t const c0 = p0 <= 1 ? cell(rng) : pick(std::vector<std::uint32_t>{0, 120});
      std::uint32_t const p1 = pick(std::vector<std::uint32_t>{199, 200, plane(rng)});
      std::uint32_t const c1 = p1 >= 199 ? cell(rng) : pick(std::vector<std::uint32_t>{0, 120});
      double const vpro = std::uniform_real_distribution<double>(0.5, 50)(rng);
      bool const backwards = rng() % 2 != 0;
      addTrack(m.hits, rng, backwards ? p1 : p0, backwards ? c1 : c0, backwards ? p0 : p1, backwards ? c0 : c1,
               time(rng), vpro, xView, ticks);
    }
    int const muons = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int k = 0; k < muons; ++k)
      addTrack(m.hits, rng, plane(rng), 120, plane(rng), 0, time(rng), 0.01, xView, ticks);
    byTime(m.hits);
    // A few events keep the order the hits were made in, or get a hit out
    // of place.
    if (seed % 11 == 0) std::shuffle(m.hits.begin(), m.hits.end(), rng);
    if (seed % 13 == 0 && m.hits.size() > 10) std::swap(m.hits[3], m.hits[m.hits.size() / 2]);
    return m;
  }

  TEST(SlowMMEquivalence, MadeUpEventsUnderManySettings)
  {
    sm::Search search;
    int fired = 0, listed = 0;
    for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
      auto const m = madeUp(seed);
      auto const c = expectSame(search, m.settings, m.hits, "seed " + std::to_string(seed));
      fired += c.fired;
      listed += c.readings > 1 || c.fired;
      if (HasFailure()) break;
    }
    // The events must reach the pair search and sometimes fire, or they
    // would show nothing.
    EXPECT_GT(fired, 100);
    EXPECT_GT(listed, 300);
  }

  TEST(SlowMMEquivalence, BudgetRunsOutAtTheSameCandidatePair)
  {
    // A clock that moves one unit a reading, with a budget of N units,
    // fires at the N-th candidate pair: which pair that is shows whether
    // both try the same pairs in the same order.
    sm::Search search;
    int budgetDecisions = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
      auto m = madeUp(seed);
      for (std::int32_t budget : {-1, 0, 3, 40, 400}) {
        m.settings.CPUticks = budget;
        auto const c = expectSame(search, m.settings, m.hits,
                                  "seed " + std::to_string(seed) + " budget " + std::to_string(budget), 1);
        budgetDecisions += c.budget;
      }
      if (HasFailure()) break;
    }
    EXPECT_GT(budgetDecisions, 300);
  }

  // ---- simulated milliblocks ----

  sm::Settings prologSettings()
  {
    sm::Settings s;
    s.prescale = 1;
    s.hf_min = 0.2f;
    s.minHits = 10;
    s.deltP = 3;
    s.deltC = 3;
    s.sigmaL = 0.1f;
    s.Pmin = 0;
    s.Pmax = 895;
    s.Cmax = 383;
    s.DistMin = 200;
    s.vproMin = 1;
    s.vproMax = 60;
    s.CPUticks = 2'000'000'000;
    return s;
  }

  std::vector<HitList> simulated(std::uint32_t milliblocks, std::uint32_t monopoles, char const* beta,
                                 std::uint64_t seed)
  {
    recsim::SimConfig config;
    config.milliblocks = milliblocks;
    config.cosmicRateHz = 92'000;
    config.slowMonopoles = monopoles;
    if (beta != nullptr) config.slowMonopoleBeta = recsim::parseBetaRange(beta);
    config.seed = seed;
    recsim::Simulator const sim{config};
    std::vector<HitList> out;
    for (std::uint32_t i = 0; i < milliblocks; ++i) {
      HitList hits;
      for (auto const& h : sim.milliblock(i).hits) hits.push_back(hit(h.tdc, h.plane, h.cell, h.view));
      byTime(hits);
      out.push_back(std::move(hits));
    }
    return out;
  }

  TEST(SlowMMEquivalence, SimulatedMilliblocksWithAndWithoutASlowMonopole)
  {
    struct Set {
      std::uint32_t milliblocks, monopoles;
      char const* beta;
      std::uint64_t seed;
    };
    sm::Search search;
    int fired = 0;
    for (Set const& set : {Set{2, 0, nullptr, 4711}, Set{2, 2, "1e-3,2e-3", 44}, Set{2, 2, "2e-4,5e-4", 42},
                           Set{2, 2, "5e-3,1e-2", 46}}) {
      auto const blocks = simulated(set.milliblocks, set.monopoles, set.beta, set.seed);
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        std::string const what = std::string{"beta "} + (set.beta ? set.beta : "none") + " milliblock " +
                                 std::to_string(b);
        auto s = prologSettings();
        fired += expectSame(search, s, blocks[b], what).fired;
        // The same hits at times as the detector stamps them (ticks of an
        // absolute clock, beyond what a double holds exactly).
        HitList late;
        for (DAQHit const& h : blocks[b])
          late.push_back(hit(h.TDC().val + 0x0123456789ABCDEFull, h.Plane().val, h.Cell().val, h.View().val));
        expectSame(search, s, late, what + " at absolute times");
        // The budget running out at the 1st and the 5000th candidate.
        for (std::int32_t budget : {0, 5000}) {
          s.CPUticks = budget;
          expectSame(search, s, blocks[b], what + " budget " + std::to_string(budget), 1);
        }
      }
    }
    EXPECT_GT(fired, 0);
  }

} // namespace
