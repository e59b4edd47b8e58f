// fhicl-dump: reads a FHiCL job configuration the way a job does and prints
// the resulting parameter set, or one value of it.
//
//   fhicl-dump [-h] [--key KEY] <file.fcl>
//
// The file and the files it includes are looked up through
// art::FirstAbsoluteOrLookupWithDotPolicy on FHICL_FILE_PATH (the working
// directory alone when the variable is unset or empty).
//
// Exit status: 0 on success, 1 when the configuration cannot be read or the
// key is absent, 2 on a usage error.

#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"
#include "fhiclcpp/make_ParameterSet.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

  constexpr int exit_usage = 2;
  constexpr int exit_failure = 1;

  constexpr char const* usage_line = "usage: fhicl-dump [-h] [--key KEY] <file.fcl>\n";

  void print_usage(std::ostream& os)
  {
    os << usage_line
       << "\n"
          "Reads a FHiCL file (looked up in the working directory, then on\n"
          "FHICL_FILE_PATH) and prints the parameter set it makes.\n"
          "\n"
          "  -h, --help   show this text\n"
          "  --key KEY    print only the value under KEY (dotted and indexed\n"
          "               keys such as physics.trigger[0] are accepted)\n";
  }

  struct Options {
    std::string filename;
    std::optional<std::string> key;
    bool help{false};
  };

  // Returns false (after saying why) on a usage error.
  bool parse_arguments(int argc, char** argv, Options& options)
  {
    bool only_operands = false;
    for (int i = 1; i < argc; ++i) {
      std::string_view const arg{argv[i]};
      if (!only_operands && (arg == "-h" || arg == "--help")) {
        options.help = true;
        return true;
      }
      if (!only_operands && arg == "--") {
        only_operands = true;
        continue;
      }
      if (!only_operands && arg == "--key") {
        if (i + 1 == argc) {
          std::cerr << "fhicl-dump: --key needs a value\n";
          return false;
        }
        options.key = argv[++i];
        continue;
      }
      if (!only_operands && arg.starts_with("--key=")) {
        options.key = std::string{arg.substr(6)};
        continue;
      }
      if (!only_operands && arg.size() > 1 && arg.front() == '-') {
        std::cerr << "fhicl-dump: unknown option '" << arg << "'\n";
        return false;
      }
      if (!options.filename.empty()) {
        std::cerr << "fhicl-dump: only one file may be given\n";
        return false;
      }
      options.filename = arg;
    }
    if (options.filename.empty()) {
      std::cerr << "fhicl-dump: no file given\n";
      return false;
    }
    if (options.key && options.key->empty()) {
      std::cerr << "fhicl-dump: --key needs a non-empty value\n";
      return false;
    }
    return true;
  }

  // The search path for the policy: FHICL_FILE_PATH with a colon appended,
  // so that the policy takes it as a list even when it holds one folder.
  std::string search_path()
  {
    char const* value = std::getenv("FHICL_FILE_PATH");
    if (value == nullptr || *value == '\0') return ".:";
    return std::string{value} + ':';
  }

  // The last component of a dotted, indexed key ("a.b[2]" -> "b[2]").
  std::string last_component(std::string const& key)
  {
    auto const dot = key.rfind('.');
    return dot == std::string::npos ? key : key.substr(dot + 1);
  }

  // The name under which print_key shows a sequence.
  constexpr char const* shown_name = "fhicl_dump_shown";

  void print_key(fhicl::ParameterSet const& pset, std::string const& key)
  {
    if (pset.is_key_to_table(key)) {
      std::cout << pset.get<fhicl::ParameterSet>(key).to_indented_string();
      return;
    }
    if (pset.is_key_to_sequence(key)) {
      // A sequence has no text of its own outside a table: show it as the
      // one entry of a table, named after the key ("b[2]" for "a.b[2]").
      // The set is printed back, with one more entry that copies the
      // sequence; every other entry is then dropped.
      fhicl::ParameterSet holder =
        fhicl::ParameterSet::make(pset.to_string() + "\n" + shown_name + ": @local::" + key + "\n");
      for (auto const& name : holder.get_names())
        if (name != shown_name) holder.erase(name);
      std::string const text = holder.to_indented_string();
      std::cout << last_component(key) << text.substr(std::string{shown_name}.size());
      return;
    }
    if (pset.is_key_to_atom(key)) {
      // Every atom but nil reads as its text; nil is no string and is shown
      // as written.
      try {
        std::cout << pset.get<std::string>(key) << '\n';
      }
      catch (fhicl::exception const&) {
        std::cout << "@nil\n";
      }
      return;
    }
    // An absent key: get raises "Can't find key".
    std::cout << pset.get<std::string>(key) << '\n';
  }

} // namespace

int
main(int argc, char** argv)
{
  Options options;
  if (!parse_arguments(argc, argv, options)) {
    std::cerr << usage_line;
    return exit_usage;
  }
  if (options.help) {
    print_usage(std::cout);
    return EXIT_SUCCESS;
  }

  try {
    art::FirstAbsoluteOrLookupWithDotPolicy policy{search_path()};
    fhicl::ParameterSet pset;
    fhicl::make_ParameterSet(options.filename, policy, pset);
    if (options.key)
      print_key(pset, *options.key);
    else
      std::cout << pset.to_indented_string();
    std::cout << std::flush;
  }
  catch (cet::exception const& e) {
    std::cerr << e.what();
    return exit_failure;
  }
  catch (std::exception const& e) {
    std::cerr << "fhicl-dump: " << e.what() << '\n';
    return exit_failure;
  }
  return EXIT_SUCCESS;
}
