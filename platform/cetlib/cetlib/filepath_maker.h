#ifndef cetlib_filepath_maker_h
#define cetlib_filepath_maker_h
// File look-up policies for configuration files.  The configuration parser
// asks its policy for the full path of the file it was given and of every
// file that it includes, in that order.
//
//   filepath_maker                      the name as given
//   filepath_lookup                     absolute as given, else on the path
//   filepath_first_absolute_or_lookup_with_dot
//       the first file: absolute as given, else in "./", else on the path;
//       every later (included) file: absolute as given, else on the path.
//
// A file that cannot be found raises the "search_path" exception
// `Can't find file "name"`, followed by the folders searched and the
// environment variable that sets them (see cetlib/search_path.h).  A path
// given as a text without ':' names that variable; a list made by the
// program from a variable can name it as the second argument.

#include "cetlib/search_path.h"

#include <string>

namespace cet {

  class filepath_maker {
  public:
    virtual ~filepath_maker() noexcept = default;
    virtual std::string operator()(std::string const& filename);
  };

  class filepath_lookup : public filepath_maker {
  public:
    // A text without ':' names an environment variable holding the path.
    explicit filepath_lookup(std::string const& paths);
    filepath_lookup(std::string const& paths, std::string const& variable);
    std::string operator()(std::string const& filename) override;

  private:
    search_path paths_;
  };

  class filepath_first_absolute_or_lookup_with_dot : public filepath_maker {
  public:
    explicit filepath_first_absolute_or_lookup_with_dot(std::string const& paths);
    filepath_first_absolute_or_lookup_with_dot(std::string const& paths, std::string const& variable);
    std::string operator()(std::string const& filename) override;
    // Makes the next call behave like the first one again.
    void reset() noexcept { after_first_ = false; }

  private:
    bool after_first_{false};
    search_path paths_;
  };

} // namespace cet

#endif
