// Fill attributes of drawable objects (stand-in for ROOT's TAttFill).
#ifndef KELO_ROOT_TATTFILL_H
#define KELO_ROOT_TATTFILL_H

#include "Rtypes.h"

// Holds a fill color and style for classes that inherit it; setters store values unchecked. Both
// are short, so the compiler accepts constructor arguments given in the wrong order.
class TAttFill {
public:
  TAttFill() = default;
  TAttFill(Color_t color, Style_t style) : fFillColor(color), fFillStyle(style) {}
  virtual ~TAttFill() = default;

  Color_t GetFillColor() const { return fFillColor; }
  Style_t GetFillStyle() const { return fFillStyle; }
  virtual void SetFillColor(Color_t color) { fFillColor = color; }
  virtual void SetFillStyle(Style_t style) { fFillStyle = style; }

protected:
  Color_t fFillColor = 1;
  Style_t fFillStyle = 0;
};

#endif
