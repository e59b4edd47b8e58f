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

#include <cstddef>
#include <string>

namespace fhicl {

  // Limits on what a document may make, far above any real job, so that a
  // broken or hostile document ends in a parse error at the place where it
  // crosses them instead of exhausting the stack or the memory.
  //
  // How deep values nest: brackets and braces, and the parts after the first
  // of a dotted or indexed name (`a.b[2]: 1` puts 1 two levels deep), also
  // when a reference copies a value in.
  inline constexpr int max_nesting_depth = 1000;
  // How much one document may copy through its references (@local::,
  // @table::, @sequence::) and move by erasing elements of sequences, in
  // all, counted roughly as the memory and the printed text of the values
  // concerned.  A large job of 2,000 lines copies about 1.5 MB.
  inline constexpr std::size_t max_expansion_bytes = std::size_t{32} << 20;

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
