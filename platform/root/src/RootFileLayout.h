// The pieces of ROOT's file layout that TFile.cc and TDirectory.cc share:
// key headers, directory records, the file header, and the state of a
// directory and of a file being written.  Numbers are big-endian (Writer,
// RootIO.h).  The layout itself is described in TFile.h.
#ifndef KELO_ROOT_SRC_ROOTFILELAYOUT_H
#define KELO_ROOT_SRC_ROOTFILELAYOUT_H

#include "RootIO.h"
#include "Rtypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TDirectoryFile;

namespace root::io {

  // fVersion of the header: the ROOT release whose class versions the
  // object records use (6.24/00).
  constexpr std::int32_t kFileVersion = 62400;
  // Where the first record (the top directory) starts.
  constexpr std::uint64_t kBegin = 100;
  // Bytes of the header that hold something (the large form), and of the
  // header area.
  constexpr std::size_t kHeaderArea = 100;
  // A directory record: the same 60 bytes in both forms.
  constexpr std::size_t kDirectoryRecordSize = 60;
  // ROOT's end of the free segment of a new file, and the step by which it
  // grows once the file passes it.
  constexpr std::uint64_t kFreeEnd = 2000000000;
  constexpr std::uint64_t kFreeEndStep = 1000000000;
  // The longest key title ROOT writes.
  constexpr std::size_t kMaxKeyTitle = 32000;
  // KeyLen and the sizes of a record are signed on disk.
  constexpr std::int64_t kMaxKeyLen = 0x7FFF;
  constexpr std::int64_t kMaxRecord = 0x7FFFFFFF;

  // What a key header says besides its place.
  struct KeyFields {
    std::string_view className;
    std::string_view name;
    std::string_view title;
    std::uint32_t objLen = 0; // uncompressed data
    std::uint32_t datime = 0;
    std::int32_t cycle = 1;
    std::uint64_t seekPdir = 0;
  };

  // The key of a record at `seekKey` uses 8-byte seeks (version 1004)
  // when the record starts beyond the threshold.
  inline bool largeKeyAt(std::uint64_t seekKey, Long64_t startBig)
  {
    return static_cast<std::int64_t>(seekKey) > startBig;
  }

  inline std::size_t keyLength(KeyFields const& k, bool large)
  {
    return (large ? 34 : 26) + stringSize(k.className) + stringSize(k.name) + stringSize(k.title);
  }

  // Appends the key header of a record of `nbytes` bytes (header included)
  // at `seekKey`.
  inline void appendKeyHeader(std::vector<std::uint8_t>& out, KeyFields const& k, std::uint32_t nbytes,
                              std::uint64_t seekKey, bool large)
  {
    Writer w{out};
    w.u32(nbytes);
    w.i16(static_cast<std::int16_t>(large ? 1004 : 4));
    w.u32(k.objLen);
    w.u32(k.datime);
    w.i16(static_cast<std::int16_t>(keyLength(k, large)));
    w.i16(static_cast<std::int16_t>(k.cycle));
    if (large) {
      w.u64(seekKey);
      w.u64(k.seekPdir); // the top 16 bits (a pid offset) stay 0
    }
    else {
      w.u32(static_cast<std::uint32_t>(seekKey));
      w.u32(static_cast<std::uint32_t>(k.seekPdir));
    }
    w.string(k.className);
    w.string(k.name);
    w.string(k.title);
  }

  // ROOT's packed date of the local time: year-1995, month, day, hour,
  // minute, second in 6/4/5/5/6/6 bits.
  std::uint32_t datimeNow();

  // Where a directory lives in the file, and its keys.
  struct DirectoryState {
    std::uint64_t seekDir = 0;    // offset of the directory's key (top: 100)
    std::uint32_t nbytesName = 0; // its 60-byte record lies at seekDir + nbytesName
    std::uint64_t seekParent = 0; // 0 for the top directory, 100 for the others
    std::uint32_t datimeC = 0;
    std::array<std::uint8_t, 16> uuid{};
    // The keys list: byte copies of the headers of the directory's keys.
    std::vector<std::uint8_t> keyHeaders;
    std::int32_t nkeys = 0;
    // The highest cycle written under each name.
    std::map<std::string, std::int32_t, std::less<>> cycles;
    bool onDisk = false;   // the key and the record are in the file
    bool finished = false; // keys list written, record complete, no more writing

    std::int32_t nextCycle(std::string_view name) const
    {
      auto const it = cycles.find(name);
      return it == cycles.end() ? 1 : it->second + 1;
    }
  };

  // Appends a directory's 60-byte record: the large form (1005, 8-byte
  // seeks, no padding) when a seek goes beyond the threshold.
  void appendDirectoryRecord(std::vector<std::uint8_t>& out, DirectoryState const& dir, std::uint32_t datimeM,
                             std::uint32_t nbytesKeys, std::uint64_t seekKeys, Long64_t startBig);

  // What the header says; the large form (fVersion + 1000000, fUnits 8,
  // 8-byte seeks) when fEND goes beyond the threshold.
  struct HeaderFields {
    std::uint64_t end = 0;
    std::uint64_t seekFree = 0;
    std::uint32_t nbytesFree = 0;
    std::uint32_t nfree = 0;
    std::uint32_t nbytesName = 0;
    std::int32_t compress = 0;
    std::uint64_t seekInfo = 0;
    std::uint32_t nbytesInfo = 0;
    std::array<std::uint8_t, 16> uuid{};
  };
  // The 100 bytes of the header area.
  void appendFileHeader(std::vector<std::uint8_t>& out, HeaderFields const& h, Long64_t startBig);

  // The state of a ROOT file being written.
  struct FileState {
    Long64_t startBig = 0; // the large-layout threshold, fixed at creation
    std::mt19937_64 random;
    // Classes whose streamer information the file carries, in first-use
    // order.
    std::vector<std::string> classes;
    std::set<std::string, std::less<>> classSet;
    // Every subdirectory of the file, in creation order (finished in the
    // reverse order, so that a directory comes after its subdirectories).
    std::vector<TDirectoryFile*> directories;
    // Working buffers, reused from one record to the next.
    ObjectPayload payload;
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> head;

    std::array<std::uint8_t, 16> newUuid();
    void useClasses(std::vector<std::string> const& names)
    {
      for (auto const& n : names)
        if (classSet.insert(n).second) classes.push_back(n);
    }
  };

} // namespace root::io

#endif
