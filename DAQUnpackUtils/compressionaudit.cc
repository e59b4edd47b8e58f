// compressionaudit: checks the decoders of the 8-bit ADC code
// (CompressionAudit.h).  No arguments, no input; prints each disagreement
// and exits with 0 when the decoders pass, otherwise with -1, -2 or -3 from
// the first failing stage (the shell sees 255, 254 or 253).

#include "DAQUnpackUtils/CompressionAudit.h"
#include "DAQUnpackUtils/DataCompression.h"

#include <cstdio>

int main()
{
  DataCompression const dc;
  compressionaudit::Decoders const decoders{
    [](unsigned i) { return DataCompression::decodeVal8Bit(i); },
    [&dc](int i) { return dc.lookup(i); },
    [](unsigned i, unsigned m, int e) { return DataCompression::decodeVal(i, m, e); },
  };
  int const status = compressionaudit::runAudit(decoders, stdout);
  std::fflush(stdout);
  return status;
}
