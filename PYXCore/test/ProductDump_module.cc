// ProductDump: every product of the kinds named, written to a text file,
// member by member, event after event, so that two jobs that should hold
// the same products (one that wrote an event file, one that read it back)
// can be compared by comparing their dumps.
//
//   dump: {
//     module_type: ProductDump
//     fileName: "dump.txt"
//     hitLists: [ "daq", "sort:TDCSortedHits" ]        # std::vector<DAQHit>
//     sliceLists: [ "space:TimeSpaceSlice" ]           # std::vector<HitList>
//     tdcGroups: [ "window:TDCSlice" ]                 # GroupedHitList<TDC> or a vector of them
//     dcmGroups: [ "dcm:DCMSlice" ]                    # GroupedHitList<DCM> or a vector of them
//     decisions: [ "numu" ]
//     tracks: [ "fit" ]
//     tracks3D: [ "merge" ]
//     clusters: [ "clusters" ]
//     headers: [ "daq" ]                               # EventHeader
//     trackHits: [ "fit", "fit:TrackToSlice" ]         # Assns<Track, HitList>
//     track3DHits: [ "merge" ]                         # Assns<Track3D, HitList>
//     clusterHits: [ "clusters" ]                      # Assns<Cluster, HitList>
//     decisionHits: [ "numu" ]                         # Assns<TriggerDecision, HitList>
//     SelectEvents: [ trigger ]                        # the framework's
//   }
//
// Every list is optional (default empty).  For each event:
//
//   event <run> <subrun> <event>
//   <key> <tag> <number of elements>       (or "<key> <tag> absent")
//     <the elements, every member; floats in hexadecimal>
//
// A single grouped hit list or event header counts as one element; a hit
// list is written hit by hit, a grouped list as its hits, then each
// group's size and first hit (its boundaries have no accessor).  The
// hit's detector id has no accessor either: its DCM number, which comes
// from the channel map of that detector, stands in for it.
//
// An association's pairs are written with both sides resolved through
// their references and written in full (the key and the element), so a
// reference that resolves to another element than before, or to nothing,
// changes the dump.  Product identities are not written: they are the
// job's own and differ between a job and the one reading its file.

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <fstream>
#include <ios>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelopyx::pyxcoretest {

  constexpr std::string_view kProductDumpKeys[]{
    "fileName", "hitLists", "sliceLists", "tdcGroups", "dcmGroups", "decisions", "tracks", "tracks3D",
    "clusters", "headers", "trackHits", "track3DHits", "clusterHits", "decisionHits", "SelectEvents"};

  namespace {

    void write(std::ostream& os, TDC const& t) { os << t.val << '.' << unsigned(t.frac); }

    void write(std::ostream& os, DAQHit const& h)
    {
      // The detector id has no accessor; the DCM number comes from the
      // channel map of the hit's detector, so a wrong detector id shows.
      os << "hit chan " << h.Chan() << " plane " << h.Plane().val << " cell " << h.Cell().val << " view "
         << unsigned(h.View().val) << " adc " << h.ADC().val << " tdc ";
      write(os, h.TDC());
      os << " overflow " << h.FEBOverflowError() << " dcm " << h.getDCM().val;
    }

    void writeHitLines(std::ostream& os, HitList const& hits, char const* indent)
    {
      for (auto const& h : hits) {
        os << indent;
        write(os, h);
        os << '\n';
      }
    }

    void write(std::ostream& os, HitList const& hits, char const* indent)
    {
      os << "hits " << hits.size() << '\n';
      writeHitLines(os, hits, indent);
    }

    void write(std::ostream& os, TriggerDecision const& d)
    {
      os << "decision start " << d.start() << " duration " << d.duration() << " mask " << d.mask()
         << " prescale " << d.prescale() << " extra " << d.extra_info();
    }

    void write(std::ostream& os, Track const& t)
    {
      os << "track view " << unsigned(t.View()) << " invbeta " << t.InverseBeta() << " start " << t.StartV()
         << ' ' << t.StartZ() << ' ';
      write(os, t.StartT());
      os << " end " << t.EndV() << ' ' << t.EndZ() << ' ';
      write(os, t.EndT());
    }

    void write(std::ostream& os, Track3D const& t)
    {
      os << "track3d is3d " << t.Is3D() << " view " << t.View() << " start " << t.Start().X() << ' '
         << t.Start().Y() << ' ' << t.Start().Z() << " end " << t.End().X() << ' ' << t.End().Y() << ' '
         << t.End().Z();
    }

    void write(std::ostream& os, Cluster const& c)
    {
      os << "cluster x " << c.LowCellX().val << ' ' << c.HighCellX().val << " y " << c.LowCellY().val << ' '
         << c.HighCellY().val << " planes " << c.LowPlane().val << ' ' << c.HighPlane().val << " tdc ";
      write(os, c.EarliestTDC());
      os << ' ';
      write(os, c.LatestTDC());
      os << " adc " << c.TotalADC() << " width " << c.WidthX() << ' ' << c.WidthY() << " extent " << c.Extent();
    }

    void write(std::ostream& os, EventHeader const& h)
    {
      os << "header start " << h.timeStart << " number " << h.eventNumber << " missing " << h.missingData
         << " bytes " << h.totalBytes << " datablocks " << h.datablockCount;
    }

    // The hits, then each group's size and first hit (the boundaries
    // themselves have no accessor).
    template <typename VAL>
    void write(std::ostream& os, GroupedHitList<VAL> const& g, char const* indent)
    {
      os << indent << "groups " << g.n_groups() << " ";
      write(os, g.get(), "    ");
      for (std::uint32_t i = 0; i != g.n_groups(); ++i) {
        os << indent << "group " << i << " size " << g.group_size(i);
        if (g.group_size(i) != 0) {
          os << " first ";
          write(os, g.get(i).front());
        }
        os << '\n';
      }
    }

    template <typename T>
    void writeReferenced(std::ostream& os, art::Ptr<T> const& p)
    {
      os << "key " << p.key() << ' ';
      T const* element = p.get();
      if (element == nullptr) {
        os << "unresolved\n";
        return;
      }
      if constexpr (std::is_same_v<T, HitList>)
        write(os, *element, "      ");
      else {
        write(os, *element);
        os << '\n';
      }
    }

    std::string tagText(art::InputTag const& tag) { return tag.encode(); }

  } // namespace

  class ProductDump : public art::EDAnalyzer {
  public:
    explicit ProductDump(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kProductDumpKeys)}
      , fileName_{pset.get<std::string>("fileName")}
      , hitLists_{tags(pset, "hitLists")}
      , sliceLists_{tags(pset, "sliceLists")}
      , tdcGroups_{tags(pset, "tdcGroups")}
      , dcmGroups_{tags(pset, "dcmGroups")}
      , decisions_{tags(pset, "decisions")}
      , tracks_{tags(pset, "tracks")}
      , tracks3D_{tags(pset, "tracks3D")}
      , clusters_{tags(pset, "clusters")}
      , headers_{tags(pset, "headers")}
      , trackHits_{tags(pset, "trackHits")}
      , track3DHits_{tags(pset, "track3DHits")}
      , clusterHits_{tags(pset, "clusterHits")}
      , decisionHits_{tags(pset, "decisionHits")}
      , out_{fileName_}
    {
      if (!out_)
        throw art::Exception(art::errors::Configuration)
          << "ProductDump: cannot create the file \"" << fileName_ << "\" (key fileName)";
      out_ << std::hexfloat;
    }

    void analyze(art::Event const& e) override
    {
      out_ << "event " << e.run() << ' ' << e.subRun() << ' ' << e.event() << '\n';
      for (auto const& tag : hitLists_)
        if (auto const* hits = find<HitList>(e, "hitLists", tag)) {
          out_ << hits->size() << '\n';
          writeHitLines(out_, *hits, "  ");
        }
      for (auto const& tag : sliceLists_)
        if (auto const* slices = find<std::vector<HitList>>(e, "sliceLists", tag)) {
          out_ << slices->size() << '\n';
          for (auto const& s : *slices) {
            out_ << "  ";
            write(out_, s, "    ");
          }
        }
      for (auto const& tag : tdcGroups_)
        writeGroups<TDC>(e, "tdcGroups", tag);
      for (auto const& tag : dcmGroups_)
        writeGroups<DCM>(e, "dcmGroups", tag);
      writeCollections<TriggerDecision>(e, "decisions", decisions_);
      writeCollections<Track>(e, "tracks", tracks_);
      writeCollections<Track3D>(e, "tracks3D", tracks3D_);
      writeCollections<Cluster>(e, "clusters", clusters_);
      for (auto const& tag : headers_)
        if (auto const* h = find<EventHeader>(e, "headers", tag)) {
          out_ << "1\n  ";
          write(out_, *h);
          out_ << '\n';
        }
      writeAssns<Track>(e, "trackHits", trackHits_);
      writeAssns<Track3D>(e, "track3DHits", track3DHits_);
      writeAssns<Cluster>(e, "clusterHits", clusterHits_);
      writeAssns<TriggerDecision>(e, "decisionHits", decisionHits_);
    }

    void endJob() override
    {
      out_.flush();
      if (!out_)
        throw art::Exception(art::errors::Configuration) << "ProductDump: could not write \"" << fileName_ << "\"";
    }

  private:
    static std::vector<art::InputTag> tags(fhicl::ParameterSet const& pset, std::string const& key)
    {
      std::vector<art::InputTag> result;
      for (auto const& text : pset.get<std::vector<std::string>>(key, {}))
        result.emplace_back(text);
      return result;
    }

    // The product, after writing its heading line; null (and "absent")
    // when the event does not hold it.
    template <typename T>
    T const* find(art::Event const& e, char const* kind, art::InputTag const& tag)
    {
      art::Handle<T> h;
      if (!e.getByLabel(tag, h) || h.product() == nullptr) {
        out_ << kind << ' ' << tagText(tag) << " absent\n";
        return nullptr;
      }
      out_ << kind << ' ' << tagText(tag) << ' ';
      return h.product();
    }

    // A single grouped list or a vector of them under the tag.
    template <typename VAL>
    void writeGroups(art::Event const& e, char const* kind, art::InputTag const& tag)
    {
      art::Handle<GroupedHitList<VAL>> one;
      art::Handle<std::vector<GroupedHitList<VAL>>> many;
      if (e.getByLabel(tag, one) && one.product() != nullptr) {
        out_ << kind << ' ' << tagText(tag) << " 1\n";
        write(out_, *one, "  ");
      }
      else if (e.getByLabel(tag, many) && many.product() != nullptr) {
        out_ << kind << ' ' << tagText(tag) << ' ' << many->size() << '\n';
        for (auto const& g : *many)
          write(out_, g, "  ");
      }
      else
        out_ << kind << ' ' << tagText(tag) << " absent\n";
    }

    template <typename T>
    void writeCollections(art::Event const& e, char const* kind, std::vector<art::InputTag> const& tags)
    {
      for (auto const& tag : tags)
        if (auto const* items = find<std::vector<T>>(e, kind, tag)) {
          out_ << items->size() << '\n';
          for (auto const& item : *items) {
            out_ << "  ";
            write(out_, item);
            out_ << '\n';
          }
        }
    }

    template <typename T>
    void writeAssns(art::Event const& e, char const* kind, std::vector<art::InputTag> const& tags)
    {
      for (auto const& tag : tags)
        if (auto const* assns = find<art::Assns<T, HitList>>(e, kind, tag)) {
          out_ << assns->size() << '\n';
          for (auto const& [left, right] : *assns) {
            out_ << "  left ";
            writeReferenced(out_, left);
            out_ << "  right ";
            writeReferenced(out_, right);
          }
        }
    }

    std::string fileName_;
    std::vector<art::InputTag> hitLists_, sliceLists_, tdcGroups_, dcmGroups_, decisions_, tracks_, tracks3D_,
      clusters_, headers_, trackHits_, track3DHits_, clusterHits_, decisionHits_;
    std::ofstream out_;
  };

} // namespace kelopyx::pyxcoretest

DEFINE_ART_MODULE(kelopyx::pyxcoretest::ProductDump)
