// The framework's job: command line, configuration, services, the input
// source, the modules on their paths, the event loop and the end of job.
//
// A trigger path is a sequence of producer and filter labels; a filter that
// returns false stops the rest of that path for the event ("!label" inverts
// its result, "-label" ignores it).  An end path is a sequence of analyzer
// and output-module labels (the `outputs` table), run for every event.  A
// module on several paths runs once per event.  Without `trigger_paths` /
// `end_paths` every path of each kind runs.  An analyzer or output module
// with `SelectEvents: [pathA, pathB]` sees only the events for which at
// least one of those trigger paths passed (absent or empty: every event).
// A configured module that is on no path that runs is not built; a warning
// names it.  A module table without `module_type` is a Configuration
// error.  Each module's parameter set holds, besides its table, its
// `module_label`.  The source's `maxEvents` and `maxSubRuns` (-1: no
// bound) bound the events and subruns read.
//
// SIGINT or SIGTERM (art/Utilities/UnixSignalHandlers.h) ends the job
// after the event under way: the end of the job runs as usual (endRun,
// endJob, the summary, the histogram file) and the status is 128 + the
// signal's number.

#include "art/Framework/Art/artapp.h"

#include "ConfigurationKeys.h"
#include "PluginLoader.h"
#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "art/Framework/Core/InputSource.h"
#include "art/Framework/Core/ModuleBase.h"
#include "art/Framework/Core/OutputModule.h"
#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Framework/Principal/Run.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "art/Framework/Services/Registry/ServiceRegistry.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/UnixSignalHandlers.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <malloc.h>
#include <fstream>
#include <iomanip>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace art::detail {
  // The built-in sources, made by a direct call in makeSource; other types are loaded there as
  // plug-ins.
  std::unique_ptr<InputSource> makeEmptyEvent(fhicl::ParameterSet const& pset);
  std::unique_ptr<InputSource> makeRootInput(fhicl::ParameterSet const& pset);
}

namespace {

  using art::Exception;
  namespace errors = art::errors;

  // Exit status for a bad command line, a missing -c, and a --debug-config file that cannot be
  // written.
  constexpr int kCommandLineError = 88;
  constexpr int kConfigurationParseError = 90;

  // ---- command line ---------------------------------------------------------

  struct Options {
    // Empty means not given, which artapp refuses unless help was asked for.
    std::string config;
    // Unset leaves the configuration's own maxEvents in force; the file name options below work
    // the same way.
    std::optional<long long> nevts;
    std::optional<std::string> tfileName;
    std::optional<std::string> debugConfig;
    std::vector<std::string> sourceFiles;
    bool help{false};
  };

  std::string const usage =
    "Usage: art -c <config-file> [options] [<source-file>]*\n"
    "Options:\n"
    "  -h, --help                 print this help and exit\n"
    "  -c, --config FILE          the job's configuration file (required)\n"
    "  -n, --nevts N              process at most N events (overrides source.maxEvents)\n"
    "  -T, --TFileName FILE       the histogram file of the TFileService\n"
    "  --debug-config FILE        write the processed configuration to FILE and exit\n";

  struct CommandLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Goes through the arguments once. A repeated option replaces its earlier value, while source
  // files add up in the order given. Bad input is thrown as CommandLineError, which artapp answers
  // with the usage text.
  Options parse_command_line(int argc, char** argv)
  {
    Options opts;
    // Gets the value of an option: "--nevts=5" gives "5" from the argument itself, "-n 5" takes
    // the argument after it. Throws when that is missing.
    auto value_of = [&](int& i, std::string const& arg, std::string const& name) -> std::string {
      auto const eq = arg.find('=');
      if (arg.starts_with("--") && eq != std::string::npos) return arg.substr(eq + 1);
      if (i + 1 >= argc) throw CommandLineError("the option '" + name + "' requires a value");
      // Moves the caller's loop index on, so the value is not read again as an option or a source
      // file.
      return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
      std::string const arg = argv[i];
      // Without '=' the find gives npos and the name is the whole argument.
      std::string const name = arg.substr(0, arg.find('='));
      if (name == "-h" || name == "--help") opts.help = true;
      else if (name == "-c" || name == "--config") opts.config = value_of(i, arg, name);
      else if (name == "-T" || name == "--TFileName") opts.tfileName = value_of(i, arg, name);
      else if (name == "--debug-config") opts.debugConfig = value_of(i, arg, name);
      else if (name == "-n" || name == "--nevts") {
        auto const text = value_of(i, arg, name);
        char* end = nullptr;
        long long const n = std::strtoll(text.c_str(), &end, 10);
        // The number must fill the text: "10x" leaves end at the 'x' and is refused. An empty text
        // needs its own test, because end then stands on the terminator. "-1" is accepted and
        // means no bound.
        if (text.empty() || *end != '\0') throw CommandLineError("the value of '" + name + "' is not a number: " + text);
        opts.nevts = n;
      }
      else if (arg.starts_with("-") && arg.size() > 1) throw CommandLineError("unrecognised option '" + arg + "'");
      else opts.sourceFiles.push_back(arg);
    }
    return opts;
  }

  // ---- error reporting ------------------------------------------------------

  int report(std::string const& text, int status)
  {
    std::cerr << "%MSG-s ArtException:  art\n" << text;
    // Adds the line break only when it is missing, so the closing %MSG starts its own line. The
    // status is returned as given, so that a caller can report and return in one statement.
    if (!text.empty() && text.back() != '\n') std::cerr << '\n';
    std::cerr << "%MSG\n";
    std::cerr << "Art has completed and will exit with status " << status << ".\n";
    return status;
  }

