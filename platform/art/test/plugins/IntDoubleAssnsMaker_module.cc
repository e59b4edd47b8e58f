// Test producer: puts a std::vector<int> ("ints" instance), a
// std::vector<double> ("doubles" instance) and an art::Assns<int, double>
// between their elements.  The association is built from Ptrs made before
// either collection is put (getProductID + productGetter), so they must
// resolve once the products are in the event.
//
//   assoc: { module_type: IntDoubleAssnsMaker
//            ints: [10, 20, 30]  doubles: [0.5, 1.5, 2.5, 3.5]
//            pairs: [[0, 1], [0, 2], [2, 0]]   # (int index, double index) in entry order
//            instance: ""         # instance of the association
//            putAssns: true }

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "cetlib/exception.h"

#include <memory>
#include <string>
#include <vector>

namespace arttest {

  class IntDoubleAssnsMaker : public art::EDProducer {
  public:
    explicit IntDoubleAssnsMaker(fhicl::ParameterSet const& pset)
      : art::EDProducer{pset}
      , ints_{pset.get<std::vector<int>>("ints")}
      , doubles_{pset.get<std::vector<double>>("doubles")}
      , pairs_{pset.get<std::vector<std::vector<std::size_t>>>("pairs")}
      , instance_{pset.get<std::string>("instance", "")}
      , putAssns_{pset.get<bool>("putAssns", true)}
    {
      for (auto const& p : pairs_)
        if (p.size() != 2 || p[0] >= ints_.size() || p[1] >= doubles_.size())
          throw cet::exception("Configuration") << "IntDoubleAssnsMaker: a pair is not two valid indices";
      produces<std::vector<int>>("ints");
      produces<std::vector<double>>("doubles");
      produces<art::Assns<int, double>>(instance_);
    }

    void produce(art::Event& e) override
    {
      auto const intsID = getProductID<std::vector<int>>(e, "ints");
      auto const doublesID = getProductID<std::vector<double>>(e, "doubles");
      if (!intsID.isValid() || !doublesID.isValid() || intsID == doublesID)
        throw cet::exception("Check") << "IntDoubleAssnsMaker: product identities " << intsID << " and "
                                      << doublesID << " are not two valid, distinct identities";
      auto assns = std::make_unique<art::Assns<int, double>>();
      for (auto const& p : pairs_)
        assns->addSingle(art::Ptr<int>{intsID, p[0], e.productGetter(intsID)},
                         art::Ptr<double>{doublesID, p[1], e.productGetter(doublesID)});
      if (!assns->empty() && assns->at(0).first.isAvailable())
        throw cet::exception("Check") << "IntDoubleAssnsMaker: a Ptr resolved before its product was put";
      if (e.put(std::make_unique<std::vector<int>>(ints_), "ints") != intsID ||
          e.put(std::make_unique<std::vector<double>>(doubles_), "doubles") != doublesID)
        throw cet::exception("Check") << "IntDoubleAssnsMaker: put gave another identity than getProductID";
      if (putAssns_) e.put(std::move(assns), instance_);
    }

  private:
    std::vector<int> ints_;
    std::vector<double> doubles_;
    std::vector<std::vector<std::size_t>> pairs_;
    std::string instance_;
    bool putAssns_;
  };

}

DEFINE_ART_MODULE(arttest::IntDoubleAssnsMaker)
