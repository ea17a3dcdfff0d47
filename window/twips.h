#pragma once
// Twips (1/1440 inch) and pixels, converted with a screen's logical resolution.

#include <cmath>

namespace plixo {

inline constexpr int kTwipsPerInch = 1440;

/// Pixels for a length in twips at `dpi` logical dots per inch, rounded to the nearest.
inline int TwipsToPixels(int twips, double dpi) {
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

/// Twips for a length in pixels, rounded to whole twips.
inline int PixelsToTwips(int pixels, double dpi) {
  return static_cast<int>(std::lround(pixels * kTwipsPerInch / dpi));
}

/// A control's place in its parent's client area, in twips.
struct TwipRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const TwipRect&, const TwipRect&) = default;
};

}  // namespace plixo