  // Runs `f` for module `label`; an error escaping it is wrapped with the
  // module and what it was doing.  An art::Exception keeps its category,
  // anything else becomes OtherArt.
  // While a module runs, messages name it and histograms go to its directory.
  class ModuleScope {
  public:
    // The label set here is what TFileService::location() reads to choose the directory of a
    // histogram.
    ModuleScope(std::string const& type, std::string const& label)
    {
      mf::setContext(type + ":" + label);
      art::detail::setCurrentModuleLabel(label);
      art::detail::setCurrentModuleType(type);
    }
    ~ModuleScope()
    {
      // Clears the names instead of restoring earlier ones: after a scope within another scope,
      // the outer module would no longer be named.
      mf::setContext({});
      art::detail::setCurrentModuleLabel({});
      art::detail::setCurrentModuleType({});
    }
    // A copy would clear the names a second time, perhaps while the module still runs.
    ModuleScope(ModuleScope const&) = delete;
    ModuleScope& operator=(ModuleScope const&) = delete;
  };

  // Runs `f` for a module; an error escaping it is wrapped with the module
  // and what it was doing (`doing`: a text, or a function making one, called
  // only on error).  An art::Exception keeps its category, anything else
  // becomes OtherArt.
  template <typename D, typename F>
  auto guarded(art::detail::ModuleContext const& module, D const& doing, F&& f)
  {
    // Declared outside the try block, so the names are still set while a handler below builds its
    // error text.
    ModuleScope scope{module.type, module.label};
    auto where = [&] {
      std::string what;
      if constexpr (std::is_invocable_v<D const&>)
        what = doing();
      else
        what = doing;
      return "An exception was thrown while processing module " + module.type + "/" + module.label + " " + what;
    };
    try {
      return f();
    }
    catch (art::Exception const& e) {
      // The handlers go from the most special type to the most general. What is not a
      // std::exception passes through unwrapped and ends in artapp's last handler.
      throw Exception(e.categoryCode(), where(), e);
    }
    catch (cet::exception const& e) {
      throw Exception(errors::OtherArt, where(), e);
    }
    catch (std::exception const& e) {
      // Put into a cet::exception, the form in which the handlers above also hand on the cause.
      throw Exception(errors::OtherArt, where(), cet::exception("StdException", e.what()));
    }
  }

  // ---- the schedule ---------------------------------------------------------

  // The trigger paths (indices into the job's trigger paths) of which at
  // least one must have passed for an analyzer or output module to see the
  // event; empty: every event.
  using EventSelection = std::vector<std::size_t>;

  // A producer, filter or analyzer with its counts. It lives in the map Job::workers_, whose
  // elements keep their address when others are added, so path entries and order_ can point to it.
  struct Worker {
    std::unique_ptr<art::ModuleBase> module;
    // Set for analyzers; it stays empty for producers and filters.
    EventSelection selection;
    // These count runs of the module, not uses on paths: a filter on two paths adds 1 to visited
    // per event.
    unsigned long visited{0}, passed{0}, failed{0};
    int resultThisEvent{-1};  // -1 not run yet, else 0/1
  };

  struct OutputWorker {
    std::unique_ptr<art::OutputModule> module;
    // Kept beside the module, for guarded() and the summary to name it by.
    art::detail::ModuleContext context;
    EventSelection selection;
    // Events turned away by the selection are not counted.
    unsigned long written{0};
    bool doneThisEvent{false};
  };

  enum class Modifier { none, invert, ignore };

  // One entry of a path: a module (worker) or, in an end path, an output
  // module (output).
  struct PathEntry {
    // Null when output is set. Neither pointer owns its target, which belongs to the maps of Job.
    Worker* worker;
    Modifier modifier;
    OutputWorker* output{nullptr};
  };

  struct Path {
    std::string name;
    std::vector<PathEntry> entries;
    // On an end path passed goes up with each event processed and failed stays 0.
    unsigned long passed{0}, failed{0};
  };

  class Job {
  public:
    explicit Job(fhicl::ParameterSet const& pset) : pset_{pset} {}

    ~Job()
    {
      // Modules first, then the source, then the services.
      outputs_.clear();
      workers_.clear();
      // Null when the job failed before its source was made; this destructor also runs while an
      // exception leaves run().
      if (source_) source_->close();
      source_.reset();
      // The registry outlives the job, so it has to be emptied here. The services were given a
      // reference to activity_, which is a member and still exists at this point.
      art::detail::ServiceRegistry::instance().clear();
      art::detail::clearSourceProducts();
    }

    // Runs the job from start to end in a fixed order. Services come before the source and the
    // modules, so that their constructors find them, and the schedule is complete before the first
    // beginJob. An exception skips what is left, endJob and the summary included, and the
    // destructor then takes the job down.
    int run()
    {
      configureProcess();
      makeServices();
      makeSource();
      makeSchedule();
      // workers_ is a map, so beginJob and endJob go by label; beginRun and endRun follow order_,
      // the order of the paths.
      for (auto& entry : workers_) {
        auto& w = entry.second;
        guarded(w.module->context(), "during beginJob", [&] { w.module->beginJob(); });
      }
      // Output modules start after the other modules and are handed the list of products. It is
      // made from the contexts of modules that are on a path, so what an unused module would
      // declare is not in it.
      if (!outputs_.empty()) {
        std::vector<art::detail::ModuleContext const*> modules;
        for (auto const* w : order_)
          modules.push_back(&w->module->context());
        auto const products = art::detail::jobProducts(modules);
        for (auto* o : outputOrder_)
          guarded(o->context, "during beginJob", [&] { o->module->beginJob(products); });
      }
      activity_.sPostBeginJob.invoke();
      eventLoop();
      for (auto& entry : workers_) {
        auto& w = entry.second;
        guarded(w.module->context(), "during endJob", [&] { w.module->endJob(); });
      }
      for (auto* o : outputOrder_)
        guarded(o->context, "during endJob", [&] { o->module->endJob(); });
      activity_.sPostEndJob.invoke();
      printSummary();
      // Comes after endJob, so histograms filled there are in the file. An error in this write is
      // thrown and changes the exit status, while the service's destructor only prints one. The
      // pointer is null when the job has no TFileService.
      if (auto* tfs = art::detail::ServiceRegistry::instance().find<art::TFileService>()) tfs->write();
      // 0 for an undisturbed job; SIGINT, number 2, gives 130.
      return art::interruptedStatus();
    }

