/*
 * Checks the arithmetic, products, indexing, lengths, angles and rotations of TVector3 and
 * TVector2 against values worked out by hand. Results made of small binary fractions are compared
 * exactly, while those that go through roots or trigonometric functions get a tolerance. The zero
 * vector is tried throughout, because it has no direction and a plain division by its length would
 * give NaN.
 */
#include "TVector2.h"
#include "TVector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

constexpr double pi = std::numbers::pi;

// Compares by component with an absolute tolerance. Rotations need it: cos(pi / 2) comes out near
// 6e-17 in doubles, so a component that should be 0 is slightly off.
void expectNear(TVector3 const& actual, TVector3 const& expected, double tolerance = 1e-12)
{
  EXPECT_NEAR(actual.X(), expected.X(), tolerance);
  EXPECT_NEAR(actual.Y(), expected.Y(), tolerance);
  EXPECT_NEAR(actual.Z(), expected.Z(), tolerance);
}

TEST(TVector3Test, ArithmeticOperators)
{
  TVector3 const a(1, 2, 3);
  TVector3 const b(-4, 0.5, 2);
  EXPECT_EQ(a + b, TVector3(-3, 2.5, 5));
  EXPECT_EQ(a - b, TVector3(5, 1.5, 1));
  EXPECT_EQ(-a, TVector3(-1, -2, -3));
  EXPECT_EQ(2.0 * a, TVector3(2, 4, 6));
  EXPECT_EQ(a * 2.0, TVector3(2, 4, 6));
  EXPECT_EQ(a / 2.0, TVector3(0.5, 1, 1.5));
  // Between two vectors * is the dot product, here 3, while with a number it scales.
  EXPECT_EQ(a * b, -4 + 1 + 6.0);
  EXPECT_EQ(a.Dot(b), a * b);

  TVector3 c = a;
  c += b;
  EXPECT_EQ(c, a + b);
  // Returns exactly to a because these components are added and subtracted without rounding.
  c -= b;
  EXPECT_EQ(c, a);
  c *= -3;
  EXPECT_EQ(c, TVector3(-3, -6, -9));
  EXPECT_TRUE(c != a);
  EXPECT_FALSE(c == a);
  // Each component takes part in equality.
  EXPECT_NE(a, TVector3(1, 2, 4));
  EXPECT_NE(a, TVector3(1, 3, 3));
  EXPECT_NE(a, TVector3(0, 2, 3));
}

TEST(TVector3Test, CrossProduct)
{
  TVector3 const x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  EXPECT_EQ(x.Cross(y), z);
  EXPECT_EQ(y.Cross(z), x);
  EXPECT_EQ(z.Cross(x), y);
  EXPECT_EQ(y.Cross(x), -z);

  TVector3 const a(1, 2, 3), b(-4, 0.5, 2);
  TVector3 const c = a.Cross(b);
  // Works out to (2.5, -14, 8.5). Its dot product with a is 2.5 - 28 + 25.5 = 0, as it must be for
  // a vector perpendicular to both factors.
  EXPECT_EQ(c, TVector3(2 * 2 - 0.5 * 3, 3 * -4 - 2 * 1, 1 * 0.5 - -4 * 2));
  EXPECT_DOUBLE_EQ(c.Dot(a), 0);
  EXPECT_DOUBLE_EQ(c.Dot(b), 0);
}

TEST(TVector3Test, ComponentAccessByIndex)
{
  TVector3 v(7, 8, 9);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 8);
  EXPECT_EQ(v[2], 9);
  EXPECT_EQ(v(2), 9);
  EXPECT_EQ(v.x(), v.X());
  EXPECT_EQ(v.z(), v.Z());
  // The non-const operators return references, so assigning through either bracket form changes
  // the vector.
  v[1] = -1;
  v(2) = -2;
  EXPECT_EQ(v, TVector3(7, -1, -2));
  v.SetXYZ(4, 5, 6);
  EXPECT_EQ(v, TVector3(4, 5, 6));

  // The const reference selects the const overloads, whose range check is tested separately; -1
  // and 3 are the nearest indices outside 0 to 2.
  TVector3 const& cv = v;
  for (int bad : {-1, 3, 100}) {
    EXPECT_THROW(v[bad], std::out_of_range) << bad;
    EXPECT_THROW(cv[bad], std::out_of_range) << bad;
    EXPECT_THROW(cv(bad), std::out_of_range) << bad;
  }
}

