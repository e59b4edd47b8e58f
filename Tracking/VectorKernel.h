#ifndef Tracking_VectorKernel_h
#define Tracking_VectorKernel_h
// KELO_VECTOR_KERNEL marks a loop over a view's hits that the compiler runs
// on several hits at once (see the vectoriser options in CMakeLists.txt):
// built for the baseline processor and for AVX2, the one to run chosen when
// the program starts.  Such loops use only IEEE operations, each rounded on
// its own (no fused multiply-adds), so both builds give the same results.
// Under the sanitizers the plain build alone is made.

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KELO_VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define KELO_VECTOR_KERNEL
#endif

#endif
