#ifndef OnlineCalibration_test_CalibJob_h
#define OnlineCalibration_test_CalibJob_h
// For the job tests of Calibration, which use the real segment name
// "calibShmem" (one at a time, under ctest's RESOURCE_LOCK calibShmem):
// a guard that removes the name when made and when it goes, also when a
// test fails, and the numbers of the module's printed lines.

#include <boost/interprocess/shared_memory_object.hpp>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelopyx::calib::testing {

  struct CalibSegmentName {
    CalibSegmentName() { boost::interprocess::shared_memory_object::remove("calibShmem"); }
    ~CalibSegmentName() { boost::interprocess::shared_memory_object::remove("calibShmem"); }
    CalibSegmentName(CalibSegmentName const&) = delete;
    CalibSegmentName& operator=(CalibSegmentName const&) = delete;
  };

  // The numbers of the lines "<prefix><number>", in output order.
  inline std::vector<std::uint64_t> numbersAfter(std::string const& out, std::string const& prefix)
  {
    std::vector<std::uint64_t> v;
    std::regex const line{prefix + "(\\d+)"};
    std::istringstream lines{out};
    std::smatch m;
    for (std::string text; std::getline(lines, text);)
      if (std::regex_match(text, m, line)) v.push_back(std::stoull(m[1]));
    return v;
  }

} // namespace kelopyx::calib::testing

#endif
