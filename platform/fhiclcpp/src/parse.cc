// The FHiCL parser.
//
// Parsing runs in two steps.  The preprocessor expands `#include "file"`
// lines textually into one buffer and remembers, for every line of it, the
// file and line it came from, so that errors can name the place and the
// chain of includes.  The parser then reads the definitions in order into
// a tree of nodes that also carries what only matters while parsing: the
// protection of a definition (@protect_ignore, @protect_error) and whether
// a top-level name was defined inside a prolog.  References (@local::,
// @table::, @sequence::) copy what is defined at that point.  At the end
// the names defined only in prologs are dropped and the tree becomes the
// parameter set.
//
//   BEGIN_PROLOG
//   std_sort: { module_type: SortByTDC hits_label: daq }
//   END_PROLOG
//   physics.filters.sort: @local::std_sort      # creates physics and filters
//   physics.filters.sort.hits_label: "source"   # edits the copy
//   paths: [ @sequence::common, sort ]          # splices a sequence
//
// A document cannot exhaust the stack or the memory: values nest at most
// max_nesting_depth levels (brackets, braces and the parts of a dotted or
// indexed name alike, also through references), the references of a
// document copy (and its erasures move) at most max_expansion_bytes in all,
// and an indexed definition extends a sequence by one element at most.
// Every limit gives a parse error at the place where it is crossed.

#include "fhiclcpp/make_ParameterSet.h"
#include "fhiclcpp/detail/key_path.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace fhicl;
using detail::Kind;
using detail::Value;

namespace {

  // ---- the preprocessed text ---------------------------------------------

  struct FileRecord {
    std::string path;
    int parent;        // index of the including file, -1 for the top one
    int include_line;  // line of the #include in the parent
  };

  struct Origin {
    int file;
    int line;  // 1-based line in that file
  };

  struct Source {
    std::string text;
    std::vector<std::size_t> line_starts;
    std::vector<Origin> origins;
    std::vector<FileRecord> files;
  };

  std::string describe_place(Source const& src, int file, int line, int column)
  {
    std::string out = "detected at or near line " + std::to_string(line) + ", character " +
                      std::to_string(column) + ", of file \"" + src.files[file].path + "\"";
    for (int f = file; src.files[f].parent >= 0; f = src.files[f].parent) {
      auto const& rec = src.files[f];
      out += "\nincluded from line " + std::to_string(rec.include_line) + " of file \"" +
             src.files[rec.parent].path + "\"";
    }
    return out;
  }

  // The source line and a caret under `column`, tabs kept so that the caret
  // lines up.  Of a very long line only a stretch around the column shows.
  std::string caret_display(std::string const& line, int column)
  {
    constexpr std::size_t widest = 160;
    constexpr std::size_t before = 80;
    std::string shown = line;
    std::size_t caret_at = static_cast<std::size_t>(std::max(column, 1) - 1);
    if (line.size() > widest) {
      std::size_t const from = caret_at > before ? caret_at - before : 0;
      shown = (from > 0 ? "..." : "") + line.substr(from, widest) + (from + widest < line.size() ? "..." : "");
      caret_at = caret_at - from + (from > 0 ? 3 : 0);
    }
    std::string caret;
    for (std::size_t i = 0; i < caret_at; ++i)
      caret += (i < shown.size() && shown[i] == '\t') ? '\t' : ' ';
    return shown + "\n" + caret + "^";
  }

  [[noreturn]] void fail_at(error code,
                            std::string const& reason,
                            Source const& src,
                            int file,
                            int line,
                            int column,
                            std::string const& line_text)
  {
    throw fhicl::exception(code,
                           reason + "\n" + describe_place(src, file, line, column) + "\n" +
                             caret_display(line_text, column));
  }

