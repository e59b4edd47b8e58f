// The event's product store without a job: products of several processes
// under one label, associations put already wrapped (as the input source
// does), references into stored products, the walk that output modules
// use, and the list of every product the job can hold.

#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Persistency/Common/Wrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

  using Ints = std::vector<int>;
  using Doubles = std::vector<double>;

  // Sets the job's process name for one test and restores it.
  class ProcessName {
  public:
    // The member initializer runs before the body, so saved_ holds the name that was in force
    // before this object changed it.
    explicit ProcessName(std::string name) : saved_{art::detail::processName()}
    {
      art::detail::setProcessName(std::move(name));
    }
    // Runs on every way out of the test, including the early return of a failed ASSERT, so the
    // name does not leak into later tests.
    ~ProcessName() { art::detail::setProcessName(saved_); }

  private:
    std::string saved_;
  };

  std::unique_ptr<art::EDProduct> wrapped(Ints v)
  {
    return std::make_unique<art::Wrapper<Ints>>(std::make_unique<Ints>(std::move(v)));
  }

  // The first element of the std::vector<int> that find() gives, -1 when none.
  int found(art::Principal const& p, std::string const& process, art::ProductID* id = nullptr)
  {
    // The cast is right only because the type asked for is the type cast to. A vector that is
    // found must not be empty, since front() is called on it. Callers store indices from 0 up, so
    // -1 cannot be mistaken for a stored value.
    auto const* v = static_cast<Ints const*>(p.find(typeid(Ints), "make", "", id, process));
    return v == nullptr ? -1 : v->front();
  }

  TEST(PrincipalProcesses, FindsTheProductOfTheProcessAskedForElseTheNewest)
  {
    ProcessName const now{"NOW"};
    struct Case {
      char const* name;
      std::vector<std::string> processes;  // put in this order; product i holds {i}
      std::string asked;
      int expected;  // index of the product found, -1 none
    };
    // With no process asked for, this job's product wins wherever it was put: {"NOW", "OLD"} gives
    // 0 and {"OLD", "NOW"} gives 1. Without one, the last put wins, so {"OLDEST", "OLD"} gives 1.
    // A process asked for by name has no fallback: "OTHER" gives -1 although two products are
    // held.
    std::vector<Case> const cases{
      {"OnlyThisJob", {"NOW"}, "", 0},
      {"ThisJobBeforeTheFile", {"NOW", "OLD"}, "", 0},
      {"ThisJobAfterTheFile", {"OLD", "NOW"}, "", 1},
      {"NewestOfTheFile", {"OLDEST", "OLD"}, "", 1},
      {"ProcessAskedFor", {"OLD", "NOW"}, "OLD", 0},
      {"ThisProcessAskedFor", {"NOW", "OLD"}, "NOW", 0},
      {"ProcessNotHeld", {"OLD", "NOW"}, "OTHER", -1},
      {"ThisProcessNotHeld", {"OLD"}, "NOW", -1},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      // A new store for each case keeps the products of one case out of the lookups of the next.
      art::Principal p;
      for (std::size_t i = 0; i != c.processes.size(); ++i)
        p.putWrapped(wrapped({static_cast<int>(i)}), "make", "", c.processes[i],
                     art::ProductID{static_cast<art::ProductID::value_type>(i + 1)});
      // Product i was put with id i + 1, so a case that expects index 1 must report id 2. The id
      // is compared only when a product is expected.
      art::ProductID id;
      EXPECT_EQ(found(p, c.asked, &id), c.expected);
      if (c.expected >= 0) {
        EXPECT_EQ(id, art::ProductID{static_cast<art::ProductID::value_type>(c.expected + 1)});
      }
    }
  }

  TEST(PrincipalProcesses, PutProductsCarryThisJobsProcess)
  {
    ProcessName const now{"NOW"};
    art::Principal p;
    // No process is passed here, so the "NOW" expected below can only come from the job's process
    // name.
    p.put(std::make_unique<Ints>(Ints{5}), "make", "a", art::ProductID{3});
    std::vector<std::string> seen;
    p.forEachProduct([&](art::detail::ProductInfo const& info, art::EDProduct const& product) {
      EXPECT_EQ(*info.type, typeid(Ints));
      EXPECT_EQ(product.productType(), typeid(Ints));
      seen.push_back(info.label + ":" + info.instance + ":" + info.process + ":" + std::to_string(info.id.value()));
    });
    // Comparing the whole list also shows that the walk visits the product exactly once.
    EXPECT_EQ(seen, std::vector<std::string>{"make:a:NOW:3"});
  }

  TEST(PrincipalAssociations, WrappedAssociationIsServedFromBothSidesAndWalkedOnce)
  {
    ProcessName const now{"NOW"};
    art::Principal p;
    art::ProductID const ints{1}, doubles{2}, assns{3};
    p.putWrapped(std::make_unique<art::Wrapper<Ints>>(std::make_unique<Ints>(Ints{10, 11, 12})), "make", "", "OLD",
                 ints);
    p.putWrapped(std::make_unique<art::Wrapper<Doubles>>(std::make_unique<Doubles>(Doubles{0.5, 1.5})), "make", "",
                 "OLD", doubles);
    auto a = std::make_unique<art::Assns<int, double>>();
    // The entries run against the element order, so mixing up entry position and key would show:
    // entry 0 joins 12 (key 2) with 1.5 (key 1), entry 1 joins 10 with 0.5. Each Ptr gets the
    // store as its getter and resolves through it.
    a->addSingle(art::Ptr<int>{ints, 2, &p}, art::Ptr<double>{doubles, 1, &p});
    a->addSingle(art::Ptr<int>{ints, 0, &p}, art::Ptr<double>{doubles, 0, &p});
    p.putWrapped(std::make_unique<art::Wrapper<art::Assns<int, double>>>(std::move(a)), "assoc", "", "OLD", assns);

    using Back = art::Assns<double, int>;
    // Only the int-to-double association was put; this asks for the opposite type under the same
    // label.
    auto const* back = static_cast<Back const*>(p.find(typeid(Back), "assoc", ""));
    ASSERT_NE(back, nullptr) << "the other side of the association is not served";
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ(*(*back)[0].first, 1.5);
    EXPECT_EQ(*(*back)[0].second, 12);
    EXPECT_EQ(*(*back)[1].first, 0.5);
    EXPECT_EQ(*(*back)[1].second, 10);

    std::vector<std::string> walked;
    // The walk comes after the lookup of the other side, so it would also notice if serving that
    // side had added a product to the store.
    p.forEachProduct([&](art::detail::ProductInfo const& info, art::EDProduct const&) {
      walked.push_back(info.label + ":" + info.process);
      EXPECT_NE(*info.type, typeid(art::Assns<double, int>)) << "the other side is walked as a product";
    });
    EXPECT_EQ(walked, (std::vector<std::string>{"make:OLD", "make:OLD", "assoc:OLD"}));
  }

  TEST(PrincipalReferences, PtrResolvesToTheStoredElementOnlyWithItsTypeAndKey)
  {
    art::Principal p;
    art::ProductID const id{4};
    p.put(std::make_unique<Ints>(Ints{7, 8, 9}), "make", "", id);
    auto const* stored = static_cast<Ints const*>(p.find(typeid(Ints), "make", ""));
    ASSERT_NE(stored, nullptr);

    art::Ptr<int> const good{id, 1, &p};
    // Addresses are compared, not values, so a Ptr that resolved to a copy holding the same 8
    // would fail.
    EXPECT_EQ(good.get(), &(*stored)[1]);
    EXPECT_EQ(good.refCore().id(), id);
    EXPECT_EQ(good.refCore().productGetter(), &p);
    // The product holds three elements, so 2 is the last valid key and 3 is the first one outside.
    EXPECT_EQ((art::Ptr<int>{id, 3, &p}.get()), nullptr) << "key past the end";
    EXPECT_EQ((art::Ptr<long>{id, 1, &p}.get()), nullptr) << "another element type";
    EXPECT_EQ((art::Ptr<int>{art::ProductID{5}, 1, &p}.get()), nullptr) << "another product";
    EXPECT_TRUE((art::Ptr<int>{}.isNull()));
  }

  TEST(AssnsWithData, SwappedKeepsEachEntrysDatum)
  {
    art::Principal p;
    art::Assns<int, double, std::string> a;
    // No products with ids 1 and 2 are put in the store, so these Ptrs are never dereferenced; the
    // test reads only keys and data.
    a.addSingle(art::Ptr<int>{art::ProductID{1}, 0, &p}, art::Ptr<double>{art::ProductID{2}, 3, &p}, "first");
    a.addSingle(art::Ptr<int>{art::ProductID{1}, 4, &p}, art::Ptr<double>{art::ProductID{2}, 5, &p}, "second");
    auto const b = a.swapped();
    static_assert(std::is_same_v<decltype(b), art::Assns<double, int, std::string> const>);
    ASSERT_EQ(b.size(), 2u);
    // Entry 1 was added as int key 4 and double key 5; after the swap the double comes first,
    // while "second" stays at index 1.
    EXPECT_EQ(b[1].first.key(), 5u);
    EXPECT_EQ(b[1].second.key(), 4u);
    EXPECT_EQ(b.data(0), "first");
    EXPECT_EQ(b.data(1), "second");
  }

  TEST(JobProducts, ListsTheSourcesThenEachModulesDeclarationsAsThisJobs)
  {
    ProcessName const now{"NOW"};
    // Source declarations live outside any object of this test, so earlier ones must go before the
    // exact list below can be compared.
    art::detail::clearSourceProducts();
    auto const fromSource = art::detail::declareSourceProduct(typeid(Doubles), "daq", "raw");
    auto const again = art::detail::declareSourceProduct(typeid(Doubles), "daq", "raw");
    EXPECT_EQ(again, fromSource) << "a second declaration makes another product";
    art::detail::declareSourceProduct(std::type_index{typeid(long)}, "untyped", "");  // no type_info: not listed
    art::ProductRegistryHelper helper;
    auto const second = helper.reconstitutes<Ints>("daq", "");

    // The module context is filled in by hand, with no module constructed. In the listing the
    // label "sorter" comes from the context and the instance "sorted" from the declaration.
    art::detail::ModuleContext module{"sorter", "Sorter", {}};
    module.declarations.push_back(
      {typeid(Ints), typeid(Ints), "sorted", "std::vector<int>", art::ProductID{90}, &typeid(Ints)});

    std::vector<std::string> listed;
    for (auto const& info : art::detail::jobProducts({&module})) {
      // Must stop the test on null, because the next statement dereferences the type.
      ASSERT_NE(info.type, nullptr);
      listed.push_back(art::detail::friendlyTypeName(*info.type) + " " + info.label + ":" + info.instance + ":" +
                       info.process + " " + std::to_string(info.id.value()));
    }
    // Four source declarations give two lines: the repeated "raw" shares its first id and the
    // untyped one is left out. The empty instance of the second shows as "daq::NOW".
    EXPECT_EQ(listed, (std::vector<std::string>{
                        "std::vector<double> daq:raw:NOW " + std::to_string(fromSource.value()),
                        "std::vector<int> daq::NOW " + std::to_string(second.value()),
                        "std::vector<int> sorter:sorted:NOW 90",
                      }));
    // Leaves no source declarations behind for tests that run later in the same process.
    art::detail::clearSourceProducts();
  }

}
