/*
 * Renders an exception as framed text: a BEGIN line, the cause's own frame, the message and an END
 * line, with each nested level two blanks deeper. Copies share the stored cause but hold their own
 * message, and what() builds its text again through explain() on each call.
 */
#include "cetlib/exception.h"

namespace {
  // Indents every line of text by two blanks; the result ends in a newline.
  void indent_into(std::string& out, std::string const& text, std::string const& prefix)
  {
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto const end = text.find('\n', pos);
      auto const line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      out += prefix;
      out += line;
      out += '\n';
      if (end == std::string::npos) break;
      pos = end + 1;
    }
  }
}

cet::exception::exception(std::string category) : category_{std::move(category)} {}

cet::exception::exception(std::string category, std::string const& message)
  : category_{std::move(category)}
{
  message_ << message;
}

// The cause is stored as a plain cet::exception: a derived type's extra fields are cut off, its
// category, text and own cause stay.
cet::exception::exception(std::string category,
                          std::string const& message,
                          exception const& cause)
  : category_{std::move(category)}, cause_{std::make_shared<exception>(cause)}
{
  message_ << message;
}

cet::exception::exception(exception const& other)
  : std::exception{other}
  , category_{other.category_}
  , cause_{other.cause_}
{
  message_ << other.message_.str();
}

cet::exception&
cet::exception::operator=(exception const& other)
{
  if (this != &other) {
    category_ = other.category_;
    message_.str(other.message_.str());
    // str() can leave the write position at the start, where the next << would overwrite the
    // assigned text.
    message_.seekp(0, std::ios_base::end);
    cause_ = other.cause_;
    what_.clear();
  }
  return *this;
}

std::string
cet::exception::explain() const
{
  std::string out = "---- " + category_ + " BEGIN\n";
  if (cause_) indent_into(out, cause_->explain(), "  ");
  indent_into(out, message_.str(), "  ");
  out += "---- " + category_ + " END\n";
  return out;
}

char const*
cet::exception::what() const noexcept
{
  try {
    // The returned pointer is good only until this object's next what().
    what_ = explain();
  }
  catch (...) {
    return "cet::exception (text unavailable)";
  }
  return what_.c_str();
}

std::ostream&
cet::operator<<(std::ostream& os, exception const& e)
{
  return os << e.explain();
}