  private:
    void configureProcess()
    {
      auto const process = pset_.get<std::string>("process_name", "DUMMY");
      // The underscore separates the parts of a product's name in output commands such as
      // "*_calib_*_*".
      if (process.find('_') != std::string::npos)
        throw Exception(errors::Configuration)
          << "The process name \"" << process << "\" contains an underscore, which is not allowed.";
      // Principal::find prefers products of this process name, so it is set before anything can
      // look one up.
      art::detail::setProcessName(process);
    }

    void makeServices()
    {
      // The starting level, which configureMessages replaces only if the configuration gives a
      // threshold.
      mf::setThreshold(mf::ELseverityLevel::ELinfo);
      auto const services = pset_.get<fhicl::ParameterSet>("services", {});
      if (services.has_key("message")) configureMessages(services.get<fhicl::ParameterSet>("message"));
      if (services.has_key("scheduler"))
        wantSummary_ = services.get<fhicl::ParameterSet>("scheduler").get<bool>("wantSummary", false);

      auto& registry = art::detail::ServiceRegistry::instance();
      registry.clear();
      // The services are first gathered into one list, then built in its order. A table
      // services.user.X is treated just like services.X.
      std::vector<std::pair<std::string, fhicl::ParameterSet>> wanted;
      for (auto const& name : services.get_names()) {
        // These two tables hold settings that were read above and name no service.
        if (name == "message" || name == "scheduler") continue;
        if (name == "user") {
          auto const user = services.get<fhicl::ParameterSet>("user");
          for (auto const& u : user.get_names())
            wanted.emplace_back(u, user.get<fhicl::ParameterSet>(u));
          continue;
        }
        wanted.emplace_back(name, services.get<fhicl::ParameterSet>(name));
      }
      for (auto const& [name, config] : wanted) {
        mf::setContext("service:" + name);
        if (name == "TFileService") {
          // Built directly from the class linked in, without a plug-in.
          registry.add(std::make_shared<art::TFileService>(config, activity_));
          continue;
        }
        using maker_t = void (*)(fhicl::ParameterSet const&, art::ActivityRegistry&);
        // The loader returns a bare address, so this type must match the plug-in's function
        // exactly; nothing checks it. The function returns nothing, and no service is added to the
        // registry here on its behalf.
        auto const make = reinterpret_cast<maker_t>(art::detail::loadPluginSymbol(name, "service", "art_make_service"));
        try {
          make(config, activity_);
        }
        catch (art::Exception const&) {
          // Passes with its own category and text; other framework exceptions are wrapped as
          // Configuration below.
          throw;
        }
        catch (cet::exception const& e) {
          throw Exception(errors::Configuration, "An exception was thrown while constructing service " + name, e);
        }
      }
      mf::setContext({});
    }

    static void configureMessages(fhicl::ParameterSet const& message)
    {
      // Stays unset when no table gives a threshold, and the level set by makeServices then
      // remains.
      std::optional<mf::ELseverityLevel> lowest;
      auto consider = [&](fhicl::ParameterSet const& p) {
        std::string text;
        // A table without a threshold has no say in the result.
        if (!p.get_if_present("threshold", text)) return;
        mf::ELseverityLevel level;
        if (!mf::parseSeverity(text, level))
          throw Exception(errors::Configuration) << "Unknown message threshold \"" << text << "\".";
        // There is one threshold for the job, so the lowest one asked for wins; a higher one would
        // hide messages that some destination wants.
        if (!lowest || level < *lowest) lowest = level;
      };
      // The message table itself may carry a threshold, which counts like that of a destination.
      consider(message);
      auto const destinations = message.get<fhicl::ParameterSet>("destinations", {});
      for (auto const& name : destinations.get_pset_names())
        consider(destinations.get<fhicl::ParameterSet>(name));
      if (lowest) mf::setThreshold(*lowest);
    }

    void makeSource()
    {
      if (!pset_.has_key("source"))
        throw Exception(errors::Configuration) << "The configuration has no source table.";
      auto const source = pset_.get<fhicl::ParameterSet>("source");
      auto const type = source.get<std::string>("module_type");
      // EmptyEvent makes one event by default; other sources are read without a bound.
      maxEvents_ = source.get<long long>("maxEvents", type == "EmptyEvent" ? 1 : -1);
      maxSubRuns_ = source.get<long long>("maxSubRuns", -1);

      // Emptied before the source is built, so that what its construction records is not wiped
      // out.
      art::detail::clearSourceProducts();
      mf::setContext("source:" + type);
      try {
        if (type == "EmptyEvent") {
          source_ = art::detail::makeEmptyEvent(source);
        }
        else if (type == "RootInput") {
          source_ = art::detail::makeRootInput(source);
        }
        else {
          using maker_t = art::InputSource* (*)(fhicl::ParameterSet const&, art::InputSourceDescription&);
          auto const make = reinterpret_cast<maker_t>(art::detail::loadPluginSymbol(type, "source", "art_make_source"));
          art::InputSourceDescription description{"source", type};
          // The plug-in returns a bare pointer, and source_ becomes its owner at once.
          source_.reset(make(source, description));
        }
      }
      catch (art::Exception const&) {
        // The context was set by hand and not by a scope object, so both handlers and the normal
        // way out reset it.
        mf::setContext({});
        throw;
      }
      catch (cet::exception const& e) {
        mf::setContext({});
        throw Exception(errors::Configuration, "An exception was thrown while constructing the source " + type, e);
      }
      mf::setContext({});
    }

