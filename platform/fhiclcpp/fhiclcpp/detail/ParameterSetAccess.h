#ifndef fhiclcpp_detail_ParameterSetAccess_h
#define fhiclcpp_detail_ParameterSetAccess_h
// The values behind a fhicl::ParameterSet, for the platform's own code (the
// decoder, the framework, the fuzz target).  Not part of the fhiclcpp
// interface that the system uses.

#include "fhiclcpp/ParameterSet.h"

#include <string>

namespace fhicl::detail {

  struct ParameterSetAccess {
    // The value under a dotted and indexed key, or null.
    static Value const* find(ParameterSet const& pset, std::string const& key) { return pset.find(key); }
    static ParameterSet::table_t const& table(ParameterSet const& pset) noexcept { return pset.values_; }
    static ParameterSet::table_t& table(ParameterSet& pset) noexcept { return pset.values_; }
  };

} // namespace fhicl::detail

#endif
