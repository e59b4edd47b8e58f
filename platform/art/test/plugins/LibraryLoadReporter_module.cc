// Test analyzer: at the end of the job, prints for each configured library
// whether this process has loaded it, so that a job can show that a
// dictionary was (or was not) loaded.
//
//   loaded: { module_type: LibraryLoadReporter libraries: ["libarttestioreflect.so"] }
//
// prints "LibraryLoadReporter loaded: libarttestioreflect.so loaded=false".

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "testing/LoadedLibraries.h"

#include <iostream>
#include <string>
#include <vector>

namespace arttest {

  class LibraryLoadReporter : public art::EDAnalyzer {
  public:
    explicit LibraryLoadReporter(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}, libraries_{pset.get<std::vector<std::string>>("libraries")}
    {}

    void analyze(art::Event const&) override {}

    void endJob() override
    {
      for (auto const& lib : libraries_)
        std::cout << "LibraryLoadReporter " << context().label << ": " << lib
                  << " loaded=" << (kelo::testing::isLibraryLoaded(lib) ? "true" : "false") << '\n';
    }

  private:
    std::vector<std::string> libraries_;
  };

}

DEFINE_ART_MODULE(arttest::LibraryLoadReporter)
