/*
 * Decides at construction whether a message is kept and writes a kept one in its destructor.
 * Streaming fills the message's own buffer without locking; the destructor then composes the whole
 * output, frame included, and holds the mutex only for the single write. The threshold is one
 * atomic shared by all threads, while the context is per thread and read when the message ends,
 * not when it starts.
 */
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iostream>
#include <mutex>

namespace {
  std::atomic<mf::ELseverityLevel> g_threshold{mf::ELseverityLevel::ELinfo};
  std::mutex g_output_mutex;
  thread_local std::string t_context;

  char severity_letter(mf::ELseverityLevel level)
  {
    switch (level) {
    case mf::ELseverityLevel::ELdebug: return 'd';
    case mf::ELseverityLevel::ELinfo: return 'i';
    case mf::ELseverityLevel::ELwarning: return 'w';
    case mf::ELseverityLevel::ELerror: return 'e';
    default: return 's';
    }
  }
}

void mf::setThreshold(ELseverityLevel level) { g_threshold = level; }
mf::ELseverityLevel mf::threshold() { return g_threshold; }
bool mf::isDebugEnabled() { return g_threshold <= ELseverityLevel::ELdebug; }
void mf::setContext(std::string context) { t_context = std::move(context); }
std::string const& mf::context() { return t_context; }

bool
mf::parseSeverity(std::string_view name, ELseverityLevel& level)
{
  std::string upper{name};
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char can hold.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "DEBUG") level = ELseverityLevel::ELdebug;
  else if (upper == "INFO") level = ELseverityLevel::ELinfo;
  else if (upper == "WARNING") level = ELseverityLevel::ELwarning;
  else if (upper == "ERROR") level = ELseverityLevel::ELerror;
  else return false;
  return true;
}

mf::detail::Message::Message(ELseverityLevel level, std::string category, bool verbatim)
  : level_{level}
  , category_{std::move(category)}
  , verbatim_{verbatim}
  , active_{level >= g_threshold.load()}
{
  if (active_) text_.emplace();
}

mf::detail::Message::~Message() noexcept
{
  if (!active_) return;
  try {
    std::string out;
    auto const text = text_->str();
    if (verbatim_) {
      out = text;
      if (out.empty() || out.back() != '\n') out += '\n';
    }
    else {
      out = "%MSG-";
      out += severity_letter(level_);
      out += ' ' + category_ + ": ";
      // The category already ends in a colon and a blank, so a context follows two blanks, as in
      // "%MSG-w Fit:  TrackFit:fit".
      if (!t_context.empty()) out += ' ' + t_context;
      out += '\n' + text;
      if (text.empty() || text.back() != '\n') out += '\n';
      out += "%MSG\n";
    }
    // Locked only after formatting, so a slow message does not hold up other threads.
    std::lock_guard lock{g_output_mutex};
    std::cerr << out << std::flush;
  }
  catch (...) {
    // A logger must never throw from its destructor.
  }
}
