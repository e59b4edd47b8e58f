// Documents that try to exhaust the stack or the memory: values nested too
// deeply (brackets, braces, dotted names, references) and references that
// copy without end.  Each must end in a parse error at the place where the
// limit is crossed; values just within the limit must still be read,
// copied, compared, converted and printed.

#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

namespace {

  constexpr int limit = fhicl::max_nesting_depth;

  fhicl::ParameterSet parse(std::string const& text)
  {
    cet::filepath_maker as_given;
    return fhicl::parse_document(text, as_given, "doc.fcl");
  }

  std::string repeat(std::string const& piece, int n)
  {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      out += piece;
    return out;
  }

  // `n` levels of brackets around 1.
  std::string brackets(int n) { return repeat("[", n) + "1" + repeat("]", n); }
  // `n` levels of tables: { a: { a: ... 1 } }
  std::string tables(int n) { return repeat("{ a: ", n) + "1" + repeat(" }", n); }
  // A dotted name of n + 1 parts: a.a.a
  std::string dotted(int n) { return "a" + repeat(".a", n); }

  // Runs `work` on a thread with a stack of `bytes`, so that a recursion
  // deeper than the limit allows shows as a crash here, not just in a
  // program with a big main stack.
  void on_small_stack(std::size_t bytes, std::function<void()> const& work)
  {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto const* task = &work;
    ASSERT_EQ(pthread_create(
                &thread,
                &attr,
                [](void* arg) -> void* {
                  (*static_cast<std::function<void()> const*>(arg))();
                  return nullptr;
                },
                const_cast<std::function<void()>*>(task)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
  }

  // Twice what the deepest values take (measured: about half of it without
  // the sanitizer, 2 MB with it, whose frames are several times larger).
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t small_stack = 4u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr std::size_t small_stack = 4u << 20;
#else
  constexpr std::size_t small_stack = 1u << 20;
#endif
#else
  constexpr std::size_t small_stack = 1u << 20;
#endif

  struct TooDeep {
    char const* what;
    std::string document;
    std::string place;  // "line L, character C" of the first level too many
  };

  void PrintTo(TooDeep const& c, std::ostream* os) { *os << c.what; }

  std::vector<TooDeep> too_deep_cases()
  {
    auto const line2 = [](int column) { return "line 2, character " + std::to_string(column); };
    return {
      // The reported crashes: far past the limit.
      {"30,000 brackets", "x: 1\na: " + brackets(30000), line2(4 + limit)},
      {"30,000 tables", "x: 1\na: " + tables(30000), line2(4 + 5 * limit)},
      {"brackets one past", "x: 1\na: " + brackets(limit + 1), line2(4 + limit)},
      {"tables one past", "x: 1\na: " + tables(limit + 1), line2(4 + 5 * limit)},
      {"dotted name one past", "x: 1\n" + dotted(limit + 1) + ": 1", line2(1)},
      {"dotted name and brackets", "x: 1\n" + dotted(limit - 2) + ": [[[1]]]", line2(2 * (limit - 2) + 6)},
      {"reference into a deeper place", "a: " + brackets(limit) + "\nb: [@local::a]", line2(5)},
      {"reference under a dotted name", "a: " + brackets(limit) + "\nb.c: @local::a", line2(6)},
      {"sequence splice one level down", "a: [" + brackets(limit - 1) + "]\nb: [[@sequence::a]]", line2(6)},
      {"table splice one level down", "a: { b: " + brackets(limit - 1) + " }\nt: { u: { @table::a } }", line2(11)},
      {"reference repeated into itself", "a: " + brackets(limit - 3) + "\n" + repeat("a: [@local::a]\n", 4),
       "line 5, character 5"},
    };
  }

  class TooDeepDocument : public ::testing::TestWithParam<TooDeep> {};

  TEST_P(TooDeepDocument, IsAParseErrorAtThePlace)
  {
    auto const& c = GetParam();
    try {
      parse(c.document);
      FAIL() << c.what << ": no error";
    }
    catch (fhicl::exception const& e) {
      std::string const text = e.what();
      EXPECT_EQ(e.category(), "Parse error") << text;
      EXPECT_NE(text.find("Values nest deeper than the limit of 1000 levels"), std::string::npos) << text;
      EXPECT_NE(text.find("detected at or near " + c.place + ", of file \"doc.fcl\""), std::string::npos)
        << c.what << "\n"
        << text;
      EXPECT_LT(text.size(), 2000u) << "a long line shows only around the place";
    }
  }

  INSTANTIATE_TEST_SUITE_P(Fhicl, TooDeepDocument, ::testing::ValuesIn(too_deep_cases()));

  // Every form of nesting right at the limit is accepted, and everything
  // done with the result recurses safely on a small stack.
  TEST(FhiclLimits, ValuesAtTheLimitAreReadCopiedConvertedAndPrinted)
  {
    std::string const doc = "BEGIN_PROLOG p: " + brackets(limit - 1) + " END_PROLOG\n" +
                            "q: [@local::p]\n"                   // a reference placed one level down
                            "b: " + brackets(limit) + "\n" +   // literals
                            "t: " + tables(limit) + "\n" +
                            dotted(limit) + ": 2\n" +           // a name of limit + 1 parts
                            "r: [@sequence::b]\n"               // splices land where the originals were
                            "s: { @table::t }\n"
                            "u: @local::t\n";
    on_small_stack(small_stack, [&doc] {
      auto const pset = parse(doc);
      EXPECT_EQ(pset.get<std::string>("b" + repeat("[0]", limit)), "1");
      EXPECT_EQ(pset.get<int>("q" + repeat("[0]", limit)), 1);
      EXPECT_EQ(pset.get<int>("r" + repeat("[0]", limit)), 1);
      EXPECT_EQ(pset.get<int>(dotted(limit)), 2);
      EXPECT_EQ(pset.get<fhicl::ParameterSet>("s"), pset.get<fhicl::ParameterSet>("t"));
      EXPECT_EQ(pset.get<fhicl::ParameterSet>("u").get<int>(dotted(limit - 1)), 1);

      auto const copy = pset;
      EXPECT_EQ(copy, pset);
      EXPECT_EQ(copy.get_all_keys().size(), pset.get_all_keys().size());

      auto const text = pset.to_indented_string();
      EXPECT_EQ(parse(text), pset);
      EXPECT_EQ(parse(pset.to_string()), pset);
    });
  }

  // Each line doubles the sequence: 2^40 elements if nothing stopped it.
  TEST(FhiclLimits, ReferencesThatCopyWithoutEndAreStopped)
  {
    std::string const doc = "a: [1]\n" + repeat("a: [@sequence::a, @sequence::a]\n", 40);
    try {
      parse(doc);
      FAIL() << "no error";
    }
    catch (fhicl::exception const& e) {
      std::string const text = e.what();
      EXPECT_EQ(e.category(), "Parse error") << text;
      EXPECT_NE(text.find("This document copies and moves more than the limit of 32 MB in all (through references "
                          "and erasures); this copy of \"a\" passes it"),
                std::string::npos)
        << text;
      EXPECT_NE(text.find(", character 19, of file \"doc.fcl\""), std::string::npos) << text;
    }

    // Tables copied with @local:: count alike.
    std::string const tables_doc = "t: { a: [1] }\n" + repeat("t: { a: @local::t b: @local::t }\n", 40);
    EXPECT_THROW(parse(tables_doc), fhicl::exception);

    // Erasing the first element moves all the others: a long sequence
    // emptied from the front counts too.
    std::string const erase_doc = "a: [1]\n" + repeat("a: [@sequence::a, @sequence::a]\n", 15) +
                                  repeat("a[0]: @erase\n", 1 << 15);
    try {
      parse(erase_doc);
      FAIL() << "no error";
    }
    catch (fhicl::exception const& e) {
      EXPECT_NE(std::string{e.what()}.find("; this erasure from \"a\" passes it"), std::string::npos) << e.what();
    }
  }

  // A job copies far less: a thousand copies of a module's configuration
  // of fifty parameters are fine.
  TEST(FhiclLimits, RealisticCopyingIsWellWithinTheLimit)
  {
    std::string module = "std: { module_type: Fit";
    for (int i = 0; i < 50; ++i)
      module += " p" + std::to_string(i) + ": [1, 2.5, \"text\"]";
    module += " }\n";
    std::string doc = "BEGIN_PROLOG\n" + module + "END_PROLOG\n";
    for (int i = 0; i < 1000; ++i)
      doc += "physics.producers.fit" + std::to_string(i) + ": @local::std\n";
    auto const pset = parse(doc);
    EXPECT_EQ(pset.get<fhicl::ParameterSet>("physics.producers").get_names().size(), 1000u);
  }

}
