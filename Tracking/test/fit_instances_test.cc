// Every TrackFit keeps its own working space: fits with several objects,
// taken in turns or one inside another (a replaced step that fits a slice
// with another object, or with the same one, before it goes on), give what
// each fit gives alone, bit for bit.

#include "Tracking/TrackFit.h"
#include "Tracking/test/FitTesting.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::TrackFit;
  using V = std::vector<double>;

  fhicl::ParameterSet config(double dHitGood) { return kelopyx::testing::trackFitConfig(dHitGood); }

  kelopyx::DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time)
  {
    return kelopyx::DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view),
                           kelopyx::ADC{100}, kelopyx::TDC{time}};
  }

  // Slices of different sizes and shapes: a track in each view (gentle or
  // steep) with scattered noise hits, in time order.
  std::vector<HitList> slices(unsigned seed, std::size_t count)
  {
    std::mt19937 rng{seed};
    std::vector<HitList> made;
    for (std::size_t s = 0; s < count; ++s) {
      HitList slice;
      std::uint32_t const length = 3 + rng() % 60;
      for (std::uint32_t view : {1u, 2u}) {
        std::uint32_t const plane0 = rng() % 700, cell0 = 50 + rng() % 250;
        int const cellsPerPlane = int(rng() % 9) - 4;
        for (std::uint32_t k = 0; k < length; ++k) {
          int const cell = int(cell0) + cellsPerPlane * int(k) / 2 + int(rng() % 3) - 1;
          slice.push_back(hit(plane0 + k, std::uint32_t(std::clamp(cell, 0, 383)), view, 1000 + k + rng() % 3));
        }
        for (std::uint32_t k = rng() % 6; k > 0; --k)
          slice.push_back(hit(plane0 + rng() % 80, rng() % 384, view, 1000 + rng() % 60));
      }
      made.push_back(std::move(slice));
    }
    return made;
  }

  using kelopyx::testing::sameBits;


  // Each slice fitted by a fresh object of its own.
  std::vector<TrackFit::SliceTracks> alone(std::vector<HitList> const& list, double dHitGood)
  {
    std::vector<TrackFit::SliceTracks> fits;
    for (auto const& slice : list)
      fits.push_back(TrackFit{config(dHitGood)}.fitSlice(slice));
    return fits;
  }

  TEST(FitInstances, TwoObjectsInTurnFitAsEachAlone)
  {
    auto const a = slices(11, 40), b = slices(12, 40);
    TrackFit fitA{config(5)}, fitB{config(1.5)};
    std::vector<TrackFit::SliceTracks> gotA, gotB;
    for (std::size_t s = 0; s < a.size(); ++s) {
      gotA.push_back(fitA.fitSlice(a[s]));
      gotB.push_back(fitB.fitSlice(b[s]));
    }
    auto const wantA = alone(a, 5), wantB = alone(b, 1.5);
    for (std::size_t s = 0; s < a.size(); ++s) {
      kelopyx::testing::expectSameSlice(gotA[s], wantA[s], "A, slice " + std::to_string(s));
      kelopyx::testing::expectSameSlice(gotB[s], wantB[s], "B, slice " + std::to_string(s));
    }
  }

  // A fit whose seed step, or every 40th distance it is asked for, first
  // fits the next of its own list of slices with `inner` (another object,
  // or itself), keeping what that gives, and then does its own work.
  enum class Step { seed, distance };

  class NestingFit : public TrackFit {
  public:
    NestingFit(double dHitGood, Step step, std::vector<HitList> const& innerSlices)
      : TrackFit{config(dHitGood)}, step_{step}, innerSlices_{innerSlices}
    {}

    void SeedWeights(V const& x, V const& zx, V const& y, V const& zy, V& w) override
    {
      if (step_ == Step::seed) fitNext();
      TrackFit::SeedWeights(x, zx, y, zy, w);
    }
    double DsqrToLine(double x0, double y0, double x1, double y1, double x2, double y2) override
    {
      if (step_ == Step::distance && ++distances_ % 40 == 0) fitNext();
      return TrackFit::DsqrToLine(x0, y0, x1, y1, x2, y2);
    }

    TrackFit* inner = nullptr;
    std::vector<TrackFit::SliceTracks> innerFits;

  private:
    void fitNext()
    {
      if (nesting_ || innerFits.size() == innerSlices_.size()) return;
      nesting_ = true; // no nesting inside the nested fit
      innerFits.push_back(inner->fitSlice(innerSlices_[innerFits.size()]));
      nesting_ = false;
    }

    Step step_;
    std::vector<HitList> const& innerSlices_;
    long distances_ = 0;
    bool nesting_ = false;
  };

  struct NestingCase {
    std::string name;
    Step step;
    bool itself; // the nested fits use the same object
  };

  TEST(FitInstances, FitsInsideAReplacedStepFitAsEachAlone)
  {
    std::vector<NestingCase> const cases{
      {"SeedStepFitsWithAnotherObject", Step::seed, false},
      {"SeedStepFitsWithItself", Step::seed, true},
      {"DistanceStepFitsWithAnotherObject", Step::distance, false},
      {"DistanceStepFitsWithItself", Step::distance, true},
    };
    auto const outer = slices(21, 30), innerSlices = slices(22, 60);
    auto const wantOuter = alone(outer, 5);
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      NestingFit fit{5, c.step, innerSlices};
      TrackFit other{c.itself ? config(5) : config(2.5)};
      fit.inner = c.itself ? static_cast<TrackFit*>(&fit) : &other;
      for (std::size_t s = 0; s < outer.size(); ++s)
        kelopyx::testing::expectSameSlice(fit.fitSlice(outer[s]), wantOuter[s], "outer slice " + std::to_string(s));
      ASSERT_GT(fit.innerFits.size(), outer.size()) << "the step fitted too few slices to show anything";
      auto const wantInner = alone(innerSlices, c.itself ? 5 : 2.5);
      for (std::size_t s = 0; s < fit.innerFits.size(); ++s)
        kelopyx::testing::expectSameSlice(fit.innerFits[s], wantInner[s], "nested slice " + std::to_string(s));
    }
  }

} // namespace
