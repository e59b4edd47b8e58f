/*
 * Keeps a tree as a list of branches, each holding one column of fixed-size values, in one of two
 * modes chosen by fFromFile. A tree built in memory accepts new branches, and Fill appends one
 * value to each of them from its bound address. A tree read from a file refuses both and hands out
 * its columns through the bindings in fBound or in bulk through readColumn. The type letter of a
 * branch fixes the size of its values and must equal the caller's letter in either mode. Errors
 * found here are printed by Fail and reported in the return value.
 */
#include "TTree.h"
#include "TFile.h"
#include "TreeFormat.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <cstring>
#include <iostream>

std::size_t root::detail::leafSize(char code)
{
  switch (code) {
  case 'B':
  case 'b':
  case 'O': return 1;
  case 'S':
  case 's': return 2;
  case 'I':
  case 'i':
  case 'F': return 4;
  case 'L':
  case 'l':
  case 'D': return 8;
  // Branch relies on this 0 to refuse an unknown type letter.
  default: return 0;
  }
}

const char* root::detail::leafTypeName(char code)
{
  switch (code) {
  case 'B': return "Char_t";
  case 'b': return "UChar_t";
  case 'S': return "Short_t";
  case 's': return "UShort_t";
  case 'I': return "Int_t";
  case 'i': return "UInt_t";
  case 'L': return "Long64_t";
  case 'l': return "ULong64_t";
  case 'F': return "Float_t";
  case 'D': return "Double_t";
  case 'O': return "Bool_t";
  default: return "unknown";
  }
}

TTree::TTree(const char* name, const char* title) : TNamed(name, title) {}

TTree::TTree(const char* name, const char* title, Long64_t entries,
             std::vector<root::detail::ColumnView> const& columns)
  : TNamed(name, title), fEntries(entries), fFromFile(true)
{
  // Only the pointer, descriptor and offset are taken over, not the column's bytes, so the mapping
  // and the open file must outlive reads made through this tree.
  for (auto const& c : columns) {
    auto b = std::make_unique<TBranch>(c.name.c_str(), c.code);
    b->fColumn = c.data;
    b->fFd = c.fd;
    b->fFileOffset = c.offset;
    fBranches.push_back(std::move(b));
  }
}

TTree::~TTree() = default;

void TTree::Fail(const char* where, std::string const& text) const
{
  std::cerr << "Error in <TTree::" << where << ">: " << text << '\n';
}

TBranch* TTree::GetBranch(const char* name) const
{
  if (name == nullptr) return nullptr;
  for (auto const& b : fBranches)
    if (std::strcmp(b->GetName(), name) == 0) return b.get();
  return nullptr;
}

// The name and type letter are checked before anything changes, so a failed call leaves an earlier
// binding in place. While filling, only fAddress matters; for a tree read from a file the binding
// is also entered in fBound.
Int_t TTree::SetBranchAddressImpl(const char* name, void* address, char code)
{
  TBranch* b = GetBranch(name);
  if (b == nullptr) {
    Fail("SetBranchAddress", std::string("unknown branch -> ") + (name ? name : "(null)"));
    return kMissingBranch;
  }
  if (b->fCode != code) {
    // name cannot be null here, because GetBranch finds nothing for a null name.
    Fail("SetBranchAddress", std::string("The pointer type given \"") + root::detail::leafTypeName(code) +
                               "\" does not correspond to the type needed \"" + root::detail::leafTypeName(b->fCode) +
                               "\" by the branch: " + name);
    return kMismatch;
  }
  b->fAddress = address;
  if (fFromFile) {
    using root::detail::BoundColumn;
    auto const same = [b](BoundColumn const& c) { return c.branch == b; };
    // Dropping the old entry first means that binding a branch twice leaves one entry, and that a
    // null address just unbinds it.
    fBound.erase(std::remove_if(fBound.begin(), fBound.end(), same), fBound.end());
    if (address != nullptr) {
      BoundColumn::Kind kind = BoundColumn::kByte;
      switch (root::detail::leafSize(code)) {
      // A Bool_t is one byte like the character types but keeps its own kind, since a bool must
      // not be given an arbitrary byte value.
      case 1: kind = code == 'O' ? BoundColumn::kBool : BoundColumn::kByte; break;
      case 2: kind = BoundColumn::kTwo; break;
      case 4: kind = BoundColumn::kFour; break;
      default: kind = BoundColumn::kEight; break;
      }
      fBound.push_back({b->fColumn, address, kind, b});
    }
    // Summed afresh from the remaining bindings, so rebinding cannot count a branch twice: with an
    // 'I' and a 'D' bound this gives 4 + 8 = 12.
    fBoundBytes = 0;
    for (auto const& c : fBound)
      fBoundBytes += static_cast<Int_t>(root::detail::leafSize(static_cast<TBranch const*>(c.branch)->fCode));
  }
  return kMatch;
}

// A null address is accepted here, but Fill then refuses to run until one is set. The tree owns
// the branch; the returned pointer stays good when more are added, because the list holds pointers
// to the branches and not the branches themselves.
TBranch* TTree::BranchImpl(const char* name, void* address, char code)
{
  if (fFromFile) {
    Fail("Branch", std::string("tree ") + GetName() + " was read from a file and cannot take branches");
    return nullptr;
  }
  if (name == nullptr || *name == '\0') {
    Fail("Branch", "a branch needs a name");
    return nullptr;
  }
  if (GetBranch(name) != nullptr) {
    Fail("Branch", std::string("branch ") + name + " already exists");
    return nullptr;
  }
  auto b = std::make_unique<TBranch>(name, code);
  b->fAddress = address;
  fBranches.push_back(std::move(b));
  return fBranches.back().get();
}

