/*
 * Records the first SIGINT or SIGTERM in a flag that the event loop polls between events.
 */
#include "art/Utilities/UnixSignalHandlers.h"

#include <csignal>
#include <mutex>

#include <signal.h>

std::atomic<int> art::shutdown_flag{0};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

namespace {

  void setAction(int signal, void (*handler)(int))
  {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are resumed where possible, so reads under way need
    // not fail.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }

  // Only async-signal-safe work: an atomic store and sigaction.
  void onShutdownSignal(int signal)
  {
    int none = 0;
    // The exchange succeeds only while the flag is 0, so the first signal's number is kept.
    art::shutdown_flag.compare_exchange_strong(none, signal);
    // With the default actions back, a second signal ends the process at once.
    setAction(SIGINT, SIG_DFL);
    setAction(SIGTERM, SIG_DFL);
  }

}

void
art::setupSignals()
{
  static std::once_flag installed;
  std::call_once(installed, [] {
    setAction(SIGINT, onShutdownSignal);
    setAction(SIGTERM, onShutdownSignal);
  });
}

int
art::interruptedStatus() noexcept
{
  int const signal = shutdown_flag.load();
  return signal == 0 ? 0 : 128 + signal;
}