  std::string read_file(std::string const& path)
  {
    std::ifstream in{path, std::ios::binary};
    if (!in) throw fhicl::exception(parse_error, "Unable to open file \"" + path + "\"");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string real_path(std::string const& path)
  {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string{buf} : path;
  }

  class Preprocessor {
  public:
    Preprocessor(Source& src, cet::filepath_maker& maker) : src_{src}, maker_{maker} {}

    void add_file(std::string const& text, std::string const& path, int parent, int include_line)
    {
      int const file = static_cast<int>(src_.files.size());
      src_.files.push_back({path, parent, include_line});
      active_.push_back(real_path(path));

      std::size_t pos = 0;
      int line_no = 0;
      while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (line.starts_with("#include"))
          include(line, file, line_no);
        else
          append(line, file, line_no);
      }
      active_.pop_back();
    }

  private:
    void append(std::string const& line, int file, int line_no)
    {
      src_.line_starts.push_back(src_.text.size());
      src_.origins.push_back({file, line_no});
      src_.text += line;
      src_.text += '\n';
    }

    void include(std::string const& line, int file, int line_no)
    {
      std::string body = line;
      if (!body.empty() && body.back() == '\r') body.pop_back();
      // Exactly: #include "name"
      bool const well_formed = body.size() > 11 && body.compare(0, 10, "#include \"") == 0 &&
                               body.back() == '"' &&
                               body.find('"', 10) == body.size() - 1;
      if (!well_formed)
        fail_at(parse_error, "Malformed #include directive", src_, file, line_no, 1, line);
      std::string const name = body.substr(10, body.size() - 11);

      std::string path;
      try {
        path = maker_(name);
      }
      catch (cet::exception const& e) {
        throw cet::exception(e.category())
          << e.explain_self() << "\n"
          << "(#include at line " << line_no << " of file \"" << src_.files[file].path << "\")";
      }
      if (std::find(active_.begin(), active_.end(), real_path(path)) != active_.end())
        fail_at(parse_error, "Recursive #include directive", src_, file, line_no, 1, line);
      add_file(read_file(path), path, file, line_no);
    }

    Source& src_;
    cet::filepath_maker& maker_;
    std::vector<std::string> active_;
  };

  // ---- the tree built while parsing ---------------------------------------

  enum class Protection { none, ignore, error };

  struct Node {
    Kind kind{Kind::nil};
    std::string atom;
    std::vector<Node> elements;
    std::map<std::string, Node> members;
    Protection protection{Protection::none};
    bool in_prolog{false};
  };

  // The size of a value copied by a reference: how many levels of
  // brackets it has, and roughly how many bytes it takes in memory and
  // printed (a node, its text, and its indentation at `level`).
  struct Extent {
    int height{0};
    std::size_t bytes{0};
  };

  constexpr std::size_t node_bytes = sizeof(Node) + 32;  // with the allocator's and the map's overhead

  // Measures `n`, to be placed at `level`, and clears its flags: a copy
  // made by a reference carries none of the original's.  Values in the
  // tree nest at most max_nesting_depth levels, so the recursion is bounded.
  int measure_and_clear(Node& n, int level, Extent& extent)
  {
    n.protection = Protection::none;
    n.in_prolog = false;
    extent.bytes += node_bytes + n.atom.size() + 3 * static_cast<std::size_t>(std::max(level, 0));
    int height = 0;
    for (auto& e : n.elements)
      height = std::max(height, 1 + measure_and_clear(e, level + 1, extent));
    for (auto& [name, m] : n.members) {
      extent.bytes += name.size();
      height = std::max(height, 1 + measure_and_clear(m, level + 1, extent));
    }
    if (n.kind == Kind::sequence || n.kind == Kind::table) height = std::max(height, 1);
    extent.height = std::max(extent.height, height);
    return height;
  }

  std::string excerpt(std::string const& text)
  {
    constexpr std::size_t longest = 40;
    return text.size() <= longest ? text : text.substr(0, longest) + "...";
  }

  Value to_value(Node&& n)
  {
    Value v;
    v.kind = n.kind;
    v.atom = std::move(n.atom);
    v.elements.reserve(n.elements.size());
    for (auto& e : n.elements)
      v.elements.push_back(to_value(std::move(e)));
    for (auto& [name, m] : n.members)
      v.members.emplace(name, to_value(std::move(m)));
    return v;
  }

  // ---- the parser ----------------------------------------------------------

