/*
 * Moves event products between principals in memory and the byte records of an event file. When
 * writing, the keep and drop rules choose the products, the chosen wrappers are streamed one after
 * another into a shared buffer, and their byte ranges go to the file as one record. When reading,
 * the constructor first matches the file's type and branch tables against this job's dictionaries
 * and declares the branches as source products; read then rebuilds one principal per call, with
 * stored product ids translated into this job's ids.
 */
#include "art/Framework/IO/Root/detail/EventIO.h"

#include "EventFile.h"
#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Persistency/Common/EDProduct.h"
#include "art/Persistency/Common/RefCoreStreamer.h"
#include "art/Utilities/Exception.h"

#include "TBuffer.h"
#include "TClass.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace {

  using art::Exception;
  namespace errors = art::errors;

  // The top-level template arguments of `name` (head<args>), or false when
  // it is not a template.
  bool splitTemplate(std::string_view name, std::string_view& head, std::vector<std::string_view>& args)
  {
    // The closing bracket has to be the last character, so "A<int>::B" does not count as a
    // template. An empty name stops at the first test, before back() could touch it.
    auto const open = name.find('<');
    if (open == std::string_view::npos || name.back() != '>') return false;
    head = name.substr(0, open);
    std::size_t depth = 0;
    std::size_t start = open + 1;
    // Only commas at depth 0 separate arguments: "M<int,V<A,B>>" gives "int" and "V<A,B>". The
    // loop stops short of the final '>', which closes the head and not a nested argument.
    for (std::size_t i = open + 1; i + 1 < name.size(); ++i) {
      char const c = name[i];
      if (c == '<') ++depth;
      else if (c == '>') --depth;
      else if (c == ',' && depth == 0) {
        args.push_back(name.substr(start, i - start));
        start = i + 1;
      }
    }
    // The last argument has no comma after it. "A<>" therefore yields one empty argument, never an
    // empty list.
    args.push_back(name.substr(start, name.size() - 1 - start));
    return true;
  }

  std::string_view trim(std::string_view s)
  {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  }

  // An identity that no product of this job will have: references into a
  // product the file does not hold stay non-null but resolve to nothing.
  constexpr art::ProductID kUnresolvable{std::numeric_limits<art::ProductID::value_type>::max()};

  std::string describeEvent(art::detail::EventFileReader const& file, std::size_t i)
  {
    std::ostringstream os;
    os << "event " << file.eventID(i) << " (number " << i << " in the file)";
    return os.str();
  }

}

// Recurses through the template arguments and puts them before the head: "art::Assns<a::B,c::D>"
// becomes "aBcDartAssns", and "std::vector<sim::Hit>" becomes "simHits". Output rules are matched
// against this form, so changing it changes which products existing rules select.
std::string
art::detail::friendlyClassName(std::string_view name)
{
  name = trim(name);
  std::string_view head;
  std::vector<std::string_view> args;
  if (!splitTemplate(name, head, args)) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
      // Skips both colons of a "::", the second through the extra increment; a single colon is
      // kept.
      if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
        ++i;
        continue;
      }
      if (name[i] != ' ') out += name[i];
    }
    return out;
  }
  head = trim(head);
  // Further vector arguments, such as an allocator, are left out of the name.
  if (head == "std::vector" && !args.empty()) return friendlyClassName(args.front()) + "s";
  std::string out;
  for (auto const a : args)
    out += friendlyClassName(a);
  return out + friendlyClassName(head);
}

bool
art::detail::wildcardMatch(std::string_view pattern, std::string_view text) noexcept
{
  // Greedy matching with one backtrack point: the last `*` seen.
  std::size_t p = 0, t = 0;
  // mark is where the text after the star's current run begins. For "a*b" against "abcb" the star
  // first takes nothing and 'b' matches too early; it then grows to "b" and to "bc", after which
  // the last 'b' ends both strings.
  std::size_t star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    }
    else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    }
    else if (star != std::string_view::npos) {
      // Lets the star take one more character and retries the rest of the pattern. Earlier stars
      // need no second look, since the last one can absorb whatever they would have.
      p = star + 1;
      t = ++mark;
    }
    else
      return false;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the text used up, whatever is left of the pattern can only be stars that match nothing.
  return p == pattern.size();
}