    // Reads the paths, builds every module that is on one, in path order.
    void makeSchedule()
    {
      // Works in phases: collect and check the module tables, sort the paths into trigger and end
      // paths, apply the job's selection, then build the paths and with them their modules. Apart
      // from module constructors, most configuration errors thus show before anything is built.
      auto const physics = pset_.get<fhicl::ParameterSet>("physics", {});
      // Names in physics that are not paths, though trigger_paths and end_paths are sequences too.
      static std::set<std::string> const reserved{"producers", "filters", "analyzers", "trigger_paths", "end_paths"};
      std::map<std::string, std::pair<std::string, fhicl::ParameterSet>> configs;  // label -> (table, pset)
      for (auto const* table : {"producers", "filters", "analyzers"}) {
        auto const modules = physics.get<fhicl::ParameterSet>(table, {});
        for (auto const& label : modules.get_names()) {
          if (!modules.is_key_to_table(label))
            throw Exception(errors::Configuration)
              << "The entry physics." << table << "." << label << " is not a table.";
          if (label.find('_') != std::string::npos)
            throw Exception(errors::Configuration)
              << "The module label \"" << label << "\" contains an underscore, which is not allowed.";
          if (!modules.get<fhicl::ParameterSet>(label).has_key("module_type"))
            throw Exception(errors::Configuration) << withoutModuleType(physics, table, label);
          // A label may appear once in the three tables together: "a" under both producers and
          // filters fails here, because the second emplace finds the key taken.
          if (!configs.emplace(label, std::make_pair(std::string{table}, modules.get<fhicl::ParameterSet>(label))).second)
            throw Exception(errors::Configuration) << "The module label \"" << label << "\" is used more than once.";
        }
      }

      auto const outputs = pset_.get<fhicl::ParameterSet>("outputs", {});
      std::map<std::string, fhicl::ParameterSet> output_configs;
      for (auto const& label : outputs.get_names()) {
        if (!outputs.is_key_to_table(label))
          throw Exception(errors::Configuration) << "The entry outputs." << label << " is not a table.";
        if (label.find('_') != std::string::npos)
          throw Exception(errors::Configuration)
            << "The module label \"" << label << "\" contains an underscore, which is not allowed.";
        auto const config = outputs.get<fhicl::ParameterSet>(label);
        if (!config.has_key("module_type"))
          throw Exception(errors::Configuration)
            << "The configuration of output module \"" << label << "\" (outputs." << label << ") has no module_type.";
        // Output modules share one set of labels with the physics modules, so a path entry names
        // exactly one module.
        if (configs.count(label))
          throw Exception(errors::Configuration) << "The module label \"" << label << "\" is used more than once.";
        output_configs.emplace(label, config);
      }

      std::vector<std::string> trigger_names, end_names;
      std::map<std::string, std::vector<std::string>> paths;
      for (auto const& name : physics.get_names()) {
        // Any other sequence in physics is taken as a path, even one that no selection names, and
        // its entries must be known modules. Other parameters are passed over.
        if (reserved.count(name) || !physics.is_key_to_sequence(name)) continue;
        auto const labels = physics.get<std::vector<std::string>>(name);
        // What the path holds decides its kind. An empty path sets neither flag and counts as a
        // trigger path, one that passes for each event.
        bool has_analyzer = false, has_other = false;
        for (auto const& entry : labels) {
          // Takes off one prefix character: "!f" and "-f" both look up "f".
          auto const label = (entry.starts_with("!") || entry.starts_with("-")) ? entry.substr(1) : entry;
          auto const it = configs.find(label);
          bool const output = it == configs.end() && output_configs.count(label);
          if (it == configs.end() && !output)
            throw Exception(errors::Configuration)
              << "Entry with name " << label << " in path " << name << " does not have a module configuration.";
          (output || it->second.first == "analyzers" ? has_analyzer : has_other) = true;
          // The label differs from the entry only if a prefix was taken off.
          if (label != entry && (output || it->second.first != "filters"))
            throw Exception(errors::Configuration)
              << "Entry " << entry << " in path " << name << ": only filters may be inverted or ignored.";
        }
        if (has_analyzer && has_other)
          throw Exception(errors::Configuration)
            << "Path " << name << " mixes analyzers or output modules with producers or filters.";
        paths[name] = labels;
        (has_analyzer ? end_names : trigger_names).push_back(name);
      }

      auto select = [&](char const* key, std::vector<std::string> const& all, bool end) {
        // Without the key all paths of the kind run. An empty list is a choice too and selects
        // none.
        if (!physics.has_key(key)) return all;
        auto const chosen = physics.get<std::vector<std::string>>(key);
        for (auto const& c : chosen) {
          auto const& other = end ? trigger_names : end_names;
          // Refuses a name that is no path at all as well as a path of the other kind.
          if (!paths.count(c) || std::find(other.begin(), other.end(), c) != other.end())
            throw Exception(errors::Configuration)
              << "The " << key << " entry \"" << c << "\" is not " << (end ? "an end path" : "a trigger path") << ".";
        }
        // Keeps the order of the configuration, which becomes the order in which the paths run.
        return chosen;
      };
      // Both selections are checked against every path of the other kind,
      // not only the selected ones.
      auto chosen_triggers = select("trigger_paths", trigger_names, false);
      end_names = select("end_paths", end_names, true);
      trigger_names = std::move(chosen_triggers);

      // Turns the labels of a path into entries. worker() and output() build a module on first use
      // and return the same object afterwards, so two paths naming "f" share one Worker and its
      // result.
      auto build_path = [&](std::string const& name) {
        Path path{name, {}, 0, 0};
        for (auto const& entry : paths[name]) {
          // The prefix is read again here, since paths holds the entries as they were written.
          Modifier m = entry.starts_with("!") ? Modifier::invert : entry.starts_with("-") ? Modifier::ignore : Modifier::none;
          auto const label = m == Modifier::none ? entry : entry.substr(1);
          if (auto const o = output_configs.find(label); o != output_configs.end() && !configs.count(label))
            path.entries.push_back({nullptr, m, &output(label, o->second, trigger_names)});
          else
            path.entries.push_back({&worker(label, configs.at(label), trigger_names), m});
        }
        return path;
      };
      // Trigger paths are built first, so order_ lists producers and filters ahead of the
      // analyzers.
      for (auto const& name : trigger_names)
        triggerPaths_.push_back(build_path(name));
      for (auto const& name : end_names)
        endPaths_.push_back(build_path(name));
      // Position i belongs to trigger_names[i], the numbering that eventSelection stores in the
      // modules' selections.
      triggerPassed_.assign(triggerPaths_.size(), false);

      std::string unused;
      // A label missing from workers_ was on no path that was built. This draws a warning and not
      // an error, so spare modules may stay in the configuration.
      for (auto const& [label, config] : configs)
        if (!workers_.count(label)) unused += (unused.empty() ? "'" : ", '") + label + "'";
      for (auto const& [label, config] : output_configs)
        if (!outputs_.count(label)) unused += (unused.empty() ? "'" : ", '") + label + "'";
      if (!unused.empty())
        mf::LogWarning("path") << "The following module labels are not assigned to any path that runs, and "
                               << "the modules are not built: " << unused;
    }

