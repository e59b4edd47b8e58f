// util::CreateAssn inside real framework objects: test modules built
// directly, run on an EventPrincipal with doEvent, putting their products
// and associations into it.  The references the helper makes before the
// put must resolve to the very elements stored in the event and be
// readable from both sides; a refusal by the framework, or an index that
// names no element, must leave one "AssociationUtil" warning and a false
// result.

#include "PYXUtilities/AssociationUtil.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/FindManyP.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::Track;
  using kelopyx::Track3D;
  using Slices = std::vector<HitList>;
  using Tracks = std::vector<Track>;
  using Tracks3D = std::vector<Track3D>;
  using TrackHits = art::Assns<Track, HitList>;
  using Track3DHits = art::Assns<Track3D, HitList>;

  // ---- fixture ------------------------------------------------------------------

  // A module whose per-event work is a function set by the test; it hands
  // itself over as the module kind it is, so that the helper's producer or
  // filter form is the one chosen.
  template <class Base>
  class Scripted : public Base {
  public:
    using Body = std::function<void(Base const&, art::Event&)>;

    explicit Scripted(std::string const& label) { this->setDescription(label, "Scripted"); }

    template <class T>
    Scripted& declare(std::string const& instance = {})
    {
      this->template produces<T>(instance);
      return *this;
    }

    Body body;

  protected:
    void run(art::Event& e) { body(*this, e); }
  };

  class ScriptedProducer final : public Scripted<art::EDProducer> {
  public:
    using Scripted::Scripted;
    void produce(art::Event& e) override { run(e); }
  };

  class ScriptedFilter final : public Scripted<art::EDFilter> {
  public:
    using Scripted::Scripted;
    bool filter(art::Event& e) override
    {
      run(e);
      return true;
    }
  };

  HitList hitsAt(std::initializer_list<std::uint64_t> times)
  {
    HitList hits;
    for (auto t : times)
      hits.emplace_back(kelopyx::TDC{t}, kelopyx::ADC{100}, kelopyx::Plane{static_cast<std::uint16_t>(t % 896)});
    return hits;
  }

  // Sends what the message logger writes to std::cerr into a string.
  class CerrCapture {
  public:
    CerrCapture() : old_{std::cerr.rdbuf(text_.rdbuf())} {}
    ~CerrCapture() { std::cerr.rdbuf(old_); }
    CerrCapture(CerrCapture const&) = delete;
    CerrCapture& operator=(CerrCapture const&) = delete;
    std::string text() const { return text_.str(); }

  private:
    std::ostringstream text_;
    std::streambuf* old_;
  };

  std::size_t count(std::string const& text, std::string const& what)
  {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
      ++n;
    return n;
  }

  class CreateAssnInEvent : public testing::Test {
  protected:
    // The slice list an upstream slicer ("slicer", "TimeSpaceSlice") put.
    void SetUp() override
    {
      ScriptedProducer slicer{"slicer"};
      slicer.declare<Slices>("TimeSpaceSlice");
      slicer.body = [](art::EDProducer const&, art::Event& e) {
        e.put(std::make_unique<Slices>(Slices{hitsAt({10, 11, 12, 13}), hitsAt({500, 501, 502})}),
              "TimeSpaceSlice");
      };
      slicer.doEvent(principal);
      reader.getByLabel("slicer", "TimeSpaceSlice", slices);
      ASSERT_TRUE(slices.isValid());
    }

    template <class T>
    art::Handle<T> get(std::string const& label, std::string const& instance) const
    {
      art::Handle<T> h;
      EXPECT_TRUE(reader.getByLabel(label, instance, h)) << label << ":" << instance;
      return h;
    }

    art::EventPrincipal principal{art::EventID{1, 0, 7}, art::Timestamp{0}};
    art::Event reader{principal, nullptr};
    art::Handle<Slices> slices;
  };

  constexpr std::size_t kLast = 4294967295u;

  // ---- producer: the track fitter's use ----------------------------------------

  TEST_F(CreateAssnInEvent, ProducerTrackFamilyResolvesToStoredElementsFromBothSides)
  {
    // As the fitter does it: per slice an X and a Y track, each with its own
    // hit list; both tied with the last-element marker before the put.
    ScriptedProducer fitter{"fitter"};
    fitter.declare<Tracks>().declare<Slices>().declare<TrackHits>().declare<TrackHits>("toslice");
    std::vector<bool> results;
    fitter.body = [&](art::EDProducer const& self, art::Event& e) {
      auto tracks = std::make_unique<Tracks>();
      auto hitLists = std::make_unique<Slices>();
      auto trackHits = std::make_unique<TrackHits>();
      auto trackSlice = std::make_unique<TrackHits>();
      art::Handle<Slices> in;
      e.getByLabel("slicer", "TimeSpaceSlice", in);
      for (std::size_t s = 0; s != in->size(); ++s) {
        for (std::uint8_t view : {1, 2}) {
          auto const& slice = (*in)[s];
          tracks->emplace_back(view, 1.0f, float(view), float(s), slice.front().TDC(), 0.f, 0.f,
                               slice.back().TDC());
          hitLists->push_back(HitList(slice.begin(), slice.begin() + view));
          results.push_back(util::CreateAssn(self, e, *tracks, *hitLists, *trackHits, hitLists->size() - 1,
                                             hitLists->size(), kLast, "", ""));
          results.push_back(util::CreateAssn(self, e, *tracks, art::Ptr<HitList>{in, s}, *trackSlice, kLast, ""));
        }
      }
      e.put(std::move(tracks));
      e.put(std::move(hitLists));
      e.put(std::move(trackHits));
      e.put(std::move(trackSlice), "toslice");
    };
    {
      CerrCapture quiet;
      EXPECT_TRUE(fitter.doEvent(principal));
      EXPECT_EQ(quiet.text(), "");
    }
    EXPECT_EQ(results, std::vector<bool>(8, true));

    auto const tracks = get<Tracks>("fitter", "");
    auto const hitLists = get<Slices>("fitter", "");
    auto const trackHits = get<TrackHits>("fitter", "");
    auto const trackSlice = get<TrackHits>("fitter", "toslice");
    ASSERT_TRUE(tracks.isValid() && hitLists.isValid() && trackHits.isValid() && trackSlice.isValid());
    ASSERT_EQ(tracks->size(), 4u);
    ASSERT_EQ(trackHits->size(), 4u);
    ASSERT_EQ(trackSlice->size(), 4u);

    // Every reference made before the put is the element in the event.
    for (std::size_t k = 0; k != 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ((*trackHits)[k].first.get(), &(*tracks)[k]);
      EXPECT_EQ((*trackHits)[k].second.get(), &(*hitLists)[k]);
      EXPECT_EQ((*trackSlice)[k].first.get(), &(*tracks)[k]);
      EXPECT_EQ((*trackSlice)[k].second.get(), &(*slices)[k / 2]);
    }

    // Read from the track side and from the hit-list side.
    art::FindManyP<HitList> hitsOfTrack{tracks, reader, art::InputTag{"fitter", ""}};
    art::FindManyP<Track> trackOfHits{hitLists, reader, art::InputTag{"fitter", ""}};
    ASSERT_TRUE(hitsOfTrack.isValid() && trackOfHits.isValid());
    for (std::size_t k = 0; k != 4; ++k) {
      ASSERT_EQ(hitsOfTrack.at(k).size(), 1u);
      EXPECT_EQ(hitsOfTrack.at(k)[0].get(), &(*hitLists)[k]);
      ASSERT_EQ(trackOfHits.at(k).size(), 1u);
      EXPECT_EQ(trackOfHits.at(k)[0].get(), &(*tracks)[k]);
    }

    // From the slice side a slice's tracks come X first, then Y.
    art::FindManyP<Track> tracksOfSlice{slices, reader, art::InputTag{"fitter", "toslice"}};
    ASSERT_TRUE(tracksOfSlice.isValid());
    for (std::size_t s = 0; s != 2; ++s) {
      auto const& ts = tracksOfSlice.at(s);
      ASSERT_EQ(ts.size(), 2u);
      EXPECT_EQ(ts[0].get(), &(*tracks)[2 * s]);
      EXPECT_EQ(ts[1].get(), &(*tracks)[2 * s + 1]);
      EXPECT_EQ(ts[0]->View(), 1u);
      EXPECT_EQ(ts[1]->View(), 2u);
    }
  }

  // ---- filter: the merger's use, with instance names -----------------------------

  TEST_F(CreateAssnInEvent, FilterRangeFormAddsIncreasingEntriesUnderTheNamedInstances)
  {
    // Decoy collections of the same types under the empty instance: a
    // reference made under the wrong instance name resolves into them.
    ScriptedFilter merger{"merger"};
    merger.declare<Tracks3D>("tracks3d").declare<Slices>("merged");
    merger.declare<Tracks3D>().declare<Slices>();
    merger.declare<Track3DHits>().declare<Track3DHits>("toslice");
    std::vector<bool> results;
    merger.body = [&](art::EDFilter const& self, art::Event& e) {
      Tracks3D tracks{Track3D{true, 2, {1, 2, 3}, {4, 5, 6}}, Track3D{false, 1, {7, 8, 9}, {1, 1, 1}}};
      Slices merged{hitsAt({1}), hitsAt({2}), hitsAt({3}), hitsAt({4}), hitsAt({5})};
      auto hits = std::make_unique<Track3DHits>();
      auto toSlice = std::make_unique<Track3DHits>();
      results.push_back(util::CreateAssn(self, e, tracks, merged, *hits, 1, 4, 0, "tracks3d", "merged"));
      results.push_back(util::CreateAssn(self, e, tracks, merged, *hits, 4, 5, kLast, "tracks3d", "merged"));
      // Explicit index, not the marker.
      results.push_back(
        util::CreateAssn(self, e, tracks, art::Ptr<HitList>{slices, 1}, *toSlice, 0, "tracks3d"));
      results.push_back(
        util::CreateAssn(self, e, tracks, art::Ptr<HitList>{slices, 0}, *toSlice, kLast, "tracks3d"));
      e.put(std::make_unique<Tracks3D>(tracks), "tracks3d");
      e.put(std::make_unique<Slices>(merged), "merged");
      e.put(std::make_unique<Tracks3D>(tracks));
      e.put(std::make_unique<Slices>(merged));
      e.put(std::move(hits));
      e.put(std::move(toSlice), "toslice");
    };
    EXPECT_TRUE(merger.doEvent(principal));
    EXPECT_EQ(results, std::vector<bool>(4, true));

    auto const tracks = get<Tracks3D>("merger", "tracks3d");
    auto const merged = get<Slices>("merger", "merged");
    auto const hits = get<Track3DHits>("merger", "");
    auto const toSlice = get<Track3DHits>("merger", "toslice");
    ASSERT_TRUE(tracks.isValid() && merged.isValid() && hits.isValid() && toSlice.isValid());

    // Entries in call order and, within a range, in increasing index order,
    // all with the same element of a.
    struct Entry {
      std::size_t track, hitList;
    };
    Entry const expected[] = {{0, 1}, {0, 2}, {0, 3}, {1, 4}};
    ASSERT_EQ(hits->size(), std::size(expected));
    for (std::size_t i = 0; i != hits->size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ((*hits)[i].first.key(), expected[i].track);
      EXPECT_EQ((*hits)[i].second.key(), expected[i].hitList);
      EXPECT_EQ((*hits)[i].first.get(), &(*tracks)[expected[i].track]);
      EXPECT_EQ((*hits)[i].second.get(), &(*merged)[expected[i].hitList]);
    }
    ASSERT_EQ(toSlice->size(), 2u);
    EXPECT_EQ((*toSlice)[0].first.get(), &(*tracks)[0]);
    EXPECT_EQ((*toSlice)[0].second.get(), &(*slices)[1]);
    EXPECT_EQ((*toSlice)[1].first.get(), &(*tracks)[1]);
    EXPECT_EQ((*toSlice)[1].second.get(), &(*slices)[0]);

    // Both sides through the finder.
    art::FindManyP<HitList> hitsOfTrack{tracks, reader, art::InputTag{"merger", ""}};
    ASSERT_EQ(hitsOfTrack.at(0).size(), 3u);
    EXPECT_EQ(hitsOfTrack.at(0)[2].get(), &(*merged)[3]);
    ASSERT_EQ(hitsOfTrack.at(1).size(), 1u);
    EXPECT_EQ(hitsOfTrack.at(1)[0].get(), &(*merged)[4]);
    art::FindManyP<Track3D> trackOfHits{merged, reader, art::InputTag{"merger", ""}};
    EXPECT_TRUE(trackOfHits.at(0).empty());
    for (std::size_t h = 1; h != 5; ++h) {
      ASSERT_EQ(trackOfHits.at(h).size(), 1u) << h;
      EXPECT_EQ(trackOfHits.at(h)[0].get(), &(*tracks)[h < 4 ? 0 : 1]) << h;
    }
  }

  // ---- empty range -------------------------------------------------------------

  TEST_F(CreateAssnInEvent, EmptyRangeAddsNothingAndReturnsTrue)
  {
    ScriptedProducer maker{"maker"};
    maker.declare<Tracks>().declare<Slices>().declare<TrackHits>();
    maker.body = [&](art::EDProducer const& self, art::Event& e) {
      Tracks tracks{Track{}};
      Slices hitLists{HitList{}, HitList{}};
      TrackHits assn;
      // Even where the empty range lies beyond b: it names no element.
      for (std::size_t at : {0u, 1u, 2u, 7u}) {
        EXPECT_TRUE(util::CreateAssn(self, e, tracks, hitLists, assn, at, at, 0, "", "")) << at;
        EXPECT_TRUE(util::CreateAssn(self, e, tracks, hitLists, assn, at, at, kLast, "", "")) << at;
      }
      EXPECT_TRUE(assn.empty());
    };
    CerrCapture quiet;
    maker.doEvent(principal);
    EXPECT_EQ(quiet.text(), "");
  }

  // ---- indices past the end -------------------------------------------------------

  TEST_F(CreateAssnInEvent, IndexPastTheEndIsRefusedInEveryForm)
  {
    // The module makes a (tracks) and b (hit lists) with these sizes; the
    // call asks for element indx of a and, in the range form, the elements
    // startU up to endU of b.
    enum class Form { single, range };
    struct Case {
      char const* name;
      std::size_t aSize, bSize;
      std::size_t indx, startU, endU;
      char const* refusal; // nullptr: accepted
    };
    Case const cases[] = {
      {"valid index", 3, 3, 1, 1, 2, nullptr},
      {"last valid index", 3, 3, 2, 0, 3, nullptr},
      {"marker", 3, 3, kLast, 2, 3, nullptr},
      {"index at the end", 3, 3, 3, 0, 1, "index 3 is past the end of the collection being made (3 elements)"},
      {"index past the end", 3, 3, 9, 0, 1, "index 9 is past the end of the collection being made (3 elements)"},
      {"index 0 of an empty a", 0, 3, 0, 0, 1, "index 0 is past the end of the collection being made (0 elements)"},
      {"marker on an empty a", 0, 3, kLast, 0, 1,
       "the last element of the collection being made was asked for, but it is empty"},
    };
    // The range form also refuses a range that runs past the end of b.
    Case const rangeCases[] = {
      {"range ends at the end of b", 3, 3, 0, 1, 3, nullptr},
      {"range one past the end of b", 3, 3, 0, 1, 4, "index 3 is past the end of the other collection (3 elements)"},
      {"range beyond the end of b", 3, 3, 0, 5, 7, "index 6 is past the end of the other collection (3 elements)"},
      {"range of an empty b", 3, 0, 0, 0, 1, "index 0 is past the end of the other collection (0 elements)"},
    };
    struct Run {
      Case const* c;
      Form form;
      bool filter;
    };
    std::vector<Run> runs;
    for (bool filter : {false, true}) {
      for (auto const& c : cases) {
        runs.push_back({&c, Form::single, filter});
        runs.push_back({&c, Form::range, filter});
      }
      for (auto const& c : rangeCases)
        runs.push_back({&c, Form::range, filter});
    }

    for (auto const& run : runs) {
      Case const& c = *run.c;
      SCOPED_TRACE(std::string{c.name} + (run.form == Form::single ? ", single" : ", range") +
                   (run.filter ? ", filter" : ", producer"));
      bool result = !c.refusal;
      TrackHits assn;
      auto call = [&](auto const& self, art::Event& e) {
        Tracks tracks(c.aSize);
        Slices hitLists(c.bSize);
        // An entry from before the call, which must stay.
        assn.addSingle(art::Ptr<Track>{}, art::Ptr<HitList>{slices, 0});
        result = run.form == Form::single
                   ? util::CreateAssn(self, e, tracks, art::Ptr<HitList>{slices, 1}, assn, c.indx, "")
                   : util::CreateAssn(self, e, tracks, hitLists, assn, c.startU, c.endU, c.indx, "", "");
      };
      CerrCapture log;
      if (run.filter) {
        ScriptedFilter module{"maker"};
        module.declare<Tracks>().declare<Slices>().declare<TrackHits>();
        module.body = call;
        module.doEvent(principal);
      }
      else {
        ScriptedProducer module{"maker"};
        module.declare<Tracks>().declare<Slices>().declare<TrackHits>();
        module.body = call;
        module.doEvent(principal);
      }
      auto const text = log.text();

      if (!c.refusal) {
        EXPECT_TRUE(result);
        EXPECT_EQ(text, "");
        std::size_t const added = run.form == Form::single ? 1 : c.endU - c.startU;
        ASSERT_EQ(assn.size(), 1 + added);
        std::size_t const element = c.indx == kLast ? c.aSize - 1 : c.indx;
        for (std::size_t k = 1; k != assn.size(); ++k) {
          EXPECT_EQ(assn[k].first.key(), element);
          EXPECT_EQ(assn[k].second.key(), run.form == Form::single ? 1 : c.startU + k - 1);
        }
        continue;
      }
      // Refused: nothing added, false, one warning in the helper's category
      // naming what was out of range.
      EXPECT_FALSE(result);
      EXPECT_EQ(assn.size(), 1u);
      EXPECT_EQ(count(text, "%MSG-"), 1u) << text;
      EXPECT_EQ(text.rfind("%MSG-w AssociationUtil:", 0), 0u) << text;
      EXPECT_NE(text.find("\nunable to create requested art:Assns, exception thrown: ---- InvalidReference BEGIN"),
                std::string::npos)
        << text;
      EXPECT_NE(text.find(std::string{"CreateAssn: "} + c.refusal), std::string::npos) << text;
    }
  }

  // ---- refusal --------------------------------------------------------------------

  TEST_F(CreateAssnInEvent, RefusalLogsOneWarningReturnsFalseAndKeepsEarlierEntries)
  {
    // Each call names a collection the module did not declare; the module
    // declares tracks and hit lists under the empty instance only.
    enum class Form { single, range };
    struct Case {
      char const* name;
      bool filter;
      Form form;
      char const* instancea;
      char const* instanceb;
      char const* undeclared;
    };
    Case const cases[] = {
      {"producer single", false, Form::single, "nosuch", "", "nosuch"},
      {"filter single", true, Form::single, "nosuch", "", "nosuch"},
      {"producer range, a unknown", false, Form::range, "nosuch", "", "nosuch"},
      {"producer range, b unknown", false, Form::range, "", "nosuch", "nosuch"},
      {"filter range, b unknown", true, Form::range, "", "nosuch", "nosuch"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      bool result = true;
      std::size_t sizeAfter = 0;
      auto call = [&](auto const& self, art::Event& e) {
        Tracks tracks{Track{}, Track{}};
        Slices hitLists{HitList{}, HitList{}, HitList{}, HitList{}};
        TrackHits assn;
        // An entry from before the call, which must stay.
        assn.addSingle(art::Ptr<Track>{}, art::Ptr<HitList>{slices, 0});
        result = c.form == Form::single
                   ? util::CreateAssn(self, e, tracks, art::Ptr<HitList>{slices, 1}, assn, kLast, c.instancea)
                   : util::CreateAssn(self, e, tracks, hitLists, assn, 0, 3, 1, c.instancea, c.instanceb);
        sizeAfter = assn.size();
      };
      CerrCapture log;
      if (c.filter) {
        ScriptedFilter module{"refused"};
        module.declare<Tracks>().declare<Slices>().declare<TrackHits>();
        module.body = call;
        module.doEvent(principal);
      }
      else {
        ScriptedProducer module{"refused"};
        module.declare<Tracks>().declare<Slices>().declare<TrackHits>();
        module.body = call;
        module.doEvent(principal);
      }
      auto const text = log.text();
      EXPECT_FALSE(result);
      EXPECT_EQ(sizeAfter, 1u);
      // One message, at warning severity, in the helper's category, however
      // many entries the range would have added.
      EXPECT_EQ(count(text, "%MSG-"), 1u) << text;
      EXPECT_EQ(text.rfind("%MSG-w AssociationUtil:", 0), 0u) << text;
      EXPECT_NE(text.find("\nunable to create requested art:Assns, exception thrown: ---- ProductNotFound BEGIN"),
                std::string::npos)
        << text;
      // The framework's own text follows, naming what it refused.
      EXPECT_NE(text.find("getProductID: no product of type"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string{"instance name '"} + c.undeclared + "'"), std::string::npos) << text;
    }
  }

} // namespace
