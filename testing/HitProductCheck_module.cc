// HitProductCheck: compares hit lists and time-grouped hit lists in the
// event with what its configuration expects, and ends the job with a
// cet::exception("HitProductCheck") listing every difference.
//
//   check: {
//     module_type: HitProductCheck
//     events: 1                          # optional: events seen by the end of the job
//     hit_lists: [ {
//       tag: "sort:TDCSortedHits"
//       size: 9                          # optional
//       times: [ ... ]                   # optional, each compared in full
//       planes: [ ... ]
//       cells: [ ... ]
//       time_ordered: true               # optional: in CompareDAQHit<TDC> order
//       permutation_of: "make"           # optional: the same hits (every field),
//     } ]                                #   in any order
//     grouped_lists: [ {
//       tag: "window:TDCSlice"
//       boundaries: [ 0, 3, 4, 8, 9 ]    # optional: [] means no groups and no hits
//       size: 9  n_groups: 4             # optional
//       times: [ ... ]  planes: [ ... ]  cells: [ ... ]   # optional, of the flat list
//       flat_equals: "sort:TDCSortedHits"  # optional: flat list equal to that hit
//                                        #   list (every field, same order)
//       min_group_size: 3                # optional: every group holds at least this
//       no_empty_groups: true            # optional
//       selected_from: "window:TDCSlice" # optional, with min_group_size: exactly
//                                        #   that list's groups of at least
//                                        #   min_group_size hits, in order
//       keyed_by: "DCM"                  # optional: a GroupedHitList<DCM> (default "TDC")
//       runs_of_one_dcm: true            # optional: every group read by one DCM,
//                                        #   neighbouring groups by different DCMs
//       dcms_distinct: true              # optional: no DCM reads two groups
//     } ]
//   }
//   slice_lists: [ {                     # optional: lists of hit lists (slices)
//     tag: "space:TimeSpaceSlice"
//     sizes: [ 4, 2 ]                    # optional: hits of each list, all lists
//     times: [ ... ]  planes: [ ... ]  cells: [ ... ]  views: [ ... ]
//                                        # optional, of all lists one after another
//     min_lists: 1                       # optional: at least this many lists
//     min_size: 3                        # optional: every list holds at least this
//     plane_ordered: true                # optional: each list in plane order
//     max_plane_step: 4                  # optional: no plane step inside a list above this
//     views_of: "space:TimeSpaceSlice"   # optional: list 2i the X-view (view 1) hits
//   } ]                                  #   of that list's slice i, list 2i + 1 the
//                                        #   others, each in the slice's order
//
// Each group g is also checked against the flat list: get(g) must equal the
// flat hits between the boundaries that the group sizes imply.