    // The error text for the module table physics.<table>.<label> that has
    // no module_type: an override of a misspelled label makes one.
    static std::string withoutModuleType(fhicl::ParameterSet const& physics,
                                         char const* table,
                                         std::string const& label)
    {
      std::string text = "The configuration of module \"" + label + "\" (physics." + std::string{table} + "." + label +
                         ") has no module_type.";
      std::vector<std::string> others;
      for (auto const* t : {"producers", "filters", "analyzers"}) {
        auto const modules = physics.get<fhicl::ParameterSet>(t, {});
        for (auto const& other : modules.get_pset_names())
          if (other != label && modules.get<fhicl::ParameterSet>(other).has_key("module_type"))
            others.push_back(other);
      }
      // The views point into the strings of others, so they are taken once that list is complete
      // and must not outlive it.
      std::vector<std::string_view> const candidates{others.begin(), others.end()};
      auto const near = art::detail::nearestKey(label, candidates);
      if (!near.empty()) text += " Did you mean the module \"" + std::string{near} + "\"?";
      return text;
    }

    // The trigger paths named by the SelectEvents of module `label`; each
    // must be a trigger path of this job.
    static EventSelection eventSelection(fhicl::ParameterSet const& pset,
                                         std::string const& label,
                                         std::vector<std::string> const& trigger_names)
    {
      // Left empty when SelectEvents is absent or an empty list, which selected() reads as no
      // restriction.
      EventSelection selection;
      if (!pset.has_key("SelectEvents")) return selection;
      if (!pset.is_key_to_sequence("SelectEvents"))
        throw Exception(errors::Configuration)
          << "SelectEvents of module \"" << label << "\" is not a list of trigger path names.";
      for (auto const& name : pset.get<std::vector<std::string>>("SelectEvents")) {
        auto const it = std::find(trigger_names.begin(), trigger_names.end(), name);
        if (it == trigger_names.end())
          throw Exception(errors::Configuration)
            << "SelectEvents of module \"" << label << "\" names \"" << name
            << "\", which is not a trigger path of this job.";
        // With trigger paths [a, b], the name "b" is stored as 1. processEvent fills
        // triggerPassed_ in the same order.
        auto const index = static_cast<std::size_t>(it - trigger_names.begin());
        // A path named twice is kept once.
        if (std::find(selection.begin(), selection.end(), index) == selection.end()) selection.push_back(index);
      }
      return selection;
    }

    // Whether the trigger paths of this event let a module with that
    // selection see it.
    bool selected(EventSelection const& selection) const
    {
      if (selection.empty()) return true;
      // Meaningful only after the trigger paths of the event have run; until then the flags are
      // those of the event before.
      return std::any_of(selection.begin(), selection.end(), [&](std::size_t i) { return triggerPassed_[i]; });
    }

