#ifndef fhiclcpp_ParameterSet_h
#define fhiclcpp_ParameterSet_h
// fhicl::ParameterSet: a parsed FHiCL table.
//
//   fhicl::ParameterSet pset;
//   fhicl::make_ParameterSet("job.fcl", policy, pset);
//   auto const depth = pset.get<unsigned>("daq.queue_depth");
//   auto const labels = pset.get<std::vector<std::string>>("triggers", {});
//
// Keys may be dotted and indexed ("physics.producers.fit", "paths[1]").
// get<T>(key) raises "Can't find key" when the key is absent and
// "Type mismatch" when its value does not fit T: a negative number for an
// unsigned type, 1.5 for an integer, 300 for an 8-bit type, a table for a
// number, and so on; nothing is silently wrapped or truncated.
// get<T>(key, default) gives the default only when the key is absent.
//
// A type of another library becomes readable by declaring, in its own
// namespace, `void decode(fhicl::detail::Value const&, Type&)` that throws
// fhicl::detail::conversion_error on failure (found by argument-dependent
// look-up).

#include "fhiclcpp/exception.h"
#include "fhiclcpp/detail/Value.h"
#include "fhiclcpp/detail/decode.h"

#include <map>
#include <string>
#include <vector>

namespace fhicl {

  namespace detail {
    struct ParameterSetAccess;
  }

  class ParameterSet {
  public:
    using table_t = std::map<std::string, detail::Value>;

    // Parses a configuration text; includes are looked up on FHICL_FILE_PATH.
    static ParameterSet make(std::string const& text);

    bool is_empty() const noexcept { return values_.empty(); }
    std::vector<std::string> get_names() const;       // sorted
    std::vector<std::string> get_pset_names() const;  // sorted, tables only
    std::vector<std::string> get_all_keys() const;    // every dotted key, depth first

    bool has_key(std::string const& key) const;
    bool is_key_to_table(std::string const& key) const;
    bool is_key_to_sequence(std::string const& key) const;
    bool is_key_to_atom(std::string const& key) const;

    template <typename T>
    T get(std::string const& key) const;
    template <typename T>
    T get(std::string const& key, T const& default_value) const;
    template <typename T>
    bool get_if_present(std::string const& key, T& value) const;

    // One line: `a:1 b:[1,2] t:{c:"x"}`.
    std::string to_string() const;
    // One `name: value` a line in name order, three blanks of indent a level.
    // The text of a set made by the parser, or by put() with values nested
    // at most max_nesting_depth levels, parses back to an equal set.
    std::string to_indented_string(unsigned initial_indent_level = 0) const;

    // Building a set by hand (the framework and tests use these).  The name
    // must be a FHiCL name, else "Can't insert key".
    void put(std::string const& name, detail::Value value);
    template <typename T>
    void put(std::string const& name, T const& value);
    bool erase(std::string const& name);

    friend bool operator==(ParameterSet const&, ParameterSet const&) = default;

  private:
    // The platform's own code reaches the values through this
    // (fhiclcpp/detail/ParameterSetAccess.h).
    friend struct detail::ParameterSetAccess;

    // The value under a dotted and indexed key, or null.
    detail::Value const* find(std::string const& key) const;
    detail::Value const& at(std::string const& key) const;
    [[noreturn]] void conversion_failure(std::string const& key,
                                         std::string const& type,
                                         detail::conversion_error const& why) const;

    table_t values_;
  };

  namespace detail {
    void decode(Value const& v, ParameterSet& out);
    Value encode(ParameterSet const& value);
  }

  template <typename T>
  void
  ParameterSet::put(std::string const& name, T const& value)
  {
    using detail::encode;
    put(name, encode(value));
  }

  template <typename T>
  T
  ParameterSet::get(std::string const& key) const
  {
    T result{};
    detail::Value const& v = at(key);
    try {
      using detail::decode;
      decode(v, result);
    }
    catch (detail::conversion_error const& e) {
      conversion_failure(key, detail::type_name<T>(), e);
    }
    return result;
  }

  template <typename T>
  T
  ParameterSet::get(std::string const& key, T const& default_value) const
  {
    T result{default_value};
    get_if_present(key, result);
    return result;
  }

  template <typename T>
  bool
  ParameterSet::get_if_present(std::string const& key, T& value) const
  {
    if (!has_key(key)) return false;
    value = get<T>(key);
    return true;
  }

} // namespace fhicl

#endif
