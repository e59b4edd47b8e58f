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

#include "art/Utilities/Exception.h"
#include "fhiclcpp/exception.h"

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

} // namespace kelopyx::testing

#endif
