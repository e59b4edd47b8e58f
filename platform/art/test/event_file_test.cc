// Event files without a job: products written on several branches come back
// byte for byte, in any order, through the index; the writer's misuses; and
// a table of damaged files (each made by editing the bytes of a good one),
// every cut of a good file and byte flips all over it, each of which must be
// a FileReadError naming the file (and the event, where one is involved).

#include "Crc32.h"
#include "EventFile.h"

#include "art/Utilities/Exception.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  using art::EventID;
  using art::detail::EventFileBranch;
  using art::detail::EventFileProduct;
  using art::detail::EventFileReader;
  using art::detail::EventFileWriter;
  using Bytes = std::vector<std::byte>;

  Bytes bytesOf(std::string const& s)
  {
    Bytes b;
    for (char c : s)
      b.push_back(static_cast<std::byte>(c));
    return b;
  }

  Bytes slurp(fs::path const& p)
  {
    std::ifstream in{p, std::ios::binary};
    std::vector<char> chars{std::istreambuf_iterator<char>{in}, {}};
    Bytes b(chars.size());
    std::transform(chars.begin(), chars.end(), b.begin(), [](char c) { return static_cast<std::byte>(c); });
    return b;
  }

  // Replaces the whole content. The tests write copies of different lengths to one path in turn,
  // and the tail of a longer one must not stay behind a shorter one.
  void spill(fs::path const& p, Bytes const& b)
  {
    std::ofstream out{p, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<char const*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // Little-endian fields of a file being edited.
  std::uint64_t get(Bytes const& b, std::size_t at, std::size_t n)
  {
    // Kept in 64 bits so that the shifts are good for n up to 8. The bytes 2c 01 00 00 give 0x2c +
    // (0x01 << 8) = 300. at() throws when a field would reach past the end.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i != n; ++i)
      v |= static_cast<std::uint64_t>(std::to_integer<unsigned>(b.at(at + i))) << (8 * i);
    return v;
  }
  void set(Bytes& b, std::size_t at, std::size_t n, std::uint64_t v)
  {
    for (std::size_t i = 0; i != n; ++i)
      b.at(at + i) = static_cast<std::byte>((v >> (8 * i)) & 0xffu);
  }

  // Uses zlib directly, not the project's own CRC code. The range is not checked: from + n must
  // lie within b.
  std::uint32_t crcOf(Bytes const& b, std::size_t from, std::size_t n)
  {
    return static_cast<std::uint32_t>(crc32_z(0L, reinterpret_cast<Bytef const*>(b.data() + from), n));
  }

  // Where things are in a file of the layout (trusted: only good files are
  // walked, before they are damaged).
  struct Layout {
    // The block's offset in the file and its length, which takes in the CRC in its last 4 bytes.
    std::size_t tables, tablesLength;
    std::size_t branchTable;          // the branch count
    std::size_t index;                // the event count
    std::vector<std::size_t> records; // record offsets
  };

  // Starts from the trailer, which gives the tables block. The class table, branch table and event
  // index follow each other there without offsets of their own, so each is found only by stepping
  // over the one before. The walk believes every count and length it meets.
  Layout layoutOf(Bytes const& b)
  {
    Layout l{};
    // The trailer is the last 24 bytes: the tables' offset in 8, their length in 8, and 8 more
    // that are not needed here.
    auto const trailer = b.size() - 24;
    l.tables = get(b, trailer, 8);
    l.tablesLength = get(b, trailer + 8, 8);
    std::size_t at = l.tables;
    // Steps over one string: 4 bytes of length, then that many characters. A name of 5 characters
    // moves the position by 9.
    auto const string = [&] { at += 4 + get(b, at, 4); };
    // An entry of the class table is a string and a 2-byte version.
    auto const nClasses = get(b, at, 4);
    at += 4;
    for (std::uint64_t i = 0; i != nClasses; ++i) {
      string();
      at += 2;
    }
    l.branchTable = at;
    auto const nBranches = get(b, at, 4);
    at += 4;
    for (std::uint64_t i = 0; i != nBranches; ++i) {
      // A branch entry is the class index, three strings and the product ID; the two numbers take
      // 4 bytes each.
      at += 4;
      string();
      string();
      string();
      at += 4;
    }
    l.index = at;
    // Entries are 24 bytes and start after the 4-byte count, with the record offset at +12. The
    // offset of entry 1 is thus read at index + 4 + 24 + 12 = index + 40.
    auto const nEvents = get(b, at, 4);
    for (std::uint64_t i = 0; i != nEvents; ++i)
      l.records.push_back(get(b, at + 4 + 24 * i + 12, 8));
    return l;
  }

  // After an edit inside the tables or a record: the CRC that matches it
  // again, so that what is checked next is the edited field itself.
  void fixTablesCrc(Bytes& b)
  {
    // The CRC covers the block except its own last 4 bytes. Offset and length come from the
    // trailer, so this still works when a count in the tables was spoilt and layoutOf would go
    // astray.
    auto const tables = get(b, b.size() - 24, 8);
    auto const length = get(b, b.size() - 16, 8);
    set(b, tables + length - 4, 4, crcOf(b, tables, length - 4));
  }
  // The CRC at +8 covers what follows it, from +12 for the length stored at +4. That length must
  // still be right here; the magic and the length itself are outside the sum.
  void fixRecordCrc(Bytes& b, std::size_t record)
  {
    set(b, record + 8, 4, crcOf(b, record + 12, get(b, record + 4, 4)));
  }
  // Index entry i: run at +0, subrun +4, event +8, offset +12, length +20.
  std::size_t indexEntry(Bytes const& b, std::size_t i) { return layoutOf(b).index + 4 + 24 * i; }

  struct Product {
    std::uint32_t branch;
    std::string bytes;
  };
  struct SampleEvent {
    EventID id;
    std::uint64_t time;
    std::vector<Product> products;
  };

  // Three branches of two classes; events with several products, none, an
  // empty product and one large enough to span many pages.
  std::vector<SampleEvent> const sample{
    {EventID{1, 0, 1}, 1000, {{0, "hits of event 1"}, {1, std::string(3, '\0')}}},
    {EventID{1, 0, 2}, 2000, {}},
    {EventID{1, 1, 7}, 3000, {{2, ""}, {0, std::string(20000, 'x')}}},
    {EventID{2, 0, 1}, ~std::uint64_t{0}, {{1, "\xff\x00\x7f"}}}};

  // The third branch, index 2, is added only when event (1, 0, 2) is reached, so that event must
  // come before any with products on this branch. A list without it gives a file with two
  // branches.
  void writeSample(fs::path const& path, std::vector<SampleEvent> const& events = sample)
  {
    EventFileWriter w{path.string()};
    auto const hits = w.addClass("art::Wrapper<std::vector<kelopyx::DAQHit> >", 11);
    w.addBranch({hits, "daq", "", "Reco", 1});
    w.addBranch({hits, "daq", "slow", "Reco", 2});
    for (auto const& e : events) {
      std::vector<Bytes> owned;
      std::vector<EventFileProduct> products;
      for (auto const& p : e.products)
        owned.push_back(bytesOf(p.bytes));
      for (std::size_t i = 0; i != owned.size(); ++i)
        products.push_back({e.products[i].branch, owned[i]});
      if (e.id == EventID{1, 0, 2}) {
        // Classes and branches may still be added after events.
        auto const assns = w.addClass("art::Wrapper<art::Assns<kelopyx::Track,kelopyx::DAQHit,void> >", 11);
        w.addBranch({assns, "tracker", "", "Reco", 3});
      }
      w.writeEvent(e.id, e.time, products);
    }
    w.close();
  }

  // Opening alone does not find all damage: a spoilt record is reported only when its own event is
  // read.
  void readAll(fs::path const& path)
  {
    EventFileReader r{path.string()};
    for (std::size_t i = 0; i != r.size(); ++i)
      r.readEvent(i);
  }

  class EventFileTest : public testing::Test {
  protected:
    fs::path file(std::string const& name = "events.kevt") const { return dir_ / name; }
    kelopyx::testing::TempDir dir_{"eventfile"};
  };

  // The reader's error for a file: a FileReadError naming the file.
  std::string readError(fs::path const& path)
  {
    try {
      readAll(path);
    }
    catch (art::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), art::errors::FileReadError) << e.what();
      EXPECT_NE(e.explain_self().find(path.string()), std::string::npos) << e.what();
      return e.explain_self();
    }
    ADD_FAILURE() << "no error reading " << path;
    return {};
  }

  TEST_F(EventFileTest, ProductsComeBackThroughTheIndexInAnyOrder)
  {
    writeSample(file());
    EventFileReader r{file().string()};
    EXPECT_EQ(r.fileName(), file().string());

    ASSERT_EQ(r.classes().size(), 2u);
    EXPECT_EQ(r.classes()[0].name, "art::Wrapper<std::vector<kelopyx::DAQHit> >");
    EXPECT_EQ(r.classes()[1].name, "art::Wrapper<art::Assns<kelopyx::Track,kelopyx::DAQHit,void> >");
    EXPECT_EQ(r.classes()[1].version, 11);
    ASSERT_EQ(r.branches().size(), 3u);
    EXPECT_EQ(r.branches()[1].instance, "slow");
    EXPECT_EQ(r.branches()[1].productID, 2u);
    // Class 1 and branch 2 were added after the first event was written, yet the tables show them
    // beside the earlier ones.
    EXPECT_EQ(r.branches()[2].wrapperClass, 1u);
    EXPECT_EQ(r.branches()[2].label, "tracker");
    EXPECT_EQ(r.branches()[2].process, "Reco");

    ASSERT_EQ(r.size(), sample.size());
    // Out of order, with event 0 twice, to show that a read does not depend on the one before it.
    for (std::size_t const i : {3u, 0u, 2u, 0u, 1u}) {
      SCOPED_TRACE("event " + std::to_string(i));
      EXPECT_EQ(r.eventID(i), sample[i].id);
      auto const& e = r.readEvent(i);
      EXPECT_EQ(e.id, sample[i].id);
      EXPECT_EQ(e.time, sample[i].time);
      ASSERT_EQ(e.products.size(), sample[i].products.size());
      for (std::size_t p = 0; p != e.products.size(); ++p) {
        EXPECT_EQ(e.products[p].branch, sample[i].products[p].branch);
        auto const want = bytesOf(sample[i].products[p].bytes);
        EXPECT_TRUE(std::ranges::equal(e.products[p].bytes, want)) << "product " << p;
      }
    }
    EXPECT_THROW(r.eventID(4), art::Exception);
    EXPECT_THROW(r.readEvent(4), art::Exception);
  }

  TEST_F(EventFileTest, FilesWithoutEvents)
  {
    {
      // With nothing added, close() still writes enough for the reader to accept the file, and
      // bytesWritten() then counts every byte of it.
      EventFileWriter w{file("bare").string()};
      w.close();
      EXPECT_EQ(w.bytesWritten(), fs::file_size(file("bare")));
    }
    EventFileReader bare{file("bare").string()};
    EXPECT_EQ(bare.size(), 0u);
    EXPECT_TRUE(bare.classes().empty());
    EXPECT_TRUE(bare.branches().empty());

    // No event means no event (1, 0, 2) either, so only the two branches added at the start are
    // there.
    writeSample(file("tables only"), {});
    EventFileReader tablesOnly{file("tables only").string()};
    EXPECT_EQ(tablesOnly.size(), 0u);
    EXPECT_EQ(tablesOnly.branches().size(), 2u);
  }

  TEST_F(EventFileTest, WriterCountsItsBytesAndClosesOnDestruction)
  {
    std::uint64_t written = 0;
    {
      EventFileWriter w{file().string()};
      auto const c = w.addClass("A", 3);
      w.addBranch({c, "m", "", "P", 1});
      Bytes const data(100, std::byte{7});
      std::vector<EventFileProduct> const products{{0, data}};
      w.writeEvent(EventID{5, 6, 7}, 8, products);
      // the header and one record: magic, length, CRC, then run, subrun,
      // event, time, product count, and the product's branch, size, bytes
      written = w.bytesWritten();
      // The 24 bytes from run to product count are 4 + 4 + 4 + 8 + 4, and the 8 are the product's
      // branch and size. With 100 bytes of data the sum is 176.
      EXPECT_EQ(written, 32u + 12u + 24u + 8u + 100u);
    } // no close(): the destructor writes the tables
    EXPECT_GT(fs::file_size(file()), written);
    EventFileReader r{file().string()};
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.readEvent(0).id, (EventID{5, 6, 7}));
    EXPECT_EQ(r.readEvent(0).products.at(0).bytes.size(), 100u);
  }

  TEST_F(EventFileTest, WriterMisuses)
  {
    EventFileWriter w{file().string()};
    auto const a = w.addClass("A", 3);
    // Adding a known class with the same version, or an equal branch, gives back the index it
    // already has. Branches that differ in the product ID alone are two branches.
    EXPECT_EQ(w.addClass("B", 1), a + 1);
    EXPECT_EQ(w.addClass("A", 3), a);
    EventFileBranch const b{a, "m", "i", "P", 4};
    auto const bi = w.addBranch(b);
    EXPECT_EQ(w.addBranch(b), bi);
    EXPECT_EQ(w.addBranch({a, "m", "i", "P", 5}), bi + 1);

    auto const logicError = [](std::function<void()> const& f, std::string const& text) {
      try {
        f();
        ADD_FAILURE() << "no error; expected one saying " << text;
      }
      catch (art::Exception const& e) {
        EXPECT_EQ(e.categoryCode(), art::errors::LogicError);
        EXPECT_NE(e.explain_self().find(text), std::string::npos) << e.what();
      }
    };
    std::vector<EventFileProduct> const unknownBranch{{7, {}}};
    logicError([&] { w.addClass("A", 4); }, "class A has version 3");
    logicError([&] { w.addBranch({9, "m", "", "P", 1}); }, "class index 9");
    logicError([&] { w.writeEvent(EventID{1, 0, 1}, 0, unknownBranch); }, "branch index 7");
    w.close();
    // Closing twice is allowed; what is refused is adding to a closed file.
    w.close();
    logicError([&] { w.writeEvent(EventID{1, 0, 1}, 0, {}); }, "is closed");
    logicError([&] { w.addClass("C", 1); }, "is closed");
    // The refused event left nothing in the file.
    EXPECT_EQ(EventFileReader{file().string()}.size(), 0u);
  }

  TEST_F(EventFileTest, FilesThatCannotBeOpened)
  {
    struct Case {
      fs::path path;
      char const* what;
    };
    for (auto const& [path, what] : {Case{file("missing"), "No such file"}, Case{dir_.path(), "not a regular"}}) {
      try {
        EventFileReader r{path.string()};
        ADD_FAILURE() << "opened " << path;
      }
      catch (art::Exception const& e) {
        EXPECT_EQ(e.categoryCode(), art::errors::FileOpenError);
        EXPECT_NE(e.explain_self().find(path.string()), std::string::npos) << e.what();
        EXPECT_NE(e.explain_self().find(what), std::string::npos) << e.what();
      }
    }
    try {
      EventFileWriter w{(dir_ / "no such folder" / "out").string()};
      ADD_FAILURE() << "created a file in a missing folder";
    }
    catch (art::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), art::errors::FileOpenError);
      EXPECT_NE(e.explain_self().find("no such folder/out"), std::string::npos) << e.what();
    }
  }

  // A record spoilt spoils only its own event: the others are still found
  // through the index.
  TEST_F(EventFileTest, DamagedRecordSpoilsOnlyItsEvent)
  {
    writeSample(file("good"));
    auto bytes = slurp(file("good"));
    auto const l = layoutOf(bytes);
    // Byte 14 of the record is byte 2 of its contents, in the run number: flipping 0x40 there
    // turns run 1 into 4194305. The CRC is not repaired, so reading this event must fail.
    bytes[l.records[1] + 14] ^= std::byte{0x40};
    spill(file(), bytes);
    EventFileReader r{file().string()};
    EXPECT_EQ(r.readEvent(2).products.size(), 2u);
    // The failed read stands between good ones, so it must also leave the reader usable.
    EXPECT_THROW(r.readEvent(1), art::Exception);
    EXPECT_EQ(r.readEvent(3).id, (EventID{2, 0, 1}));
    EXPECT_EQ(r.readEvent(0).time, 1000u);
  }

  struct Damage {
    char const* name;
    std::function<void(Bytes&)> edit;
    std::vector<char const*> says; // fragments of the message
  };

  // An edit that leaves the checksum alone tests the checksum or a check reported ahead of it; one
  // that repairs it gets through to the check of the field. Offsets from layoutOf are worked out
  // while the file is still good. In the case of the huge tables length, 32 + (2^64 - 41) is 2^64
  // - 9, and 24 more for the trailer would wrap round to 15, a number that seems to fit in the
  // file.
  std::vector<Damage> const damages{
    {"empty", [](Bytes& b) { b.clear(); }, {"is empty"}},
    {"other format", [](Bytes& b) { b[3] = std::byte{'X'}; }, {"is not an event file"}},
    {"text file", [](Bytes& b) { b = bytesOf("run,subrun,event\n1,0,1\n"); }, {"is not an event file"}},
    {"format version 7",
     [](Bytes& b) { set(b, 8, 4, 7); },
     {"format version 7, this build reads version 1"}},
    {"reserved header byte", [](Bytes& b) { b[31] = std::byte{1}; }, {"reserved bytes"}},
    {"header only", [](Bytes& b) { b.resize(32); }, {"truncated", "no trailer"}},
    {"trailer missing", [](Bytes& b) { b.erase(b.end() - 24, b.end()); }, {"truncated"}},
    {"last event cut",
     [](Bytes& b) { b.erase(b.begin() + static_cast<std::ptrdiff_t>(layoutOf(b).records[3] + 20), b.end()); },
     {"truncated"}},
    {"bytes after the trailer", [](Bytes& b) { b.push_back(std::byte{0}); }, {"no trailer"}},
    {"tables CRC", [](Bytes& b) { b[layoutOf(b).tables + 5] ^= std::byte{1}; }, {"tables block", "CRC-32"}},
    {"tables offset",
     [](Bytes& b) { set(b, b.size() - 24, 8, get(b, b.size() - 24, 8) - 1); },
     {"corrupt trailer"}},
    {"huge tables length",
     [](Bytes& b) {
       set(b, b.size() - 24, 8, 32);
       set(b, b.size() - 16, 8, ~std::uint64_t{0} - 40);
     },
     {"corrupt trailer"}},
    {"huge class count",
     [](Bytes& b) {
       set(b, layoutOf(b).tables, 4, 0xffffffff);
       fixTablesCrc(b);
     },
     {"type table", "4294967295 entries"}},
    {"class name longer than the tables",
     [](Bytes& b) {
       set(b, layoutOf(b).tables + 4, 4, 0x7fffffff);
       fixTablesCrc(b);
     },
     {"class name needs 2147483647 bytes"}},
    {"branch of an unknown class",
     [](Bytes& b) {
       set(b, layoutOf(b).branchTable + 4, 4, 2);
       // Offset 4 of the branch table is the class index of branch 0. With two classes only 0 and
       // 1 are good, so 2 is the smallest wrong value.
       fixTablesCrc(b);
     },
     {"branch 0 names class index 2, the type table holds 2"}},
    {"huge event count",
     [](Bytes& b) {
       set(b, layoutOf(b).index, 4, 0x10000000);
       // 0x10000000 entries of 24 bytes are 0x180000000 bytes, which in 32 bits would shrink to
       // 0x80000000.
       fixTablesCrc(b);
     },
     {"event index says 268435456 entries"}},
    {"record inside the tables",
     [](Bytes& b) {
       set(b, indexEntry(b, 3) + 12, 8, layoutOf(b).tables - 20);
       // The last record now starts 20 bytes before the tables. Its header, fixed fields and
       // product header alone take 12 + 24 + 8 = 44, so it runs into them.
       fixTablesCrc(b);
     },
     {"event 4 of 4", "(run: 2 subRun: 0 event: 1)", "outside"}},
    {"records overlapping",
     [](Bytes& b) {
       set(b, indexEntry(b, 2) + 12, 8, get(b, indexEntry(b, 1) + 12, 8) + 4);
       // Messages count events from 1, so index entry 2 is event 3; it now starts 4 bytes into the
       // record of event 2.
       fixTablesCrc(b);
     },
     {"event 3 of 4", "outside"}},
    {"offset past the end of the file",
     [](Bytes& b) {
       set(b, indexEntry(b, 0) + 12, 8, ~std::uint64_t{0} - 8);
       // The offset is 2^64 - 9, so adding a record length above 8 wraps round to a small number
       // that seems to lie inside the file.
       fixTablesCrc(b);
     },
     {"event 1 of 4", "outside"}},
    {"bytes left after the index",
     [](Bytes& b) {
       auto const l = layoutOf(b);
       // one event fewer in the index: its entry is left over
       set(b, l.index, 4, 3);
       fixTablesCrc(b);
     },
     {"24 bytes are left over"}},
    {"record CRC",
     [](Bytes& b) { b[layoutOf(b).records[2] + 40] ^= std::byte{0x80}; },
     {"event 3 of 4 in the file (run: 1 subRun: 1 event: 7)", "CRC-32"}},
    {"record magic", [](Bytes& b) { b[layoutOf(b).records[1]] = std::byte{'Q'}; }, {"event 2 of 4", "record magic"}},
    {"record length disagrees with the index",
     [](Bytes& b) {
       // Only the record's own length shrinks. The index keeps the old one and the CRC is not
       // repaired, yet the disagreement with the index is what must be reported.
       auto const r = layoutOf(b).records[0];
       set(b, r + 4, 4, get(b, r + 4, 4) - 1);
     },
     {"event 1 of 4", "the index"}},
    {"index names another event",
     [](Bytes& b) {
       set(b, indexEntry(b, 1) + 8, 4, 9);
       // The record still says event 2. Both checksums are right, so only a comparison of the two
       // event IDs finds this.
       fixTablesCrc(b);
     },
     {"event 2 of 4 in the file (run: 1 subRun: 0 event: 9)", "another event (run: 1 subRun: 0 event: 2)"}},
    {"product on an unknown branch",
     [](Bytes& b) {
       auto const r = layoutOf(b).records[3];
       set(b, r + 12 + 24, 4, 3);
       // Byte 24 of the contents is the branch index of the first product; with three branches, 3
       // is one too many.
       fixRecordCrc(b, r);
     },
     {"event 4 of 4", "branch 3, the branch table holds 3"}},
    {"product longer than its record",
     [](Bytes& b) {
       auto const r = layoutOf(b).records[0];
       set(b, r + 12 + 28, 4, 0xfffffff0);
       fixRecordCrc(b, r);
     },
     {"event 1 of 4", "needs 4294967280 bytes"}},
    {"huge product count",
     [](Bytes& b) {
       auto const r = layoutOf(b).records[0];
       set(b, r + 12 + 20, 4, 0xffffffff);
       fixRecordCrc(b, r);
     },
     {"event 1 of 4", "product list"}},
    {"bytes left after the products",
     [](Bytes& b) {
       auto const r = layoutOf(b).records[3];
       set(b, r + 12 + 20, 4, 0);
       fixRecordCrc(b, r);
     },
     {"event 4 of 4", "left over after its products"}},
  };

  TEST_F(EventFileTest, DamagedFiles)
  {
    writeSample(file("good"));
    auto const good = slurp(file("good"));
    ASSERT_NO_THROW(readAll(file("good")));
    for (auto const& d : damages) {
      SCOPED_TRACE(d.name);
      auto bytes = good;
      d.edit(bytes);
      spill(file(), bytes);
      auto const message = readError(file());
      for (auto const* fragment : d.says)
        EXPECT_NE(message.find(fragment), std::string::npos) << "missing \"" << fragment << "\" in:\n" << message;
    }
  }

  // A file cut anywhere (the job writing it died) is truncated, whatever
  // the cut falls on.
  TEST_F(EventFileTest, CutAtEveryLength)
  {
    // The event with the 20000-byte product is left out, since the file is written and read again
    // for each of its bytes.
    writeSample(file("good"), {sample[0], sample[1], sample[3]});
    auto const good = slurp(file("good"));
    // From 1, as a file of no bytes is reported as empty instead, and up to one byte short of the
    // whole.
    for (std::size_t n = 1; n < good.size(); ++n) {
      SCOPED_TRACE("cut at " + std::to_string(n));
      spill(file(), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
      EXPECT_NE(readError(file()).find("truncated"), std::string::npos);
    }
  }

  // Any change of a byte anywhere is found: every byte changed alone, then
  // random groups of changes.
  TEST_F(EventFileTest, ByteFlipsAnywhere)
  {
    writeSample(file("good"), {sample[0], sample[1], sample[3]});
    auto const good = slurp(file("good"));
    std::mt19937 random{20};
    // 0 is left out because XOR with 0 would change nothing.
    std::uniform_int_distribution<int> value{1, 255};
    for (std::size_t at = 0; at != good.size(); ++at) {
      SCOPED_TRACE("byte " + std::to_string(at));
      auto bytes = good;
      bytes[at] ^= static_cast<std::byte>(value(random));
      spill(file(), bytes);
      readError(file());
    }
    std::uniform_int_distribution<std::size_t> position{0, good.size() - 1};
    std::uniform_int_distribution<int> count{2, 8};
    for (int trial = 0; trial != 500; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      auto bytes = good;
      for (int k = count(random); k != 0; --k)
        bytes[position(random)] ^= static_cast<std::byte>(value(random));
      // Positions may repeat within a group, and changes of one byte can cancel out; a file equal
      // to the good one has no error to find.
      if (bytes == good) continue;
      spill(file(), bytes);
      readError(file());
    }
  }

  // The build's CRC-32 (ISA-L's where installed) and zlib's give the same
  // sums, whole and piece by piece, at every alignment and length that
  // the folding code treats apart (below and above its 64- and 256-byte
  // blocks).
  TEST(Crc32, FastAndPortableAgree)
  {
    std::mt19937 random{32};
    std::uniform_int_distribution<int> byte{0, 255};
    // Longer than the furthest piece needs: 7 + 65537 = 65544 bytes.
    Bytes data(70000);
    for (auto& b : data)
      b = static_cast<std::byte>(byte(random));
    std::span<std::byte const> const all{data};
    RecordProperty("accelerated", art::detail::crc32Accelerated() ? "ISA-L" : "zlib");
    for (std::size_t n : {0, 1, 3, 15, 16, 17, 63, 64, 65, 255, 256, 257, 1000, 4096, 65537}) {
      for (std::size_t offset : {0, 1, 7}) {
        auto const piece = all.subspan(offset, n);
        SCOPED_TRACE("length " + std::to_string(n) + " at offset " + std::to_string(offset));
        auto const sum = art::detail::crc32Portable(piece);
        EXPECT_EQ(art::detail::crc32(piece), sum);
        EXPECT_EQ(sum, static_cast<std::uint32_t>(crc32_z(0L, reinterpret_cast<Bytef const*>(piece.data()), n)));
        // A third, whatever the name says, so the pieces differ in length. For n = 1 the first
        // piece is empty; for 65537 it has 21845 bytes.
        auto const half = n / 3;
        // The sum of the first piece is the start for the second and must lead to the sum of the
        // whole. The next line starts from the portable sum, so either function can continue the
        // other's.
        EXPECT_EQ(art::detail::crc32(piece.subspan(half), art::detail::crc32(piece.first(half))), sum);
        EXPECT_EQ(art::detail::crc32(piece.subspan(half), art::detail::crc32Portable(piece.first(half))), sum);
      }
    }
    // The check value of the CRC-32 of zlib and gzip.
    std::string const digits = "123456789";
    EXPECT_EQ(art::detail::crc32(std::as_bytes(std::span{digits})), 0xCBF43926u);
    EXPECT_EQ(art::detail::crc32Portable(std::as_bytes(std::span{digits})), 0xCBF43926u);
  }

} // namespace
