// A small strict JSON reader for the tests: it rejects anything RFC 8259
// does not allow (NaN, trailing commas, bare control characters, ...),
// keeps object members in order and keeps the text of every number so
// that tests can read it back exactly.
#ifndef KELO_ROOT_TEST_MINI_JSON_H
#define KELO_ROOT_TEST_MINI_JSON_H

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mini_json {

// One JSON value of any type. kind tells which of the other fields holds it; the rest keep their
// defaults, and a default-made Value is null.
struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::string text; // the number's text, or the decoded string
  std::vector<Value> items;
  // Pairs in a vector and not a map, so that keys() can show the order in the text. Repeated keys
  // are kept too.
  std::vector<std::pair<std::string, Value>> members;

  bool isNull() const { return kind == Kind::Null; }
  // The member called key; throws when there is none.
  Value const& operator[](std::string_view key) const
  {
    // A linear search in text order: with a repeated key, the first member is returned.
    for (auto const& [name, value] : members) {
      if (name == key) {
        return value;
      }
    }
    throw std::out_of_range("no member " + std::string(key));
  }
  bool has(std::string_view key) const
  {
    for (auto const& member : members) {
      if (member.first == key) {
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> keys() const
  {
    std::vector<std::string> out;
    for (auto const& member : members) {
      out.push_back(member.first);
    }
    return out;
  }
  // Converts the kept text on each call and throws if the kind is not Number or the text cannot be
  // read whole.
  double number() const;
  std::string const& str() const
  {
    if (kind != Kind::String) {
      throw std::logic_error("not a string");
    }
    return text;
  }
};

// A recursive descent parser. pos_ is the first unread character, and each step moves it past what
// it took. The Values own their strings, so they may outlive both the parser and the text.
class Parser {
public:
  explicit Parser(std::string_view text) : s_(text) {}

  Value parseDocument()
  {
    Value v = parseValue();
    skipSpace();
    // Only white space may follow the value, so "1 2" is refused.
    if (pos_ != s_.size()) {
      fail("text after the value");
    }
    return v;
  }

private:
  [[noreturn]] void fail(std::string const& what) const
  {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }
  void skipSpace()
  {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) {
      ++pos_;
    }
  }
  bool consume(std::string_view word)
  {
    // substr shortens the piece at the end of the text, so a word that no longer fits simply does
    // not match, and pos_ stays put.
    if (s_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
    return false;
  }
  void expect(char c)
  {
    // Skips white space itself, unlike consume(), which compares at the current position.
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != c) {
      fail(std::string("expected '") + c + "'");
    }
    ++pos_;
  }

  Value parseValue()
  {
    skipSpace();
    if (pos_ >= s_.size()) {
      fail("unexpected end");
    }
    Value v;
    char const c = s_[pos_];
    if (c == '{') {
      v.kind = Value::Kind::Object;
      ++pos_;
      skipSpace();
      // The empty object is handled first because the loop below demands a member. That also
      // refuses "{\"a\":1,}": after the comma parseString() finds no quote.
      if (consume("}")) {
        return v;
      }
      do {
        skipSpace();
        std::string key = parseString();
        expect(':');
        v.members.emplace_back(std::move(key), parseValue());
        skipSpace();
      } while (consume(","));
      expect('}');
    } else if (c == '[') {
      v.kind = Value::Kind::Array;
      ++pos_;
      skipSpace();
      if (consume("]")) {
        return v;
      }
      do {
        // After a comma a value must follow. In "[1,]" the bracket reaches the number branch and
        // fails as a bad number.
        v.items.push_back(parseValue());
        skipSpace();
      } while (consume(","));
      expect(']');
    } else if (c == '"') {
      v.kind = Value::Kind::String;
      v.text = parseString();
    } else if (consume("true")) {
      v.kind = Value::Kind::Bool;
      v.boolean = true;
    } else if (consume("false")) {
      v.kind = Value::Kind::Bool;
    } else if (consume("null")) {
      v.kind = Value::Kind::Null;
    } else {
      // Anything not recognised so far must be a number, so NaN or a stray letter fails there as
      // well.
      v.kind = Value::Kind::Number;
      v.text = parseNumberText();
    }
    return v;
  }

  std::string parseNumberText()
  {
    std::size_t const start = pos_;
    auto digits = [&] {
      std::size_t const from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
        ++pos_;
      }
      return pos_ - from;
    };
    consume("-");
    // A leading zero stands alone: of "01" only the 0 is taken, and the caller then fails on the 1
    // left over.
    if (consume("0")) {
    } else if (digits() == 0) {
      fail("bad number");
    }
    if (consume(".") && digits() == 0) {
      fail("bad fraction");
    }
    if (consume("e") || consume("E")) {
      // At most one sign is taken; in "1e+-3" no digit follows the plus, so the exponent is
      // refused.
      if (!consume("+")) {
        consume("-");
      }
      if (digits() == 0) {
        fail("bad exponent");
      }
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  std::string parseString()
  {
    if (pos_ >= s_.size() || s_[pos_] != '"') {
      fail("expected a string");
    }
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) {
        fail("unterminated string");
      }
      char const c = s_[pos_++];
      if (c == '"') {
        return out;
      }
      // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
      // UTF-8 text would be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character in string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) {
        fail("unterminated escape");
      }
      char const e = s_[pos_++];
      switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (pos_ + 4 > s_.size()) {
          fail("short \\u escape");
        }
        unsigned code = std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16);
        pos_ += 4;
        // Below 0x80 a code is one byte in UTF-8, so a single char can hold it.
        if (code >= 0x80) {
          fail("the tests only expect ASCII \\u escapes");
        }
        out += static_cast<char>(code);
        break;
      }
      default: fail("bad escape");
      }
    }
  }

  // A view, so the text has to stay alive while the parser runs.
  std::string_view s_;
  std::size_t pos_ = 0;
};

inline Value parse(std::string_view text)
{
  return Parser(text).parseDocument();
}

} // namespace mini_json

#include <charconv>

// Inline because the header may be included in several sources.
inline double mini_json::Value::number() const
{
  if (kind != Kind::Number) {
    throw std::logic_error("not a number");
  }
  double v = 0;
  auto const result = std::from_chars(text.data(), text.data() + text.size(), v);
  // Both checks are needed: ec catches numbers outside double's range, such as 1e999, and ptr
  // catches text left unread.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    throw std::runtime_error("unreadable number " + text);
  }
  return v;
}

#endif