    // The exception of constructing a module, wrapped with its type and label.
    template <typename F>
    static auto constructing(std::string const& what, std::string const& type, std::string const& label, F&& f)
    {
      // Does for constructors what guarded does for later calls. The difference is the
      // fhicl::exception, which counts as a Configuration error here because the module's
      // parameters are being read.
      auto const where = "An exception was thrown while constructing " + what + " " + type + "/" + label;
      try {
        // Names the module while its constructor runs, so histograms booked there already go to
        // its own directory.
        ModuleScope scope{type, label};
        return f();
      }
      catch (art::Exception const& e) {
        throw Exception(e.categoryCode(), where, e);
      }
      catch (fhicl::exception const& e) {
        // A configuration value that the module cannot use.
        throw Exception(errors::Configuration, where, e);
      }
      catch (cet::exception const& e) {
        throw Exception(errors::OtherArt, where, e);
      }
      catch (std::exception const& e) {
        throw Exception(errors::OtherArt, where, cet::exception("StdException", e.what()));
      }
    }

    // Returns the output module with this label, built on the first request. It enters the map
    // after its construction succeeded, so a constructor that throws leaves no entry without a
    // module.
    OutputWorker& output(std::string const& label,
                         fhicl::ParameterSet const& config,
                         std::vector<std::string> const& trigger_names)
    {
      auto const it = outputs_.find(label);
      if (it != outputs_.end()) return it->second;

      auto pset = config;
      pset.put("module_label", label);
      auto const type = pset.get<std::string>("module_type");
      // Checked before the module is built, so a wrong path name ends the job before RootOutput
      // creates its file.
      auto selection = eventSelection(pset, label, trigger_names);
      std::unique_ptr<art::OutputModule> module;
      if (type == "RootOutput") {
        module = constructing("module", type, label, [&] { return art::detail::makeRootOutput(pset); });
      }
      else {
        using maker_t = art::OutputModule* (*)(fhicl::ParameterSet const&);
        auto const make = reinterpret_cast<maker_t>(art::detail::loadPluginSymbol(type, "module", "art_make_output"));
        module.reset(constructing("module", type, label, [&] { return make(pset); }));
      }
      auto& o = outputs_[label];
      o.module = std::move(module);
      // The third member, the declarations, stays empty: an output module produces nothing.
      o.context = art::detail::ModuleContext{label, type, {}};
      o.selection = std::move(selection);
      // Holds the address of a map element, which later insertions do not move.
      outputOrder_.push_back(&o);
      return o;
    }

    // Returns the worker with this label, built on the first request. The label must be a key of
    // configs, and trigger_names must be the final selection, because an analyzer's SelectEvents
    // is turned into positions in it.
    Worker& worker(std::string const& label,
                   std::pair<std::string, fhicl::ParameterSet> const& config,
                   std::vector<std::string> const& trigger_names)
    {
      auto const it = workers_.find(label);
      if (it != workers_.end()) return it->second;

      auto const& table = config.first;
      // The module's parameter set also names its label, as the framework's
      // modules expect.
      auto pset = config.second;
      pset.put("module_label", label);
      auto const type = pset.get<std::string>("module_type");
      art::detail::ModuleContext context{label, type, {}};
      using maker_t = art::ModuleBase* (*)(fhicl::ParameterSet const&);
      // As with services, the cast must agree with the function that the plug-in defines.
      auto const make = reinterpret_cast<maker_t>(art::detail::loadPluginSymbol(type, "module", "art_make_module"));
      std::unique_ptr<art::ModuleBase> module{constructing("module", type, label, [&] { return make(pset); })};
      // Gives the context its label and type, which guarded() reads for the later calls of the
      // module.
      module->setDescription(label, type);
      static std::map<std::string, art::ModuleBase::Kind> const kinds{
        {"producers", art::ModuleBase::Kind::producer},
        {"filters", art::ModuleBase::Kind::filter},
        {"analyzers", art::ModuleBase::Kind::analyzer}};
      // Compares the kind the module states with the table it was configured in. The three names
      // in kinds are the only tables that get here, so at() finds its key.
      if (module->kind() != kinds.at(table))
        throw Exception(errors::Configuration)
          << "Module " << label << " of type " << type << " is configured under physics." << table
          << " but is not of that kind.";
      auto& w = workers_[label];
      w.module = std::move(module);
      // Only analyzers take a selection: producers and filters run while the results of the
      // trigger paths are still being found.
      if (table == "analyzers") w.selection = eventSelection(pset, label, trigger_names);
      order_.push_back(&w);
      return w;
    }

    // Runs the module at the first request in an event and answers later requests from the stored
    // result, so a module on several paths sees the event once. An exception leaves the counts and
    // the result untouched and skips the signal after the module.
    bool runWorker(Worker& w, art::EventPrincipal& event)
    {
      if (w.resultThisEvent < 0) {
        auto doing = [&] {
          std::ostringstream os;
          os << event.id();
          return os.str();
        };
        art::ModuleDescription const md{w.module->context().label, w.module->context().type};
        activity_.sPreModule.invoke(md);
        bool const result = guarded(w.module->context(), doing, [&] { return w.module->doEvent(event); });
        activity_.sPostModule.invoke(md);
        ++w.visited;
        // The conditional picks the counter that goes up, so visited equals passed plus failed.
        ++(result ? w.passed : w.failed);
        w.resultThisEvent = result ? 1 : 0;
      }
      return w.resultThisEvent == 1;
    }

    void writeEvent(OutputWorker& o, art::EventPrincipal const& event)
    {
      if (o.doneThisEvent) return;
      // Set before the selection is tested: the trigger results are final by now, so asking again
      // from another end path could not change the answer.
      o.doneThisEvent = true;
      if (!selected(o.selection)) return;
      auto doing = [&] {
        std::ostringstream os;
        os << event.id();
        return os.str();
      };
      art::ModuleDescription const md{o.context.label, o.context.type};
      activity_.sPreModule.invoke(md);
      guarded(o.context, doing, [&] { o.module->write(event); });
      activity_.sPostModule.invoke(md);
      ++o.written;
    }

