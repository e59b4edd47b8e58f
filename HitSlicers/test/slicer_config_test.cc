// Tests of reading the HitSlicers modules' settings: the negative MinHits
// convention, values that fit no 32-bit reading, the windows the
// time-window steps cannot use, and each module's reader as a whole.

#include "HitSlicers/PluginConfig.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace {

  namespace cfg = kelopyx::config;

  // Each call parses its text as FHiCL, so a value reaches the readers in the form a job file
  // would give it. Quotes inside the text matter: TimeWindow: 16 is a number, while TimeWindow:
  // "sixteen" is a string.
  fhicl::ParameterSet settings(std::string const& text) { return fhicl::ParameterSet::make(text); }

  // The Configuration error's text, or nullopt when nothing was thrown.
  template <typename F>
  std::optional<std::string> configurationError(F&& f)
  {
    // Only art::Exception is caught. A fhicl::exception, or anything else, passes through to the
    // caller and fails the test there, so the two kinds of error cannot be confused.
    try {
      f();
    }
    catch (art::Exception const& e) {
      // A wrong category is recorded as a failure, but the text is still returned so that the
      // caller's checks on the message also run.
      EXPECT_EQ(e.categoryCode(), art::errors::Configuration);
      return std::string{e.what()};
    }
    return std::nullopt;
  }

  // A negative value n reads as 2^32 + n: -3 gives 4294967293 and -2147483648 gives 2147483648. So
  // -1 and 4294967295 are two spellings of the same setting, the largest MinHits there is.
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
    // The first two values lie one step beyond each end of the accepted range. Cut down to 32 bits
    // they would become 0 and 2147483647, both of which look like ordinary settings, so they have
    // to be refused rather than converted.
    for (std::string const text : {"4294967296", "-2147483649", "99999999999"}) {
      auto const error = configurationError([&] { cfg::readMinHits(settings("MinHits: " + text)); });
      // The next line dereferences the optional, so this must be an ASSERT. It also ends the whole
      // test, leaving the remaining texts untried.
      ASSERT_TRUE(error) << text;
      EXPECT_NE(error->find(text), std::string::npos) << *error;
    }
    // Not an integer, or absent: the configuration layer's own errors.
    EXPECT_THROW(cfg::readMinHits(settings("MinHits: 2.5")), fhicl::exception);
    EXPECT_THROW(cfg::readMinHits(settings("Other: 2")), fhicl::exception);
  }

  TEST(SlicerConfig, TimeWindowThatIsNoNumberIsAConfigurationError)
  {
    // Exact comparison is sound here because 16 and 0.25 have exact binary representations.
    EXPECT_EQ(cfg::readTimeWindow(settings("TimeWindow: 16")), 16.0);
    EXPECT_EQ(cfg::readTimeWindow(settings("TimeWindow: 0.25")), 0.25);
    // These are three ways of not being a number: nan, a quoted string and a boolean. All have to
    // end as a Configuration error that names the key, whereas an absent key, below, stays a
    // fhicl::exception.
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
      std::uint32_t fMinHits;
      bool refused;
    };
    // A window of 0 is refused as soon as MinHits is 1 and accepted when it is 0. A negative
    // window is refused whatever MinHits is, and a window above 0 passes however small or large,
    // infinity included.
    for (auto const& c : {Case{"0", 3, true}, Case{"0", 1, true}, Case{"-2.5", 0, true}, Case{"-2.5", 3, true},
                          Case{"0", 0, false}, Case{"0.001", 1, false}, Case{"infinity", 8, false}}) {
      SCOPED_TRACE("TimeWindow " + c.window + ", MinHits " + std::to_string(c.fMinHits));
      auto const pset = settings("TimeWindow: " + c.window);
      // Reading stays outside configurationError because 0 and -2.5 are valid numbers and must be
      // read without complaint. Only the check that combines the window with MinHits may refuse
      // them.
      double const W = cfg::readTimeWindow(pset);
      auto const error = configurationError([&] { cfg::checkTimeWindow({W, c.fMinHits}); });
      EXPECT_EQ(error.has_value(), c.refused);
      // The expectation above does not stop the test, so the message is looked at only when there
      // is one. The refused windows are written the way the message prints them, such as -2.5.
      if (error) {
        EXPECT_NE(error->find("TimeWindow " + c.window), std::string::npos) << *error;
      }
    }
  }

} // namespace

// ---- each module's reader as a whole ----------------------------------------------

namespace {

