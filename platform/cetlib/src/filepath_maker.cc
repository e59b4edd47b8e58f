#include "cetlib/filepath_maker.h"

#include <cstdlib>

namespace {
  // The directories of a path text, or of the environment variable it names.
  std::string expand(std::string const& paths)
  {
    if (paths.find(':') != std::string::npos) return paths;
    char const* value = std::getenv(paths.c_str());
    return value ? std::string{value} : std::string{};
  }
}

std::string
cet::filepath_maker::operator()(std::string const& filename)
{
  return filename;
}

cet::filepath_lookup::filepath_lookup(std::string const& paths) : paths_{paths} {}

std::string
cet::filepath_lookup::operator()(std::string const& filename)
{
  return paths_.find_file(filename);
}

cet::filepath_first_absolute_or_lookup_with_dot::filepath_first_absolute_or_lookup_with_dot(
  std::string const& paths)
  : first_paths_{"./:" + expand(paths)}
  , after_paths_{expand(paths) + ":"}
{}

std::string
cet::filepath_first_absolute_or_lookup_with_dot::operator()(std::string const& filename)
{
  bool const first = !after_first_;
  after_first_ = true;
  return (first ? first_paths_ : after_paths_).find_file(filename);
}
