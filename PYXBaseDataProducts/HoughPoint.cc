/*
 * Sets up a line through two hits by storing the addresses of the hits and their coordinates, then
 * running calc(), which follows all four pointers and so must come after they are set. print()
 * follows both hit pointers without a test, so it needs a point that has hits.
 */
#include "PYXBaseDataProducts/HoughPoint.h"

#include <cstdio>

namespace kelopyx {

  HoughPoint::HoughPoint()
    : _p1{nullptr}, _coord1{nullptr}, _p2{nullptr}, _coord2{nullptr}, _cosv{0}, _doca{0}, _dist{0}, _vpro{0}
  {}

  HoughPoint::HoughPoint(DAQHit const& h1, TVector2 const& c1, DAQHit const& h2, TVector2 const& c2)
    : _p1{&h1}, _coord1{&c1}, _p2{&h2}, _coord2{&c2}, _cosv{0}, _doca{0}, _dist{0}, _vpro{0}
  {
    calc();
  }

  void HoughPoint::reset(DAQHit const& h1, TVector2 const& c1, DAQHit const& h2, TVector2 const& c2)
  {
    _p1 = &h1;
    _coord1 = &c1;
    _p2 = &h2;
    _coord2 = &c2;
    calc();
  }

  void HoughPoint::reset()
  {
    _p1 = nullptr;
    _coord1 = nullptr;
    _p2 = nullptr;
    _coord2 = nullptr;
    _cosv = 0;
    _doca = 0;
    _vpro = 0;
  }

  void HoughPoint::print() const
  {
    std::printf("Cosv: %2.4f\tDoca: %2.4f\t\nHits:\n", static_cast<double>(_cosv), static_cast<double>(_doca));
    _p1->print();
    _p2->print();
  }

} // namespace kelopyx
