#ifndef OnlineCalibration_NoiseHitMap_h
#define OnlineCalibration_NoiseHitMap_h
// A per-channel count map of the whole detector, as it lies in the shared
// noise map (BufferManager.h, SharedData.h): one flat array, all planes of
// cell 0 first, then all planes of cell 1, and so on.
//
//   BASINHitMap& m = ...;                      // 896 planes x 384 cells
//   m.at(Plane{1}, Cell{0})   -> data[1]
//   m.at(Plane{0}, Cell{1})   -> data[896]
//   m.at(Plane{895}, Cell{383}) -> data[344063], the last element
//
// at, operator() and operator[] do not check their arguments: a plane of
// 896 or more, or a cell of 384 or more, addresses memory outside the map.
// A caller with hits from outside (the calibration analyzer) asks
// contains(plane, cell) first and skips the hits it refuses.
//
// The map holds no pointers and has no virtual functions: it is valid at
// any address in any process that maps it.  The constructor leaves `data`
// as it finds it; the owner zeroes it (reset).

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"

#include <array>
#include <cstdint>

namespace kelopyx::calib {

  template <std::uint64_t Nx_, std::uint64_t Ny_>
  struct dimensions {
    static constexpr std::uint64_t Nx = Nx_;
    static constexpr std::uint64_t Ny = Ny_;
    static constexpr std::uint64_t index(std::uint64_t nx, std::uint64_t ny) { return nx + Nx * ny; }
  };

  template <typename T, typename Dimension>
  struct HitMap : Dimension {
    using value_type = T;

    static constexpr std::uint64_t Nplanes = Dimension::Nx;
    static constexpr std::uint64_t Ncells = Dimension::Ny;
    static constexpr std::uint64_t Length = Dimension::Nx * Dimension::Ny;

    std::array<T, Length> data;

    // data untouched: the map lives in shared memory that its owner zeroes
    HitMap() {}

    void reset() { data.fill(T{0}); }

    // True when plane and cell lie inside the map (planes 0..Nplanes-1,
    // cells 0..Ncells-1): the only arguments at, operator() and operator[] take.
    static constexpr bool contains(kelopyx::Plane p, kelopyx::Cell c) { return p.val < Nplanes && c.val < Ncells; }
    static bool contains(kelopyx::DAQHit const& h) { return contains(h.Plane(), h.Cell()); }

    T& at(kelopyx::Plane p, kelopyx::Cell c) { return data[Dimension::index(p.val, c.val)]; }
    T const& at(kelopyx::Plane p, kelopyx::Cell c) const { return data[Dimension::index(p.val, c.val)]; }

    T& operator()(kelopyx::Plane p, kelopyx::Cell c) { return at(p, c); }
    T const& operator()(kelopyx::Plane p, kelopyx::Cell c) const { return at(p, c); }

    T& operator[](kelopyx::DAQHit const& h) { return at(h.Plane(), h.Cell()); }
    T const& operator[](kelopyx::DAQHit const& h) const { return at(h.Plane(), h.Cell()); }
  };

  // The system's map: unsigned 32-bit counts over 896 planes by 384 cells.
  using BASINHitMap = HitMap<std::uint32_t, dimensions<896, 384>>;

} // namespace kelopyx::calib

#endif
