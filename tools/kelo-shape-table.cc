// kelo-shape-table: writes a shape table for the waveform service, the tree
// "shape_lookup" (branches "offset", "good", "adc") in our tree file format
// (platform/root/TFile.h).  How the content is computed: tools/ShapeTableMaker.h.
//
//   kelo-shape-table [--content calibration|pattern] [--rise R] [--fall F]
//                    [--entries N] [--threads T] OUTPUT
//
// The rise and fall times (in samples) must match the service's RiseTime
// and FallTime.  --entries writes only the first N table indices, a reduced
// table that the service refuses (for tests of readers).
//
// Exit status: 0 on success, 1 when the file cannot be written, 2 on a
// usage error.

#include "tools/ShapeTableMaker.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

  // Turns the command line into an Options object and an output path, hands both to
  // writeShapeTable, and reports the entry count and elapsed time. The loop in main stops at the
  // first bad argument through usage_error, so nothing is written unless the whole line parses.
  // Numbers go through parse_number, which signals failure with an empty optional, not an
  // exception. Errors thrown while writing are sorted by type into the two nonzero exit statuses.
  constexpr int exit_usage = 2;
  constexpr int exit_failure = 1;

  void print_usage(std::ostream& os)
  {
    using namespace kelopyx::shapetable;
    os << "usage: kelo-shape-table [options] OUTPUT\n"
          "\n"
          "Writes the waveform service's shape table (tree \"shape_lookup\").\n"
          "\n"
          "  --content C   calibration (default): offset, good time and pulse\n"
          "                height from a fit of the pulse template to the samples\n"
          "                each table index stands for; pattern: a hash of the\n"
          "                index, for tests of table readers\n"
          "  --rise R      template rise time in samples (default "
       << kDefaultRiseTime
       << ")\n"
          "  --fall F      template fall time in samples (default "
       << kDefaultFallTime
       << ")\n"
          "  --entries N   only the first N indices (default all "
       << kelopyx::kNumTableEntries
       << ")\n"
          "  --threads T   worker threads (default: one per hardware thread)\n"
          "  -h, --help    show this text\n";
  }

  // Returns the exit status so that callers can report and leave main in one return statement.
  int usage_error(std::string const& text)
  {
    std::cerr << "kelo-shape-table: " << text << "\n";
    print_usage(std::cerr);
    return exit_usage;
  }

  // Accepts a number only if it uses up the whole string: for "12x" the conversion stops with used
  // at 2 while the size is 3, so the result is empty.
  template <typename T>
  std::optional<T> parse_number(std::string const& s)
  {
    try {
      std::size_t used = 0;
      if constexpr (std::is_floating_point_v<T>) {
        T const v = static_cast<T>(std::stod(s, &used));
        if (used != s.size()) return std::nullopt;
        return v;
      }
      else {
        // stoull takes a minus sign and wraps modulo 2^64, so "-18446744073709551615" would read
        // as 1 and pass the range test below.
        if (s.empty() || s.front() == '-') return std::nullopt;
        unsigned long long const v = std::stoull(s, &used, 10);
        // The value is read at full width first, so 4294967296 is refused for a 32-bit T instead
        // of being cut to 0.
        if (used != s.size() || v > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(v);
      }
    }
    catch (std::exception const&) {
      // The standard conversions throw when there are no digits, as in an empty string, and when
      // the value overflows; both become an empty result.
      return std::nullopt;
    }
  }

} // namespace

int main(int argc, char** argv)
{
  using namespace kelopyx::shapetable;
  Options options;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string_view const arg = argv[i];
    // Steps i onto the next argument, so the loop's own ++i then passes over the value. Whatever
    // follows is taken, even another option: "--rise --fall" tries to read "--fall" as a number
    // and fails.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // Acts as soon as it is reached, so a bad argument further left still ends with the usage
    // status.
    if (arg == "-h" || arg == "--help") {
      print_usage(std::cout);
      return 0;
    }
    if (arg == "--content") {
      auto const v = value();
      if (!v) return usage_error("--content needs a value");
      if (*v == "calibration")
        options.content = Content::calibration;
      else if (*v == "pattern")
        options.content = Content::pattern;
      else
        return usage_error("unknown content \"" + *v + "\"");
    }
    else if (arg == "--rise" || arg == "--fall") {
      auto const v = value();
      // A missing value and an unreadable one both end up empty here and share one message.
      auto const x = v ? parse_number<double>(*v) : std::nullopt;
      if (!x) return usage_error(std::string(arg) + " needs a number");
      (arg == "--rise" ? options.riseTime : options.fallTime) = *x;
    }
    else if (arg == "--entries") {
      auto const v = value();
      auto const x = v ? parse_number<std::uint32_t>(*v) : std::nullopt;
      // The test for an empty x must come first, since *x may be read only when a value is
      // present. Zero is accepted.
      if (!x || *x > kelopyx::kNumTableEntries)
        return usage_error("--entries needs a count from 0 to " + std::to_string(kelopyx::kNumTableEntries));
      options.entries = *x;
    }
    else if (arg == "--threads") {
      auto const v = value();
      auto const x = v ? parse_number<unsigned>(*v) : std::nullopt;
      if (!x) return usage_error("--threads needs a count");
      options.threads = *x;
    }
    else if (!arg.empty() && arg.front() == '-') {
      // This catches a lone "-" too, so it cannot name the output.
      return usage_error("unknown option " + std::string(arg));
    }
    else if (output.empty()) {
      output = arg;
    }
    else {
      return usage_error("more than one output file");
    }
  }
  if (output.empty()) return usage_error("no output file");

  auto const start = std::chrono::steady_clock::now();
  try {
    writeShapeTable(output, options);
  }
  catch (std::invalid_argument const& e) {
    // std::invalid_argument derives from std::exception, so this handler has to stand before the
    // general one; otherwise refused options would exit with 1 instead of 2.
    return usage_error(e.what());
  }
  catch (std::exception const& e) {
    std::cerr << "kelo-shape-table: " << e.what() << "\n";
    return exit_failure;
  }
  std::chrono::duration<double> const took = std::chrono::steady_clock::now() - start;
  std::cout << "wrote " << options.entries << " entries of tree shape_lookup ("
            << (options.content == Content::calibration ? "calibration" : "pattern");
  if (options.content == Content::calibration)
    std::cout << ", rise " << options.riseTime << ", fall " << options.fallTime << " samples";
  std::cout << ") to " << output << " in " << took.count() << " s\n";
  return 0;
}
