// libpersistreflect: the dictionary of the product types that our modules
// put into the event and that event files store, made from the selection
// in classes_def.xml (same types, same order, same class versions).  The
// plug-in map libpersistindex lists the same names; TClass::GetClass loads
// this library the first time one of them is needed, and the static
// registrations at the end of this file make the classes known.
//
// Layout of an object in the stream ("its version": the class version,
// which TBuffer writes only before the first object of the class in a
// product, so that a vector of hits carries the versions of DAQHit and its
// value classes once):
//   our record and value classes  their version, then every member in
//                                 declaration order (TVector3 as x, y, z)
//   std::vector<E>                the count, then the elements
//   std::pair<A, B>               first, then second (no version)
//   art::Ptr<T>                   the art::RefCore (through the framework's
//                                 streamer, which writes RefCore's version),
//                                 then the key as ULong64_t
//   art::Assns<L, R, void>        its version, the count, then each entry's
//                                 two Ptrs
//   art::Wrapper<T>               its version, `present`, then `obj` through
//                                 the class of T
// Reading never trusts a count: it is checked against the bytes left
// (TBuffer::ReadCount, with the smallest size an element can take) before
// anything is reserved.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/PersistFields.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"

#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/EDProduct.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Persistency/Common/RefCore.h"
#include "art/Persistency/Common/Wrapper.h"

