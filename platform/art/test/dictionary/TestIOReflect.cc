// The dictionary of the event I/O tests' products: std::vector<int>,
// std::vector<double>, art::Assns<int,double,void>, their wrappers and the
// Ptrs the association holds.  Built a second time with
// ARTTESTIO_ASSNS_VERSION set to another class version of the association,
// to stand for a build that does not read the files of this one.

#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/EDProduct.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Persistency/Common/RefCore.h"
#include "art/Persistency/Common/Wrapper.h"

#include "TBuffer.h"
#include "TClass.h"

#include <vector>

#ifndef ARTTESTIO_ASSNS_VERSION
// Only the class info of the association takes this number; the other classes register their own
// Class_Version() or kNoClassVersion.
#define ARTTESTIO_ASSNS_VERSION 11
#endif

namespace {

  using IntDoubleAssns = art::Assns<int, double>;

  // The address argument is ignored: the object always comes from the heap, which is what
  // deleteObject expects to release.
  template <typename T>
  void* newObject(void*)
  {
    return new T;
  }
  // The pointer must be the address of a T itself, as newObject returns it: a cast from void*
  // adjusts nothing for a base class.
  template <typename T>
  void deleteObject(void* p)
  {
    delete static_cast<T*>(p);
  }

  // Vectors of numbers: a count, then the values.
  template <typename T>
  void streamVector(TBuffer& b, void* p)
  {
    auto& v = *static_cast<std::vector<T>*>(p);
    if (b.IsReading()) {
      auto const n = b.ReadCount(sizeof(T), "std::vector elements");
      // ReadFastArray fills storage that already exists, so the vector gets its final size first;
      // elements it held before are overwritten or dropped.
      v.resize(n);
      b.ReadFastArray(v.data(), n);
    }
    else {
      b.WriteCount(v.size(), "std::vector elements");
      b.WriteFastArray(v.data(), v.size());
    }
  }

  // The lookup goes by C++ type, so it relies on the class info that g_dictionary holds for T.
  template <typename T>
  TClass const* classOf()
  {
    return TClass::GetClass(typeid(T));
  }

  // A Ptr: its version, its RefCore (the framework's streamer), its key.
  template <typename T>
  void streamPtr(TBuffer& b, void* p)
  {
    auto& ptr = *static_cast<art::Ptr<T>*>(p);
    TClass const* refCore = TClass::GetClass("art::RefCore");
    if (b.IsReading()) {
      b.ReadVersion(classOf<art::Ptr<T>>());
      // The Ptr is not filled in place: its identity and getter are read into a temporary RefCore,
      // then a new Ptr is built from these and the key. Writing takes the same parts in the same
      // order.
      art::RefCore core;
      refCore->Streamer(&core, b);
      ULong64_t key{};
      b >> key;
      ptr = art::Ptr<T>{core.id(), static_cast<std::size_t>(key), core.productGetter()};
    }
    else {
      b.WriteVersion(classOf<art::Ptr<T>>());
      art::RefCore core{ptr.id(), ptr.productGetter()};
      refCore->Streamer(&core, b);
      // The key is written as 64 bits whatever the width of std::size_t, matching the variable it
      // is read into.
      b << static_cast<ULong64_t>(ptr.key());
    }
  }

  // Each Ptr takes at least the RefCore's identity and its key (the
  // versions of Ptr and RefCore come with the first Ptr of a product only).
  constexpr std::size_t kMinPtrBytes = 4 + 8;

  // Layout: version, count, then a left and a right Ptr for each entry. Reading and writing must
  // keep this order, since nothing between the Ptrs tells them apart.
  void streamAssns(TBuffer& b, void* p)
  {
    auto& a = *static_cast<IntDoubleAssns*>(p);
    TClass const* left = classOf<art::Ptr<int>>();
    TClass const* right = classOf<art::Ptr<double>>();
    if (b.IsReading()) {
      b.ReadVersion(classOf<IntDoubleAssns>());
      // An entry is two Ptrs, so its minimum is 2 * (4 + 8) = 24 bytes.
      auto const n = b.ReadCount(2 * kMinPtrBytes, "art::Assns entries");
      // Entries are gathered in a local association and moved over at the end, so the target's old
      // content is replaced, not appended to, and stays untouched if a read throws.
      IntDoubleAssns read;
      read.reserve(n);
      for (UInt_t i = 0; i < n; ++i) {
        art::Ptr<int> l;
        art::Ptr<double> r;
        left->Streamer(&l, b);
        right->Streamer(&r, b);
        read.addSingle(l, r);
      }
      a = std::move(read);
    }
    else {
      b.WriteVersion(classOf<IntDoubleAssns>());
      b.WriteCount(a.size(), "art::Assns entries");
      for (auto const& [l, r] : a) {
        // The loop sees the entries as const, while Streamer takes a pointer it may write through,
        // hence the copies.
        auto lc = l;
        auto rc = r;
        left->Streamer(&lc, b);
        right->Streamer(&rc, b);
      }
    }
  }

