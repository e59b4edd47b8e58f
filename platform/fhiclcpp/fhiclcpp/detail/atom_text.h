#ifndef fhiclcpp_detail_atom_text_h
#define fhiclcpp_detail_atom_text_h
// The printed text of an atom, for the platform's own code.  Users of
// fhicl::ParameterSet read an atom's text with get<std::string>.

#include "fhiclcpp/detail/Value.h"

#include <string>

namespace fhicl::detail {

  // The text of a value as written in to_string / to_indented_string.
  std::string atom_text(Value const& v);

} // namespace fhicl::detail

#endif