#include "TBuffer.h"
#include "TClass.h"
#include "TVector3.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kelopyx::persist {

  namespace {

    // Bytes a count takes in the stream.  (A class version takes none in
    // the fewest bytes of an object: only the first object of its class in
    // a product carries it.)
    constexpr std::size_t kCountBytes = sizeof(UInt_t);

    // The class of each registered type, set when it registers (below).
    template <typename T>
    TClass* theClass = nullptr;

    // The name used in error texts. Before T has registered, theClass<T> is still null, and the
    // compiler's own name for the type is used instead, so that an error can be reported at any
    // time.
    template <typename T>
    char const* nameOf()
    {
      return theClass<T> != nullptr ? theClass<T>->GetName() : typeid(T).name();
    }

    // Passes one class version in the buffer's direction. theClass<T> must have been set by an
    // Entry<T> before this runs. The number read back is not used here: the members that follow
    // are read in the same way whatever it was, so the stream's layout must match the io functions
    // below.
    template <typename T>
    [[gnu::always_inline]] inline void version(TBuffer& b)
    {
      if (b.IsReading())
        b.ReadVersion(theClass<T>);
      else
        b.WriteVersion(theClass<T>);
    }

    // A buffer in which the versions of every class an object streams have
    // gone by: the elements of a vector of flat objects (below) after the
    // first.  Streaming through it skips the version look-ups, which would
    // find each version already there and add no bytes.
    struct VersionsKnown {
      // Holds a reference to the buffer, not a copy, so bytes passed through the wrapper advance
      // the same stream position. IsReading is repeated so that field() compiles for either kind
      // of buffer.
      TBuffer& b;
      Bool_t IsReading() const noexcept { return b.IsReading(); }
    };
    // Picked by overload when an io function runs with a VersionsKnown buffer: the same io code
    // then serves the first element and the later ones, and its version calls vanish for the later
    // ones.
    template <typename T>
    [[gnu::always_inline]] inline void version(VersionsKnown)
    {}

    // Gives field() the real TBuffer for its << and >>, whichever of the two buffer kinds it was
    // handed.
    [[gnu::always_inline]] inline TBuffer& bytes(TBuffer& b) { return b; }
    [[gnu::always_inline]] inline TBuffer& bytes(VersionsKnown k) { return k.b; }

    // How one type goes to and comes from the stream; `min` is the fewest
    // bytes an object of it takes there.
    template <typename T>
    struct Streamer;

    // One member, in the buffer's direction.
    template <typename Buf, typename T>
    [[gnu::always_inline]] inline void field(Buf& b, T& x)
    {
      // An enum travels as its underlying integer. Reading goes through a local of that integer
      // type and a cast; a value that matches no enumerator is not refused here.
      if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        if (b.IsReading()) {
          U v{};
          bytes(b) >> v;
          x = static_cast<T>(v);
        }
        else {
          bytes(b) << static_cast<U>(x);
        }
      }
      else if constexpr (std::is_arithmetic_v<T>) {
        // The number of bytes follows from the member's own type, as minBytes assumes with
        // sizeof(T). Changing the type of a persisted member therefore changes the layout in the
        // stream.
        if (b.IsReading())
          bytes(b) >> x;
        else
          bytes(b) << x;
      }
      else {
        // Everything else needs a Streamer specialisation. The primary template is only declared,
        // so a type without one stops the build instead of being written in some default way.
        Streamer<T>::io(b, x);
      }
    }

    // Flat: an object of the type streams the same classes whatever its
    // values (no counts, no references), so after the first element of a
    // vector every version it needs has gone by.
    template <typename T>
    constexpr bool flat()
    {
      // A Streamer opts in by declaring a member called flat; without one the type counts as not
      // flat. Vectors must stay out: in a slice list whose first slice is empty, no version of
      // DAQHit has gone by after element 0, so the second slice still has to carry it.
      if constexpr (std::is_enum_v<T> || std::is_arithmetic_v<T>)
        return true;
      else if constexpr (requires { Streamer<T>::flat; })
        return Streamer<T>::flat;
      else
        return false;
    }

    // The bound handed to ReadCount for each element. It must not exceed what an object can really
    // take, or a valid count would be refused; a smaller value merely makes the check looser.
    // Versions are left out for that reason, since later objects carry none.
    template <typename T>
    constexpr std::size_t minBytes()
    {
      if constexpr (std::is_enum_v<T> || std::is_arithmetic_v<T>)
        return sizeof(T);
      else
        return Streamer<T>::min;
    }

    // A TVector3 as its three components.
    template <typename Buf>
    void field(Buf& b, TVector3& v)
    {
      // Chosen over the general field() because its second parameter is the more specific one. The
      // components go through locals, since TVector3 gives them out by value; when writing, v
      // itself is left as it was.
      Double_t x = v.X(), y = v.Y(), z = v.Z();
      field(b, x);
      field(b, y);
      field(b, z);
      // The vector is set once all three components have arrived. When reading, the values taken
      // from v above are merely starting values that the stream overwrites.
      if (b.IsReading()) v.SetXYZ(x, y, z);
    }
    // Three 8-byte doubles, 24 bytes, which track3DMin counts once for each end of the track.
    constexpr std::size_t kVector3Bytes = 3 * sizeof(Double_t);

    // Element i of a vector: after the first, a flat element's versions
    // have all gone by.
    template <typename E>
    [[gnu::always_inline]] inline void elementField(TBuffer& b, E& e, std::size_t i)
    {
      // Take a vector of three hits: hit 0 goes through the plain buffer, which lets the versions
      // of DAQHit and of its value classes pass, while hits 1 and 2 go through VersionsKnown and
      // put down nothing but their members. Reader and writer take the same branch for the same
      // index, which keeps them in step.
      if constexpr (flat<E>()) {
        if (i != 0) {
          VersionsKnown known{b};
          field(known, e);
          return;
        }
      }
      // Reached by the first element, and by every element of a type that is not flat; TBuffer
      // then decides for each version whether it still has to be carried.
      field(b, e);
    }

    // A vector: the count, then the elements.  `what` names the class the
    // vector is (or is a member of) in errors.
    template <typename E, typename A>
    void vectorField(TBuffer& b, std::vector<E, A>& v, char const* what)
    {
      // With a minimum of 0 bytes, the bytes left would put no limit on the count.
      // CompareDAQHit<TDC>, whose minimum is 0, therefore cannot be the element of a vector.
      static_assert(minBytes<E>() > 0, "a vector of objects without bytes: the count could not be checked");
      if (b.IsReading()) {
        // The count is checked before memory is reserved for it. For a list of slices the minimum
        // is the 4-byte count of each inner vector, so with 100 bytes left a count above 25 cannot
        // be right.
        UInt_t const n = b.ReadCount(minBytes<E>(), what);
        // Reading replaces what the vector held; without the clear, the elements read would be
        // added behind the old ones.
        v.clear();
        v.reserve(n);
        for (UInt_t i = 0; i < n; ++i) {
          // The empty braces value-initialise the element before its members are read, and it
          // joins the vector when it is complete. The reserve above means that no element is moved
          // by growth.
          E e{};
          elementField(b, e, i);
          v.push_back(std::move(e));
        }
      }
      else {
        b.WriteCount(v.size(), what);
        for (std::size_t i = 0; i != v.size(); ++i)
          elementField(b, v[i], i);
      }
    }

    // ---- value classes: the version, then `val` (and the TDC's `frac`) ----

    template <typename V>
    struct ValueStreamer {
      // Counts val alone, without the class version. The type is flat because it streams one class
      // and a number of fixed size.
      static constexpr std::size_t min = minBytes<typename V::value_type>();
      static constexpr bool flat = true;
      template <typename Buf>
      static void io(Buf& b, V& v)
      {
        version<V>(b);
        field(b, v.val);
      }
    };

    // The sizes stand in for the list of members: when one changes, the build stops here, because
    // a member that the dictionary does not know would be neither written nor read.
    static_assert(sizeof(ADC) == 2 && sizeof(Plane) == 2 && sizeof(Cell) == 2 && sizeof(View) == 1 &&
                    sizeof(DCM) == 4 && sizeof(TriggerMask) == 4,
                  "a value class changed size: add its new member to the dictionary (PersistReflect.cc)");
    static_assert(sizeof(TDC) == 16,
                  "kelopyx::TDC changed size: add the new member to the dictionary (PersistReflect.cc)");

    // TDC has its own specialisation because ValueStreamer passes val alone, which would lose
    // frac. Both members count towards the minimum, and both must go in this order in either
    // direction.
    template <>
    struct Streamer<TDC> {
      static constexpr std::size_t min = sizeof(TDC::value_type) + sizeof(TDC::fraction_type);
      static constexpr bool flat = true;
      template <typename Buf>
      static void io(Buf& b, TDC& t)
      {
        version<TDC>(b);
        field(b, t.val);
        field(b, t.frac);
      }
    };
    // The remaining value classes have val as their one streamed member and take everything from
    // ValueStreamer.
    template <>
    struct Streamer<ADC> : ValueStreamer<ADC> {};
    template <>
    struct Streamer<Plane> : ValueStreamer<Plane> {};
    template <>
    struct Streamer<Cell> : ValueStreamer<Cell> {};
    template <>
    struct Streamer<View> : ValueStreamer<View> {};
    template <>
    struct Streamer<DCM> : ValueStreamer<DCM> {};
    template <>
    struct Streamer<TriggerMask> : ValueStreamer<TriggerMask> {};

  } // namespace

  // ---- record classes: the version, then every member in order ----------
  // (friends of the records with private members)

  struct Fields {
    // The minimums add up the members that the matching io function below streams, so a member
    // added there must be added here too. They are sums of stream bytes, not sizeof of the record,
    // which may include padding. For Track3D the sum is 1 + 4 + 2 * 24 = 53 bytes, against 56 in
    // memory.
    static constexpr std::size_t daqHitMin = sizeof(std::int32_t) + sizeof(loom::dchan) +
                                             minBytes<Plane>() + minBytes<Cell>() + minBytes<View>() +
                                             minBytes<ADC>() + minBytes<TDC>() + sizeof(bool);
    static constexpr std::size_t decisionMin = 2 * minBytes<TDC>() + minBytes<TriggerMask>() +
                                               sizeof(std::uint32_t) + sizeof(std::int64_t);
    static constexpr std::size_t trackMin =
      sizeof(std::uint8_t) + 5 * sizeof(float) + 2 * minBytes<TDC>();
    static constexpr std::size_t track3DMin = sizeof(bool) + sizeof(std::int32_t) + 2 * kVector3Bytes;
    static constexpr std::size_t clusterMin = 4 * minBytes<Cell>() + 2 * minBytes<Plane>() +
                                              2 * minBytes<TDC>() + sizeof(std::uint32_t) + 3 * sizeof(std::int32_t);
    // Two 4-byte counts, one for the hits and one for the boundaries: a list without hits and
    // without boundaries takes these 8 bytes and no more.
    static constexpr std::size_t groupedMin = 2 * kCountBytes;

    // Declared for either buffer kind, so that a hit after the first in a vector runs through the
    // same code with VersionsKnown. The bodies follow further down, once the Streamer
    // specialisations they rely on are in place.
    template <typename Buf>
    static void io(Buf& b, DAQHit& h);
    template <typename Buf>
    static void io(Buf& b, TriggerDecision& d);
    template <typename Buf>
    static void io(Buf& b, Track& t);
    template <typename Buf>
    static void io(Buf& b, Track3D& t);
    template <typename Buf>
    static void io(Buf& b, Cluster& c);
    // Takes a plain TBuffer only: a grouped list varies in length and is not flat, so it is never
    // passed through VersionsKnown.
    template <typename VAL>
    static void io(TBuffer& b, GroupedHitList<VAL>& g);
  };

  namespace {

    // The record streamers forward to Fields, because that struct is the friend with access to the
    // private members. They must stand before any use that would instantiate them, such as a
    // vector of the record.
    template <>
    struct Streamer<DAQHit> {
      static constexpr std::size_t min = Fields::daqHitMin;
      static constexpr bool flat = true;
      template <typename Buf>
      static void io(Buf& b, DAQHit& h) { Fields::io(b, h); }
    };
    template <>
    struct Streamer<TriggerDecision> {
      static constexpr std::size_t min = Fields::decisionMin;
      static constexpr bool flat = true;
      template <typename Buf>
      static void io(Buf& b, TriggerDecision& d) { Fields::io(b, d); }
    };
    template <>
    struct Streamer<Track> {
      static constexpr std::size_t min = Fields::trackMin;
      static constexpr bool flat = true;
      template <typename Buf>
      static void io(Buf& b, Track& t) { Fields::io(b, t); }
    };
    template <>
    struct Streamer<Track3D> {
      static constexpr std::size_t min = Fields::track3DMin;
      static constexpr bool flat = true;
      template <typename Buf>
      static void io(Buf& b, Track3D& t) { Fields::io(b, t); }
    };
    template <>
    struct Streamer<Cluster> {
      static constexpr std::size_t min = Fields::clusterMin;
      static constexpr bool flat = true;
      template <typename Buf>
      static void io(Buf& b, Cluster& c) { Fields::io(b, c); }
    };
    // There is no flat member here, on purpose for the format: if the first list of a vector has
    // no hits, the versions of DAQHit and its value classes have not gone by, and a later list
    // must be able to carry them.
    template <typename VAL>
    struct Streamer<GroupedHitList<VAL>> {
      static constexpr std::size_t min = Fields::groupedMin;
      static void io(TBuffer& b, GroupedHitList<VAL>& g) { Fields::io(b, g); }
    };

    // On the usual 64-bit layout the 40 bytes are 8 + 8, then 1 for the flag with 7 of padding,
    // then 8, then 4 with 4 of padding.
    static_assert(sizeof(EventHeader) == 40,
                  "kelopyx::EventHeader changed size: add the new member to the dictionary (PersistReflect.cc)");
    template <>
    struct Streamer<EventHeader> {
      // 3 * 8 + 1 + 4 = 29 bytes, fewer than the record takes in memory, because members are
      // streamed one by one and padding is not.
      static constexpr std::size_t min = 3 * sizeof(std::uint64_t) + sizeof(bool) + sizeof(std::uint32_t);
      // The members are public, so no detour through Fields is needed. The order is that of the
      // declaration and is the same for writing and reading; swapping two lines would make
      // existing data come back in the wrong members.
      static void io(TBuffer& b, EventHeader& h)
      {
        version<EventHeader>(b);
        field(b, h.timeStart);
        field(b, h.eventNumber);
        field(b, h.missingData);
        field(b, h.totalBytes);
        field(b, h.datablockCount);
      }
    };

    // The ordering functor has no members: its version only.
    static_assert(std::is_empty_v<CompareDAQHit<TDC>>,
                  "kelopyx::CompareDAQHit<kelopyx::TDC> has members now: add them to the dictionary (PersistReflect.cc)");
    // After the first object in a product, the functor puts no bytes into the stream at all, hence
    // a minimum of 0.
    template <>
    struct Streamer<CompareDAQHit<TDC>> {
      static constexpr std::size_t min = 0;
      static void io(TBuffer& b, CompareDAQHit<TDC>&) { version<CompareDAQHit<TDC>>(b); }
    };

    // ---- standard containers and pairs: no version ----------------------

    template <typename E>
    struct Streamer<std::vector<E>> {
      // An empty vector is just its count. Nested vectors work through the same specialisation:
      // field() on an inner vector comes back here.
      static constexpr std::size_t min = kCountBytes;
      static void io(TBuffer& b, std::vector<E>& v) { vectorField(b, v, nameOf<std::vector<E>>()); }
    };

    template <typename A, typename B>
    struct Streamer<std::pair<A, B>> {
      // The pair adds nothing of its own, so its minimum is the sum of both sides; for two Ptrs
      // that is 12 + 12 = 24 bytes.
      static constexpr std::size_t min = minBytes<A>() + minBytes<B>();
      static void io(TBuffer& b, std::pair<A, B>& p)
      {
        field(b, p.first);
        field(b, p.second);
      }
    };

    // ---- framework types -------------------------------------------------

    // The framework's streamer of art::RefCore (registered by libart, which
    // this library links): found on first use and kept.
    std::atomic<TClass*> refCoreClass{nullptr};

    // Two threads may both find the pointer null and both do the look-up; the atomic makes that
    // harmless, and the release store paired with the acquire load lets a thread that sees the
    // pointer also see what it points to. On failure nothing is stored, so the next call looks
    // again.
    TClass& refCore()
    {
      TClass* cl = refCoreClass.load(std::memory_order_acquire);
      if (cl == nullptr) {
        cl = TClass::GetClass("art::RefCore");
        if (cl == nullptr)
          throw std::logic_error("persistreflect: no dictionary of art::RefCore is registered: "
                                 "art::Ptr cannot be written or read");
        refCoreClass.store(cl, std::memory_order_release);
      }
      return *cl;
    }
    // The product id: a RefCore takes at least that.
    constexpr std::size_t kRefCoreBytes = sizeof(UInt_t);

    template <typename T>
    struct Streamer<art::Ptr<T>> {
      // At least 4 bytes for the core and 8 for the key, 12 in all, whatever T is: the object
      // pointed to is not part of the stream.
      static constexpr std::size_t min = kRefCoreBytes + sizeof(ULong64_t);
      static void io(TBuffer& b, art::Ptr<T>& p)
      {
        if (b.IsReading()) {
          // The Ptr is built anew from its parts: the core is read first into a local, then the
          // key, and the id and product getter that the core holds after reading go into the new
          // Ptr together with the key.
          art::RefCore core;
          refCore().Streamer(&core, b);
          ULong64_t key = 0;
          b >> key;
          p = art::Ptr<T>(core.id(), static_cast<typename art::Ptr<T>::key_type>(key), core.productGetter());
        }
        else {
          // The streamer function takes the same untyped, writable pointer for both directions, so
          // writing hands it a local copy of the core and leaves p alone.
          art::RefCore core = p.refCore();
          refCore().Streamer(&core, b);
          // The key is written with 64 bits whatever the width of key_type, which is what the
          // reading branch expects.
          b << static_cast<ULong64_t>(p.key());
        }
      }
    };

    template <typename L, typename R>
    struct Streamer<art::Assns<L, R, void>> {
      using assns_t = art::Assns<L, R, void>;
      // An association without entries is just its count; the two Ptrs of each entry are checked
      // separately when reading.
      static constexpr std::size_t min = kCountBytes;
      static void io(TBuffer& b, assns_t& a)
      {
        version<assns_t>(b);
        if (b.IsReading()) {
          // An entry takes at least two Ptrs of 12 bytes, so with 240 bytes left a count above 10
          // cannot be right.
          UInt_t const n = b.ReadCount(minBytes<art::Ptr<L>>() + minBytes<art::Ptr<R>>(), nameOf<assns_t>());
          // Entries are collected in a local and moved into a at the end: an exception part-way
          // leaves a as it was, and a successful read replaces its old entries.
          assns_t result;
          result.reserve(n);
          for (UInt_t i = 0; i < n; ++i) {
            art::Ptr<L> left;
            art::Ptr<R> right;
            field(b, left);
            field(b, right);
            result.addSingle(left, right);
          }
          a = std::move(result);
        }
        else {
          b.WriteCount(a.size(), nameOf<assns_t>());
          // Iterating gives const entries, while field() takes a writable reference because it
          // also serves reading. Each Ptr is therefore copied before it is written.
          for (auto const& [l, r] : a) {
            auto left = l;
            auto right = r;
            field(b, left);
            field(b, right);
          }
        }
      }
    };

    template <typename T>
    struct Streamer<art::Wrapper<T>> {
      static constexpr std::size_t min = sizeof(bool) + minBytes<T>();
      static void io(TBuffer& b, art::Wrapper<T>& w)
      {
        version<art::Wrapper<T>>(b);
        field(b, w.present);
        // The product goes through the registered class of T, not through field(), so T needs an
        // Entry of its own besides the wrapper's; for an unregistered T the pointer would be null.
        // obj is streamed whether present is true or false, so a reader can rely on it being
        // there.
        theClass<T>->Streamer(&w.obj, b);
      }
    };

  } // namespace

  // ---- member-wise code of the records ------------------------------------

  static_assert(sizeof(DAQHit) == 40,
                "kelopyx::DAQHit changed size: add the new member to the dictionary (PersistReflect.cc)");
  template <typename Buf>
  void Fields::io(Buf& b, DAQHit& h)
  {
    // The same buffer kind is passed on to every field below. With VersionsKnown, the versions of
    // the plane, cell, view, ADC and TDC are skipped along with that of the hit.
    version<DAQHit>(b);
    field(b, h._theDetID);
    field(b, h._theChannel);
    field(b, h._thePlane);
    field(b, h._theCell);
    field(b, h._theView);
    field(b, h._theADC);
    field(b, h._theTDC);
    field(b, h._FEBOverflowError);
  }

  static_assert(sizeof(TriggerDecision) == 48,
                "kelopyx::TriggerDecision changed size: add the new member to the dictionary (PersistReflect.cc)");
  // The start and the duration are both TDC values. Even in the first decision of a product the
  // TDC version goes by once, before the start; TBuffer adds none for the duration.
  template <typename Buf>
  void Fields::io(Buf& b, TriggerDecision& d)
  {
    version<TriggerDecision>(b);
    field(b, d._start);
    field(b, d._duration);
    field(b, d._mask);
    field(b, d._prescale);
    field(b, d._extra_info);
  }

  static_assert(sizeof(Track) == 56,
                "kelopyx::Track changed size: add the new member to the dictionary (PersistReflect.cc)");
  // The view is counted as one byte in trackMin, while the view of a Track3D is counted as four in
  // track3DMin, so the two records are not interchangeable in the stream even where their members
  // share a name.
  template <typename Buf>
  void Fields::io(Buf& b, Track& t)
  {
    version<Track>(b);
    field(b, t.fView);
    field(b, t.fInverseBeta);
    field(b, t.fStartV);
    field(b, t.fStartZ);
    field(b, t.fStartT);
    field(b, t.fEndV);
    field(b, t.fEndZ);
    field(b, t.fEndT);
  }

  static_assert(sizeof(Track3D) == 56,
                "kelopyx::Track3D changed size: add the new member to the dictionary (PersistReflect.cc)");
  template <typename Buf>
  void Fields::io(Buf& b, Track3D& t)
  {
    version<Track3D>(b);
    field(b, t.fIs3D);
    field(b, t.fView);
    // Both ends are TVector3 and go through its own field() overload, as three doubles each,
    // without any version.
    field(b, t.fStart);
    field(b, t.fEnd);
  }

  static_assert(sizeof(Cluster) == 64,
                "kelopyx::Cluster changed size: add the new member to the dictionary (PersistReflect.cc)");
  // The order is the four cells, the two planes, the two times, the ADC sum, then the widths and
  // the extent. clusterMin counts the same twelve members, grouped by type.
  template <typename Buf>
  void Fields::io(Buf& b, Cluster& c)
  {
    version<Cluster>(b);
    field(b, c._lowxc);
    field(b, c._lowyc);
    field(b, c._highxc);
    field(b, c._highyc);
    field(b, c._lowp);
    field(b, c._highp);
    field(b, c._lowt);
    field(b, c._hight);
    field(b, c._adcsum);
    field(b, c._widthx);
    field(b, c._widthy);
    field(b, c._extent);
  }

  // In the usual 64-bit standard libraries a vector is three 8-byte pointers, so the two members
  // take 2 * 24 = 48 bytes.
  static_assert(sizeof(GroupedHitList<TDC>) == 48 && sizeof(GroupedHitList<DCM>) == 48,
                "kelopyx::GroupedHitList changed size: add the new member to the dictionary (PersistReflect.cc)");
  template <typename VAL>
  void Fields::io(TBuffer& b, GroupedHitList<VAL>& g)
  {
    using list_t = GroupedHitList<VAL>;
    version<list_t>(b);
    // The hits come before the boundaries. An error in the count of hits names the grouped list,
    // not the plain hit vector, so that the product concerned can be recognised.
    vectorField(b, g.hits_, nameOf<list_t>());
    // The boundaries as 64-bit numbers, whatever the width of size_t.
    if (b.IsReading()) {
      // Each boundary takes 8 bytes, so with 80 bytes left a count above 10 cannot be right.
      UInt_t const n = b.ReadCount(sizeof(ULong64_t), nameOf<list_t>());
      std::vector<std::size_t> bounds;
      bounds.reserve(n);
      for (UInt_t i = 0; i < n; ++i) {
        ULong64_t v = 0;
        b >> v;
        bounds.push_back(static_cast<std::size_t>(v));
      }
      // The boundaries are taken over as they were read. Whether they fit the hits is not tested
      // here; get(g) tests it for the group asked for.
      g.bound_list_ = std::move(bounds);
    }
    else {
      b.WriteCount(g.bound_list_.size(), nameOf<list_t>());
      for (std::size_t v : g.bound_list_)
        b << static_cast<ULong64_t>(v);
    }
  }

  // ---- registration ---------------------------------------------------------

  namespace {

    // The parentheses matter: they value-initialise, so that EventHeader, whose defaulted
    // constructor leaves its members unset, starts out zeroed. The pointer argument is ignored and
    // the object comes from the heap; whoever receives it owns it and releases it with
    // deleteObject<T>.
    template <typename T>
    void* newObject(void*)
    {
      return new T();
    }
    // p must point to the start of a complete T, not to a base within it, because the cast from
    // void* adjusts nothing. A null pointer has no effect.
    template <typename T>
    void deleteObject(void* p)
    {
      delete static_cast<T*>(p);
    }
    // The bridge from the framework's untyped call to the typed streamers: the pointer must be
    // that of a T, and the buffer's direction decides whether the object is filled or written.
    template <typename T>
    void streamObject(TBuffer& b, void* p)
    {
      Streamer<T>::io(b, *static_cast<T*>(p));
    }

    // Lets Entry tell wrappers from the other classes at compile time; the specialisation matches
    // art::Wrapper of any T.
    template <typename T>
    struct is_wrapper : std::false_type {};
    template <typename T>
    struct is_wrapper<art::Wrapper<T>> : std::true_type {};

    // Where the art::EDProduct base lies within a wrapper.
    template <typename W>
    Int_t edProductOffset()
    {
      // The offset is measured on a real object: converting its address to the base gives the
      // place of the base, and the difference in bytes is the offset, 0 if the base stands first.
      // A wrapper must be default constructible for this.
      W const w;
      auto const* whole = reinterpret_cast<char const*>(&w);
      auto const* base = reinterpret_cast<char const*>(static_cast<art::EDProduct const*>(&w));
      return static_cast<Int_t>(base - whole);
    }

    // One class of the dictionary, registered while the library loads.
    template <typename T>
    class Entry {
    public:
      // Creating an Entry instantiates the new, delete and stream functions of T, so a class
      // listed below without a Streamer does not build.
      Entry(char const* name, Version_t version) : info_{name, version, typeid(T)}
      {
        info_.SetNew(&newObject<T>);
        info_.SetDelete(&deleteObject<T>);
        info_.SetStreamerFunc(&streamObject<T>);
        // Only wrappers are declared to have this base. The offset lets the framework get from the
        // untyped address of a wrapper to its EDProduct part.
        if constexpr (is_wrapper<T>::value) info_.AddBase("art::EDProduct", edProductOffset<T>());
        // Done last, when the functions are in place. From here on version() and the wrapper
        // streamer can use the class. theClass<T> starts as null by constant initialisation, which
        // is over before any Entry is constructed, so the value set here is not overwritten.
        theClass<T> = info_.GetClass();
      }

    private:
      ROOT::TGenericClassInfo info_;
    };

    // The framework's own types state their version themselves, so these entries follow the
    // framework instead of repeating a number.
    template <typename T>
    constexpr Version_t frameworkVersion = T::Class_Version();

    using HitList = kelopyx::HitList;
    using SliceList = std::vector<HitList>;
    using TDCGroups = GroupedHitList<TDC>;
    using DCMGroups = GroupedHitList<DCM>;
    template <typename L, typename R>
    using PtrPair = std::pair<art::Ptr<L>, art::Ptr<R>>;
    template <typename L, typename R>
    using Assns = art::Assns<L, R, void>;
    template <typename T>
    using W = art::Wrapper<T>;
    template <typename T>
    using P = art::Ptr<T>;

    // The selection of classes_def.xml, in its order.
    Entry<DAQHit> const e01{"kelopyx::DAQHit", 14};
    // Vectors and pairs put no version of their own into the stream; their elements do, where they
    // have one.
    Entry<HitList> const e02{"std::vector<kelopyx::DAQHit>", kNoClassVersion};
    Entry<SliceList> const e03{"std::vector<std::vector<kelopyx::DAQHit> >", kNoClassVersion};
    Entry<DCM> const e04{"kelopyx::DCM", 10};
    // A grouped list does call version() in Fields::io, unlike the plain vectors, although it is
    // registered without a number here.
    Entry<DCMGroups> const e05{"kelopyx::GroupedHitList<kelopyx::DCM>", kNoClassVersion};
    Entry<std::vector<DCMGroups>> const e06{"std::vector<kelopyx::GroupedHitList<kelopyx::DCM> >", kNoClassVersion};
    // The explicit numbers are what version() passes on for the class, and must stay equal to
    // those in classes_def.xml.
    Entry<TDC> const e07{"kelopyx::TDC", 12};
    Entry<TDCGroups> const e08{"kelopyx::GroupedHitList<kelopyx::TDC>", kNoClassVersion};
    Entry<std::vector<TDCGroups>> const e09{"std::vector<kelopyx::GroupedHitList<kelopyx::TDC> >", kNoClassVersion};
    Entry<TriggerDecision> const e10{"kelopyx::TriggerDecision", 14};
    Entry<std::vector<TriggerDecision>> const e11{"std::vector<kelopyx::TriggerDecision>", kNoClassVersion};
    Entry<Track3D> const e12{"kelopyx::Track3D", 10};
    Entry<std::vector<Track3D>> const e13{"std::vector<kelopyx::Track3D>", kNoClassVersion};
    Entry<Track> const e14{"kelopyx::Track", 16};
    Entry<std::vector<Track>> const e15{"std::vector<kelopyx::Track>", kNoClassVersion};
    Entry<Cluster> const e16{"kelopyx::Cluster", 12};
    Entry<std::vector<Cluster>> const e17{"std::vector<kelopyx::Cluster>", kNoClassVersion};
    // Each pairing is registered in both directions, because a pair with its sides swapped is a
    // different type with a different name.
    Entry<PtrPair<Track3D, HitList>> const e18{
      "std::pair<art::Ptr<kelopyx::Track3D>,art::Ptr<std::vector<kelopyx::DAQHit> > >", kNoClassVersion};
    Entry<PtrPair<HitList, Track3D>> const e19{
      "std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Track3D> >", kNoClassVersion};
    Entry<PtrPair<Track, HitList>> const e20{
      "std::pair<art::Ptr<kelopyx::Track>,art::Ptr<std::vector<kelopyx::DAQHit> > >", kNoClassVersion};
    Entry<PtrPair<HitList, Track>> const e21{
      "std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Track> >", kNoClassVersion};
    Entry<PtrPair<Cluster, HitList>> const e22{
      "std::pair<art::Ptr<kelopyx::Cluster>,art::Ptr<std::vector<kelopyx::DAQHit> > >", kNoClassVersion};
    Entry<PtrPair<HitList, Cluster>> const e23{
      "std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::Cluster> >", kNoClassVersion};
    Entry<PtrPair<TriggerDecision, HitList>> const e24{
      "std::pair<art::Ptr<kelopyx::TriggerDecision>,art::Ptr<std::vector<kelopyx::DAQHit> > >", kNoClassVersion};
    Entry<PtrPair<HitList, TriggerDecision>> const e25{
      "std::pair<art::Ptr<std::vector<kelopyx::DAQHit> >,art::Ptr<kelopyx::TriggerDecision> >", kNoClassVersion};
    // The two directions of an association are separate types as well, each with its own TClass;
    // the swapped one follows directly after.
    Entry<Assns<Track3D, HitList>> const e26{"art::Assns<kelopyx::Track3D,std::vector<kelopyx::DAQHit>,void>",
                                             frameworkVersion<Assns<Track3D, HitList>>};
    Entry<Assns<HitList, Track3D>> const e27{"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track3D,void>",
                                             frameworkVersion<Assns<HitList, Track3D>>};
    Entry<Assns<Track, HitList>> const e28{"art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>",
                                           frameworkVersion<Assns<Track, HitList>>};
    Entry<Assns<HitList, Track>> const e29{"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track,void>",
                                           frameworkVersion<Assns<HitList, Track>>};
    Entry<Assns<Cluster, HitList>> const e30{"art::Assns<kelopyx::Cluster,std::vector<kelopyx::DAQHit>,void>",
                                             frameworkVersion<Assns<Cluster, HitList>>};
    Entry<Assns<HitList, Cluster>> const e31{"art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void>",
                                             frameworkVersion<Assns<HitList, Cluster>>};
    Entry<Assns<TriggerDecision, HitList>> const e32{
      "art::Assns<kelopyx::TriggerDecision,std::vector<kelopyx::DAQHit>,void>",
      frameworkVersion<Assns<TriggerDecision, HitList>>};
    Entry<Assns<HitList, TriggerDecision>> const e33{
      "art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::TriggerDecision,void>",
      frameworkVersion<Assns<HitList, TriggerDecision>>};
    Entry<EventHeader> const e34{"kelopyx::EventHeader", kNoClassVersion};
    // From here on the wrappers: for each of them Entry also registers the EDProduct base, and its
    // content is streamed through the entry of the inner type, which stands earlier in the list.
    Entry<W<EventHeader>> const e35{"art::Wrapper<kelopyx::EventHeader>", frameworkVersion<W<EventHeader>>};
    Entry<W<SliceList>> const e36{"art::Wrapper<std::vector<std::vector<kelopyx::DAQHit> > >",
                                  frameworkVersion<W<SliceList>>};
    Entry<W<std::vector<DCMGroups>>> const e37{"art::Wrapper<std::vector<kelopyx::GroupedHitList<kelopyx::DCM> > >",
                                               frameworkVersion<W<std::vector<DCMGroups>>>};
    Entry<W<std::vector<TDCGroups>>> const e38{"art::Wrapper<std::vector<kelopyx::GroupedHitList<kelopyx::TDC> > >",
                                               frameworkVersion<W<std::vector<TDCGroups>>>};
    Entry<W<DCMGroups>> const e39{"art::Wrapper<kelopyx::GroupedHitList<kelopyx::DCM> >",
                                  frameworkVersion<W<DCMGroups>>};
    Entry<W<TDCGroups>> const e40{"art::Wrapper<kelopyx::GroupedHitList<kelopyx::TDC> >",
                                  frameworkVersion<W<TDCGroups>>};
    Entry<W<std::vector<TriggerDecision>>> const e41{"art::Wrapper<std::vector<kelopyx::TriggerDecision> >",
                                                     frameworkVersion<W<std::vector<TriggerDecision>>>};
    Entry<W<std::vector<Track3D>>> const e42{"art::Wrapper<std::vector<kelopyx::Track3D> >",
                                             frameworkVersion<W<std::vector<Track3D>>>};
    Entry<W<std::vector<Track>>> const e43{"art::Wrapper<std::vector<kelopyx::Track> >",
                                           frameworkVersion<W<std::vector<Track>>>};
    Entry<W<HitList>> const e44{"art::Wrapper<std::vector<kelopyx::DAQHit> >", frameworkVersion<W<HitList>>};
    Entry<W<std::vector<Cluster>>> const e45{"art::Wrapper<std::vector<kelopyx::Cluster> >",
                                             frameworkVersion<W<std::vector<Cluster>>>};
    Entry<W<Assns<Track3D, HitList>>> const e46{
      "art::Wrapper<art::Assns<kelopyx::Track3D,std::vector<kelopyx::DAQHit>,void> >",
      frameworkVersion<W<Assns<Track3D, HitList>>>};
    Entry<W<Assns<HitList, Track3D>>> const e47{
      "art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track3D,void> >",
      frameworkVersion<W<Assns<HitList, Track3D>>>};
    Entry<W<Assns<Track, HitList>>> const e48{
      "art::Wrapper<art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void> >",
      frameworkVersion<W<Assns<Track, HitList>>>};
    Entry<W<Assns<HitList, Track>>> const e49{
      "art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Track,void> >",
      frameworkVersion<W<Assns<HitList, Track>>>};
    Entry<W<Assns<Cluster, HitList>>> const e50{
      "art::Wrapper<art::Assns<kelopyx::Cluster,std::vector<kelopyx::DAQHit>,void> >",
      frameworkVersion<W<Assns<Cluster, HitList>>>};
    Entry<W<Assns<HitList, Cluster>>> const e51{
      "art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::Cluster,void> >",
      frameworkVersion<W<Assns<HitList, Cluster>>>};
    Entry<W<Assns<TriggerDecision, HitList>>> const e52{
      "art::Wrapper<art::Assns<kelopyx::TriggerDecision,std::vector<kelopyx::DAQHit>,void> >",
      frameworkVersion<W<Assns<TriggerDecision, HitList>>>};
    Entry<W<Assns<HitList, TriggerDecision>>> const e53{
      "art::Wrapper<art::Assns<std::vector<kelopyx::DAQHit>,kelopyx::TriggerDecision,void> >",
      frameworkVersion<W<Assns<HitList, TriggerDecision>>>};
    // The Ptr streamer makes no version call for the Ptr itself, so the number given here does not
    // reach the stream through this code; the core brings its own version.
    Entry<P<HitList>> const e54{"art::Ptr<std::vector<kelopyx::DAQHit> >", frameworkVersion<P<HitList>>};
    Entry<P<Track3D>> const e55{"art::Ptr<kelopyx::Track3D>", frameworkVersion<P<Track3D>>};
    Entry<P<Track>> const e56{"art::Ptr<kelopyx::Track>", frameworkVersion<P<Track>>};
    Entry<P<Cluster>> const e57{"art::Ptr<kelopyx::Cluster>", frameworkVersion<P<Cluster>>};
    Entry<P<TriggerDecision>> const e58{"art::Ptr<kelopyx::TriggerDecision>", frameworkVersion<P<TriggerDecision>>};
    // The value classes need entries even though they are parts of other records: ValueStreamer
    // passes theClass<V> to the buffer, and that pointer is set here.
    Entry<Plane> const e59{"kelopyx::Plane", 10};
    Entry<Cell> const e60{"kelopyx::Cell", 10};
    Entry<View> const e61{"kelopyx::View", 11};
    Entry<CompareDAQHit<TDC>> const e62{"kelopyx::CompareDAQHit<kelopyx::TDC>", kNoClassVersion};
    Entry<ADC> const e63{"kelopyx::ADC", 10};
    // Declaration order is also the order of construction within this source file, so this entry
    // registers last. A new class needs its Streamer above, an Entry here and its name in
    // libpersistindex.
    Entry<TriggerMask> const e64{"kelopyx::TriggerMask", 12};

  } // namespace

} // namespace kelopyx::persist
