// The framework's event I/O: the output commands, the streaming of an
// event's products into an event file and back (without a job), and whole
// jobs that write with RootOutput and read with RootInput.  The products
// are those of the test plug-ins; their dictionary is the test dictionary
// in its own folder (test/dictionary), found through CET_PLUGIN_PATH.

#include "EventFile.h"
#include "art/Framework/IO/Root/detail/EventIO.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/RefCore.h"
#include "art/Persistency/Common/RefCoreStreamer.h"
#include "art/Utilities/Exception.h"
#include "testing/LoadedLibraries.h"
#include "testing/RunProgram.h"

#include "TBuffer.h"
#include "TClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  using kelopyx::testing::JobResult;
  using WorkDir = kelopyx::testing::TempDir;

  // Runs `fn` and returns the art::Exception it throws (failing when it
  // throws none or another kind).
  template <typename F>
  art::Exception artError(F&& fn)
  {
    try {
      fn();
    }
    catch (art::Exception const& e) {
      return e;
    }
    // The test has failed already; the exception returned only gives the caller something to look
    // at.
    ADD_FAILURE() << "no art::Exception thrown";
    return art::Exception{art::errors::Unknown};
  }

  // ---- friendly class names and output commands ---------------------------------

  TEST(FriendlyClassName, FollowsTheNamingRules)
  {
    // What the cases show: colons, spaces and brackets go; a vector adds an s to its element's
    // name, one for each level; another template puts the names of its arguments first and its own
    // last. In the pair, kelopyxTrack3DartPtr and kelopyxDAQHitsartPtr thus come before stdpair.
    // None of the results has an underscore, the character that separates the fields of an output
    // command.
    struct Case {
      char const* name;
      char const* friendly;
    } const cases[]{
      {"int", "int"},
      {"kelopyx::DAQHit", "kelopyxDAQHit"},
      {"std::vector<int>", "ints"},
      {"std::vector<kelopyx::DAQHit>", "kelopyxDAQHits"},
      {"std::vector<std::vector<kelopyx::DAQHit> >", "kelopyxDAQHitss"},
      {"art::Assns<int,double,void>", "intdoublevoidartAssns"},
      {"art::Assns<kelopyx::Track,std::vector<kelopyx::DAQHit>,void>", "kelopyxTrackkelopyxDAQHitsvoidartAssns"},
      {"std::pair<art::Ptr<kelopyx::Track3D>,art::Ptr<std::vector<kelopyx::DAQHit> > >",
       "kelopyxTrack3DartPtrkelopyxDAQHitsartPtrstdpair"},
      {"unsigned int", "unsignedint"},
    };
    for (auto const& c : cases)
      EXPECT_EQ(art::detail::friendlyClassName(c.name), c.friendly) << c.name;
  }

  TEST(OutputCommands, LastMatchingRuleDecides)
  {
    struct Product {
      char const* friendly;
      char const* label;
      char const* instance;
      char const* process;
    };
    // The last product has the class, label and instance of the first and differs only in the
    // process, so a rule on the process alone can part them.
    Product const ints{"ints", "make", "a", "Reco"};
    Product const doubles{"doubles", "assoc", "doubles", "Reco"};
    Product const assns{"intdoublevoidartAssns", "assoc", "", "Reco"};
    Product const oldInts{"ints", "make", "a", "Daq"};
    std::vector<Product> const products{ints, doubles, assns, oldInts};

    // A product that no rule matches is dropped. In the case where a drop follows a keep, the ints
    // match both rules and the later one decides, while the doubles and the association match
    // neither. In the case of the empty instance, the keep takes both products of assoc and the
    // drop then removes the doubles, whose instance has that name. The pattern *double* also finds
    // intdoublevoidartAssns.
    struct Case {
      char const* name;
      std::vector<std::string> rules;
      std::vector<bool> kept;  // in the order of `products`
    } const cases[]{
      {"keep everything", {"keep *"}, {true, true, true, true}},
      {"no rule keeps nothing", {}, {false, false, false, false}},
      {"drop everything", {"drop *"}, {false, false, false, false}},
      {"drop one label", {"keep *", "drop *_make_*_*"}, {false, true, true, false}},
      {"drop one class", {"keep *", "drop intdoublevoidartAssns_*_*_*"}, {true, true, false, true}},
      {"drop one process", {"keep *", "drop *_*_*_Daq"}, {true, true, true, false}},
      {"keep after drop", {"drop *", "keep ints_make_a_Reco"}, {true, false, false, false}},
      {"drop after keep wins", {"keep ints_*_*_*", "drop *_make_*_*"}, {false, false, false, false}},
      {"question mark is one character", {"keep *_mak?_*_*"}, {true, false, false, true}},
      {"question mark needs a character", {"keep *_make?_*_*"}, {false, false, false, false}},
      {"empty instance matched by star", {"keep *_assoc_*_*", "drop *_*_doubles_*"}, {false, false, true, false}},
      {"stars inside a field", {"keep *double*_*_*_*"}, {false, true, true, false}},
      {"blanks around the pattern", {"  keep   ints_make_a_*  "}, {true, false, false, true}},
    };
    for (auto const& c : cases) {
      art::detail::OutputCommands const commands{c.rules, "the test"};
      for (std::size_t i = 0; i < products.size(); ++i) {
        auto const& p = products[i];
        EXPECT_EQ(commands.keeps(p.friendly, p.label, p.instance, p.process), c.kept[i])
          << c.name << ": product " << p.friendly << '_' << p.label << '_' << p.instance << '_' << p.process;
      }
    }
  }

  TEST(OutputCommands, MalformedRuleIsConfigurationErrorNamingIt)
  {
    // A pattern is a lone star or exactly four fields, none of them empty: ints_make_a has three,
    // ints_make_a_Reco_x has five, and in ints__a_Reco the second is empty. A product without an
    // instance name is therefore matched with a star in that field.
    for (std::string const rule : {"keep", "save *", "keep * extra", "drop ints_make_a", "keep ints_make_a_Reco_x",
                                   "drop ints__a_Reco", "", "*"}) {
      auto const e = artError([&] { art::detail::OutputCommands{{"keep *", rule}, "output module RootOutput/out"}; });
      EXPECT_EQ(e.categoryCode(), art::errors::Configuration) << rule;
      EXPECT_NE(std::string{e.what()}.find("\"" + rule + "\""), std::string::npos) << e.what();
      EXPECT_NE(std::string{e.what()}.find("RootOutput/out"), std::string::npos) << e.what();
    }
  }

  // ---- references ----------------------------------------------------------------

  // A getter that resolves nothing, to tell events apart.
  struct NoGetter : art::EDProductGetter {
    void const* getElement(art::ProductID, std::size_t, std::type_info const&) const override { return nullptr; }
  };

  TEST(RefCoreStreamer, MapsIdentitiesThroughTheReadingContext)
  {
    TClass const* cl = TClass::GetClass("art::RefCore");
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->GetClassVersion(), 10);

    // The getters are told apart by address only; both stay alive as long as the references that
    // point to them.
    NoGetter const writingEvent, readingEvent;
    // Streams a reference as it stands in the writing event and gives its bytes. The same Streamer
    // call writes or reads, depending on the mode of the buffer.
    auto write = [&](unsigned id) {
      art::RefCore core{art::ProductID{id}, &writingEvent};
      TBuffer b{TBuffer::kWrite};
      cl->Streamer(&core, b);
      return std::vector<std::byte>(b.Buffer().begin(), b.Buffer().end());
    };
    auto read = [&](std::vector<std::byte> const& bytes) {
      art::RefCore core;
      TBuffer b{std::span<std::byte const>{bytes}};
      cl->Streamer(&core, b);
      EXPECT_EQ(b.Remaining(), 0u);
      return core;
    };

    // Without a context: the identity as written, no getter.
    auto const plain = read(write(7));
    EXPECT_EQ(plain.id(), art::ProductID{7});
    // The getter of the writing event does not come back, as its address would mean nothing in
    // another job.
    EXPECT_EQ(plain.productGetter(), nullptr);

    // Sends 7 to 42 and everything else to 999, so a 999 shows that the map was asked about an
    // identity other than 7.
    std::function<art::ProductID(art::ProductID)> const map = [](art::ProductID old) {
      return old == art::ProductID{7} ? art::ProductID{42} : art::ProductID{999};
    };
    {
      art::RefCoreReadingScope scope{&readingEvent, &map};
      auto const mapped = read(write(7));
      EXPECT_EQ(mapped.id(), art::ProductID{42});
      EXPECT_EQ(mapped.productGetter(), &readingEvent);
      EXPECT_EQ(read(write(8)).id(), art::ProductID{999});
      // A null reference stays null.
      auto const null = read(write(0));
      // Had the map been applied to it, the identity would have become 999.
      EXPECT_TRUE(null.isNull());
    }
    // The scope is over: identities are kept again.
    auto const after = read(write(7));
    EXPECT_EQ(after.id(), art::ProductID{7});
    EXPECT_EQ(after.productGetter(), nullptr);
  }

  // ---- products through a file, without a job -----------------------------------

  using IntDoubleAssns = art::Assns<int, double>;

  // An event with ints, doubles and an association between them (and a
  // second association into `dropped`, a collection that the output
  // commands may leave out).
  std::unique_ptr<art::EventPrincipal> makeEvent(art::EventNumber_t n, art::ProductID intsID,
                                                 art::ProductID doublesID, art::ProductID assnsID)
  {
    // Number, time, first int and second double come from n, so events cannot be mistaken for one
    // another: event 2 has the time 1002, the ints 20, 20, 30 and the doubles 0.5 and 3.
    auto e = std::make_unique<art::EventPrincipal>(art::EventID{4, 2, n}, art::Timestamp{1000 + n});
    auto ints = std::make_unique<std::vector<int>>(std::vector<int>{10 * static_cast<int>(n), 20, 30});
    auto doubles = std::make_unique<std::vector<double>>(std::vector<double>{0.5, 1.5 * n});
    auto assns = std::make_unique<IntDoubleAssns>();
    // The references name a product by its identity and an element by its index, with the event as
    // getter, so they can be made before the products are put. The first pair joins ints[2] to
    // doubles[1], the second ints[0] to the same double.
    assns->addSingle(art::Ptr<int>{intsID, 2, e.get()}, art::Ptr<double>{doublesID, 1, e.get()});
    assns->addSingle(art::Ptr<int>{intsID, 0, e.get()}, art::Ptr<double>{doublesID, 1, e.get()});
    e->put(std::move(ints), "make", "a", intsID);
    e->put(std::move(doubles), "make", "d", doublesID);
    e->put(std::move(assns), "link", "", assnsID);
    return e;
  }

  // Null when the event has no such product. The cast is right only because find() is asked for
  // the same T. When id is given, it receives the product's identity in this event.
  template <typename T>
  T const* productOf(art::Principal const& p, char const* label, char const* instance, art::ProductID* id = nullptr)
  {
    return static_cast<T const*>(p.find(typeid(T), label, instance, id));
  }

  TEST(ProductIO, EventsComeBackWithTheirProductsAndReferences)
  {
    WorkDir dir;
    auto const path = (dir.path() / "unit.evts").string();
    art::ProductID const intsID{501}, doublesID{502}, assnsID{503};
    {
      art::detail::EventFileWriter file{path};
      art::detail::ProductWriter writer{file};
      for (art::EventNumber_t n : {1u, 2u, 3u})
        writer.write(*makeEvent(n, intsID, doublesID, assnsID));
      EXPECT_EQ(writer.productsWritten(), 9u);
      file.close();
    }

    art::detail::EventFileReader file{path};
    // The type table: the wrappers and every versioned class they use.
    std::vector<std::string> names;
    for (auto const& c : file.classes())
      names.push_back(c.name + " " + std::to_string(c.version));
    for (char const* expected : {"art::Wrapper<std::vector<int> > 11", "art::Wrapper<std::vector<double> > 11",
                                 "art::Wrapper<art::Assns<int,double,void> > 11", "art::Assns<int,double,void> 11",
                                 "art::Ptr<int> 10", "art::Ptr<double> 10", "art::RefCore 10"})
      EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // The type table also lists classes used inside the products, such as art::Ptr and
    // art::RefCore. These have no branch of their own, so only the three products count here.
    ASSERT_EQ(file.branches().size(), 3u);

    art::detail::ProductReader reader{file};
    ASSERT_EQ(reader.size(), 3u);
    // Out of order, through the index.
    for (art::EventNumber_t n : {3u, 1u, 2u}) {
      // The reader takes the position in the file, counted from 0, while the events were numbered
      // from 1.
      auto const e = reader.read(n - 1);
      EXPECT_EQ(e->id(), (art::EventID{4, 2, n}));
      EXPECT_EQ(e->time().value(), 1000 + n);
      // The identities are taken from the event that was read, not from the 501 and 502 used for
      // writing, as the two need not agree.
      art::ProductID newInts, newDoubles;
      auto const* ints = productOf<std::vector<int>>(*e, "make", "a", &newInts);
      auto const* doubles = productOf<std::vector<double>>(*e, "make", "d", &newDoubles);
      auto const* assns = productOf<IntDoubleAssns>(*e, "link", "");
      ASSERT_TRUE(ints && doubles && assns);
      EXPECT_EQ(*ints, (std::vector<int>{10 * static_cast<int>(n), 20, 30}));
      EXPECT_EQ(*doubles, (std::vector<double>{0.5, 1.5 * n}));
      ASSERT_EQ(assns->size(), 2u);
      // The references point into this event's products, under this job's
      // identities.
      EXPECT_EQ((*assns)[0].first.id(), newInts);
      EXPECT_EQ((*assns)[0].second.id(), newDoubles);
      // Compares addresses, not values: the reference must lead to the element in this event's own
      // vector. ints[2] is 30 in all three events, so its value would not show a reference that
      // led into the wrong one.
      EXPECT_EQ((*assns)[0].first.get(), &(*ints)[2]);
      EXPECT_EQ((*assns)[0].second.get(), &(*doubles)[1]);
      EXPECT_EQ((*assns)[1].first.get(), &(*ints)[0]);
      // The other side of the association is served too.
      auto const* partner = productOf<art::Assns<double, int>>(*e, "link", "");
      // In the partner the double comes first and the int second, so its first pair leads to the
      // same ints[2].
      ASSERT_NE(partner, nullptr);
      EXPECT_EQ((*partner)[0].second.get(), &(*ints)[2]);
      // The products keep the process that made them.
      std::vector<std::string> processes;
      e->forEachProduct([&](art::detail::ProductInfo const& info, art::EDProduct const&) {
        processes.push_back(info.process);
      });
      // Exactly three entries: the partner association served above does not show up as a product
      // of its own.
      EXPECT_EQ(processes, std::vector<std::string>(3, art::detail::processName()));
    }
  }

  TEST(ProductIO, ReferencesIntoDroppedProductsResolveToNothing)
  {
    WorkDir dir;
    auto const path = (dir.path() / "dropped.evts").string();
    art::detail::OutputCommands const commands{{"keep *", "drop doubles_*_*_*"}, "the test"};
    {
      art::detail::EventFileWriter file{path};
      art::detail::ProductWriter writer{file, &commands};
      writer.write(*makeEvent(1, art::ProductID{601}, art::ProductID{602}, art::ProductID{603}));
      file.close();
    }
    art::detail::EventFileReader file{path};
    // Only the ints and the association are left; the dropped product gets no branch at all.
    EXPECT_EQ(file.branches().size(), 2u);
    art::detail::ProductReader reader{file};
    auto const e = reader.read(0);
    EXPECT_EQ(productOf<std::vector<double>>(*e, "make", "d"), nullptr);
    auto const* ints = productOf<std::vector<int>>(*e, "make", "a");
    auto const* assns = productOf<IntDoubleAssns>(*e, "link", "");
    ASSERT_TRUE(ints && assns);
    EXPECT_EQ((*assns)[0].first.get(), &(*ints)[2]);
    // The reference still knows that it pointed somewhere, so it is not null, but there is nothing
    // to fetch. Code that follows references has to ask isAvailable() and not only test for null.
    // The other side of the same pair is not affected.
    EXPECT_TRUE((*assns)[0].second.isNonnull());
    EXPECT_FALSE((*assns)[0].second.isAvailable());
  }

  // ---- whole jobs ------------------------------------------------------------------

  std::string const kReflect = "libarttestioreflect.so";

  // Runs the program in dir, so that plain file names in the jobs, such as out.evts, land there.
  // The dictionary folder comes first in the plug-in path; naming another folder swaps the
  // dictionary without a change to the job. Job files are looked for in the shared folder of jobs
  // and in dir.
  JobResult runArt(fs::path const& dir, std::string const& job, std::string const& dictionary = ARTTESTIO_DICT_DIR)
  {
    return kelopyx::testing::runProgram(ART_EXE, {"-c", job}, dir,
                                        {{"CET_PLUGIN_PATH", dictionary + ":" + ART_PLUGIN_DIR},
                                         {"FHICL_FILE_PATH", std::string{ART_JOBS_DIR} + ":" + dir.string()}});
  }

  // A job file in `dir`: the job `base` with overrides.
  std::string jobFile(WorkDir& dir, std::string const& name, std::string const& base, std::string const& overrides)
  {
    // The overrides come after the #include because in FHiCL a later setting of a name replaces
    // the earlier one.
    dir.write(name, "#include \"" + base + "\"\n" + overrides + "\n");
    return (dir.path() / name).string();
  }

  void expectHas(JobResult const& r, std::vector<std::string> const& has, std::vector<std::string> const& lacks = {})
  {
    auto const all = r.all();
    for (auto const& h : has)
      EXPECT_NE(all.find(h), std::string::npos) << "missing \"" << h << "\"\n" << r.describe();
    for (auto const& l : lacks)
      EXPECT_EQ(all.find(l), std::string::npos) << "unexpected \"" << l << "\"\n" << r.describe();
  }

  // Writes out.evts in `dir` with io_write.fcl and the given overrides.
  void writeFile(WorkDir& dir, std::string const& overrides = {})
  {
    auto const r = runArt(dir.path(), jobFile(dir, "write.fcl", "io_write.fcl", overrides));
    // ASSERT leaves this helper but not the test that called it: the test is marked as failed and
    // goes on, so later failures may only follow from this one.
    ASSERT_EQ(r.status, 0) << r.describe();
  }

  TEST(EventIOJob, WrittenProductsReadBackInAnotherJob)
  {
    WorkDir dir;
    auto const w = runArt(dir.path(), jobFile(dir, "write.fcl", "io_write.fcl", ""));
    ASSERT_EQ(w.status, 0) << w.describe();
    expectHas(w, {"TrigReport Events total = 3", "LibraryLoadReporter loaded: " + kReflect + " loaded=true"});

    auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl", ""));
    EXPECT_EQ(r.status, 0) << r.describe();
    expectHas(r, {"TrigReport Events total = 3", "ProductChecker check: events=3",
                  "LibraryLoadReporter loaded: " + kReflect + " loaded=true"});
  }

  TEST(EventIOJob, OutputCommandsChooseTheProductsWritten)
  {
    // The checks must fit the commands, or the checker would look for products that were not
    // written. Where the association is dropped its checks are emptied, and absent names products
    // that must not be found. In the last case ints_*_a_IOWrite keeps make:a but not assoc:ints,
    // whose instance is ints.
    struct Case {
      char const* name;
      char const* commands;
      char const* checks;  // overrides of the reading job's checker
    } const cases[]{
      {"drop one module's products", R"(["keep *", "drop *_make_*_*"])",
       R"(physics.analyzers.check.ints: [ { tag: "assoc:ints" values: [10, 20, 30] } ]
          physics.analyzers.check.absent: [ "make:a" ])"},
      {"drop the association only", R"(["keep *", "drop intdoublevoidartAssns_*_*_*"])",
       R"(physics.analyzers.check.assns: []
          physics.analyzers.check.ints: [ { tag: "make:a" values: [1, 2, 3] offsetByEvent: true },
                                          { tag: "assoc:ints" values: [10, 20, 30] } ])"},
      {"keep the ints of one instance", R"(["drop *", "keep ints_*_a_IOWrite"])",
       R"(physics.analyzers.check.assns: []
          physics.analyzers.check.ints: [ { tag: "make:a" values: [1, 2, 3] offsetByEvent: true } ]
          physics.analyzers.check.absent: [ "assoc:ints" ])"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      WorkDir dir;
      writeFile(dir, std::string{"outputs.out.outputCommands: "} + c.commands);
      auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl", c.checks));
      EXPECT_EQ(r.status, 0) << r.describe();
      expectHas(r, {"ProductChecker check: events=3"});
    }
  }

  TEST(EventIOJob, SelectEventsWritesOnlyEventsOfThePassingPath)
  {
    WorkDir dir;
    // The job makes 5 events; the filter in p2 passes 1, 3 and 5, and the output takes only events
    // that pass p2, so 3 are written.
    writeFile(dir, R"(source.maxEvents: 5
physics.filters.odd: { module_type: EventListFilter passEvents: [1, 3, 5] }
physics.p2: [odd]
outputs.out.SelectEvents: [p2])");
    auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl",
                                              "physics.analyzers.check.expectedEvents: [1, 3, 5]"));
    EXPECT_EQ(r.status, 0) << r.describe();
    expectHas(r, {"TrigReport Events total = 3", "ProductChecker check: events=3"});
  }

  TEST(EventIOJob, NothingWrittenLoadsNoDictionary)
  {
    struct Case {
      char const* name;
      char const* overrides;
    } const cases[]{
      {"no output module", "physics.e1: [loaded]\noutputs: {}"},
      {"every product dropped", R"(outputs.out.outputCommands: ["drop *"])"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      WorkDir dir;
      auto const r = runArt(dir.path(), jobFile(dir, "write.fcl", "io_write.fcl", c.overrides));
      EXPECT_EQ(r.status, 0) << r.describe();
      expectHas(r, {"LibraryLoadReporter loaded: " + kReflect + " loaded=false"}, {"loaded=true"});
    }
    // The file of a job that dropped everything holds the events alone.
    WorkDir dir;
    // Dropping products does not drop events: the reading job must still see 3. Its checks for
    // ints and associations are emptied, as there are none to find.
    writeFile(dir, R"(outputs.out.outputCommands: ["drop *"])");
    auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl",
                                              "physics.analyzers.check.ints: []\nphysics.analyzers.check.assns: []\n"
                                              "physics.analyzers.check.absent: [\"make:a\"]"));
    EXPECT_EQ(r.status, 0) << r.describe();
    expectHas(r, {"ProductChecker check: events=3", "LibraryLoadReporter loaded: " + kReflect + " loaded=false"});
  }

  // A job that reads a file and writes another keeps the process of each
  // product: the writer's for what it read, its own for what it made, even
  // when the two share a label and instance.
  TEST(EventIOJob, CopiedProductsKeepTheProcessThatMadeThem)
  {
    struct Case {
      char const* name;
      char const* commands;
      char const* checks;  // overrides of the reading job's checker
    } const cases[]{
      {"everything kept", R"(["keep *"])",
       R"(physics.analyzers.check.ints: [ { tag: "make:a:IOWrite" values: [1, 2, 3] offsetByEvent: true },
                                          { tag: "make:a:IOCopy" values: [7, 8, 9] },
                                          { tag: "assoc:ints:IOWrite" values: [10, 20, 30] } ])"},
      {"the first job's products only", R"(["drop *", "keep *_*_*_IOWrite"])",
       R"(physics.analyzers.check.ints: [ { tag: "make:a:IOWrite" values: [1, 2, 3] offsetByEvent: true },
                                          { tag: "assoc:ints" values: [10, 20, 30] } ]
          physics.analyzers.check.absent: [ "make:a:IOCopy" ])"},
      {"the copying job's products only", R"(["drop *", "keep *_*_*_IOCopy"])",
       R"(physics.analyzers.check.ints: [ { tag: "make:a" values: [7, 8, 9] } ]
          physics.analyzers.check.assns: []
          physics.analyzers.check.absent: [ "make:a:IOWrite", "assoc:ints" ])"},
    };
    WorkDir dir;
    writeFile(dir);
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      // The copying job is the reading job with a producer and an output added. Its producer has
      // the label make and the instance a, just as in the first job, so each event holds two
      // products make:a that differ in the process: the one read from out.evts, made by IOWrite,
      // and the new [7, 8, 9] of IOCopy.
      auto const copy = runArt(dir.path(), jobFile(dir, "copy.fcl", "io_read.fcl", std::string{R"(
process_name: IOCopy
physics.producers.make: { module_type: IntVectorMaker instance: "a" values: [7, 8, 9] }
physics.analyzers.check.absent: []
physics.p1: [make]
physics.e1: [out]
outputs.out: { module_type: RootOutput fileName: "copy.evts" outputCommands: )"} + c.commands + " }"));
      // Ends the test, as the reading job might otherwise check the copy left by the case before.
      ASSERT_EQ(copy.status, 0) << copy.describe();
      auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl",
                                                std::string{"source.fileNames: [\"copy.evts\"]\n"} + c.checks));
      EXPECT_EQ(r.status, 0) << r.describe();
      expectHas(r, {"ProductChecker check: events=3"});
    }
  }

  TEST(EventIOJob, SkipEventsAndMaxEvents)
  {
    // Skipping goes over the list of files as a whole: with out.evts given twice the events are 1,
    // 2, 3, 1, 2, 3, and skipping 4 leaves the 2 and 3 of the second pass. The limit counts the
    // events after the skip, so skipping 1 with at most 1 gives event 2. Skipping 5 of 3 is no
    // error but a job without events.
    struct Case {
      char const* name;
      char const* source;  // overrides of the reading job's source
      char const* events;
    } const cases[]{
      {"skip one", "source.skipEvents: 1", "[2, 3]"},
      {"at most two", "source.maxEvents: 2", "[1, 2]"},
      {"skip one, then at most one", "source.skipEvents: 1\nsource.maxEvents: 1", "[2]"},
      {"skip them all", "source.skipEvents: 5", "[]"},
      {"two files one after the other", R"(source.fileNames: ["out.evts", "out.evts"])", "[1, 2, 3, 1, 2, 3]"},
      {"skip into the second file", "source.fileNames: [\"out.evts\", \"out.evts\"]\nsource.skipEvents: 4",
       "[2, 3]"},
    };
    WorkDir dir;
    writeFile(dir);
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl",
                                                std::string{c.source} + "\nphysics.analyzers.check.expectedEvents: " +
                                                  c.events));
      EXPECT_EQ(r.status, 0) << r.describe();
    }
  }

  TEST(EventIOJob, RunsAndSubRunsFollowTheEvents)
  {
    WorkDir dir;
    // Both jobs number their events 1 to 3, so it is the run, 3 or 5, that tells the files apart.
    writeFile(dir, "source.firstRun: 3\nsource.firstSubRun: 1\noutputs.out.fileName: \"a.evts\"");
    writeFile(dir, "source.firstRun: 5\noutputs.out.fileName: \"b.evts\"");
    // One file: its events in their run and subrun, which begins once.
    auto const one = runArt(dir.path(), jobFile(dir, "read1.fcl", "io_read.fcl", R"(
source.fileNames: ["a.evts"]
services.RunWatcher: { name: "w" }
physics.analyzers.check.expectedRun: 3
physics.analyzers.check.expectedSubRun: 1
physics.analyzers.runs: { module_type: RunWatcherReader expectedRuns: [3] expectedName: "w" }
physics.e1: [check, loaded, runs])"));
    EXPECT_EQ(one.status, 0) << one.describe();
    expectHas(one, {"ProductChecker check: events=3"});
    // Files of different runs one after the other, and back again.
    auto const three = runArt(dir.path(), jobFile(dir, "read3.fcl", "io_read.fcl", R"(
source.fileNames: ["a.evts", "b.evts", "a.evts"]
physics.analyzers.check.expectedEvents: [1, 2, 3, 1, 2, 3, 1, 2, 3]
physics.analyzers.check.expectedRun: @erase
physics.analyzers.check.expectedSubRun: @erase)"));
    // The run goes 3, 5, 3, so no single expected run fits and the expected run and subrun are
    // erased; 3 files of 3 events give 9.
    EXPECT_EQ(three.status, 0) << three.describe();
    expectHas(three, {"ProductChecker check: events=9"});
  }

  TEST(EventIOJob, ConfigurationErrorsAtTheStart)
  {
    // Each fault must stop the job early: neither a TrigReport nor the checker's count of events
    // may appear. The status tells the kinds apart, 9 for a wrong configuration and 20 for a file
    // that cannot be opened. In the first case the settings themselves are well formed, but the
    // output would have to write dup:two, whose wrapper has no dictionary.
    struct Case {
      char const* name;
      char const* base;
      char const* overrides;
      int status;
      std::vector<std::string> has;
    } const cases[]{
      {"product without dictionary", "io_write.fcl",
       R"(physics.producers.dup: { module_type: DuplicateDeclarer mode: "distinct" }
          physics.p1: [make, assoc, dup])",
       9, {"No dictionary found for art::Wrapper<art::Assns<double,int,void> >", "dup:two"}},
      {"output file cannot be created", "io_write.fcl", R"(outputs.out.fileName: "no/such/folder/out.evts")", 20,
       {"FileOpenError", "no/such/folder/out.evts"}},
      {"malformed output command", "io_write.fcl", R"(outputs.out.outputCommands: ["keep *", "dorp *"])", 9,
       {"\"dorp *\""}},
      {"unknown output key", "io_write.fcl", R"(outputs.out.filename: "x.evts")", 9,
       {"Unsupported parameter \"filename\"", "did you mean \"fileName\"?"}},
      {"missing input file", "io_read.fcl", R"(source.fileNames: ["none.evts"])", 20, {"FileOpenError", "none.evts"}},
      {"no input file named", "io_read.fcl", "source.fileNames: []", 9, {"fileNames"}},
      {"negative skipEvents", "io_read.fcl", "source.skipEvents: -1", 9, {"skipEvents"}},
      {"unknown source key", "io_read.fcl", "source.skipEvent: 1", 9,
       {"Unsupported parameter \"skipEvent\"", "RootInput"}},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      WorkDir dir;
      auto const r = runArt(dir.path(), jobFile(dir, "job.fcl", c.base, c.overrides));
      EXPECT_EQ(r.status, c.status) << r.describe();
      expectHas(r, c.has, {"TrigReport", "ProductChecker check: events"});
    }
    // Dropping the type without dictionary lets the job write the rest.
    WorkDir dir;
    // The same producer as in the first case, with its product left out by name:
    // art::Assns<double,int,void> becomes doubleintvoidartAssns, the arguments before the
    // template.
    writeFile(dir, R"(physics.producers.dup: { module_type: DuplicateDeclarer mode: "distinct" }
physics.p1: [make, assoc, dup]
outputs.out.outputCommands: ["keep *", "drop doubleintvoidartAssns_*_*_*"])");
  }

  // Copies the event file `from` to `to` through the format layer, letting
  // `edit` change the type table and the bytes of the first product of the
  // first event; the copy's checksums are therefore right.
  struct Edit {
    std::function<void(std::vector<art::detail::EventFileClass>&)> classes;
    std::function<void(std::vector<std::byte>&)> firstProduct;
  };
  void copyEdited(std::string const& from, std::string const& to, Edit const& edit)
  {
    art::detail::EventFileReader in{from};
    art::detail::EventFileWriter out{to};
    auto classes = in.classes();
    if (edit.classes) edit.classes(classes);
    // The order of the source is kept because branches name their classes by index; a class added
    // in another place would change what an index means. The same holds for the branches and the
    // products that name them.
    for (auto const& c : classes)
      out.addClass(c.name, c.version);
    for (auto const& b : in.branches())
      out.addBranch(b);
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto const& e = in.readEvent(i);
      // The bytes are copied so that an edit can change them, even their number; the products are
      // built only after the edit.
      std::vector<std::vector<std::byte>> bytes;
      for (auto const& p : e.products)
        bytes.emplace_back(p.bytes.begin(), p.bytes.end());
      if (i == 0 && edit.firstProduct) edit.firstProduct(bytes.at(0));
      std::vector<art::detail::EventFileProduct> products;
      for (std::size_t k = 0; k < bytes.size(); ++k)
        products.push_back({e.products[k].branch, bytes[k]});
      out.writeEvent(e.id, e.time, products);
    }
    out.close();
  }

  TEST(EventIOJob, FilesThisBuildCannotReadAreFileReadErrors)
  {
    // Makes an edit that sets one byte. The returned function holds its own copies of at and v, as
    // it runs after setByte has returned.
    auto setByte = [](std::size_t at, unsigned char v) {
      return [=](std::vector<std::byte>& b) { b.at(at) = std::byte{v}; };
    };
    // The first product is make:a, a Wrapper<std::vector<int> >: its
    // version (2 bytes), `present` (1 byte), the count (4 bytes), the ints.
    std::string const event = "event run: 1 subRun: 0 event: 1 (number 0 in the file)";
    std::string const ints = "art::Wrapper<std::vector<int> >";
    // Bytes 0 and 1 are the version, 2 is present, 3 to 6 the count, low byte first, and the ints
    // start at 7. Setting byte 2 to 7 makes a bool that is neither 0 nor 1. The count is 3: with
    // 0x70 in byte 6 it becomes 0x70000003, or 1879048195, far more than the bytes there; with 2
    // in byte 3 it becomes 2, and one int of 4 bytes is left over.
    struct Case {
      char const* name;
      Edit edit;
      std::vector<std::string> has;
    } const cases[]{
      {"a class version this build does not know",
       {[](auto& classes) {
          for (auto& c : classes)
            if (c.name == "art::Wrapper<std::vector<int> >") c.version = 3;
        },
        {}},
       {ints, "version 3", "version 11"}},
      {"a bool that is not one", {{}, setByte(2, 7)}, {event, ints}},
      {"a count beyond the bytes", {{}, setByte(6, 0x70)}, {event, ints}},
      {"bytes left over", {{}, setByte(3, 2)}, {event, ints, "left over"}},
    };
    WorkDir dir;
    writeFile(dir);
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      // The edited copy passes the checks of the file format, so the job has to find the fault
      // when it compares class versions or streams the product.
      copyEdited((dir.path() / "out.evts").string(), (dir.path() / "bad.evts").string(), c.edit);
      auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl", R"(source.fileNames: ["bad.evts"])"));
      EXPECT_EQ(r.status, 21) << r.describe();
      auto has = c.has;
      has.push_back("FileReadError");
      has.push_back("bad.evts");
      expectHas(r, has, {"ProductChecker check: events=3"});
    }
    // Another build of the dictionary, whose association has another
    // version, refuses the file at the start.
    auto const r = runArt(dir.path(), jobFile(dir, "read.fcl", "io_read.fcl", ""), ARTTESTIO_DICT_V12_DIR);
    // The file gives the association version 11 and this dictionary has 12. No TrigReport may
    // appear, so the difference must be found from the type table and not when an association is
    // first read.
    EXPECT_EQ(r.status, 21) << r.describe();
    expectHas(r, {"FileReadError", "out.evts", "art::Assns<int,double,void>", "version 11", "version 12"},
              {"TrigReport"});
  }

}
