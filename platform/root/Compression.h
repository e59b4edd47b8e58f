// Compression settings of ROOT files (stand-in for ROOT's Compression.h).
//
// A setting is 100 * algorithm + level.  Only zlib (algorithm 1) is
// available here; algorithm 0 ("the global default") also means zlib.
// Level 0 stores every payload uncompressed.
#ifndef KELO_ROOT_COMPRESSION_H
#define KELO_ROOT_COMPRESSION_H

namespace ROOT {

  struct RCompressionSetting {
    struct EDefaults {
      enum EValues {
        kUseGlobal = 0,
        kUseCompiledDefault = 101, // zlib, level 1: what a new TFile uses
        kUseAnalysis = 404,
        kUseGeneralPurpose = 505,
        kUseSmallest = 207,
        kUseDefault = kUseCompiledDefault,
      };
    };
    struct ELevel {
      enum EValues {
        kUseMin = 0,
        kUncompressed = 0,
        kDefaultZLIB = 1,
        kUseMax = 99,
      };
    };
    struct EAlgorithm {
      enum EValues {
        kUseGlobal = 0,
        kZLIB = 1,
        kLZMA = 2,
        kOldCompressionAlgo = 3,
        kLZ4 = 4,
        kZSTD = 5,
        kUndefined = 6,
      };
    };
  };

  // 100 * algorithm + level.
  constexpr int CompressionSettings(RCompressionSetting::EAlgorithm::EValues algorithm, int compressionLevel)
  {
    return 100 * static_cast<int>(algorithm) + compressionLevel;
  }

} // namespace ROOT

#endif
