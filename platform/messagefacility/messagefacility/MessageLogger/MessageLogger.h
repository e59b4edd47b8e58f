#ifndef messagefacility_MessageLogger_MessageLogger_h
#define messagefacility_MessageLogger_MessageLogger_h
// Message logging with a severity and a category.
//
//   mf::LogWarning("AssociationUtil") << "could not add " << n << " entries";
//
// writes, when the temporary ends, one message to standard error:
//
//   %MSG-w AssociationUtil:  TrackFit:fit
//   could not add 3 entries
//   %MSG
//
// (the text after the category is the module context that the framework
// sets while a module runs; it is absent outside modules).  mf::LogVerbatim
// writes only the text.  A message below the process-wide threshold is
// dropped; LogDebug is below the default threshold (INFO), and while it is
// disabled nothing streamed into it is formatted.

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace mf {

  enum class ELseverityLevel { ELsuccess = 0, ELdebug, ELinfo, ELwarning, ELerror };

  // The process-wide threshold: messages of lower severity are dropped.
  void setThreshold(ELseverityLevel level);
  ELseverityLevel threshold();
  // Reads "DEBUG", "INFO", "WARNING" or "ERROR" (any case); false otherwise.
  bool parseSeverity(std::string_view name, ELseverityLevel& level);
  bool isDebugEnabled();

  // The module context shown on the header line of messages from this thread.
  void setContext(std::string context);
  std::string const& context();

  namespace detail {
    class Message {
    public:
      Message(ELseverityLevel level, std::string category, bool verbatim = false);
      Message(Message const&) = delete;
      Message& operator=(Message const&) = delete;
      ~Message() noexcept;

      bool active() const noexcept { return active_; }

      template <typename T>
      Message& operator<<(T const& value)
      {
        if (active_) *text_ << value;
        return *this;
      }
      Message& operator<<(std::ostream& (*manip)(std::ostream&))
      {
        if (active_) *text_ << manip;
        return *this;
      }

    private:
      ELseverityLevel level_;
      std::string category_;
      bool verbatim_;
      bool active_;
      // Made only for a message that is written: a stream costs far more
      // than a disabled message should.
      std::optional<std::ostringstream> text_;
    };

    template <ELseverityLevel L, bool Verbatim = false>
    class Logger : public Message {
    public:
      explicit Logger(std::string category) : Message{L, std::move(category), Verbatim} {}
    };
  }

  using LogDebug = detail::Logger<ELseverityLevel::ELdebug>;
  using LogInfo = detail::Logger<ELseverityLevel::ELinfo>;
  using LogWarning = detail::Logger<ELseverityLevel::ELwarning>;
  using LogError = detail::Logger<ELseverityLevel::ELerror>;
  using LogVerbatim = detail::Logger<ELseverityLevel::ELinfo, true>;

} // namespace mf

#endif
