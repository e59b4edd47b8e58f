// Line attributes of drawable objects (stand-in for ROOT's TAttLine).
#ifndef KELO_ROOT_TATTLINE_H
#define KELO_ROOT_TATTLINE_H

#include "Rtypes.h"

// Holds line color, style and width for classes that inherit it, storing values unchecked. All
// three are aliases of short, so argument order alone tells them apart: (2, 1, 3) gives color 2,
// style 1, width 3.
class TAttLine {
public:
  TAttLine() = default;
  TAttLine(Color_t color, Style_t style, Width_t width) : fLineColor(color), fLineStyle(style), fLineWidth(width) {}
  virtual ~TAttLine() = default;

  Color_t GetLineColor() const { return fLineColor; }
  Style_t GetLineStyle() const { return fLineStyle; }
  Width_t GetLineWidth() const { return fLineWidth; }
  virtual void SetLineColor(Color_t color) { fLineColor = color; }
  virtual void SetLineStyle(Style_t style) { fLineStyle = style; }
  virtual void SetLineWidth(Width_t width) { fLineWidth = width; }

protected:
  Color_t fLineColor = 1;
  Style_t fLineStyle = 1;
  Width_t fLineWidth = 1;
};

#endif
