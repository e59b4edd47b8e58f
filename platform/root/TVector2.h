// Two-vector (stand-in for ROOT's TVector2), a plain value type.
#ifndef KELO_ROOT_TVECTOR2_H
#define KELO_ROOT_TVECTOR2_H

#include "Rtypes.h"

class TVector2 {
public:
  constexpr TVector2() = default;
  constexpr TVector2(Double_t x, Double_t y) : fX(x), fY(y) {}

  constexpr Double_t X() const { return fX; }
  constexpr Double_t Y() const { return fY; }
  constexpr Double_t Px() const { return fX; }
  constexpr Double_t Py() const { return fY; }
  constexpr void Set(Double_t x, Double_t y)
  {
    fX = x;
    fY = y;
  }
  constexpr void SetX(Double_t x) { fX = x; }
  constexpr void SetY(Double_t y) { fY = y; }

  constexpr Double_t Mod2() const { return fX * fX + fY * fY; }
  Double_t Mod() const;
  // The unit vector along this one; the zero vector stays zero.
  TVector2 Unit() const;
  // Azimuth in [0, 2 pi], as ROOT's TVector2::Phi; 0 for the zero vector.
  Double_t Phi() const;
  // This vector turned by phi (radians) counter-clockwise.
  TVector2 Rotate(Double_t phi) const;

  constexpr TVector2& operator+=(TVector2 const& v)
  {
    fX += v.fX;
    fY += v.fY;
    return *this;
  }
  constexpr TVector2& operator-=(TVector2 const& v)
  {
    fX -= v.fX;
    fY -= v.fY;
    return *this;
  }
  constexpr TVector2& operator*=(Double_t s)
  {
    fX *= s;
    fY *= s;
    return *this;
  }
  constexpr TVector2& operator/=(Double_t s)
  {
    fX /= s;
    fY /= s;
    return *this;
  }

  friend constexpr bool operator==(TVector2 const& a, TVector2 const& b) { return a.fX == b.fX && a.fY == b.fY; }

private:
  Double_t fX = 0;
  Double_t fY = 0;
};

constexpr TVector2 operator+(TVector2 const& a, TVector2 const& b) { return {a.X() + b.X(), a.Y() + b.Y()}; }
constexpr TVector2 operator-(TVector2 const& a, TVector2 const& b) { return {a.X() - b.X(), a.Y() - b.Y()}; }
constexpr TVector2 operator-(TVector2 const& a) { return {-a.X(), -a.Y()}; }
constexpr TVector2 operator*(TVector2 const& a, Double_t s) { return {a.X() * s, a.Y() * s}; }
constexpr TVector2 operator*(Double_t s, TVector2 const& a) { return {s * a.X(), s * a.Y()}; }
constexpr TVector2 operator/(TVector2 const& a, Double_t s) { return {a.X() / s, a.Y() / s}; }
// Scalar (dot) product, as in ROOT.
constexpr Double_t operator*(TVector2 const& a, TVector2 const& b) { return a.X() * b.X() + a.Y() * b.Y(); }
// z component of the cross product, as in ROOT.
constexpr Double_t operator^(TVector2 const& a, TVector2 const& b) { return a.X() * b.Y() - a.Y() * b.X(); }

#endif
