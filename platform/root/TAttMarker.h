// Marker attributes of drawable objects (stand-in for ROOT's TAttMarker).
#ifndef KELO_ROOT_TATTMARKER_H
#define KELO_ROOT_TATTMARKER_H

#include "Rtypes.h"

// Holds marker color, style and size for classes that inherit it, storing values unchecked.
class TAttMarker {
public:
  TAttMarker() = default;
  TAttMarker(Color_t color, Style_t style, Size_t size) : fMarkerColor(color), fMarkerStyle(style), fMarkerSize(size) {}
  virtual ~TAttMarker() = default;

  Color_t GetMarkerColor() const { return fMarkerColor; }
  Style_t GetMarkerStyle() const { return fMarkerStyle; }
  Size_t GetMarkerSize() const { return fMarkerSize; }
  virtual void SetMarkerColor(Color_t color) { fMarkerColor = color; }
  virtual void SetMarkerStyle(Style_t style) { fMarkerStyle = style; }
  virtual void SetMarkerSize(Size_t size) { fMarkerSize = size; }

protected:
  Color_t fMarkerColor = 1;
  Style_t fMarkerStyle = 1;
  // Size_t is the float alias from Rtypes.h, not the unsigned std::size_t, so a fractional size
  // such as 0.5 is kept and not cut to 0.
  Size_t fMarkerSize = 1;
};

#endif