  class Parser {
  public:
    explicit Parser(Source const& src) : src_{src}, s_{src.text}
    {
      root_.kind = Kind::table;
    }

    ParameterSet parse_document()
    {
      bool in_prolog = false;
      bool seen_ordinary = false;
      std::size_t prolog_start = 0;
      for (skip_space(); pos_ < s_.size(); skip_space()) {
        std::size_t const start = pos_;
        if (keyword_is("BEGIN_PROLOG")) {
          if (in_prolog) fail(start, "BEGIN_PROLOG inside a prolog");
          if (seen_ordinary) fail(start, "BEGIN_PROLOG after the first definition outside a prolog");
          pos_ += 12;
          in_prolog = true;
          prolog_start = start;
          continue;
        }
        if (keyword_is("END_PROLOG")) {
          if (!in_prolog) fail(start, "END_PROLOG without BEGIN_PROLOG");
          pos_ += 10;
          in_prolog = false;
          continue;
        }
        if (!in_prolog) seen_ordinary = true;
        definition(root_, /*top_level=*/true, in_prolog);
      }
      if (in_prolog) fail(prolog_start, "BEGIN_PROLOG without END_PROLOG");

      ParameterSet result;
      for (auto& [name, node] : root_.members)
        if (!node.in_prolog) result.put(name, to_value(std::move(node)));
      return result;
    }

  private:
    // -- positions and errors
    //
    // The functions that recurse with the nesting of the values (definition,
    // parse_value, sequence, table) keep their frames small: whatever they
    // need only on an error or for a leaf value is done out of line, so
    // that max_nesting_depth levels fit well in a thread's stack, also with
    // the address sanitizer.

    [[noreturn, gnu::noinline, gnu::cold]] void fail(std::size_t at, char const* reason, error code = parse_error) const
    {
      fail(at, std::string{reason}, code);
    }

    [[noreturn, gnu::noinline, gnu::cold]] void fail(std::size_t at, std::string const& reason,
                                                     error code = parse_error) const
    {
      at = std::min(at, s_.empty() ? 0 : s_.size() - 1);
      auto const it = std::upper_bound(src_.line_starts.begin(), src_.line_starts.end(), at);
      if (it == src_.line_starts.begin()) {
        // Nothing was read at all: an empty document cannot fail, but be safe.
        throw fhicl::exception(code, reason + "\nat the start of file \"" + src_.files[0].path + "\"");
      }
      auto const line_index = static_cast<std::size_t>(it - src_.line_starts.begin() - 1);
      auto const line_start = src_.line_starts[line_index];
      auto const line_end = s_.find('\n', line_start);
      auto const& origin = src_.origins[line_index];
      fail_at(code,
              reason,
              src_,
              origin.file,
              origin.line,
              static_cast<int>(at - line_start) + 1,
              s_.substr(line_start, line_end - line_start));
    }

    bool at_end() const { return pos_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const
    {
      return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
    }

    void skip_space()
    {
      while (pos_ < s_.size()) {
        char const c = s_[pos_];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
          ++pos_;
        }
        else if (c == '#' || (c == '/' && peek(1) == '/')) {
          pos_ = s_.find('\n', pos_);
          if (pos_ == std::string::npos) pos_ = s_.size();
        }
        else {
          break;
        }
      }
    }

    // Whether the text at the current position is `word` as a whole word.
    bool word_is(std::string_view word) const
    {
      return s_.compare(pos_, word.size(), word) == 0 &&
             !detail::is_name_char(pos_ + word.size() < s_.size() ? s_[pos_ + word.size()] : ' ');
    }

    bool starts_with(std::string_view prefix) const { return s_.compare(pos_, prefix.size(), prefix) == 0; }

    // BEGIN_PROLOG and END_PROLOG are keywords unless a definition of that
    // name follows (`BEGIN_PROLOG: 1`, `END_PROLOG.a @protect_ignore: 2`):
    // a table spliced in by @table:: may well have members of those names,
    // and the printed result must read back.
    bool keyword_is(std::string_view word)
    {
      if (!word_is(word)) return false;
      char const next = peek(word.size());
      if (next == '.' || next == '[') return false;
      std::size_t const saved = pos_;
      pos_ += word.size();
      skip_space();
      bool const definition = peek() == ':' || starts_with("@protect_ignore") || starts_with("@protect_error");
      pos_ = saved;
      return !definition;
    }

