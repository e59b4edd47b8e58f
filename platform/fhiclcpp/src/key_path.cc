/*
 * Splits a key into names and indices, so that "a.b[2]" becomes a, b and index 2, under the same
 * naming rules that put and the parser apply.
 */
#include "fhiclcpp/detail/key_path.h"

bool
fhicl::detail::is_name_start(char c) noexcept
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool
fhicl::detail::is_name_char(char c) noexcept
{
  return is_name_start(c) || (c >= '0' && c <= '9');
}

bool
fhicl::detail::split_key(std::string const& key, std::vector<KeyPart>& parts)
{
  parts.clear();
  std::size_t i = 0;
  bool expect_name = true;
  while (i < key.size() || expect_name) {
    if (expect_name) {
      // An empty key and a trailing dot both end up here, as a name is still due.
      if (i >= key.size() || !is_name_start(key[i])) return false;
      std::size_t const begin = i;
      while (i < key.size() && is_name_char(key[i])) ++i;
      parts.push_back({false, key.substr(begin, i - begin), 0});
      expect_name = false;
    }
    else if (key[i] == '.') {
      ++i;
      expect_name = true;
    }
    else if (key[i] == '[') {
      std::size_t const begin = ++i;
      while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
      // At most nine digits are allowed, which keeps stoul from overflowing.
      if (i == begin || i >= key.size() || key[i] != ']' || i - begin > 9) return false;
      parts.push_back({true, {}, std::stoul(key.substr(begin, i - begin))});
      ++i;
    }
    else {
      return false;
    }
  }
  return true;
}
