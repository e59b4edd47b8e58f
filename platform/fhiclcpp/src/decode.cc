/*
 * Converts values to C++ types and back. Integers are read exactly: decimal_of splits the
 * canonical text into digits and a power of ten, and magnitude rebuilds the number in 128 bits
 * under a limit. Floating types are read as long double and then narrowed. Failures raise
 * conversion_error without naming the key, which is not known here. Encoding passes numbers
 * through canonical_number, so they are spelled as the parser spells them.
 */
#include "fhiclcpp/detail/atom_text.h"
#include "fhiclcpp/detail/decode.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/detail/ParameterSetAccess.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <memory>
#include <sstream>

using namespace fhicl::detail;

std::string
fhicl::detail::demangle(char const* mangled)
{
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter. If demangling
  // fails, the mangled name is returned instead.
  std::unique_ptr<char, void (*)(void*)> name{abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free};
  return status == 0 && name ? std::string{name.get()} : std::string{mangled};
}

namespace {

  [[noreturn]] void wrong_kind(Value const& v, char const* wanted)
  {
    throw conversion_error(std::string{"the value is "} + kind_name(v.kind) + ", not " + wanted);
  }

  // The text of an atom that is to be read as a number or a bool: numbers
  // as they are, strings by their content ("1" reads as 1).
  std::string const& scalar_text(Value const& v, char const* wanted)
  {
    // Booleans pass here because the bool reader needs them; the number readers refuse them
    // themselves.
    if (v.kind != Kind::number && v.kind != Kind::string && v.kind != Kind::boolean) wrong_kind(v, wanted);
    return v.atom;
  }

  struct Decimal {
    bool negative{false};
    std::string digits;  // significant digits, no leading zero; empty for 0
    long long exp10{0};  // value = digits * 10^exp10
  };

  // For 1.234567e6 the exponent gives 6 and the six digits after the point take it back to 0,
  // leaving digits 1234567. For 0.01 the result is digits 1 and exp10 -2.
  Decimal decimal_of(Value const& v)
  {
    std::string canonical;
    auto const& text = scalar_text(v, "a number");
    if (v.kind == Kind::boolean || !canonical_number(text, canonical))
      throw conversion_error("value " + atom_text(v) + " is not a number");
    if (canonical.ends_with("infinity")) throw conversion_error("value " + canonical + " is not finite");

    Decimal d;
    std::size_t i = 0;
    if (canonical[0] == '-') {
      d.negative = true;
      i = 1;
    }
    auto const e = canonical.find('e');
    auto mantissa = canonical.substr(i, e == std::string::npos ? std::string::npos : e - i);
    // canonical_number holds exponents to 15 digits, so stoll cannot overflow.
    if (e != std::string::npos) d.exp10 = std::stoll(canonical.substr(e + 1));
    auto const dot = mantissa.find('.');
    if (dot != std::string::npos) {
      d.exp10 -= static_cast<long long>(mantissa.size() - dot - 1);
      mantissa.erase(dot, 1);
    }
    auto const first = mantissa.find_first_not_of('0');
    d.digits = first == std::string::npos ? std::string{} : mantissa.substr(first);
    // With trailing zeros moved into exp10 (1200 becomes 12 and 2), a negative exp10 means a real
    // fraction. magnitude relies on this to tell integers apart.
    while (!d.digits.empty() && d.digits.back() == '0') {
      d.digits.pop_back();
      ++d.exp10;
    }
    return d;
  }

  // The magnitude of an integer value; throws when it is not an integer or
  // does not fit in `limit`.
  unsigned __int128 magnitude(Value const& v, Decimal const& d, unsigned __int128 limit)
  {
    if (d.digits.empty()) return 0;
    if (d.exp10 < 0) throw conversion_error("value " + atom_text(v) + " is not an integer");
    // The largest 128-bit value has 39 digits, so anything longer is refused before the digits are
    // pushed.
    if (static_cast<long long>(d.digits.size()) + d.exp10 > 39)
      throw conversion_error("value " + atom_text(v) + " is out of range");
    unsigned __int128 m = 0;
    auto const push = [&](unsigned digit) {
      // Tested before multiplying, so that m cannot wrap. With limit 255 and m = 25, digit 5
      // passes (25 > 25 is false) and digit 6 is refused (25 > 24).
      if (m > (limit - digit) / 10) throw conversion_error("value " + atom_text(v) + " is out of range");
      m = m * 10 + digit;
    };
    for (char c : d.digits) push(static_cast<unsigned>(c - '0'));
    for (long long k = 0; k < d.exp10; ++k) push(0);
    return m;
  }

  std::string range_text(std::intmax_t lo, std::intmax_t hi)
  {
    return "[" + std::to_string(lo) + ", " + std::to_string(hi) + "]";
  }

}

void
fhicl::detail::decode(Value const& v, Value& out)
{
  out = v;
}

void
fhicl::detail::decode(Value const& v, bool& out)
{
  auto const& text = scalar_text(v, "a bool");
  // A string holding true or false is accepted, but the numbers 1 and 0 are not.
  if (v.kind != Kind::number) {
    if (text == "true") {
      out = true;
      return;
    }
    if (text == "false") {
      out = false;
      return;
    }
  }
  throw conversion_error("value " + atom_text(v) + " is not a bool (true or false)");
}

