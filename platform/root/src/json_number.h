// Writing JSON scalars: numbers in their shortest form that reads back to
// the same value, with NaN and infinities written as null (JSON has no
// token for them; JavaScript's JSON.stringify does the same), and strings
// with the escapes JSON needs.
#ifndef KELO_ROOT_SRC_JSON_NUMBER_H
#define KELO_ROOT_SRC_JSON_NUMBER_H

#include <string>
#include <string_view>

namespace root::detail {

void appendJsonNumber(std::string& out, double value);
void appendJsonNumber(std::string& out, float value);
void appendJsonNumber(std::string& out, long long value);
inline void appendJsonNumber(std::string& out, int value) { appendJsonNumber(out, static_cast<long long>(value)); }
inline void appendJsonNumber(std::string& out, short value) { appendJsonNumber(out, static_cast<long long>(value)); }
inline void appendJsonNumber(std::string& out, unsigned value) { appendJsonNumber(out, static_cast<long long>(value)); }

// Bytes from 0x80 up are copied as they are (names are taken as UTF-8).
void appendJsonString(std::string& out, std::string_view text);

} // namespace root::detail

#endif
