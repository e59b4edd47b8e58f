/*
 * Holds the exact text that the diagnostics job test searches for in the job's output and counts,
 * one whole match per event, so a change to GHLTest's hits, labels or blanks must be made here
 * too.
 */
#ifndef PYXDemo_test_GHLBlock_h
#define PYXDemo_test_GHLBlock_h
// The block GHLTest prints in every event, written out line by line.

#include <string>

namespace pyxdemo_test {

  // Used twice in kGHLBlock, before and after the groups, and so must stay defined above it.
  inline std::string const kSortedHitLines = "TDC: 42, ADC: 600, Plane: 27\n"
                                             "TDC: 50, ADC: 300, Plane: 20\n"
                                             "TDC: 63, ADC: 350, Plane: 12\n"
                                             "TDC: 70, ADC: 400, Plane: 21\n"
                                             "TDC: 90, ADC: 500, Plane: 22\n";

  // Starts with the newline GHLTest prints before its first heading. Boundaries 0, 2 and 5 give
  // the group sizes 2 and 3. The blank before "Last Element" is printed too, and find() needs it
  // to match.
  inline std::string const kGHLBlock = "\n"
                                       "All Hits.\n" +
                                       kSortedHitLines +
                                       "\n"
                                       "Sorted Groups.\n"
                                       "\n"
                                       "Group 0 (size = 2):\n"
                                       "TDC: 42, ADC: 600, Plane: 27\n"
                                       "TDC: 50, ADC: 300, Plane: 20\n"
                                       "\n"
                                       "Group 1 (size = 3):\n"
                                       "TDC: 63, ADC: 350, Plane: 12\n"
                                       "TDC: 70, ADC: 400, Plane: 21\n"
                                       "TDC: 90, ADC: 500, Plane: 22\n"
                                       "\n"
                                       "Whole Sorted List.\n" +
                                       kSortedHitLines +
                                       "First Element: 42\n"
                                       " Last Element: 90\n";

}

#endif
