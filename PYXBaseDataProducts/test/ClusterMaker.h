#ifndef PYXBaseDataProducts_test_ClusterMaker_h
#define PYXBaseDataProducts_test_ClusterMaker_h
// Clusters with chosen values, for tests.  kelopyx::Cluster names
// kelopyx::ClusterMaker a friend without defining it; its one definition
// is our cluster producer's (ClusterProducers/ClusterMaker.h), which tests
// share so that a test linking the producer sees the same struct.
//
//   auto c = kelopyx::ClusterMaker::make({.widthx = 3, .widthy = 4, .extent = 5});

#include "ClusterProducers/ClusterMaker.h"

#endif
