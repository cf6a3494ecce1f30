/*
 * Turns an image size and a list of points into the two engine records, and converts positions
 * between packed words and pixels. Each fill starts from its operation's reset record and
 * overwrites chosen fields, so bits it does not name keep their reset values. The correlation fill
 * calls the position functions once per point and stores the results at the same index of two
 * tables. Track goes the other way, from a match word to frame pixels. Nothing here keeps state
 * between calls.
 */
#include "irisk/geometry/vision/ncc_configs.h"

#include <algorithm>

#include "irisk/engine/CIspOperationNccWexa.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"

namespace irisk::ncc {
namespace {

constexpr uint32_t kPackedRow = 8192;
constexpr uint32_t kGridLimit = 5120;  // a border-less width from which the grid is fixed
constexpr uint32_t kGridCells = 127;
constexpr uint32_t kCellSize = 40;
/// Half the template and half the window, less the sub-pixel search centre.
constexpr int32_t kTemplateHalf = 8;
constexpr int32_t kWindowHalf = 18;
// The window starts 18 before the point and the template 8 before it, so an unmoved template lies
// 10 pixels into the window, which is 20 half pixels.
constexpr int32_t kSearchCentre = 20;  // in half pixels: no displacement

/// Sets `width` bits of `word` from `shift` to `value`.
void Bits(uint32_t& word, uint32_t shift, uint32_t width, uint32_t value) {
  // A shift by 32 is undefined, hence the separate full-width case. The mask also cuts excess bits
  // of the value, so they cannot spill into neighbouring fields.
  const uint32_t mask = (width >= 32 ? ~0u : ((1u << width) - 1)) << shift;
  word = (word & ~mask) | ((value << shift) & mask);
}

// Must switch at the same limit as Cells: 5119 / 40 still gives 127 cells, 5120 / 40 would give
// 128. From there the count stays and the cell grows, so 5260 gives cells of 41.
uint16_t CellSize(uint32_t inner) {
  return static_cast<uint16_t>(inner < kGridLimit ? kCellSize : inner / kGridCells);
}

uint16_t Cells(uint32_t inner) {
  return static_cast<uint16_t>(inner < kGridLimit ? inner / kCellSize : kGridCells);
}

// The caller bounds the count; entries past it are left as they were.
void TableFill(sCIspNccTable& table, uint32_t size, const uint32_t* positions, uint32_t count) {
  table.control[0] = 0;
  Bits(table.control[0], 0, 1, 1);
  Bits(table.control[0], 1, 11, size);
  Bits(table.control[0], 12, 11, size);
  table.control[1] = count;
  table.control[2] = 0;
  std::copy(positions, positions + count, table.data);
}

}  // namespace

bool ResKeyConfigFill(uint32_t width, uint32_t height,
                      sCIspGeneralProcessGCPrimConf_KostrelResKey* r) {
  // Checked before the unsigned subtractions below, where 39 - 40 would wrap. On false the record
  // is untouched.
  if (width < kKeyBorder || height < kKeyBorder) {
    return false;
  }
  CIspOperationResKeyWexa::resetConfig(*r);
  Bits(r->flags, 0, 1, 0);
  Bits(r->flags, 1, 1, 1);
  r->width = width;
  r->height = height;
  r->reserved0 = 4;
  Bits(r->control, 0, 5, 0);
  Bits(r->control, 5, 1, 1);
  Bits(r->control, 6, 2, 0);
  Bits(r->control, 8, 3, 0b111);
  Bits(r->control, 11, 9, 0);
  Bits(r->filter, 0, 2, 1);
  Bits(r->filter, 2, 4, 0);
  Bits(r->filter, 6, 2, 1);
  Bits(r->filter, 8, 2, 0b11);
  Bits(r->filter, 10, 3, 0);
  Bits(r->filter, 13, 6, 0b010000);
  r->blockSize[0] = 20;
  r->blockSize[1] = 20;
  const uint32_t innerW = width - kKeyBorder;
  const uint32_t innerH = height - kKeyBorder;
  r->stepSize[0] = static_cast<uint16_t>(innerW / 5);
  r->stepSize[1] = static_cast<uint16_t>(innerH / 5);
  std::fill(std::begin(r->coefficients), std::end(r->coefficients), uint16_t{50});
  r->coefficientShift = static_cast<uint16_t>((r->coefficientShift & ~0x3FFu) | 32u);
  Bits(r->thresholds, 0, 10, 32);
  Bits(r->thresholds, 10, 4, 7);
  r->gain = 10000;
  r->limit = 1800;
  r->outputSize[0] = 20;
  r->outputSize[1] = 20;
  // For 1000 x 750 this gives 24 x 17 cells of 40; the division drops the last 30 rows of the
  // inner 710.
  r->outputOffset[0] = CellSize(innerW);
  r->outputOffset[1] = CellSize(innerH);
  r->tileSize[0] = Cells(innerW);
  r->tileSize[1] = Cells(innerH);
  return true;
}

void NccConfigFill(const sPoint* points, uint32_t count, uint32_t width, uint32_t height,
                   sCIspGeneralProcessGCPrimConf_NCC* r) {
  CIspOperationNccWexa::resetConfig(*r);
  // Must precede every use of the count, since it bounds the two local arrays as well as the
  // record's fields.
  count = std::min(count, kMaxPoints);
  Bits(r->mode, 0, 13, kWindowSize);
  Bits(r->mode, 16, 15, 9 * count);
  Bits(r->enables, 0, 2, 0);
  r->size = 4;
  r->reserved0 = 0;
  Bits(r->select, 0, 2, 0);
  Bits(r->bypass, 0, 1, 1);
  Bits(r->bypass, 1, 3, 1);
  for (uint32_t bit : {0u, 3u, 16u, 17u, 18u, 19u}) {
    Bits(r->threshold, bit, 1, 1);
  }
  for (uint32_t bit : {1u, 2u, 4u}) {
    Bits(r->threshold, bit, 1, 0);
  }
  Bits(r->search, 0, 6, 16);
  Bits(r->search, 6, 10, 16);
  Bits(r->search, 24, 1, 0);
  Bits(r->shift, 0, 4, 0);
  Bits(r->output, 0, 2, 0);
  Bits(r->output, 16, 1, 0);
  r->outputWidth = static_cast<uint16_t>((r->outputWidth & ~0x1FFFu) | 8u);
  r->outputHeight = 8;
  r->addresses[0] = 0;
  r->addresses[1] = 0;
  Bits(r->limit, 0, 11, 21);
  // At 475 points this is 9975, which fits the 21 bits.
  Bits(r->limit, 11, 21, 21 * count);
  const uint32_t parameters[7] = {36, 21, 0x10000, 0x10001, 0, 0xC0001, 3};
  std::copy(parameters, parameters + 7, r->parameters);
  uint32_t windows[kMaxPoints];
  uint32_t templates[kMaxPoints];
  for (uint32_t i = 0; i < count; ++i) {
    windows[i] = WindowPosition(points[i]);
    templates[i] = TemplatePosition(points[i], width, height);
  }
  TableFill(r->tableA, kWindowSize, windows, count);
  TableFill(r->tableB, kTemplateSize, templates, count);
}

sPoint UnpackKeyPoint(uint32_t packed) { return {packed & 0x7FF, (packed >> 11) & 0x7FF}; }

// A point near the top or left edge would put its template or window before the image, and in
// unsigned arithmetic that wraps and corrupts the packed row: both start inside the image.
uint32_t TemplatePosition(const sPoint& p, uint32_t width, uint32_t height) {
  // The floor of 0 keeps the clamp's bounds in order for images under 17 pixels. At width 260 the
  // limit is 243, so a point at x = 255 gets 243, not 247.
  const int32_t limitX = std::max<int32_t>(static_cast<int32_t>(width) - 17, 0);
  const int32_t limitY = std::max<int32_t>(static_cast<int32_t>(height) - 17, 0);
  const int32_t x = std::clamp(static_cast<int32_t>(p.x) - kTemplateHalf, 0, limitX);
  const int32_t y = std::clamp(static_cast<int32_t>(p.y) - kTemplateHalf, 0, limitY);
  return static_cast<uint32_t>(x) + kPackedRow * static_cast<uint32_t>(y);
}

// The subtraction is signed, so x = 5 gives -13 and then 1. The lowest start is 1, not 0, even for
// x = 18.
uint32_t WindowPosition(const sPoint& p) {
  const int32_t x = std::max(static_cast<int32_t>(p.x) - kWindowHalf, 1);
  const int32_t y = std::max(static_cast<int32_t>(p.y) - kWindowHalf, 1);
  return static_cast<uint32_t>(x) + kPackedRow * static_cast<uint32_t>(y);
}

// Half a vision pixel is two frame pixels, hence the factor 2. Key x 100 with code 26 gives 400 +
// 2 * 6 = 412; codes below 20 move left or up.
void Track(const sPoint& key, uint32_t matchWord, int32_t* keyX, int32_t* keyY, int32_t* matchX,
           int32_t* matchY) {
  const int32_t h = static_cast<int32_t>(matchWord >> 16);
  const int32_t v = static_cast<int32_t>(matchWord & 0xFFFF);
  *keyX = kFrameScale * static_cast<int32_t>(key.x);
  *keyY = kFrameScale * static_cast<int32_t>(key.y);
  *matchX = *keyX + 2 * (h - kSearchCentre);
  *matchY = *keyY + 2 * (v - kSearchCentre);
}

}  // namespace irisk::ncc
