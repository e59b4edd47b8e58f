// art::TFileService and art::TFileDirectory without a job: where make
// books, that ROOT's current directory is given back, subdirectories, the
// errors, and what the end of the job (or the service's destruction)
// leaves in the file, read back with our own reader of ROOT files.

#include "art/Framework/Core/ModuleContext.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "testing/RootFileReader.h"
#include "testing/TempDir.h"

#include "TFile.h"
#include "TH1F.h"
#include "TH2I.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

  namespace fs = std::filesystem;
  using kelopyx::testing::RootFile;

  // The module the framework is running, for the life of the object.
  class RunningModule {
  public:
    RunningModule(std::string const& label, std::string const& type)
    {
      art::detail::setCurrentModuleLabel(label);
      art::detail::setCurrentModuleType(type);
    }
    ~RunningModule()
    {
      art::detail::setCurrentModuleLabel({});
      art::detail::setCurrentModuleType({});
    }
    RunningModule(RunningModule const&) = delete;
    RunningModule& operator=(RunningModule const&) = delete;
  };

  class TFileServiceTest : public testing::Test {
  protected:
    std::unique_ptr<art::TFileService> makeService()
    {
      fhicl::ParameterSet pset;
      pset.put("fileName", path().string());
      return std::make_unique<art::TFileService>(pset, registry_);
    }
    fs::path path() const { return dir_.path() / "hist.root"; }

    kelopyx::testing::TempDir dir_{"tfileservice"};
    art::ActivityRegistry registry_;
  };

  // A class whose construction fails.
  struct Refused {
    Refused() { throw std::runtime_error("refused"); }
  };

  std::string directoryTitle(RootFile const& file, std::string const& parent, std::string const& name)
  {
    for (auto const& k : file.keys(parent))
      if (k.name == name) return k.title;
    return "(no key " + name + ")";
  }

  TEST_F(TFileServiceTest, MakeBooksIntoTheModuleDirectoryAndGivesTheCurrentDirectoryBack)
  {
    auto tfs = makeService();
    TFile other{(dir_.path() / "other.root").c_str(), "RECREATE"};
    for (TDirectory* before : {static_cast<TDirectory*>(nullptr), static_cast<TDirectory*>(&other)}) {
      SCOPED_TRACE(before == nullptr ? "no current directory" : "another file current");
      gDirectory = before;
      RunningModule const running{"mod", "Maker"};
      auto* h = tfs->make<TH1F>(before == nullptr ? "h" : "g", "booked", 4, 0., 4.);
      EXPECT_EQ(gDirectory, before);
      ASSERT_NE(h->GetDirectory(), nullptr);
      EXPECT_STREQ(h->GetDirectory()->GetName(), "mod");
      EXPECT_EQ(h->GetDirectory()->GetMotherDir(), &tfs->file());
      // A constructor that throws: the current directory comes back too.
      EXPECT_THROW(tfs->make<Refused>(), std::runtime_error);
      EXPECT_EQ(gDirectory, before);
    }
    gDirectory = nullptr;
    other.Close();
  }

  // Only what make books belongs to the file: opening it leaves no
  // directory current, so a histogram a module makes with a plain `new`
  // (and deletes itself, perhaps after the file is closed) stays its own.
  TEST_F(TFileServiceTest, PlainNewHistogramsStayTheirMakers)
  {
    gDirectory = nullptr;
    auto lookup = std::make_unique<TH1F>("lookup", "made before", 2, 0., 2.);
    auto tfs = makeService();
    EXPECT_EQ(gDirectory, nullptr);
    RunningModule const running{"mod", "Maker"};
    tfs->make<TH1F>("booked", "booked", 2, 0., 2.);
    auto later = std::make_unique<TH1F>("later", "made after", 2, 0., 2.);
    EXPECT_EQ(lookup->GetDirectory(), nullptr);
    EXPECT_EQ(later->GetDirectory(), nullptr);
    tfs->write();
    later.reset(); // after the file is closed: no double deletion
    RootFile const file{path()};
    EXPECT_EQ(file.keys("").size(), 1u); // the module's directory only
    EXPECT_EQ(file.keys("mod").size(), 1u);
    EXPECT_EQ(file.key("mod/booked").className, "TH1F");
  }

  TEST_F(TFileServiceTest, DirectoriesOfModulesSubdirectoriesAndTheTopAsWritten)
  {
    {
      auto tfs = makeService();
      {
        RunningModule const running{"calib", "NoiseMaps"};
        tfs->make<TH2I>("map", "noise", 8, 0., 8., 4, 0., 4.)->Fill(2.5, 1.5);
        auto const views = tfs->mkdir("views", "per view");
        views.make<TH1F>("x", "x view", 2, 0., 2.)->Fill(0.5);
        // Asking again answers the same directory; a path makes every level.
        tfs->mkdir("views").mkdir("a/b").make<TH1F>("deep", "deep", 2, 0., 2.);
      }
      {
        // A module whose type the framework did not say.
        art::detail::setCurrentModuleLabel("plain");
        tfs->make<TH1F>("p", "plain", 2, 0., 2.);
        art::detail::setCurrentModuleLabel({});
      }
      // Outside any module: the top directory.
      tfs->make<TH1F>("top", "outside modules", 2, 0., 2.)->Fill(1.5);
      tfs->write();
      EXPECT_FALSE(tfs->file().IsOpen());
      tfs->write(); // nothing more to do
    }
    RootFile const file{path()};
    EXPECT_EQ(file.directories(), (std::vector<std::string>{"", "calib", "calib/views", "calib/views/a",
                                                            "calib/views/a/b", "plain"}));
    EXPECT_EQ(directoryTitle(file, "", "calib"), "calib (NoiseMaps) folder");
    EXPECT_EQ(directoryTitle(file, "", "plain"), "plain");
    EXPECT_EQ(directoryTitle(file, "calib", "views"), "per view");
    EXPECT_EQ(directoryTitle(file, "calib/views", "a"), "a");
    EXPECT_EQ(directoryTitle(file, "calib/views/a", "b"), "b");
    EXPECT_EQ(file.histogram("calib/map").content(3, 2), 1.);
    EXPECT_EQ(file.histogram("calib/views/x").content(1), 1.);
    EXPECT_EQ(file.histogram("calib/views/a/b/deep").entries, 0.);
    EXPECT_EQ(file.histogram("plain/p").className, "TH1F");
    EXPECT_EQ(file.histogram("top").content(2), 1.);
    EXPECT_EQ(file.keys("calib").size(), 2u); // map, views: written once each
  }

  TEST_F(TFileServiceTest, DestroyedWithoutTheEndOfTheJobItStillWritesTheFile)
  {
    {
      auto tfs = makeService();
      RunningModule const running{"mod", "Maker"};
      auto* h = tfs->make<TH1F>("h", "booked", 4, 0., 4.);
      h->Fill(1.5);
      h->Fill(2.5);
    }
    RootFile const file{path()};
    auto const h = file.histogram("mod/h");
    EXPECT_EQ(h.entries, 2.);
    EXPECT_EQ(h.content(2), 1.);
    EXPECT_EQ(h.content(3), 1.);
  }

  // Expects `f` to raise art::Exception of `category` whose text has `part`.
  template <typename F>
  void expectArtError(F&& f, art::errors::Category category, std::string const& part)
  {
    try {
      f();
      ADD_FAILURE() << "no error; expected \"" << part << "\"";
    }
    catch (art::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), category) << e.what();
      EXPECT_NE(std::string{e.what()}.find(part), std::string::npos) << e.what();
    }
  }

  TEST_F(TFileServiceTest, DirectoriesThatCannotBeMade)
  {
    auto tfs = makeService();
    RunningModule const running{"mod", "Maker"};
    tfs->make<TH1F>("taken", "a histogram", 2, 0., 2.);
    std::string const file = "in the histogram file \"" + path().string() + "\": ";
    struct Case {
      std::string name;
      std::string message;
    };
    for (auto const& c : std::vector<Case>{
           {"", "the directory \"mod/\" " + file + "the name is empty or has an empty part."},
           {"a//b", "the directory \"mod/a//b\" " + file + "the name is empty or has an empty part."},
           {"/a", "the directory \"mod//a\" " + file + "the name is empty or has an empty part."},
           {"a/", "the directory \"mod/a/\" " + file + "the name is empty or has an empty part."},
           {"taken", "the directory \"mod/taken\" " + file + "the name is taken by another object."},
           {"taken/below", "the directory \"mod/taken\" " + file + "the name is taken by another object."},
         }) {
      SCOPED_TRACE(c.name);
      expectArtError([&] { tfs->mkdir(c.name); }, art::errors::LogicError, "TFileService: cannot make " + c.message);
    }
    // Nothing can be booked once the file is closed.
    tfs->write();
    expectArtError([&] { tfs->make<TH1F>("late", "too late", 2, 0., 2.); }, art::errors::LogicError,
                   "the file is closed");
    expectArtError([&] { tfs->mkdir("later"); }, art::errors::LogicError, "the file is closed");
  }

} // namespace
