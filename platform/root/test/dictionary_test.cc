// Dictionaries: the byte buffer that streamers use, the class registry,
// compiler names in the dictionaries' form, and the plug-in maps that load a
// dictionary the first time one of its classes is needed.

#include "PluginMaps.h"
#include "TestClasses.h"
#include "testing/LoadedLibraries.h"

#include "TBuffer.h"
#include "TClass.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

  // Variables at namespace scope in one source file are initialised from top to bottom, so the
  // paths below and the search path may use the two folders. Both folders name a library with the
  // same file name, so only the full path tells which folder's map an answer came from.
  std::string const firstFolder = KELO_TEST_DICT_FIRST;
  std::string const secondFolder = KELO_TEST_DICT_SECOND;
  std::string const firstReflect = firstFolder + "/libroottestreflect.so";
  std::string const secondReflect = secondFolder + "/libroottestreflect.so";

  // The maps are read on the first look-up that needs them: the search path
  // is set before any test runs.  A missing folder and an empty entry are
  // part of it on purpose.
  [[maybe_unused]] bool const pathSet = [] {
    // The order counts: the first folder wins where both maps list a class. The double colon makes
    // the empty entry, and the missing folder stands before it, so the second folder is reached
    // only if both are passed over without an error.
    std::string const path = firstFolder + ":" + firstFolder + "/no-such-folder::" + secondFolder;
    ::setenv("CET_PLUGIN_PATH", path.c_str(), 1);
    // The value only gives the lambda a variable to initialise, which makes it run during static
    // initialisation, before main starts the tests.
    return true;
  }();

  // The unsigned element type lets callers mix numbers and characters in one list. The cast keeps
  // the low eight bits, so each value has to lie in 0 to 255.
  std::vector<std::byte> bytes(std::initializer_list<unsigned> values)
  {
    std::vector<std::byte> out;
    for (unsigned v : values) out.push_back(static_cast<std::byte>(v));
    return out;
  }

  // Returns a copy, so the result stays valid when the buffer is written to or reset afterwards.
  // Tests read back from such a copy.
  std::vector<std::byte> written(TBuffer const& b) { return {b.Buffer().begin(), b.Buffer().end()}; }

  // A class registered by this test itself, version 16.
  struct Versioned {
    int value{0};
  };
  // Constructing this object registers the class, under a name that need not be the C++ one. It
  // gets no streamer and no functions to make or destroy objects, which the registry test relies
  // on. Version 16 appears as the bytes 16, 0 in the expected buffers, so a change here has to be
  // made there too.
  ROOT::TGenericClassInfo versionedInfo{"kelotest::Versioned", 16, typeid(Versioned)};
  TClass* versionedClass() { return versionedInfo.GetClass(); }

  struct Other {};
  // A second class, unrelated to the first and with another version, so that the bytes show whose
  // version was written and a base-class look-up has something to miss.
  ROOT::TGenericClassInfo otherInfo{"kelotest::Other", 2, typeid(Other)};

}

// ---- TBuffer -------------------------------------------------------------------

