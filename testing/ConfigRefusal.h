#ifndef testing_ConfigRefusal_h
#define testing_ConfigRefusal_h
// What a module's settings reader says when it refuses a table:
//
//   auto const r = kelopyx::testing::refusalOf([&](std::ostream& banner) {
//     config::readNuMuTriggerConfig(fhicl::ParameterSet::make(text), banner);
//   });
//   EXPECT_TRUE(r.thrown);
//   EXPECT_TRUE(r.configuration);   // art::Exception(Configuration), not fhicl's own
//   EXPECT_NE(r.what.find("prescale"), std::string::npos);
//   EXPECT_EQ(r.banner, "");        // what it wrote before refusing
//
// A table of settings a reader must refuse, each row a change to a whole
// table that reads well:
//
//   class Refused : public ::testing::TestWithParam<kelopyx::testing::RefusalCase> {};
//   TEST_P(Refused, NamingTheKey)
//   {
//     kelopyx::testing::expectRefused(GetParam(), whole, [](fhicl::ParameterSet const& p) { config::read...(p); });
//   }
//   INSTANTIATE_TEST_SUITE_P(Settings, Refused, ::testing::Values(missingKey("prescale"), RefusalCase{...}));

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace kelopyx::testing {

  struct Refusal {
    bool thrown{false};        // anything at all
    bool configuration{false}; // an art::Exception of the Configuration category
    std::string what;          // its text
    std::string banner;        // what the reader wrote before
  };

  template <typename Read>
  Refusal refusalOf(Read&& read)
  {
    Refusal r;
    std::ostringstream banner;
    try {
      read(static_cast<std::ostream&>(banner));
    }
    catch (art::Exception const& e) {
      r.thrown = true;
      r.configuration = e.categoryCode() == art::errors::Configuration;
      r.what = e.what();
    }
    catch (fhicl::exception const& e) {
      r.thrown = true;
      r.what = e.what();
    }
    r.banner = banner.str();
    return r;
  }

  struct RefusalCase {
    std::string name;   // the row's name in the test's report
    std::string change; // appended to the whole table
    bool configuration; // art's Configuration, not fhicl's own error
    std::string says;   // a part of the error's text
  };
  inline void PrintTo(RefusalCase const& c, std::ostream* os) { *os << c.name; }

  // The row for a table without `key`: fhicl's own error, naming it.
  inline RefusalCase missingKey(std::string const& key) { return {"no " + key, key + ": @erase", false, key}; }

  // Reading `whole` with the row's change must be refused as the row says.
  template <typename Read>
  void expectRefused(RefusalCase const& c, std::string const& whole, Read&& read)
  {
    auto const r = refusalOf([&](std::ostream&) { read(fhicl::ParameterSet::make(whole + c.change)); });
    EXPECT_TRUE(r.thrown);
    EXPECT_EQ(r.configuration, c.configuration) << r.what;
    EXPECT_NE(r.what.find(c.says), std::string::npos) << r.what;
  }

} // namespace kelopyx::testing

#endif
