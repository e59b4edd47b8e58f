// Tests of reading MinHits and TimeWindow from a module's configuration:
// the negative MinHits convention, values that fit no 32-bit reading, and
// the windows the time-window steps cannot use.

#include "HitSlicers/SlicerConfig.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

  namespace cfg = kelopyx::slicerconfig;

  fhicl::ParameterSet settings(std::string const& text) { return fhicl::ParameterSet::make(text); }

  // The Configuration error's text, or nullopt when nothing was thrown.
  template <typename F>
  std::optional<std::string> configurationError(F&& f)
  {
    try {
      f();
    }
    catch (art::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), art::errors::Configuration);
      return std::string{e.what()};
    }
    return std::nullopt;
  }

  TEST(SlicerConfig, MinHitsReadsAsUnsigned32WithNegativesWrapped)
  {
    struct Case {
      std::string text;
      std::uint32_t value;
    };
    for (auto const& c : {Case{"0", 0u}, Case{"8", 8u}, Case{"-1", 4294967295u}, Case{"-3", 4294967293u},
                          Case{"-2147483648", 2147483648u}, Case{"4294967295", 4294967295u}}) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(cfg::readMinHits(settings("MinHits: " + c.text)), c.value);
    }
  }

  TEST(SlicerConfig, MinHitsOutsideBoth32BitReadingsIsRefused)
  {
    for (std::string const text : {"4294967296", "-2147483649", "99999999999"}) {
      auto const error = configurationError([&] { cfg::readMinHits(settings("MinHits: " + text)); });
      ASSERT_TRUE(error) << text;
      EXPECT_NE(error->find(text), std::string::npos) << *error;
    }
    // Not an integer, or absent: the configuration layer's own errors.
    EXPECT_THROW(cfg::readMinHits(settings("MinHits: 2.5")), fhicl::exception);
    EXPECT_THROW(cfg::readMinHits(settings("Other: 2")), fhicl::exception);
  }

  TEST(SlicerConfig, TimeWindowThatIsNoNumberIsAConfigurationError)
  {
    EXPECT_EQ(cfg::readTimeWindow(settings("TimeWindow: 16")), 16.0);
    EXPECT_EQ(cfg::readTimeWindow(settings("TimeWindow: 0.25")), 0.25);
    for (std::string const text : {"nan", "\"sixteen\"", "true"}) {
      auto const error = configurationError([&] { cfg::readTimeWindow(settings("TimeWindow: " + text)); });
      ASSERT_TRUE(error) << text;
      EXPECT_NE(error->find("TimeWindow"), std::string::npos) << *error;
    }
    EXPECT_THROW(cfg::readTimeWindow(settings("Other: 1")), fhicl::exception);
  }

  TEST(SlicerConfig, WindowsTheStepsCannotUseAreRefusedQuotingTheValue)
  {
    struct Case {
      std::string window;
      std::uint32_t minHits;
      bool refused;
    };
    for (auto const& c : {Case{"0", 3, true}, Case{"0", 1, true}, Case{"-2.5", 0, true}, Case{"-2.5", 3, true},
                          Case{"0", 0, false}, Case{"0.001", 1, false}, Case{"infinity", 8, false}}) {
      SCOPED_TRACE("TimeWindow " + c.window + ", MinHits " + std::to_string(c.minHits));
      auto const pset = settings("TimeWindow: " + c.window);
      double const W = cfg::readTimeWindow(pset);
      auto const error = configurationError([&] { cfg::checkTimeWindow(W, c.minHits); });
      EXPECT_EQ(error.has_value(), c.refused);
      if (error) {
        EXPECT_NE(error->find("TimeWindow " + c.window), std::string::npos) << *error;
      }
    }
  }

} // namespace
