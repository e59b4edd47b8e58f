#ifndef art_src_EventFile_h
#define art_src_EventFile_h
// Event files: the bytes of each event's products, written one event record
// after another, with a type table, a branch table and an index of the
// events at the end (see "Event files" in README.md for the layout).  This
// layer knows nothing of classes or principals: the caller streams each
// product into bytes and gives them here, and streams them back from the
// bytes read.
//
// A writer that fails to open its file raises FileOpenError; one that fails
// to write, FileWriteError; a misuse (an unknown branch index, a class
// named again with another version, writing after close) is a LogicError.
// A reader trusts nothing in the file: whatever is wrong with it (not an
// event file, another format version, truncated, corrupt tables or event
// records) is a FileReadError naming the file and, where one is involved,
// the event.

#include "art/Persistency/Provenance/EventID.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace art::detail {

  // One entry of the type table: a class name and its class version.
  struct EventFileClass {
    std::string name;
    std::int16_t version;
  };

  // One entry of the branch table: the wrapper class (index into the type
  // table), the product's module label, instance and process name, and the
  // product id it had in the writing job.
  struct EventFileBranch {
    std::uint32_t wrapperClass;
    std::string label, instance, process;
    std::uint32_t productID;
  };

  // The streamed bytes of one product of an event, on a branch (index into
  // the branch table).
  struct EventFileProduct {
    std::uint32_t branch;
    std::span<std::byte const> bytes;
  };

  class EventFileWriter {
  public:
    // Creates the file (truncating one already there); cannot:
    // art::Exception(errors::FileOpenError) naming the file and the reason.
    explicit EventFileWriter(std::string path);
    EventFileWriter(EventFileWriter const&) = delete;
    EventFileWriter& operator=(EventFileWriter const&) = delete;
    ~EventFileWriter(); // closes; errors are swallowed

    // The index of the class in the type table; the same name again gives
    // the same index, another version of a known name is a LogicError.
    std::uint32_t addClass(std::string const& name, std::int16_t version);
    // The index of the branch; an identical branch again gives the same
    // index.  Its class index must exist (LogicError).
    std::uint32_t addBranch(EventFileBranch const& b);
    // Appends one event record; every branch index must exist (LogicError).
    void writeEvent(EventID const& id, std::uint64_t time, std::span<EventFileProduct const> products);
    // Writes the tables (classes and branches may be added until then), the
    // event index and the trailer.  Idempotent.
    void close();
    std::uint64_t bytesWritten() const;

  private:
    struct IndexEntry {
      EventID id;
      std::uint64_t offset;
      std::uint32_t length;
    };
    void put(void const* data, std::size_t n);

    std::string path_;
    std::FILE* file_{nullptr};
    bool closed_{false};
    std::uint64_t written_{0};
    std::vector<EventFileClass> classes_;
    std::map<std::string, std::uint32_t> classIndex_;
    std::vector<EventFileBranch> branches_;
    std::map<std::tuple<std::uint32_t, std::string, std::string, std::string, std::uint32_t>, std::uint32_t>
      branchIndex_;
    std::vector<IndexEntry> index_;
    std::vector<std::byte> record_; // working buffer of writeEvent
  };

  class EventFileReader {
  public:
    // Opens the file and checks everything but the event records: a missing
    // or unreadable file is a FileOpenError, a bad one a FileReadError.
    explicit EventFileReader(std::string path);
    EventFileReader(EventFileReader const&) = delete;
    EventFileReader& operator=(EventFileReader const&) = delete;
    ~EventFileReader();

    std::string const& fileName() const { return path_; }
    std::vector<EventFileClass> const& classes() const { return classes_; }
    std::vector<EventFileBranch> const& branches() const { return branches_; }
    std::size_t size() const { return index_.size(); } // number of events
    EventID const& eventID(std::size_t i) const;

    struct Event {
      EventID id;
      std::uint64_t time;
      std::vector<EventFileProduct> products;
    };
    // The i-th event of the file, found through the index; its spans stay
    // valid until the next readEvent.
    Event const& readEvent(std::size_t i);

  private:
    struct IndexEntry {
      EventID id;
      std::uint64_t offset;
      std::uint32_t length;
    };

    std::string path_;
    int fd_{-1};
    std::vector<EventFileClass> classes_;
    std::vector<EventFileBranch> branches_;
    std::vector<IndexEntry> index_;
    std::vector<std::byte> record_;
    Event event_{};
  };

} // namespace art::detail

#endif
