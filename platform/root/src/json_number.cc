/*
 * Appends JSON scalars to the caller's string, leaving separators and brackets to the caller.
 */
#include "json_number.h"

#include <charconv>
#include <cmath>

namespace root::detail {

namespace {
template <class T>
void appendChars(std::string& out, T value)
{
  // Enough for the types used here: a double needs at most 24 characters, a long long 20. to_chars
  // writes no terminating null, hence the append by range.
  char buf[40];
  auto const result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}
} // namespace

void appendJsonNumber(std::string& out, double value)
{
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  appendChars(out, value);
}

// Widening to double would lengthen the text: 0.1f is written as 0.1, not 0.10000000149011612.
void appendJsonNumber(std::string& out, float value)
{
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  appendChars(out, value);
}

void appendJsonNumber(std::string& out, long long value)
{
  appendChars(out, value);
}

void appendJsonString(std::string& out, std::string_view text)
{
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char const c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters.
    auto const u = static_cast<unsigned char>(c);
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (u < 0x20) {
        out += "\\u00";
        out += hex[u >> 4];
        out += hex[u & 0xf];
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

} // namespace root::detail
