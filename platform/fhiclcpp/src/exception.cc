/*
 * Gives each error code its category text and builds exceptions that carry both, with the code
 * kept in code_ and the text passed to cet::exception.
 */
#include "fhiclcpp/exception.h"

#include <array>

std::string const&
fhicl::category_name(error code)
{
  // Indexed by the numeric value of the code, so the strings must stay in the order of the
  // enumerators, with other last. Static, because a reference to an element is returned.
  static std::array<std::string, other + 1> const names{"Can't find key",
                                                        "Can't happen",
                                                        "Can't insert key",
                                                        "Excessive value",
                                                        "Parse error",
                                                        "Type mismatch",
                                                        "Protection violation",
                                                        "Can't open DB",
                                                        "SQL error",
                                                        "Unimplemented feature",
                                                        "Other error"};
  // at throws std::out_of_range for a code outside the table.
  return names.at(static_cast<std::size_t>(code));
}

fhicl::exception::exception(error code, std::string const& message)
  : cet::exception{category_name(code), message}, code_{code}
{}

fhicl::exception::exception(error code,
                            std::string const& message,
                            cet::exception const& cause)
  : cet::exception{category_name(code), message, cause}, code_{code}
{}
