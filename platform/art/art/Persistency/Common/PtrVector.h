#ifndef art_Persistency_Common_PtrVector_h
#define art_Persistency_Common_PtrVector_h
#include "art/Persistency/Common/Ptr.h"
#endif
