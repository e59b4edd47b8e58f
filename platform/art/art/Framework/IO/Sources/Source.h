#ifndef art_Framework_IO_Sources_Source_h
#define art_Framework_IO_Sources_Source_h
// art::Source<Reader>: an input source built around a reader class.
//
// The reader is made from the source's parameter set, a
// ProductRegistryHelper (to declare its products) and a SourceHelper (to
// make principals).  The source opens its input with
//   readFile(name, FileBlock*&)       (the block must not be null)
// for the first entry of `fileNames` (or "" when there is none), then calls
//   readNext(currentRun, currentSubRun, outRun, outSubRun, outEvent)
// until it returns false, and finally closeCurrentFile().  A new run must
// differ from the current one; an event needs a subrun of its own run.

#include "art/Framework/Core/FileBlock.h"
#include "art/Framework/Core/InputSource.h"
#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Framework/IO/Sources/SourceHelper.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <string>
#include <vector>

namespace art {

  template <typename Reader>
  class Source : public InputSource {
  public:
    Source(fhicl::ParameterSet const& pset, InputSourceDescription& description)
      : helper_{description}, reader_{pset, registry_, helper_}
    {
      auto const files = pset.get<std::vector<std::string>>("fileNames", {});
      FileBlock* block = nullptr;
      reader_.readFile(files.empty() ? std::string{} : files.front(), block);
      if (block == nullptr)
        throw Exception(errors::LogicError)
          << "The source reader returned a null FileBlock from readFile.";
      fileBlock_.reset(block);
      open_ = true;
    }

    ~Source() override { close(); }

    bool readNext(RunPrincipal const* currentRun,
                  SubRunPrincipal const* currentSubRun,
                  std::unique_ptr<RunPrincipal>& newRun,
                  std::unique_ptr<SubRunPrincipal>& newSubRun,
                  std::unique_ptr<EventPrincipal>& event) override
    {
      RunPrincipal* run = const_cast<RunPrincipal*>(currentRun);
      SubRunPrincipal* subRun = const_cast<SubRunPrincipal*>(currentSubRun);
      while (true) {
        RunPrincipal* outR = nullptr;
        SubRunPrincipal* outSR = nullptr;
        EventPrincipal* outE = nullptr;
        bool const more = reader_.readNext(run, subRun, outR, outSR, outE);
        std::unique_ptr<RunPrincipal> r{outR};
        std::unique_ptr<SubRunPrincipal> sr{outSR};
        std::unique_ptr<EventPrincipal> e{outE};
        if (!more) return false;
        if (r) {
          if (run != nullptr && r->run() == run->run())
            throw Exception(errors::LogicError)
              << "The source reader returned a new run " << r->run() << " equal to the current run.";
          run = r.get();
          newRun = std::move(r);
          subRun = nullptr;
        }
        if (sr) {
          if (run == nullptr || sr->run() != run->run())
            throw Exception(errors::LogicError)
              << "The source reader returned a subrun of run " << sr->run() << " outside the current run.";
          if (subRun != nullptr && sr->subRun() == subRun->subRun() && !newRun)
            throw Exception(errors::LogicError)
              << "The source reader returned a new subrun " << sr->subRun() << " equal to the current subrun.";
          subRun = sr.get();
          newSubRun = std::move(sr);
        }
        if (e) {
          if (subRun == nullptr || e->id().run() != subRun->run() || e->id().subRun() != subRun->subRun())
            throw Exception(errors::LogicError)
              << "The source reader returned event " << e->id() << " without a subrun of its own run.";
          event = std::move(e);
          return true;
        }
      }
    }

    void close() override
    {
      if (!open_) return;
      open_ = false;
      reader_.closeCurrentFile();
    }

  private:
    ProductRegistryHelper registry_;
    SourceHelper helper_;
    Reader reader_;
    std::unique_ptr<FileBlock> fileBlock_;
    bool open_{false};
  };

} // namespace art

#endif