  // What a reader made of a table, as one line.
  std::string summary(kelopyx::TimeSliceConfig const& c)
  {
    // A stream prints the window 16 as "16", where std::to_string would give "16.000000" and the
    // expected lines would no longer match.
    std::ostringstream os;
    os << c._hitslabel << ' ' << c._instance << ' ' << c.windows.fTimeWindow << ' ' << c.windows.fMinHits;
    return os.str();
  }
  std::string summary(kelopyx::RemoveNoiseConfig const& c)
  {
    // fMinHits is unsigned, so a configured -1 shows up here as 4294967295.
    return c._ghlabel + ' ' + c._instance + ' ' + std::to_string(c.cull.fMinHits);
  }
  std::string summary(kelopyx::SpaceSliceConfig const& c)
  {
    // Unlike fMinHits, fMaxZGap keeps its sign: a configured -3 appears as -3.
    return c._ghlabel + ' ' + c._instance + ' ' + std::to_string(c.gaps.fMaxZGap) + ' ' + std::to_string(c.gaps.fMinHits);
  }
  std::string summary(kelopyx::TDSliceConfig const& c) { return c._slicelabel + ' ' + c._sliceinstance; }

  // The value decides both which exception type a case must meet and how its expected text is
  // compared.
  enum class Outcome { read, refused, fhiclError };

  struct ReaderCase {
    std::string name;
    // The readers return different configuration types. Wrapping each one so that it returns its
    // summary lets a single parameterised test run them all.
    std::function<std::string(fhicl::ParameterSet const&)> read;
    std::string table;
    Outcome outcome;
    // read: the summary; refused: the whole message; fhiclError: a piece of it.
    std::string expected;
  };

  // googletest finds this overload by argument type and prints the case's name instead of the
  // bytes of the struct.
  void PrintTo(ReaderCase const& c, std::ostream* os) { *os << c.name; }

  class Readers : public testing::TestWithParam<ReaderCase> {};

  TEST_P(Readers, ReadOrRefuseTheirTable)
  {
    auto const& c = GetParam();
    // Parsing happens before the switch, so a table that is not valid FHiCL throws here and fails
    // its case, even one that expects a fhiclError.
    auto const pset = settings(c.table);
    switch (c.outcome) {
    case Outcome::read:
      EXPECT_EQ(c.read(pset), c.expected);
      break;
    case Outcome::refused: {
      auto const error = configurationError([&] { c.read(pset); });
      ASSERT_TRUE(error);
      // The text of an art::Exception also carries its category, so the message is searched for
      // within it instead of being compared for equality.
      EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
      break;
    }
    case Outcome::fhiclError:
      // configurationError cannot be used here, since it lets a fhicl::exception through. An
      // art::Exception would escape this try as well and fail the case.
      try {
        c.read(pset);
        // Reached only when the reader accepted the table. Without it, such a case would pass
        // without checking anything.
        ADD_FAILURE() << "nothing thrown";
      }
      catch (fhicl::exception const& e) {
        EXPECT_NE(std::string{e.what()}.find(c.expected), std::string::npos) << e.what();
      }
      break;
    }
  }

  // The reader's return type selects the matching summary overload, so each wrapper ties one
  // reader to its own one-line form.
  auto const timeSlice = [](fhicl::ParameterSet const& p) { return summary(cfg::readTimeSliceConfig(p)); };
  auto const removeNoise = [](fhicl::ParameterSet const& p) { return summary(cfg::readRemoveNoiseConfig(p)); };
  auto const spaceSlice = [](fhicl::ParameterSet const& p) { return summary(cfg::readSpaceSliceConfig(p)); };
  auto const tdSlice = [](fhicl::ParameterSet const& p) { return summary(cfg::readTDSliceConfig(p)); };

  // These fragments hold the label and instance keys of one reader each. They end in a space so
  // that a case can append the remaining keys, or leave one out: RemoveNoiseMinHitsMissing passes
  // cull alone.
  std::string const window = "hits_label: \"sort\" instance: \"TDCSortedHits\" ";
  std::string const cull = "gh_label: \"window\" instance: \"TDCSlice\" ";
  std::string const space = "gh_label: \"cull\" instance: \"TDCSliceClean\" ";

