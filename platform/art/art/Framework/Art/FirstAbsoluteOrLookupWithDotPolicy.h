#ifndef art_Framework_Art_FirstAbsoluteOrLookupWithDotPolicy_h
#define art_Framework_Art_FirstAbsoluteOrLookupWithDotPolicy_h
// The look-up policy for job configurations: the file named on the command
// line is taken as it is when absolute, else looked for in the working
// directory and then on the search path; files that it includes are taken
// as they are when absolute, else looked for on the search path.
//
//   art::FirstAbsoluteOrLookupWithDotPolicy policy{"/etc/fcl:/home/me/fcl:"};
//   fhicl::ParameterSet pset;
//   fhicl::make_ParameterSet("job.fcl", policy, pset);
//
// The path is the one of FHICL_FILE_PATH, as a program makes it from that
// variable; a file not found is reported with the folders searched and the
// variable's value (another variable can be named as the second argument).

#include "cetlib/filepath_maker.h"

#include <string>

namespace art {

  class FirstAbsoluteOrLookupWithDotPolicy
    : public cet::filepath_first_absolute_or_lookup_with_dot {
  public:
    explicit FirstAbsoluteOrLookupWithDotPolicy(std::string const& paths,
                                                std::string const& variable = "FHICL_FILE_PATH")
      : cet::filepath_first_absolute_or_lookup_with_dot{paths, variable}
    {}
  };

} // namespace art

#endif
