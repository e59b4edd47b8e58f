// util::AssnsGroups against a plain reading of an association: for every
// element of the collection, the entries that name it, in entry order,
// from either side; entries naming another product or an element past
// the end left out; and a grouping reused for a smaller or larger event
// keeps nothing of the one before.

#include "PYXUtilities/AssnsGroups.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::Track;

  art::ProductID const kSlices{7};
  art::ProductID const kTracks{9};
  art::ProductID const kElsewhere{11};

  // (id, key) of a reference: what the groups are compared on.
  using Ref = std::pair<art::ProductID::value_type, std::size_t>;

  template <typename T>
  Ref refOf(art::Ptr<T> const& p)
  {
    return {p.id().value(), p.key()};
  }

  // An entry: (track key, slice id, slice key).
  struct Entry {
    std::size_t track;
    art::ProductID slice;
    std::size_t sliceKey;
  };

  art::Assns<Track, HitList> assnsOf(std::vector<Entry> const& entries)
  {
    art::Assns<Track, HitList> a;
    for (Entry const& e : entries)
      a.addSingle(art::Ptr<Track>{kTracks, e.track, nullptr}, art::Ptr<HitList>{e.slice, e.sliceKey, nullptr});
    return a;
  }

  // The reference reading: element by element, a pass over every entry.
  std::vector<std::vector<Ref>> tracksBySlice(std::vector<Entry> const& entries, std::size_t nSlices)
  {
    std::vector<std::vector<Ref>> out(nSlices);
    for (std::size_t i = 0; i < nSlices; ++i)
      for (Entry const& e : entries)
        if (e.slice == kSlices && e.sliceKey == i) out[i].push_back({kTracks.value(), e.track});
    return out;
  }

  std::vector<std::vector<Ref>> slicesByTrack(std::vector<Entry> const& entries, std::size_t nTracks)
  {
    std::vector<std::vector<Ref>> out(nTracks);
    for (std::size_t k = 0; k < nTracks; ++k)
      for (Entry const& e : entries)
        if (e.track == k) out[k].push_back({e.slice.value(), e.sliceKey});
    return out;
  }

  template <typename B>
  std::vector<std::vector<Ref>> groupsOf(util::AssnsGroups<B> const& g)
  {
    std::vector<std::vector<Ref>> out(g.size());
    for (std::size_t i = 0; i < g.size(); ++i)
      for (auto const& p : g[i])
        out[i].push_back(refOf(p));
    return out;
  }

  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::size_t nSlices;
    std::size_t nTracks;
  };

  void PrintTo(Case const& c, std::ostream* os) { *os << c.name; }

  // Random entries: several per element, in no order, some naming another
  // product or an element past the end.
  Case randomCase(std::string name, unsigned seed, std::size_t n, std::size_t nSlices, std::size_t nTracks)
  {
    std::mt19937 rng{seed};
    auto pick = [&](std::size_t hi) { return std::uniform_int_distribution<std::size_t>{0, hi}(rng); };
    Case c{std::move(name), {}, nSlices, nTracks};
    for (std::size_t j = 0; j < n; ++j)
      c.entries.push_back({pick(nTracks + 1), pick(9) == 0 ? kElsewhere : kSlices, pick(nSlices + 1)});
    return c;
  }

  class AssnsGroupsCases : public testing::TestWithParam<Case> {};

  TEST_P(AssnsGroupsCases, GroupAsThePlainReadingDoes)
  {
    Case const& c = GetParam();
    auto const assns = assnsOf(c.entries);

    util::AssnsGroups<Track> bySlice;
    bySlice.fillByRight(assns, kSlices, c.nSlices);
    EXPECT_EQ(bySlice.size(), c.nSlices);
    EXPECT_EQ(groupsOf(bySlice), tracksBySlice(c.entries, c.nSlices));

    util::AssnsGroups<HitList> byTrack;
    byTrack.fillByLeft(assns, kTracks, c.nTracks);
    EXPECT_EQ(byTrack.size(), c.nTracks);
    EXPECT_EQ(groupsOf(byTrack), slicesByTrack(c.entries, c.nTracks));
  }

  INSTANTIATE_TEST_SUITE_P(
    AssnsGroups,
    AssnsGroupsCases,
    testing::Values(Case{"Empty", {}, 3, 2},
                    Case{"NoElements", {{0, kSlices, 0}}, 0, 0},
                    // Entry order kept within an element, not sorted by key.
                    Case{"EntryOrderKept", {{4, kSlices, 1}, {2, kSlices, 0}, {0, kSlices, 1}, {3, kSlices, 1}}, 2, 5},
                    Case{"OtherProductLeftOut", {{0, kElsewhere, 0}, {1, kSlices, 0}, {1, kElsewhere, 1}}, 2, 2},
                    Case{"PastTheEndLeftOut", {{0, kSlices, 2}, {5, kSlices, 0}, {1, kSlices, 1}}, 2, 2},
                    randomCase("Random", 1, 400, 30, 60),
                    randomCase("RandomCrowded", 2, 400, 3, 4)),
    [](auto const& info) { return info.param.name; });

  TEST(AssnsGroups, AReusedGroupingKeepsNothingOfTheEventBefore)
  {
    util::AssnsGroups<Track> bySlice;
    for (auto const& c : {randomCase("large", 3, 500, 40, 80), randomCase("small", 4, 20, 3, 5),
                          Case{"none", {}, 0, 0}, randomCase("again", 5, 300, 25, 10)}) {
      SCOPED_TRACE(c.name);
      bySlice.fillByRight(assnsOf(c.entries), kSlices, c.nSlices);
      EXPECT_EQ(groupsOf(bySlice), tracksBySlice(c.entries, c.nSlices));
    }
  }

} // namespace
