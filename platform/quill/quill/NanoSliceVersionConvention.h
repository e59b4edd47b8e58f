#ifndef quill_NanoSliceVersionConvention_h
#define quill_NanoSliceVersionConvention_h
// The nanoslice version table: for each nanoslice format version, how its
// ADC values are encoded, how many samples a nanoslice holds and how many
// of them were taken before the trigger point.
//
//   version  encoding             samples  pre-trigger samples
//      0     DCSENCODE_12_in_16      1        0
//      1     DCSENCODE_12_in_16      0        0     (refused)
//      2     RAWENCODE_12_in_16      8        3
//      3     RAWENCODE_12_in_16      4        3
//      4     RAWENCODE_12_in_16     14        0
//      5     RAWENCODE_12_in_16     20        0
//
// checkVersion accepts 0, 2, 3, 4 and 5.  Version 1 has a row but is
// refused (it carries no samples), and so is every negative version and
// every version from 6 on.  getNSamples and getNPretriggeredSamples check
// the version first and throw quill::DataFormatException for a refused one:
//
//   "NanoSlice Version 7 is not allowed"
//
// with this file, the line of the throw and checkVersion's signature in the
// exception's text.  The table is filled by the constructor and never
// changes, so one instance may be shared between threads.

#include "quill/DataFormatException.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quill {

  // A nanoslice format version as the table is indexed.
  using version_t = std::int32_t;

  enum Encode_Type {
    DCSENCODE_12_in_16 = 0, // the board's own DCS result, 12 bits in a 16-bit field
    RAWENCODE_12_in_16 = 1, // raw samples, 12 bits each in a 16-bit field
    ENCODE_UNKNOWN = 0xFFFFF
  };

  // One row of the table.
  class FEBVersioningRegisters {
  public:
    FEBVersioningRegisters(Encode_Type encode, std::uint32_t nSamples,
                           std::uint32_t nPretriggeredSamples)
      : _encode{encode}, _nSamples{nSamples}, _nPretriggeredSamples{nPretriggeredSamples}
    {}

    Encode_Type getEncode() const { return _encode; }
    std::uint32_t getNSamples() const { return _nSamples; }
    std::uint32_t getNPretriggeredSamples() const { return _nPretriggeredSamples; }

  private:
    Encode_Type _encode;
    std::uint32_t _nSamples;
    std::uint32_t _nPretriggeredSamples;
  };

  class NanoSliceVersionConvention {
  public:
    NanoSliceVersionConvention() { setup(); }

    // true for an accepted version; for a refused one, throws
    // quill::DataFormatException when throw_exception is set and answers
    // false otherwise.
    bool checkVersion(version_t ver, bool throw_exception) const
    {
      bool const refused = ver == -1 || ver == 1 || ver < 0 ||
                           static_cast<std::size_t>(ver) >= _versionRegisters.size();
      if (!refused) return true;
      if (!throw_exception) return false;
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "NanoSlice Version " + std::to_string(ver) + " is not allowed",
                                "", "");
    }

    std::uint32_t getNSamples(version_t ver) const
    {
      checkVersion(ver, true);
      return _versionRegisters[static_cast<std::size_t>(ver)].getNSamples();
    }

    std::uint32_t getNPretriggeredSamples(version_t ver) const
    {
      checkVersion(ver, true);
      return _versionRegisters[static_cast<std::size_t>(ver)].getNPretriggeredSamples();
    }

    // Rows in version order, refused versions included.
    std::vector<FEBVersioningRegisters> const& getRegisters() const { return _versionRegisters; }

  private:
    void setup()
    {
      _versionRegisters.reserve(6);
      _versionRegisters.emplace_back(DCSENCODE_12_in_16, 1, 0);  // 0
      _versionRegisters.emplace_back(DCSENCODE_12_in_16, 0, 0);  // 1
      _versionRegisters.emplace_back(RAWENCODE_12_in_16, 8, 3);  // 2
      _versionRegisters.emplace_back(RAWENCODE_12_in_16, 4, 3);  // 3
      _versionRegisters.emplace_back(RAWENCODE_12_in_16, 14, 0); // 4
      _versionRegisters.emplace_back(RAWENCODE_12_in_16, 20, 0); // 5
    }

    std::vector<FEBVersioningRegisters> _versionRegisters;
  };

} // namespace quill

#endif
