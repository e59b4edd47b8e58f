// The format's common ground: field shifts, the base of the raw objects and
// the library's exception.

#include "quill/DataFormatException.h"
#include "quill/RawDAQData.h"

#include <execinfo.h>

#include <bit>
#include <cstdlib>

namespace quill {

  std::uint32_t calculateShiftFromAGivenMask(std::uint32_t mask)
  {
    // For a zero mask countr_zero() gives 32, and shifting a 32-bit word by 32 is undefined, so 0
    // is returned instead. The mask 0x00000FF0 gives 4.
    return mask == 0 ? 0 : static_cast<std::uint32_t>(std::countr_zero(mask));
  }

  // ---------------------------------------------------------------------------
  // RawDAQData

  namespace {
    // Zeros for views that are not placed anywhere: more than the largest
    // header or nanoslice a view reads.
    constexpr std::uint32_t kZeroWords[32] = {};
  }

  // Pointing at zeros instead of null lets the field accessors read without testing the pointer;
  // an unplaced view reports 0 in its fields.
  RawDAQData::RawDAQData() : _Buffer{kZeroWords} {}

  // The view stores the pointer and does not copy the words, so the buffer must outlive it.
  RawDAQData::RawDAQData(std::uint32_t const* buffer) : _Buffer{buffer ? buffer : kZeroWords} {}

  RawDAQData::~RawDAQData() = default;

  readDataStatus RawDAQData::readData(int) { return rds_error; }

  // The zeros are private to this source file; other views, such as RawMicroSlice::clear(), get
  // them through here.
  std::uint32_t const* RawDAQData::zeroWords() { return kZeroWords; }

  // ---------------------------------------------------------------------------
  // DataFormatException

  namespace {
    constexpr int kMaxTraceFrames = 10;
  }

  DataFormatException::DataFormatException(std::string const& pretty_function,
                                           std::string const& file_name,
                                           int line,
                                           std::string const& message,
                                           std::string dataformat_class_name,
                                           std::string dataformat_constructor)
    : _pretty_function{&pretty_function}
    , _file_name{&file_name}
    , _line{line}
    , _message{&message}
    , _dataformat_class_name{&dataformat_class_name}
    , _dataformat_constructor{&dataformat_constructor}
  {
    // The text is put together completely during construction, so what() has nothing left to
    // allocate.
    _fullText = *_message + "\n" + " DataFormatException generated";
    if (_pretty_function && !_pretty_function->empty())
      _fullText += " in function" + *_pretty_function;
    if (_file_name && !_file_name->empty()) _fullText += " in File " + *_file_name;
    if (_line > 0) _fullText += " Line:" + std::to_string(_line) + ".";
    if (!_dataformat_class_name->empty())
      _fullText += "\nDataFormat Class: " + *_dataformat_class_name + ".";
    if (!_dataformat_constructor->empty())
      _fullText += " DataFormat Constructor: " + *_dataformat_constructor + ".";
    _fullText += ".";

    void* frames[kMaxTraceFrames];
    // Returns at most kMaxTraceFrames frames, innermost first, so this constructor takes up part
    // of them.
    int const nFrames = ::backtrace(frames, kMaxTraceFrames);
    std::string trace;
    // The symbols come as one allocated block, so a single free() releases the strings as well. A
    // null result leaves the trace empty instead of failing the exception.
    if (char** symbols = ::backtrace_symbols(frames, nFrames)) {
      for (int i = 0; i < nFrames; ++i) {
        trace += "      ";
        trace += symbols[i];
        trace += "\n";
      }
      std::free(symbols);
    }
    _fullText += "\n    Stack trace:\n" + trace;

    // The arguments end with the constructor; nothing may look at them later.
    _pretty_function = nullptr;
    _file_name = nullptr;
    _message = nullptr;
    _dataformat_class_name = nullptr;
    _dataformat_constructor = nullptr;
  }

  DataFormatException::~DataFormatException() noexcept = default;

  // The pointer refers to the exception's own string and is valid only while that exception object
  // lives.
  char const* DataFormatException::what() const noexcept { return _fullText.c_str(); }

} // namespace quill
