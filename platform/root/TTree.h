// Stand-in for ROOT's TTree: a table of entries with one typed value per
// branch and entry, stored column by column.  Only flat branches of the
// basic types (no arrays, no objects).  See TFile.h for the file format.
//
// Reading (a tree that TFile::Get returned; the file owns it):
//
//   TFile file("shape.root");
//   auto* tree = file.Get<TTree>("shape_lookup");
//   UChar_t offset;
//   tree->SetBranchAddress("offset", &offset);       // 0 on success
//   for (Long64_t i = 0; i < tree->GetEntries(); ++i) {
//     tree->GetEntry(i);                              // fills `offset`
//   }
//   std::vector<UChar_t> all(tree->GetEntries());
//   tree->ReadColumn("offset", all.data());           // the whole column at once
//
// Writing (a tree of our own, written through a file opened for writing):
//
//   TFile file("shape.root", "RECREATE");
//   TTree tree("shape_lookup", "shape table");
//   UChar_t offset;
//   tree.Branch("offset", &offset);                   // or ("offset", &offset, "offset/b")
//   offset = 7; tree.Fill();
//   tree.FillColumn("offset", many.data(), many.size());  // many entries at once
//   file.WriteTObject(&tree);
//   file.Close();
//
// Types and their ROOT leaf-list letters: Char_t/signed char B,
// UChar_t b, Short_t S, UShort_t s, Int_t I, UInt_t i, Long64_t (and the
// other signed 64-bit types) L, ULong64_t l, Float_t F, Double_t D,
// Bool_t O.  SetBranchAddress, ReadColumn and Branch want the branch's own
// type; nothing is converted.
//
// As in ROOT, failures are not exceptions: SetBranchAddress answers a
// negative status, GetEntry 0 for an entry that does not exist, ReadColumn
// -1; each writes "Error in <TTree::...>: ..." to standard error.
// GetLastError() keeps the text of the last such error (an addition of ours).
#ifndef KELO_ROOT_TTREE_H
#define KELO_ROOT_TTREE_H

#include "Rtypes.h"
#include "TNamed.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class TFile;

namespace root::detail {

  // The leaf-list letter of a basic type; 0 for a type that a branch cannot
  // hold.
  template <typename T>
  constexpr char leafCode()
  {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      return 'O';
    }
    else if constexpr (std::is_same_v<U, float>) {
      return 'F';
    }
    else if constexpr (std::is_same_v<U, double>) {
      return 'D';
    }
    else if constexpr (std::is_integral_v<U>) {
      constexpr bool sig = std::is_signed_v<U>;
      switch (sizeof(U)) {
      case 1: return sig ? 'B' : 'b';
      case 2: return sig ? 'S' : 's';
      case 4: return sig ? 'I' : 'i';
      case 8: return sig ? 'L' : 'l';
      default: return 0;
      }
    }
    else {
      return 0;
    }
  }

  // Size in bytes of a value of the type with this letter; 0 for a letter
  // that names no type.
  std::size_t leafSize(char code);
  // The ROOT name of the type ("UChar_t"), or "unknown".
  const char* leafTypeName(char code);

  // Where a tree that was read from a file finds its columns.
  struct ColumnView {
    std::string name;
    char code = 0;
    unsigned char const* data = nullptr; // in the file's mapping
    int fd = -1;                         // the file, for bulk reads
    std::uint64_t fileOffset = 0;        // of the column
  };

} // namespace root::detail

// One branch: its name, type and (for a tree being written) its values.
class TBranch : public TNamed {
public:
  TBranch(const char* name, char code) : TNamed(name, ""), fCode(code) {}
  const char* ClassName() const override { return "TBranch"; }
  // The leaf-list letter of the branch's type.
  char GetTypeCode() const { return fCode; }
  const char* GetTypeName() const { return root::detail::leafTypeName(fCode); }

private:
  friend class TTree;
  friend class TFile;
  char fCode;
  void* fAddress = nullptr;             // SetBranchAddress / Branch
  std::vector<unsigned char> fValues;   // a tree being written
  unsigned char const* fColumn = nullptr; // a tree read from a file
  int fFd = -1;
  std::uint64_t fFileOffset = 0;
};

class TTree : public TNamed {
public:
  enum ESetBranchAddressStatus {
    kMissingBranch = -5,
    kMismatch = -2,
    kMatch = 0,
  };