TEST(TBuffer, EveryNumberTypeAndStringReadsBackAsWritten)
{
  // Mostly the ends of each range, where a wrong width or a lost sign shows. The negative zero,
  // the smallest denormal and the NaN come back unchanged only if their bits are carried over.
  auto const values = std::make_tuple(
    true, false, char{'x'}, static_cast<signed char>(-128), static_cast<unsigned char>(255),
    std::numeric_limits<short>::min(), std::numeric_limits<unsigned short>::max(), std::numeric_limits<int>::min(),
    std::numeric_limits<unsigned>::max(), std::numeric_limits<long>::min(), std::numeric_limits<unsigned long>::max(),
    std::numeric_limits<long long>::min(), std::numeric_limits<unsigned long long>::max(), -0.0f,
    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<double>::lowest(), std::numeric_limits<double>::infinity(), 1.0 / 3.0);
  // The second string needs its length of 10 given, or the constructor would stop at the nul after
  // three characters. The third is longer than 65535, more than a two-byte length could hold.
  std::vector<std::string> const strings{"", std::string("nul\0inside", 10), std::string(70000, 'q'), "ümlaut"};
  std::vector<int> const array{1, -2, 3, std::numeric_limits<int>::max()};

  TBuffer out;
  // The fold expands to out << v0 << v1 and so on, from left to right. The reading fold further
  // down has the same shape, so the values are read in the order they were written.
  std::apply([&](auto const&... v) { (out << ... << v); }, values);
  for (auto const& s : strings) out.WriteStdString(s);
  out.WriteFastArray(array.data(), array.size());
  // While writing, the position is also the size. While reading, the position moves through a
  // fixed number of bytes.
  EXPECT_EQ(out.Length(), out.BufferSize());

  auto const stored = written(out);
  TBuffer in{stored};
  ASSERT_TRUE(in.IsReading());
  auto back = values;
  std::apply([&](auto&... v) { (in >> ... >> v); }, back);
  // Compares bit patterns, because == would call a NaN different from itself and would accept 0.0f
  // for -0.0f.
  auto const sameBits = [](auto const& a, auto const& b) {
    return std::bit_cast<std::array<unsigned char, sizeof a>>(a) ==
           std::bit_cast<std::array<unsigned char, sizeof b>>(b);
  };
  auto const check = [&](auto const& a, auto const& b, std::size_t i) { EXPECT_TRUE(sameBits(a, b)) << "value " << i; };
  // The tuple's elements differ in type, so a loop can't walk them. The index sequence turns into
  // one call of check for each position, and the position is printed when a value differs.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check(std::get<I>(values), std::get<I>(back), I), ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(values)>>{});
  for (auto const& s : strings) {
    // The old text has to be replaced, not extended; this matters most for the empty string, which
    // brings no characters of its own.
    std::string r = "stale";
    in.ReadStdString(r);
    EXPECT_EQ(r, s);
  }
  std::vector<int> arrayBack(array.size());
  // The caller says how many elements to read, so the vector is given its size first.
  in.ReadFastArray(arrayBack.data(), arrayBack.size());
  EXPECT_EQ(arrayBack, array);
  // Nothing left over shows that each read took as many bytes as its write produced.
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(in.Length(), static_cast<Int_t>(stored.size()));
}

TEST(TBuffer, NumbersCountsAndVersionsAreLittleEndian)
{
  // The 19 expected bytes are, in order: four for the int, two for the short, four for the count,
  // two for the version, four for the string's length of 2, its two characters, and one for the
  // bool. Any change to a width or to the byte order changes what stored buffers mean.
  TBuffer out;
  out << Int_t{0x01020304} << Short_t{0x0506};
  out.WriteCount(0x0708090a, "things");
  out.WriteVersion(versionedClass());
  out.WriteStdString("ab");
  out << true;
  EXPECT_EQ(written(out), bytes({0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x0a, 0x09, 0x08, 0x07, 16, 0, 2, 0, 0, 0, 'a',
                                 'b', 1}));
  // Reset drops the bytes as well as the position.
  out.Reset();
  EXPECT_EQ(out.Length(), 0);
  EXPECT_TRUE(out.Buffer().empty());
}

TEST(TBuffer, BadReadsAreRefusedWithTheirMessage)
{
  struct Case {
    char const* what;
    std::vector<std::byte> input;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*read)(TBuffer&);
    std::string message;
  };
  // The offset in a message is where the failing read began: the second int starts at 4, and 6 - 4
  // leaves two of its four bytes. A count is checked after its own four bytes are taken: of 12
  // bytes 8 are left, and 3 elements of 4 bytes need 12. That way a damaged count is refused
  // before a caller sizes a container with it. The bytes ff ff are -1 as a signed short. With a
  // single byte the version can't be read at all, so that message comes before any comparison of
  // versions.
  std::vector<Case> const cases{
    {"an int from two bytes", bytes({1, 2}), [](TBuffer& b) { Int_t i; b >> i; },
     "TBuffer: reading 4 bytes at offset 0 of a buffer of 2 bytes"},
    {"a second int past the end", bytes({1, 2, 3, 4, 5, 6}), [](TBuffer& b) { Int_t i; b >> i >> i; },
     "TBuffer: reading 4 bytes at offset 4 of a buffer of 6 bytes"},
    {"a double from nothing", {}, [](TBuffer& b) { double d; b >> d; },
     "TBuffer: reading 8 bytes at offset 0 of a buffer of 0 bytes"},
    {"a bool holding 2", bytes({2}), [](TBuffer& b) { bool v; b >> v; }, "TBuffer: a bool holds the byte 2"},
    {"a count of 3 four-byte elements in 8 bytes", bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
     [](TBuffer& b) { b.ReadCount(4, "kelotest::Widget::marks"); },
     "TBuffer: kelotest::Widget::marks: 3 elements of at least 4 bytes each, but only 8 bytes are left"},
    {"the largest count", bytes({0xff, 0xff, 0xff, 0xff, 0}), [](TBuffer& b) { b.ReadCount(1, "hits"); },
     "TBuffer: hits: 4294967295 elements of at least 1 bytes each, but only 1 bytes are left"},
    {"a string longer than the bytes", bytes({5, 0, 0, 0, 'a', 'b'}), [](TBuffer& b) { std::string s; b.ReadStdString(s); },
     "TBuffer: std::string: 5 elements of at least 1 bytes each, but only 2 bytes are left"},
    {"an older class version", bytes({15, 0}), [](TBuffer& b) { b.ReadVersion(versionedClass()); },
     "class kelotest::Versioned: version 15 read, this build knows version 16"},
    {"a newer class version", bytes({17, 0}), [](TBuffer& b) { b.ReadVersion(versionedClass()); },
     "class kelotest::Versioned: version 17 read, this build knows version 16"},
    {"a negative class version", bytes({0xff, 0xff}), [](TBuffer& b) { b.ReadVersion(versionedClass()); },
     "class kelotest::Versioned: version -1 read, this build knows version 16"},
    {"a class version from one byte", bytes({16}), [](TBuffer& b) { b.ReadVersion(versionedClass()); },
     "TBuffer: reading 2 bytes at offset 0 of a buffer of 1 bytes"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own buffer, so the offsets in the messages start from 0.
    TBuffer in{c.input};
    try {
      c.read(in);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    }
    catch (TBufferError const& e) {
      EXPECT_EQ(std::string{e.what()}, c.message);
    }
  }
}

