#ifndef art_Framework_Core_FindOneP_h
#define art_Framework_Core_FindOneP_h
#include "art/Framework/Core/FindManyP.h"
#endif
