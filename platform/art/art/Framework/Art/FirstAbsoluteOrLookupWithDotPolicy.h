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

#include "cetlib/filepath_maker.h"

#include <string>

namespace art {

  class FirstAbsoluteOrLookupWithDotPolicy
    : public cet::filepath_first_absolute_or_lookup_with_dot {
  public:
    explicit FirstAbsoluteOrLookupWithDotPolicy(std::string const& paths)
      : cet::filepath_first_absolute_or_lookup_with_dot{paths}
    {}
  };

} // namespace art

#endif
