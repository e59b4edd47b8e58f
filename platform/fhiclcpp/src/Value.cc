#include "fhiclcpp/detail/atom_text.h"
#include "fhiclcpp/detail/Value.h"

#include <cctype>
#include <cstdint>

using namespace fhicl::detail;

char const*
fhicl::detail::kind_name(Kind kind)
{
  switch (kind) {
  case Kind::nil: return "nil";
  case Kind::boolean: return "a bool";
  case Kind::number: return "a number";
  case Kind::string: return "a string";
  case Kind::sequence: return "a sequence";
  case Kind::table: return "a table";
  }
  return "unknown";
}

Value
Value::boolean(bool b)
{
  Value v;
  v.kind = Kind::boolean;
  v.atom = b ? "true" : "false";
  return v;
}

Value
Value::number(std::string canonical_text)
{
  Value v;
  v.kind = Kind::number;
  v.atom = std::move(canonical_text);
  return v;
}

Value
Value::string(std::string content)
{
  Value v;
  v.kind = Kind::string;
  v.atom = std::move(content);
  return v;
}

Value
Value::sequence(std::vector<Value> elements)
{
  Value v;
  v.kind = Kind::sequence;
  v.elements = std::move(elements);
  return v;
}

Value
Value::table(std::map<std::string, Value> members)
{
  Value v;
  v.kind = Kind::table;
  v.members = std::move(members);
  return v;
}

namespace {

  // Decimal digits of an unsigned 128-bit value.
  std::string to_decimal(unsigned __int128 x)
  {
    if (x == 0) return "0";
    char buf[40];
    char* p = buf + sizeof buf;
    while (x != 0) {
      *--p = static_cast<char>('0' + static_cast<int>(x % 10));
      x /= 10;
    }
    return std::string(p, buf + sizeof buf);
  }

  std::size_t decimal_width(long long x)
  {
    std::size_t width = x < 0 ? 2 : 1;
    for (unsigned long long m = x < 0 ? 0ull - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
         m >= 10;
         m /= 10)
      ++width;
    return width;
  }

  // Builds the canonical text from a sign, the significant digits (no
  // leading zero) and the power of ten that multiplies them.
  //
  // Integers of at most six digits are written out (123456); longer ones
  // in exponent form (1e6, 1.234567e6).  Other values take the shorter of
  // the fixed form and the exponent form, the fixed one on a tie
  // (0.5, 0.01, 1e-3, 1.25e-5).  The lengths of both forms are worked out
  // before either is written, so that a literal such as 1e-999999999 costs
  // no more than its own length.
  std::string compose(bool negative, std::string digits, long long exp10)
  {
    while (!digits.empty() && digits.back() == '0') {
      digits.pop_back();
      ++exp10;
    }
    if (digits.empty()) return "0";

    auto const n = static_cast<long long>(digits.size());
    std::string out = negative ? "-" : "";

    if (exp10 >= 0 && n + exp10 <= 6) {
      out += digits;
      out.append(static_cast<std::size_t>(exp10), '0');
      return out;
    }

    long long const exponent = exp10 + n - 1;
    long long const exp_length = n + (n > 1 ? 1 : 0) + 1 + static_cast<long long>(decimal_width(exponent));
    if (exp10 < 0) {
      // Digits with a point inside them, or "0." and zeros before them.
      long long const fixed_length = n > -exp10 ? n + 1 : 2 - exp10;
      if (fixed_length <= exp_length) {
        if (n > -exp10) {
          auto const whole = static_cast<std::size_t>(n + exp10);
          out.append(digits, 0, whole);
          out += '.';
          out.append(digits, whole);
        }
        else {
          out += "0.";
          out.append(static_cast<std::size_t>(-exp10 - n), '0');
          out += digits;
        }
        return out;
      }
    }
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
  }

  // The most significant digits an exponent may have.  Far beyond any
  // value a double holds, and small enough that exponent arithmetic on
  // 64-bit integers cannot overflow whatever the length of the mantissa.
  constexpr std::size_t max_exponent_digits = 15;

  bool is_digit(char c) { return c >= '0' && c <= '9'; }

}

bool
fhicl::detail::canonical_number(std::string const& literal, std::string& result, std::string* why)
{
  auto const refuse = [why](char const* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  std::string const& s = literal;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (s.compare(i, std::string::npos, "infinity") == 0) {
    result = negative ? "-infinity" : "+infinity";
    return true;
  }

  // Hexadecimal and binary integers.
  if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X' || s[i + 1] == 'b' || s[i + 1] == 'B')) {
    bool const hex = s[i + 1] == 'x' || s[i + 1] == 'X';
    unsigned const base = hex ? 16 : 2;
    unsigned __int128 value = 0;
    bool too_large = false;
    for (std::size_t k = i + 2; k < s.size(); ++k) {
      auto const c = static_cast<unsigned char>(s[k]);
      unsigned digit;
      if (is_digit(static_cast<char>(c))) digit = c - '0';
      else if (hex && std::isxdigit(c)) digit = 10 + static_cast<unsigned>(std::tolower(c) - 'a');
      else return refuse("");
      if (digit >= base) return refuse("");
      if (value > (~static_cast<unsigned __int128>(0) - digit) / base) too_large = true;
      value = value * base + digit;
    }
    if (too_large) return refuse("the number does not fit in 128 bits");
    result = compose(negative, to_decimal(value), 0);
    return true;
  }

  // Decimal: digits [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t const whole_begin = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::size_t const whole_end = i;
  std::size_t frac_begin = i, frac_end = i;
  if (i < s.size() && s[i] == '.') {
    frac_begin = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_end = i;
  }
  if (whole_end == whole_begin && frac_end == frac_begin) return refuse("");
  long long exp10 = -static_cast<long long>(frac_end - frac_begin);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    std::size_t const exp_begin = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exp_begin || i != s.size()) return refuse("");
    std::size_t k = exp_begin;
    while (k + 1 < i && s[k] == '0') ++k;  // leading zeros say nothing
    if (i - k > max_exponent_digits) return refuse("the exponent is out of range");
    long long e = 0;
    for (; k < i; ++k)
      e = e * 10 + (s[k] - '0');
    exp10 += exp_negative ? -e : e;
  }
  if (i != s.size()) return refuse("");

  // The significant digits, without leading zeros.
  std::string digits;
  digits.reserve(whole_end - whole_begin + frac_end - frac_begin);
  digits.append(s, whole_begin, whole_end - whole_begin);
  digits.append(s, frac_begin, frac_end - frac_begin);
  auto const first = digits.find_first_not_of('0');
  if (first == std::string::npos)
    digits.clear();
  else
    digits.erase(0, first);
  // The canonical exponent (that of the leading digit) must itself read
  // back: a long mantissa can carry an exponent of 15 digits past the limit
  // (1000e999999999999999 is 1e1000000000000002).
  if (!digits.empty()) {
    long long const exponent = exp10 + static_cast<long long>(digits.size()) - 1;
    long long const limit = 999999999999999;  // max_exponent_digits nines
    if (exponent > limit || exponent < -limit) return refuse("the exponent is out of range");
  }
  result = compose(negative, std::move(digits), exp10);
  return true;
}

std::string
fhicl::detail::quoted(std::string const& content)
{
  std::string out = "\"";
  for (char c : content) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string
fhicl::detail::atom_text(Value const& v)
{
  switch (v.kind) {
  case Kind::nil: return "@nil";
  case Kind::string: return quoted(v.atom);
  default: return v.atom;
  }
}
