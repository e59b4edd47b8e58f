// Three-vector (stand-in for ROOT's TVector3), a plain value type.
#ifndef KELO_ROOT_TVECTOR3_H
#define KELO_ROOT_TVECTOR3_H

#include "Rtypes.h"
#include "TVector2.h"

class TVector3 {
public:
  constexpr TVector3() = default;
  constexpr TVector3(Double_t x, Double_t y, Double_t z) : fX(x), fY(y), fZ(z) {}
  // From an array of three values.
  explicit constexpr TVector3(Double_t const* xyz) : fX(xyz[0]), fY(xyz[1]), fZ(xyz[2]) {}
  explicit constexpr TVector3(Float_t const* xyz) : fX(xyz[0]), fY(xyz[1]), fZ(xyz[2]) {}

  constexpr Double_t X() const { return fX; }
  constexpr Double_t Y() const { return fY; }
  constexpr Double_t Z() const { return fZ; }
  constexpr Double_t x() const { return fX; }
  constexpr Double_t y() const { return fY; }
  constexpr Double_t z() const { return fZ; }
  constexpr Double_t Px() const { return fX; }
  constexpr Double_t Py() const { return fY; }
  constexpr Double_t Pz() const { return fZ; }
  constexpr void SetX(Double_t x) { fX = x; }
  constexpr void SetY(Double_t y) { fY = y; }
  constexpr void SetZ(Double_t z) { fZ = z; }
  constexpr void SetXYZ(Double_t x, Double_t y, Double_t z)
  {
    fX = x;
    fY = y;
    fZ = z;
  }
  // Writes the components into xyz[0..2].
  constexpr void GetXYZ(Double_t* xyz) const
  {
    xyz[0] = fX;
    xyz[1] = fY;
    xyz[2] = fZ;
  }

  // Component i (0, 1, 2); any other index throws std::out_of_range.
  Double_t operator[](int i) const;
  Double_t& operator[](int i);
  Double_t operator()(int i) const { return (*this)[i]; }
  Double_t& operator()(int i) { return (*this)[i]; }

  constexpr Double_t Mag2() const { return fX * fX + fY * fY + fZ * fZ; }
  Double_t Mag() const;
  constexpr Double_t Perp2() const { return fX * fX + fY * fY; }
  Double_t Perp() const;
  Double_t Pt() const { return Perp(); }
  // The unit vector along this one; the zero vector stays zero.
  TVector3 Unit() const;
  // Keeps the direction; a zero vector stays zero.
  void SetMag(Double_t mag);
  void SetMagThetaPhi(Double_t mag, Double_t theta, Double_t phi);

  constexpr Double_t Dot(TVector3 const& v) const { return fX * v.fX + fY * v.fY + fZ * v.fZ; }
  constexpr TVector3 Cross(TVector3 const& v) const
  {
    return {fY * v.fZ - v.fY * fZ, fZ * v.fX - v.fZ * fX, fX * v.fY - v.fX * fY};
  }
  // Angle to v in [0, pi]; 0 when either vector is zero.
  Double_t Angle(TVector3 const& v) const;
  // Polar angle in [0, pi]; 0 for the zero vector.
  Double_t Theta() const;
  // Cosine of the polar angle; 1 for the zero vector.
  Double_t CosTheta() const;
  // Azimuth in (-pi, pi]; 0 when x and y are both zero.
  Double_t Phi() const;

  // Rotations by angle (radians) about the coordinate axes.
  void RotateX(Double_t angle);
  void RotateY(Double_t angle);
  void RotateZ(Double_t angle);

  constexpr TVector2 XYvector() const { return {fX, fY}; }

  constexpr TVector3& operator+=(TVector3 const& v)
  {
    fX += v.fX;
    fY += v.fY;
    fZ += v.fZ;
    return *this;
  }
  constexpr TVector3& operator-=(TVector3 const& v)
  {
    fX -= v.fX;
    fY -= v.fY;
    fZ -= v.fZ;
    return *this;
  }
  constexpr TVector3& operator*=(Double_t s)
  {
    fX *= s;
    fY *= s;
    fZ *= s;
    return *this;
  }
  constexpr TVector3 operator-() const { return {-fX, -fY, -fZ}; }

  friend constexpr bool operator==(TVector3 const& a, TVector3 const& b)
  {
    return a.fX == b.fX && a.fY == b.fY && a.fZ == b.fZ;
  }

private:
  Double_t fX = 0;
  Double_t fY = 0;
  Double_t fZ = 0;
};

constexpr TVector3 operator+(TVector3 const& a, TVector3 const& b) { return {a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z()}; }
constexpr TVector3 operator-(TVector3 const& a, TVector3 const& b) { return {a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z()}; }
constexpr TVector3 operator*(TVector3 const& a, Double_t s) { return {a.X() * s, a.Y() * s, a.Z() * s}; }
constexpr TVector3 operator*(Double_t s, TVector3 const& a) { return {s * a.X(), s * a.Y(), s * a.Z()}; }
constexpr TVector3 operator/(TVector3 const& a, Double_t s) { return {a.X() / s, a.Y() / s, a.Z() / s}; }
// Scalar (dot) product, as in ROOT.
constexpr Double_t operator*(TVector3 const& a, TVector3 const& b) { return a.Dot(b); }

#endif