    // Takes one event through the trigger paths and then the end paths. The order matters, as the
    // selections of analyzers and output modules need the result of each trigger path.
    void processEvent(art::EventPrincipal& event)
    {
      // Forgets the results of the event before; without this runWorker would return old answers
      // and run nothing.
      for (auto* w : order_)
        w->resultThisEvent = -1;
      for (auto* o : outputOrder_)
        o->doneThisEvent = false;
      // In a job without trigger paths each event counts as passed.
      bool any_passed = triggerPaths_.empty();
      for (std::size_t p = 0; p != triggerPaths_.size(); ++p) {
        auto& path = triggerPaths_[p];
        bool passed = true;
        for (auto const& entry : path.entries) {
          // The worker is not null here, since a path with an output module is an end path.
          bool r = runWorker(*entry.worker, event);
          // Changes this path's view and not the stored result. If f returns false, the path [f]
          // fails while ["!f"] passes in the same event.
          if (entry.modifier == Modifier::invert) r = !r;
          if (entry.modifier == Modifier::ignore) r = true;
          if (!r) {
            passed = false;
            // The rest of this path is skipped, though another path may still run the same
            // modules.
            break;
          }
        }
        ++(passed ? path.passed : path.failed);
        triggerPassed_[p] = passed;
        any_passed = any_passed || passed;
      }
      for (auto& path : endPaths_) {
        for (auto const& entry : path.entries) {
          if (entry.output != nullptr)
            writeEvent(*entry.output, event);
          else if (selected(entry.worker->selection))
            runWorker(*entry.worker, event);
        }
        // Nothing on an end path can stop it, so it counts as passed.
        ++path.passed;
      }
      ++eventsTotal_;
      ++(any_passed ? eventsPassed_ : eventsFailed_);
    }

    // Reads and processes events until the source ends, a bound is reached or a signal has come.
    // The source hands over a new run or subrun object only when one begins, and this loop keeps
    // the current ones alive between events.
    void eventLoop()
    {
      std::unique_ptr<art::RunPrincipal> run;
      std::unique_ptr<art::SubRunPrincipal> subRun;
      long long subRuns = 0;
      // A negative bound means none, and 0 reads nothing. The count is of events processed in the
      // job.
      while (maxEvents_ < 0 || static_cast<long long>(eventsTotal_) < maxEvents_) {
        // Tested between events, so the event under way when the signal comes is finished first.
        if (int const signal = art::shutdown_flag.load(); signal != 0) {
          mf::LogWarning("Interrupted") << "Caught signal " << signal << " (" << signalName(signal)
                                        << "): no more events are read; the job ends now.";
          break;
        }
        std::unique_ptr<art::RunPrincipal> newRun;
        std::unique_ptr<art::SubRunPrincipal> newSubRun;
        std::unique_ptr<art::EventPrincipal> event;
        activity_.sPreSource.invoke();
        if (!source_->readNext(run.get(), subRun.get(), newRun, newSubRun, event)) break;
        activity_.sPostSource.invoke();
        // The count goes up with each new subrun while a bound is set. With maxSubRuns 1 the first
        // compares 0 to 1 and goes on; the second compares 1 to 1 and stops, and its event,
        // already read, is not processed.
        if (newSubRun && maxSubRuns_ >= 0 && subRuns++ == maxSubRuns_) break;
        if (newRun) {
          // The old run must end before its object is replaced; at the first run there is none.
          if (run) endRun(*run);
          run = std::move(newRun);
          for (auto* w : order_)
            guarded(w->module->context(), "during beginRun", [&] { w->module->doBeginRun(*run); });
          activity_.sPostBeginRun.invoke(art::Run{*run});
        }
        if (newSubRun) subRun = std::move(newSubRun);
        activity_.sPreProcessEvent.invoke();
        processEvent(*event);
        activity_.sPostProcessEvent.invoke();
      }
      // Closes the last run, on each way out of the loop but an exception. A job that read no
      // event has no run to end.
      if (run) endRun(*run);
    }

    static char const* signalName(int signal)
    {
      switch (signal) {
      case SIGINT: return "SIGINT";
      case SIGTERM: return "SIGTERM";
      default: return "signal";
      }
    }

    void endRun(art::RunPrincipal const& run)
    {
      for (auto* w : order_)
        guarded(w->module->context(), "during endRun", [&] { w->module->doEndRun(run); });
      activity_.sPostEndRun.invoke(art::Run{run});
    }

    void printSummary() const
    {
      // The event totals are printed for each job that gets this far; the path and module tables
      // need wantSummary.
      std::cout << "\nTrigReport ---------- Event  Summary ------------\n"
                << "TrigReport Events total = " << eventsTotal_ << " passed = " << eventsPassed_
                << " failed = " << eventsFailed_ << "\n";
      if (!wantSummary_) return;
      std::cout << "\nTrigReport ---------- Path   Summary ------------\n"
                << "TrigReport      Passed      Failed Name\n";
      for (auto const* paths : {&triggerPaths_, &endPaths_})
        for (auto const& p : *paths)
          std::cout << "TrigReport " << std::setw(11) << p.passed << ' ' << std::setw(11) << p.failed << ' ' << p.name
                    << '\n';
      std::cout << "\nTrigReport ---------- Module Summary ------------\n"
                << "TrigReport     Visited      Passed      Failed Name\n";
      for (auto const* w : order_)
        std::cout << "TrigReport " << std::setw(11) << w->visited << ' ' << std::setw(11) << w->passed << ' '
                  << std::setw(11) << w->failed << ' ' << w->module->context().label << '\n';
      // An output module has no result that could fail, so the events written stand for both
      // visited and passed.
      for (auto const* o : outputOrder_)
        std::cout << "TrigReport " << std::setw(11) << o->written << ' ' << std::setw(11) << o->written << ' '
                  << std::setw(11) << 0 << ' ' << o->context.label << '\n';
    }

