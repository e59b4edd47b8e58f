/*
 * Keeps an ordered list of folders and finds the first one that holds a regular file of a given
 * name. The list comes either from text with colons or from an environment variable, read once in
 * the constructor. The variable's name and value are kept as well, so that the text of a failed
 * search can say where the folders came from.
 */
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

  bool is_directory(std::string const& path)
  {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
    // Empty entries are dropped, so "/a::/b:" gives two folders. find_file relies on this when it
    // calls back() on an entry.
    if (!entry.empty()) result.push_back(entry);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return result;
}

std::string
cet::describe_folders(std::vector<std::string> const& dirs)
{
  if (dirs.empty()) return "No folder was searched.";
  std::string out = "Folders searched, in this order:";
  for (auto const& d : dirs) {
    out += "\n  " + d;
    if (!is_directory(d)) out += " (no such folder)";
  }
  return out;
}

cet::search_path::search_path(std::string const& env_name_or_path)
{
  // A colon is what marks the text as a list: "/tmp:" is one folder, "/tmp" the name of a
  // variable.
  if (env_name_or_path.find(':') != std::string::npos) {
    dirs_ = split_path_list(env_name_or_path);
    return;
  }
  variable_ = env_name_or_path;
  char const* value = std::getenv(env_name_or_path.c_str());
  if (value != nullptr) {
    variable_set_ = true;
    variable_value_ = value;
    dirs_ = split_path_list(value);
  }
}

cet::search_path::search_path(std::string const& env_name_or_path, std::string const& variable)
  : search_path{env_name_or_path}
{
  // The folders are already filled by the other constructor; the variable named here only feeds
  // the message and is not searched.
  variable_ = variable;
  char const* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
  variable_set_ = value != nullptr;
  variable_value_ = value != nullptr ? value : "";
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
    // An absolute name is tested once as it stands, and result is written only on success.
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
cet::search_path::not_found_text(std::string const& filename, std::vector<std::string> const& first) const
{
  std::string out = "Can't find file \"" + filename + '"';
  if (!filename.empty() && filename.front() == '/') return out + "\nAn absolute name is not looked for in any folder.";
  // Folders the caller tried before the path go first, so the text shows the true search order.
  std::vector<std::string> dirs = first;
  dirs.insert(dirs.end(), dirs_.begin(), dirs_.end());
  out += "\n" + describe_folders(dirs);
  if (!variable_.empty()) {
    out += "\nThe search path comes from " + variable_;
    if (!variable_set_)
      out += ", which is not set.";
    else if (variable_value_.empty())
      out += ", which is empty.";
    else
      out += "=\"" + variable_value_ + "\".";
  }
  return out;
}

std::string
cet::search_path::find_file(std::string const& filename) const
{
  std::string result;
  if (!find_file(filename, result)) throw cet::exception("search_path") << not_found_text(filename);
  return result;
}

std::ostream&
cet::operator<<(std::ostream& os, search_path const& sp)
{
  return os << sp.to_string();
}
