// Where the focus pixels of a sensor lie: rectangles, lattices of focus pixels, the set of
// lattices of one sensor, and the phase-detection description of a configured sensor mode. All
// arithmetic is integer; divisions truncate toward zero and each stage of an interpolation divides
// on its own, so that every consumer of the library gets the same numbers. Pure functions on
// values: no allocation, no locks, any task.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk::PDAF {

struct SensorDescr;
struct SensorUnit;

/// A rectangle; sensor rectangles are in full-resolution sensor pixels.
struct Rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
ASSERT_SIZE(Rect, 16);

/// A pair of tile counts, sizes or positions.
struct Vector2 {
  int32_t x;
  int32_t y;
};
ASSERT_SIZE(Vector2, 8);

/// The area of `r` in 64 bits; a negative side counts as 0.
inline int64_t Area(const Rect& r) {
  return static_cast<int64_t>(r.width > 0 ? r.width : 0) * (r.height > 0 ? r.height : 0);
}

/// The overlap of two rectangles; an empty one has width and height 0 at the overlap's corner.
inline Rect Intersect(const Rect& a, const Rect& b) {
  const int64_t x0 = a.x > b.x ? a.x : b.x;
  const int64_t y0 = a.y > b.y ? a.y : b.y;
  const int64_t ax = static_cast<int64_t>(a.x) + a.width;
  const int64_t bx = static_cast<int64_t>(b.x) + b.width;
  const int64_t ay = static_cast<int64_t>(a.y) + a.height;
  const int64_t by = static_cast<int64_t>(b.y) + b.height;
  const int64_t x1 = ax < bx ? ax : bx;
  const int64_t y1 = ay < by ? ay : by;
  if (x1 <= x0 || y1 <= y0) {
    return Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), 0, 0};
  }
  return Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
              static_cast<int32_t>(y1 - y0)};
}

/// The focus-pixel types: the two halves of a horizontal phase pair and of a vertical one. Every
/// per-type table of the library is indexed in this order.
enum FocusPixelType : int32_t {
  H0 = 0,
  H1 = 1,
  V0 = 2,
  V1 = 3,
};
inline constexpr int kFocusPixelTypes = 4;

/// "H0", "H1", "V0", "V1"; "??" for anything else.
const char* FocusPixelTypeName(int32_t type);

/// A lattice of points: point (i, j) lies at (x + i stepX, y + j stepY). A table on a grid holds
/// countX x countY signed 16-bit values, row by row.
struct Grid {
  int32_t x;
  int32_t y;
  int32_t countX;
  int32_t countY;
  int32_t stepX;
  int32_t stepY;

  /// Resamples `values` (on `src`) onto `dst` bilinearly, clamping at the edges; writes
  /// dst.countX x dst.countY values row by row. `src` needs two points per axis.
  static void Interp2D(const Grid& src, const Grid& dst, const int16_t* values, int16_t* out);
  /// The points of `g` inside the half-open window [x0, x1) x [y0, y1), relative to its corner.
  static Grid Crop(const Grid& g, int x0, int y0, int x1, int y1);
  /// `g` as it appears in an image binned by binX x binY.
  static Grid Bin(const Grid& g, int binX, int binY);
  /// Shrinks the rectangle to whole cells of `g`; true when nothing is left.
  static bool SnapRect(const Grid& g, int& x0, int& y0, int& x1, int& y1);
};
ASSERT_SIZE(Grid, 24);

/// The focus-pixel lattices of a sensor.
struct FocusLayout {
  static constexpr int kCapacity = 16;

  struct Entry {
    int32_t type;  // FocusPixelType
    Grid grid;
  };

  int32_t count;  // 0 ... kCapacity; entries past it are zero
  Entry entries[kCapacity];

  /// The size of the lattice that all entries form together (rows of entries at the same y).
  static void GetCombinedCount(const FocusLayout& l, int& countX, int& countY);
  /// Orders the entries by grid y, then grid x.
  static void Sort(FocusLayout& l);
  /// `dst` (a record apart from `src`): every entry of `src` cropped to the window, the empty ones
  /// dropped.
  static void Crop(const FocusLayout& src, int x0, int y0, int x1, int y1, FocusLayout& dst);
};
ASSERT_SIZE(FocusLayout::Entry, 28);
ASSERT_SIZE(FocusLayout, 4 + 16 * 28);

/// The phase-detection description of one configured sensor mode, as the image-sensor drivers fill
/// it. It owns nothing: descriptors are constant, and the unit belongs to the driver, which keeps
/// it while the sensor is configured.
struct Sensor {
  const SensorDescr* descr;  // null: the sensor has no phase detection
  const SensorUnit* unit;    // the module's decoded calibration; null when missing
  Rect window;               // the mode's read-out window in full-resolution pixels
  int32_t binX;              // 1 = no binning
  int32_t binY;

  /// `r`, given in 1/scale of `window`, in absolute sensor pixels, clipped to the window.
  Rect normalizedConfigToAbsoluteSensor(const Rect& r, int scale) const;
};
ASSERT_OFFSET(Sensor, unit, 8);
ASSERT_OFFSET(Sensor, window, 16);
ASSERT_OFFSET(Sensor, binX, 32);
ASSERT_SIZE(Sensor, 40);

}  // namespace irisk::PDAF
