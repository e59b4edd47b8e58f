/*
 * Turns a requested file name into a path by one of three policies: hand it back unchanged, search
 * a path list, or try the working directory on the first request and only the path list
 * afterwards. A failed search throws cet::exception with category search_path.
 */
#include "cetlib/filepath_maker.h"
#include "cetlib/exception.h"

#include <sys/stat.h>

namespace {
  bool is_regular_file(std::string const& path)
  {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
}

std::string
cet::filepath_maker::operator()(std::string const& filename)
{
  return filename;
}

cet::filepath_lookup::filepath_lookup(std::string const& paths) : paths_{paths} {}

cet::filepath_lookup::filepath_lookup(std::string const& paths, std::string const& variable)
  : paths_{paths, variable}
{}

std::string
cet::filepath_lookup::operator()(std::string const& filename)
{
  return paths_.find_file(filename);
}

cet::filepath_first_absolute_or_lookup_with_dot::filepath_first_absolute_or_lookup_with_dot(
  std::string const& paths)
  : paths_{paths}
{}

cet::filepath_first_absolute_or_lookup_with_dot::filepath_first_absolute_or_lookup_with_dot(
  std::string const& paths,
  std::string const& variable)
  : paths_{paths, variable}
{}

std::string
cet::filepath_first_absolute_or_lookup_with_dot::operator()(std::string const& filename)
{
  bool const first = !after_first_;
  // Set before the search, so a first request that throws still uses up the working directory's
  // turn.
  after_first_ = true;
  if (!first || filename.empty() || filename.front() == '/') return paths_.find_file(filename);

  // The first file: the working directory, then the path.
  std::string const here = "./" + filename;
  if (is_regular_file(here)) return here;
  std::string found;
  // The bool overload leaves the throw to this method, whose message also lists "./".
  if (paths_.find_file(filename, found)) return found;
  throw cet::exception("search_path") << paths_.not_found_text(filename, {"./"});
}
