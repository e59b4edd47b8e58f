// TH2D is declared in TH2.h, as in ROOT.
#include "TH2.h"
