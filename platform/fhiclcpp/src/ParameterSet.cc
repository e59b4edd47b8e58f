/*
 * Looks up, edits and prints a parameter set, held in values_ as a name-ordered map of Value
 * trees. Queries by key go through find, which walks a dotted and indexed path; at turns a missing
 * key into an exception, while the predicates answer false. put and erase reach top-level names
 * only. Both printed forms recurse over the same tree and leave atoms to atom_text, which quotes
 * and escapes strings.
 */
#include "fhiclcpp/detail/atom_text.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/detail/key_path.h"
#include "fhiclcpp/make_ParameterSet.h"

#include <algorithm>

using namespace fhicl;
using detail::Kind;
using detail::Value;

// The text is parsed as a whole document, with includes looked up through FHICL_FILE_PATH. A parse
// error leaves as an exception, so no partly filled set is returned.
ParameterSet
ParameterSet::make(std::string const& text)
{
  ParameterSet result;
  make_ParameterSet(text, result);
  return result;
}

std::vector<std::string>
ParameterSet::get_names() const
{
  std::vector<std::string> names;
  names.reserve(values_.size());
  for (auto const& [name, value] : values_)
    names.push_back(name);
  return names;
}

std::vector<std::string>
ParameterSet::get_pset_names() const
{
  std::vector<std::string> names;
  for (auto const& [name, value] : values_)
    if (value.kind == Kind::table) names.push_back(name);
  return names;
}

namespace {
  // Adds the keys below v but not the key of v itself, which the caller has already pushed. Atoms
  // and empty containers therefore add nothing.
  void collect_keys(Value const& v, std::string const& prefix, std::vector<std::string>& keys)
  {
    if (v.kind == Kind::table) {
      for (auto const& [name, member] : v.members) {
        auto const key = prefix.empty() ? name : prefix + "." + name;
        keys.push_back(key);
        collect_keys(member, key, keys);
      }
    }
    else if (v.kind == Kind::sequence) {
      for (std::size_t i = 0; i != v.elements.size(); ++i) {
        auto const key = prefix + "[" + std::to_string(i) + "]";
        keys.push_back(key);
        collect_keys(v.elements[i], key, keys);
      }
    }
  }
}

// Parents come before their children: a: { b: [5, 6] } gives a, a.b, a.b[0], a.b[1].
std::vector<std::string>
ParameterSet::get_all_keys() const
{
  std::vector<std::string> keys;
  for (auto const& [name, value] : values_) {
    keys.push_back(name);
    collect_keys(value, name, keys);
  }
  return keys;
}

Value const*
ParameterSet::find(std::string const& key) const
{
  std::vector<detail::KeyPart> parts;
  // A malformed key, such as "a." or an empty one, counts as not found.
  if (!detail::split_key(key, parts)) return nullptr;
  // Null stands for the set itself, which is not a Value, so the first name is looked up in
  // values_. For "a.b[1]" the walk goes from values_ to a, to its member b, to element 1.
  Value const* current = nullptr;
  for (auto const& part : parts) {
    if (part.is_index) {
      if (current == nullptr || current->kind != Kind::sequence || part.index >= current->elements.size())
        return nullptr;
      current = &current->elements[part.index];
    }
    else {
      auto const& members = current == nullptr ? values_ : current->members;
      if (current != nullptr && current->kind != Kind::table) return nullptr;
      auto const it = members.find(part.name);
      if (it == members.end()) return nullptr;
      current = &it->second;
    }
  }
  // split_key refuses an empty key, so at least one part was followed and current is not null. The
  // pointer leads into this set and dangles once its entry is erased.
  return current;
}

Value const&
ParameterSet::at(std::string const& key) const
{
  auto const* v = find(key);
  if (v == nullptr) throw exception(cant_find, key);
  return *v;
}

bool
ParameterSet::has_key(std::string const& key) const
{
  return find(key) != nullptr;
}

bool
ParameterSet::is_key_to_table(std::string const& key) const
{
  auto const* v = find(key);
  return v != nullptr && v->kind == Kind::table;
}

