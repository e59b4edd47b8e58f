#ifndef KELO_TESTING_LOADEDLIBRARIES_H
#define KELO_TESTING_LOADEDLIBRARIES_H
// Whether a shared library is loaded in this process: for tests that check
// that a dictionary or plug-in is loaded only when it is needed.

#include <link.h>

#include <string>
#include <string_view>

namespace kelo::testing {

  // True when a loaded object's path ends in "/" + fileName
  // (isLibraryLoaded("libpersistreflect.so")).
  inline bool isLibraryLoaded(std::string_view fileName)
  {
    struct Search {
      std::string suffix;
      bool found{false};
    } search{"/" + std::string{fileName}};
    dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& s = *static_cast<Search*>(data);
        std::string_view const path{info->dlpi_name != nullptr ? info->dlpi_name : ""};
        if (path.ends_with(s.suffix)) {
          s.found = true;
          return 1;
        }
        return 0;
      },
      &search);
    return search.found;
  }

}

#endif
