#ifndef art_Framework_Principal_SubRun_h
#define art_Framework_Principal_SubRun_h
#include "art/Framework/Principal/Run.h"
#endif
