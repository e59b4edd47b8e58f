#ifndef artdaq_Generators_FragmentGenerator_hh
#define artdaq_Generators_FragmentGenerator_hh
// A source of fragments: each getNext appends the fragments of one step to
// the list and returns true, or returns false when nothing more will come.

#include "artdaq-core/Data/Fragment.hh"

#include <vector>

namespace artdaq {

  class FragmentGenerator {
  public:
    virtual ~FragmentGenerator() = default;
    virtual bool getNext(FragmentPtrs& output) = 0;
    virtual std::vector<Fragment::fragment_id_t> fragmentIDs() = 0;
  };

} // namespace artdaq

#endif
