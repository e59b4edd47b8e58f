#ifndef OnlineCalibration_SharedData_h
#define OnlineCalibration_SharedData_h
// A process's handle on a named object in a named shared-memory segment:
// the segment is opened if it exists, else created at twice the object's
// size; the object is found if it is there, else constructed.  An object
// that is found is used as it is: counter, limit, index, buffers and mutex
// state, whether an earlier job left it or a reader made it first.
//
//   SharedBASINNoiseMap map{"calibShmem", "BASINNoiseHitMap"};
//                                  // prints "sizeof(dataType)=2752680"
//   auto& m = map.getData();       // the BufferManager in the segment
//   ...
//   // destructor: the name "calibShmem" is removed, the segment unmapped;
//   // processes that still map it keep it until they unmap.
//
// The handle does not own the segment name's characters: they must outlive
// it.  Errors of the interprocess library leave the constructor as its
// exceptions (boost::interprocess::interprocess_exception).
//
// The object's layout is the format both processes agree on; the sizes and
// offsets of SharedBASINNoiseMap's object are checked below.

#include "OnlineCalibration/BufferManager.h"
#include "OnlineCalibration/NoiseHitMap.h"

#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <type_traits>

template <typename dataType>
class SharedData {
public:
  SharedData(const char* shmemName, const char* objectName)
    : fShmemName{shmemName}
    , fSegment{boost::interprocess::open_or_create, shmemName, 2 * sizeof(dataType)}
    , fData{nullptr}
  {
    std::cout << "sizeof(dataType)=" << sizeof(dataType) << std::endl;
    fData = fSegment.template find_or_construct<dataType>(objectName)();
  }
  SharedData(SharedData const&) = delete;
  SharedData& operator=(SharedData const&) = delete;

  ~SharedData() { clearMem(); } // then fSegment unmaps

  dataType& getData() { return *fData; }
  dataType const& getData() const { return *fData; }

  // Removes the segment name; the mapping stays until the handle goes.
  void clearMem() { boost::interprocess::shared_memory_object::remove(fShmemName); }

private:
  const char* fShmemName;
  boost::interprocess::managed_shared_memory fSegment;
  dataType* fData;
};

namespace kelopyx::calib {
  using BASINNoiseMap = BufferManager<BASINHitMap, 2>;
}

using BASINHitMap = kelopyx::calib::BASINHitMap;
using SharedBASINNoiseMap = SharedData<kelopyx::calib::BASINNoiseMap>;

// The system's names for the segment and the object.
namespace kelopyx::calib {
  inline constexpr const char* kNoiseMapSegmentName = "calibShmem";
  inline constexpr const char* kNoiseMapObjectName = "BASINNoiseHitMap";
}

// ---- the interprocess format ------------------------------------------
namespace kelopyx::calib::layout_checks {
  using M = BASINNoiseMap;
  using C = M::containerType;
  static_assert(std::is_standard_layout_v<BASINHitMap>);
  static_assert(std::is_standard_layout_v<C>);
  static_assert(std::is_standard_layout_v<M>);
  static_assert(std::is_same_v<BASINHitMap::value_type, std::uint32_t>);
  static_assert(BASINHitMap::Nplanes == 896 && BASINHitMap::Ncells == 384 && BASINHitMap::Length == 344064);
  static_assert(sizeof(BASINHitMap) == 1376256);
  static_assert(offsetof(BASINHitMap, data) == 0);
  static_assert(sizeof(C::indexType) == 2);
  static_assert(offsetof(C, fBuffersArray) == 0);
  static_assert(offsetof(C, fIndex) == 2752512);
  static_assert(sizeof(C) == 2752516);
  static_assert(sizeof(M::mutexType) == 144);
  static_assert(offsetof(M, fCounter) == 0 && sizeof(M::fCounter) == 8);
  static_assert(offsetof(M, fCounterMax) == 8 && sizeof(M::fCounterMax) == 8);
  static_assert(offsetof(M, fBufferContainer) == 16);
  static_assert(offsetof(M, fBufferContainer) + offsetof(C, fBuffersArray) + sizeof(BASINHitMap) == 1376272);
  static_assert(offsetof(M, fBufferContainer) + offsetof(C, fIndex) == 2752528);
  static_assert(offsetof(M, fMutex) == 2752536);
  static_assert(sizeof(M) == 2752680);
  static_assert(alignof(M) == 8);
  static_assert(2 * sizeof(M) == 5505360);
}

#endif