TEST(TBuffer, CountsThatJustFitAreAccepted)
{
  // The count 2 is followed by exactly 2 * 4 bytes. The limit is inclusive: needing all that is
  // left is allowed.
  auto const input = bytes({2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  TBuffer in{input};
  EXPECT_EQ(in.ReadCount(4, "pairs"), 2u);
  // ReadCount consumes only the count; the elements are still to be read by the caller.
  EXPECT_EQ(in.Remaining(), 8u);

  auto const empty = bytes({0, 0, 0, 0});
  TBuffer none{empty};
  // No elements need no bytes, whatever their size, so 0 * 1000 fits into an empty rest.
  EXPECT_EQ(none.ReadCount(1000, "nothing"), 0u);
  // A count of elements that take no bytes cannot be checked against the rest.
  auto const zeroSized = bytes({9, 0, 0, 0});
  TBuffer free{zeroSized};
  EXPECT_EQ(free.ReadCount(0, "empty classes"), 9u);
}

TEST(TBuffer, WritingErrors)
{
  TBuffer out;
  try {
    // One more than four bytes can hold: cut to 32 bits, 4294967296 would become 0 and the stream
    // would claim an empty container. The sum needs a std::size_t wider than 32 bits.
    out.WriteCount(std::size_t{std::numeric_limits<UInt_t>::max()} + 1, "kelotest::Holder::items");
    ADD_FAILURE() << "no error";
  }
  catch (TBufferError const& e) {
    EXPECT_NE(std::string{e.what()}.find("kelotest::Holder::items"), std::string::npos) << e.what();
  }
  // The check comes before the write, so the buffer is still usable after the error, as the next
  // call shows.
  EXPECT_EQ(out.Length(), 0) << "nothing is written for a refused count";
  // The largest value that fits is accepted. Writing can't compare a count with its elements,
  // which are yet to come.
  out.WriteCount(std::numeric_limits<UInt_t>::max(), "largest");
  EXPECT_EQ(out.Length(), 4);

  auto const input = bytes({1});
  TBuffer in{input};
  // A buffer made from bytes is for reading, and writing to it is an error, not an append.
  EXPECT_THROW(in << 1, TBufferError);
}

// A class's version goes into the bytes before its first object only (a
// vector of hits carries DAQHit's version once), again after
// ForgetVersions or Reset; reading follows the same rule.  UsedClasses
// lists every class once for the whole buffer.
TEST(TBuffer, WritesEachClassVersionOncePerScope)
{
  TClass const* other = otherInfo.GetClass();
  TClass const* versioned = versionedClass();
  std::vector<TClass const*> const expected{other, versioned};

  TBuffer out;
  // Five calls leave four bytes: the first for each class writes 2, 0 and 16, 0, and the other
  // three write nothing.
  for (auto const* cl : {other, versioned, other, versioned, other}) out.WriteVersion(cl);
  EXPECT_EQ(written(out), bytes({2, 0, 16, 0}));
  // Opens a new scope without touching the bytes. Of the two calls that follow, only the first
  // writes 16, 0 again.
  out.ForgetVersions();
  out.WriteVersion(versioned);
  out.WriteVersion(versioned);
  EXPECT_EQ(written(out), bytes({2, 0, 16, 0, 16, 0}));
  // The list is in order of first use. It outlives ForgetVersions, and the class written again
  // afterwards isn't added twice.
  EXPECT_EQ(out.UsedClasses(), expected);

  auto const stored = written(out);
  TBuffer in{stored};
  // The repeated calls still return the class's version, though they take no bytes, so callers
  // needn't know whether the version was present.
  for (auto const* cl : {other, versioned, other, versioned, other}) EXPECT_EQ(in.ReadVersion(cl), cl->GetClassVersion());
  EXPECT_EQ(in.Length(), 4);
  // A reader has to forget at the same points as the writer. Without this call the next two reads
  // would answer from memory and leave the last two bytes to be taken for the data after them.
  in.ForgetVersions();
  EXPECT_EQ(in.ReadVersion(versioned), 16);
  EXPECT_EQ(in.ReadVersion(versioned), 16);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(in.UsedClasses(), expected);

  // Reset has to forget the versions too. Otherwise the new stream would begin without one and
  // could not be read on its own.
  out.Reset();
  out.WriteVersion(versioned);
  EXPECT_EQ(written(out), bytes({16, 0})) << "a reset buffer starts a new stream";
}

TEST(TBuffer, RefusedVersionIsNotRemembered)
{
  auto const stored = bytes({16, 0, 2, 0});
  TBuffer in{stored};
  // If the class were remembered in spite of the error, a later read in this scope would skip the
  // check and accept the bytes.
  EXPECT_THROW(in.ReadVersion(otherInfo.GetClass()), TBufferError);  // the bytes hold 16
  EXPECT_TRUE(in.UsedClasses().empty()) << "a refused version is not used";
  // A fresh buffer over the same bytes starts at offset 0 again, where 16 is the right version for
  // the other class.
  TBuffer again{stored};
  EXPECT_EQ(again.ReadVersion(versionedClass()), 16);
  // A null class is a mistake of the caller, not of the data, and is reported as a
  // std::logic_error both for reading and for writing.
  EXPECT_THROW(again.ReadVersion(nullptr), std::logic_error) << "no class given";
  TBuffer out;
  EXPECT_THROW(out.WriteVersion(nullptr), std::logic_error) << "no class given";
}

// ---- names ---------------------------------------------------------------------

// Types of the same shapes as the persisted products.
namespace kpyx {
  // These stand outside the unnamed namespace above, because its name would otherwise be part of
  // the compiler's names for them. They can be empty: only their type names are used.
  struct Hit {};
  struct TDC {};
  struct Track {};
  template <typename T>
  struct Grouped {};
  template <typename T>
  struct Compare {};
}
namespace fw {
  template <typename T>
  struct Ptr {};
  // The defaulted third argument is part of the type, so it shows up as void in the expected
  // names.
  template <typename L, typename R, typename D = void>
  struct Assns {};
  template <typename T>
  struct Wrapper {};
}

TEST(TClassNames, CompilerNamesInTheDictionariesForm)
{
  using Hits = std::vector<kpyx::Hit>;
  struct Case {
    // A std::type_info can't be copied. The reference stays valid because the objects typeid
    // refers to live until the program ends.
    std::type_info const& type;
    std::string name;
  };
  // The form drops the default allocator and comparison of the standard containers but keeps the
  // void of Assns. It puts no space after a comma and one space between two closing brackets.
  // Names are compared as text, so a dictionary and a look-up agree only if both use exactly this
  // form.
  Case const cases[] = {
    {typeid(kpyx::Hit), "kpyx::Hit"},
    {typeid(Hits), "std::vector<kpyx::Hit>"},
    {typeid(std::vector<Hits>), "std::vector<std::vector<kpyx::Hit> >"},
    {typeid(kpyx::Grouped<kpyx::TDC>), "kpyx::Grouped<kpyx::TDC>"},
    {typeid(std::vector<kpyx::Grouped<kpyx::TDC>>), "std::vector<kpyx::Grouped<kpyx::TDC> >"},
    {typeid(std::pair<fw::Ptr<kpyx::Track>, fw::Ptr<Hits>>), "std::pair<fw::Ptr<kpyx::Track>,fw::Ptr<std::vector<kpyx::Hit> > >"},
    {typeid(std::pair<fw::Ptr<Hits>, fw::Ptr<kpyx::Track>>), "std::pair<fw::Ptr<std::vector<kpyx::Hit> >,fw::Ptr<kpyx::Track> >"},
    {typeid(fw::Assns<kpyx::Track, Hits>), "fw::Assns<kpyx::Track,std::vector<kpyx::Hit>,void>"},
    {typeid(fw::Assns<Hits, kpyx::Track>), "fw::Assns<std::vector<kpyx::Hit>,kpyx::Track,void>"},
    {typeid(fw::Wrapper<fw::Assns<Hits, kpyx::Track>>), "fw::Wrapper<fw::Assns<std::vector<kpyx::Hit>,kpyx::Track,void> >"},
    {typeid(fw::Wrapper<std::vector<Hits>>), "fw::Wrapper<std::vector<std::vector<kpyx::Hit> > >"},
    {typeid(fw::Wrapper<kpyx::Grouped<kpyx::TDC>>), "fw::Wrapper<kpyx::Grouped<kpyx::TDC> >"},
    {typeid(fw::Ptr<Hits>), "fw::Ptr<std::vector<kpyx::Hit> >"},
    {typeid(fw::Ptr<kpyx::Track>), "fw::Ptr<kpyx::Track>"},
    {typeid(kpyx::Compare<kpyx::TDC>), "kpyx::Compare<kpyx::TDC>"},
    {typeid(std::vector<std::vector<int>>), "std::vector<std::vector<int> >"},
    {typeid(std::pair<int, double>), "std::pair<int,double>"},
    {typeid(std::vector<std::pair<unsigned int, short>>), "std::vector<std::pair<unsigned int,short> >"},
    {typeid(std::string), "std::string"},
    {typeid(std::vector<std::string>), "std::vector<std::string>"},
    {typeid(std::map<int, std::vector<unsigned long long>>), "std::map<int,std::vector<unsigned long long> >"},
    {typeid(int), "int"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(TClass::NormalizedName(c.type), c.name);
    // Normalising has to be repeatable, since a name that already has this form may be passed in
    // again.
    EXPECT_EQ(TClass::NormalizedName(c.name), c.name) << "a normalized name stays as it is";
  }
}

TEST(TClassNames, WrittenNamesInTheDictionariesForm)
{
  // Only defaults go: std::less disappears from the set, while std::greater stays because it makes
  // a different type. In the map, the allocator is dropped along with the pair nested in it.
  // Library-internal namespaces such as __cxx11 are removed, spaces are tidied, and text after a
  // closing bracket, like ::iterator, is kept.
  std::pair<char const*, char const*> const cases[] = {
    {"std::vector<int, std::allocator<int> >", "std::vector<int>"},
    {"std::vector<std::vector<int>>", "std::vector<std::vector<int> >"},
    {"  std::pair< int ,  double >  ", "std::pair<int,double>"},
    {"std::__cxx11::list<int, std::allocator<int> >", "std::list<int>"},
    {"std::set<long, std::less<long>, std::allocator<long> >", "std::set<long>"},
    {"std::set<long, std::greater<long>, std::allocator<long> >", "std::set<long,std::greater<long> >"},
    {"std::map<int, double, std::less<int>, std::allocator<std::pair<int const, double> > >", "std::map<int,double>"},
    {"art::Assns<kelopyx::Track, std::vector<kelopyx::DAQHit, std::allocator<kelopyx::DAQHit> >, void>",
     "art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>"},
    {"kelopyx::DAQHit", "kelopyx::DAQHit"},
    {"std::vector<int>::iterator", "std::vector<int>::iterator"},
  };
  for (auto const& [compiler, dictionary] : cases) EXPECT_EQ(TClass::NormalizedName(std::string{compiler}), dictionary);
}

// ---- registry ------------------------------------------------------------------

TEST(TClassRegistry, RegisteredClassesAreFoundByNameAndType)
{
  // Pointers are compared: name, type and registration object all have to lead to the same TClass,
  // because callers compare classes by address.
  EXPECT_EQ(TClass::GetClass("kelotest::Versioned"), versionedClass());
  EXPECT_EQ(TClass::GetClass(typeid(Versioned)), versionedClass());
  EXPECT_EQ(versionedClass()->GetClassVersion(), 16);
  EXPECT_EQ(versionedClass()->GetTypeInfo(), &typeid(Versioned));
  EXPECT_STREQ(versionedClass()->GetName(), "kelotest::Versioned");
  // An empty name is simply not found; it is no error.
  EXPECT_EQ(TClass::GetClass(""), nullptr);
}

TEST(TClassRegistry, RefusesASecondRegistrationAndMissingFunctions)
{
  try {
    // The constructor itself reports the duplicate, even though name, version and type all match
    // the first registration.
    ROOT::TGenericClassInfo again{"kelotest::Versioned", 16, typeid(Versioned)};
    ADD_FAILURE() << "no error";
  }
  catch (std::logic_error const& e) {
    EXPECT_NE(std::string{e.what()}.find("kelotest::Versioned"), std::string::npos) << e.what();
  }
  EXPECT_EQ(TClass::GetClass("kelotest::Versioned")->GetClassVersion(), 16) << "the first registration stays";

  Versioned v;
  TBuffer b;
  struct Call {
    char const* what;
    // One signature serves all three calls, so each lambda leaves out the names of the parameters
    // it doesn't use.
    void (*call)(TClass const&, void*, TBuffer&);
  };
  Call const calls[] = {
    {"Streamer", [](TClass const& c, void* p, TBuffer& buf) { c.Streamer(p, buf); }},
    {"New", [](TClass const& c, void*, TBuffer&) { c.New(); }},
    {"Destructor", [](TClass const& c, void* p, TBuffer&) { c.Destructor(p); }},
  };
  for (auto const& c : calls) {
    SCOPED_TRACE(c.what);
    try {
      // The class was registered without these functions. The call has to fail with the class's
      // name in the message, not go through an empty function pointer.
      c.call(*versionedClass(), &v, b);
      ADD_FAILURE() << "no error";
    }
    catch (std::logic_error const& e) {
      EXPECT_NE(std::string{e.what()}.find("kelotest::Versioned"), std::string::npos) << e.what();
    }
  }
  // Destroying null does nothing, like delete, and null is accepted even by a class that has no
  // destructor function.
  EXPECT_NO_THROW(versionedClass()->Destructor(nullptr));
}

TEST(TClassRegistry, BaseClassOffsets)
{
  // A class counts as its own base at offset 0. Since 0 is a valid answer, callers have to compare
  // with -1 to learn that there is no such base.
  EXPECT_EQ(versionedClass()->GetBaseClassOffset(versionedClass()), 0);
  EXPECT_EQ(versionedClass()->GetBaseClassOffset(otherInfo.GetClass()), -1);
  EXPECT_EQ(versionedClass()->GetBaseClassOffset(nullptr), -1);
}

// ---- plug-in maps --------------------------------------------------------------

TEST(PluginMaps, FoldersFromTheEnvironment)
{
  using Folders = std::vector<std::string>;
  // Null stands for an unset variable, which is not the same as an empty one.
  struct Case {
    char const* cet;
    char const* ld;
    Folders folders;
  };
  // The second variable is used only when the first is unset, and the two lists are never joined.
  // Empty entries are dropped wherever they stand, at the start, in the middle or at the end.
  Case const cases[] = {
    {"/a:/b", "/c", {"/a", "/b"}},
    {nullptr, "/c:/d", {"/c", "/d"}},
    {nullptr, nullptr, {}},
    {"", "/c", {}},  // set, though empty: LD_LIBRARY_PATH is not looked at
    {"::/a::/b:", nullptr, {"/a", "/b"}},
  };
  for (auto const& c : cases)
    EXPECT_EQ(kelo::root::pluginMapFolders(c.cet, c.ld), c.folders)
      << (c.cet ? c.cet : "(unset)") << " / " << (c.ld ? c.ld : "(unset)");
}

TEST(PluginMaps, ListsEveryClassOfEveryMapAndEarlierFoldersWin)
{
  using Map = std::map<std::string, std::string>;
  // Each library is given with the folder of the map that listed it, so it can be loaded from
  // there without another search.
  Map const first{{"kelotest::Widget", firstReflect},
                  {"kelotest::Holder<kelotest::Widget>", firstReflect},
                  {"kelotest::Tagged", firstReflect},
                  {"kelotest::Ghost", firstFolder + "/libghostreflect.so"}};
  // The map without SEAL_CAPABILITIES and the file that is no library add nothing.
  EXPECT_EQ(kelo::root::readPluginMaps({firstFolder}), first);

  auto firstThenSecond = first;
  // Gadget is the only new class. The second folder lists Widget as well, as the reversed order
  // below shows, but the first entry found stays.
  firstThenSecond.emplace("kelotest::Gadget", secondReflect);
  EXPECT_EQ(kelo::root::readPluginMaps({firstFolder, secondFolder}), firstThenSecond);

  auto secondThenFirst = firstThenSecond;
  // With the folders swapped only Widget changes its library, because it is the one class both
  // maps list. The missing folder between them is skipped.
  secondThenFirst["kelotest::Widget"] = secondReflect;
  EXPECT_EQ(kelo::root::readPluginMaps({secondFolder, "/no/such/folder", firstFolder}), secondThenFirst);

  EXPECT_TRUE(kelo::root::readPluginMaps({"/no/such/folder"}).empty());
  EXPECT_FALSE(kelo::testing::isLibraryLoaded("libroottestindex.so")) << "maps are closed once read";
}

// The only test that loads libroottestreflect.so.
TEST(PluginMaps, LoadsADictionaryTheFirstTimeOneOfItsClassesIsNeeded)
{
  // Everything below is about the first load, so the test stops here if something in this process
  // has loaded the library already.
  ASSERT_FALSE(kelo::testing::isLibraryLoaded("libroottestreflect.so"));
  // Asking for the library only consults the maps. The second folder's library need not even exist
  // to be named here.
  EXPECT_EQ(TClass::GetClassSharedLibs("kelotest::Widget"), firstReflect);
  EXPECT_EQ(TClass::GetClassSharedLibs("kelotest::Gadget"), secondReflect);
  // With kFALSE only classes already registered are found, and nothing is loaded, whether the
  // look-up is by name or by type.
  EXPECT_EQ(TClass::GetClass("kelotest::Widget", kFALSE), nullptr);
  EXPECT_EQ(TClass::GetClass(typeid(kelotest::Widget), kFALSE), nullptr);
  ASSERT_FALSE(kelo::testing::isLibraryLoaded("libroottestreflect.so")) << "looking in the maps loads nothing";

  // One thread loads the dictionary, which takes its time setting up its
  // classes; threads asking meanwhile wait until the classes are whole.
  struct Asked {
    TClass* cl{nullptr};
    std::string error;
  };
  // Sized before any thread starts, so the references given to the threads stay valid. Each thread
  // writes only its own element, and therefore no lock is needed.
  std::vector<Asked> asked(4);
  {
    // Catches the exception inside the thread, since one that escaped from a thread's function
    // would end the whole program.
    auto const ask = [](Asked& a) {
      try {
        a.cl = TClass::GetClass("kelotest::Holder<kelotest::Widget>");
        // Uses the class at once: one handed out before its functions were set would fail here and
        // leave its message in error.
        if (a.cl != nullptr) a.cl->Destructor(a.cl->New());
      }
      catch (std::exception const& e) {
        a.error = e.what();
      }
    };
    // The jthreads join when the block ends, so the results are read only after all four threads
    // have finished.
    std::vector<std::jthread> threads;
    threads.emplace_back(ask, std::ref(asked[0]));
    // Gives the first thread time to get into the load, so the others are likely to ask while it
    // is running. The checks below hold for any timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (std::size_t i = 1; i < asked.size(); ++i) threads.emplace_back(ask, std::ref(asked[i]));
  }
  TClass* const holder = asked.front().cl;
  ASSERT_NE(holder, nullptr);
  // All four threads must see the same TClass, without an error, whoever did the loading.
  for (auto const& a : asked) {
    EXPECT_EQ(a.cl, holder);
    EXPECT_EQ(a.error, "");
  }
  EXPECT_TRUE(kelo::testing::isLibraryLoaded("libroottestreflect.so"));

  // Only Holder was asked for, but loading its library registered Widget as well, which is now
  // found even with kFALSE.
  TClass* const widget = TClass::GetClass(typeid(kelotest::Widget));
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget, TClass::GetClass("kelotest::Widget", kFALSE));
  EXPECT_EQ(widget->GetClassVersion(), kelotest::widgetVersion);
  EXPECT_EQ(holder->GetClassVersion(), kelotest::holderVersion);
  ASSERT_NE(holder->GetTypeInfo(), nullptr);
  // Compares the type_info objects with == and not by address, because a shared library may carry
  // its own object for the same type.
  EXPECT_EQ(*holder->GetTypeInfo(), typeid(kelotest::Holder<kelotest::Widget>));

  using Holder = kelotest::Holder<kelotest::Widget>;
  TClass* const tagged = TClass::GetClass("kelotest::Tagged");
  ASSERT_NE(tagged, nullptr);
  // The cast to the base moves the pointer, so the distance measured on a real object is the
  // offset the dictionary has to report.
  Holder probe;
  auto const offset = reinterpret_cast<char const*>(static_cast<kelotest::Tagged*>(&probe)) -
                      reinterpret_cast<char const*>(&probe);
  // A base at offset 0 could not be told from the answer for the class itself, so the test needs
  // one that lies further in.
  ASSERT_NE(offset, 0);
  EXPECT_EQ(holder->GetBaseClassOffset(tagged), offset);

  // Made, written, read into a new object and destroyed through the class.
  auto* original = static_cast<Holder*>(holder->New());
  ASSERT_NE(original, nullptr);
  EXPECT_TRUE(original->items.empty());
  original->when = 2.5;
  original->tag = -3;
  // The second item has an empty label and no marks, so that lengths of zero pass through the
  // streamer too.
  original->items = {{1, 0.5, "first", {1, 2, 3}}, {2, -1.0, "", {}}};
  TBuffer out;
  holder->Streamer(original, out);
  // Holder comes first because its version is written before its items. Widget is listed once,
  // although there are two of them.
  EXPECT_EQ(out.UsedClasses(), (std::vector<TClass const*>{holder, widget}));

  auto const stored = written(out);
  TBuffer in{stored};
  auto* copy = static_cast<Holder*>(holder->New());
  // The same function writes or reads, depending on the kind of buffer it is given.
  holder->Streamer(copy, in);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(copy->when, 2.5);
  EXPECT_EQ(copy->tag, -3);
  // Stops here if the size is wrong, as the loop below indexes both items.
  ASSERT_EQ(copy->items.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(copy->items[i].id, original->items[i].id);
    EXPECT_EQ(copy->items[i].weight, original->items[i].weight);
    EXPECT_EQ(copy->items[i].label, original->items[i].label);
    EXPECT_EQ(copy->items[i].marks, original->items[i].marks);
  }
  // Objects made by New are given back through the class's Destructor, so that the dictionary
  // which created them also destroys them.
  holder->Destructor(copy);
  holder->Destructor(original);

  // The same bytes claiming another version of the holder are refused.
  auto newer = stored;
  // The holder's version comes first in the stream with its low byte in front, so raising byte 0
  // turns version 3 into 4.
  newer[0] = std::byte{kelotest::holderVersion + 1};
  TBuffer newerIn{newer};
  auto* target = static_cast<Holder*>(holder->New());
  try {
    holder->Streamer(target, newerIn);
    ADD_FAILURE() << "no error";
  }
  catch (TBufferError const& e) {
    EXPECT_EQ(std::string{e.what()}, "class kelotest::Holder<kelotest::Widget>: version 4 read, this build knows version 3");
  }
  // A refused read has to leave the object in a state that can still be destroyed.
  holder->Destructor(target);

  // A class of the dictionary without a streamer.
  try {
    TBuffer b;
    kelotest::Tagged t;
    // Tagged is registered by the loaded dictionary, but only as a base class with no streamer.
    // The error names it, as for the class this test registers itself.
    tagged->Streamer(&t, b);
    ADD_FAILURE() << "no error";
  }
  catch (std::logic_error const& e) {
    EXPECT_NE(std::string{e.what()}.find("kelotest::Tagged"), std::string::npos) << e.what();
  }
}

TEST(PluginMaps, ClassesNoMapListsAreNull)
{
  // Unknown classes give null, so a caller can ask whether a dictionary exists without catching
  // anything.
  EXPECT_EQ(TClass::GetClass("kelotest::Nowhere"), nullptr);
  EXPECT_EQ(TClass::GetClassSharedLibs("kelotest::Nowhere"), "");
  struct Unlisted {};
  EXPECT_EQ(TClass::GetClass(typeid(Unlisted)), nullptr);
}

TEST(PluginMaps, ADictionaryThatCannotBeLoadedOrLacksTheClassIsAnError)
{
  struct Case {
    char const* name;
    std::string library;
  };
  // Here a map does promise the class, so returning null would hide a broken installation; both
  // cases throw instead.
  Case const cases[] = {
    {"kelotest::Gadget", secondReflect},                        // no such library
    {"kelotest::Ghost", firstFolder + "/libghostreflect.so"},  // loads, but defines nothing
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Loading is the default when the second argument is left out.
      TClass::GetClass(c.name);
      ADD_FAILURE() << "no error";
    }
    catch (std::runtime_error const& e) {
      std::string const what = e.what();
      // The message has to name both the library and the class, since either alone would not tell
      // which map entry is wrong.
      EXPECT_NE(what.find(c.library), std::string::npos) << what;
      EXPECT_NE(what.find(c.name), std::string::npos) << what;
    }
  }
}
