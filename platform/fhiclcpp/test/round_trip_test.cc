// The printed configuration reads back as the same set: to_indented_string
// (what --debug-config and fhicl-dump write) and to_string, for names that
// look like keywords, strings with every character worth escaping, empty
// and nested containers and numbers in every form.

#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

  // Prints parameter sets, parses the printed text and compares the result with the set it came
  // from. The sets come from the texts in documents, parsed once before the check, or are built
  // with put; both kinds end in expect_round_trip. That function reads text back through parse,
  // which names it "printed.fcl" in errors.
  fhicl::ParameterSet parse(std::string const& text)
  {
    cet::filepath_maker as_given;
    return fhicl::parse_document(text, as_given, "printed.fcl");
  }

  // Equal sets alone would not show an unstable format, so the indented text is also printed a
  // second time and must come out unchanged. The compact to_string form is checked just for
  // equality.
  void expect_round_trip(fhicl::ParameterSet const& pset, std::string const& what)
  {
    auto const printed = pset.to_indented_string();
    // Caught here so that the failure shows the printed text, without which the line and character
    // in the error would mean little.
    try {
      auto const back = parse(printed);
      EXPECT_EQ(back, pset) << what << "\n" << printed;
      EXPECT_EQ(back.to_indented_string(), printed) << what;
      EXPECT_EQ(parse(pset.to_string()), pset) << what << "\n" << pset.to_string();
    }
    catch (cet::exception const& e) {
      ADD_FAILURE() << what << ": the printed text does not parse\n" << printed << e.what();
    }
  }

  struct Document {
    char const* what;
    std::string text;
  };

  void PrintTo(Document const& c, std::ostream* os) { *os << c.what; }

  // The raw literals pass their backslashes on for the FHiCL parser to interpret, while the last
  // piece, p, is an ordinary literal that puts real control characters inside single quotes. The
  // first row splices keyword-like names in at the top level, where only the following colon tells
  // BEGIN_PROLOG from the keyword. In the last row x becomes { a: 1 b: [1, 2] }, since x.b[1]
  // appends, and y becomes [1, 2].
  std::vector<Document> const documents{
    {"names like keywords, spliced in at the top and in a table",
     "BEGIN_PROLOG t: { BEGIN_PROLOG: 1 END_PROLOG: [] true: false false: true infinity: infinity nil: @nil "
     "protect_ignore: 2 erase: 3 } END_PROLOG\n"
     "@table::t x: { @table::t }"},
    {"strings with every character worth escaping",
     R"(a: "q\"b\\s\nn\tt\'" b: 'single " \ verbatim\n' c: "" d: '' e: "#include \"x.fcl\"")"
     R"( f: "// not a comment # nor this" g: "@local::a" h: "BEGIN_PROLOG" i: "1e6" j: "true" k: "@nil")"
     R"( l: "\n#include \"y.fcl\"" m: "[1, {" n: " lead and trail " o: "é ∞")"
     "\np: '\r\f\v\x01 raw'"},
    {"empty and nested containers", "a: [] b: {} c: [[], [[]], {}, [{}], [[[]]]] d: { e: {} f: [] } g: [{ h: [] }]"},
    {"numbers in every form",
     "a: 0 b: -0 c: 1000000 d: 123456 e: 0.001 f: 0x10 g: 0b101 h: infinity i: -infinity j: +infinity "
     "k: 1.5e300 l: -2.5e-300 m: 1e-999999999 n: 12345678901234567890 o: 0.1 p: 1.0000001 q: 7e6 r: -1234567 "
     "s: 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF t: 0.00001 u: 1e999999999999999"},
    {"nil and bools in sequences", "s: [@nil, true, false, [@nil], True]"},
    {"values made by references and overrides",
     "BEGIN_PROLOG p: { a: 1 } END_PROLOG x: @local::p x.b: [1] x.b[1]: 2 y: [@sequence::x.b] z.w.v: @local::x"},
  };

  class PrintedDocument : public ::testing::TestWithParam<Document> {};

  TEST_P(PrintedDocument, ParsesBackToTheSameSet)
  {
    expect_round_trip(parse(GetParam().text), GetParam().what);
  }

  INSTANTIATE_TEST_SUITE_P(Fhicl, PrintedDocument, ::testing::ValuesIn(documents));

  // A set built by hand prints as text that reads back too; a name that
  // could not (a dotted one would come back as a nested table) is refused.
  TEST(FhiclPrinting, SetsBuiltByHandParseBack)
  {
    fhicl::ParameterSet inner;
    // The explicit length takes in the null byte as the seventh character; a string made from the
    // bare literal would stop before it.
    inner.put("s", std::string{"\r\n\t\"\\'\0x", 7});
    inner.put("d", 0.1);
    inner.put("f", 2.5e-7f);
    // 2^64 - 1 has no exact double, so printing by way of floating point would change it.
    inner.put("big", std::numeric_limits<std::uint64_t>::max());
    // The magnitude of this value, 2^63, does not fit in the signed type, so negating it before
    // printing would overflow.
    inner.put("small", std::numeric_limits<std::int64_t>::min());
    inner.put("inf", -std::numeric_limits<double>::infinity());
    inner.put("v", std::vector<std::vector<double>>{{}, {1e300, -0.0}});

    fhicl::ParameterSet pset;
    pset.put("inner", inner);
    pset.put("BEGIN_PROLOG", true);
    pset.put("nil", fhicl::detail::Value::nil());
    expect_round_trip(pset, "built by hand");

    for (std::string const bad : {"a.b", "s[0]", "", "1x", "a b", "@nil"}) {
      try {
        pset.put(bad, 1);
        // ADD_FAILURE lets the loop go on, so one run reports each name that was wrongly accepted.
        ADD_FAILURE() << "\"" << bad << "\" was accepted as a name";
      }
      catch (fhicl::exception const& e) {
        EXPECT_EQ(e.category(), "Can't insert key") << bad;
        EXPECT_NE(std::string{e.what()}.find("\"" + bad + "\" is not a FHiCL name"), std::string::npos) << e.what();
      }
    }
  }

}
