/*
 * Plain pixel value types, compared member by member, that the layout code computes with.
 */
#ifndef PLATFORM_GEOMETRY_H
#define PLATFORM_GEOMETRY_H

/// A rectangle in pixels; right and bottom are exclusive.
struct CRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  // Nothing orders the edges: left 10 and right 4 give -6.
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  friend constexpr bool operator==(const CRect&, const CRect&) = default;
};

struct CSize {
  int cx = 0;
  int cy = 0;
  friend constexpr bool operator==(const CSize&, const CSize&) = default;
};

#endif
