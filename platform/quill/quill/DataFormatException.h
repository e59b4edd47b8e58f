#ifndef quill_DataFormatException_h
#define quill_DataFormatException_h
// quill::DataFormatException: the error of the raw-format library, raised
// for data that does not follow the format (a refused nanoslice version, a
// size that does not fit, ...).
//
// Its text is composed once, in the constructor:
//
//   <message>
//    DataFormatException generated in function<pretty function> in File <file> Line:<line>.
//   DataFormat Class: <class>. DataFormat Constructor: <constructor>..
//       Stack trace:
//         <frame 1>
//         ...
//
// Each part after the first line is there only when its input is given (a
// non-empty text, a line above 0), and a final "." always ends the
// description, so without class and constructor the line part ends in
// "..".  The back trace holds at most ten frames, each six blanks, the
// frame's symbol text and a newline.
//
// Example: checkVersion refusing version 7 gives
//
//   NanoSlice Version 7 is not allowed
//    DataFormatException generated in functionbool quill::NanoSliceVersionConvention::checkVersion(quill::version_t, bool) const in File /.../quill/NanoSliceVersionConvention.h Line:<line of the throw>..
//       Stack trace:
//         /.../libquill.so(_ZN5quill19DataFormatExceptionC1E...+0x417) [0x7f5f3c474227]
//         ./prog(+0x3935) [0x558cc0bb3935]
//         ...
//
// The pointer members refer to the constructor's arguments; they are read
// only while the constructor runs and are null afterwards.

#include <cstdint>
#include <exception>
#include <string>

namespace quill {

  class DataFormatException : public std::exception {
  public:
    DataFormatException(std::string const& pretty_function,
                        std::string const& file_name,
                        int line,
                        std::string const& message,
                        std::string dataformat_class_name,
                        std::string dataformat_constructor);
    ~DataFormatException() noexcept override;

    char const* what() const noexcept override;

  private:
    std::string const* _pretty_function;
    std::string const* _file_name;
    std::int32_t _line;
    std::string const* _message;
    std::string const* _dataformat_class_name;
    std::string const* _dataformat_constructor;
    std::string _fullText;
  };

} // namespace quill

#endif
