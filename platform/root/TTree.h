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
//
// Writing (a tree of our own, written through a file opened for writing):
//
//   TFile file("shape.root", "RECREATE");
//   TTree tree("shape_lookup", "shape table");
//   UChar_t offset;
//   tree.Branch("offset", &offset);                   // or ("offset", &offset, "offset/b")
//   offset = 7; tree.Fill();
//   file.WriteTObject(&tree);
//   file.Close();
//
// Types and their ROOT leaf-list letters: Char_t/signed char B,
// UChar_t b, Short_t S, UShort_t s, Int_t I, UInt_t i, Long64_t (and the
// other signed 64-bit types) L, ULong64_t l, Float_t F, Double_t D,
// Bool_t O.  SetBranchAddress and Branch want the branch's own type;
// nothing is converted.
//
// As in ROOT, failures are not exceptions: SetBranchAddress answers a
// negative status, GetEntry 0 for an entry that does not exist, Branch
// nullptr, Fill -1; each writes "Error in <TTree::...>: ..." to standard
// error.
//
// GetEntry is the hot path of a reader that walks millions of entries: the
// branches with an address are kept in one small list (where the column
// lies in the file's mapping, where the value goes, its size), so that an
// entry costs one plain copy per bound branch.
#ifndef KELO_ROOT_TTREE_H
#define KELO_ROOT_TTREE_H

#include "Rtypes.h"
#include "TNamed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class TDirectory;
class TFile;

class TTree;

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

  // Where a tree that was read from a file finds its columns (TFile.cc).
  struct ColumnView;

  // Whole columns at once (TTreeColumns.h).
  Long64_t readColumn(TTree const& tree, const char* name, void* dest, char code, Long64_t n);

  // A branch of a tree read from a file that has an address: GetEntry
  // copies value `entry` of the column to the address.
  struct BoundColumn {
    enum Kind : std::uint8_t { kByte, kBool, kTwo, kFour, kEight };
    unsigned char const* column; // in the file's mapping
    void* address;
    Kind kind;
    void const* branch; // the TBranch it belongs to
  };

} // namespace root::detail

// One branch: its name, type and (for a tree being written) its values.
class TBranch : public TNamed {
public:
  TBranch(const char* name, char code) : TNamed(name, ""), fCode(code) {}
  const char* ClassName() const override { return "TBranch"; }

private:
  friend class TTree;
  friend class TFile;
  friend Long64_t root::detail::readColumn(TTree const&, const char*, void*, char, Long64_t);
  char fCode;
  void* fAddress = nullptr;               // SetBranchAddress / Branch
  std::vector<unsigned char> fValues;     // a tree being written
  unsigned char const* fColumn = nullptr; // a tree read from a file
  int fFd = -1;                           // ... and its file, while open
  std::size_t fFileOffset = 0;            // where the column starts in it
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

  // ---- reading and writing: where the values of one entry live
  // (nullptr: none; a tree read from a file then no longer fills it).
  template <typename T>
  Int_t SetBranchAddress(const char* name, T* address)
  {
    static_assert(root::detail::leafCode<T>() != 0, "a branch holds only basic types");
    return SetBranchAddressImpl(name, address, root::detail::leafCode<T>());
  }

  // ---- reading
  // Copies entry `entry` of every branch with an address into it; answers
  // the number of bytes copied, 0 for an entry that does not exist or a
  // tree that was not read from a file.
  Int_t GetEntry(Long64_t entry, Int_t getall = 0)
  {
    (void)getall;
    // Negative entries wrap to huge ones and fail the same test.
    if (static_cast<std::uint64_t>(entry) >= static_cast<std::uint64_t>(fEntries) || !fFromFile) return 0;
    auto const i = static_cast<std::size_t>(entry);
    using root::detail::BoundColumn;
    for (BoundColumn const *c = fBound.data(), *end = c + fBound.size(); c != end; ++c) {
      switch (c->kind) {
      case BoundColumn::kByte: *static_cast<unsigned char*>(c->address) = c->column[i]; break;
      case BoundColumn::kBool: *static_cast<bool*>(c->address) = c->column[i] != 0; break;
      case BoundColumn::kTwo: std::memcpy(c->address, c->column + 2 * i, 2); break;
      case BoundColumn::kFour: std::memcpy(c->address, c->column + 4 * i, 4); break;
      case BoundColumn::kEight: std::memcpy(c->address, c->column + 8 * i, 8); break;
      }
    }
    return fBoundBytes;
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
  // number of bytes taken, -1 when a branch has no address.  A branch made
  // after some entries were filled starts at the next entry; a tree is
  // written only when all branches have the same number of values.
  Int_t Fill();

  // The file that Write() writes to (a tree does not join the current
  // directory, and no directory owns it).
  void SetDirectory(TDirectory* dir) { fDirectory = dir; }
  TDirectory* GetDirectory() const { return fDirectory; }
  // Writes the tree to its directory, or, without one, to the current
  // directory (TFile::WriteTObject); answers the bytes written, 0 on
  // failure.
  Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) override;
  Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) const override;

private:
  friend class TFile;
  friend Long64_t root::detail::readColumn(TTree const&, const char*, void*, char, Long64_t);

  // A tree read from a file: its columns lie in the file's mapping.
  TTree(const char* name, const char* title, Long64_t entries,
        std::vector<root::detail::ColumnView> const& columns);

  Int_t SetBranchAddressImpl(const char* name, void* address, char code);
  TBranch* BranchImpl(const char* name, void* address, char code);
  void Fail(const char* where, std::string const& text) const;

  // Equal branch lengths: the tree can be written.
  bool IsRectangular() const;

  std::vector<std::unique_ptr<TBranch>> fBranches;
  std::vector<root::detail::BoundColumn> fBound; // reading: branches with an address
  Int_t fBoundBytes = 0;                         // their bytes per entry
  Long64_t fEntries = 0;
  bool fFromFile = false;
  TDirectory* fDirectory = nullptr;
};

#endif
