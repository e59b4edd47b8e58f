#ifndef PYXUtilities_ConfigKeys_h
#define PYXUtilities_ConfigKeys_h
// Refusing configuration keys that a plug-in does not read.
//
// A misspelled key (`TimeWindw: 24`) would otherwise be ignored and the
// default, or nothing at all, used in its place.  Every plug-in lists the
// keys it reads in one place (a module beside the function that reads
// them, in its package's PluginConfig.h) and checks its table against that
// list first thing in its constructor, before any key is read:
//
//   inline constexpr std::string_view kTimeSliceKeys[]{"hits_label", "instance", "TimeWindow", "MinHits"};
//
//   TimeSlice::TimeSlice(fhicl::ParameterSet const& pset)
//     : art::EDFilter{kelopyx::config::checkedModuleConfig(pset, config::kTimeSliceKeys)}
//     , _config{config::readTimeSliceConfig(pset)}
//
// A service has no base to hand its table to; it checks from its first
// member's initialiser:
//
//   : fTableLoaded{(kelopyx::config::checkServiceConfig(pset, "WaveformProcessor", kKeys), false)}
//
// A key of the table that is neither in the list nor one that the framework
// sets or reads itself is an art::Exception of category Configuration
// (exit status 9), one line per such key:
//
//   Unsupported parameter "TimeWindw" in the configuration of module "windw" (TimeSlice); did you mean "TimeWindow"?
//
// The suggestion is the listed key nearest to the unknown one, compared
// without regard to case, when it is near enough to be a likely misspelling
// (nearestKey below); without one the line lists the plug-in's keys.  Only
// the table's own keys are checked, not the members of nested tables.
//
// The framework's own keys:
//   module   module_type, module_label (the framework adds the label)
//   service  service_type (the framework adds the name)
//   source   module_type, fileNames, maxEvents, maxSubRuns

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx::config {

  using Keys = std::span<std::string_view const>;

  // The edit distance of a and b without regard to case: insertions,
  // deletions, substitutions and swaps of neighbouring characters each
  // count 1.
  inline std::size_t keyDistance(std::string_view a, std::string_view b)
  {
    auto same = [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    std::size_t const n = a.size(), m = b.size();
    // Three rows of the distance table: i - 2, i - 1 and i.
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j)
      previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
      current[0] = i;
      for (std::size_t j = 1; j <= m; ++j) {
        std::size_t const cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
        current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
        if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
          current[j] = std::min(current[j], before[j - 2] + 1);
      }
      std::swap(before, previous);
      std::swap(previous, current);
    }
    return previous[m];
  }

  // The key of `allowed` nearest to `key`, or an empty view when none is
  // near: a key counts as near when its distance is at most a third of the
  // longer of the two names (at least 1, at most 3).  Ties go to the
  // earlier key of the list.
  inline std::string_view nearestKey(std::string_view key, Keys allowed)
  {
    std::string_view best;
    std::size_t bestDistance = 0;
    for (auto const candidate : allowed) {
      std::size_t const d = keyDistance(key, candidate);
      std::size_t const limit = std::clamp<std::size_t>(std::max(key.size(), candidate.size()) / 3, 1, 3);
      if (d > limit) continue;
      if (best.empty() || d < bestDistance) {
        best = candidate;
        bestDistance = d;
      }
    }
    return best;
  }

  // What a check reports about one plug-in: its kind ("module", "service",
  // "source"), its name in the job, its type and the keys the framework
  // accepts in its table besides the plug-in's own.
  struct PluginDescription {
    std::string_view kind;
    std::string label;
    std::string type;
    Keys frameworkKeys;
  };

  inline constexpr std::string_view kModuleFrameworkKeys[]{"module_type", "module_label"};
  inline constexpr std::string_view kServiceFrameworkKeys[]{"service_type"};
  inline constexpr std::string_view kSourceFrameworkKeys[]{"module_type", "fileNames", "maxEvents", "maxSubRuns"};

  // The text of the error for the keys of `pset` that are neither in `keys`
  // nor among the framework's; empty when there is none.
  inline std::string unsupportedKeys(fhicl::ParameterSet const& pset, Keys keys, PluginDescription const& plugin)
  {
    auto listed = [](auto const& list, std::string const& name) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    std::string where = "in the configuration of ";
    if (plugin.kind == "source")
      where += "the source";
    else {
      where += std::string{plugin.kind};
      if (!plugin.label.empty()) where += " \"" + plugin.label + "\"";
    }
    if (!plugin.type.empty()) where += " (" + plugin.type + ")";

    std::string text;
    for (auto const& name : pset.get_names()) {
      if (listed(keys, name) || listed(plugin.frameworkKeys, name)) continue;
      if (!text.empty()) text += '\n';
      text += "Unsupported parameter \"" + name + "\" " + where;
      auto const near = nearestKey(name, keys);
      if (!near.empty()) {
        text += "; did you mean \"" + std::string{near} + "\"?";
        continue;
      }
      text += keys.empty() ? std::string{"; it takes no parameters of its own."} : "; its parameters are:";
      for (std::size_t i = 0; i != keys.size(); ++i)
        text += (i == 0 ? " " : ", ") + std::string{keys[i]};
      if (!keys.empty()) text += '.';
    }
    return text;
  }

  inline void throwIfUnsupported(fhicl::ParameterSet const& pset, Keys keys, PluginDescription const& plugin)
  {
    auto const text = unsupportedKeys(pset, keys, plugin);
    if (!text.empty()) throw art::Exception(art::errors::Configuration) << text << '\n';
  }

  // The value of `key` as a message about it quotes it: an atom as FHiCL
  // writes it (a string in double quotes, a number or bool bare, @nil),
  // "a table" or "a sequence" for those, "(absent)" without the key.  A
  // string whose text is true or false comes out bare, like the bool.
  inline std::string configuredText(fhicl::ParameterSet const& pset, std::string const& key)
  {
    if (!pset.has_key(key)) return "(absent)";
    if (pset.is_key_to_table(key)) return "a table";
    if (pset.is_key_to_sequence(key)) return "a sequence";
    std::string text;
    try {
      text = pset.get<std::string>(key);
    }
    catch (fhicl::exception const&) {
      return "@nil"; // the one atom without a text
    }
    // Number texts: [sign] digits [. digits] [e [sign] digits], or infinity.
    auto const looksLikeNumber = [](std::string_view t) {
      if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
      if (t == "infinity") return true;
      auto const digits = [&t] {
        std::size_t n = 0;
        while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n])))
          ++n;
        t.remove_prefix(n);
        return n;
      };
      std::size_t mantissa = digits();
      if (!t.empty() && t.front() == '.') {
        t.remove_prefix(1);
        mantissa += digits();
      }
      if (mantissa == 0) return false;
      if (!t.empty() && (t.front() == 'e' || t.front() == 'E')) {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
        if (digits() == 0) return false;
      }
      return t.empty();
    };
    if (text == "true" || text == "false" || looksLikeNumber(text)) return text;
    std::string quoted{'"'};
    for (char const c : text) {
      switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      default: quoted += c;
      }
    }
    return quoted + '"';
  }

  // The text of a key of `pset`, or an empty text.
  inline std::string textOf(fhicl::ParameterSet const& pset, std::string const& key)
  {
    std::string value;
    if (pset.is_key_to_atom(key)) pset.get_if_present(key, value);
    return value;
  }

  // Checks a module's table (module_type and module_label allowed) and
  // returns it, for the base-class initialiser.
  inline fhicl::ParameterSet const& checkedModuleConfig(fhicl::ParameterSet const& pset, Keys keys)
  {
    throwIfUnsupported(pset, keys,
                       {"module", textOf(pset, "module_label"), textOf(pset, "module_type"), kModuleFrameworkKeys});
    return pset;
  }

  // Checks a service's table (service_type allowed); `name` is the
  // service's registered name.
  inline void checkServiceConfig(fhicl::ParameterSet const& pset, std::string_view name, Keys keys)
  {
    throwIfUnsupported(pset, keys, {"service", std::string{name}, {}, kServiceFrameworkKeys});
  }

  // Checks the input source's table (module_type and the source template's
  // fileNames, maxEvents, maxSubRuns allowed) and returns it.
  inline fhicl::ParameterSet const& checkedSourceConfig(fhicl::ParameterSet const& pset, Keys keys)
  {
    throwIfUnsupported(pset, keys,
                       {"source", {}, textOf(pset, "module_type"), kSourceFrameworkKeys});
    return pset;
  }

  // Reads an integer key that must lie in [low, high]; a value outside is an
  // art::Exception(Configuration) naming the key and quoting the value.
  inline long long readIntegerIn(fhicl::ParameterSet const& pset, std::string const& key, long long low, long long high)
  {
    auto const value = pset.get<long long>(key);
    if (value < low || value > high)
      throw art::Exception(art::errors::Configuration)
        << key << " must be an integer in [" << low << ", " << high << "]; it is " << value << ".";
    return value;
  }

  // A signed 32-bit key.
  inline std::int32_t readSigned32(fhicl::ParameterSet const& pset, std::string const& key)
  {
    return static_cast<std::int32_t>(readIntegerIn(pset, key, -2147483648LL, 2147483647LL));
  }

  // A 32-bit key kept as unsigned: a negative value becomes 2^32 plus the
  // value (-1 is 4294967295).  Values that fit neither a signed nor an
  // unsigned 32-bit reading are refused.
  inline std::uint32_t readWrappedUnsigned(fhicl::ParameterSet const& pset, std::string const& key)
  {
    return static_cast<std::uint32_t>(readIntegerIn(pset, key, -2147483648LL, 4294967295LL));
  }

} // namespace kelopyx::config

#endif