#include "PYXUtilities/ConfigKeys.h"
#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelopyx::testing {

  namespace {

    // Every field a client can see.
    auto fields(DAQHit const& h)
    {
      // The tuple serves both as equality and as a sort key: comparison runs from the time, its
      // fraction, plane and cell on to the FEB overflow flag, and the first differing field
      // decides. A field added here therefore tightens sameHit and the permutation check together.
      return std::make_tuple(h.TDC().val, h.TDC().frac, h.Plane().val, h.Cell().val, h.View().val, h.ADC().val,
                             h.Chan(), h.FEBOverflowError());
    }
    bool sameHit(DAQHit const& a, DAQHit const& b) { return fields(a) == fields(b); }

    // Keeps a key that is left out apart from one that is given but empty. An absent key returns
    // nullopt and its check is skipped, while "times: []" returns an engaged, empty vector and so
    // demands a list without hits.
    template <typename T>
    std::optional<T> optionalKey(fhicl::ParameterSet const& p, std::string const& key)
    {
      if (!p.has_key(key)) return std::nullopt;
      return p.get<T>(key);
    }

    template <typename T>
    std::string listText(std::vector<T> const& v)
    {
      // The separator goes before each element but the first, so 0, 3, 4 becomes "[0, 3, 4]" and
      // an empty vector becomes "[]".
      std::ostringstream os;
      os << '[';
      for (std::size_t i = 0; i < v.size(); ++i)
        os << (i ? ", " : "") << v[i];
      os << ']';
      return os.str();
    }

    // Expected columns of a hit list.
    struct Columns {
      // Each column is checked on its own, and one that is not engaged puts no demand on the hits.
      std::optional<std::vector<std::uint64_t>> times, planes, cells, views;
      std::optional<std::uint64_t> size;

      // Reads from the same table as the expectation that holds it, so times, planes, cells, views
      // and size stand beside tag in the configuration and not in a table of their own.
      explicit Columns(fhicl::ParameterSet const& p)
        : times{optionalKey<std::vector<std::uint64_t>>(p, "times")}
        , planes{optionalKey<std::vector<std::uint64_t>>(p, "planes")}
        , cells{optionalKey<std::vector<std::uint64_t>>(p, "cells")}
        , views{optionalKey<std::vector<std::uint64_t>>(p, "views")}
        , size{optionalKey<std::uint64_t>(p, "size")}
      {}

      // Differences are appended to problems instead of thrown, so that one run shows them all.
      // The text in what leads each line and tells which product it concerns.
      void check(HitList const& hits, std::vector<std::string>& problems, std::string const& what) const
      {
        if (size && hits.size() != *size)
          problems.push_back(what + ": " + std::to_string(hits.size()) + " hits, expected " + std::to_string(*size));
        // Collects the whole column before comparing, so a list that is too long or too short
        // differs just as a wrong value does, and the message can show both columns in full.
        auto compare = [&](std::optional<std::vector<std::uint64_t>> const& want, char const* name, auto get) {
          if (!want) return;
          std::vector<std::uint64_t> got;
          for (DAQHit const& h : hits)
            got.push_back(get(h));
          if (got != *want)
            problems.push_back(what + ": " + name + " " + listText(got) + ", expected " + listText(*want));
        };
        // The braces make the compiler refuse a conversion that could lose part of the value, so a
        // changed type of a hit field would show up when building and not as a wrong comparison.
        compare(times, "times", [](DAQHit const& h) { return std::uint64_t{h.TDC().val}; });
        compare(planes, "planes", [](DAQHit const& h) { return std::uint64_t{h.Plane().val}; });
        compare(cells, "cells", [](DAQHit const& h) { return std::uint64_t{h.Cell().val}; });
        compare(views, "views", [](DAQHit const& h) { return std::uint64_t{h.View().val}; });
      }
    };

    struct HitListExpectation {
      art::InputTag tag;
      Columns columns;
      bool timeOrdered;
      std::optional<art::InputTag> permutationOf;

      explicit HitListExpectation(fhicl::ParameterSet const& p)
        : tag{p.get<art::InputTag>("tag")}
        , columns{p}
        , timeOrdered{p.get<bool>("time_ordered", false)}
        , permutationOf{optionalKey<art::InputTag>(p, "permutation_of")}
      {}
    };

    struct GroupedExpectation {
      art::InputTag tag;
      Columns columns;
      // For n groups these are n + 1 offsets into the flat list: [0, 3, 4, 8, 9] stands for four
      // groups of 3, 1, 4 and 1 hits.
      std::optional<std::vector<std::size_t>> boundaries;
      std::optional<std::uint32_t> nGroups;
      std::optional<art::InputTag> flatEquals;
      // Has two uses. Alone it is the least size for the groups of the checked list; together with
      // selectedFrom it is the threshold that picks groups from that other list.
      std::optional<std::size_t> minGroupSize;
      bool noEmptyGroups;
      std::optional<art::InputTag> selectedFrom;
      std::string keyedBy;
      bool runsOfOneDCM;
      bool dcmsDistinct;

      explicit GroupedExpectation(fhicl::ParameterSet const& p)
        : tag{p.get<art::InputTag>("tag")}
        , columns{p}
        , boundaries{optionalKey<std::vector<std::size_t>>(p, "boundaries")}
        , nGroups{optionalKey<std::uint32_t>(p, "n_groups")}
        , flatEquals{optionalKey<art::InputTag>(p, "flat_equals")}
        , minGroupSize{optionalKey<std::size_t>(p, "min_group_size")}
        , noEmptyGroups{p.get<bool>("no_empty_groups", false)}
        , selectedFrom{optionalKey<art::InputTag>(p, "selected_from")}
        , keyedBy{p.get<std::string>("keyed_by", "TDC")}
        , runsOfOneDCM{p.get<bool>("runs_of_one_dcm", false)}
        , dcmsDistinct{p.get<bool>("dcms_distinct", false)}
      {
        // Thrown while the module is constructed, before an event is read. checkGroupedBy
        // dereferences minGroupSize in its selectedFrom branch without testing it and relies on
        // this check.
        if (selectedFrom && !minGroupSize)
          throw art::Exception(art::errors::Configuration)
            << "HitProductCheck: selected_from needs min_group_size (" << tag << ").";
        // checkGrouped takes whatever is not "DCM" as TDC, so without this test a misspelt key
        // would silently ask for the wrong product type.
        if (keyedBy != "TDC" && keyedBy != "DCM")
          throw art::Exception(art::errors::Configuration)
            << "HitProductCheck: keyed_by must be \"TDC\" or \"DCM\" (" << tag << ").";
      }
    };

    struct SliceExpectation {
      art::InputTag tag;
      Columns columns; // of all lists one after another
      std::optional<std::vector<std::size_t>> sizes;
      std::optional<std::size_t> minLists;
      std::optional<std::size_t> minSize;
      bool planeOrdered;
      // Signed like the step it is compared with, since a step to a lower plane is negative.
      std::optional<long long> maxPlaneStep;
      std::optional<art::InputTag> viewsOf;

      explicit SliceExpectation(fhicl::ParameterSet const& p)
        : tag{p.get<art::InputTag>("tag")}
        , columns{p}
        , sizes{optionalKey<std::vector<std::size_t>>(p, "sizes")}
        , minLists{optionalKey<std::size_t>(p, "min_lists")}
        , minSize{optionalKey<std::size_t>(p, "min_size")}
        , planeOrdered{p.get<bool>("plane_ordered", false)}
        , maxPlaneStep{optionalKey<long long>(p, "max_plane_step")}
        , viewsOf{optionalKey<art::InputTag>(p, "views_of")}
      {}
    };

    std::string name(art::InputTag const& tag) { return tag.encode(); }

    // The lists must agree hit by hit in the same order. The sizes are compared first because this
    // form of std::equal takes its length from a alone and would read past the end of a shorter b.
    bool sameHits(HitList const& a, HitList const& b)
    {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameHit);
    }

  } // namespace

  // Every key HitProductCheck reads.
  constexpr std::string_view kHitProductCheckKeys[]{"events", "hit_lists", "grouped_lists", "slice_lists"};

  // The constructor turns the configuration into expectations, which stay unchanged afterwards.
  // For each event, analyze runs them against the products and gathers the differences, then
  // throws once if there are some. Only seen_ changes between events; endJob compares it with
  // events_.
  class HitProductCheck : public art::EDAnalyzer {
  public:
    explicit HitProductCheck(fhicl::ParameterSet const& pset);

    void analyze(art::Event const& e) override;
    void endJob() override;

  private:
    // The check functions are const and hand their findings back only through problems, so they do
    // not depend on each other and each adds to what the earlier ones found.
    void checkHitList(art::Event const& e, HitListExpectation const& x, std::vector<std::string>& problems) const;
    void checkGrouped(art::Event const& e, GroupedExpectation const& x, std::vector<std::string>& problems) const;
    template <typename VAL>
    void checkGroupedBy(art::Event const& e, GroupedExpectation const& x, std::vector<std::string>& problems) const;
    void checkSlices(art::Event const& e, SliceExpectation const& x, std::vector<std::string>& problems) const;

    std::optional<unsigned long> events_;
    std::vector<HitListExpectation> hitLists_;
    std::vector<GroupedExpectation> groupedLists_;
    std::vector<SliceExpectation> sliceLists_;
    // Counts the calls of analyze, including one that ends in a throw.
    unsigned long seen_{0};
  };

  // A new top-level key must also be added to kHitProductCheckKeys, because that list is what
  // checkedModuleConfig is given to go by.
  HitProductCheck::HitProductCheck(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kHitProductCheckKeys)}
    , events_{optionalKey<unsigned long>(pset, "events")}
  {
    // A list that is left out defaults to empty and adds no checks. The expectations are built
    // here, so a missing tag or a value of the wrong type stops the job before the first event.
    for (auto const& p : pset.get<std::vector<fhicl::ParameterSet>>("hit_lists", {}))
      hitLists_.emplace_back(p);
    for (auto const& p : pset.get<std::vector<fhicl::ParameterSet>>("grouped_lists", {}))
      groupedLists_.emplace_back(p);
    // Read from the module's own table, on the same level as hit_lists and grouped_lists.
    for (auto const& p : pset.get<std::vector<fhicl::ParameterSet>>("slice_lists", {}))
      sliceLists_.emplace_back(p);
  }

  void HitProductCheck::checkHitList(art::Event const& e,
                                     HitListExpectation const& x,
                                     std::vector<std::string>& problems) const
  {
    // getValidHandle throws when the event holds no such product, so a wrong tag ends the check
    // with art's own exception and not with a line in problems.
    HitList const& hits = *e.getValidHandle<HitList>(x.tag);
    std::string const what = name(x.tag);
    x.columns.check(hits, problems, what);
    if (x.timeOrdered) {
      // Finds the first hit that sorts before its predecessor: times 1, 5, 3 are reported at hit
      // 2. Hits that compare equal may stand in either order.
      auto const it = std::is_sorted_until(hits.begin(), hits.end(), CompareDAQHit<TDC>{});
      if (it != hits.end())
        problems.push_back(what + ": not in time order at hit " + std::to_string(it - hits.begin()));
    }
    if (x.permutationOf) {
      // The products in the event are read-only, so copies are sorted. Once both are in the same
      // field order, an element by element comparison tells whether they hold the same hits, and
      // repeated hits count: two equal hits on one side need two on the other. Hits equal in all
      // fields are interchangeable here, so an unstable sort is enough.
      HitList a = hits;
      HitList b = *e.getValidHandle<HitList>(*x.permutationOf);
      auto const byFields = [](DAQHit const& l, DAQHit const& r) { return fields(l) < fields(r); };
      std::sort(a.begin(), a.end(), byFields);
      std::sort(b.begin(), b.end(), byFields);
      if (!sameHits(a, b)) problems.push_back(what + ": not the hits of " + name(*x.permutationOf) + " reordered");
    }
  }

  void HitProductCheck::checkGrouped(art::Event const& e,
                                     GroupedExpectation const& x,
                                     std::vector<std::string>& problems) const
  {
    // The key type is part of the product's C++ type, by which the event looks it up, so the
    // configured string has to be turned into a template argument here.
    if (x.keyedBy == "DCM")
      checkGroupedBy<DCM>(e, x, problems);
    else
      checkGroupedBy<TDC>(e, x, problems);
  }

  // Runs the same checks for either key type. The group sizes are first added up to boundaries,
  // and the later checks build on these having stayed within the flat list.
  template <typename VAL>
  void HitProductCheck::checkGroupedBy(art::Event const& e,
                                       GroupedExpectation const& x,
                                       std::vector<std::string>& problems) const
  {
    auto const& list = *e.getValidHandle<GroupedHitList<VAL>>(x.tag);
    std::string const what = name(x.tag);
    HitList const& flat = list.get();
    x.columns.check(flat, problems, what);

    // Boundaries as the group sizes imply them, each group against the flat list.
    std::vector<std::size_t> implied;
    std::uint32_t const n = list.n_groups();
    // Without groups implied stays empty; otherwise it starts at 0 and gains one entry per group.
    // Sizes 3, 1, 4, 1 give 0, 3, 4, 8, 9.
    if (n > 0) implied.push_back(0);
    for (std::uint32_t g = 0; g < n; ++g) {
      std::size_t const low = implied.back();
      std::size_t const size = list.group_size(g);
      implied.push_back(low + size);
      // Must come before the iterators are formed, since a range past flat.end() is undefined.
      // With 9 hits, a group of 2 starting at 8 would end at 10. The remaining checks of this list
      // are given up, because they would rest on groups that do not fit.
      if (low + size > flat.size()) {
        problems.push_back(what + ": group " + std::to_string(g) + " runs past the hits");
        return;
      }
      auto const first = flat.begin() + static_cast<long>(low);
      // Compares what get(g) hands out with a copy of the stretch of the flat list, so a group
      // with the right size but the wrong hits or order is found too.
      if (!sameHits(list.get(g), HitList(first, first + static_cast<long>(size))))
        problems.push_back(what + ": get(" + std::to_string(g) + ") differs from the flat hits it should cover");
      // Left out when selectedFrom is set: a group that is too small then shows up in the
      // comparison with the selected groups further down, which holds no such group.
      if (x.minGroupSize && !x.selectedFrom && size < *x.minGroupSize)
        problems.push_back(what + ": group " + std::to_string(g) + " holds " + std::to_string(size) +
                           " hits, fewer than " + std::to_string(*x.minGroupSize));
      if (x.noEmptyGroups && size == 0) problems.push_back(what + ": group " + std::to_string(g) + " is empty");
    }
    // Testing n first keeps back() away from an empty vector. Overruns have already returned
    // above, so what is found here are hits left over after the last group.
    if (n > 0 && implied.back() != flat.size())
      problems.push_back(what + ": the groups cover " + std::to_string(implied.back()) + " of " +
                         std::to_string(flat.size()) + " hits");

    if (x.boundaries) {
      // [] and [0] both mean: no groups, no hits.
      auto want = *x.boundaries;
      // Brings both spellings to the empty form that implied has when there are no groups. A
      // single empty group is something else: it gives [0, 0].
      if (want.size() == 1 && want[0] == 0) want.clear();
      // With no groups implied is empty even if the flat list holds hits, so equal boundaries
      // alone would not prove that there are none; the second condition covers that case.
      if (implied != want || (want.empty() && !flat.empty()))
        problems.push_back(what + ": boundaries " + listText(implied) + " (" + std::to_string(flat.size()) +
                           " hits), expected " + listText(*x.boundaries));
    }
    if (x.nGroups && n != *x.nGroups)
      problems.push_back(what + ": " + std::to_string(n) + " groups, expected " + std::to_string(*x.nGroups));
    if (x.flatEquals && !sameHits(flat, *e.getValidHandle<HitList>(*x.flatEquals)))
      problems.push_back(what + ": the flat hits differ from " + name(*x.flatEquals));
    if (x.runsOfOneDCM || x.dcmsDistinct) {
      // One entry per group that has hits, in group order, so that back() is the DCM of the group
      // before.
      std::vector<std::uint32_t> groupDCMs;
      for (std::uint32_t g = 0; g < n; ++g) {
        HitList const group = list.get(g);
        // An empty group has no first hit to take a DCM from, and calling front() on it would be
        // undefined.
        if (group.empty()) continue;
        std::uint32_t const dcm = group.front().getDCM().val;
        if (x.runsOfOneDCM) {
          // The first hit's DCM stands for the group. The loop stops at the first hit that
          // disagrees, which gives at most one such line per group.
          for (DAQHit const& h : group)
            if (h.getDCM().val != dcm) {
              problems.push_back(what + ": group " + std::to_string(g) + " holds hits of DCMs " +
                                 std::to_string(dcm) + " and " + std::to_string(h.getDCM().val));
              break;
            }
          // Two neighbours with the same DCM mean that one run was cut in two.
          if (!groupDCMs.empty() && groupDCMs.back() == dcm)
            problems.push_back(what + ": groups " + std::to_string(g - 1) + " and " + std::to_string(g) +
                               " are both of DCM " + std::to_string(dcm));
        }
        groupDCMs.push_back(dcm);
      }
      if (x.dcmsDistinct) {
        // adjacent_find sees only neighbours, so equal numbers must be brought together first.
        // DCMs 4, 7, 4 pass the neighbour test above but become 4, 4, 7 here and are reported.
        // Sorting has to wait until the loop is done, since the loop needs group order. Only the
        // lowest repeated DCM is named.
        std::sort(groupDCMs.begin(), groupDCMs.end());
        auto const twice = std::adjacent_find(groupDCMs.begin(), groupDCMs.end());
        if (twice != groupDCMs.end())
          problems.push_back(what + ": DCM " + std::to_string(*twice) + " reads more than one group");
      }
    }
    if (x.selectedFrom) {
      // The source list is always read as grouped by TDC, whatever keyed_by says about the list
      // being checked.
      auto const& from = *e.getValidHandle<GroupedHitList<TDC>>(*x.selectedFrom);
      std::vector<HitList> want, got;
      // Rebuilds the selection independently from the source. With sizes 3, 1, 4, 1 and a
      // threshold of 3, the groups of 3 and 4 hits are wanted, in that order; a group of exactly
      // the threshold is kept.
      for (std::uint32_t g = 0; g < from.n_groups(); ++g)
        if (from.group_size(g) >= *x.minGroupSize) want.push_back(from.get(g));
      for (std::uint32_t g = 0; g < n; ++g)
        got.push_back(list.get(g));
      // This form of std::equal takes both ends, so a missing or extra group is a difference as
      // well. Whole groups are compared through sameHits.
      if (!std::equal(want.begin(), want.end(), got.begin(), got.end(), sameHits))
        problems.push_back(what + ": not the groups of " + name(*x.selectedFrom) + " with at least " +
                           std::to_string(*x.minGroupSize) + " hits (" + std::to_string(got.size()) +
                           " groups, expected " + std::to_string(want.size()) + ")");
    }
  }

  void HitProductCheck::checkSlices(art::Event const& e,
                                    SliceExpectation const& x,
                                    std::vector<std::string>& problems) const
  {
    auto const& lists = *e.getValidHandle<std::vector<HitList>>(x.tag);
    std::string const what = name(x.tag);
    // Gathers the hits of all lists in list order, so that the columns can be checked in one go;
    // their size is thus the total number of hits, not the number of lists.
    HitList all;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      HitList const& l = lists[i];
      all.insert(all.end(), l.begin(), l.end());
      sizes.push_back(l.size());
      std::string const which = what + ": list " + std::to_string(i);
      if (x.minSize && l.size() < *x.minSize)
        problems.push_back(which + " holds " + std::to_string(l.size()) + " hits, fewer than " +
                           std::to_string(*x.minSize));
      // Starts at the second hit, so empty lists and lists of one hit have no step to check.
      for (std::size_t k = 1; k < l.size(); ++k) {
        // Widened to a signed type before subtracting, so that going from plane 7 to plane 3 gives
        // -4 and not a huge unsigned number.
        long long const step = static_cast<long long>(l[k].Plane().val) - l[k - 1].Plane().val;
        // Hits on the same plane give step 0 and count as ordered. Either kind of failure ends the
        // loop, so a list reports only its first bad step.
        if (x.planeOrdered && step < 0) {
          problems.push_back(which + ": not in plane order at hit " + std::to_string(k));
          break;
        }
        // The limit itself is allowed: with max_plane_step 4, a step of 4 passes and a step of 5
        // is reported.
        if (x.maxPlaneStep && step > *x.maxPlaneStep) {
          problems.push_back(which + ": plane step " + std::to_string(step) + " at hit " + std::to_string(k));
          break;
        }
      }
    }
    x.columns.check(all, problems, what);
    if (x.minLists && lists.size() < *x.minLists)
      problems.push_back(what + ": " + std::to_string(lists.size()) + " lists, expected at least " +
                         std::to_string(*x.minLists));
    // An exact comparison that also fixes the number of lists; an empty list appears as a 0.
    if (x.sizes && sizes != *x.sizes)
      problems.push_back(what + ": sizes " + listText(sizes) + ", expected " + listText(*x.sizes));
    if (x.viewsOf) {
      auto const& slices = *e.getValidHandle<std::vector<HitList>>(*x.viewsOf);
      // Each slice adds two lists, even when one of them is empty. Leaving out empty ones would
      // shift the later lists and break the pairing of 2i and 2i + 1 with slice i.
      std::vector<HitList> want;
      for (HitList const& s : slices) {
        HitList xs, ys;
        // Both operands are lvalues of the same type, so the conditional yields the list itself
        // and push_back fills xs or ys, not a temporary. Views 1, 2, 1 put the first and third hit
        // in xs and the second in ys; a view other than 1 goes to ys.
        for (DAQHit const& h : s)
          (h.View().val == 1 ? xs : ys).push_back(h);
        want.push_back(std::move(xs));
        want.push_back(std::move(ys));
      }
      if (!std::equal(want.begin(), want.end(), lists.begin(), lists.end(), sameHits))
        problems.push_back(what + ": not the views of " + name(*x.viewsOf) + " (" + std::to_string(lists.size()) +
                           " lists, expected " + std::to_string(want.size()) + ")");
    }
  }

  // Runs all expectations before judging the event, so the exception carries one line for each
  // difference found and not just the first.
  void HitProductCheck::analyze(art::Event const& e)
  {
    ++seen_;
    std::vector<std::string> problems;
    for (auto const& x : hitLists_)
      checkHitList(e, x, problems);
    for (auto const& x : groupedLists_)
      checkGrouped(e, x, problems);
    for (auto const& x : sliceLists_)
      checkSlices(e, x, problems);
    if (problems.empty()) return;
    cet::exception failure{"HitProductCheck"};
    failure << "event " << e.id() << ":";
    for (auto const& p : problems)
      failure << "\n  " << p;
    throw failure;
  }

  // The comparisons happen only in analyze, so a job that reads no events, or too few, would
  // otherwise end without complaint. Without the events key the count is not checked.
  void HitProductCheck::endJob()
  {
    if (events_ && seen_ != *events_)
      throw cet::exception("HitProductCheck") << "checked " << seen_ << " events, expected " << *events_;
  }

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::HitProductCheck)