std::string
art::detail::wrapperClassName(std::type_info const& type)
{
  std::string const inner = TClass::NormalizedName(type);
  // Keeps two closing brackets apart: "art::Wrapper<std::vector<int> >", but "art::Wrapper<int>".
  return "art::Wrapper<" + inner + (!inner.empty() && inner.back() == '>' ? " >" : ">");
}

// ---- output commands -----------------------------------------------------------

art::detail::OutputCommands::OutputCommands(std::vector<std::string> const& rules, std::string const& where)
{
  for (auto const& text : rules) {
    std::istringstream in{text};
    std::string verb, pattern, extra;
    in >> verb >> pattern;
    // A third word makes the rule malformed, as do an unknown verb and a missing pattern.
    bool const bad = (verb != "keep" && verb != "drop") || pattern.empty() || (in >> extra);
    Rule rule{verb == "keep", pattern == "*", {}};
    std::size_t n = 0;
    if (!bad && !rule.all) {
      std::size_t start = 0;
      // Runs one step past the end so that the end of the pattern closes the last field. n goes on
      // counting beyond 4 without storing, which lets the check below reject surplus fields. Since
      // each underscore splits, one inside a label can only be matched through a wildcard.
      for (std::size_t i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == '_') {
          if (n < 4) rule.fields[n] = pattern.substr(start, i - start);
          ++n;
          start = i + 1;
        }
      }
    }
    // Empty fields are refused: "keep *_gen__RECO" is an error, and a product with an empty
    // instance name is selected with "*", which also matches nothing.
    if (bad || (!rule.all && (n != 4 || std::any_of(std::begin(rule.fields), std::end(rule.fields),
                                                     [](auto const& f) { return f.empty(); }))))
      throw Exception(errors::Configuration)
        << "Malformed output command \"" << text << "\" in " << where
        << ": expected \"keep <pattern>\" or \"drop <pattern>\", the pattern being \"*\" or "
           "<class>_<label>_<instance>_<process> with * and ? wildcards.";
    rules_.push_back(std::move(rule));
  }
}

bool
art::detail::OutputCommands::keeps(std::string_view friendlyClass,
                                   std::string_view label,
                                   std::string_view instance,
                                   std::string_view process) const noexcept
{
  std::string_view const values[4]{friendlyClass, label, instance, process};
  // Goes from the last rule to the first, so later rules override earlier ones: "keep *" followed
  // by "drop *_gen_*_*" keeps everything except label gen. A product that no rule matches is
  // dropped.
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    bool matches = it->all;
    if (!matches) {
      matches = true;
      for (std::size_t i = 0; i < 4 && matches; ++i)
        matches = wildcardMatch(it->fields[i], values[i]);
    }
    if (matches) return it->keep;
  }
  return false;
}

bool
art::detail::OutputCommands::keeps(std::type_info const& type,
                                   std::string_view label,
                                   std::string_view instance,
                                   std::string_view process) const
{
  return keeps(friendlyClassName(TClass::NormalizedName(type)), label, instance, process);
}

// ---- writing -------------------------------------------------------------------

art::detail::ProductWriter::ProductWriter(EventFileWriter& file, OutputCommands const* commands)
  : file_{file}, commands_{commands}, buffer_{std::make_unique<TBuffer>(TBuffer::kWrite)}
{}

// Defined here because the unique_ptr needs the complete TBuffer type to delete it.
art::detail::ProductWriter::~ProductWriter() = default;

