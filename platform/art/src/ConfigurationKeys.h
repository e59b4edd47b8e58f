#ifndef art_src_ConfigurationKeys_h
#define art_src_ConfigurationKeys_h
// The framework's check of the tables of its own plug-ins (the EmptyEvent
// source, the TFileService): a key the plug-in does not read is a
// Configuration error naming the key and, when one is near, the key that
// was probably meant:
//
//   Unsupported parameter "filename" in the configuration of service "TFileService"; did you mean "fileName"?

#include "fhiclcpp/ParameterSet.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace art::detail {

  using Keys = std::span<std::string_view const>;

  // Edit distance without regard to case; a swap of neighbouring
  // characters counts 1.
  std::size_t keyDistance(std::string_view a, std::string_view b);

  // The entry of `candidates` nearest to `name` when it is near enough to
  // be a likely misspelling (a distance of at most a third of the longer
  // name, at least 1 and at most 3), else an empty view.
  std::string_view nearestKey(std::string_view name, Keys candidates);

  // Throws Configuration listing every key of `pset` that is not in
  // `keys`; `where` completes "in the configuration of ...".
  void checkConfigurationKeys(fhicl::ParameterSet const& pset, Keys keys, std::string const& where);

} // namespace art::detail

#endif
