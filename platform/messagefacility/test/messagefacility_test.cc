// Tests of the messagefacility stand-in: message layout on standard error,
// severity letters, the process-wide threshold, lazy formatting of disabled
// messages, LogVerbatim and parseSeverity.

#include "messagefacility/MessageLogger/MessageLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

  using mf::ELseverityLevel;

  // Captures std::cerr and puts the threshold and the context back after
  // each test.
  class MessageLoggerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
      saved_threshold_ = mf::threshold();
      // Must be a copy: context() returns a reference to the thread's string, which the next line
      // empties.
      saved_context_ = mf::context();
      mf::setContext("");
      // The threshold is saved but not set, so tests that never call setThreshold run at the one
      // already in force and count on it being INFO.
      saved_buf_ = std::cerr.rdbuf(captured_.rdbuf());
    }
    void TearDown() override
    {
      // Put back before the fixture, and captured_ with it, is destroyed; std::cerr would
      // otherwise keep a dangling buffer.
      std::cerr.rdbuf(saved_buf_);
      mf::setThreshold(saved_threshold_);
      mf::setContext(saved_context_);
    }

    // What has been written to std::cerr so far; clears the capture.
    std::string take()
    {
      auto s = captured_.str();
      captured_.str("");
      return s;
    }

  private:
    std::ostringstream captured_;
    std::streambuf* saved_buf_{nullptr};
    ELseverityLevel saved_threshold_{ELseverityLevel::ELinfo};
    std::string saved_context_;
  };

  // Counts how often it is formatted.
  struct Counted {
    // A pointer, so that the count can rise through the const reference that operator<< receives.
    int* calls;
  };
  std::ostream& operator<<(std::ostream& os, Counted const& c)
  {
    ++*c.calls;
    return os << "counted";
  }

  using Emit = std::function<void(std::string const& category, std::string const& text)>;

  // Hides the logger type behind one signature, so that tests can loop over all kinds.
  template <typename Logger>
  Emit emitter()
  {
    // The temporary ends with this statement, so the message is already in the capture when the
    // call returns.
    return [](std::string const& category, std::string const& text) { Logger{category} << text; };
  }

  struct Kind {
    char const* name;
    Emit emit;
    char letter;  // 0 for LogVerbatim
  };

  // The order matters: ThresholdDropsLowerSeverities builds its string of letters by walking this
  // list.
  std::vector<Kind> const kinds{
    {"LogDebug", emitter<mf::LogDebug>(), 'd'},
    {"LogInfo", emitter<mf::LogInfo>(), 'i'},
    {"LogWarning", emitter<mf::LogWarning>(), 'w'},
    {"LogError", emitter<mf::LogError>(), 'e'},
    {"LogVerbatim", emitter<mf::LogVerbatim>(), 0},
  };

  // Runs without the fixture and sees the process-wide value itself, so it holds only while other
  // tests put the threshold back.
  TEST(MessageLoggerDefaults, ThresholdIsInfo)
  {
    EXPECT_EQ(mf::threshold(), ELseverityLevel::ELinfo);
    EXPECT_FALSE(mf::isDebugEnabled());
  }

  TEST_F(MessageLoggerTest, HeaderTextAndClosingLineWithSeverityLetter)
  {
    mf::setThreshold(ELseverityLevel::ELdebug);
    for (auto const& k : kinds) {
      // LogVerbatim has no header line to compare.
      if (k.letter == 0) continue;
      k.emit("AssociationUtil", "could not add 3 entries");
      EXPECT_EQ(take(),
                std::string{"%MSG-"} + k.letter +
                  " AssociationUtil: \ncould not add 3 entries\n%MSG\n")
        << k.name;
    }
  }

  TEST_F(MessageLoggerTest, StreamedPiecesAndNewlines)
  {
    mf::LogWarning("Fit") << "chi2 " << 1.5 << " for " << 12 << " hits";
    EXPECT_EQ(take(), "%MSG-w Fit: \nchi2 1.5 for 12 hits\n%MSG\n");

    // A text that ends in a newline does not get a second one.
    mf::LogError("Fit") << "line one" << std::endl << "line two\n";
    EXPECT_EQ(take(), "%MSG-e Fit: \nline one\nline two\n%MSG\n");

    // An empty message still has its frame.
    mf::LogInfo{"Empty"};
    // The first newline ends the header and the second ends the empty text line.
    EXPECT_EQ(take(), "%MSG-i Empty: \n\n%MSG\n");
  }

  TEST_F(MessageLoggerTest, EachMessageIsWrittenWhenItsLoggerEnds)
  {
    {
      mf::LogWarning w{"Later"};
      w << "part one";
      // The text stays in the logger's own stream until w is destroyed at the closing brace.
      EXPECT_EQ(take(), "");
      w << ", part two";
    }
    EXPECT_EQ(take(), "%MSG-w Later: \npart one, part two\n%MSG\n");
  }

  TEST_F(MessageLoggerTest, ContextFollowsTheCategoryOnThisThreadOnly)
  {
    mf::setContext("TrackFit:fit");
    mf::LogWarning("AssociationUtil") << "could not add 3 entries";
    EXPECT_EQ(take(), "%MSG-w AssociationUtil:  TrackFit:fit\ncould not add 3 entries\n%MSG\n");

    std::string seen_in_thread = "unset";
    // The context is thread_local, so a new thread starts with its own empty string, not the one
    // set above. Joining first makes the captured variable ready to read.
    std::thread{[&] { seen_in_thread = mf::context(); }}.join();
    EXPECT_EQ(seen_in_thread, "");

    mf::setContext("");
    mf::LogWarning("AssociationUtil") << "x";
    EXPECT_EQ(take(), "%MSG-w AssociationUtil: \nx\n%MSG\n");
  }

  TEST_F(MessageLoggerTest, ThresholdDropsLowerSeverities)
  {
    struct Case {
      ELseverityLevel threshold;
      // Letters follow the order of kinds. LogVerbatim has severity INFO, so at WARNING its 'v'
      // goes along with 'i', leaving "we".
      std::string emitted;  // letters of the kinds that print, 'v' for LogVerbatim
    };
    for (auto const& c : std::vector<Case>{
           {ELseverityLevel::ELdebug, "diwev"},
           {ELseverityLevel::ELinfo, "iwev"},
           {ELseverityLevel::ELwarning, "we"},
           {ELseverityLevel::ELerror, "e"},
         }) {
      mf::setThreshold(c.threshold);
      EXPECT_EQ(mf::threshold(), c.threshold);
      EXPECT_EQ(mf::isDebugEnabled(), c.threshold == ELseverityLevel::ELdebug);
      std::string emitted;
      for (auto const& k : kinds) {
        k.emit("Cat", "text");
        auto const out = take();
        char const letter = k.letter ? k.letter : 'v';
        if (!out.empty()) emitted += letter;
      }
      EXPECT_EQ(emitted, c.emitted) << "threshold " << static_cast<int>(c.threshold);
    }
  }

  TEST_F(MessageLoggerTest, DisabledDebugDoesNotFormatItsArguments)
  {
    int calls = 0;
    mf::LogDebug("Lazy") << "value " << Counted{&calls};
    // Streaming into an inactive message returns before it reaches the operator<< of Counted.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(take(), "");

    mf::setThreshold(ELseverityLevel::ELdebug);
    // std::endl goes through the manipulator overload. The text then ends in a newline, so no
    // blank line appears before the closing %MSG.
    mf::LogDebug("Lazy") << "value " << Counted{&calls} << std::endl;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(take(), "%MSG-d Lazy: \nvalue counted\n%MSG\n");

    // The same holds for any message below the threshold.
    mf::setThreshold(ELseverityLevel::ELerror);
    mf::LogWarning("Lazy") << Counted{&calls};
    mf::LogVerbatim("Lazy") << Counted{&calls};
    // Still 1 from the debug message above; neither of the last two added to it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(take(), "");
  }

  TEST_F(MessageLoggerTest, ActiveFlagReflectsTheThresholdAtConstruction)
  {
    mf::LogDebug quiet{"Cat"};
    EXPECT_FALSE(quiet.active());
    // As loud is active, it writes an empty framed message when the test body ends, which is
    // before TearDown and so still into the capture.
    mf::LogInfo loud{"Cat"};
    EXPECT_TRUE(loud.active());
  }

  TEST_F(MessageLoggerTest, VerbatimPrintsOnlyTheText)
  {
    // Set to show that a verbatim message leaves out the context as well as the frame.
    mf::setContext("TrackFit:fit");
    mf::LogVerbatim("Table") << "col1 " << 2 << " col3";
    EXPECT_EQ(take(), "col1 2 col3\n");

    mf::LogVerbatim("Table") << "already ended\n";
    EXPECT_EQ(take(), "already ended\n");

    // Only the end of the text is looked at; the newline inside it passes through unchanged.
    mf::LogVerbatim("Table") << "two\nlines";
    EXPECT_EQ(take(), "two\nlines\n");
  }

  TEST_F(MessageLoggerTest, ConcurrentMessagesDoNotInterleave)
  {
    constexpr int threads = 4;
    constexpr int per_thread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t != threads; ++t)
      pool.emplace_back([t] {
        // All threads write to the same string buffer behind std::cerr, which has no locking of
        // its own; the logger's mutex keeps the writes apart.
        for (int i = 0; i != per_thread; ++i)
          mf::LogWarning("T" + std::to_string(t)) << "message " << i << " of thread " << t;
      });
    for (auto& th : pool)
      th.join();

    // Read only after every join, since take() does not hold the logger's mutex.
    std::istringstream in{take()};
    std::string header, text, close;
    int count = 0;
    // Each message is exactly three lines here: header, one line of text and the closing line. A
    // message broken into by another would upset this grouping or the checks below.
    while (std::getline(in, header)) {
      ASSERT_TRUE(std::getline(in, text));
      ASSERT_TRUE(std::getline(in, close));
      ASSERT_EQ(header.rfind("%MSG-w T", 0), 0u) << header;
      // "%MSG-w T" has 8 characters. For "%MSG-w T2: ", 11 long, the length is 11 - 8 - 2 = 1,
      // which gives "2".
      auto const t = header.substr(8, header.size() - 8 - 2);  // between "T" and ": "
      EXPECT_EQ(header, "%MSG-w T" + t + ": ");
      // The text must name the same thread as its header, so mixed-up messages are caught even
      // when the line count is right.
      EXPECT_NE(text.find(" of thread " + t), std::string::npos) << text;
      EXPECT_EQ(close, "%MSG");
      ++count;
    }
    // 4 * 200 = 800 messages, so a lost one shows too.
    EXPECT_EQ(count, threads * per_thread);
  }

  TEST(ParseSeverity, NamesInAnyCase)
  {
    struct Case {
      char const* name;
      bool ok;
      ELseverityLevel level;
    };
    // Only the case is forgiven: blanks, shortened names and longer words that begin with a valid
    // name are refused.
    for (auto const& c : std::vector<Case>{
           {"DEBUG", true, ELseverityLevel::ELdebug},
           {"debug", true, ELseverityLevel::ELdebug},
           {"Info", true, ELseverityLevel::ELinfo},
           {"WARNING", true, ELseverityLevel::ELwarning},
           {"wArNiNg", true, ELseverityLevel::ELwarning},
           {"error", true, ELseverityLevel::ELerror},
           {"WARN", false, ELseverityLevel::ELsuccess},
           {"", false, ELseverityLevel::ELsuccess},
           {" INFO", false, ELseverityLevel::ELsuccess},
           {"INFO ", false, ELseverityLevel::ELsuccess},
           {"FATAL", false, ELseverityLevel::ELsuccess},
           {"DEBUGGING", false, ELseverityLevel::ELsuccess},
         }) {
      // A failed parse leaves the level as it was.
      ELseverityLevel level = ELseverityLevel::ELsuccess;
      EXPECT_EQ(mf::parseSeverity(c.name, level), c.ok) << '"' << c.name << '"';
      // No accepted name yields ELsuccess, so finding it here means that the level was not
      // written.
      EXPECT_EQ(level, c.level) << '"' << c.name << '"';
    }
  }

} // namespace
