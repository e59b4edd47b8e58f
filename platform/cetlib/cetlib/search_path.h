#ifndef cetlib_search_path_h
#define cetlib_search_path_h
// cet::search_path: an ordered list of directories in which to look for
// files.
//
//   cet::search_path sp{"FW_SEARCH_PATH"};    // no ':' -> environment variable
//   cet::search_path sp{"/a/b:/c"};          // with ':' -> the list itself
//   cet::search_path sp{list, "FHICL_FILE_PATH"};  // a list made from that variable
//
// Empty entries are skipped.  find_file(name, out) returns whether the file
// exists in one of the directories (earlier ones win) and sets out to its
// full path; find_file(name) returns that path or throws the "search_path"
// exception `Can't find file "name"`, followed by the directories searched
// and the environment variable they come from:
//
//   Can't find file "inc.fcl"
//   Folders searched, in this order:
//     /a/b
//     /c (no such folder)
//   The search path comes from FW_SEARCH_PATH="/a/b:/c".
//
// An absolute name is taken as it is.

#include <iosfwd>
#include <string>
#include <vector>

namespace cet {

  class search_path {
  public:
    explicit search_path(std::string const& env_name_or_path);
    // The directories of `env_name_or_path`, said in messages to come from
    // the environment variable `variable` (for a list a program made from
    // that variable, such as FHICL_FILE_PATH with a fallback).
    search_path(std::string const& env_name_or_path, std::string const& variable);

    bool empty() const noexcept { return dirs_.empty(); }
    std::size_t size() const noexcept { return dirs_.size(); }
    std::string const& operator[](std::size_t k) const { return dirs_.at(k); }
    std::string to_string() const;

    // The environment variable the directories come from; empty when they
    // were given as a list.
    std::string const& variable() const noexcept { return variable_; }

    std::string find_file(std::string const& filename) const;
    bool find_file(std::string const& filename, std::string& result) const;

    // The text of the exception of find_file(filename), with the directories
    // in `first` (such as "./") searched before the path's own.
    std::string not_found_text(std::string const& filename,
                               std::vector<std::string> const& first = {}) const;

  private:
    std::vector<std::string> dirs_;
    std::string variable_;
    bool variable_set_{false};   // the variable existed when the path was made
    std::string variable_value_;
  };

  std::ostream& operator<<(std::ostream& os, search_path const& sp);

  // Splits a colon-separated list, dropping empty entries.
  std::vector<std::string> split_path_list(std::string const& list);

  // "Folders searched, in this order:" and one folder a line (marked when
  // it is no folder at all), or "No folder was searched." for none.
  std::string describe_folders(std::vector<std::string> const& dirs);

} // namespace cet

#endif