// Evaluates the output rules once per distinct product description and remembers the answer, for
// dropped branches too. Without commands everything is kept.
art::detail::ProductWriter::Branch&
art::detail::ProductWriter::branchFor(ProductInfo const& info)
{
  for (auto& b : branches_)
    if (b.id == info.id && b.type == *info.type && b.label == info.label && b.instance == info.instance &&
        b.process == info.process)
      return b;
  bool const keep = commands_ == nullptr || commands_->keeps(*info.type, info.label, info.instance, info.process);
  return branches_.emplace_back(Branch{*info.type, info.label, info.instance, info.process, info.id, keep});
}

void
art::detail::ProductWriter::noteUsedClasses()
{
  // Enters classes met while streaming, so that the reader can check the versions of nested
  // classes as well as wrappers. The position carries over between events and relies on the list
  // only being appended to.
  auto const& used = buffer_->UsedClasses();
  for (; classesNoted_ < used.size(); ++classesNoted_)
    file_.addClass(used[classesNoted_]->GetName(), used[classesNoted_]->GetClassVersion());
}

void
art::detail::ProductWriter::write(EventPrincipal const& event)
{
  buffer_->Reset();
  pending_.clear();
  event.forEachProduct([&](ProductInfo const& info, EDProduct const& product) {
    auto& branch = branchFor(info);
    if (!branch.keep) return;
    // The first kept product of a branch registers it, class before branch, because the branch
    // entry refers to the class by index. The dynamic type of the product is its wrapper.
    if (branch.wrapper == nullptr) {
      auto const* cl = TClass::GetClass(typeid(product));
      if (cl == nullptr)
        throw Exception(errors::DictionaryNotFound)
          << "No dictionary found for " << wrapperClassName(*info.type) << " (product " << info.label << ':'
          << info.instance << ':' << info.process << ").";
      auto const wrapperIndex = file_.addClass(cl->GetName(), cl->GetClassVersion());
      branch.index = file_.addBranch(
        EventFileBranch{wrapperIndex, branch.label, branch.instance, branch.process, branch.id.value()});
      branch.wrapper = cl;
    }
    auto const begin = static_cast<std::size_t>(buffer_->Length());
    buffer_->ForgetVersions();  // each product's bytes read back on their own
    // The wrapper object itself, of which `product` is the EDProduct base.
    branch.wrapper->Streamer(const_cast<void*>(dynamic_cast<void const*>(&product)), *buffer_);
    // Stores offsets instead of pointers, as the buffer may move while later products are
    // streamed.
    pending_.push_back({branch.index, {begin, static_cast<std::size_t>(buffer_->Length())}});
  });
  noteUsedClasses();
  // The buffer no longer grows: the spans into it stay valid.
  auto const bytes = buffer_->Buffer();
  products_.clear();
  for (auto const& [index, range] : pending_)
    products_.push_back(EventFileProduct{index, bytes.subspan(range.first, range.second - range.first)});
  // An event whose products were all dropped is still written, with an empty product list.
  file_.writeEvent(event.id(), event.time().value(), products_);
  productsWritten_ += products_.size();
}

// ---- reading -------------------------------------------------------------------