    // One more level of brackets or braces; a parse error past the limit.
    class Nesting {
    public:
      Nesting(Parser& p, std::size_t at) : p_{p}
      {
        if (++p_.depth_ > max_nesting_depth) p_.too_deep(at);
      }
      Nesting(Nesting const&) = delete;
      Nesting& operator=(Nesting const&) = delete;
      ~Nesting() { --p_.depth_; }

    private:
      Parser& p_;
    };

    // Counts the work of copying (by a reference to `parts`) or moving (by
    // an erasure from `parts`) values against the document's limit.
    void spend(std::size_t bytes, std::size_t at, char const* what, std::vector<detail::KeyPart> const& parts)
    {
      spent_ += bytes;
      if (spent_ > max_expansion_bytes) too_much(at, what, parts);
    }

    [[noreturn, gnu::noinline, gnu::cold]] void too_much(std::size_t at,
                                                         char const* what,
                                                         std::vector<detail::KeyPart> const& parts) const
    {
      fail(at,
           "This document copies and moves more than the limit of " + std::to_string(max_expansion_bytes >> 20) +
             " MB in all (through references and erasures); this " + what + " \"" + key_text(parts) + "\" passes it");
    }

    [[noreturn, gnu::noinline, gnu::cold]] void too_deep(std::size_t at) const
    {
      fail(at, "Values nest deeper than the limit of " + std::to_string(max_nesting_depth) + " levels");
    }

    [[noreturn, gnu::noinline, gnu::cold]] void missing_colon(std::vector<detail::KeyPart> const& parts) const
    {
      fail(pos_, "Expected ':' after the name \"" + key_text(parts) + "\"");
    }

    std::string name()
    {
      if (!detail::is_name_start(peek())) fail(pos_, "Expected a name");
      std::size_t const begin = pos_;
      while (pos_ < s_.size() && detail::is_name_char(s_[pos_]))
        ++pos_;
      return s_.substr(begin, pos_ - begin);
    }

    // name ( .name | [index] )*, without blanks inside
    [[gnu::noinline]] std::vector<detail::KeyPart> key_path()
    {
      std::vector<detail::KeyPart> parts;
      parts.push_back({false, name(), 0});
      while (true) {
        if (peek() == '.') {
          ++pos_;
          parts.push_back({false, name(), 0});
        }
        else if (peek() == '[') {
          std::size_t const begin = ++pos_;
          while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
            ++pos_;
          if (pos_ == begin || pos_ - begin > 9) fail(begin, "Expected an index");
          auto const index = std::stoul(s_.substr(begin, pos_ - begin));
          if (peek() != ']') fail(pos_, "Expected ']'");
          ++pos_;
          parts.push_back({true, {}, index});
        }
        else {
          return parts;
        }
      }
    }

    static std::string key_text(std::vector<detail::KeyPart> const& parts)
    {
      std::string out;
      for (auto const& p : parts) {
        if (p.is_index)
          out += "[" + std::to_string(p.index) + "]";
        else
          out += (out.empty() ? "" : ".") + p.name;
      }
      return out;
    }

    // -- definitions

    // One definition into `table`: `name [protection]: value`, `@table::ref`,
    // or, at the top level only, a dotted and indexed name.
    void definition(Node& table, bool top_level, bool in_prolog)
    {
      std::size_t const start = pos_;
      if (starts_with("@table::")) {
        splice_table(table, in_prolog);
        return;
      }
      auto const parts = key_path();
      if (!top_level && parts.size() > 1) fail(start, "Only plain names may be defined inside a table");
      // Every part after the first puts the value one level deeper.
      if (parts.size() - 1 > static_cast<std::size_t>(max_nesting_depth - depth_)) too_deep(start);
      int const saved_depth = depth_;
      depth_ += static_cast<int>(parts.size() - 1);

      skip_space();
      Protection protection = Protection::none;
      if (word_is("@protect_ignore")) {
        protection = Protection::ignore;
        pos_ += 15;
      }
      else if (word_is("@protect_error")) {
        protection = Protection::error;
        pos_ += 14;
      }
      skip_space();
      if (peek() != ':') missing_colon(parts);
      ++pos_;
      skip_space();

      if (word_is("@erase")) {
        erase_definition(table, parts, protection, in_prolog, start);
        return;
      }
      Node value = parse_value(/*in_sequence=*/false);
      depth_ = saved_depth;
      assign(table, parts, std::move(value), protection, false, in_prolog, start);
    }

