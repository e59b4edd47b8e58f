#ifndef PYXUtilities_VectorKernel_h
#define PYXUtilities_VectorKernel_h
// KELO_VECTOR_KERNEL marks a function whose loop over hits the compiler runs
// on several hits at once (its source is built with KELO_VECTORISE, see the
// top-level CMakeLists.txt): built for the baseline processor, for AVX2 and
// for AVX-512 (eight doubles at once), the one to run chosen when the
// program starts.  Such loops use only IEEE operations, each rounded on its
// own (no fused multiply-adds: the build sets -ffp-contract=off, which the
// AVX-512 build needs as it has them), so every build gives the same
// results.  Under the sanitizers the plain build alone is made.

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KELO_VECTOR_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KELO_VECTOR_KERNEL
#endif

#endif
