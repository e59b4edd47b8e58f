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

  bool all_digits(std::string const& s, std::size_t from, std::size_t to)
  {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i)
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
  }

  // Decimal digits of an unsigned 128-bit value.
  std::string to_decimal(unsigned __int128 x)
  {
    if (x == 0) return "0";
    std::string digits;
    while (x != 0) {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
      x /= 10;
    }
    return digits;
  }

  // Builds the canonical text from a sign, the significant digits (no
  // leading zero) and the power of ten that multiplies them.
  //
  // Integers of at most six digits are written out (123456); longer ones
  // in exponent form (1e6, 1.234567e6).  Other values take the shorter of
  // the fixed form and the exponent form, the fixed one on a tie
  // (0.5, 0.01, 1e-3, 1.25e-5).
  std::string compose(bool negative, std::string digits, long long exp10)
  {
    while (!digits.empty() && digits.back() == '0') {
      digits.pop_back();
      ++exp10;
    }
    if (digits.empty()) return "0";

    auto const n = static_cast<long long>(digits.size());
    std::string const sign = negative ? "-" : "";

    std::string exp_form = digits.substr(0, 1);
    if (n > 1) exp_form += "." + digits.substr(1);
    exp_form += "e" + std::to_string(exp10 + n - 1);

    if (exp10 >= 0) {
      if (n + exp10 <= 6) return sign + digits + std::string(static_cast<std::size_t>(exp10), '0');
      return sign + exp_form;
    }

    std::string fixed;
    if (n > -exp10) {
      auto const whole = static_cast<std::size_t>(n + exp10);
      fixed = digits.substr(0, whole) + "." + digits.substr(whole);
    }
    else {
      fixed = "0." + std::string(static_cast<std::size_t>(-exp10 - n), '0') + digits;
    }
    return sign + (fixed.size() <= exp_form.size() ? fixed : exp_form);
  }

}

bool
fhicl::detail::canonical_number(std::string const& literal, std::string& result)
{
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
    for (std::size_t k = i + 2; k < s.size(); ++k) {
      auto const c = static_cast<unsigned char>(s[k]);
      unsigned digit;
      if (std::isdigit(c)) digit = c - '0';
      else if (hex && std::isxdigit(c)) digit = 10 + (std::tolower(c) - 'a');
      else return false;
      if (digit >= base) return false;
      if (value > (~static_cast<unsigned __int128>(0) - digit) / base) return false;  // too long
      value = value * base + digit;
    }
    result = compose(negative, to_decimal(value), 0);
    return true;
  }

  // Decimal: digits [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t const whole_begin = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  std::string digits = s.substr(whole_begin, i - whole_begin);
  long long exp10 = 0;
  if (i < s.size() && s[i] == '.') {
    std::size_t const frac_begin = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    digits += s.substr(frac_begin, i - frac_begin);
    exp10 -= static_cast<long long>(i - frac_begin);
  }
  if (digits.empty()) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    if (!all_digits(s, i, s.size())) return false;
    if (s.size() - i > 9) return false;  // an exponent beyond any representable value
    long long const e = std::stoll(s.substr(i));
    exp10 += exp_negative ? -e : e;
    i = s.size();
  }
  if (i != s.size()) return false;

  auto const first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? std::string{} : digits.substr(first);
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
