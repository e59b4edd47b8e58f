#ifndef art_Utilities_UnixSignalHandlers_h
#define art_Utilities_UnixSignalHandlers_h
// Ending a job early and cleanly on SIGINT or SIGTERM.
//
// setupSignals() installs, once per process, a handler for both signals.
// The first of them only records its number in shutdown_flag; the event
// loop polls the flag, finishes the event under way, stops reading input
// and runs the end of the job as usual (endJob of every module, the
// summary, the histogram file).  The job then ends with the status
// interruptedStatus() gives: 128 + the signal's number (130 for SIGINT,
// 143 for SIGTERM), as shells report a process that a signal ended.  The
// handler also puts both signals back to their default action, so that a
// second one ends the process at once.
//
// Code that waits for something outside the job (a queue, a socket)
// should wait in short steps and give up once shutdown_flag is set.

#include <atomic>

namespace art {

  // 0, or the number of the first SIGINT / SIGTERM the process received.
  extern std::atomic<int> shutdown_flag;

  // Installs the handlers; later calls do nothing.
  void setupSignals();

  // 128 + the number in shutdown_flag, or 0 when no signal came.
  int interruptedStatus() noexcept;

} // namespace art

#endif
