#ifndef art_Utilities_InputTag_h
#define art_Utilities_InputTag_h
// art::InputTag names a product by module label, instance name and
// (optionally) process name: "label", "label:instance" or
// "label:instance:process".  More than three parts is a Configuration error.
// In FHiCL an input tag is such a string or a sequence of one to three
// strings.

#include "fhiclcpp/detail/decode.h"

#include <ostream>
#include <string>

namespace art {

  class InputTag {
  public:
    InputTag() = default;
    InputTag(std::string const& label_colon_instance_colon_process);
    InputTag(char const* text);
    InputTag(std::string label, std::string instance, std::string process = {});

    std::string const& label() const noexcept { return label_; }
    std::string const& instance() const noexcept { return instance_; }
    std::string const& process() const noexcept { return process_; }
    bool empty() const noexcept { return label_.empty() && instance_.empty() && process_.empty(); }
    std::string encode() const;

    friend bool operator==(InputTag const&, InputTag const&) = default;

  private:
    std::string label_;
    std::string instance_;
    std::string process_;
  };

  std::ostream& operator<<(std::ostream& os, InputTag const& tag);

  // Reading an input tag from a configuration value.
  void decode(fhicl::detail::Value const& v, InputTag& tag);

} // namespace art

namespace fhicl::detail {
  template <>
  struct type_name_of<art::InputTag> {
    static std::string get() { return "art::InputTag"; }
  };
}

#endif
