/*
 * Overload resolution on the C++ type picks the conversion, and containers recurse into the same
 * overload sets for their elements. Reading an integer of whatever width goes through one signed
 * or one unsigned reader that is given the limits of the target type, and writing one widens it to
 * the largest type of its signedness. Floating values are written by way of their text. No state
 * is shared, so a conversion depends on its arguments alone.
 */
#ifndef fhiclcpp_detail_decode_h
#define fhiclcpp_detail_decode_h
// Conversions between FHiCL values and C++ types.
//
// decode(value, out) fills `out` or throws conversion_error with the reason;
// ParameterSet::get turns that into the "Type mismatch" exception naming the
// key and the wanted type.  encode(x) makes a value from a C++ object.

#include "fhiclcpp/detail/Value.h"

#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <typeinfo>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace fhicl::detail {

  // Carries only the reason, since decode sees a value and not its key. ParameterSet::get catches
  // just this type, so a decode that throws anything else bypasses the "Type mismatch" report.
  class conversion_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };

  // ---- type names used in messages ---------------------------------------
  template <typename T>
  struct type_name_of {
    static std::string get();  // demangled name, for types not listed below
  };
  template <typename T>
  std::string type_name() { return type_name_of<T>::get(); }

  std::string demangle(char const* mangled);

// These full specialisations keep the listed types away from typeid, which needs a complete class;
// fhicl::ParameterSet is only forward declared at this point.
#define FHICL_DETAIL_TYPE_NAME(T, text)                                          \
  template <>                                                                    \
  struct type_name_of<T> {                                                       \
    static std::string get() { return text; }                                    \
  };
  FHICL_DETAIL_TYPE_NAME(bool, "bool")
  FHICL_DETAIL_TYPE_NAME(char, "char")
  FHICL_DETAIL_TYPE_NAME(signed char, "signed char")
  FHICL_DETAIL_TYPE_NAME(unsigned char, "unsigned char")
  FHICL_DETAIL_TYPE_NAME(short, "short")
  FHICL_DETAIL_TYPE_NAME(unsigned short, "unsigned short")
  FHICL_DETAIL_TYPE_NAME(int, "int")
  FHICL_DETAIL_TYPE_NAME(unsigned int, "unsigned int")
  FHICL_DETAIL_TYPE_NAME(long, "long")
  FHICL_DETAIL_TYPE_NAME(unsigned long, "unsigned long")
  FHICL_DETAIL_TYPE_NAME(long long, "long long")
  FHICL_DETAIL_TYPE_NAME(unsigned long long, "unsigned long long")
  FHICL_DETAIL_TYPE_NAME(float, "float")
  FHICL_DETAIL_TYPE_NAME(double, "double")
  FHICL_DETAIL_TYPE_NAME(long double, "long double")
  FHICL_DETAIL_TYPE_NAME(std::string, "std::string")
  FHICL_DETAIL_TYPE_NAME(fhicl::ParameterSet, "fhicl::ParameterSet")
#undef FHICL_DETAIL_TYPE_NAME

  template <typename T>
  struct type_name_of<std::vector<T>> {
    static std::string get() { return "std::vector<" + type_name<T>() + ">"; }
  };

  template <typename T>
  std::string
  type_name_of<T>::get()
  {
    return demangle(typeid(T).name());
  }

  // ---- decoding ------------------------------------------------------------
  void decode(Value const& v, Value& out);
  void decode(Value const& v, bool& out);
  void decode(Value const& v, std::string& out);
  void decode(Value const& v, long double& out);

  // Exact integer reading: range-checked against [lo, hi].
  std::intmax_t decode_signed(Value const& v, std::intmax_t lo, std::intmax_t hi);
  std::uintmax_t decode_unsigned(Value const& v, std::uintmax_t hi);

  // Character types count as integers here, so a char is read as a number. For std::int8_t the
  // limits passed are -128 and 127: 300 is refused by the reader, and the cast back loses nothing.
  template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>)
  void
  decode(Value const& v, T& out)
  {
    if constexpr (std::is_signed_v<T>)
      out = static_cast<T>(decode_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    else
      out = static_cast<T>(decode_unsigned(v, std::numeric_limits<T>::max()));
  }

  void decode(Value const& v, float& out);
  void decode(Value const& v, double& out);

  template <typename T>
  void
  decode(Value const& v, std::vector<T>& out)
  {
    // A single atom is not promoted to a sequence of one: `a: 5` read as std::vector<int> throws.
    if (v.kind != Kind::sequence)
      throw conversion_error(std::string{"the value is "} + kind_name(v.kind) + ", not a sequence");
    std::vector<T> result;
    result.reserve(v.elements.size());
    for (std::size_t i = 0; i != v.elements.size(); ++i) {
      T element{};
      try {
        // Unqualified, so that argument-dependent look-up also finds overloads declared after this
        // header, such as those for ParameterSet and for types of other libraries.
        decode(v.elements[i], element);
      }
      catch (conversion_error const& e) {
        // Each level adds its index: in [[1,2],[3,"x"]] read as vectors of int, the message starts
        // with "element [1]: element [1]: ".
        throw conversion_error("element [" + std::to_string(i) + "]: " + e.what());
      }
      result.push_back(std::move(element));
    }
    // Assigned only once every element has converted, so a failure leaves `out` as it was.
    out = std::move(result);
  }

  // ---- encoding ------------------------------------------------------------
  inline Value encode(Value const& v) { return v; }
  Value encode(bool b);
  Value encode(std::string const& s);
  // Keeps a string literal from choosing the bool overload, as pointer to bool is a better match
  // than a conversion to std::string.
  Value encode(char const* s);
  // From the shortest text that reads back as the same floating value.
  Value encode_floating_text(std::string const& shortest);
  Value encode(std::intmax_t x);
  Value encode(std::uintmax_t x);

  template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>)
  Value
  encode(T x)
  {
    // The cast gives an exact match with a non-template overload, which is preferred to this
    // template; without it the call would recurse.
    if constexpr (std::is_signed_v<T>)
      return encode(static_cast<std::intmax_t>(x));
    else
      return encode(static_cast<std::uintmax_t>(x));
  }

  template <typename T>
    requires std::floating_point<T>
  Value
  encode(T x)
  {
    // std::to_chars would write "inf", which is not the FHiCL spelling.
    if (std::isinf(x)) return encode_floating_text(x > 0 ? "+infinity" : "-infinity");
    char buf[64];
    // Converting in the type T itself keeps the text short: 0.1f gives "0.1", but widened to
    // double it would give "0.10000000149011612". No terminating null is written, hence the length
    // taken from r.ptr.
    auto const r = std::to_chars(buf, buf + sizeof buf, x);
    return encode_floating_text(std::string(buf, r.ptr));
  }

  template <typename T>
  Value
  encode(std::vector<T> const& xs)
  {
    Value v = Value::sequence();
    for (auto const& x : xs)
      v.elements.push_back(encode(x));
    return v;
  }

} // namespace fhicl::detail

#endif