art::detail::ProductReader::ProductReader(EventFileReader& file) : file_{file}
{
  auto const& name = file.fileName();
  auto const& classes = file.classes();
  // Parallel to the file's type table, so a branch's wrapperClass indexes it directly.
  std::vector<TClass const*> known;
  known.reserve(classes.size());
  for (auto const& c : classes) {
    TClass const* cl = nullptr;
    try {
      cl = TClass::GetClass(c.name);
    }
    catch (std::exception const& e) {
      throw Exception(errors::FileReadError)
        << "Event file " << name << ": the dictionary of class " << c.name << " cannot be loaded: " << e.what();
    }
    if (cl == nullptr)
      throw Exception(errors::FileReadError)
        << "Event file " << name << " holds class " << c.name << ", for which this build has no dictionary.";
    // Versions must be equal; an older class version is refused here, before any event is read.
    if (cl->GetClassVersion() != c.version)
      throw Exception(errors::FileReadError)
        << "Event file " << name << " holds class " << c.name << " in version " << c.version
        << ", this build knows version " << cl->GetClassVersion() << ".";
    known.push_back(cl);
  }

  TClass const* edProduct = TClass::GetClass("art::EDProduct");
  if (edProduct == nullptr)
    throw Exception(errors::LogicError) << "The framework's dictionary lacks art::EDProduct.";
  for (auto const& b : file.branches()) {
    TClass const* cl = known.at(b.wrapperClass);
    auto const offset = cl->GetBaseClassOffset(edProduct);
    if (offset < 0)
      throw Exception(errors::FileReadError)
        << "Event file " << name << ": the product " << b.label << ':' << b.instance << ':' << b.process
        << " is of class " << cl->GetName() << ", which is not a product wrapper.";
    // A temporary wrapper is created just to ask for its product type. The type_info reference
    // stays usable after the object is destroyed, as such objects last until the program ends.
    void* proto = cl->New();
    auto const* wrapped = reinterpret_cast<EDProduct const*>(static_cast<char const*>(proto) + offset);
    std::type_info const& type = wrapped->productType();
    cl->Destructor(proto);
    auto const id = declareSourceProduct(type, b.label, b.instance, b.process);
    // Kept in the order of the file's branch table, since read uses one index for both.
    branches_.push_back(Branch{cl, offset, id});
    idMap_.emplace_back(ProductID{b.productID}, id);
  }
  // The binary search in map_ depends on this order.
  std::sort(idMap_.begin(), idMap_.end());
  // If the file's id 3 was declared here as 17, a stored 3 becomes 17, while an id without a
  // branch becomes kUnresolvable. The lambda captures this, so the reader must stay at its
  // address.
  map_ = [this](ProductID old) {
    auto const it = std::lower_bound(idMap_.begin(), idMap_.end(), old,
                                     [](auto const& entry, ProductID v) { return entry.first < v; });
    return it != idMap_.end() && it->first == old ? it->second : kUnresolvable;
  };
}

art::detail::ProductReader::~ProductReader() = default;

std::size_t
art::detail::ProductReader::size() const
{
  return file_.size();
}

art::EventID const&
art::detail::ProductReader::eventID(std::size_t i) const
{
  return file_.eventID(i);
}

std::string const&
art::detail::ProductReader::fileName() const
{
  return file_.fileName();
}

std::unique_ptr<art::EventPrincipal>
art::detail::ProductReader::read(std::size_t i)
{
  // The product spans last only until the next readEvent, so all products are streamed before
  // returning.
  auto const& record = file_.readEvent(i);
  auto event = std::make_unique<EventPrincipal>(record.id, Timestamp{record.time});
  auto const& branches = file_.branches();
  for (auto const& product : record.products) {
    auto const& branch = branches_.at(product.branch);
    auto const& stored = branches.at(product.branch);
    std::unique_ptr<EDProduct> wrapped;
    try {
      void* obj = branch.wrapper->New();
      // Takes ownership before streaming, so the object is released if the streamer throws. The
      // offset leads from the start of the wrapper to its EDProduct base.
      wrapped.reset(reinterpret_cast<EDProduct*>(static_cast<char*>(obj) + branch.edProductOffset));
      TBuffer b{product.bytes};
      {
        RefCoreReadingScope scope{event.get(), &map_};
        branch.wrapper->Streamer(obj, b);
      }
      // Leftover bytes mean that the stored data and the streamer disagree. The throw lands in the
      // handler below, which adds the file, event and product.
      if (b.Remaining() != 0)
        throw TBufferError(std::to_string(b.Remaining()) + " bytes are left over after the product");
    }
    catch (std::exception const& e) {
      throw Exception(errors::FileReadError)
        << "Event file " << file_.fileName() << ", " << describeEvent(file_, i) << ": the product "
        << stored.label << ':' << stored.instance << ':' << stored.process << " of class "
        << branch.wrapper->GetName() << " cannot be read: " << e.what();
    }
    // Outside the try block, so a failure to insert is not reported as a read error.
    event->putWrapped(std::move(wrapped), stored.label, stored.instance, stored.process, branch.id);
  }
  return event;
}
