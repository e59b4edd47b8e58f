#ifndef KELO_ROOT_TCLASS_H
#define KELO_ROOT_TCLASS_H
// TClass: what the I/O knows of a class from its dictionary: its name, its
// class version, how to make and destroy an object and how to stream one.
//
// Dictionaries register their classes when their library is loaded (one
// ROOT::TGenericClassInfo a class, made by static initialisation).  A class
// asked for by name that no loaded dictionary has is looked up in the
// plug-in maps: every library lib<stem>index.so in the folders of
// CET_PLUGIN_PATH (or, when that is unset, LD_LIBRARY_PATH) that exports
//
//   extern "C" void SEAL_CAPABILITIES(const char**& names, int& n);
//
// lists its classes as "LCGReflex/<class name>"; the dictionary of those
// classes is lib<stem>reflect.so in the same folder, loaded the first time
// one of them is needed.  The maps are read once, on the first look-up that
// needs them; earlier folders win.
//
// Class names are written as the dictionaries write them: no default
// allocators, no blank after a comma, "> >" between closing brackets
// (std::vector<std::vector<kelopyx::DAQHit> >).  NormalizedName turns a
// type's compiler name into that form.

#include "Rtypes.h"

#include <cstdint>

#include <string>
#include <typeinfo>
#include <vector>

namespace ROOT {
  class TGenericClassInfo;
}

class TBuffer;
using Version_t = Short_t;

using ClassStreamerFunc_t = void (*)(TBuffer&, void*);
using NewFunc_t = void* (*)(void*);  // the argument is an arena: always null here
using DelFunc_t = void (*)(void*);

// The class version of classes whose dictionary gives none.
inline constexpr Version_t kNoClassVersion = 1;

class TClass {
public:
  // The class of that name, loading its dictionary through the plug-in
  // maps when `load` is set; null when there is none.
  static TClass* GetClass(char const* name, Bool_t load = kTRUE);
  static TClass* GetClass(std::string const& name, Bool_t load = kTRUE) { return GetClass(name.c_str(), load); }
  // The class of a C++ type (its normalized name), as above.
  static TClass* GetClass(std::type_info const& type, Bool_t load = kTRUE);

  // The library that holds the dictionary of the named class according to
  // the plug-in maps (without loading it), or "" when no map lists it.
  static std::string GetClassSharedLibs(char const* name);

  // The compiler's name of a type in the dictionaries' form.
  static std::string NormalizedName(std::type_info const& type);
  static std::string NormalizedName(std::string const& compilerName);

  char const* GetName() const noexcept { return name_.c_str(); }
  Version_t GetClassVersion() const noexcept { return version_; }
  std::type_info const* GetTypeInfo() const noexcept { return type_; }
  // The class's number: 0, 1, 2, ... in the order classes were made
  // (TBuffer keeps what it knows of each class by it).
  std::uint32_t Ordinal() const noexcept { return ordinal_; }

  void* New() const;
  void Destructor(void* obj) const;
  // Writes or reads (as the buffer is) the object at obj.
  void Streamer(void* obj, TBuffer& b) const;
  // The offset of base class `base` within this class, or -1 when it is
  // not a base.
  Int_t GetBaseClassOffset(TClass const* base) const;

  // Made by the dictionaries (ROOT::TGenericClassInfo) only.
  TClass(std::string name, Version_t version, std::type_info const& type);
  TClass(TClass const&) = delete;
  TClass& operator=(TClass const&) = delete;

private:
  friend class ROOT::TGenericClassInfo;
  std::string name_;
  Version_t version_;
  std::type_info const* type_;
  std::uint32_t ordinal_;
  NewFunc_t new_{nullptr};
  DelFunc_t delete_{nullptr};
  ClassStreamerFunc_t streamer_{nullptr};
  std::vector<std::pair<std::string, Int_t>> bases_;
};

namespace ROOT {
  // One class of a dictionary, registered while the dictionary's library is
  // loaded:
  //
  //   static ROOT::TGenericClassInfo fooInfo{"kelopyx::Foo", 12, typeid(kelopyx::Foo)};
  //   ... fooInfo.SetNew(&newFoo); fooInfo.SetDelete(&deleteFoo); fooInfo.SetStreamerFunc(&streamFoo);
  //
  // A second registration of a name already known is refused
  // (std::logic_error naming the class).
  class TGenericClassInfo {
  public:
    TGenericClassInfo(char const* fullClassname, Version_t version, std::type_info const& info);
    TGenericClassInfo(TGenericClassInfo const&) = delete;
    TGenericClassInfo& operator=(TGenericClassInfo const&) = delete;

    void SetNew(NewFunc_t f);
    void SetDelete(DelFunc_t f);
    void SetStreamerFunc(ClassStreamerFunc_t f);
    // `baseName` is a base class of this one, at `offset` bytes.
    void AddBase(char const* baseName, Int_t offset);
    TClass* GetClass() const noexcept { return class_; }

  private:
    TClass* class_;
  };
}

#endif
