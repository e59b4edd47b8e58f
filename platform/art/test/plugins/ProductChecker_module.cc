// Test analyzer: compares what the event holds with the expectations in its
// own configuration and throws cet::exception("Check") on any difference.
//
//   check: {
//     module_type: ProductChecker
//     expectedEvents: [1, 2, 3]   # event numbers seen, in order (checked at endJob)
//     expectedRun: 1  expectedSubRun: 0
//     ints: [ { tag: "make:a"  values: [1, 2]  offsetByEvent: true
//               events: [1, 3] } ]  # present on exactly these events (every event without `events`)
//     absent: [ "other:b" ]       # std::vector<int> products that must never be there
//     assns: [ { tag: "assoc"  left: "assoc:ints"  right: "assoc:doubles"
//                pairs: [[0, 1], [0, 2], [2, 0]]
//                findOneFromLeft: false     # use FindOneP on the left even with several partners
//                unrelated: "other:ints" } ]  # ints that the association does not refer to
//   }
//
// Associations are read from both sides with FindOneP (on a side whose
// elements have at most one partner) and FindManyP, from handles and from
// vectors of Ptrs; every Ptr must resolve to the very element that the
// handle shows.  At the end of the job it prints
// "ProductChecker <label>: events=N".

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/FindManyP.h"
#include "art/Framework/Core/FindOneP.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/InputTag.h"
#include "cetlib/exception.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace arttest {

  namespace {
    using Keys = std::vector<std::vector<std::size_t>>;

    template <typename T>
    std::string show(std::vector<T> const& v)
    {
      std::ostringstream os;
      os << '[';
      for (std::size_t i = 0; i != v.size(); ++i)
        os << (i ? ", " : "") << v[i];
      os << ']';
      return os.str();
    }

    bool atMostOne(Keys const& keys)
    {
      return std::all_of(keys.begin(), keys.end(), [](auto const& k) { return k.size() <= 1; });
    }

    // `ptr` must be the element `key` of the product behind `target`, and
    // resolve to the element stored in the event.
    template <typename B, typename H>
    void checkPtr(art::Ptr<B> const& ptr, std::size_t key, H const& target, std::string const& what)
    {
      if (ptr.isNull() || ptr.key() != key || ptr.id() != target.id())
        throw cet::exception("Check") << what << ": Ptr (" << ptr.id() << ", " << ptr.key() << ") should be ("
                                      << target.id() << ", " << key << ")";
      if (ptr.get() != &(*target)[key])
        throw cet::exception("Check") << what << ": Ptr to element " << key
                                      << " does not resolve to the element held in the event";
      if (*ptr != (*target)[key] || &*ptr != &(*target)[key])
        throw cet::exception("Check") << what << ": dereferencing the Ptr to element " << key
                                      << " gives another object";
    }

    template <typename B, typename H>
    void checkMany(art::FindManyP<B> const& found, Keys const& expected, H const& target, std::string const& what)
    {
      if (found.size() != expected.size())
        throw cet::exception("Check") << what << ": " << found.size() << " entries, expected " << expected.size();
      for (std::size_t i = 0; i != expected.size(); ++i) {
        auto const& ptrs = found.at(i);
        std::vector<std::size_t> keys;
        for (auto const& p : ptrs)
          keys.push_back(p.key());
        if (keys != expected[i])
          throw cet::exception("Check") << what << ": element " << i << " is associated with " << show(keys)
                                        << ", expected " << show(expected[i]);
        for (std::size_t k = 0; k != ptrs.size(); ++k)
          checkPtr(ptrs[k], expected[i][k], target, what);
      }
    }

    template <typename B, typename H>
    void checkOne(art::FindOneP<B> const& found, Keys const& expected, H const& target, std::string const& what)
    {
      if (found.size() != expected.size())
        throw cet::exception("Check") << what << ": " << found.size() << " entries, expected " << expected.size();
      for (std::size_t i = 0; i != expected.size(); ++i) {
        auto const& ptr = found.at(i);
        if (expected[i].empty()) {
          if (!ptr.isNull())
            throw cet::exception("Check") << what << ": element " << i << " should have no partner, has "
                                          << ptr.key();
          continue;
        }
        checkPtr(ptr, expected[i].front(), target, what);
      }
    }

    // The same keys for a list of sources picked by `order`.
    Keys pick(Keys const& keys, std::vector<std::size_t> const& order)
    {
      Keys out;
      for (auto const i : order)
        out.push_back(keys[i]);
      return out;
    }

    // Every index of a collection of size n, last first, and the first one
    // twice (a source may appear more than once).
    std::vector<std::size_t> reversedWithRepeat(std::size_t n)
    {
      std::vector<std::size_t> order;
      for (std::size_t i = n; i-- > 0;)
        order.push_back(i);
      if (n != 0) order.push_back(0);
      return order;
    }
  }

  class ProductChecker : public art::EDAnalyzer {
  public:
    explicit ProductChecker(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}
      , ints_{pset.get<std::vector<fhicl::ParameterSet>>("ints", {})}
      , absent_{pset.get<std::vector<art::InputTag>>("absent", {})}
      , assns_{pset.get<std::vector<fhicl::ParameterSet>>("assns", {})}
    {
      std::vector<unsigned> events;
      if (pset.get_if_present("expectedEvents", events)) expectedEvents_ = events;
      unsigned n{};
      if (pset.get_if_present("expectedRun", n)) expectedRun_ = n;
      if (pset.get_if_present("expectedSubRun", n)) expectedSubRun_ = n;
      for (auto const& cfg : ints_)  // fail at construction on a bad entry
        (void)cfg.get<art::InputTag>("tag"), (void)cfg.get<std::vector<int>>("values");
    }

    void analyze(art::Event const& e) override
    {
      seen_.push_back(e.event());
      if (expectedRun_ && e.run() != *expectedRun_)
        throw cet::exception("Check") << "event " << e.event() << " is in run " << e.run() << ", expected "
                                      << *expectedRun_;
      if (expectedSubRun_ && e.subRun() != *expectedSubRun_)
        throw cet::exception("Check") << "event " << e.event() << " is in subrun " << e.subRun() << ", expected "
                                      << *expectedSubRun_;
      for (auto const& cfg : ints_)
        checkInts(e, cfg);
      for (auto const& tag : absent_) {
        art::Handle<std::vector<int>> h;
        if (e.getByLabel(tag, h) || h.isValid() || !h.failedToGet())
          throw cet::exception("Check") << "event " << e.event() << ": product " << tag.encode()
                                        << " should be absent";
      }
      for (auto const& cfg : assns_)
        checkAssns(e, cfg);
    }

    void endJob() override
    {
      std::cout << "ProductChecker " << context().label << ": events=" << seen_.size() << '\n';
      if (expectedEvents_ && seen_ != *expectedEvents_)
        throw cet::exception("Check") << "events seen " << show(seen_) << ", expected " << show(*expectedEvents_);
    }

  private:
    void checkInts(art::Event const& e, fhicl::ParameterSet const& cfg) const
    {
      auto const tag = cfg.get<art::InputTag>("tag");
      auto const events = cfg.get<std::vector<unsigned>>("events", {});
      bool const wanted =
        !cfg.has_key("events") || std::find(events.begin(), events.end(), e.event()) != events.end();
      art::Handle<std::vector<int>> h;
      bool const found = e.getByLabel(tag, h);
      if (found != h.isValid() || found == h.failedToGet())
        throw cet::exception("Check") << "handle state disagrees with getByLabel for " << tag.encode();
      if (found != wanted)
        throw cet::exception("Check") << "event " << e.event() << ": product " << tag.encode() << " is "
                                      << (found ? "present" : "absent") << ", expected "
                                      << (wanted ? "present" : "absent");
      if (!found) return;
      auto expected = cfg.get<std::vector<int>>("values");
      if (cfg.get<bool>("offsetByEvent", false))
        for (auto& v : expected)
          v += static_cast<int>(e.event());
      if (*h != expected)
        throw cet::exception("Check") << "event " << e.event() << ": product " << tag.encode() << " holds "
                                      << show(*h) << ", expected " << show(expected);
    }

    void checkAssns(art::Event const& e, fhicl::ParameterSet const& cfg) const
    {
      auto const tag = cfg.get<art::InputTag>("tag");
      auto const left = e.getValidHandle<std::vector<int>>(cfg.get<art::InputTag>("left"));
      auto const right = e.getValidHandle<std::vector<double>>(cfg.get<art::InputTag>("right"));
      auto const pairs = cfg.get<std::vector<std::vector<std::size_t>>>("pairs");
      Keys rightsOf(left->size()), leftsOf(right->size());
      for (auto const& p : pairs) {
        rightsOf.at(p.at(0)).push_back(p.at(1));
        leftsOf.at(p.at(1)).push_back(p.at(0));
      }
      std::string const where = "association " + tag.encode();

      // FindOneP first: used where every element has at most one partner.
      if (cfg.get<bool>("findOneFromLeft", false) || atMostOne(rightsOf))
        checkOne(art::FindOneP<double>{left, e, tag}, rightsOf, right, where + " FindOneP from the ints");
      if (atMostOne(leftsOf)) {
        checkOne(art::FindOneP<int>{right, e, tag}, leftsOf, left, where + " FindOneP from the doubles");
        std::vector<art::Ptr<double>> ptrs;
        auto const order = reversedWithRepeat(right->size());
        for (auto const i : order)
          ptrs.emplace_back(right, i);
        checkOne(art::FindOneP<int>{ptrs, e, tag}, pick(leftsOf, order), left,
                 where + " FindOneP from Ptrs to the doubles");
      }

      checkMany(art::FindManyP<double>{left, e, tag}, rightsOf, right, where + " FindManyP from the ints");
      checkMany(art::FindManyP<int>{right, e, tag}, leftsOf, left, where + " FindManyP from the doubles");
      std::vector<art::Ptr<int>> ptrs;
      auto const order = reversedWithRepeat(left->size());
      for (auto const i : order)
        ptrs.emplace_back(left, i);
      checkMany(art::FindManyP<double>{ptrs, e, tag}, pick(rightsOf, order), right,
                where + " FindManyP from Ptrs to the ints");

      // Elements of another int collection have no partners, even where
      // their indices match entries of the association.
      if (cfg.has_key("unrelated")) {
        auto const other = e.getValidHandle<std::vector<int>>(cfg.get<art::InputTag>("unrelated"));
        checkMany(art::FindManyP<double>{other, e, tag}, Keys(other->size()), right,
                  where + " FindManyP from an unrelated collection");
      }

      // The product itself, from both directions, in entry order.
      auto const forward = e.getValidHandle<art::Assns<int, double>>(tag);
      auto const backward = e.getValidHandle<art::Assns<double, int>>(tag);
      if (forward->size() != pairs.size() || backward->size() != pairs.size())
        throw cet::exception("Check") << where << ": sizes " << forward->size() << " and " << backward->size()
                                      << ", expected " << pairs.size();
      for (std::size_t i = 0; i != pairs.size(); ++i) {
        checkPtr((*forward)[i].first, pairs[i][0], left, where + " entry (left side)");
        checkPtr((*forward)[i].second, pairs[i][1], right, where + " entry (right side)");
        checkPtr((*backward)[i].first, pairs[i][1], right, where + " swapped entry (left side)");
        checkPtr((*backward)[i].second, pairs[i][0], left, where + " swapped entry (right side)");
      }
    }

    std::vector<fhicl::ParameterSet> ints_;
    std::vector<art::InputTag> absent_;
    std::vector<fhicl::ParameterSet> assns_;
    std::optional<std::vector<unsigned>> expectedEvents_;
    std::optional<unsigned> expectedRun_;
    std::optional<unsigned> expectedSubRun_;
    std::vector<unsigned> seen_;
  };

}

DEFINE_ART_MODULE(arttest::ProductChecker)
