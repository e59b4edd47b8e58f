#ifndef fhiclcpp_detail_key_path_h
#define fhiclcpp_detail_key_path_h
// Splitting a parameter key such as "physics.filters.sort" or "paths[2].x"
// into its names and indexes.

#include <cstddef>
#include <string>
#include <vector>

namespace fhicl::detail {

  struct KeyPart {
    bool is_index{false};
    std::string name;
    std::size_t index{0};
  };

  // A FHiCL name: [A-Za-z_][A-Za-z0-9_]*
  bool is_name_start(char c) noexcept;
  bool is_name_char(char c) noexcept;

  // False when the key is not a name followed by ".name" and "[index]" parts.
  bool split_key(std::string const& key, std::vector<KeyPart>& parts);

} // namespace fhicl::detail

#endif
