#include "cetlib/search_path.h"
#include "cetlib/exception.h"

#include <cstdlib>
#include <ostream>
#include <sys/stat.h>

namespace {
  bool is_regular_file(std::string const& path)
  {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
}

std::vector<std::string>
cet::split_path_list(std::string const& list)
{
  std::vector<std::string> result;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    auto const end = list.find(':', pos);
    auto const entry = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!entry.empty()) result.push_back(entry);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return result;
}

cet::search_path::search_path(std::string const& env_name_or_path)
{
  if (env_name_or_path.find(':') != std::string::npos) {
    dirs_ = split_path_list(env_name_or_path);
    return;
  }
  char const* value = std::getenv(env_name_or_path.c_str());
  if (value != nullptr) dirs_ = split_path_list(value);
}

std::string
cet::search_path::to_string() const
{
  std::string out;
  for (auto const& d : dirs_) {
    if (!out.empty()) out += ':';
    out += d;
  }
  return out;
}

bool
cet::search_path::find_file(std::string const& filename, std::string& result) const
{
  if (filename.empty()) return false;
  if (filename.front() == '/') {
    if (!is_regular_file(filename)) return false;
    result = filename;
    return true;
  }
  for (auto const& dir : dirs_) {
    std::string candidate = dir;
    if (candidate.back() != '/') candidate += '/';
    candidate += filename;
    if (is_regular_file(candidate)) {
      result = candidate;
      return true;
    }
  }
  return false;
}

std::string
cet::search_path::find_file(std::string const& filename) const
{
  std::string result;
  if (!find_file(filename, result))
    throw cet::exception("search_path") << "Can't find file \"" << filename << '"';
  return result;
}

std::ostream&
cet::operator<<(std::ostream& os, search_path const& sp)
{
  return os << sp.to_string();
}
