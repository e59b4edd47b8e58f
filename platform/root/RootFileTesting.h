// For tests only: ROOT files switch to their large-file layout (64-bit
// seeks) for records beyond 2,000,000,000 bytes.  A test lowers that
// threshold to see the large layout in a small file; readers accept it at
// any offset.
#ifndef KELO_ROOT_ROOTFILETESTING_H
#define KELO_ROOT_ROOTFILETESTING_H

#include "Rtypes.h"

namespace root::testing {

  // Sets the offset beyond which the large layout is used, for files
  // created afterwards; answers the previous value.
  Long64_t SetStartBigFile(Long64_t bytes);

} // namespace root::testing

#endif
