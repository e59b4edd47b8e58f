#ifndef fhiclcpp_exception_h
#define fhiclcpp_exception_h
// fhicl::exception: the configuration layer's errors.  The category text is
// derived from the error code ("Can't find key", "Type mismatch",
// "Parse error", ...), so what() reads, for example,
//
//   ---- Can't find key BEGIN
//     physics.producers.fit.MinHits
//   ---- Can't find key END

#include "cetlib/exception.h"

#include <string>

namespace fhicl {

  enum error {
    cant_find,
    cant_happen,
    cant_insert,
    number_is_too_large,
    parse_error,
    type_mismatch,
    protection_violation,
    cant_open_db,
    sql_error,
    unimplemented,
    other
  };

  std::string const& category_name(error code);

  class exception : public cet::exception {
  public:
    explicit exception(error code, std::string const& message = {});
    exception(error code, std::string const& message, cet::exception const& cause);

    error categoryCode() const noexcept { return code_; }

  private:
    error code_;
  };

} // namespace fhicl

#endif
