// Reading values out of a parameter set: keys, defaults, and conversions
// at the edges of every type.

#include "fhiclcpp/ParameterSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

  // Every test reads this one const document, so changing an entry can affect several of them. The
  // over and under entries lie just past a type's limit: 128 and -129 for a signed byte,
  // 4294967296 for a 32-bit unsigned. Spelling matters as much as value, since some tests read the
  // same entry back as a string. It is parsed during static initialization, so an exception from
  // make would end the program before a test could report it.
  fhicl::ParameterSet const pset = fhicl::ParameterSet::make(R"(
    i8max: 127 i8min: -128 i8over: 128 i8under: -129
    u8max: 255 u8over: 256 big: 300
    i16max: 32767 i16over: 32768 u16max: 65535 u16over: 65536
    i32max: 2147483647 i32over: 2147483648 i32min: -2147483648 i32under: -2147483649
    u32max: 4294967295 u32over: 4294967296
    i64max: 9223372036854775807 i64over: 9223372036854775808 i64min: -9223372036854775808
    u64max: 18446744073709551615 u64over: 18446744073709551616
    hex: 0xFF million: 1e6 manyzeros: 1e19 half: 1.5 whole: 2.0 neg: -1 negzero: -0 tiny: 1e-3
    quoted: "17" quotedneg: "-3" qfloat: "2.5" word: abc
    huge: 1e39 fltover: 1e39 dblover: 1e309 inf: infinity minf: -infinity
    yes: true no: false qtrue: "true" True: True
    nil: @nil
    expbig: 1e999999999999999 expsmall: -1e-999999999999999 longint: 1000000000000000000000000000000000000000000e-42
    seq: [1, 2, 3] mixed: [1, "a"] nested: [[1, 2], [], [3]] strs: [a, "b c", 1e6]
    tab: { a: 1 b: { c: "deep" } s: [ { x: 1 }, { x: 2 } ] }
    empty: {}
  )");

  // Turns the outcome of a get into text that can be compared. The value itself is dropped; a get
  // that succeeds yields "no error", which matches no expected message and so shows up as a
  // failure. Only fhicl::exception is caught, so other exceptions reach the test framework.
  template <typename T>
  std::string error_of(std::string const& key)
  {
    try {
      pset.get<T>(key);
    }
    catch (fhicl::exception const& e) {
      return e.category() + ": " + e.explain_self();
    }
    return "no error";
  }

  // T picks the conversion and type_name is the spelling expected in the message; nothing ties the
  // two together, so callers must keep them in step.
  template <typename T>
  void expect_mismatch(std::string const& key, std::string const& type_name, std::string const& reason)
  {
    auto const err = error_of<T>(key);
    // With a start position of 0, rfind can match only at the beginning, so 0 means the message
    // starts with this prefix. "Type mismatch" is the exception's category, joined to the rest by
    // error_of.
    EXPECT_EQ(err.rfind("Type mismatch: Unsuccessful attempt to convert FHiCL parameter '" + key +
                          "' to type '" + type_name + "'",
                        0),
              0u)
      << err;
    EXPECT_NE(err.find(reason), std::string::npos) << key << ": " << err;
  }

  TEST(FhiclGet, IntegersAtTheEdgesOfEveryWidth)
  {
    EXPECT_EQ(pset.get<std::int8_t>("i8max"), 127);
    EXPECT_EQ(pset.get<std::int8_t>("i8min"), -128);
    EXPECT_EQ(pset.get<std::uint8_t>("u8max"), 255);
    EXPECT_EQ(pset.get<std::int16_t>("i16max"), 32767);
    EXPECT_EQ(pset.get<std::uint16_t>("u16max"), 65535);
    EXPECT_EQ(pset.get<std::int32_t>("i32max"), 2147483647);
    EXPECT_EQ(pset.get<std::int32_t>("i32min"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(pset.get<std::uint32_t>("u32max"), 4294967295u);
    EXPECT_EQ(pset.get<std::int64_t>("i64max"), std::numeric_limits<std::int64_t>::max());
    // The limit is used because C++ reads -9223372036854775808 as minus applied to a literal too
    // large for a 64-bit signed type.
    EXPECT_EQ(pset.get<std::int64_t>("i64min"), std::numeric_limits<std::int64_t>::min());
    // A detour through double would break this: 2^64 - 1 needs 64 significant bits and a double
    // has 53, so it would round up to 2^64.
    EXPECT_EQ(pset.get<std::uint64_t>("u64max"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(pset.get<int>("hex"), 255);
    EXPECT_EQ(pset.get<int>("million"), 1000000);
    // 1e19 is above the signed 64-bit maximum of about 9.22e18 but below the unsigned one of about
    // 1.84e19, so it must not pass through a signed integer.
    EXPECT_EQ(pset.get<std::uint64_t>("manyzeros"), 10000000000000000000ull);
    EXPECT_EQ(pset.get<int>("whole"), 2);
    // A minus sign alone is no reason to refuse an unsigned read; the value decides, and -0 is
    // zero.
    EXPECT_EQ(pset.get<unsigned>("negzero"), 0u);
    EXPECT_EQ(pset.get<int>("quoted"), 17);
    EXPECT_EQ(pset.get<long>("quotedneg"), -3);
  }

  TEST(FhiclGet, IntegersThatDoNotFitAreTypeMismatches)
  {
    expect_mismatch<std::int8_t>("i8over", "signed char", "out of the range [-128, 127]");
    expect_mismatch<std::int8_t>("i8under", "signed char", "out of the range");
    expect_mismatch<std::uint8_t>("u8over", "unsigned char", "out of the range [0, 255]");
    expect_mismatch<std::uint8_t>("big", "unsigned char", "300");
    expect_mismatch<std::int16_t>("i16over", "short", "out of the range");
    expect_mismatch<std::uint16_t>("u16over", "unsigned short", "out of the range");
    expect_mismatch<std::int32_t>("i32over", "int", "out of the range");
    expect_mismatch<std::int32_t>("i32under", "int", "out of the range");
    expect_mismatch<std::uint32_t>("u32over", "unsigned int", "out of the range");
    // The names long and unsigned long fit platforms where the 64-bit types are aliases of those,
    // such as 64-bit Linux.
    expect_mismatch<std::int64_t>("i64over", "long", "out of the range");
    expect_mismatch<std::uint64_t>("u64over", "unsigned long", "out of the range");
    expect_mismatch<std::uint64_t>("huge", "unsigned long", "out of the range");
    expect_mismatch<unsigned>("neg", "unsigned int", "-1 is negative");
    expect_mismatch<std::uint64_t>("quotedneg", "unsigned long", "negative");
    expect_mismatch<int>("half", "int", "1.5 is not an integer");
    expect_mismatch<int>("tiny", "int", "not an integer");
    expect_mismatch<int>("qfloat", "int", "not an integer");
    expect_mismatch<int>("word", "int", "\"abc\" is not a number");
    expect_mismatch<int>("inf", "int", "not finite");
    expect_mismatch<int>("yes", "int", "not a number");
    expect_mismatch<int>("seq", "int", "a sequence");
    expect_mismatch<int>("tab", "int", "a table");
    expect_mismatch<int>("nil", "int", "nil");
  }

  // Exponents far beyond any type: read without writing the digits out.
  TEST(FhiclGet, NumbersWithHugeExponents)
  {
    EXPECT_EQ(pset.get<std::string>("expbig"), "1e999999999999999");
    expect_mismatch<std::uint64_t>("expbig", "unsigned long", "out of the range");
    // The value is tiny but not zero, so an integer read refuses it instead of rounding to 0. The
    // double read below does accept underflow to 0.0, while overflow is an error.
    expect_mismatch<std::int8_t>("expsmall", "signed char", "not an integer");
    expect_mismatch<double>("expbig", "double", "out of range");
    EXPECT_EQ(pset.get<double>("expsmall"), 0.0);
    // The digits alone exceed every integer type, but the negative exponent brings the value back
    // to 1. Range has to be judged on the final value.
    EXPECT_EQ(pset.get<int>("longint"), 1);
  }

  TEST(FhiclGet, FloatingPoint)
  {
    EXPECT_DOUBLE_EQ(pset.get<double>("half"), 1.5);
    EXPECT_DOUBLE_EQ(pset.get<double>("tiny"), 0.001);
    EXPECT_FLOAT_EQ(pset.get<float>("qfloat"), 2.5f);
    // Neither side is exact: a double rounds 2^63 - 1 to 2^63.
    EXPECT_DOUBLE_EQ(pset.get<double>("i64max"), 9223372036854775807.0);
    EXPECT_DOUBLE_EQ(pset.get<double>("fltover"), 1e39);
    EXPECT_TRUE(std::isinf(pset.get<double>("inf")) && pset.get<double>("inf") > 0);
    EXPECT_TRUE(std::isinf(pset.get<float>("minf")) && pset.get<float>("minf") < 0);
    // 1e39 is beyond the float maximum of about 3.4e38. Infinity comes only from an entry that
    // says so, never from a finite number that is too large.
    expect_mismatch<float>("fltover", "float", "out of range");
    expect_mismatch<double>("dblover", "double", "out of range");
    expect_mismatch<double>("word", "double", "not a number");
    expect_mismatch<double>("yes", "double", "not a number");
  }

  TEST(FhiclGet, BoolsAndStrings)
  {
    EXPECT_TRUE(pset.get<bool>("yes"));
    EXPECT_FALSE(pset.get<bool>("no"));
    EXPECT_TRUE(pset.get<bool>("qtrue"));
    expect_mismatch<bool>("True", "bool", "not a bool");
    expect_mismatch<bool>("quoted", "bool", "not a bool");
    expect_mismatch<bool>("seq", "bool", "a sequence");

    EXPECT_EQ(pset.get<std::string>("word"), "abc");
    // A decimal number keeps its written form as a string, whereas the hexadecimal entry below
    // comes back in decimal.
    EXPECT_EQ(pset.get<std::string>("million"), "1e6");
    EXPECT_EQ(pset.get<std::string>("hex"), "255");
    EXPECT_EQ(pset.get<std::string>("yes"), "true");
    EXPECT_EQ(pset.get<std::string>("True"), "True");
    expect_mismatch<std::string>("nil", "std::string", "nil");
    expect_mismatch<std::string>("tab", "std::string", "a table");
  }

  TEST(FhiclGet, SequencesAndTables)
  {
    EXPECT_EQ(pset.get<std::vector<int>>("seq"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pset.get<std::vector<std::vector<unsigned>>>("nested"),
              (std::vector<std::vector<unsigned>>{{1, 2}, {}, {3}}));
    EXPECT_EQ(pset.get<std::vector<std::string>>("strs"), (std::vector<std::string>{"a", "b c", "1e6"}));
    EXPECT_EQ(pset.get<std::vector<std::string>>("mixed"), (std::vector<std::string>{"1", "a"}));
    // The error names the key and the whole vector type, and the zero-based index points at the
    // element that failed, here "a".
    expect_mismatch<std::vector<int>>("mixed", "std::vector<int>", "element [1]");
    expect_mismatch<std::vector<int>>("half", "std::vector<int>", "not a sequence");
    expect_mismatch<std::vector<std::vector<int>>>("seq", "std::vector<std::vector<int>>", "element [0]");

    auto const tab = pset.get<fhicl::ParameterSet>("tab");
    EXPECT_EQ(tab.get<std::string>("b.c"), "deep");
    EXPECT_EQ(pset.get<std::vector<fhicl::ParameterSet>>("tab.s")[1].get<int>("x"), 2);
    EXPECT_TRUE(pset.get<fhicl::ParameterSet>("empty").is_empty());
    expect_mismatch<fhicl::ParameterSet>("seq", "fhicl::ParameterSet", "not a table");
  }

  TEST(FhiclGet, DottedAndIndexedKeys)
  {
    EXPECT_EQ(pset.get<int>("tab.a"), 1);
    EXPECT_EQ(pset.get<std::string>("tab.b.c"), "deep");
    EXPECT_EQ(pset.get<int>("seq[2]"), 3);
    EXPECT_EQ(pset.get<int>("nested[0][1]"), 2);
    EXPECT_EQ(pset.get<int>("tab.s[1].x"), 2);
    // These cover missing names, an index one past the end, steps into a value of the wrong kind,
    // and malformed keys. All count as not found rather than as type mismatches, and has_key
    // answers false for them.
    for (std::string const key : {"absent", "tab.absent", "seq[3]", "tab.a.b", "seq.x", "tab[0]", "", "a..b",
                                  "seq[", "seq[x]", "1abc", "tab."}) {
      auto const err = error_of<int>(key);
      EXPECT_EQ(err, "Can't find key: " + key) << key;
      EXPECT_FALSE(pset.has_key(key)) << key;
    }
  }

  TEST(FhiclGet, DefaultsOnlyForAbsentKeys)
  {
    EXPECT_EQ(pset.get<int>("absent", 7), 7);
    EXPECT_EQ(pset.get<int>("seq[1]", 7), 2);
    EXPECT_EQ(pset.get<std::vector<std::string>>("absent", {"x"}), std::vector<std::string>{"x"});
    // The default stands in for a missing key only. A value that is present but does not convert
    // still throws, so a bad setting is not hidden.
    EXPECT_THROW(pset.get<int>("half", 7), fhicl::exception);
    EXPECT_THROW(pset.get<unsigned>("neg", 0u), fhicl::exception);

    int value = 42;
    EXPECT_FALSE(pset.get_if_present("absent", value));
    // When the key is absent, the caller's variable keeps its earlier value.
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(pset.get_if_present("tab.a", value));
    EXPECT_EQ(value, 1);
    EXPECT_THROW(pset.get_if_present("word", value), fhicl::exception);
  }

  TEST(FhiclGet, NamesAndKinds)
  {
    auto const tab = pset.get<fhicl::ParameterSet>("tab");
    EXPECT_EQ(tab.get_names(), (std::vector<std::string>{"a", "b", "s"}));
    // The names come back sorted, since the document has tab before empty, and tables nested
    // inside tab are not listed.
    EXPECT_EQ(pset.get_pset_names(), (std::vector<std::string>{"empty", "tab"}));
    EXPECT_TRUE(pset.has_key("nil"));
    // A nil entry exists and counts as an atom, even though reading it as an int or a string is
    // refused.
    EXPECT_TRUE(pset.is_key_to_atom("nil"));
    EXPECT_TRUE(pset.is_key_to_atom("seq[0]"));
    EXPECT_TRUE(pset.is_key_to_sequence("nested[1]"));
    EXPECT_TRUE(pset.is_key_to_table("tab.s[0]"));
    EXPECT_FALSE(pset.is_key_to_table("seq"));
    EXPECT_FALSE(pset.is_key_to_sequence("absent"));
    EXPECT_FALSE(pset.is_key_to_atom("tab"));
  }

  TEST(FhiclGet, ValuesPutByHandReadBackAndPrint)
  {
    fhicl::ParameterSet p;
    p.put("n", -5);
    p.put("u", std::uint64_t{18446744073709551615ull});
    p.put("d", 0.1);
    p.put("f", 2.5f);
    p.put("s", std::string{"a\"b"});
    p.put("v", std::vector<int>{1, 2});
    p.put("t", pset.get<fhicl::ParameterSet>("tab.b"));
    EXPECT_EQ(p.get<int>("n"), -5);
    EXPECT_EQ(p.get<std::uint64_t>("u"), 18446744073709551615ull);
    EXPECT_EQ(p.get<double>("d"), 0.1);
    EXPECT_EQ(p.get<float>("f"), 2.5f);
    // Keys print in sorted order, not in the order they were put. The large unsigned value uses an
    // exponent but keeps all twenty digits, and the quote inside the string is escaped.
    EXPECT_EQ(p.to_string(), "d:0.1 f:2.5 n:-5 s:\"a\\\"b\" t:{c:\"deep\"} u:1.8446744073709551615e19 v:[1,2]");
    // Parsing the printed text must give an equal set, so a lost digit or a missing escape would
    // show here.
    EXPECT_EQ(fhicl::ParameterSet::make(p.to_string()), p);
  }

}
