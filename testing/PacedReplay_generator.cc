// PacedReplay: the millislice replay (KeloFragmentFileReader) slowed down,
// for the tests that interrupt the run driver while the input source waits
// for the next raw event.  It makes the replay from its own table and,
// before each of the replay's steps but the first, waits `delayMs`
// milliseconds.
//
//   daq: { generator: PacedReplay  delayMs: 500  queue_depth: 4  run_number: 1
//          millislice_file_directory: "rec"  millislice_file_prefix: "sim" }

#include "artdaq/Generators/GeneratorMacros.hh"
#include "artdaq/Generators/makeFragmentGenerator.hh"

#include <chrono>
#include <memory>
#include <thread>

namespace kelotest {

  class PacedReplay : public artdaq::FragmentGenerator {
  public:
    explicit PacedReplay(fhicl::ParameterSet const& pset)
      : delay_{pset.get<unsigned>("delayMs")}
      , replay_{artdaq::makeFragmentGenerator("KeloFragmentFileReader", pset)}
    {}

    bool getNext(artdaq::FragmentPtrs& output) override
    {
      if (steps_++ != 0) std::this_thread::sleep_for(delay_);
      return replay_->getNext(output);
    }

    std::vector<artdaq::Fragment::fragment_id_t> fragmentIDs() override { return replay_->fragmentIDs(); }

  private:
    std::chrono::milliseconds delay_;
    std::unique_ptr<artdaq::FragmentGenerator> replay_;
    unsigned long steps_{0};
  };

}

DEFINE_ARTDAQ_GENERATOR(kelotest::PacedReplay)