TBranch* TTree::Branch(const char* name, void* address, const char* leaflist)
{
  // "offset/b": one leaf, its type after the slash.
  char const* slash = leaflist ? std::strrchr(leaflist, '/') : nullptr;
  // A length of 2 means the slash and exactly one letter: "x/I" passes, while "x" and "x/" are
  // refused.
  if (slash == nullptr || std::strlen(slash) != 2 || root::detail::leafSize(slash[1]) == 0) {
    Fail("Branch", std::string("leaf list \"") + (leaflist ? leaflist : "(null)") +
                     "\" is not of the form name/T with a known type letter T");
    return nullptr;
  }
  return BranchImpl(name, address, slash[1]);
}

Int_t TTree::Fill()
{
  if (fFromFile) {
    Fail("Fill", std::string("tree ") + GetName() + " was read from a file");
    return -1;
  }
  // All addresses are checked before any value is appended; stopping halfway through the second
  // loop would leave columns of different lengths.
  for (auto const& b : fBranches)
    if (b->fAddress == nullptr) {
      Fail("Fill", std::string("branch ") + b->GetName() + " has no address");
      return -1;
    }
  Int_t bytes = 0;
  for (auto const& b : fBranches) {
    std::size_t const size = root::detail::leafSize(b->fCode);
    auto const* src = static_cast<unsigned char const*>(b->fAddress);
    // Stored as exactly 0 or 1, whereas the other types are copied byte for byte.
    if (b->fCode == 'O')
      b->fValues.push_back(*static_cast<bool const*>(b->fAddress) ? 1 : 0);
    else
      b->fValues.insert(b->fValues.end(), src, src + size);
    bytes += static_cast<Int_t>(size);
  }
  ++fEntries;
  // The size of one entry: branches of type 'I', 'D' and 'O' give 4 + 8 + 1 = 13.
  return bytes;
}

// A branch added after the first Fill lacks the earlier entries. With fEntries at 3, an 'I' branch
// that missed one holds 8 bytes instead of 12, and the result is false.
bool TTree::IsRectangular() const
{
  for (auto const& b : fBranches)
    if (b->fValues.size() != static_cast<std::size_t>(fEntries) * root::detail::leafSize(b->fCode)) return false;
  return true;
}

Int_t TTree::Write(const char* name, Int_t option, Int_t bufsize)
{
  // The cast selects the const overload; without it this call would recurse into itself.
  return static_cast<TTree const*>(this)->Write(name, option, bufsize);
}

Int_t TTree::Write(const char* name, Int_t /*option*/, Int_t /*bufsize*/) const
{
  // The tree's own directory takes precedence over the current one.
  TDirectory* dir = fDirectory != nullptr ? fDirectory : gDirectory;
  if (dir == nullptr) {
    Fail("Write", std::string("tree ") + GetName() + " has no file to be written to (SetDirectory)");
    return 0;
  }
  return dir->WriteTObject(this, name);
}

// Copies the first n entries into dest, which needs room for n values of the type. Returns n, or
// -1 on failure; a read error midway leaves dest partly overwritten.
Long64_t root::detail::readColumn(TTree const& tree, const char* name, void* dest, char code, Long64_t n)
{
  if (!tree.fFromFile) {
    tree.Fail("ReadColumn", std::string("tree ") + tree.GetName() + " was not read from a file");
    return -1;
  }
  TBranch const* b = tree.GetBranch(name);
  if (b == nullptr) {
    tree.Fail("ReadColumn", std::string("unknown branch -> ") + (name ? name : "(null)"));
    return -1;
  }
  if (b->fCode != code) {
    tree.Fail("ReadColumn", std::string("The pointer type given \"") + leafTypeName(code) +
                              "\" does not correspond to the type needed \"" + leafTypeName(b->fCode) +
                              "\" by the branch: " + name);
    return -1;
  }
  if (n < 0 || n > tree.fEntries) {
    tree.Fail("ReadColumn", "entries 0 to " + std::to_string(n) + " are outside the tree's " +
                              std::to_string(tree.fEntries) + " entries");
    return -1;
  }
  auto const count = static_cast<std::size_t>(n);
  auto* out = static_cast<unsigned char*>(dest);
  std::size_t const total = count * leafSize(code);
  if (b->fFd >= 0) {
    // Straight from the file into dest: no page faults on the mapping.
    for (std::size_t done = 0; done < total;) {
      ssize_t const got = ::pread(b->fFd, out + done, total - done, static_cast<off_t>(b->fFileOffset + done));
      if (got < 0 && errno == EINTR) continue;
      // A result of 0 is the end of the file; taking it for progress would loop forever.
      if (got <= 0) {
        tree.Fail("ReadColumn", std::string("error reading branch ") + name + ": " +
                                  (got < 0 ? std::strerror(errno) : "the file ended early"));
        return -1;
      }
      done += static_cast<std::size_t>(got);
    }
  }
  else if (total > 0) {
    // Skipped for zero bytes, since the column pointer may be null then and memcpy must not be
    // given a null pointer.
    std::memcpy(out, b->fColumn, total);
  }
  if (code == 'O') // bytes to booleans before anything reads them as bool
    for (std::size_t i = 0; i < count; ++i) out[i] = out[i] != 0 ? 1 : 0;
  return n;
}
