// The milliblock reader's access to the hit record (see
// PYXCore/RawHitMaker.h).

#include "PYXCore/RawHitMaker.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"

#include <algorithm>
#include <exception>

namespace kelopyx {

  kelopyx::ADC RawHitMaker::pulseHeight(quill::RawNanoSlice const& nano)
  {
    return DAQHit{}.ADC_Extraction(&nano);
  }

  std::string RawHitMaker::fault(std::int32_t detID, quill::RawNanoSlice const& nano)
  {
    try {
      loom::Loom::getInstance(detID);
      kelopyx::ADC const adc = pulseHeight(nano);
      return adc.val > kMaxValidADC ? DAQHit::invalidADCText(adc) : std::string{};
    }
    catch (cet::exception const& e) {
      return e.explain_self();
    }
    catch (std::exception const& e) {
      // The raw-format library's text goes on with where it was raised and
      // a stack trace.
      std::string text = e.what();
      text.erase(std::min(text.find('\n'), text.size()));
      return text;
    }
  }

} // namespace kelopyx
