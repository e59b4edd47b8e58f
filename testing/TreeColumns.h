#ifndef testing_TreeColumns_h
#define testing_TreeColumns_h
// Whole branches of a tree read from a file, for tests that compare many
// entries at once.  Reads the way any ROOT user does: SetBranchAddress,
// then GetEntry for every entry; the branch is unbound again afterwards.
//
//   auto offsets = kelopyx::testing::readColumn<UChar_t>(*tree, "offset");

#include "TTree.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace kelopyx::testing {

  // Every value of `branch`; throws std::runtime_error when the branch is
  // missing, holds another type, or an entry cannot be read.
  template <typename T>
  std::vector<T> readColumn(TTree& tree, const char* branch)
  {
    T value{};
    if (tree.SetBranchAddress(branch, &value) != TTree::kMatch)
      throw std::runtime_error(std::string("readColumn: cannot bind branch ") + branch);
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(tree.GetEntries()));
    for (Long64_t i = 0; i < tree.GetEntries(); ++i) {
      if (tree.GetEntry(i) <= 0)
        throw std::runtime_error(std::string("readColumn: entry ") + std::to_string(i) + " of branch " + branch +
                                 " cannot be read");
      values.push_back(value);
    }
    tree.SetBranchAddress(branch, static_cast<T*>(nullptr));
    return values;
  }

} // namespace kelopyx::testing

#endif
