#ifndef testing_HistogramContents_h
#define testing_HistogramContents_h
// Checks a histogram read back from a histogram file against the contents
// a test expects:
//
//   expectOnlyBins(file.histogram("snana/counter"), {{1, 2}, {2, 4}});
//
// Every listed bin must hold its content, and the bins not listed
// (underflow and overflow included) must hold nothing.

#include "testing/RootFileReader.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelopyx::testing {

  inline void expectOnlyBins(RootHistogram const& h, std::vector<std::pair<int, double>> const& bins)
  {
    double total = 0;
    for (auto const& [bin, value] : bins) {
      EXPECT_EQ(h.content(bin), value) << "bin " << bin;
      total += value;
    }
    double all = 0;
    for (int bin = 0; bin <= h.nx + 1; ++bin)
      all += h.content(bin);
    EXPECT_EQ(all, total) << "fills outside the expected bins";
  }

} // namespace kelopyx::testing

#endif