struct PolarCase {
  TVector3 v;
  double mag, perp, theta, phi, cosTheta;
};

TEST(TVector3Test, MagnitudesAndAngles)
{
  double const r2 = std::sqrt(2.0);
  // Phi is signed here: (0, -2, 0) gives -pi / 2, not 3 * pi / 2. On the z axis, where no azimuth
  // is defined, 0 is expected. In the last row 3, 4 give perp 5, and 5, 12 give magnitude 13.
  PolarCase const cases[] = {
    {{0, 0, 0}, 0, 0, 0, 0, 1},                    // zero vector: no NaN anywhere
    {{1, 0, 0}, 1, 1, pi / 2, 0, 0},
    {{-1, 0, 0}, 1, 1, pi / 2, pi, 0},
    {{0, -2, 0}, 2, 2, pi / 2, -pi / 2, 0},
    {{0, 0, 3}, 3, 0, 0, 0, 1},
    {{0, 0, -2}, 2, 0, pi, 0, -1},
    {{1, 1, r2}, 2, r2, pi / 4, pi / 4, r2 / 2},
    {{3, 4, 12}, 13, 5, std::atan2(5, 12), std::atan2(4, 3), 12.0 / 13},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.v.X() << ", " << c.v.Y() << ", " << c.v.Z() << ")");
    EXPECT_DOUBLE_EQ(c.v.Mag(), c.mag);
    EXPECT_DOUBLE_EQ(c.v.Mag2(), c.mag * c.mag);
    EXPECT_DOUBLE_EQ(c.v.Perp(), c.perp);
    // An absolute tolerance, since EXPECT_DOUBLE_EQ allows only 4 units in the last place, which
    // is next to nothing when the expected value is 0.
    EXPECT_NEAR(c.v.Theta(), c.theta, 1e-15);
    EXPECT_NEAR(c.v.Phi(), c.phi, 1e-15);
    EXPECT_NEAR(c.v.CosTheta(), c.cosTheta, 1e-15);
  }
}

TEST(TVector3Test, UnitKeepsDirectionAndZeroStaysZero)
{
  TVector3 const zero;
  TVector3 const u0 = zero.Unit();
  EXPECT_EQ(u0, zero);
  EXPECT_FALSE(std::isnan(u0.X()) || std::isnan(u0.Y()) || std::isnan(u0.Z()));

  // The squares stay within double range, about 1e-300 at one end and 3e300 for the sum at the
  // other, so the length neither vanishes nor overflows.
  for (TVector3 const& v : {TVector3(3, 4, 12), TVector3(-1e-150, 0, 0), TVector3(1e150, -1e150, 1e150)}) {
    TVector3 const u = v.Unit();
    EXPECT_NEAR(u.Mag(), 1, 1e-15);
    // Looser than the length check because acos is steep near 1: an error of 1e-16 in the cosine
    // becomes about 1.5e-8 in the angle.
    EXPECT_NEAR(u.Angle(v), 0, 1e-7);
  }
  EXPECT_EQ(TVector3(0, 0, -5).Unit(), TVector3(0, 0, -1));
}

TEST(TVector3Test, AngleBetweenVectors)
{
  TVector3 const a(1, 2, 3);
  // The length 7 cancels out: 21 / (7 * sqrt(14)) = 3 / sqrt(14).
  EXPECT_DOUBLE_EQ(a.Angle(TVector3(0, 0, 7)), std::acos(3 / std::sqrt(14.0)));
  EXPECT_DOUBLE_EQ(TVector3(1, 0, 0).Angle(TVector3(0, 5, 0)), pi / 2);
  EXPECT_DOUBLE_EQ(a.Angle(-2 * a), pi);
  EXPECT_EQ(a.Angle(TVector3()), 0);
  EXPECT_EQ(TVector3().Angle(a), 0);
  // Rounding pushes the cosine for (0.1, 0.74, 0.3) and 3 times it to
  // 1.0000000000000002; the angle must still be 0, not NaN.
  for (TVector3 const& v : {a, TVector3(0.1, 2 * 0.37, 0.3), TVector3(1e-3, 3.3, -7.1)}) {
    EXPECT_FALSE(std::isnan(v.Angle(v)));
    EXPECT_NEAR(v.Angle(3 * v), 0, 1e-7);
  }
}