  // An empty tree, to be filled and written.
  TTree(const char* name, const char* title);
  ~TTree() override;
  TTree(TTree const&) = delete;
  TTree& operator=(TTree const&) = delete;

  const char* ClassName() const override { return "TTree"; }

  Long64_t GetEntries() const { return fEntries; }
  // The branch of this name, or nullptr.
  TBranch* GetBranch(const char* name) const;
  std::vector<std::string> GetBranchNames() const;

  // ---- reading and writing: where the values of one entry live
  template <typename T>
  Int_t SetBranchAddress(const char* name, T* address)
  {
    static_assert(root::detail::leafCode<T>() != 0, "a branch holds only basic types");
    return SetBranchAddressImpl(name, address, root::detail::leafCode<T>());
  }

  // ---- reading
  // Copies entry `entry` of every branch with an address into it; answers
  // the number of bytes copied, 0 for an entry that does not exist.
  Int_t GetEntry(Long64_t entry, Int_t getall = 0);

  // Copies n values of one branch, from entry `first` on, into dest (n < 0:
  // up to the last entry).  Answers the number of values copied, -1 when the
  // branch does not exist, has another type, the range is outside the tree
  // or the tree was not read from a file.  Bool_t values come out as
  // false/true whatever byte the file holds.  The values are read from the
  // file straight into dest (one pread), so a large column costs little
  // more than the copy.
  template <typename T>
  Long64_t ReadColumn(const char* name, T* dest, Long64_t first = 0, Long64_t n = -1) const
  {
    static_assert(root::detail::leafCode<T>() != 0, "a branch holds only basic types");
    return ReadColumnImpl(name, dest, root::detail::leafCode<T>(), first, n);
  }

  // ---- writing
  // A new branch whose values Fill takes from `address`.  Answers nullptr
  // (and makes no branch) when the name is taken or empty, or the tree was
  // read from a file.
  template <typename T>
  TBranch* Branch(const char* name, T* address)
  {
    static_assert(root::detail::leafCode<T>() != 0, "a branch holds only basic types");
    return BranchImpl(name, address, root::detail::leafCode<T>());
  }
  // ROOT's leaf-list form: "name/b", one leaf; the letter names the type.
  TBranch* Branch(const char* name, void* address, const char* leaflist);

  // Appends one entry: the value at every branch's address.  Answers the
  // number of bytes taken, -1 when a branch has no address.
  Int_t Fill();

  // Appends n values to one branch at once (an addition of ours, for
  // writing large tables quickly).  The tree's entry count becomes that of
  // its longest branch; a tree is written only when all branches have the
  // same number of values.  Answers n, or -1 for an unknown branch, a
  // type other than the branch's, or a tree read from a file.
  template <typename T>
  Long64_t FillColumn(const char* name, T const* values, Long64_t n)
  {
    static_assert(root::detail::leafCode<T>() != 0, "a branch holds only basic types");
    return FillColumnImpl(name, values, root::detail::leafCode<T>(), n);
  }

  // The file that Write() writes to.
  void SetDirectory(TFile* file) { fDirectory = file; }
  TFile* GetDirectory() const { return fDirectory; }
  // Writes the tree to its directory (TFile::WriteTObject); answers the
  // bytes written, 0 on failure.
  Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0);

  // The text of the last error this tree reported, empty if none.
  std::string const& GetLastError() const { return fLastError; }

private:
  friend class TFile;

  // A tree read from a file: its columns lie in the file's mapping.
  TTree(const char* name, const char* title, Long64_t entries,
        std::vector<root::detail::ColumnView> const& columns);

  Int_t SetBranchAddressImpl(const char* name, void* address, char code);
  Long64_t ReadColumnImpl(const char* name, void* dest, char code, Long64_t first, Long64_t n) const;
  TBranch* BranchImpl(const char* name, void* address, char code);
  Long64_t FillColumnImpl(const char* name, void const* values, char code, Long64_t n);
  void Fail(const char* where, std::string const& text) const;

  // Equal branch lengths: the tree can be written.
  bool IsRectangular() const;

  std::vector<std::unique_ptr<TBranch>> fBranches;
  Long64_t fEntries = 0;
  bool fFromFile = false;
  TFile* fDirectory = nullptr;
  mutable std::string fLastError;
};

#endif