bool
ParameterSet::is_key_to_sequence(std::string const& key) const
{
  auto const* v = find(key);
  return v != nullptr && v->kind == Kind::sequence;
}

bool
ParameterSet::is_key_to_atom(std::string const& key) const
{
  auto const* v = find(key);
  return v != nullptr && v->is_atom();
}

void
ParameterSet::conversion_failure(std::string const& key,
                                 std::string const& type,
                                 detail::conversion_error const& why) const
{
  throw exception(type_mismatch,
                  "Unsuccessful attempt to convert FHiCL parameter '" + key + "' to type '" + type +
                    "'\n" + why.what());
}

// The check runs before the map is touched, so a refused name changes nothing. An existing name
// has its whole value replaced, not merged.
void
ParameterSet::put(std::string const& name, Value value)
{
  // Only a FHiCL name prints as text that reads back ("a.b" would come
  // back as a table a holding b).
  if (name.empty() || !detail::is_name_start(name.front()) ||
      !std::all_of(name.begin(), name.end(), detail::is_name_char))
    throw exception(cant_insert, "\"" + name + "\" is not a FHiCL name ([A-Za-z_][A-Za-z0-9_]*)");
  values_[name] = std::move(value);
}

// The name is compared literally, so "a.b" does not reach b inside a. Returns false when nothing
// was removed.
bool
ParameterSet::erase(std::string const& name)
{
  return values_.erase(name) != 0;
}

// ---- printing ---------------------------------------------------------------

namespace {

  void compact(Value const& v, std::string& out);

  // Serves both the whole set and a nested table, so the braces are left to the caller.
  void compact_members(std::map<std::string, Value> const& members, std::string& out)
  {
    bool first = true;
    for (auto const& [name, member] : members) {
      if (!first) out += ' ';
      first = false;
      out += name;
      out += ':';
      compact(member, out);
    }
  }

  void compact(Value const& v, std::string& out)
  {
    switch (v.kind) {
    case Kind::sequence: {
      out += '[';
      for (std::size_t i = 0; i != v.elements.size(); ++i) {
        if (i != 0) out += ',';
        compact(v.elements[i], out);
      }
      out += ']';
      break;
    }
    case Kind::table:
      out += '{';
      compact_members(v.members, out);
      out += '}';
      break;
    default: out += detail::atom_text(v);
    }
  }

  void indent(std::string& out, unsigned level) { out.append(3 * level, ' '); }

  void indented(Value const& v, unsigned level, std::string& out);

  void indented_members(std::map<std::string, Value> const& members, unsigned level, std::string& out)
  {
    for (auto const& [name, member] : members) {
      indent(out, level);
      out += name;
      out += ": ";
      indented(member, level, out);
      out += '\n';
    }
  }

  // Writes a value that starts after "name: " on a line indented by `level`.
  void indented(Value const& v, unsigned level, std::string& out)
  {
    switch (v.kind) {
    case Kind::sequence:
      if (v.elements.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i != v.elements.size(); ++i) {
        indent(out, level + 1);
        // Passing level + 1 makes a nested container close in line with the start of its element.
        indented(v.elements[i], level + 1, out);
        if (i + 1 != v.elements.size()) out += ',';
        out += '\n';
      }
      indent(out, level);
      out += ']';
      return;
    case Kind::table:
      if (v.members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      indented_members(v.members, level + 1, out);
      indent(out, level);
      out += '}';
      return;
    default: out += detail::atom_text(v);
    }
  }

}

// No outer braces are written, as a document has none: a = 1 and b = [1, 2] give a:1 b:[1,2].
std::string
ParameterSet::to_string() const
{
  std::string out;
  compact_members(values_, out);
  return out;
}

// Each top-level member ends with a newline, the last one too; an empty set gives empty text.
std::string
ParameterSet::to_indented_string(unsigned initial_indent_level) const
{
  std::string out;
  indented_members(values_, initial_indent_level, out);
  return out;
}
