// Fragments, raw events, the raw-event queue's protocol and generators
// found by name.

#include "artdaq-core/Core/GlobalQueue.hh"
#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "cetlib/exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

  // Builds an event of run 42 with one zeroed three-word fragment. Event and fragment both carry
  // n, so the queue tests can tell events apart by sequenceID().
  artdaq::RawEvent_ptr event(artdaq::RawEvent::sequence_id_t n)
  {
    auto e = std::make_shared<artdaq::RawEvent>(42, 0, n);
    auto frag = std::make_unique<artdaq::Fragment>(3);
    frag->setSequenceID(n);
    e->insertFragment(std::move(frag));
    return e;
  }

  TEST(ArtdaqFragment, PayloadAndIdentity)
  {
    artdaq::Fragment f{4};
    EXPECT_EQ(f.dataSize(), 4u);
    EXPECT_EQ(f.dataSizeBytes(), 32u);
    EXPECT_EQ(static_cast<void*>(f.dataBeginBytes()), static_cast<void*>(f.dataBegin()));
    f.setFragmentID(0xFFFF);
    // Needs more than 32 bits, so a narrower sequence ID would fail the comparison below.
    f.setSequenceID(0x123456789ABCull);
    EXPECT_EQ(f.fragmentID(), 0xFFFF);
    EXPECT_EQ(f.sequenceID(), 0x123456789ABCull);
    // The difference of word pointers counts words, hence 4 and not 32.
    EXPECT_EQ(f.dataEnd() - f.dataBegin(), 4);
  }

  TEST(ArtdaqRawEvent, TakesFragmentsOverAndRefusesNull)
  {
    artdaq::RawEvent e{7, 0, 3};
    auto frag = std::make_unique<artdaq::Fragment>(2);
    // Marks the last word; finding 99 again after releaseProduct() shows that the payload survives
    // both moves.
    frag->dataBegin()[1] = 99;
    e.insertFragment(std::move(frag));
    EXPECT_EQ(frag, nullptr);
    EXPECT_EQ(e.numFragments(), 1u);
    EXPECT_EQ(e.runID(), 7u);
    EXPECT_EQ(e.subrunID(), 0u);
    EXPECT_EQ(e.sequenceID(), 3u);
    artdaq::FragmentPtr null;
    // The null check comes before anything is stored, so the release below still finds one
    // fragment.
    EXPECT_THROW(e.insertFragment(std::move(null)), std::invalid_argument);
    auto released = e.releaseProduct();
    ASSERT_EQ(released->size(), 1u);
    EXPECT_EQ((*released)[0].dataBegin()[1], 99u);
    EXPECT_EQ(e.numFragments(), 0u);
  }

  TEST(ArtdaqQueue, CapacityChangesOnlyWhileEmpty)
  {
    artdaq::RawEventQueue q{5};
    EXPECT_TRUE(q.setCapacity(2));
    EXPECT_EQ(q.capacity(), 2u);
    q.enqWait(event(1));
    EXPECT_FALSE(q.setCapacity(10));
    EXPECT_EQ(q.capacity(), 2u);
    q.enqWait(event(2));
    EXPECT_TRUE(q.full());
    // With two events in two slots and no consumer, enqNowait refuses at once and enqTimedWait
    // after 10 ms. Neither adds event 3.
    EXPECT_FALSE(q.enqNowait(event(3)));
    EXPECT_FALSE(q.enqTimedWait(event(3), 10ms));
    artdaq::RawEvent_ptr e;
    q.deqWait(e);
    EXPECT_EQ(e->sequenceID(), 1u);
  }

  TEST(ArtdaqQueue, EnqueueWaitsForTheConsumerAndKeepsOrder)
  {
    // One slot makes the producer wait for the consumer before each further item.
    artdaq::RawEventQueue q{1};
    std::atomic<int> enqueued{0};
    std::thread producer{[&] {
      for (int i = 1; i <= 5; ++i) {
        q.enqWait(event(i));
        ++enqueued;
      }
      // The marker takes a slot like an event, so it comes out after event 5 and ends the loop
      // below.
      q.enqWait(nullptr);  // end of data
    }};
    // Gives the producer time to reach its second enqWait. The counter rises only after enqWait
    // returns, so it stays at 1 until the first deqWait.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(enqueued.load(), 1);  // the second waits while the queue is full
    std::vector<artdaq::RawEvent::sequence_id_t> seen;
    while (true) {
      artdaq::RawEvent_ptr e;
      q.deqWait(e);
      if (!e) break;
      seen.push_back(e->sequenceID());
    }
    producer.join();
    EXPECT_EQ(seen, (std::vector<artdaq::RawEvent::sequence_id_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(q.empty());
  }

  TEST(ArtdaqQueue, TimedDequeueGivesUpAndTakesLateArrivals)
  {
    artdaq::RawEventQueue q{3};
    artdaq::RawEvent_ptr e;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.deqTimedWait(e, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    std::thread late{[&] {
      std::this_thread::sleep_for(20ms);
      q.enqWait(event(9));
    }};
    // Five seconds is only the upper limit: the call returns once event 9 arrives, after about 20
    // ms.
    EXPECT_TRUE(q.deqTimedWait(e, std::chrono::seconds{5}));
    late.join();
    EXPECT_EQ(e->sequenceID(), 9u);
  }

  TEST(ArtdaqQueue, GlobalQueueIsOneObject)
  {
    auto& a = artdaq::getGlobalQueue();
    auto& b = artdaq::getGlobalQueue(3);
    EXPECT_EQ(&a, &b);
    // The 3 is ignored because the queue already exists. This holds only if the first call in the
    // process gave no size.
    EXPECT_EQ(a.capacity(), std::numeric_limits<std::size_t>::max());
  }

  TEST(ArtdaqGenerator, MadeByNameFromThePluginPath)
  {
    ::setenv("CET_PLUGIN_PATH", ARTDAQ_TEST_PLUGIN_DIR, 1);
    auto pset = fhicl::ParameterSet::make("steps: 2 words: 3");
    auto gen = artdaq::makeFragmentGenerator("TestCounter", pset);
    artdaq::FragmentPtrs frags;
    ASSERT_TRUE(gen->getNext(frags));
    ASSERT_TRUE(gen->getNext(frags));
    // After two steps the generator returns false and appends nothing, so the list stays at 2.
    EXPECT_FALSE(gen->getNext(frags));
    ASSERT_EQ(frags.size(), 2u);
    EXPECT_EQ(frags.back()->sequenceID(), 2u);
    // Index 2 is the last of the three words, and the second fragment is filled with its sequence
    // ID, 2.
    EXPECT_EQ(frags.back()->dataBegin()[2], 2u);
    EXPECT_EQ(gen->fragmentIDs(), std::vector<artdaq::Fragment::fragment_id_t>{7});

    try {
      artdaq::makeFragmentGenerator("NoSuchGenerator", pset);
      FAIL();
    }
    catch (cet::exception const& e) {
      EXPECT_NE(std::string{e.what()}.find("Library specification \"NoSuchGenerator\" does not correspond to any "
                                           "library in CET_PLUGIN_PATH of type \"generator\""),
                std::string::npos)
        << e.what();
    }
    // Here the library is found, but the empty set lacks "steps", which TestCounter reads without
    // a default, so its constructor throws.
    EXPECT_THROW(artdaq::makeFragmentGenerator("TestCounter", fhicl::ParameterSet{}), cet::exception);
  }

}
