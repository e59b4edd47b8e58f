/*
 * Computes lengths, angles and rotations of vectors kept as Cartesian components, with angles in
 * radians. Polar quantities are derived from the components on each call, so nothing has to be
 * kept in step when a component changes. TVector2::Rotate returns a new vector, while the TVector3
 * rotations change the object itself. Code that divides by a length first tests for zero.
 */
#include "TVector2.h"
#include "TVector3.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

// ---------------------------------------------------------------- TVector2

Double_t TVector2::Mod() const
{
  return std::sqrt(Mod2());
}

TVector2 TVector2::Unit() const
{
  Double_t const mod2 = Mod2();
  return mod2 > 0 ? *this / std::sqrt(mod2) : *this;
}

Double_t TVector2::Phi() const
{
  // pi + atan2(-y, -x) lies in [0, 2 pi]; for the zero vector atan2(-0, -0)
  // is -pi, which gives 0.
  return std::numbers::pi + std::atan2(-fY, -fX);
}

TVector2 TVector2::Rotate(Double_t phi) const
{
  Double_t const c = std::cos(phi);
  Double_t const s = std::sin(phi);
  return {fX * c - fY * s, fX * s + fY * c};
}

// ---------------------------------------------------------------- TVector3

namespace {
// Being noreturn, this lets the index operators end in their default case without returning a
// value.
[[noreturn]] void badIndex(int i)
{
  throw std::out_of_range("TVector3: index " + std::to_string(i) + " is not 0, 1 or 2");
}
} // namespace

Double_t TVector3::operator[](int i) const
{
  switch (i) {
  case 0: return fX;
  case 1: return fY;
  case 2: return fZ;
  default: badIndex(i);
  }
}

Double_t& TVector3::operator[](int i)
{
  switch (i) {
  case 0: return fX;
  case 1: return fY;
  case 2: return fZ;
  default: badIndex(i);
  }
}

Double_t TVector3::Mag() const
{
  return std::sqrt(Mag2());
}

Double_t TVector3::Perp() const
{
  return std::sqrt(Perp2());
}

TVector3 TVector3::Unit() const
{
  Double_t const mag2 = Mag2();
  return mag2 > 0 ? *this * (1.0 / std::sqrt(mag2)) : *this;
}

// A negative mag also reverses the direction: (3, 4, 0) becomes (6, 8, 0) for 10 and (-6, -8, 0)
// for -10. A zero vector has no direction to scale and stays as it is.
void TVector3::SetMag(Double_t mag)
{
  Double_t const old = Mag();
  if (old > 0) {
    *this *= mag / old;
  }
}

void TVector3::SetMagThetaPhi(Double_t mag, Double_t theta, Double_t phi)
{
  // Unlike in SetMag, the sign of mag is dropped, so the angles alone decide the direction.
  Double_t const amag = std::abs(mag);
  fX = amag * std::sin(theta) * std::cos(phi);
  fY = amag * std::sin(theta) * std::sin(phi);
  fZ = amag * std::cos(theta);
}

Double_t TVector3::Angle(TVector3 const& v) const
{
  Double_t const mag2 = Mag2() * v.Mag2();
  // Negated so that a NaN product also ends here.
  if (!(mag2 > 0)) {
    return 0;
  }
  // Rounding can push the quotient of parallel vectors just past 1, where acos would return NaN.
  Double_t const cosine = std::clamp(Dot(v) / std::sqrt(mag2), -1.0, 1.0);
  return std::acos(cosine);
}

Double_t TVector3::Theta() const
{
  // Perp is not negative, so the angle lies in 0 to pi: (1, 0, -1) gives 3 pi / 4.
  return (fX == 0 && fY == 0 && fZ == 0) ? 0 : std::atan2(Perp(), fZ);
}

Double_t TVector3::CosTheta() const
{
  Double_t const mag = Mag();
  // 1 agrees with the angle 0 that Theta gives a zero vector.
  return mag == 0 ? 1 : fZ / mag;
}

Double_t TVector3::Phi() const
{
  return (fX == 0 && fY == 0) ? 0 : std::atan2(fY, fX);
}

void TVector3::RotateX(Double_t angle)
{
  Double_t const s = std::sin(angle);
  Double_t const c = std::cos(angle);
  // Both new components need the old fY, so it is saved before being overwritten.
  Double_t const y = fY;
  fY = c * y - s * fZ;
  fZ = s * y + c * fZ;
}

// A positive angle turns z towards x: a quarter turn takes (0, 0, 1) to (1, 0, 0).
void TVector3::RotateY(Double_t angle)
{
  Double_t const s = std::sin(angle);
  Double_t const c = std::cos(angle);
  Double_t const z = fZ;
  fZ = c * z - s * fX;
  fX = s * z + c * fX;
}

void TVector3::RotateZ(Double_t angle)
{
  Double_t const s = std::sin(angle);
  Double_t const c = std::cos(angle);
  Double_t const x = fX;
  fX = c * x - s * fY;
  fY = s * x + c * fY;
}
