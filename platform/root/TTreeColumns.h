// Whole columns of a tree read from a file, in one call: an addition of
// ours to the tree format, not part of ROOT (ROOT reads entry by entry,
// TTree::GetEntry).  For a reader that needs tens of millions of entries at
// once; code that must also build against ROOT keeps an entry-by-entry
// path beside it.
//
//   std::vector<UChar_t> offsets(tree->GetEntries());
//   if (root::ReadColumn(*tree, "offset", offsets.data(), tree->GetEntries()) < 0) ...
//
// As with SetBranchAddress, the type must be the branch's own; Bool_t
// values read as true for any byte that is not 0.  Failures answer -1 and
// write "Error in <TTree::ReadColumn>: ..." to standard error, as ROOT's
// own calls do.
#ifndef KELO_ROOT_TTREECOLUMNS_H
#define KELO_ROOT_TTREECOLUMNS_H

#include "TTree.h"

namespace root {

  // Copies entries [0, n) of branch `name` into dest; answers n, or -1
  // when the tree was not read from a file, has no such branch, the branch
  // holds another type, or n is negative or more than its entries.
  template <typename T>
  Long64_t ReadColumn(TTree const& tree, const char* name, T* dest, Long64_t n)
  {
    static_assert(detail::leafCode<T>() != 0, "a branch holds only basic types");
    return detail::readColumn(tree, name, dest, detail::leafCode<T>(), n);
  }

} // namespace root

#endif