    // A reference, so the parameter set must outlive the job; artapp declares it before the job.
    fhicl::ParameterSet const& pset_;
    art::ActivityRegistry activity_;
    std::unique_ptr<art::InputSource> source_;
    // A map and not a vector: order_ and the path entries keep the addresses of its elements.
    std::map<std::string, Worker> workers_;
    // The order in which modules first appear on the paths.
    std::vector<Worker*> order_;
    std::map<std::string, OutputWorker> outputs_;
    std::vector<OutputWorker*> outputOrder_;
    std::vector<Path> triggerPaths_;
    std::vector<bool> triggerPassed_;  // this event's result of each trigger path
    std::vector<Path> endPaths_;
    long long maxEvents_{-1};
    long long maxSubRuns_{-1};
    bool wantSummary_{false};
    unsigned long eventsTotal_{0}, eventsPassed_{0}, eventsFailed_{0};
  };

  // The command line's -n, -T and source files become part of the job's
  // configuration, so that --debug-config shows what the job runs with.
  void apply_command_line(Options const& opts, fhicl::ParameterSet& pset)
  {
    if (opts.nevts || !opts.sourceFiles.empty()) {
      // Starts from an empty table if the configuration has none, changes a copy and puts it back
      // whole, since get returns a value.
      auto source = pset.get<fhicl::ParameterSet>("source", {});
      if (opts.nevts) source.put("maxEvents", *opts.nevts);
      // Replaces the configuration's list of files; the two are not joined.
      if (!opts.sourceFiles.empty()) source.put("fileNames", opts.sourceFiles);
      pset.put("source", source);
    }
    if (opts.tfileName) {
      // Naming a histogram file is enough to get a TFileService: the table is made if missing, and
      // makeServices then builds the service.
      auto services = pset.get<fhicl::ParameterSet>("services", {});
      auto tfs = services.get<fhicl::ParameterSet>("TFileService", {});
      tfs.put("fileName", *opts.tfileName);
      services.put("TFileService", tfs);
      pset.put("services", services);
    }
  }

  std::string search_path_from_environment()
  {
    char const* env = std::getenv("FHICL_FILE_PATH");
    // An unset and an empty variable are treated alike. A set one gets a colon at its end: "/a:/b"
    // becomes "/a:/b:".
    if (env == nullptr || *env == '\0') return ".:";
    return std::string{env} + ":";
  }

}

int
artapp(int argc, char** argv)
{
  // Events allocate and free lists of tens of megabytes every time.  Keep
  // such blocks on the heap and the freed memory in the process, so that
  // every event does not pay for fresh pages again.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  // Free memory at the top of the heap goes back to the system only when it exceeds 1 GiB; the
  // call above keeps blocks under 256 MiB on the heap.
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);

  Options opts;
  try {
    opts = parse_command_line(argc, argv);
  }
  catch (CommandLineError const& e) {
    std::cerr << "art: " << e.what() << "\n" << usage;
    return kCommandLineError;
  }
  // Tested before the missing configuration, so -h works alone. It returns 1, so a script does not
  // take it for a finished job.
  if (opts.help) {
    std::cout << usage;
    return 1;
  }
  if (opts.config.empty()) {
    std::cerr << "No configuration file given.\n" << usage;
    return kCommandLineError;
  }

  fhicl::ParameterSet pset;
  try {
    art::FirstAbsoluteOrLookupWithDotPolicy policy{search_path_from_environment()};
    fhicl::make_ParameterSet(opts.config, policy, pset);
    // Applied after the file has been read, so the command line wins over the file.
    apply_command_line(opts, pset);
  }
  catch (cet::exception const& e) {
    std::cerr << "Failed to parse the configuration file '" << opts.config << "' with exception\n" << e.what();
    return kConfigurationParseError;
  }

  // Stops before any service, source or module is built, so errors in their parameters do not show
  // in this mode.
  if (opts.debugConfig) {
    std::ofstream out{*opts.debugConfig};
    if (!out) {
      std::cerr << "Unable to write the configuration to '" << *opts.debugConfig << "'.\n";
      return kCommandLineError;
    }
    out << pset.to_indented_string();
    std::cerr << "** art is processing the configuration only: it has been written to '" << *opts.debugConfig
              << "' **\n";
    return 0;
  }

  // Installed before the job is built: a signal during construction is remembered, and the event
  // loop then stops before its first event.
  art::setupSignals();
  int status = 0;
  try {
    // Local to the try block, so its destructor has run and the services are gone before a handler
    // below prints the error.
    Job job{pset};
    status = job.run();
  }
  catch (art::Exception const& e) {
    // The status comes from the exception itself; the handlers below use one fixed status for each
    // kind of failure.
    return report(e.what(), e.returnCode());
  }
  catch (cet::exception const& e) {
    return report(e.what(), 65);
  }
  catch (std::exception const& e) {
    return report(std::string{"std::exception caught in art\n"} + e.what(), 66);
  }
  catch (...) {
    return report("Unknown exception caught in art", 67);
  }
  (status == 0 ? std::cout : std::cerr) << "Art has completed and will exit with status " << status << ".\n";
  // Either 0 or 128 plus a signal's number, as failures have returned above.
  return status;
}
