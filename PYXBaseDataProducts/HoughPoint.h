#ifndef PYXBaseDataProducts_HoughPoint_h
#define PYXBaseDataProducts_HoughPoint_h
// kelopyx::HoughPoint: the straight line through two hits of one view, as
// the Hough track finder (PatRec/HoughTrackMaker.h) counts it: its
// direction cosine, its signed distance from the coordinate origin, the
// distance between the two hits and the time difference per unit of that
// distance.  The line is oriented towards rising x; when both points share
// x the cosine is +1 or -1 by the sign of y2 - y1.
//
// The point refers to the two hits and their coordinates without copying
// or owning them: they must outlive every use of the point.  Two equal
// coordinate points give no defined values (the finder never builds one).
// Not persisted.

#include "PYXBaseDataProducts/DAQHit.h"
#include "TVector2.h"

#include <cmath>

namespace kelopyx {

  class HoughPoint {
  public:
    // No hits; cosine, distance of closest approach and inverse speed 0.
    HoughPoint();
    HoughPoint(DAQHit const& h1, TVector2 const& c1, DAQHit const& h2, TVector2 const& c2);

    // Refers to the new hits and coordinates and computes again.
    void reset(DAQHit const& h1, TVector2 const& c1, DAQHit const& h2, TVector2 const& c2);
    // No hits; cosine, distance of closest approach and inverse speed 0.
    void reset();

    float const& getCosv() const { return _cosv; }
    float const& getDoca() const { return _doca; }
    float const& getDist() const { return _dist; }
    float const& getVpro() const { return _vpro; }
    DAQHit const& getCh1() const { return *_p1; }
    DAQHit const& getCh2() const { return *_p2; }

    // "Cosv: %2.4f\tDoca: %2.4f\t\nHits:\n" to standard output, then both hits.
    void print() const;

  private:
    // The computation (inline: the finder builds a point for every pair).
    void calc()
    {
      double const x1 = _coord1->X(), y1 = _coord1->Y();
      double const x2 = _coord2->X(), y2 = _coord2->Y();
      _dist = static_cast<float>(std::sqrt((*_coord1 - *_coord2).Mod2())); // the length, as Mod() gives it
      double const dist = _dist;
      _cosv = static_cast<float>((y2 - y1) / dist);
      _doca = static_cast<float>((x2 * y1 - x1 * y2) / dist);
      auto const t1 = _p1->TDC().val, t2 = _p2->TDC().val;
      _vpro = static_cast<float>(t1 > t2 ? t1 - t2 : t2 - t1) / _dist;
      if (x1 > x2) {
        _cosv = -_cosv;
        _doca = -_doca;
        _vpro = -_vpro;
      }
    }

    DAQHit const* _p1;
    TVector2 const* _coord1;
    DAQHit const* _p2;
    TVector2 const* _coord2;
    float _cosv;
    float _doca;
    float _dist;
    float _vpro;
  };

} // namespace kelopyx

#endif
