#include "TTree.h"
#include "TFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <unistd.h>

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
  for (auto const& c : columns) {
    auto b = std::make_unique<TBranch>(c.name.c_str(), c.code);
    b->fColumn = c.data;
    b->fFd = c.fd;
    b->fFileOffset = c.fileOffset;
    fBranches.push_back(std::move(b));
  }
}

TTree::~TTree() = default;

void TTree::Fail(const char* where, std::string const& text) const
{
  fLastError = text;
  std::cerr << "Error in <TTree::" << where << ">: " << text << '\n';
}

TBranch* TTree::GetBranch(const char* name) const
{
  if (name == nullptr) return nullptr;
  for (auto const& b : fBranches)
    if (std::strcmp(b->GetName(), name) == 0) return b.get();
  return nullptr;
}

std::vector<std::string> TTree::GetBranchNames() const
{
  std::vector<std::string> names;
  for (auto const& b : fBranches)
    names.emplace_back(b->GetName());
  return names;
}

Int_t TTree::SetBranchAddressImpl(const char* name, void* address, char code)
{
  TBranch* b = GetBranch(name);
  if (b == nullptr) {
    Fail("SetBranchAddress", std::string("unknown branch -> ") + (name ? name : "(null)"));
    return kMissingBranch;
  }
  if (b->fCode != code) {
    Fail("SetBranchAddress", std::string("The pointer type given \"") + root::detail::leafTypeName(code) +
                               "\" does not correspond to the type needed \"" + b->GetTypeName() +
                               "\" by the branch: " + name);
    return kMismatch;
  }
  b->fAddress = address;
  return kMatch;
}

Int_t TTree::GetEntry(Long64_t entry, Int_t /*getall*/)
{
  if (!fFromFile || entry < 0 || entry >= fEntries) return 0;
  Int_t bytes = 0;
  for (auto const& b : fBranches) {
    if (b->fAddress == nullptr) continue;
    std::size_t const size = root::detail::leafSize(b->fCode);
    unsigned char const* src = b->fColumn + static_cast<std::size_t>(entry) * size;
    if (b->fCode == 'O')
      *static_cast<bool*>(b->fAddress) = *src != 0;
    else
      std::memcpy(b->fAddress, src, size);
    bytes += static_cast<Int_t>(size);
  }
  return bytes;
}

Long64_t TTree::ReadColumnImpl(const char* name, void* dest, char code, Long64_t first, Long64_t n) const
{
  if (!fFromFile) {
    Fail("ReadColumn", std::string("tree ") + GetName() + " was not read from a file");
    return -1;
  }
  TBranch const* b = GetBranch(name);
  if (b == nullptr) {
    Fail("ReadColumn", std::string("unknown branch -> ") + (name ? name : "(null)"));
    return -1;
  }
  if (b->fCode != code) {
    Fail("ReadColumn", std::string("The pointer type given \"") + root::detail::leafTypeName(code) +
                         "\" does not correspond to the type needed \"" + b->GetTypeName() +
                         "\" by the branch: " + name);
    return -1;
  }
  if (n < 0) n = fEntries - first;
  if (first < 0 || n < 0 || first > fEntries || n > fEntries - first) {
    Fail("ReadColumn", "entries " + std::to_string(first) + " to " + std::to_string(first + n) +
                         " are outside the tree's " + std::to_string(fEntries) + " entries");
    return -1;
  }
  std::size_t const size = root::detail::leafSize(code);
  std::size_t const count = static_cast<std::size_t>(n);
  std::size_t const skip = static_cast<std::size_t>(first) * size;
  auto* out = static_cast<unsigned char*>(dest);
  if (b->fFd >= 0) {
    // Straight from the file into dest: no page faults on the mapping.
    std::size_t done = 0;
    std::size_t const total = count * size;
    while (done < total) {
      ssize_t const got = ::pread(b->fFd, out + done, total - done, static_cast<off_t>(b->fFileOffset + skip + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        Fail("ReadColumn", std::string("error reading branch ") + name + ": " +
                             (got < 0 ? std::strerror(errno) : "the file ended early"));
        return -1;
      }
      done += static_cast<std::size_t>(got);
    }
  }
  else if (count > 0) {
    std::memcpy(out, b->fColumn + skip, count * size);
  }
  if (code == 'O') // bytes to booleans, in place, before anything reads them as bool
    for (std::size_t i = 0; i < count; ++i)
      out[i] = out[i] != 0 ? 1 : 0;
  return n;
}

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
  for (auto const& b : fBranches)
    if (b->fAddress == nullptr) {
      Fail("Fill", std::string("branch ") + b->GetName() + " has no address");
      return -1;
    }
  Int_t bytes = 0;
  for (auto const& b : fBranches) {
    std::size_t const size = root::detail::leafSize(b->fCode);
    auto const* src = static_cast<unsigned char const*>(b->fAddress);
    if (b->fCode == 'O')
      b->fValues.push_back(*static_cast<bool const*>(b->fAddress) ? 1 : 0);
    else
      b->fValues.insert(b->fValues.end(), src, src + size);
    bytes += static_cast<Int_t>(size);
  }
  ++fEntries;
  return bytes;
}

Long64_t TTree::FillColumnImpl(const char* name, void const* values, char code, Long64_t n)
{
  if (fFromFile) {
    Fail("FillColumn", std::string("tree ") + GetName() + " was read from a file");
    return -1;
  }
  TBranch* b = GetBranch(name);
  if (b == nullptr) {
    Fail("FillColumn", std::string("unknown branch -> ") + (name ? name : "(null)"));
    return -1;
  }
  if (b->fCode != code) {
    Fail("FillColumn", std::string("values of type \"") + root::detail::leafTypeName(code) +
                         "\" for the branch " + name + " of type \"" + b->GetTypeName() + "\"");
    return -1;
  }
  if (n < 0) {
    Fail("FillColumn", "a negative number of values");
    return -1;
  }
  std::size_t const size = root::detail::leafSize(code);
  std::size_t const count = static_cast<std::size_t>(n);
  if (code == 'O') {
    auto const* in = static_cast<bool const*>(values);
    std::size_t const old = b->fValues.size();
    b->fValues.resize(old + count);
    for (std::size_t i = 0; i < count; ++i)
      b->fValues[old + i] = in[i] ? 1 : 0;
  }
  else if (count > 0) {
    auto const* src = static_cast<unsigned char const*>(values);
    b->fValues.insert(b->fValues.end(), src, src + count * size);
  }
  fEntries = std::max(fEntries, static_cast<Long64_t>(b->fValues.size() / size));
  return n;
}

bool TTree::IsRectangular() const
{
  for (auto const& b : fBranches)
    if (b->fValues.size() != static_cast<std::size_t>(fEntries) * root::detail::leafSize(b->fCode)) return false;
  return true;
}

Int_t TTree::Write(const char* name, Int_t /*option*/, Int_t /*bufsize*/)
{
  if (fDirectory == nullptr) {
    Fail("Write", std::string("tree ") + GetName() + " has no file to be written to (SetDirectory)");
    return 0;
  }
  return fDirectory->WriteTObject(this, name);
}