void
fhicl::detail::decode(Value const& v, std::string& out)
{
  // Numbers and booleans are accepted too and give their canonical text, so 1000000 reads as
  // "1e6".
  if (!v.is_atom() || v.kind == Kind::nil) wrong_kind(v, "a string");
  out = v.atom;
}

std::intmax_t
fhicl::detail::decode_signed(Value const& v, std::intmax_t lo, std::intmax_t hi)
{
  auto const d = decimal_of(v);
  // Negating lo directly would overflow for the smallest intmax_t, so one is added before and
  // after: -128 gives 127, then 128.
  auto const limit = d.negative ? static_cast<unsigned __int128>(-(lo + 1)) + 1 : static_cast<unsigned __int128>(hi);
  try {
    auto const m = magnitude(v, d, limit);
    return d.negative ? static_cast<std::intmax_t>(-static_cast<__int128>(m)) : static_cast<std::intmax_t>(m);
  }
  catch (conversion_error const& e) {
    // magnitude does not know lo, so its error is replaced by one with the full range. The match
    // is on the end of its message, so the two wordings must change together; the "not an integer"
    // error passes through unchanged.
    if (std::string_view{e.what()}.ends_with("out of range"))
      throw conversion_error("value " + atom_text(v) + " is out of the range " + range_text(lo, hi));
    throw;
  }
}

std::uintmax_t
fhicl::detail::decode_unsigned(Value const& v, std::uintmax_t hi)
{
  auto const d = decimal_of(v);
  if (d.negative && !d.digits.empty())
    throw conversion_error("value " + atom_text(v) + " is negative");
  try {
    return static_cast<std::uintmax_t>(magnitude(v, d, hi));
  }
  catch (conversion_error const& e) {
    if (std::string_view{e.what()}.ends_with("out of range"))
      throw conversion_error("value " + atom_text(v) + " is out of the range [0, " + std::to_string(hi) + "]");
    throw;
  }
}

void
fhicl::detail::decode(Value const& v, long double& out)
{
  auto const& text = scalar_text(v, "a number");
  std::string canonical;
  if (v.kind == Kind::boolean || !canonical_number(text, canonical))
    throw conversion_error("value " + atom_text(v) + " is not a number");
  if (canonical == "+infinity") {
    out = std::numeric_limits<long double>::infinity();
    return;
  }
  if (canonical == "-infinity") {
    out = -std::numeric_limits<long double>::infinity();
    return;
  }
  // strtold sets errno only on failure, so an old value must be cleared first. ERANGE can also
  // mean underflow; only a result of infinity is an error, and tiny values are kept as rounded.
  errno = 0;
  out = std::strtold(canonical.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(out))
    throw conversion_error("value " + canonical + " is out of range");
}

namespace {
  template <typename F>
  F narrow_float(Value const& v)
  {
    long double x;
    decode(v, x);
    // Checked before the cast, since converting a finite value beyond the range of F is undefined.
    // An infinity written as such passes: 1e39 is refused for float, +infinity is not.
    if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<F>::max())
      throw conversion_error("value " + atom_text(v) + " is out of range");
    return static_cast<F>(x);
  }
}

void
fhicl::detail::decode(Value const& v, float& out)
{
  out = narrow_float<float>(v);
}

void
fhicl::detail::decode(Value const& v, double& out)
{
  out = narrow_float<double>(v);
}

void
fhicl::detail::decode(Value const& v, fhicl::ParameterSet& out)
{
  if (v.kind != Kind::table) wrong_kind(v, "a table");
  fhicl::ParameterSet result;
  // Fills the map directly, without the name check in put. out is assigned last, so a failure
  // leaves it as it was.
  ParameterSetAccess::table(result) = v.members;
  out = std::move(result);
}

// ---- encoding ---------------------------------------------------------------

Value
fhicl::detail::encode(bool b)
{
  return Value::boolean(b);
}

Value
fhicl::detail::encode(std::string const& s)
{
  return Value::string(s);
}

Value
fhicl::detail::encode(char const* s)
{
  return Value::string(s);
}

Value
fhicl::detail::encode(std::intmax_t x)
{
  std::string canonical;
  // The result is not checked because decimal integer text is accepted at any length.
  canonical_number(std::to_string(x), canonical);
  return Value::number(canonical);
}

Value
fhicl::detail::encode(std::uintmax_t x)
{
  std::string canonical;
  canonical_number(std::to_string(x), canonical);
  return Value::number(canonical);
}

Value
fhicl::detail::encode_floating_text(std::string const& shortest)
{
  std::string canonical;
  // Infinity counts as a number only when spelled out in full; other text that is not a number is
  // kept as a string.
  if (!canonical_number(shortest, canonical)) return Value::string(shortest);  // nan
  return Value::number(canonical);
}

fhicl::detail::Value
fhicl::detail::encode(fhicl::ParameterSet const& value)
{
  return Value::table(ParameterSetAccess::table(value));
}
