// A generator for tests: `steps` fragments of `words` payload words, each
// word holding its sequence ID, then the end.
#include "artdaq/Generators/GeneratorMacros.hh"

namespace arttest {
  class TestCounter : public artdaq::FragmentGenerator {
  public:
    explicit TestCounter(fhicl::ParameterSet const& pset)
      : steps_{pset.get<unsigned>("steps")}, words_{pset.get<unsigned>("words", 2)}
    {}
    bool getNext(artdaq::FragmentPtrs& output) override
    {
      if (done_ == steps_) return false;
      auto frag = std::make_unique<artdaq::Fragment>(words_);
      frag->setSequenceID(++done_);
      for (auto* w = frag->dataBegin(); w != frag->dataEnd(); ++w)
        *w = done_;
      output.push_back(std::move(frag));
      return true;
    }
    std::vector<artdaq::Fragment::fragment_id_t> fragmentIDs() override { return {7}; }

  private:
    unsigned steps_;
    unsigned words_;
    unsigned done_{0};
  };
}

DEFINE_ARTDAQ_GENERATOR(arttest::TestCounter)