    // `name: @erase`
    [[gnu::noinline]] void erase_definition(Node& table,
                                            std::vector<detail::KeyPart> const& parts,
                                            Protection protection,
                                            bool in_prolog,
                                            std::size_t start)
    {
      if (protection != Protection::none) fail(pos_, "A protected name cannot be erased");
      pos_ += 6;
      assign(table, parts, Node{}, protection, true, in_prolog, start);
    }

    // `@table::ref` as a definition: the members land at this level, the
    // table itself one above.
    [[gnu::noinline]] void splice_table(Node& table, bool in_prolog)
    {
      std::size_t const start = pos_;
      pos_ += 8;
      Node spliced = reference(start, Kind::table, depth_ - 1);
      for (auto& [member_name, member] : spliced.members)
        assign(table, {{false, member_name, 0}}, std::move(member), Protection::none, false, in_prolog, start);
    }

    // Returns false when the definition is to be ignored.
    bool allowed(Node const& target, std::vector<detail::KeyPart> const& parts, std::size_t at) const
    {
      switch (target.protection) {
      case Protection::ignore: return false;
      case Protection::error:
        fail(at, "Part of \"" + key_text(parts) + "\" is protected (@protect_error)", protection_violation);
      default: return true;
      }
    }

    [[gnu::noinline]] void assign(Node& table,
                                  std::vector<detail::KeyPart> const& parts,
                                  Node value,
                                  Protection protection,
                                  bool erase,
                                  bool in_prolog,
                                  std::size_t at)
    {
      Node* container = &table;
      bool const top_level = &table == &root_;
      for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        auto const& part = parts[k];
        Node* child = nullptr;
        if (part.is_index) {
          if (container->kind != Kind::sequence)
            fail(at, "\"" + key_text({parts.begin(), parts.begin() + k}) + "\" is not a sequence", type_mismatch);
          if (part.index >= container->elements.size())
            fail(at, "No element " + key_text({parts.begin(), parts.begin() + k + 1}), cant_find);
          child = &container->elements[part.index];
        }
        else {
          if (container->kind != Kind::table)
            fail(at, "\"" + key_text({parts.begin(), parts.begin() + k}) + "\" is not a table", type_mismatch);
          auto it = container->members.find(part.name);
          if (it == container->members.end()) {
            if (erase) return;  // nothing to erase
            if (parts[k + 1].is_index)
              fail(at, "No sequence \"" + key_text({parts.begin(), parts.begin() + k + 1}) + "\" to index", cant_find);
            Node fresh;
            fresh.kind = Kind::table;
            fresh.in_prolog = in_prolog;
            it = container->members.emplace(part.name, std::move(fresh)).first;
          }
          child = &it->second;
        }
        if (!allowed(*child, parts, at)) return;
        if (k == 0 && top_level && !in_prolog) child->in_prolog = false;
        container = child;
      }

      auto const& last = parts.back();
      value.protection = protection;
      if (last.is_index) {
        if (container->kind != Kind::sequence)
          fail(at, "\"" + key_text({parts.begin(), parts.end() - 1}) + "\" is not a sequence", type_mismatch);
        auto& elements = container->elements;
        if (last.index < elements.size() && !allowed(elements[last.index], parts, at)) return;
        if (erase) {
          if (last.index < elements.size()) {
            spend((elements.size() - last.index) * sizeof(Node), at, "erasure from", {parts.begin(), parts.end() - 1});
            elements.erase(elements.begin() + static_cast<long>(last.index));
          }
          return;
        }
        if (last.index > elements.size())
          fail(at,
               "Index " + std::to_string(last.index) + " is past the end of \"" +
                 key_text({parts.begin(), parts.end() - 1}) + "\", which has " + std::to_string(elements.size()) +
                 (elements.size() == 1 ? " element" : " elements") +
                 ": an indexed definition replaces an element or adds one at the end");
        if (last.index == elements.size())
          elements.push_back(std::move(value));
        else
          elements[last.index] = std::move(value);
        return;
      }