  template <typename T>
  void streamWrapper(TBuffer& b, void* p)
  {
    auto& w = *static_cast<art::Wrapper<T>*>(p);
    TClass const* product = classOf<T>();
    if (b.IsReading()) {
      b.ReadVersion(classOf<art::Wrapper<T>>());
      b >> w.present;
    }
    else {
      b.WriteVersion(classOf<art::Wrapper<T>>());
      b << w.present;
    }
    // The product is streamed in both directions whatever the value of present, so an absent
    // product still has its default object in the buffer.
    product->Streamer(&w.obj, b);
  }

  // The streamer receives a bare void*, so the compiler cannot check that it belongs to T; each
  // caller must pair them correctly.
  template <typename T>
  void describe(ROOT::TGenericClassInfo& info, ClassStreamerFunc_t streamer)
  {
    info.SetNew(&newObject<T>);
    info.SetDelete(&deleteObject<T>);
    info.SetStreamerFunc(streamer);
  }

  // Measures where the EDProduct part lies inside a wrapper by comparing the two addresses in a
  // real object; 0 means that it sits at the very start.
  template <typename T>
  Int_t edProductOffset()
  {
    art::Wrapper<T> w;
    return static_cast<Int_t>(reinterpret_cast<char const*>(static_cast<art::EDProduct const*>(&w)) -
                              reinterpret_cast<char const*>(&w));
  }

  template <typename T>
  void describeWrapper(ROOT::TGenericClassInfo& info)
  {
    describe<art::Wrapper<T>>(info, &streamWrapper<T>);
    info.AddBase("art::EDProduct", edProductOffset<T>());
  }

  struct Dictionary {
    ROOT::TGenericClassInfo ints{"std::vector<int>", kNoClassVersion, typeid(std::vector<int>)};
    ROOT::TGenericClassInfo doubles{"std::vector<double>", kNoClassVersion, typeid(std::vector<double>)};
    ROOT::TGenericClassInfo intPtr{"art::Ptr<int>", art::Ptr<int>::Class_Version(), typeid(art::Ptr<int>)};
    ROOT::TGenericClassInfo doublePtr{"art::Ptr<double>", art::Ptr<double>::Class_Version(),
                                      typeid(art::Ptr<double>)};
    // The name spells out the third argument, void, which the alias IntDoubleAssns leaves to its
    // default.
    ROOT::TGenericClassInfo assns{"art::Assns<int,double,void>", ARTTESTIO_ASSNS_VERSION, typeid(IntDoubleAssns)};
    // The names of these infos, including the space in "> >", match the entries of the plug-in map
    // after their "LCGReflex/" prefix.
    ROOT::TGenericClassInfo intsWrapper{"art::Wrapper<std::vector<int> >", art::Wrapper<std::vector<int>>::Class_Version(),
                                        typeid(art::Wrapper<std::vector<int>>)};
    ROOT::TGenericClassInfo doublesWrapper{"art::Wrapper<std::vector<double> >",
                                           art::Wrapper<std::vector<double>>::Class_Version(),
                                           typeid(art::Wrapper<std::vector<double>>)};
    ROOT::TGenericClassInfo assnsWrapper{"art::Wrapper<art::Assns<int,double,void> >",
                                         art::Wrapper<IntDoubleAssns>::Class_Version(),
                                         typeid(art::Wrapper<IntDoubleAssns>)};

    Dictionary()
    {
      describe<std::vector<int>>(ints, &streamVector<int>);
      describe<std::vector<double>>(doubles, &streamVector<double>);
      describe<art::Ptr<int>>(intPtr, &streamPtr<int>);
      describe<art::Ptr<double>>(doublePtr, &streamPtr<double>);
      describe<IntDoubleAssns>(assns, &streamAssns);
      describeWrapper<std::vector<int>>(intsWrapper);
      describeWrapper<std::vector<double>>(doublesWrapper);
      describeWrapper<IntDoubleAssns>(assnsWrapper);
    }
  };

  // Constructed when the library is loaded, which sets up the class infos without any call; they
  // live as long as this object.
  Dictionary const g_dictionary;

}
