// Pieces of the tree file format shared by TFile.cc and TTree.cc; not part
// of the ROOT interface.
#ifndef KELO_ROOT_SRC_TREEFORMAT_H
#define KELO_ROOT_SRC_TREEFORMAT_H

#include <cstddef>
#include <string>

namespace root::detail {

  // Size in bytes of a value of the type with this letter; 0 for a letter
  // that names no type.
  std::size_t leafSize(char code);
  // The ROOT name of the type ("UChar_t"), or "unknown".
  const char* leafTypeName(char code);

  // Where a tree that was read from a file finds one column.
  struct ColumnView {
    std::string name;
    char code = 0;
    unsigned char const* data = nullptr; // in the file's mapping
    int fd = -1;                         // the open file, for bulk reads
    std::size_t offset = 0;              // where the column starts in it
  };

} // namespace root::detail

#endif
