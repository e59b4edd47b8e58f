#ifndef fhiclcpp_make_ParameterSet_h
#define fhiclcpp_make_ParameterSet_h
// Making a parameter set from a FHiCL document.
//
//   art::FirstAbsoluteOrLookupWithDotPolicy policy{search_path};
//   fhicl::ParameterSet pset;
//   fhicl::make_ParameterSet("job.fcl", policy, pset);
//
// The policy gives the full path of the file and of every file that it
// includes.  Parse errors are fhicl::exception "Parse error" naming the
// file, line and character, the chain of includes, the line and a caret.

#include "cetlib/filepath_maker.h"
#include "fhiclcpp/ParameterSet.h"

#include <string>

namespace fhicl {

  // From the file `filename`, found through `maker`.
  void make_ParameterSet(std::string const& filename,
                         cet::filepath_maker& maker,
                         ParameterSet& result);

  // From a configuration text; included files are looked up on
  // FHICL_FILE_PATH.
  void make_ParameterSet(std::string const& text, ParameterSet& result);

  // From a configuration text, with `name` standing for the file in messages
  // and `maker` resolving the included files.
  ParameterSet parse_document(std::string const& text,
                              cet::filepath_maker& maker,
                              std::string const& name = "<configuration text>");

} // namespace fhicl

#endif
