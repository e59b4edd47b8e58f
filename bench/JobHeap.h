#ifndef bench_JobHeap_h
#define bench_JobHeap_h
// Modules timed outside a job run with the heap as the framework sets it
// (see artapp): large blocks from the heap and freed memory kept in the
// process, so that an iteration does not pay for fresh pages that a
// running job would not pay for.  Include once per benchmark program.

#include <malloc.h>

namespace kelopyx::bench {

  inline struct JobHeap {
    JobHeap()
    {
      mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
      mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
  } const jobHeap;

} // namespace kelopyx::bench

#endif
