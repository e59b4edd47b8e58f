#ifndef cetlib_search_path_h
#define cetlib_search_path_h
// cet::search_path: an ordered list of directories in which to look for
// files.
//
//   cet::search_path sp{"FW_SEARCH_PATH"};    // no ':' -> environment variable
//   cet::search_path sp{"/a/b:/c"};          // with ':' -> the list itself
//
// Empty entries are skipped.  find_file(name, out) returns whether the file
// exists in one of the directories (earlier ones win) and sets out to its
// full path; find_file(name) returns that path or throws the "search_path"
// exception `Can't find file "name"`.  An absolute name is taken as it is.

#include <iosfwd>
#include <string>
#include <vector>

namespace cet {

  class search_path {
  public:
    explicit search_path(std::string const& env_name_or_path);

    bool empty() const noexcept { return dirs_.empty(); }
    std::size_t size() const noexcept { return dirs_.size(); }
    std::string const& operator[](std::size_t k) const { return dirs_.at(k); }
    std::string to_string() const;

    std::string find_file(std::string const& filename) const;
    bool find_file(std::string const& filename, std::string& result) const;

  private:
    std::vector<std::string> dirs_;
  };

  std::ostream& operator<<(std::ostream& os, search_path const& sp);

  // Splits a colon-separated list, dropping empty entries.
  std::vector<std::string> split_path_list(std::string const& list);

} // namespace cet

#endif