      if (container->kind != Kind::table)
        fail(at, "\"" + key_text({parts.begin(), parts.end() - 1}) + "\" is not a table", type_mismatch);
      auto const it = container->members.find(last.name);
      if (it != container->members.end() && !allowed(it->second, parts, at)) return;
      if (erase) {
        if (it != container->members.end()) container->members.erase(it);
        return;
      }
      value.in_prolog = top_level && parts.size() == 1 && in_prolog;
      if (it != container->members.end())
        it->second = std::move(value);
      else
        container->members.emplace(last.name, std::move(value));
    }

    // -- values

    Node parse_value(bool in_sequence)
    {
      char const c = peek();
      if (c == '[') return sequence();
      if (c == '{') return table();
      if (c == '"' || c == '\'') return string_atom();
      if (c == '@') return keyword_value(in_sequence);
      if (at_end() || c == ']' || c == '}' || c == ',' || c == ':') fail(pos_, "Expected a value");
      return bare_atom();
    }

    // @local::ref or @nil
    [[gnu::noinline]] Node keyword_value(bool in_sequence)
    {
      std::size_t const start = pos_;
      if (starts_with("@local::")) {
        pos_ += 8;
        return reference(start, Kind::nil, depth_);
      }
      if (word_is("@nil")) {
        pos_ += 4;
        return Node{};
      }
      if (word_is("@erase")) fail(start, in_sequence ? "@erase is not allowed in a sequence" : "@erase is not allowed here");
      if (starts_with("@sequence::") || starts_with("@table::"))
        fail(start, in_sequence ? "@table:: is not allowed in a sequence"
                                : "@sequence:: and @table:: cannot stand as a value");
      fail(start, "Unknown keyword");
    }

    // true, false, a number or an unquoted string
    [[gnu::noinline]] Node bare_atom()
    {
      std::size_t const start = pos_;
      while (pos_ < s_.size()) {
        char const c = s_[pos_];
        if (detail::is_name_char(c) || c == '.' || c == '+' || c == '-')
          ++pos_;
        else
          break;
      }
      std::string const token = s_.substr(start, pos_ - start);
      Node n;
      std::string canonical;
      std::string why;
      if (token == "true" || token == "false") {
        n.kind = Kind::boolean;
        n.atom = token;
      }
      else if (detail::canonical_number(token, canonical, &why)) {
        n.kind = Kind::number;
        n.atom = std::move(canonical);
      }
      else if (!why.empty()) {
        fail(start, "Invalid number \"" + excerpt(token) + "\": " + why);
      }
      else if (!token.empty() && detail::is_name_start(token[0]) &&
               std::all_of(token.begin(), token.end(), detail::is_name_char)) {
        n.kind = Kind::string;
        n.atom = token;
      }
      else {
        fail(start, token.empty() ? "Expected a value" : "Invalid value \"" + excerpt(token) + "\"");
      }
      return n;
    }

    [[gnu::noinline]] Node string_atom()
    {
      std::size_t const start = pos_;
      char const quote = s_[pos_++];
      Node n;
      n.kind = Kind::string;
      while (true) {
        if (at_end() || s_[pos_] == '\n') fail(start, "Unterminated string");
        char const c = s_[pos_++];
        if (c == quote) break;
        if (c == '\\' && quote == '"') {
          char const e = peek();
          switch (e) {
          case 'n': n.atom += '\n'; break;
          case 't': n.atom += '\t'; break;
          case '\'': n.atom += '\''; break;
          case '"': n.atom += '"'; break;
          case '\\': n.atom += '\\'; break;
          default: fail(pos_ - 1, "Invalid escape sequence in a string");
          }
          ++pos_;
        }
        else {
          n.atom += c;
        }
      }
      return n;
    }

