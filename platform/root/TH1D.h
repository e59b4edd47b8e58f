// TH1D is declared in TH1.h, as in ROOT.
#include "TH1.h"
