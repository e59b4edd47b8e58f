#ifndef art_Utilities_Exception_h
#define art_Utilities_Exception_h
// art::Exception: a framework error with a numbered category.  The number
// is the job's exit status when the error ends the job.
//
//   throw art::Exception(art::errors::Configuration)
//     << "TimeWindow must be above 0, not " << w;

#include "cetlib/exception.h"

#include <string>

namespace art {
  namespace errors {
    enum Category {
      OtherArt = 1,
      StdException = 2,
      Unknown = 3,
      BadAlloc = 4,
      BadExceptionType = 5,
      ProductNotFound = 6,
      DictionaryNotFound = 7,
      ProductPutFailure = 8,
      Configuration = 9,
      LogicError = 10,
      UnimplementedFeature = 11,
      InvalidReference = 12,
      TypeConversion = 13,
      NullPointerError = 14,
      EventTimeout = 15,
      DataCorruption = 16,
      ScheduleExecutionFailure = 17,
      EventProcessorFailure = 18,
      EndPathsFailure = 19,
      FileOpenError = 20,
      FileReadError = 21,
      FatalRootError = 22,
      MismatchedInputFiles = 23,
      CatalogServiceError = 24,
      ProductDoesNotSupportViews = 25,
      ProductDoesNotSupportPtr = 26,
      SQLExecutionError = 27,
      InsertFailure = 28,
      ProductRegistrationFailure = 29,
      ProductCannotBeAggregated = 30,
      ServiceNotFound = 31,
      NotFound = 32,
      FileWriteError = 33,
      OutputModuleFailure = 34
    };
  }

  std::string const& categoryName(errors::Category category);

  class Exception : public cet::exception {
  public:
    explicit Exception(errors::Category category, std::string const& message = {});
    Exception(errors::Category category, std::string const& message, cet::exception const& cause);

    errors::Category categoryCode() const noexcept { return category_; }
    // The exit status of a job that this error ends.
    int returnCode() const noexcept { return static_cast<int>(category_); }

  private:
    errors::Category category_;
  };

} // namespace art

#endif
