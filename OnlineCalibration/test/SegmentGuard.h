#ifndef OnlineCalibration_test_SegmentGuard_h
#define OnlineCalibration_test_SegmentGuard_h
// A shared-memory segment name of the test's own (process id and test
// name), removed when the guard is made and again when it goes, also when
// the test fails.

#include <boost/interprocess/shared_memory_object.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kelopyx::calib::testing {

  class SegmentGuard {
  public:
    explicit SegmentGuard(std::string const& tag = "")
      : name_{"kelo_noisemap_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + tag}
    {
      remove();
    }
    ~SegmentGuard() { remove(); }
    SegmentGuard(SegmentGuard const&) = delete;
    SegmentGuard& operator=(SegmentGuard const&) = delete;

    const char* name() const { return name_.c_str(); }
    void remove() const { boost::interprocess::shared_memory_object::remove(name_.c_str()); }

    bool exists() const
    {
      try {
        boost::interprocess::shared_memory_object shm{boost::interprocess::open_only, name_.c_str(),
                                                      boost::interprocess::read_only};
        return true;
      }
      catch (boost::interprocess::interprocess_exception const&) {
        return false;
      }
    }

  private:
    std::string name_;
  };

} // namespace kelopyx::calib::testing

#endif
