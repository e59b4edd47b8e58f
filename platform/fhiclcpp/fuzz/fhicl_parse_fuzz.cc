// Fuzz target: the input is a FHiCL document.
//
// It is parsed from memory; #include finds no file at all, so that the
// target reads nothing from the disk.  A documented error (fhicl::exception
// or cet::exception) is a correct answer to bad input.  A document that
// parses is then read in every way a job reads it: every key (up to
// max_keys of them) as a string, as integers of every width and sign, as
// float, double and bool, as vectors and nested tables, with and without a
// default (within limits of work, see below); and it is printed and parsed
// back, which must give the same set.
// What the conversions give must agree with each other (an 8-bit value
// read as 64-bit is the same number, a present key is found, ...).  Any
// disagreement is a finding and aborts.

#include "cetlib/exception.h"
#include "cetlib/filepath_maker.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/detail/ParameterSetAccess.h"
#include "fhiclcpp/make_ParameterSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

  using fhicl::ParameterSet;
  using fhicl::detail::Kind;
  using fhicl::detail::Value;

  // Keys read in one input, their characters, and values converted as
  // whole vectors or tables in all: enough to reach every kind of value,
  // few enough that a document made large by references or deep by long
  // dotted names stays quick.
  constexpr std::size_t max_keys = 2000;
  constexpr std::size_t max_key_characters = 50000;
  constexpr std::size_t max_converted_nodes = 100000;
  // The indented text grows with the square of the depth (three blanks a
  // level): 1,000 levels of brackets, 2,000 bytes of input, print as
  // 1.5 MB.  Longer texts are only checked in the one-line form, whose
  // size follows the set's.
  constexpr std::size_t max_indented_text = 2u << 20;

  // The look-up policy: no file is ever found.
  class NoFiles : public cet::filepath_maker {
  public:
    std::string operator()(std::string const& filename) override
    {
      throw cet::exception("search_path") << "Can't find file \"" << filename << "\"\n(the fuzz target reads no files)";
    }
  };

  [[noreturn]] void finding(std::string const& what, std::string const& detail = {})
  {
    std::fprintf(stderr, "fhicl_parse_fuzz: %s\n%s\n", what.c_str(), detail.c_str());
    std::abort();
  }

  ParameterSet parse(std::string const& text)
  {
    NoFiles no_files;
    return fhicl::parse_document(text, no_files, "fuzz.fcl");
  }

  // get<T>(key) of a key that is present: a value or a "Type mismatch";
  // any other error is a finding.
  template <typename T>
  std::optional<T> read(ParameterSet const& pset, std::string const& key)
  {
    try {
      T value = pset.get<T>(key);
      // With a default, a present key gives the same.
      if (!(pset.get<T>(key, T{}) == value)) finding("get with a default differs for " + key);
      return value;
    }
    catch (fhicl::exception const& e) {
      if (e.categoryCode() != fhicl::type_mismatch) finding("unexpected error reading " + key, e.what());
      return std::nullopt;
    }
  }

  // The nodes of `v`, counted up to `cap`.
  std::size_t count_nodes(Value const& v, std::size_t cap)
  {
    std::size_t n = 1;
    for (auto const& e : v.elements) {
      if (n >= cap) return n;
      n += count_nodes(e, cap - n);
    }
    for (auto const& [name, m] : v.members) {
      if (n >= cap) return n;
      n += count_nodes(m, cap - n);
    }
    return n;
  }

  template <typename Wide, typename Narrow>
  void same_number(std::optional<Narrow> const& narrow, std::optional<Wide> const& wide, std::string const& key)
  {
    if (narrow && (!wide || static_cast<Wide>(*narrow) != *wide))
      finding("a value that fits a narrow type reads differently as a wide one: " + key);
  }

  void check_atom(ParameterSet const& pset, std::string const& key, Value const& v)
  {
    auto const text = read<std::string>(pset, key);
    if (v.kind == Kind::nil) {
      if (text) finding("nil read as a string: " + key);
    }
    else if (!text || *text != v.atom) {
      finding("an atom does not read as its text: " + key);
    }
    if (v.kind == Kind::number) {
      std::string again;
      if (!fhicl::detail::canonical_number(v.atom, again) || again != v.atom)
        finding("the canonical text of a number is not canonical: " + key, v.atom);
    }

    auto const i8 = read<std::int8_t>(pset, key);
    auto const i16 = read<std::int16_t>(pset, key);
    auto const i32 = read<std::int32_t>(pset, key);
    auto const i64 = read<std::int64_t>(pset, key);
    auto const u8 = read<std::uint8_t>(pset, key);
    auto const u16 = read<std::uint16_t>(pset, key);
    auto const u32 = read<std::uint32_t>(pset, key);
    auto const u64 = read<std::uint64_t>(pset, key);
    same_number(i8, i16, key);
    same_number(i16, i32, key);
    same_number(i32, i64, key);
    same_number(u8, u16, key);
    same_number(u16, u32, key);
    same_number(u32, u64, key);
    if (i64 && *i64 >= 0 && (!u64 || *u64 != static_cast<std::uint64_t>(*i64)))
      finding("a non-negative integer does not read as unsigned: " + key);
    if (u64 && *u64 <= static_cast<std::uint64_t>(INT64_MAX) && !i64)
      finding("a small unsigned integer does not read as signed: " + key);

    auto const f = read<float>(pset, key);
    auto const d = read<double>(pset, key);
    auto const ld = read<long double>(pset, key);
    if (f && !d) finding("a float that is no double: " + key);
    if (d && !ld) finding("a double that is no long double: " + key);
    if (i64 && !d) finding("an integer that is no double: " + key);

    auto const b = read<bool>(pset, key);
    if (b.has_value() != (v.kind != Kind::number && (v.atom == "true" || v.atom == "false")))
      finding("bool reading disagrees with the text: " + key);
  }

  void check_container(ParameterSet const& pset, std::string const& key, Value const& v, std::size_t& budget)
  {
    if (read<std::string>(pset, key)) finding("a container read as a string: " + key);
    if (read<int>(pset, key)) finding("a container read as an int: " + key);
    std::size_t const size = count_nodes(v, budget + 1);
    if (size > budget) return;
    budget -= size;

    if (v.kind == Kind::sequence) {
      auto const strings = read<std::vector<std::string>>(pset, key);
      if (strings && strings->size() != v.elements.size()) finding("a sequence lost elements: " + key);
      (void)read<std::vector<int>>(pset, key);
      (void)read<std::vector<std::uint64_t>>(pset, key);
      (void)read<std::vector<double>>(pset, key);
      (void)read<std::vector<std::vector<std::string>>>(pset, key);
      (void)read<std::vector<ParameterSet>>(pset, key);
      if (read<ParameterSet>(pset, key)) finding("a sequence read as a table: " + key);
      return;
    }
    auto const table = read<ParameterSet>(pset, key);
    if (!table) finding("a table does not read as a table: " + key);
    if (fhicl::detail::ParameterSetAccess::table(*table) != v.members) finding("a table read differently: " + key);
    // Printed with an indent, at the top level only: the whole set is
    // printed anyway, and each print costs its size times its depth.
    if (key.find_first_of(".[") == std::string::npos) (void)table->to_indented_string(1);
    if (read<std::vector<std::string>>(pset, key)) finding("a table read as a sequence: " + key);
  }

  // Every key, depth first, as a job would name it.
  void read_every_key(ParameterSet const& pset)
  {
    std::vector<std::pair<std::string, Value const*>> pending;
    for (auto it = fhicl::detail::ParameterSetAccess::table(pset).rbegin();
         it != fhicl::detail::ParameterSetAccess::table(pset).rend(); ++it)
      pending.emplace_back(it->first, &it->second);
    std::size_t budget = max_converted_nodes;
    std::size_t characters = 0;
    for (std::size_t done = 0; !pending.empty() && done < max_keys; ++done) {
      auto const [key, value] = std::move(pending.back());
      pending.pop_back();
      characters += key.size();
      if (characters > max_key_characters) break;

      if (fhicl::detail::ParameterSetAccess::find(pset, key) != value) finding("a key does not find its own value: " + key);
      if (pset.is_key_to_atom(key) != value->is_atom() ||
          pset.is_key_to_sequence(key) != (value->kind == Kind::sequence) ||
          pset.is_key_to_table(key) != (value->kind == Kind::table))
        finding("the kind of a key is told wrongly: " + key);

      if (value->is_atom())
        check_atom(pset, key, *value);
      else
        check_container(pset, key, *value, budget);

      for (std::size_t i = value->elements.size(); i-- > 0;)
        pending.emplace_back(key + "[" + std::to_string(i) + "]", &value->elements[i]);
      for (auto it = value->members.rbegin(); it != value->members.rend(); ++it)
        pending.emplace_back(key + "." + it->first, &it->second);
    }
  }

  // The printed set, in both forms, parses back to the same set.
  void check_round_trip(ParameterSet const& pset)
  {
    auto const printed = pset.to_indented_string();
    if (printed.size() <= max_indented_text) {
      ParameterSet back;
      try {
        back = parse(printed);
      }
      catch (cet::exception const& e) {
        finding("the printed configuration does not parse", e.what() + std::string{"\n"} + printed);
      }
      if (!(back == pset)) finding("the printed configuration parses to another set", printed);
      if (back.to_indented_string() != printed) finding("printing the set again gives another text", printed);
    }

    auto const compact = pset.to_string();
    try {
      if (!(parse(compact) == pset)) finding("the one-line text parses to another set", compact);
    }
    catch (cet::exception const& e) {
      finding("the one-line text does not parse", e.what() + std::string{"\n"} + compact);
    }
  }

}

extern "C" int
LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  std::string const text(reinterpret_cast<char const*>(data), size);
  ParameterSet pset;
  try {
    pset = parse(text);
  }
  catch (cet::exception const&) {
    return 0;  // fhicl::exception and the search_path error: documented answers
  }
  read_every_key(pset);
  check_round_trip(pset);
  return 0;
}
