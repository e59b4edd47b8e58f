#ifndef PYXUtilities_func_MathUtil_h
#define PYXUtilities_func_MathUtil_h
// Small numeric helpers.

namespace util {

  // x * x
  template <class T>
  constexpr T sqr(T x)
  {
    return x * x;
  }

} // namespace util

#endif
