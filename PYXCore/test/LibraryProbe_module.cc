// LibraryProbe: at the end of the job, whether each named shared library
// is loaded in the process, one line each on standard output:
//
//   probe: { module_type: LibraryProbe libraries: [ "libpersistreflect.so" ] }
//
//   library libpersistreflect.so loaded: no
//
// For the tests that check that a dictionary is loaded only by a job that
// needs it.

#include "PYXUtilities/ConfigKeys.h"
#include "testing/LoadedLibraries.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "fhiclcpp/ParameterSet.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx::pyxcoretest {

  constexpr std::string_view kLibraryProbeKeys[]{"libraries"};

  class LibraryProbe : public art::EDAnalyzer {
  public:
    explicit LibraryProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kLibraryProbeKeys)}
      , libraries_{pset.get<std::vector<std::string>>("libraries")}
    {}

    void analyze(art::Event const&) override {}

    void endJob() override
    {
      for (auto const& name : libraries_)
        std::cout << "library " << name << " loaded: " << (kelo::testing::isLibraryLoaded(name) ? "yes" : "no")
                  << std::endl;
    }

  private:
    std::vector<std::string> libraries_;
  };

} // namespace kelopyx::pyxcoretest

DEFINE_ART_MODULE(kelopyx::pyxcoretest::LibraryProbe)
