/*
 * Splits the text form label:instance:process of an input tag into its three parts and joins them
 * again. The constructors and the configuration decoder fill the same three strings, and a part
 * that is not given is empty. The decoder takes either one such text or a sequence of one to three
 * strings, and reports a failure as a conversion_error.
 */
#include "art/Utilities/InputTag.h"
#include "art/Utilities/Exception.h"

#include <vector>

art::InputTag::InputTag(char const* text) : InputTag{std::string{text}} {}

art::InputTag::InputTag(std::string const& text)
{
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (true) {
    auto const colon = text.find(':', pos);
    // An empty text still gives one part, so parts[0] exists below; "a::c" gives "a", "" and "c".
    parts.push_back(text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  if (parts.size() > 3)
    throw Exception(errors::Configuration)
      << "An InputTag was given \"" << text << "\": more than three parts separated by ':'.";
  label_ = parts[0];
  if (parts.size() > 1) instance_ = parts[1];
  if (parts.size() > 2) process_ = parts[2];
}

art::InputTag::InputTag(std::string label, std::string instance, std::string process)
  : label_{std::move(label)}, instance_{std::move(instance)}, process_{std::move(process)}
{}

std::string
art::InputTag::encode() const
{
  std::string out = label_;
  // An empty instance keeps its colon when a process follows, so "a" with process "p" gives
  // "a::p".
  if (!instance_.empty() || !process_.empty()) out += ":" + instance_;
  if (!process_.empty()) out += ":" + process_;
  return out;
}

std::ostream&
art::operator<<(std::ostream& os, InputTag const& tag)
{
  return os << "InputTag:  label = " << tag.label() << ", instance = " << tag.instance()
            << ", process = " << tag.process();
}

void
art::decode(fhicl::detail::Value const& v, InputTag& tag)
{
  using fhicl::detail::conversion_error;
  try {
    if (v.kind == fhicl::detail::Kind::sequence) {
      std::vector<std::string> parts;
      fhicl::detail::decode(v, parts);
      if (parts.empty() || parts.size() > 3)
        throw conversion_error("an input tag sequence holds one to three strings");
      // Parts left out become empty strings.
      parts.resize(3);
      tag = InputTag{parts[0], parts[1], parts[2]};
      return;
    }
    std::string text;
    fhicl::detail::decode(v, text);
    tag = InputTag{text};
  }
  catch (cet::exception const& e) {
    throw conversion_error(e.explain_self());
  }
}
