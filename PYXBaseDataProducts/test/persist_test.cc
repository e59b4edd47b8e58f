// The dictionary of the persisted product types (libpersistreflect) and its
// plug-in map (libpersistindex): the map lists the selection of
// classes_def.xml in order; every class is found through the map with its
// version and the name the compiler's type normalizes to; objects go
// through a TBuffer and come back member by member; bad bytes give
// TBufferError.  The test does not link the dictionary: it is loaded
// through the map (CET_PLUGIN_PATH is the plug-in folder).

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "testing/LoadedLibraries.h"

#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/EDProduct.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Persistency/Common/RefCore.h"
#include "art/Persistency/Common/Wrapper.h"

#include "TBuffer.h"
#include "TClass.h"
#include "TVector3.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

  using namespace kelopyx;

  // One expected row of the selection. The row number ties everything together: the same index is
  // used for the entry of the plug-in map, the element of classes_def.xml and the C++ type in
  // SelectedTypes, so a new class has to go to the same place in all of them.
  struct Selected {
    char const* name;
    Version_t version;       // the class version the dictionary gives
    // When false, the file must carry no ClassVersion for the class; version is still what TClass
    // has to report.
    bool versionInSelection; // classes_def.xml states it (ClassVersion)
  };

  // The selection, in the order of the plug-in map.
  constexpr Selected kSelection[] = {
    {"kelopyx::DAQHit", 14, true},
    {"std::vector<kelopyx::DAQHit>", 1, false},
    {"std::vector<std::vector<kelopyx::DAQHit> >", 1, false},
    {"kelopyx::DCM", 10, true},
    {"kelopyx::GroupedHitList<kelopyx::DCM>", 1, false},
    {"std::vector<kelopyx::GroupedHitList<kelopyx::DCM> >", 1, false},
    {"kelopyx::TDC", 12, true},
    {"kelopyx::GroupedHitList<kelopyx::TDC>", 1, false},
    {"std::vector<kelopyx::GroupedHitList<kelopyx::TDC> >", 1, false},
    {"kelopyx::TriggerDecision", 14, true},
    {"std::vector<kelopyx::TriggerDecision>", 1, false},
    {"kelopyx::Track3D", 10, true},
    {"std::vector<kelopyx::Track3D>", 1, false},
    {"kelopyx::Track", 16, true},
    {"std::vector<kelopyx::Track>", 1, false},
    {"kelopyx::Cluster", 12, true},
    {"std::vector<kelopyx::Cluster>", 1, false},
    {"std::pair<art::Ptr<kelopyx::Track3D>,art::Ptr<std::vector<kelopyx::DAQHit> > >", 1, false},
    {"std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Track3D> >", 1, false},
    {"std::pair<art::Ptr<kelopyx::Track>,art::Ptr<std::vector<kelopyx::DAQHit> > >", 1, false},
    {"std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Track> >", 1, false},
    {"std::pair<art::Ptr<kelopyx::Cluster>,art::Ptr<std::vector<kelopyx::DAQHit> > >", 1, false},
    {"std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Cluster> >", 1, false},
    {"std::pair<art::Ptr<kelopyx::TriggerDecision>,art::Ptr<std::vector<kelopyx::DAQHit> > >", 1, false},
    {"std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::TriggerDecision> >", 1, false},
    {"art::Assns<kelopyx::Track3D,std::vector<kelopyx::DAQHit>,void>", 11, false},
    {"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track3D,void>", 11, false},
    {"art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>", 11, false},
    {"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track,void>", 11, false},
    {"art::Assns<kelopyx::Cluster,std::vector<kelopyx::DAQHit>,void>", 11, false},
    {"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void>", 11, false},
    {"art::Assns<kelopyx::TriggerDecision,std::vector<kelopyx::DAQHit>,void>", 11, false},
    {"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::TriggerDecision,void>", 11, false},
    {"kelopyx::EventHeader", 1, false},
    {"art::Wrapper<kelopyx::EventHeader>", 11, false},
    {"art::Wrapper<std::vector<std::vector<kelopyx::DAQHit> > >", 11, false},
    {"art::Wrapper<std::vector<kelopyx::GroupedHitList<kelopyx::DCM> > >", 11, false},
    {"art::Wrapper<std::vector<kelopyx::GroupedHitList<kelopyx::TDC> > >", 11, false},
    {"art::Wrapper<kelopyx::GroupedHitList<kelopyx::DCM> >", 11, false},
    {"art::Wrapper<kelopyx::GroupedHitList<kelopyx::TDC> >", 11, false},
    {"art::Wrapper<std::vector<kelopyx::TriggerDecision> >", 11, false},
    {"art::Wrapper<std::vector<kelopyx::Track3D> >", 11, false},
    {"art::Wrapper<std::vector<kelopyx::Track> >", 11, false},
    {"art::Wrapper<std::vector<kelopyx::DAQHit> >", 11, false},
    {"art::Wrapper<std::vector<kelopyx::Cluster> >", 11, false},
    {"art::Wrapper<art::Assns<kelopyx::Track3D,std::vector<kelopyx::DAQHit>,void> >", 11, false},
    {"art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track3D,void> >", 11, false},
    {"art::Wrapper<art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void> >", 11, false},
    {"art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track,void> >", 11, false},
    {"art::Wrapper<art::Assns<kelopyx::Cluster,std::vector<kelopyx::DAQHit>,void> >", 11, false},
    {"art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void> >", 11, false},
    {"art::Wrapper<art::Assns<kelopyx::TriggerDecision,std::vector<kelopyx::DAQHit>,void> >", 11, false},
    {"art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::TriggerDecision,void> >", 11, false},
    {"art::Ptr<std::vector<kelopyx::DAQHit> >", 10, false},
    {"art::Ptr<kelopyx::Track3D>", 10, false},
    {"art::Ptr<kelopyx::Track>", 10, false},
    {"art::Ptr<kelopyx::Cluster>", 10, false},
    {"art::Ptr<kelopyx::TriggerDecision>", 10, false},
    {"kelopyx::Plane", 10, true},
    {"kelopyx::Cell", 10, true},
    {"kelopyx::View", 11, true},
    {"kelopyx::CompareDAQHit<kelopyx::TDC>", 1, false},
    {"kelopyx::ADC", 10, true},
    {"kelopyx::TriggerMask", 12, true},
  };
  constexpr std::size_t kSelected = std::size(kSelection);
  // The literal makes a row added or lost by accident a compile error; a deliberate change of the
  // selection has to update it.
  static_assert(kSelected == 64);

  // The C++ types of the selection, in the same order.
  template <typename L, typename R>
  using PtrPair = std::pair<art::Ptr<L>, art::Ptr<R>>;
  template <typename L, typename R>
  using Assns = art::Assns<L, R, void>;
  template <typename T>
  using W = art::Wrapper<T>;
  using TDCGroups = GroupedHitList<TDC>;
  using DCMGroups = GroupedHitList<DCM>;
  using SelectedTypes = std::tuple<
    DAQHit, HitList, std::vector<HitList>, DCM, DCMGroups, std::vector<DCMGroups>, TDC, TDCGroups,
    std::vector<TDCGroups>, TriggerDecision, std::vector<TriggerDecision>, Track3D, std::vector<Track3D>, Track,
    std::vector<Track>, Cluster, std::vector<Cluster>, PtrPair<Track3D, HitList>, PtrPair<HitList, Track3D>,
    PtrPair<Track, HitList>, PtrPair<HitList, Track>, PtrPair<Cluster, HitList>, PtrPair<HitList, Cluster>,
    PtrPair<TriggerDecision, HitList>, PtrPair<HitList, TriggerDecision>, Assns<Track3D, HitList>,
    Assns<HitList, Track3D>, Assns<Track, HitList>, Assns<HitList, Track>, Assns<Cluster, HitList>,
    Assns<HitList, Cluster>, Assns<TriggerDecision, HitList>, Assns<HitList, TriggerDecision>, EventHeader,
    W<EventHeader>, W<std::vector<HitList>>, W<std::vector<DCMGroups>>, W<std::vector<TDCGroups>>, W<DCMGroups>,
    W<TDCGroups>, W<std::vector<TriggerDecision>>, W<std::vector<Track3D>>, W<std::vector<Track>>, W<HitList>,
    W<std::vector<Cluster>>, W<Assns<Track3D, HitList>>, W<Assns<HitList, Track3D>>, W<Assns<Track, HitList>>,
    W<Assns<HitList, Track>>, W<Assns<Cluster, HitList>>, W<Assns<HitList, Cluster>>,
    W<Assns<TriggerDecision, HitList>>, W<Assns<HitList, TriggerDecision>>, art::Ptr<HitList>, art::Ptr<Track3D>,
    art::Ptr<Track>, art::Ptr<Cluster>, art::Ptr<TriggerDecision>, Plane, Cell, View, CompareDAQHit<TDC>, ADC,
    TriggerMask>;
  // Compares the counts alone. That the order agrees too is checked at run time, where the
  // normalized name of each type is compared with its row.
  static_assert(std::tuple_size_v<SelectedTypes> == kSelected);

  // Finds a class or throws, so that callers can dereference the result at once. The look-up can
  // load the dictionary library as a side effect, which is why tests that expect it not to be
  // loaded must not come after a call of this function.
  TClass* classNamed(std::string const& name)
  {
    TClass* cl = TClass::GetClass(name);
    if (cl == nullptr) throw std::runtime_error("no dictionary for " + name);
    return cl;
  }

  using Bytes = std::vector<std::byte>;

  // Copies the bytes, so the result can outlive the buffer it came from.
  Bytes bytesOf(TBuffer const& b) { return {b.Buffer().begin(), b.Buffer().end()}; }

  // Streamer serves both directions: on a default-made buffer, as here, it writes the object, and
  // on a buffer made from bytes, as in read, it fills the object. It takes a plain void*, so a
  // const object has to be copied first.
  Bytes write(TClass const& cl, void* obj)
  {
    TBuffer b;
    cl.Streamer(obj, b);
    return bytesOf(b);
  }

  // Reads obj from all of the bytes: leftover bytes fail the test.
  void read(TClass const& cl, void* obj, Bytes const& bytes)
  {
    TBuffer b{std::span<std::byte const>{bytes}};
    cl.Streamer(obj, b);
    // Without this check a reader that skips the last members would go unnoticed, since stopping
    // early raises no error.
    EXPECT_EQ(b.Remaining(), 0u) << cl.GetName() << " left bytes unread";
  }

  // An object made and destroyed by its class.
  struct Owned {
    TClass const* cl;
    void* obj;
    // With nothing but a void* at hand, the class has to make the object and the same class has to
    // destroy it; a plain delete would not know the type.
    explicit Owned(TClass const& c) : cl{&c}, obj{c.New()} {}
    ~Owned() { cl->Destructor(obj); }
    // A copy would hold the same pointer and destroy the object a second time.
    Owned(Owned const&) = delete;
    Owned& operator=(Owned const&) = delete;
  };

  // Sends a copy of in through bytes into a fresh default object. The class is looked up by the
  // normalized name of T, so T has to be a type with a dictionary, copyable and default
  // constructible.
  template <typename T>
  T roundTrip(T const& in)
  {
    TClass const& cl = *classNamed(TClass::NormalizedName(typeid(T)));
    T copy = in;
    Bytes const bytes = write(cl, &copy);
    T out{};
    read(cl, &out, bytes);
    return out;
  }

  // Returns the message of the TBufferError that reading gives, or an empty string when the bytes
  // are accepted. Other exceptions, such as a failed allocation for a huge count, are not caught
  // and fail the calling test. The partly filled object is destroyed on either way out.
  std::string readError(std::string const& className, Bytes const& bytes)
  {
    TClass const& cl = *classNamed(className);
    Owned o{cl};
    TBuffer b{std::span<std::byte const>{bytes}};
    try {
      cl.Streamer(o.obj, b);
    }
    catch (TBufferError const& e) {
      return e.what();
    }
    return "";
  }

  // ---- the plug-in map and the selection ----------------------------------

  std::vector<std::pair<std::string, std::string>> selectionFile()
  {
    // The path is a macro set outside this source. If the file cannot be opened, the text stays
    // empty, no element matches and the caller's count check fails.
    std::ifstream in{KELO_CLASSES_DEF};
    std::stringstream text;
    text << in.rdbuf();
    std::string const s = text.str();
    // Type names contain angle brackets, which stand escaped in the XML attribute. The ampersand
    // is replaced last, so that an escaped ampersand followed by lt; does not turn into a bracket.
    auto unescape = [](std::string v) {
      for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (auto p = v.find(from); p != std::string::npos; p = v.find(from, p))
          v.replace(p, std::string{from}.size(), to);
      return v;
    };
    // Group 1 is the name and group 2 the optional version; an absent version converts to an empty
    // string. Just self-closing elements with name first match, so an entry written differently is
    // missing from the result and shows up as a wrong count.
    std::regex const entry{R"re(<class\s+name="([^"]*)"(?:\s+ClassVersion="([0-9]+)")?\s*/>)re"};
    std::vector<std::pair<std::string, std::string>> out;
    for (std::sregex_iterator it{s.begin(), s.end(), entry}, end; it != end; ++it)
      out.emplace_back(unescape((*it)[1]), (*it)[2]);
    return out;
  }

  TEST(PersistIndex, ListsTheSelectionInOrderAsTheSelectionFileDoes)
  {
    std::string const path = std::string{KELO_PLUGIN_DIR} + "/libpersistindex.so";
    // RTLD_NOW resolves the library's function symbols during the call, so a map that needed a
    // symbol of the dictionary it does not link would fail here and not later.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Capabilities = void (*)(char const**&, int&);
    // dlsym looks for the exact string, so the function is found just when it is exported with C
    // linkage; a mangled C++ name would give null.
    auto const caps = reinterpret_cast<Capabilities>(dlsym(lib, "SEAL_CAPABILITIES"));
    ASSERT_NE(caps, nullptr) << "SEAL_CAPABILITIES is not exported under its plain name";
    char const** names = nullptr;
    int n = 0;
    // Both arguments are references that the function fills: the array of names and its length.
    caps(names, n);
    // Fatal on a mismatch, as are the null checks above and the count of the file below, because
    // the loop indexes names and file up to kSelected.
    ASSERT_EQ(n, static_cast<int>(kSelected));
    auto const file = selectionFile();
    ASSERT_EQ(file.size(), kSelected) << "classes_def.xml";
    for (std::size_t i = 0; i < kSelected; ++i) {
      SCOPED_TRACE(kSelection[i].name);
      EXPECT_EQ(std::string{names[i]}, std::string{"LCGReflex/"} + kSelection[i].name);
      EXPECT_EQ(file[i].first, kSelection[i].name);
      // For kelopyx::DAQHit the file must say "14"; for std::vector<kelopyx::DAQHit> it must say
      // nothing, although its row has version 1.
      EXPECT_EQ(file[i].second, kSelection[i].versionInSelection ? std::to_string(kSelection[i].version) : "");
    }
    // The map itself needs nothing of the dictionary.
    EXPECT_FALSE(kelo::testing::isLibraryLoaded("libpersistreflect.so"));
    // Closed last, since the strings in names can lie in the library's own memory.
    dlclose(lib);
  }

  // Must run before any other test that uses a class of the dictionary, because whether the
  // library is loaded is a state of the whole process. The definition order provides that: the
  // test above does not load it, and this one is the first of its suite. First come the answers
  // from the map alone, then the look-ups that load the library, then the checks against the C++
  // types.
  TEST(PersistDictionary, EveryClassIsFoundThroughTheMapWithItsVersionAndName)
  {
    // The map answers without loading the dictionary.
    for (auto const& s : kSelection)
      EXPECT_TRUE(TClass::GetClassSharedLibs(s.name).ends_with("/libpersistreflect.so")) << s.name;
    EXPECT_FALSE(kelo::testing::isLibraryLoaded("libpersistreflect.so"));

    for (auto const& s : kSelection) {
      // The first pass of this loop is what loads the dictionary; the check after the loop relies
      // on it.
      TClass const* cl = TClass::GetClass(s.name);
      ASSERT_NE(cl, nullptr) << s.name;
      EXPECT_STREQ(cl->GetName(), s.name);
      EXPECT_EQ(cl->GetClassVersion(), s.version) << s.name;
    }
    EXPECT_TRUE(kelo::testing::isLibraryLoaded("libpersistreflect.so"));

    // Not a class of the selection, yet it has to be found as well, because the offsets below are
    // measured against it.
    TClass const* edProduct = classNamed("art::EDProduct");
    // Expands to one call of the inner lambda per index, 0 to 63, run in order by the comma fold.
    // A template is needed since T differs from call to call.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
        [&] {
          using T = std::tuple_element_t<I, SelectedTypes>;
          char const* name = kSelection[I].name;
          SCOPED_TRACE(name);
          // This ties the two lists together: if two types in SelectedTypes were swapped, their
          // names would no longer match the rows.
          EXPECT_EQ(TClass::NormalizedName(typeid(T)), name);
          TClass const* cl = TClass::GetClass(typeid(T));
          // Looking up by type and by name must lead to the same TClass object, not merely to
          // equal ones.
          EXPECT_EQ(cl, TClass::GetClass(name));
          // Leaves the lambda of this one type; the fold goes on with the next.
          if (cl == nullptr) return;
          EXPECT_EQ(*cl->GetTypeInfo(), typeid(T));
          if constexpr (std::is_base_of_v<art::EDProduct, T>) {
            T const w;
            // The compiler's own answer: the distance in bytes between the object and its
            // EDProduct part, taken from a real object. The dictionary has to report the same
            // number, or a pointer to the base would be formed at the wrong address.
            auto const offset = reinterpret_cast<char const*>(static_cast<art::EDProduct const*>(&w)) -
                                reinterpret_cast<char const*>(&w);
            EXPECT_EQ(cl->GetBaseClassOffset(edProduct), offset);
          }
          else {
            // -1 stands for a class that does not have this base; 0 would be a valid offset.
            EXPECT_EQ(cl->GetBaseClassOffset(edProduct), -1);
          }
          // A default object made by the class goes out and comes back,
          // taking exactly the bytes it wrote.
          Owned a{*cl};
          Bytes const bytes = write(*cl, a.obj);
          Owned b{*cl};
          read(*cl, b.obj, bytes);
          // The objects are known just as void*, so they cannot be compared directly; writing the
          // second one again and comparing bytes takes the place of an equality test.
          EXPECT_EQ(write(*cl, b.obj), bytes);
        }(),
        ...);
    }(std::make_index_sequence<kSelected>{});
  }

  // ---- records and values, member by member -------------------------------
  //
  // Each case writes the bytes of one object by hand, every member a value
  // of its own, as the layout is: the class version, then every member in
  // order (value classes nested with their own version); references and
  // associations as the framework's types are laid out.  The dictionary
  // reads them, the accessors must give each value back, and writing the
  // object again must give the same bytes (which also covers members
  // without an accessor: DAQHit's detector id, the TDCs' frac where the
  // accessor gives only val).

  void version(TBuffer& b, char const* cls) { b.WriteVersion(classNamed(cls)); }
  // Writes a TDC as it stands inside other records: the version, eight bytes of val, one byte of
  // frac.
  void tdc(TBuffer& b, std::uint64_t val, std::uint8_t frac)
  {
    version(b, "kelopyx::TDC");
    b << val << frac;
  }
  // For the value classes that hold one 16-bit number: ADC, Plane and Cell. The parameter type
  // fixes the width, so callers may pass plain integers.
  void u16(TBuffer& b, char const* cls, std::uint16_t v)
  {
    version(b, cls);
    b << v;
  }

  // The RefCore part goes through the framework's own dictionary and is not spelled out by hand;
  // the 64-bit key follows it. The getter is null, as there is no event to read products from.
  void ptr(TBuffer& b, UInt_t id, ULong64_t key)
  {
    art::RefCore core{art::ProductID{id}, nullptr};
    classNamed("art::RefCore")->Streamer(&core, b);
    b << key;
  }

  // One hand-made record: bytes writes it and check looks at the object read from it. The object
  // is passed as void const* so that cases of different classes fit in one vector.
  struct MemberCase {
    char const* cls;
    std::function<void(TBuffer&)> bytes;
    std::function<void(void const*)> check;
  };

  // Wraps a check on T as a check on void const*. The cast is not verified, so T has to be the
  // class that cls names in the same case. f is captured by value because the wrapper outlives
  // this call.
  template <typename T>
  std::function<void(void const*)> as(std::function<void(T const&)> f)
  {
    return [f](void const* p) { f(*static_cast<T const*>(p)); };
  }

  // Builds the cases without touching a dictionary: classes are looked up when a bytes function
  // runs.
  std::vector<MemberCase> memberCases()
  {
    return {
      {"kelopyx::TDC", [](TBuffer& b) { tdc(b, 0x0123456789ABCDEFull, 50); },
       as<TDC>([](TDC const& t) {
         // All eight bytes of the value differ, so a wrong byte order or a shortened read would
         // show.
         EXPECT_EQ(t.val, 0x0123456789ABCDEFull);
         EXPECT_EQ(t.frac, 50);
       })},
      {"kelopyx::ADC", [](TBuffer& b) { u16(b, "kelopyx::ADC", 4095); },
       as<ADC>([](ADC const& a) { EXPECT_EQ(a.val, 4095); })},
      {"kelopyx::Plane", [](TBuffer& b) { u16(b, "kelopyx::Plane", 0xFFFE); },
       as<Plane>([](Plane const& p) { EXPECT_EQ(p.val, 0xFFFE); })},
      {"kelopyx::Cell", [](TBuffer& b) { u16(b, "kelopyx::Cell", 383); },
       as<Cell>([](Cell const& c) { EXPECT_EQ(c.val, 383); })},
      {"kelopyx::View",
       [](TBuffer& b) {
         version(b, "kelopyx::View");
         // The explicit type matters, because it selects how many bytes go out: a plain 2 is an
         // int and would take four.
         b << std::uint8_t{2};
       },
       as<View>([](View const& v) { EXPECT_EQ(v.val, 2); })},
      {"kelopyx::DCM",
       [](TBuffer& b) {
         version(b, "kelopyx::DCM");
         // Above the range of a signed 32-bit number, so that a signed conversion on the way would
         // show.
         b << std::uint32_t{0xDC000017};
       },
       as<DCM>([](DCM const& d) { EXPECT_EQ(d.val, 0xDC000017u); })},
      {"kelopyx::TriggerMask",
       [](TBuffer& b) {
         version(b, "kelopyx::TriggerMask");
         // The check compares with the enumerator, which therefore has to be 29 too; a renumbered
         // trigger would fail here.
         b << std::uint32_t{29};
       },
       as<TriggerMask>([](TriggerMask const& m) { EXPECT_EQ(m.val, quill::TRIG_ID_DATA_MOON); })},
      {"kelopyx::DAQHit",
       [](TBuffer& b) {
         // A single hit carries six versions of 2 bytes, its own and those of Plane, Cell, View,
         // ADC and TDC, and 4 + 4 + 2 + 2 + 1 + 2 + 9 + 1 = 25 bytes of members, so 37 bytes in
         // all.
         version(b, "kelopyx::DAQHit");
         b << std::int32_t{-7} << std::uint32_t{0x00C0FFEE};
         u16(b, "kelopyx::Plane", 896);
         u16(b, "kelopyx::Cell", 95);
         version(b, "kelopyx::View");
         b << std::uint8_t{1};
         u16(b, "kelopyx::ADC", 1234);
         tdc(b, 0x1122334455667788ull, 50);
         b << true;
       },
       as<DAQHit>([](DAQHit const& h) {
         EXPECT_EQ(h.Chan(), 0x00C0FFEEu);
         EXPECT_EQ(h.Plane().val, 896);
         EXPECT_EQ(h.Cell().val, 95);
         EXPECT_EQ(h.View().val, 1);
         EXPECT_EQ(h.ADC().val, 1234);
         EXPECT_EQ(h.TDC().val, 0x1122334455667788ull);
         EXPECT_EQ(h.TDC().frac, 50);
         EXPECT_TRUE(h.FEBOverflowError());
       })},
      {"kelopyx::TriggerDecision",
       [](TBuffer& b) {
         version(b, "kelopyx::TriggerDecision");
         tdc(b, 0xA000000000000001ull, 50);
         // The duration is stored as a full TDC with a frac of its own, although duration() gives
         // a plain number.
         tdc(b, 640, 7);
         version(b, "kelopyx::TriggerMask");
         // The negative value shows that the last member is signed; mask and prescale before it
         // are unsigned 32-bit numbers.
         b << std::uint32_t{20} << std::uint32_t{1000} << std::int64_t{-0x0102030405060708ll};
       },
       as<TriggerDecision>([](TriggerDecision const& d) {
         EXPECT_EQ(d.start(), 0xA000000000000001ull);
         EXPECT_EQ(d.duration(), 640u);
         EXPECT_EQ(d.mask(), quill::TRIG_ID_DATA_SLOWMONO);
         EXPECT_EQ(d.prescale(), 1000u);
         EXPECT_EQ(d.extra_info(), -0x0102030405060708ll);
       })},
      {"kelopyx::Track",
       [](TBuffer& b) {
         version(b, "kelopyx::Track");
         // The f suffix makes each number four bytes long; without it a double of eight would go
         // out. The values are exact in binary, so the checks can use equality.
         b << std::uint8_t{2} << 1.25f << -3.5f << 17.0f;
         tdc(b, 1000001, 0);
         b << 42.75f << 301.5f;
         tdc(b, 1000999, 50);
       },
       as<Track>([](Track const& t) {
         EXPECT_EQ(t.View(), 2);
         EXPECT_EQ(t.InverseBeta(), 1.25f);
         EXPECT_EQ(t.StartV(), -3.5f);
         EXPECT_EQ(t.StartZ(), 17.0f);
         EXPECT_EQ(t.StartT().val, 1000001u);
         EXPECT_EQ(t.EndV(), 42.75f);
         EXPECT_EQ(t.EndZ(), 301.5f);
         EXPECT_EQ(t.EndT().val, 1000999u);
         EXPECT_EQ(t.EndT().frac, 50);
       })},
      {"kelopyx::Track3D",
       [](TBuffer& b) {
         version(b, "kelopyx::Track3D");
         // The two end points are six bare doubles, x, y, z of the start and then of the end, with
         // no version between them. The view is a signed 32-bit number here, unlike the single
         // byte in Track.
         b << true << std::int32_t{-2} << 1.5 << -2.25 << 3.125 << 100.5 << 200.75 << -300.875;
       },
       as<Track3D>([](Track3D const& t) {
         EXPECT_TRUE(t.Is3D());
         EXPECT_EQ(t.View(), -2);
         EXPECT_EQ(t.Start().X(), 1.5);
         EXPECT_EQ(t.Start().Y(), -2.25);
         EXPECT_EQ(t.Start().Z(), 3.125);
         EXPECT_EQ(t.End().X(), 100.5);
         EXPECT_EQ(t.End().Y(), 200.75);
         EXPECT_EQ(t.End().Z(), -300.875);
       })},
      {"kelopyx::Cluster",
       [](TBuffer& b) {
         version(b, "kelopyx::Cluster");
         // The order is low X, low Y, high X, high Y, so both low cells come before both high
         // ones. The running numbers 11 to 22 make any two swapped members show.
         u16(b, "kelopyx::Cell", 11);
         u16(b, "kelopyx::Cell", 12);
         u16(b, "kelopyx::Cell", 13);
         u16(b, "kelopyx::Cell", 14);
         u16(b, "kelopyx::Plane", 15);
         u16(b, "kelopyx::Plane", 16);
         tdc(b, 17, 1);
         tdc(b, 18, 2);
         b << std::uint32_t{19} << std::int32_t{-20} << std::int32_t{21} << std::int32_t{-22};
       },
       as<Cluster>([](Cluster const& c) {
         EXPECT_EQ(c.LowCellX().val, 11);
         EXPECT_EQ(c.LowCellY().val, 12);
         EXPECT_EQ(c.HighCellX().val, 13);
         EXPECT_EQ(c.HighCellY().val, 14);
         EXPECT_EQ(c.LowPlane().val, 15);
         EXPECT_EQ(c.HighPlane().val, 16);
         EXPECT_EQ(c.EarliestTDC().val, 17u);
         EXPECT_EQ(c.EarliestTDC().frac, 1);
         EXPECT_EQ(c.LatestTDC().val, 18u);
         EXPECT_EQ(c.LatestTDC().frac, 2);
         EXPECT_EQ(c.TotalADC(), 19u);
         EXPECT_EQ(c.WidthX(), -20);
         EXPECT_EQ(c.WidthY(), 21);
         EXPECT_EQ(c.Extent(), -22);
       })},
      {"kelopyx::EventHeader",
       [](TBuffer& b) {
         version(b, "kelopyx::EventHeader");
         // The members are packed without padding: 8 + 8 + 1 + 8 + 4 = 29 bytes after the version.
         b << std::uint64_t{0x0FEDCBA987654321ull} << std::uint64_t{4242} << true << std::uint64_t{123456789}
           << std::uint32_t{33};
       },
       as<EventHeader>([](EventHeader const& h) {
         EXPECT_EQ(h.timeStart, 0x0FEDCBA987654321ull);
         EXPECT_EQ(h.eventNumber, 4242u);
         EXPECT_TRUE(h.missingData);
         EXPECT_EQ(h.totalBytes, 123456789u);
         EXPECT_EQ(h.datablockCount, 33u);
       })},
      {"kelopyx::CompareDAQHit<kelopyx::TDC>", [](TBuffer& b) { version(b, "kelopyx::CompareDAQHit<kelopyx::TDC>"); },
       [](void const*) {}},
      // References: the framework's RefCore, then the key.
      {"art::Ptr<kelopyx::Track>", [](TBuffer& b) { ptr(b, 3, 0x0000000500000004ull); },
       as<art::Ptr<Track>>([](art::Ptr<Track> const& p) {
         EXPECT_EQ(p.id(), art::ProductID{3});
         // The key has a part above 32 bits, 5, and one below, 4, so that cutting it to 32 bits
         // would show.
         EXPECT_EQ(p.key(), 0x0000000500000004ull);
       })},
      {"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void>",
       [](TBuffer& b) {
         version(b, "art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void>");
         // The number of associations, not of references: each one is a left and a right
         // reference, so four follow.
         b << UInt_t{2};
         ptr(b, 8, 1);
         ptr(b, 9, 0);
         ptr(b, 8, 0);
         ptr(b, 9, 2);
       },
       as<Assns<HitList, Cluster>>([](Assns<HitList, Cluster> const& a) {
         ASSERT_EQ(a.size(), 2u);
         EXPECT_EQ(a[0].first, (art::Ptr<HitList>{art::ProductID{8}, 1, nullptr}));
         EXPECT_EQ(a[0].second, (art::Ptr<Cluster>{art::ProductID{9}, 0, nullptr}));
         EXPECT_EQ(a[1].first, (art::Ptr<HitList>{art::ProductID{8}, 0, nullptr}));
         EXPECT_EQ(a[1].second, (art::Ptr<Cluster>{art::ProductID{9}, 2, nullptr}));
       })},
    };
  }

  // Starts from bytes made by hand, not by the dictionary. A round trip alone would miss a mistake
  // that reading and writing share, such as two members swapped in both.
  TEST(PersistDictionary, RecordsValuesAndReferencesComeBackMemberByMember)
  {
    for (auto const& c : memberCases()) {
      SCOPED_TRACE(c.cls);
      TClass const& cl = *classNamed(c.cls);
      TBuffer expected;
      c.bytes(expected);
      Owned o{cl};
      read(cl, o.obj, bytesOf(expected));
      c.check(o.obj);
      EXPECT_EQ(write(cl, o.obj), bytesOf(expected));
    }
  }

  // ---- collections -----------------------------------------------------------

  void expectSameHits(HitList const& a, HitList const& b)
  {
    // Fatal in this helper alone: it stops the loop from running past the shorter list, but the
    // calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Just the members that someHits sets are compared.
      EXPECT_EQ(a[i].TDC().val, b[i].TDC().val) << i;
      EXPECT_EQ(a[i].TDC().frac, b[i].TDC().frac) << i;
      EXPECT_EQ(a[i].ADC().val, b[i].ADC().val) << i;
      EXPECT_EQ(a[i].Plane().val, b[i].Plane().val) << i;
    }
  }

  // Makes n different hits that depend on the index alone, so a shorter list equals the start of a
  // longer one. Hit 2, for example, has time 1074, frac 0, ADC 102 and plane 14.
  HitList someHits(std::size_t n)
  {
    HitList hits;
    for (std::size_t i = 0; i < n; ++i) {
      TDC t{1000 + 37 * i};
      t.frac = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 50);
      hits.emplace_back(t, ADC{static_cast<std::uint16_t>(100 + i)}, Plane{static_cast<std::uint16_t>(7 * i)});
    }
    return hits;
  }

  TEST(PersistDictionary, HitListsAndGroupedHitListsKeepHitsAndBoundaries)
  {
    HitList const hits = someHits(5);
    expectSameHits(roundTrip(hits), hits);
    // The versions of DAQHit and its five value classes come once, before
    // the first hit; each hit then takes its members' 25 bytes alone, in
    // the list and in the slices alike.
    {
      auto const* cl = classNamed("std::vector<kelopyx::DAQHit>");
      HitList copy = hits;
      // A 4-byte count, six 2-byte versions and five hits: 4 + 12 + 125 = 141 bytes.
      EXPECT_EQ(write(*cl, &copy).size(), 4u + 6 * 2 + 5 * 25);
      std::vector<HitList> lists{someHits(2), someHits(3)};
      // The outer count, then for each inner list its count and hits; the versions stand before
      // the first hit and are not repeated in the second list: 4 + 4 + 12 + 50 + 4 + 75 = 149
      // bytes.
      EXPECT_EQ(write(*classNamed("std::vector<std::vector<kelopyx::DAQHit> >"), &lists).size(),
                4u + 4 + 6 * 2 + 2 * 25 + 4 + 3 * 25);
    }

    // The empty list in the middle has to keep its place and must not disturb the reading of the
    // one after it.
    std::vector<HitList> const slices{someHits(2), {}, someHits(3)};
    auto const slicesBack = roundTrip(slices);
    ASSERT_EQ(slicesBack.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
      expectSameHits(slicesBack[i], slices[i]);

    // Groups [0,2) [2,2) [2,5) of one list; a list without boundaries; and
    // the wrapper of a vector of them, as the event holds it.
    art::Wrapper<std::vector<TDCGroups>> w{std::make_unique<std::vector<TDCGroups>>(
      std::vector<TDCGroups>{TDCGroups{hits.begin(), hits.end(), {0, 2, 2, 5}}, TDCGroups{}})};
    auto const back = roundTrip(w);
    ASSERT_TRUE(back.present);
    ASSERT_EQ(back.obj.size(), 2u);
    TDCGroups const& g = back.obj[0];
    expectSameHits(g.get(), hits);
    ASSERT_EQ(g.n_groups(), 3u);
    EXPECT_EQ(g.group_size(0), 2u);
    EXPECT_EQ(g.group_size(1), 0u);
    EXPECT_EQ(g.group_size(2), 3u);
    expectSameHits(g.get(2), HitList(hits.begin() + 2, hits.end()));
    EXPECT_EQ(back.obj[1].n_groups(), 0u);
    EXPECT_TRUE(back.obj[1].get().empty());

    // Just the hits and boundaries are looked at: these hits have no channel map, so asking for
    // DCM values would fail.
    DCMGroups const byDCM{hits.begin(), hits.begin() + 1, {0, 1}};
    auto const dcmBack = roundTrip(byDCM);
    EXPECT_EQ(dcmBack.n_groups(), 1u);
    expectSameHits(dcmBack.get(), HitList(hits.begin(), hits.begin() + 1));

    // A wrapper without a product stays without one.
    EXPECT_FALSE(roundTrip(art::Wrapper<std::vector<Track>>{}).present);
  }

  TEST(PersistDictionary, ReferencesAndAssociationsKeepIdentitiesKeysAndOrder)
  {
    // No reading context is installed: identities come back as written,
    // with no getter.
    using A = Assns<Track, HitList>;
    A a;
    // The keys of the two tracks descend, 1 and then 0, so a reader that sorted the associations
    // would be caught. The third one joins a null reference to a product id and a key chosen
    // large.
    a.addSingle(art::Ptr<Track>{art::ProductID{3}, 1, nullptr}, art::Ptr<HitList>{art::ProductID{4}, 0, nullptr});
    a.addSingle(art::Ptr<Track>{art::ProductID{3}, 0, nullptr}, art::Ptr<HitList>{art::ProductID{4}, 7, nullptr});
    a.addSingle(art::Ptr<Track>{}, art::Ptr<HitList>{art::ProductID{0xFFFFFFFFu}, 0xFFFFFFFFFFull, nullptr});
    art::Wrapper<A> const w{std::make_unique<A>(a)};
    auto const back = roundTrip(w);
    ASSERT_TRUE(back.present);
    ASSERT_EQ(back.obj.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(back.obj[i].first, a[i].first);
      EXPECT_EQ(back.obj[i].second, a[i].second);
      EXPECT_EQ(back.obj[i].first.key(), a[i].first.key());
      EXPECT_EQ(back.obj[i].first.productGetter(), nullptr);
    }
    EXPECT_TRUE(back.obj[2].first.isNull());

    PtrPair<HitList, TriggerDecision> const pair{art::Ptr<HitList>{art::ProductID{9}, 2, nullptr},
                                                 art::Ptr<TriggerDecision>{art::ProductID{10}, 5, nullptr}};
    auto const pairBack = roundTrip(pair);
    EXPECT_EQ(pairBack.first, pair.first);
    EXPECT_EQ(pairBack.second, pair.second);
  }

  // ---- bad bytes ---------------------------------------------------------------

  TEST(PersistDictionary, TruncatedBytesGiveTBufferErrorAtEveryLength)
  {
    art::Wrapper<HitList> w{std::make_unique<HitList>(someHits(3))};
    TClass const& cl = *classNamed(TClass::NormalizedName(typeid(w)));
    Bytes const whole = write(cl, &w);
    // Covers every proper prefix, the empty one included. The full length is left out, since it
    // reads without error.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      // An exact copy, so that the data really ends at the cut and the remaining bytes are not
      // there to be read by mistake.
      Bytes const cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_THROW(
        {
          Owned o{cl};
          TBuffer b{std::span<std::byte const>{cut}};
          cl.Streamer(o.obj, b);
        },
        TBufferError)
        << "cut to " << n << " of " << whole.size() << " bytes";
    }
  }

  TEST(PersistDictionary, HostileCountsAndVersionsGiveTBufferErrorNamingTheClass)
  {
    // The largest 32-bit count. It has to be refused as not covered by the bytes that follow,
    // before memory is reserved for it: a std::bad_alloc would not be caught by readError.
    constexpr UInt_t kHuge = 0xFFFFFFFFu;
    struct Case {
      char const* cls;
      std::function<void(TBuffer&)> bytes;
      // Text that the message must contain. For a wrapper this can be the product inside it, where
      // the reading stopped.
      std::string mentions;
    };
    std::vector<Case> const cases{
      {"std::vector<kelopyx::DAQHit>", [](TBuffer& b) { b << kHuge; }, "std::vector<kelopyx::DAQHit>"},
      {"std::vector<std::vector<kelopyx::DAQHit> >", [](TBuffer& b) { b << kHuge; },
       "std::vector<std::vector<kelopyx::DAQHit> >"},
      // Two hits announced, the bytes of one there.
      {"std::vector<kelopyx::DAQHit>",
       [](TBuffer& b) {
         b << UInt_t{2};
         DAQHit h;
         TClass::GetClass("kelopyx::DAQHit")->Streamer(&h, b);
       },
       "std::vector<kelopyx::DAQHit>"},
      {"kelopyx::GroupedHitList<kelopyx::TDC>",
       [](TBuffer& b) {
         version(b, "kelopyx::GroupedHitList<kelopyx::TDC>");
         b << kHuge;
       },
       "kelopyx::GroupedHitList<kelopyx::TDC>"},
      // No hits, but a boundary count beyond the bytes.
      {"kelopyx::GroupedHitList<kelopyx::DCM>",
       [](TBuffer& b) {
         version(b, "kelopyx::GroupedHitList<kelopyx::DCM>");
         // Announces 1,048,576 boundaries and supplies eight bytes. The hit count of 0 comes
         // first, so that the reader gets as far as the boundaries.
         b << UInt_t{0} << UInt_t{1 << 20} << std::uint64_t{0};
       },
       "kelopyx::GroupedHitList<kelopyx::DCM>"},
      {"art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>",
       [](TBuffer& b) {
         version(b, "art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>");
         b << kHuge;
       },
       "art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>"},
      {"art::Wrapper<std::vector<kelopyx::Cluster> >",
       [](TBuffer& b) {
         version(b, "art::Wrapper<std::vector<kelopyx::Cluster> >");
         // The wrapper's own bytes are valid, so the error has to come from the vector inside and
         // name that.
         b << true << kHuge;
       },
       "std::vector<kelopyx::Cluster>"},
      // A hit of another class version.
      {"kelopyx::DAQHit", [](TBuffer& b) { b << Version_t{13} << std::int32_t{0}; }, "kelopyx::DAQHit"},
      {"art::Wrapper<std::vector<kelopyx::Track> >", [](TBuffer& b) { b << Version_t{10} << true << UInt_t{0}; },
       "art::Wrapper<std::vector<kelopyx::Track> >"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.cls);
      TBuffer b;
      c.bytes(b);
      std::string const message = readError(c.cls, bytesOf(b));
      // Also fails when the bytes were accepted, since the message is empty then and contains none
      // of the names.
      EXPECT_NE(message.find(c.mentions), std::string::npos) << "message: \"" << message << "\"";
    }

    // A bool byte other than 0 or 1 in the wrapper's `present`.
    TBuffer b;
    version(b, "art::Wrapper<kelopyx::EventHeader>");
    b << std::uint8_t{2};
    // Asks just for an error, whatever its text. The byte has to be refused because a C++ bool may
    // hold no value but 0 or 1.
    EXPECT_NE(readError("art::Wrapper<kelopyx::EventHeader>", bytesOf(b)), "");
  }

} // namespace
