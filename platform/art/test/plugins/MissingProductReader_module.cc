// Test analyzer that uses a product which is not in the event: with
// `how: "handle"` it dereferences the handle that getByLabel left empty,
// with `how: "validHandle"` it asks getValidHandle.  Either must raise
// ProductNotFound.

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/InputTag.h"
#include "cetlib/exception.h"

#include <string>
#include <vector>

namespace arttest {

  class MissingProductReader : public art::EDAnalyzer {
  public:
    explicit MissingProductReader(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}, tag_{pset.get<art::InputTag>("tag")}, how_{pset.get<std::string>("how", "handle")}
    {}

    void analyze(art::Event const& e) override
    {
      if (how_ == "validHandle") {
        auto const h = e.getValidHandle<std::vector<int>>(tag_);
        throw cet::exception("Check") << "getValidHandle found " << tag_.encode() << " with " << h->size()
                                      << " elements";
      }
      art::Handle<std::vector<int>> h;
      if (e.getByLabel(tag_, h)) throw cet::exception("Check") << "getByLabel found " << tag_.encode();
      (void)h->size();  // must throw ProductNotFound
      throw cet::exception("Check") << "using an empty handle did not throw";
    }

  private:
    art::InputTag tag_;
    std::string how_;
  };

}

DEFINE_ART_MODULE(arttest::MissingProductReader)