    [[gnu::noinline]] Node sequence()
    {
      Nesting const nesting{*this, pos_};
      Node n;
      n.kind = Kind::sequence;
      ++pos_;  // [
      skip_space();
      if (peek() == ']') {
        ++pos_;
        return n;
      }
      while (true) {
        skip_space();
        if (starts_with("@sequence::")) {
          splice_sequence(n);
        }
        else {
          n.elements.push_back(parse_value(/*in_sequence=*/true));
        }
        skip_space();
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (peek() == ']') {
          ++pos_;
          return n;
        }
        fail(pos_, "Expected ',' or ']' in a sequence");
      }
    }

    // `@sequence::ref` inside a sequence: the elements land at this level,
    // the sequence itself one above.
    [[gnu::noinline]] void splice_sequence(Node& n)
    {
      std::size_t const start = pos_;
      pos_ += 11;
      Node spliced = reference(start, Kind::sequence, depth_ - 1);
      for (auto& e : spliced.elements)
        n.elements.push_back(std::move(e));
    }

    [[gnu::noinline]] Node table()
    {
      Nesting const nesting{*this, pos_};
      Node n;
      n.kind = Kind::table;
      ++pos_;  // {
      for (skip_space(); peek() != '}'; skip_space()) {
        if (at_end()) fail(pos_, "Expected '}' to close a table");
        if (!detail::is_name_start(peek()) && !starts_with("@table::")) fail(pos_, "Expected a name or '}'");
        definition(n, /*top_level=*/false, /*in_prolog=*/false);
      }
      ++pos_;  // }
      return n;
    }

    // The value named after @local::, @table:: or @sequence::, copied to be
    // placed at `level`.  A `wanted` kind other than nil must match.
    [[gnu::noinline]] Node reference(std::size_t at, Kind wanted, int level)
    {
      std::size_t const path_start = pos_;
      if (!detail::is_name_start(peek())) fail(pos_, "Expected a name after the reference keyword");
      auto const parts = key_path();
      Node const* current = &root_;
      for (auto const& part : parts) {
        Node const* next = nullptr;
        if (part.is_index) {
          if (current->kind == Kind::sequence && part.index < current->elements.size())
            next = &current->elements[part.index];
        }
        else if (current->kind == Kind::table) {
          auto const it = current->members.find(part.name);
          if (it != current->members.end()) next = &it->second;
        }
        if (next == nullptr)
          fail(path_start, "Nothing named \"" + key_text(parts) + "\" is defined to be referenced", cant_find);
        current = next;
      }
      if (wanted != Kind::nil && current->kind != wanted)
        fail(at,
             "\"" + key_text(parts) + "\" is " + detail::kind_name(current->kind) + ", not " +
               detail::kind_name(wanted),
             type_mismatch);
      Node copy = *current;
      Extent extent;
      measure_and_clear(copy, level, extent);
      if (level + extent.height > max_nesting_depth) too_deep(at);
      spend(extent.bytes, at, "copy of", parts);
      return copy;
    }

    Source const& src_;
    std::string const& s_;
    std::size_t pos_{0};
    Node root_;
    int depth_{0};           // levels around the value being read
    std::size_t spent_{0};   // bytes copied by references and moved by erasures so far
  };

  ParameterSet parse_source(Source const& src)
  {
    return Parser{src}.parse_document();
  }

}

ParameterSet
fhicl::parse_document(std::string const& text, cet::filepath_maker& maker, std::string const& name)
{
  Source src;
  Preprocessor{src, maker}.add_file(text, name, -1, 0);
  return parse_source(src);
}

void
fhicl::make_ParameterSet(std::string const& filename, cet::filepath_maker& maker, ParameterSet& result)
{
  std::string const path = maker(filename);
  Source src;
  Preprocessor{src, maker}.add_file(read_file(path), path, -1, 0);
  result = parse_source(src);
}

void
fhicl::make_ParameterSet(std::string const& text, ParameterSet& result)
{
  cet::filepath_lookup maker{"FHICL_FILE_PATH"};
  result = parse_document(text, maker);
}
