/*
 * Maps error categories to their names and builds exceptions from them. Both constructors pass the
 * name to the cet::exception base as text and keep the enum value in category_; the second also
 * hands on a causing exception.
 */
#include "art/Utilities/Exception.h"

#include <map>

std::string const&
art::categoryName(errors::Category category)
{
  using namespace errors;
  // Built on the first call and then shared, with initialisation that the language makes
  // thread-safe. A new category needs an entry here, or its exceptions carry the fallback name.
  static std::map<Category, std::string> const names{
    {OtherArt, "OtherArt"},
    {StdException, "StdException"},
    {Unknown, "Unknown"},
    {BadAlloc, "BadAlloc"},
    {BadExceptionType, "BadExceptionType"},
    {ProductNotFound, "ProductNotFound"},
    {DictionaryNotFound, "DictionaryNotFound"},
    {ProductPutFailure, "ProductPutFailure"},
    {Configuration, "Configuration"},
    {LogicError, "LogicError"},
    {UnimplementedFeature, "UnimplementedFeature"},
    {InvalidReference, "InvalidReference"},
    {TypeConversion, "TypeConversion"},
    {NullPointerError, "NullPointerError"},
    {EventTimeout, "EventTimeout"},
    {DataCorruption, "DataCorruption"},
    {ScheduleExecutionFailure, "ScheduleExecutionFailure"},
    {EventProcessorFailure, "EventProcessorFailure"},
    {EndPathsFailure, "EndPathsFailure"},
    {FileOpenError, "FileOpenError"},
    {FileReadError, "FileReadError"},
    {FatalRootError, "FatalRootError"},
    {MismatchedInputFiles, "MismatchedInputFiles"},
    {CatalogServiceError, "CatalogServiceError"},
    {ProductDoesNotSupportViews, "ProductDoesNotSupportViews"},
    {ProductDoesNotSupportPtr, "ProductDoesNotSupportPtr"},
    {SQLExecutionError, "SQLExecutionError"},
    {InsertFailure, "InsertFailure"},
    {ProductRegistrationFailure, "ProductRegistrationFailure"},
    {ProductCannotBeAggregated, "ProductCannotBeAggregated"},
    {ServiceNotFound, "ServiceNotFound"},
    {NotFound, "NotFound"},
    {FileWriteError, "FileWriteError"},
    {OutputModuleFailure, "OutputModuleFailure"}};
  // Static because it is returned by reference. It differs from "Unknown", the name of the
  // category errors::Unknown.
  static std::string const unknown{"UnknownCategory"};
  auto const it = names.find(category);
  return it == names.end() ? unknown : it->second;
}

// The name is looked up from the parameter, since the base is initialised before category_ has a
// value.
art::Exception::Exception(errors::Category category, std::string const& message)
  : cet::exception{categoryName(category), message}, category_{category}
{}

art::Exception::Exception(errors::Category category,
                          std::string const& message,
                          cet::exception const& cause)
  : cet::exception{categoryName(category), message, cause}, category_{category}
{}
