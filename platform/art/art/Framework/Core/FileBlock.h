#ifndef art_Framework_Core_FileBlock_h
#define art_Framework_Core_FileBlock_h
// What a source tells the framework of the input file it opened.

#include <string>

namespace art {

  class FileBlock {
  public:
    FileBlock() = default;
    explicit FileBlock(std::string fileName) : fileName_{std::move(fileName)} {}
    std::string const& fileName() const noexcept { return fileName_; }

  private:
    std::string fileName_;
  };

} // namespace art

#endif
