/*
 * Keeps the process-wide table of classes that dictionaries describe, and loads the dictionary of
 * a class on demand. GetClass looks a name up as given, then in normalized form, and then in the
 * plug-in maps, which name the library to open. While that library loads, it creates
 * TGenericClassInfo objects that add TClass entries and then fill in their functions and bases.
 * One mutex guards the class tables, and a condition variable holds back other threads until a
 * load is over. The type-name parser brings compiler names and requested names to one spelling, so
 * that both find the same entry.
 */
#include "TClass.h"
#include "TBuffer.h"

#include "PluginMaps.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace {

  // Every class known to this process.  Made once and never destroyed, so
  // that dictionaries and their users may look classes up during the
  // destruction of static objects too.
  //
  // A dictionary that GetClass loads registers its classes first and fills
  // in their functions right after, all while the library is being loaded:
  // a class registered that way stays pending until the load is over, and
  // other threads asking for it wait until then.
  struct Registry {
    std::mutex mutex;
    std::condition_variable loadDone;
    std::map<std::string, std::unique_ptr<TClass>, std::less<>> byName;
    std::unordered_map<std::type_index, TClass*> byType;
    // A multiset because loads can nest within one thread: each load adds the thread's id once and
    // takes one copy away.
    std::multiset<std::thread::id> loading;           // threads inside a dictionary's dlopen
    std::map<TClass const*, std::thread::id> pending;  // classes registered by such a thread

    std::once_flag mapsRead;
    std::map<std::string, std::string> maps;  // read once, then only read
  };

  Registry& registry()
  {
    static Registry* const r = new Registry;
    return *r;
  }

  std::map<std::string, std::string> const& pluginMaps()
  {
    Registry& r = registry();
    // Nothing changes maps after this call, so callers may read it without the mutex. If reading
    // throws, the flag stays unset and the next caller tries again.
    std::call_once(r.mapsRead, [&r] {
      r.maps = kelo::root::readPluginMaps(
        kelo::root::pluginMapFolders(std::getenv("CET_PLUGIN_PATH"), std::getenv("LD_LIBRARY_PATH")));
    });
    return r.maps;
  }

  TClass* findLocked(Registry& r, std::string_view name)
  {
    // The transparent std::less<> of the map lets a string_view be looked up without building a
    // std::string.
    auto const it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second.get();
  }

  // Waits while another thread is still loading the class's dictionary.
  TClass* readyLocked(Registry& r, std::unique_lock<std::mutex>& lock, TClass* cl)
  {
    auto const me = std::this_thread::get_id();
    // The loading thread must pass, or a look-up made from inside its own dlopen would wait for
    // itself. The wait gives up the mutex, so that thread can go on registering. Entries are never
    // taken out of byName, so cl is still valid afterwards.
    r.loadDone.wait(lock, [&] {
      auto const it = r.pending.find(cl);
      return it == r.pending.end() || it->second == me;
    });
    return cl;
  }

  TClass* find(std::string_view name)
  {
    Registry& r = registry();
    std::unique_lock lock{r.mutex};
    TClass* const cl = findLocked(r, name);
    return cl == nullptr ? nullptr : readyLocked(r, lock, cl);
  }

  // Marks this thread as loading a dictionary for as long as it lives.
  class LoadingDictionary {
  public:
    LoadingDictionary() : r_{registry()}
    {
      std::lock_guard lock{r_.mutex};
      r_.loading.insert(me_);
    }
    ~LoadingDictionary()
    {
      std::lock_guard lock{r_.mutex};
      // Erases a single copy through an iterator; erasing by value would also drop the marks of
      // this thread's outer loads.
      r_.loading.erase(r_.loading.find(me_));
      if (r_.loading.contains(me_)) return;  // an outer load of this thread goes on
      // This also runs when dlopen fails and GetClass throws, so waiting threads are released
      // either way.
      std::erase_if(r_.pending, [this](auto const& entry) { return entry.second == me_; });
      r_.loadDone.notify_all();
    }
    LoadingDictionary(LoadingDictionary const&) = delete;
    LoadingDictionary& operator=(LoadingDictionary const&) = delete;

  private:
    Registry& r_;
    std::thread::id const me_{std::this_thread::get_id()};
  };

  // ---- names -------------------------------------------------------------

  // One type of a compiler name: a plain part and, for templates, its
  // arguments.
  struct TypeName {
    // For a type without template arguments this holds the whole text, for example "char const*".
    std::string head;
    bool isTemplate{false};
    std::vector<TypeName> args;
    std::string tail;  // what follows the closing bracket (" const", "*")
  };

  // Drops blanks at both ends and turns each run in between into one space: "  unsigned   int "
  // becomes "unsigned int".
  std::string squeezeBlanks(std::string_view s)
  {
    std::string out;
    for (char c : s) {
      bool const blank = c == ' ' || c == '\t' || c == '\n';
      if (blank) {
        if (!out.empty() && out.back() != ' ') out += ' ';
      }
      else
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // Parses from s[pos] up to the ',' or '>' that ends this type (or the
  // end).  Brackets inside parentheses (function types) are kept as text.
  TypeName parseType(std::string_view s, std::size_t& pos)
  {
    TypeName t;
    std::string text;
    int parens = 0;
    bool afterArgs = false;
    while (pos < s.size()) {
      char const c = s[pos];
      // The character is not consumed, because the caller looks at it to tell a further argument
      // from the end of the list.
      if (parens == 0 && (c == ',' || c == '>')) break;
      if (parens == 0 && c == '<' && !afterArgs) {
        t.head = squeezeBlanks(text);
        text.clear();
        t.isTemplate = true;
        ++pos;
        while (pos < s.size()) {
          // For std::map<int,float> this loop runs twice, stopping at the ',' and then at the '>',
          // and leaves pos just behind the bracket, where the tail begins.
          t.args.push_back(parseType(s, pos));
          if (pos < s.size() && s[pos] == ',') {
            ++pos;
            continue;
          }
          if (pos < s.size() && s[pos] == '>') ++pos;
          break;
        }
        afterArgs = true;
        continue;
      }
      if (c == '(') ++parens;
      if (c == ')') --parens;
      text += c;
      ++pos;
    }
    if (t.isTemplate)
      t.tail = squeezeBlanks(text);
    else
      t.head = squeezeBlanks(text);
    return t;
  }

  std::string print(TypeName const& t);

  // Standard libraries keep some types in inline namespaces that show up in demangled names;
  // std::__cxx11::basic_string becomes std::basic_string, the way it is written in source code.
  void simplifyNamespaces(std::string& head)
  {
    for (std::string_view inline_ns : {"std::__cxx11::", "std::__1::"}) {
      for (auto at = head.find(inline_ns); at != std::string::npos; at = head.find(inline_ns))
        head.replace(at, inline_ns.size(), "std::");
    }
  }

  bool isTemplateOf(TypeName const& t, std::string_view head) { return t.isTemplate && t.head == head; }

  // A trailing argument equal to the default the standard containers give it.
  bool isDefaultArg(TypeName const& container, TypeName const& arg)
  {
    // Accepted by its head alone: the allocator of a map is for a pair and not for the first
    // argument, so sameAsFirst would not fit it.
    if (isTemplateOf(arg, "std::allocator")) return true;
    if (container.args.empty()) return false;
    // Comparing printed text works because normalize has already brought the arguments to their
    // final spelling.
    std::string const first = print(container.args.front());
    auto const sameAsFirst = [&](TypeName const& a) { return a.args.size() == 1 && print(a.args.front()) == first; };
    std::string_view const h = container.head;
    if (h == "std::map" || h == "std::multimap" || h == "std::set" || h == "std::multiset")
      return isTemplateOf(arg, "std::less") && sameAsFirst(arg);
    if (h.starts_with("std::unordered_"))
      return (isTemplateOf(arg, "std::hash") || isTemplateOf(arg, "std::equal_to")) && sameAsFirst(arg);
    if (h == "std::basic_string") return isTemplateOf(arg, "std::char_traits") && sameAsFirst(arg);
    return false;
  }

  // Works from the innermost arguments outwards, because isDefaultArg compares arguments and needs
  // them in their final form. The result is the spelling under which GetClass searches the
  // registry and the plug-in maps.
  void normalize(TypeName& t)
  {
    simplifyNamespaces(t.head);
    for (auto& a : t.args) normalize(a);
    if (!t.isTemplate) return;
    // Defaults are stripped from the back, as one can only be left out once those behind it are
    // gone. A std::map<int,float> spelled out in full loses its std::allocator first and its
    // std::less<int> next, then stops at float. The first argument stays in any case.
    if (t.head.starts_with("std::"))
      while (t.args.size() > 1 && isDefaultArg(t, t.args.back())) t.args.pop_back();
    // The tail is left alone, so std::basic_string<char> const prints as std::string const.
    if (t.head == "std::basic_string" && t.args.size() == 1 && !t.args.front().isTemplate &&
        t.args.front().head == "char") {
      t.head = "std::string";
      t.isTemplate = false;
      t.args.clear();
    }
  }

  std::string print(TypeName const& t)
  {
    std::string out = t.head;
    if (t.isTemplate) {
      out += '<';
      for (std::size_t i = 0; i < t.args.size(); ++i) {
        if (i != 0) out += ',';
        out += print(t.args[i]);
      }
      // A blank keeps two closing brackets apart, as in std::vector<std::vector<int> >. Map keys
      // must follow the same spelling to be found.
      if (!out.empty() && out.back() == '>') out += ' ';
      out += '>';
    }
    if (!t.tail.empty()) {
      // Pointers, references and nested names join directly, as in std::vector<int>*, while a word
      // such as const needs a blank before it.
      if (t.tail.front() != '*' && t.tail.front() != '&' && !t.tail.starts_with("::")) out += ' ';
      out += t.tail;
    }
    return out;
  }

}

// ---- plug-in maps ------------------------------------------------------------

namespace kelo::root {

  std::vector<std::string> pluginMapFolders(char const* cetPluginPath, char const* ldLibraryPath)
  {
    // LD_LIBRARY_PATH counts only if the first variable is not set at all; one that is set but
    // empty gives no folders.
    char const* const path = cetPluginPath != nullptr ? cetPluginPath : ldLibraryPath;
    std::vector<std::string> folders;
    if (path == nullptr) return folders;
    std::string_view rest{path};
    while (true) {
      auto const colon = rest.find(':');
      // Without a colon, substr takes all that is left. Empty entries are dropped, so "/a::/b"
      // gives /a and /b.
      std::string_view const entry = rest.substr(0, colon);
      if (!entry.empty()) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return folders;
  }

  // Opens each index library in the given folders, asks it for the names it lists, and maps each
  // name to the reflect library with the same stem in the same folder. Folder order matters: when
  // two folders list a class, the first one wins.
  std::map<std::string, std::string> readPluginMaps(std::vector<std::string> const& folders)
  {
    namespace fs = std::filesystem;
    constexpr std::string_view prefix = "lib";
    constexpr std::string_view suffix = "index.so";
    constexpr std::string_view reflex = "LCGReflex/";

    std::map<std::string, std::string> maps;
    for (auto const& folder : folders) {
      // With an error code, a missing or unreadable folder just ends its own loop instead of
      // throwing, and the remaining folders are still read.
      std::error_code ec;
      std::vector<std::string> stems;
      for (fs::directory_iterator it{folder, ec}, end; !ec && it != end; it.increment(ec)) {
        std::string const file = it->path().filename().string();
        // The strict comparison leaves out a file called libindex.so, whose stem would be empty.
        if (file.size() > prefix.size() + suffix.size() && file.starts_with(prefix) && file.ends_with(suffix))
          stems.push_back(file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()));
      }
      // A directory iterator promises no order. Sorting makes the winner the same on every run
      // when two libraries of one folder list the same class.
      std::sort(stems.begin(), stems.end());
      for (auto const& stem : stems) {
        fs::path const index = fs::path{folder} / ("lib" + stem + "index.so");
        void* const handle = dlopen(index.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) continue;
        using Capabilities = void (*)(char const**&, int&);
        auto const capabilities = reinterpret_cast<Capabilities>(dlsym(handle, "SEAL_CAPABILITIES"));
        if (capabilities != nullptr) {
          char const** names = nullptr;
          int n = 0;
          capabilities(names, n);
          std::string const reflect = (fs::path{folder} / ("lib" + stem + "reflect.so")).string();
          for (int i = 0; names != nullptr && i < n; ++i) {
            if (names[i] == nullptr) continue;
            std::string_view name{names[i]};
            // An entry "LCGReflex/a::B" is stored as "a::B", the form in which GetClass asks for
            // it.
            if (name.starts_with(reflex)) name.remove_prefix(reflex.size());
            // The name is copied into a std::string because its characters belong to the library,
            // which may be unloaded by dlclose below.
            maps.emplace(std::string{name}, reflect);  // an earlier entry stays
          }
        }
        dlclose(handle);
      }
    }
    return maps;
  }

}

// ---- TClass ------------------------------------------------------------------

namespace {
  // Hands out the ordinals 0, 1, 2 and so on. TBuffer uses them as indices into a vector, so they
  // should stay dense.
  std::atomic<std::uint32_t> classesMade{0};
}

TClass::TClass(std::string name, Version_t version, std::type_info const& type)
  : name_{std::move(name)}, version_{version}, type_{&type}, ordinal_{classesMade++}
{}

// Returns null for an empty or unlisted name, or when the class is not registered and load is
// false. A listed dictionary that cannot be opened, or that does not register the class, is an
// exception instead.
TClass* TClass::GetClass(char const* name, Bool_t load)
{
  if (name == nullptr || *name == '\0') return nullptr;
  std::string_view const asked{name};
  // Trying the name as given first spares the parse when it already has the registered spelling.
  if (TClass* cl = find(asked)) return cl;
  std::string const normalized = NormalizedName(std::string{asked});
  if (normalized != asked)
    if (TClass* cl = find(normalized)) return cl;
  if (!load) return nullptr;

  auto const& maps = pluginMaps();
  auto const entry = maps.find(normalized);
  if (entry == maps.end()) return nullptr;

  // Not under the registry's lock: the library registers its classes while
  // it is being loaded.
  {
    // Must live across the dlopen: the TGenericClassInfo constructor looks for this thread's mark
    // to decide whether a new class is pending.
    LoadingDictionary const loading;
    // Clears any older message, so that the text fetched after a failure belongs to this dlopen.
    dlerror();
    // The handle is not kept and the library is never closed, since the TClass objects hold
    // pointers to functions inside it.
    if (dlopen(entry->second.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      char const* const why = dlerror();
      throw std::runtime_error("TClass: cannot load the dictionary " + entry->second + " of class " + normalized +
                               ": " + (why != nullptr ? why : "unknown error"));
    }
  }
  if (TClass* cl = find(normalized)) return cl;
  throw std::runtime_error("TClass: the dictionary " + entry->second + " is listed for class " + normalized +
                           " but does not define it");
}

TClass* TClass::GetClass(std::type_info const& type, Bool_t load)
{
  {
    // The lock must end with this block: the look-up by name below locks the same mutex again, and
    // std::mutex is not recursive.
    Registry& r = registry();
    std::unique_lock lock{r.mutex};
    auto const it = r.byType.find(std::type_index{type});
    if (it != r.byType.end()) return readyLocked(r, lock, it->second);
  }
  return GetClass(NormalizedName(type).c_str(), load);
}

// Answers from the plug-in maps alone and loads no dictionary. A class that is not listed gives an
// empty string.
std::string TClass::GetClassSharedLibs(char const* name)
{
  if (name == nullptr) return {};
  auto const& maps = pluginMaps();
  auto it = maps.find(name);
  if (it == maps.end()) it = maps.find(NormalizedName(std::string{name}));
  return it == maps.end() ? std::string{} : it->second;
}

std::string TClass::NormalizedName(std::type_info const& type)
{
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter. If it fails, the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled{abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free};
  return NormalizedName(status == 0 && demangled ? std::string{demangled.get()} : std::string{type.name()});
}

std::string TClass::NormalizedName(std::string const& compilerName)
{
  std::string_view const s{compilerName};
  std::size_t pos = 0;
  TypeName t = parseType(s, pos);
  if (pos != s.size()) return squeezeBlanks(s);  // unbalanced brackets: leave the name as it is
  normalize(t);
  return print(t);
}

void* TClass::New() const
{
  if (new_ == nullptr) throw std::logic_error("TClass: class " + name_ + " has no New function in its dictionary");
  return new_(nullptr);
}

void TClass::Destructor(void* obj) const
{
  // Null is accepted even for a class without a Delete function, just as a delete expression
  // accepts it.
  if (obj == nullptr) return;
  if (delete_ == nullptr)
    throw std::logic_error("TClass: class " + name_ + " has no Delete function in its dictionary");
  delete_(obj);
}

void TClass::Streamer(void* obj, TBuffer& b) const
{
  if (streamer_ == nullptr) throw std::logic_error("TClass: class " + name_ + " has no streamer in its dictionary");
  streamer_(b, obj);
}

// Searches only the bases entered through AddBase and does not follow the bases of those bases.
// Since 0 is a valid offset, callers must compare with -1 to learn that base is not a base class.
Int_t TClass::GetBaseClassOffset(TClass const* base) const
{
  if (base == nullptr) return -1;
  if (base == this) return 0;
  for (auto const& [name, offset] : bases_)
    if (name == base->name_) return offset;
  return -1;
}

// ---- ROOT::TGenericClassInfo ---------------------------------------------------

namespace ROOT {

  TGenericClassInfo::TGenericClassInfo(char const* fullClassname, Version_t version, std::type_info const& info)
  {
    if (fullClassname == nullptr || *fullClassname == '\0')
      throw std::logic_error("ROOT::TGenericClassInfo: a class without a name");
    Registry& r = registry();
    // The test for a duplicate and the insertions share one lock, so two threads cannot both
    // register the same name.
    std::lock_guard lock{r.mutex};
    if (findLocked(r, fullClassname) != nullptr)
      throw std::logic_error(std::string("ROOT::TGenericClassInfo: class ") + fullClassname +
                             " is registered twice (two dictionaries hold it)");
    auto cl = std::make_unique<TClass>(fullClassname, version, info);
    // Taken before cl is moved into the map, which leaves it null.
    class_ = cl.get();
    r.byName.emplace(fullClassname, std::move(cl));
    r.byType.emplace(std::type_index{info}, class_);
    // A class registered outside a load must not become pending, because no LoadingDictionary
    // would ever clear the entry and other threads would wait for good.
    if (r.loading.contains(std::this_thread::get_id())) r.pending.emplace(class_, std::this_thread::get_id());
  }

  // These setters take no lock. For a class registered during a load, the pending mark keeps
  // GetClass in other threads from handing it out before they have run.
  void TGenericClassInfo::SetNew(NewFunc_t f) { class_->new_ = f; }
  void TGenericClassInfo::SetDelete(DelFunc_t f) { class_->delete_ = f; }
  void TGenericClassInfo::SetStreamerFunc(ClassStreamerFunc_t f) { class_->streamer_ = f; }

  void TGenericClassInfo::AddBase(char const* baseName, Int_t offset)
  {
    if (baseName == nullptr) throw std::logic_error("ROOT::TGenericClassInfo: a base class without a name");
    class_->bases_.emplace_back(baseName, offset);
  }

}