  // A value that is present but out of range or unusable is refused with the full message, while a
  // missing key, or a value such as 1.5 for an integer, is reported by FHiCL with the key's name.
  // The two integer ranges differ at the top: 2147483648 is too large for MaxZGap but would be
  // accepted as MinHits.
  INSTANTIATE_TEST_SUITE_P(
    HitSlicers,
    Readers,
    testing::Values(
      ReaderCase{"TimeSlice", timeSlice, window + "TimeWindow: 16 MinHits: -1", Outcome::read,
                 "sort TDCSortedHits 16 4294967295"},
      ReaderCase{"TimeSliceZeroWindowWithMinHitsZero", timeSlice, window + "TimeWindow: 0 MinHits: 0", Outcome::read,
                 "sort TDCSortedHits 0 0"},
      ReaderCase{"TimeSliceWindowAString", timeSlice, window + "TimeWindow: \"sixteen\" MinHits: 8", Outcome::refused,
                 "TimeWindow must be a number of TDC ticks; it is \"sixteen\"."},
      ReaderCase{"TimeSliceWindowABool", timeSlice, window + "TimeWindow: true MinHits: 8", Outcome::refused,
                 "TimeWindow must be a number of TDC ticks; it is true."},
      ReaderCase{"TimeSliceWindowATable", timeSlice, window + "TimeWindow: { ticks: 16 } MinHits: 8",
                 Outcome::refused, "TimeWindow must be a number of TDC ticks; it is a table."},
      ReaderCase{"TimeSliceWindowASequence", timeSlice, window + "TimeWindow: [ 16 ] MinHits: 8", Outcome::refused,
                 "TimeWindow must be a number of TDC ticks; it is a sequence."},
      ReaderCase{"TimeSliceWindowNil", timeSlice, window + "TimeWindow: @nil MinHits: 8", Outcome::refused,
                 "TimeWindow must be a number of TDC ticks; it is @nil."},
      // The window is read, and refused, before MinHits.
      ReaderCase{"TimeSliceWindowBeforeMinHits", timeSlice, window + "TimeWindow: \"wide\" MinHits: 4294967296",
                 Outcome::refused, "TimeWindow must be a number of TDC ticks; it is \"wide\"."},
      ReaderCase{"TimeSliceMinHitsBeyond32Bits", timeSlice, window + "TimeWindow: 16 MinHits: 4294967296",
                 Outcome::refused, "MinHits must be an integer in [-2147483648, 4294967295]; it is 4294967296."},
      ReaderCase{"TimeSliceZeroWindow", timeSlice, window + "TimeWindow: 0 MinHits: 2", Outcome::refused,
                 "TimeWindow 0 cannot be used: it must be above 0 when MinHits (2) is at least 1."},
      ReaderCase{"TimeSliceNegativeWindow", timeSlice, window + "TimeWindow: -4 MinHits: 0", Outcome::refused,
                 "TimeWindow -4 cannot be used: it must not be below 0."},
      ReaderCase{"TimeSliceInstanceMissing", timeSlice, "hits_label: \"sort\" TimeWindow: 16 MinHits: 8",
                 Outcome::fhiclError, "instance"},
      ReaderCase{"RemoveNoise", removeNoise, cull + "MinHits: 8", Outcome::read, "window TDCSlice 8"},
      ReaderCase{"RemoveNoiseMinHitsBelow32Bits", removeNoise, cull + "MinHits: -2147483649", Outcome::refused,
                 "MinHits must be an integer in [-2147483648, 4294967295]; it is -2147483649."},
      ReaderCase{"RemoveNoiseLabelASequence", removeNoise, "gh_label: [ \"window\" ] instance: \"TDCSlice\" MinHits: 8",
                 Outcome::fhiclError, "gh_label"},
      ReaderCase{"RemoveNoiseMinHitsMissing", removeNoise, cull, Outcome::fhiclError, "MinHits"},
      ReaderCase{"SpaceSlice", spaceSlice, space + "MaxZGap: -3 MinHits: -1", Outcome::read,
                 "cull TDCSliceClean -3 4294967295"},
      ReaderCase{"SpaceSliceMaxZGapBeyond32Bits", spaceSlice, space + "MaxZGap: 2147483648 MinHits: 7",
                 Outcome::refused, "MaxZGap must be an integer in [-2147483648, 2147483647]; it is 2147483648."},
      ReaderCase{"SpaceSliceMaxZGapBelow32Bits", spaceSlice, space + "MaxZGap: -2147483649 MinHits: 7",
                 Outcome::refused, "MaxZGap must be an integer in [-2147483648, 2147483647]; it is -2147483649."},
      ReaderCase{"SpaceSliceMaxZGapNotAnInteger", spaceSlice, space + "MaxZGap: 1.5 MinHits: 7", Outcome::fhiclError,
                 "MaxZGap"},
      ReaderCase{"SpaceSliceMinHitsBeyond32Bits", spaceSlice, space + "MaxZGap: 4 MinHits: 4294967296",
                 Outcome::refused, "MinHits must be an integer in [-2147483648, 4294967295]; it is 4294967296."},
      ReaderCase{"TDSlice", tdSlice, "slice_label: \"space\" slice_instance: \"TimeSpaceSlice\"", Outcome::read,
                 "space TimeSpaceSlice"},
      ReaderCase{"TDSliceInstanceMissing", tdSlice, "slice_label: \"space\"", Outcome::fhiclError, "slice_instance"}),
    [](auto const& info) { return info.param.name; });

} // namespace
