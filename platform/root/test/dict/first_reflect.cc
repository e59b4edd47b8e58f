// Test dictionary: kelotest::Widget, kelotest::Holder<kelotest::Widget> and
// kelotest::Tagged, registered when the library is loaded.
#include "TestClasses.h"

#include "TBuffer.h"
#include "TClass.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace {
  using kelotest::Holder;
  using kelotest::Tagged;
  using kelotest::Widget;

  // Declared ahead because streamWidget needs the class, while widgetInfo is defined further down.
  TClass* widgetClass();

  // Reading and writing must go through the same fields in the same order: version, id, weight,
  // label, count, marks. A field added to one branch has to be added at the same place in the
  // other.
  void streamWidget(TBuffer& b, void* p)
  {
    auto& w = *static_cast<Widget*>(p);
    if (b.IsReading()) {
      b.ReadVersion(widgetClass());
      b >> w.id >> w.weight;
      b.ReadStdString(w.label);
      // The vector must have its final size before ReadFastArray writes into its storage.
      w.marks.resize(b.ReadCount(sizeof(short), "kelotest::Widget::marks"));
      b.ReadFastArray(w.marks.data(), w.marks.size());
    }
    else {
      b.WriteVersion(widgetClass());
      b << w.id << w.weight;
      b.WriteStdString(w.label);
      b.WriteCount(w.marks.size(), "kelotest::Widget::marks");
      b.WriteFastArray(w.marks.data(), w.marks.size());
    }
  }

  void streamHolder(TBuffer& b, void* p);

  ROOT::TGenericClassInfo widgetInfo{"kelotest::Widget", kelotest::widgetVersion, typeid(Widget)};
  ROOT::TGenericClassInfo taggedInfo{"kelotest::Tagged", kNoClassVersion, typeid(Tagged)};
  ROOT::TGenericClassInfo holderInfo{"kelotest::Holder<kelotest::Widget>", kelotest::holderVersion,
                                     typeid(Holder<Widget>)};

  TClass* widgetClass() { return widgetInfo.GetClass(); }

  // Handles the members of both bases first, then the item count and the items. Each item goes
  // through streamWidget and so carries a version of its own.
  void streamHolder(TBuffer& b, void* p)
  {
    auto& h = *static_cast<Holder<Widget>*>(p);
    if (b.IsReading()) {
      b.ReadVersion(holderInfo.GetClass());
      b >> h.when >> h.tag;
      h.items.resize(b.ReadCount(2 + 4 + 8 + 4 + 4, "kelotest::Holder<kelotest::Widget>::items"));
      for (auto& w : h.items) streamWidget(b, &w);
    }
    else {
      b.WriteVersion(holderInfo.GetClass());
      b << h.when << h.tag;
      b.WriteCount(h.items.size(), "kelotest::Holder<kelotest::Widget>::items");
      for (auto& w : h.items) streamWidget(b, &w);
    }
  }

  template <typename T>
  void* make(void*)
  {
    // The argument is ignored and the object is always a new one on the heap. It must go back
    // through destroy with the same T, since a void pointer no longer tells which destructor to
    // run.
    return new T;
  }
  template <typename T>
  void destroy(void* p)
  {
    delete static_cast<T*>(p);
  }

  // Converting a Holder pointer to its second base shifts the address, and the difference is the
  // offset. The base is not virtual, so raw aligned storage is enough and no Holder is
  // constructed. With the 8-byte double of Stamp in front, the usual layout gives 8.
  Int_t taggedOffset()
  {
    alignas(Holder<Widget>) unsigned char space[sizeof(Holder<Widget>)];
    auto* h = reinterpret_cast<Holder<Widget>*>(space);
    return static_cast<Int_t>(reinterpret_cast<std::uintptr_t>(static_cast<Tagged*>(h)) -
                              reinterpret_cast<std::uintptr_t>(h));
  }

  // The classes are registered above, their functions set here; the pause
  // lets threads that ask for a class meanwhile find it half made, unless
  // GetClass makes them wait for the load to end.
  [[maybe_unused]] bool const registered = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The info objects are defined above in this same file, so they are already constructed when
    // this initialiser runs; moving it before them would break that.
    widgetInfo.SetNew(&make<Widget>);
    widgetInfo.SetDelete(&destroy<Widget>);
    widgetInfo.SetStreamerFunc(&streamWidget);
    holderInfo.SetNew(&make<Holder<Widget>>);
    holderInfo.SetDelete(&destroy<Holder<Widget>>);
    holderInfo.SetStreamerFunc(&streamHolder);
    // Tagged is the only base registered, with the offset that leads from a Holder to its Tagged
    // part.
    holderInfo.AddBase("kelotest::Tagged", taggedOffset());
    taggedInfo.SetNew(&make<Tagged>);
    taggedInfo.SetDelete(&destroy<Tagged>);  // no streamer: streaming it is refused
    return true;
  }();
}
