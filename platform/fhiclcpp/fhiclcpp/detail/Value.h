#ifndef fhiclcpp_detail_Value_h
#define fhiclcpp_detail_Value_h
// The value of one FHiCL parameter: an atom (nil, bool, number, string),
// a sequence or a table.  Atoms keep their canonical text: "true"/"false"
// for bools, the canonical number text ("1e6" for 1000000, "1e-3" for
// 0.001, "16" for 0x10, "+infinity"), and the string's content, unquoted.

#include <map>
#include <string>
#include <vector>

namespace fhicl {
  class ParameterSet;
}

namespace fhicl::detail {

  enum class Kind { nil, boolean, number, string, sequence, table };
  char const* kind_name(Kind kind);

  struct Value {
    Kind kind{Kind::nil};
    std::string atom;                      // nil, boolean, number, string
    std::vector<Value> elements;           // sequence
    std::map<std::string, Value> members;  // table

    bool is_atom() const noexcept { return kind <= Kind::string; }

    static Value nil() { return Value{}; }
    static Value boolean(bool b);
    static Value number(std::string canonical_text);
    static Value string(std::string content);
    static Value sequence(std::vector<Value> elements = {});
    static Value table(std::map<std::string, Value> members = {});

    friend bool operator==(Value const&, Value const&) = default;
  };

  // Canonical text of a number literal (decimal with optional fraction and
  // exponent, hexadecimal 0x.., binary 0b.., or infinity, each with an
  // optional sign); false when the text is not a number literal.  A literal
  // shaped like a number that still cannot be one (a hexadecimal beyond 128
  // bits, an exponent of more than 15 digits) also sets `why`, when given.
  // The canonical text is never much longer than the literal: 1e-999999999
  // stays as it is.
  bool canonical_number(std::string const& literal, std::string& result, std::string* why = nullptr);

  // A string as FHiCL writes it: double-quoted, with \" \\ \n \t escaped.
  std::string quoted(std::string const& content);

} // namespace fhicl::detail

#endif
