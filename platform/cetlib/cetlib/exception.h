#ifndef cetlib_exception_h
#define cetlib_exception_h
// cet::exception: an exception with a category and a text built by
// streaming, e.g.
//
//   throw cet::exception("Geometry") << "plane " << p << " is out of range";
//
// what() reads
//
//   ---- Geometry BEGIN
//     plane 900 is out of range
//   ---- Geometry END
//
// An exception may carry the exception it was raised for; its text then
// follows, indented, inside the BEGIN/END lines of the outer one.

#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace cet {

  class exception : public std::exception {
  public:
    explicit exception(std::string category);
    exception(std::string category, std::string const& message);
    exception(std::string category, std::string const& message, exception const& cause);

    exception(exception const& other);
    exception& operator=(exception const& other);
    ~exception() noexcept override = default;

    char const* what() const noexcept override;

    std::string const& category() const noexcept { return category_; }
    // The streamed text alone, without the BEGIN/END frame.
    std::string explain_self() const { return message_.str(); }
    // The text of the whole chain in the what() form.
    std::string explain() const;
    exception const* cause() const noexcept { return cause_.get(); }

    template <typename T>
    exception& append(T const& value)
    {
      message_ << value;
      return *this;
    }
    exception& append(std::ostream& (*manip)(std::ostream&))
    {
      message_ << manip;
      return *this;
    }

  private:
    std::string category_;
    std::ostringstream message_;
    std::shared_ptr<exception const> cause_;
    mutable std::string what_;
  };

  // Streaming into an exception: works on temporaries as well, so that
  // `throw cet::exception("X") << ...;` throws the most derived type.
  template <typename E, typename T>
    requires std::is_base_of_v<exception, std::remove_reference_t<E>>
  E&& operator<<(E&& e, T const& value)
  {
    e.append(value);
    return std::forward<E>(e);
  }

  template <typename E>
    requires std::is_base_of_v<exception, std::remove_reference_t<E>>
  E&& operator<<(E&& e, std::ostream& (*manip)(std::ostream&))
  {
    e.append(manip);
    return std::forward<E>(e);
  }

  std::ostream& operator<<(std::ostream& os, exception const& e);

} // namespace cet

#endif
