// Basic type aliases and constants in the style that ROOT-based code uses.
#ifndef KELO_ROOT_RTYPES_H
#define KELO_ROOT_RTYPES_H

using Char_t = char;
using UChar_t = unsigned char;
using Short_t = short;
using UShort_t = unsigned short;
using Int_t = int;
using UInt_t = unsigned int;
using Long_t = long;
using ULong_t = unsigned long;
using Long64_t = long long;
using ULong64_t = unsigned long long;
using Float_t = float;
using Double_t = double;
using Bool_t = bool;
using Option_t = const char; // used as Option_t*, like ROOT
using Color_t = short;
using Style_t = short;
using Width_t = short;
using Size_t = float;

constexpr Bool_t kTRUE = true;
constexpr Bool_t kFALSE = false;

#ifndef BIT
#define BIT(n) (1ULL << (n))
#endif

#endif