TEST(TVector3Test, RotationsAndMagnitudeSetters)
{
  TVector3 v(1, 0, 0);
  // Each rotation starts from the previous result, taking x to y, y to z and z back to x, so a
  // wrong sign in one of them shows at once.
  v.RotateZ(pi / 2);
  expectNear(v, {0, 1, 0});
  v.RotateX(pi / 2);
  expectNear(v, {0, 0, 1});
  v.RotateY(pi / 2);
  expectNear(v, {1, 0, 0});

  TVector3 w(3, 4, 12);
  // The length goes from 13 to 26, which doubles each component.
  w.SetMag(26);
  expectNear(w, {6, 8, 24});
  TVector3 zero;
  // There is no direction to scale along, so the zero vector must stay as it is.
  zero.SetMag(5);
  EXPECT_EQ(zero, TVector3());

  TVector3 s;
  s.SetMagThetaPhi(2, pi / 2, pi);
  expectNear(s, {-2, 0, 0});
  EXPECT_EQ(TVector3(1, 2, 3).XYvector(), TVector2(1, 2));
}

TEST(TVector2Test, ArithmeticAndProducts)
{
  TVector2 const a(1, 2), b(3, -1);
  EXPECT_EQ(a + b, TVector2(4, 1));
  EXPECT_EQ(a - b, TVector2(-2, 3));
  EXPECT_EQ(-a, TVector2(-1, -2));
  EXPECT_EQ(a * 3.0, TVector2(3, 6));
  EXPECT_EQ(3.0 * a, TVector2(3, 6));
  EXPECT_EQ(a / 2.0, TVector2(0.5, 1));
  EXPECT_EQ(a * b, 1.0);   // dot product
  // Works out as 1 * -1 - 2 * 3 = -7. The ^ operator binds more loosely than + and ==, so it needs
  // parentheses inside larger expressions.
  EXPECT_EQ(a ^ b, -7.0);  // z of the cross product

  TVector2 c = a;
  c += b;
  EXPECT_EQ(c, TVector2(4, 1));
  c -= a;
  EXPECT_EQ(c, b);
  c *= 2;
  EXPECT_EQ(c, TVector2(6, -2));
  EXPECT_NE(c, b);
  EXPECT_NE(TVector2(1, 2), TVector2(1, 3));
  c.Set(-5, 5);
  EXPECT_EQ(c.X(), -5);
  EXPECT_EQ(c.Y(), 5);
}

TEST(TVector2Test, ModulusUnitAndPhi)
{
  TVector2 const v(3, -4);
  EXPECT_EQ(v.Mod(), 5);
  EXPECT_EQ(v.Mod2(), 25);
  EXPECT_NEAR(v.Unit().X(), 0.6, 1e-15);
  EXPECT_NEAR(v.Unit().Y(), -0.8, 1e-15);
  EXPECT_EQ(TVector2().Unit(), TVector2());

  // Unlike TVector3, the angle here runs from 0 up to 2 * pi: (0, -1) gives 3 * pi / 2 where the
  // 3D class answers -pi / 2.
  struct {
    TVector2 v;
    double phi;
  } const cases[] = {
    {{0, 0}, 0}, {{1, 0}, 0}, {{0, 1}, pi / 2}, {{-1, 0}, pi}, {{0, -1}, 3 * pi / 2}, {{1, -1}, 7 * pi / 4},
  };
  for (auto const& c : cases) {
    EXPECT_NEAR(c.v.Phi(), c.phi, 1e-15) << "(" << c.v.X() << ", " << c.v.Y() << ")";
    EXPECT_GE(c.v.Phi(), 0);
    EXPECT_LE(c.v.Phi(), 2 * pi);
  }
  // Rotate hands back the turned vector, and a positive angle turns counter-clockwise, from x
  // towards y.
  TVector2 const r = TVector2(1, 0).Rotate(pi / 2);
  EXPECT_NEAR(r.X(), 0, 1e-15);
  EXPECT_NEAR(r.Y(), 1, 1e-15);
}

} // namespace
