// The focus engine: it reads the phase-detection pixels of a window of the raw frame, normalises
// them against the noise model and writes them, with per-pixel data, for the pixel kernel. The
// generator picks the focus window from the sensor's focus grid, the frame's window and an
// optional region of interest, decides which pair orientations the engine reads, and fills the
// register image, its noise normalisation and the output descriptor that travels with the frame.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "irisk/pdaf/isp_fields.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_curves.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk::PDAF::ISP {
namespace {

using base::DivideOrZero;
using base::Field;

constexpr Field kHorizontal{.shift = 0};
constexpr Field kVertical{.shift = 1};
constexpr Field kPairedBits{.shift = 2, .width = 2};
constexpr Field kBit4{.shift = 4};
constexpr Field kBit5{.shift = 5};
constexpr Field kVerticalMode{.shift = 6};
constexpr Field kLow12{.shift = 0, .width = 12};
constexpr Field kHigh12{.shift = 16, .width = 12};
constexpr Field kLow8{.shift = 0, .width = 8};
constexpr Field kLow9{.shift = 0, .width = 9};
constexpr Field kLow16{.shift = 0, .width = 16};

// Word offsets within the record, in bytes.
enum : unsigned {
  kWindowStart = 0x004,
  kWindowEnd = 0x008,
  kPairStart = 0x00C,
  kPairEnd = 0x010,
  kPairStep = 0x014,
  kLevelHigh = 0x018,
  kLevelLow = 0x01C,
  kCentre = 0x060,
  kInverseNoise = 0x064,
  kDepth = 0x068,
  kShape = 0x06C,
};
// The signed offsets of the pair halves, the partner's four first, and the unsigned factors.
constexpr unsigned kOffsetsLate[] = {0x020, 0x024, 0x040, 0x044};
constexpr unsigned kOffsetsOwn[] = {0x028, 0x02C, 0x048, 0x04C};
constexpr unsigned kFactors[] = {0x030, 0x034, 0x038, 0x03C, 0x050, 0x054, 0x058, 0x05C};

// How strongly the engine shapes the pixel response with the frame's level.
constexpr LinearPoint kShapeTable[] = {{0, 2.0f}, {5, 1.9f}, {10, 1.8f}, {15, 1.5f}};

/// The 32-bit word at byte `offset` (4 ... 0x6C) of the engine's register words.
uint32_t& Word(AFE& afe, unsigned offset) {
  return offset < 0x5C ? afe.registers[(offset - 4) / 4] : afe.tableRegisters[(offset - 0x5C) / 4];
}

bool SinglePattern(int32_t t) { return t == 0 || t == 1 || t == 3; }

bool IsH(int32_t type) { return type == H0 || type == H1; }
bool IsV(int32_t type) { return type == V0 || type == V1; }

bool Has(const FocusLayout& l, bool (*kind)(int32_t)) {
  for (int e = 0; e < std::min(l.count, FocusLayout::kCapacity); ++e) {
    if (kind(l.entries[e].type)) {
      return true;
    }
  }
  return false;
}

/// The x (or y) a maximal window starts at: the grid column at or before the centred start.
int32_t CentredStart(int32_t lo, int32_t hi, int32_t max, int32_t origin, int32_t step) {
  const int32_t c = (lo + hi - max) / 2;
  return origin + DivideOrZero(c - origin, step) * step;
}

int8_t Offset(float v) {
  const float p = -0.25f * v * 64.0f;
  return base::ClampedCast<int8_t>(p + (p < 0.0f ? -0.5f : 0.5f), -128, 127, 0);
}

void WriteVerticalPairArea(AFE& afe, const FocusLayout& cropped, int32_t pattern) {
  const bool single = SinglePattern(pattern);
  const bool pairs = pattern == 2 || pattern == 4;
  int32_t x = -1, y = -1, step = -1, lastX = -1, lastY = -1;
  bool found = false;
  for (int e = 0; e < std::min(cropped.count, FocusLayout::kCapacity); ++e) {
    const FocusLayout::Entry& entry = cropped.entries[e];
    const bool wanted = (single && IsV(entry.type)) || (pairs && entry.type == V1);
    if (!wanted) {
      continue;
    }
    const Grid& g = entry.grid;
    const int32_t entryLastX = g.x + (g.countX - 1) * g.stepX;
    const int32_t entryLastY = g.y + (g.countY - 1) * g.stepY;
    if (!found) {
      found = true;
      x = g.x;
      y = g.y;
      step = g.stepX;
      lastX = entryLastX;
      lastY = entryLastY;
    } else if (entryLastY > lastY) {
      lastY = entryLastY;
      lastX = entryLastX;
    }
  }
  // The area reaches 17 rows beyond the first and last vertical pair.
  Word(afe, kPairStart) = Set13Pair(Word(afe, kPairStart), x, y - 17);
  Word(afe, kPairEnd) = Set13Pair(Word(afe, kPairEnd), lastX, lastY + 17);
  Word(afe, kPairStep) = kField13Low.Set(Word(afe, kPairStep), step);
}

uint16_t U16(int32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

bool AFE::FocusWindowFind(const SensorDescr& descr, const Input& in, bool useRoi, int maxW,
                          int maxH, Window& window, FocusLayout& layout) {
  int x0 = in.x + in.marginX;
  int y0 = in.y + in.marginY;
  int x1 = in.x + in.w - in.marginX;
  int y1 = in.y + in.h - in.marginY;
  if (useRoi) {
    const int endX = in.roi.width > 0 ? in.roi.x + in.roi.width : x1;
    const int endY = in.roi.height > 0 ? in.roi.y + in.roi.height : y1;
    x0 = std::max(x0, in.roi.x);
    y0 = std::max(y0, in.roi.y);
    x1 = std::min(x1, endX);
    y1 = std::min(y1, endY);
  }
  const Grid& grid = descr.focusGrid;
  const bool empty = Grid::SnapRect(grid, x0, y0, x1, y1);
  if (maxW != 0 && x1 - x0 > maxW) {
    x0 = CentredStart(x0, x1, maxW, grid.x, grid.stepX);
    x1 = x0 + maxW;
  }
  if (maxH != 0 && y1 - y0 > maxH) {
    y0 = CentredStart(y0, y1, maxH, grid.y, grid.stepY);
    y1 = y0 + maxH;
  }
  layout = {};
  if (empty) {
    window = {};
    return true;
  }
  FocusLayout::Crop(descr.focusLayout, x0, y0, x1, y1, layout);
  FocusLayout::Sort(layout);
  for (int e = 0; e < layout.count; ++e) {
    layout.entries[e].grid.x += x0 - in.x;
    layout.entries[e].grid.y += y0 - in.y;
  }
  window = {x0 - in.x, y0 - in.y, x1 - in.x, y1 - in.y};
  return false;
}

void AFE::Gen(const Sensor& sensor, const Input& in, const unsigned* noiseTable) {
  const SensorDescr* descr = sensor.descr;
  const int32_t pattern = descr != nullptr ? descr->pattern : 0;
  const bool single = SinglePattern(pattern);
  const bool binned = in.binX != 1 || in.binY != 1;

  uint32_t m = kVertical.Set(kHorizontal.Set(mode, 0), 0);
  m = kPairedBits.Set(m, single ? 0 : 3);
  m = kBit5.Set(kBit4.Set(m, 1), 0);
  m = kVerticalMode.Set(m, in.verticalMode != 0);

  Window second{};
  FocusLayout unused{};
  if (!binned && descr != nullptr) {
    FocusWindowFind(*descr, in, false, 0, 0, second, unused);
  }

  Word(*this, kWindowStart) = Set13Pair(Word(*this, kWindowStart), 0, 0);
  Word(*this, kWindowEnd) = Set13Pair(Word(*this, kWindowEnd), 0, 0);
  bool h = descr != nullptr && !binned && in.windowsEnable != 0 && Has(descr->focusLayout, IsH);
  bool v = descr != nullptr && !binned && in.windowsEnable != 0 && Has(descr->focusLayout, IsV);
  Window window{};
  FocusLayout cropped{};
  if (h || v) {
    const FocusTuning::Window& limits = descr->tuning.windows[in.verticalMode != 0 ? 1 : 0];
    if (FocusWindowFind(*descr, in, true, limits.maxWidth, limits.maxHeight, window, cropped)) {
      h = false;
      v = false;
    } else {
      h = h && Has(cropped, IsH);
      v = v && Has(cropped, IsV);
      uint32_t x0 = kField13Low(window.x0);
      uint32_t x1 = kField13Low(window.x1);
      if (in.xAlign != 0) {
        x0 -= x0 % in.xAlign;
        x1 -= x1 % in.xAlign;
      }
      Word(*this, kWindowStart) = Set13Pair(Word(*this, kWindowStart), x0, window.y0);
      Word(*this, kWindowEnd) = Set13Pair(Word(*this, kWindowEnd), x1, window.y1);
    }
  }
  mode = static_cast<uint8_t>(kVertical.Set(kHorizontal.Set(m, h), v));

  if (v) {
    WriteVerticalPairArea(*this, cropped, pattern);
  } else {
    for (unsigned offset : {kPairStart, kPairEnd}) {
      Word(*this, offset) = Set13Pair(Word(*this, offset), 0, 0);
    }
    Word(*this, kPairStep) = kField13Low.Set(Word(*this, kPairStep), 0);
  }

  // Full scale after the black level and the level stage's gain, in the engine's 12 bits.
  const int32_t g = std::min<int32_t>(in.levelGain, 4096);
  const int32_t b = in.black >> 4;
  Word(*this, kLevelHigh) =
      kHigh12.Set(kLow12.Set(Word(*this, kLevelHigh), 1), (g * (4092 - b) + 2048) >> 12);
  Word(*this, kLevelLow) = kLow12.Set(Word(*this, kLevelLow), (g * (4088 - b) + 2048) >> 12);

  // Pair halves are offset by the descriptor's in-focus shift (the late halves of paired sites
  // by one pixel less) and scaled by its shift gain.
  const float shiftOffset = descr != nullptr ? descr->shiftOffset : 0.0f;
  const float shiftGain = descr != nullptr ? descr->shiftGain : 0.0f;
  const int8_t own = Offset(shiftOffset);
  const int8_t late = single ? own : Offset(shiftOffset - 1.0f);
  for (unsigned offset : kOffsetsLate) {
    Word(*this, offset) = kLow8.Set(Word(*this, offset), static_cast<uint8_t>(late));
  }
  for (unsigned offset : kOffsetsOwn) {
    Word(*this, offset) = kLow8.Set(Word(*this, offset), static_cast<uint8_t>(own));
  }
  const float r = shiftGain * 0.5847953f;  // 1 / 1.71
  const float factor = r * 64.0f;
  const uint32_t scaled =
      base::ClampedCast<uint32_t>(factor + (factor < 0.0f ? -0.5f : 0.5f), 0, 255, 0);
  for (unsigned offset : kFactors) {
    Word(*this, offset) = kLow8.Set(Word(*this, offset), scaled);
  }

  const uint32_t t0 = noiseTable[0];
  Word(*this, kCentre) = kLow9.Set(Word(*this, kCentre), 0x80);
  Word(*this, kInverseNoise) =
      kLow16.Set(Word(*this, kInverseNoise), t0 >= 2 ? 65536 / t0 : 0xFFFF);
  Word(*this, kDepth) = kLow8.Set(Word(*this, kDepth), 16);
  uint32_t shape = 29;
  if (single) {
    const float s =
        16.0f * LinearInterp(kShapeTable, 4, 1.5f * static_cast<float>(in.level)) + 0.5f;
    shape = base::ClampedCast<uint32_t>(s, 0, 255, 0);
  }
  Word(*this, kShape) = kLow8.Set(Word(*this, kShape), shape);

  // Normalised to the darkest level's noise; the quotient is below 65536 since t1 < noise.
  const uint32_t t1 = t0 >= 2 ? t0 : 1;
  for (unsigned j = 0; j < kAfeTableWords; ++j) {
    const uint32_t value = noiseTable[j] <= t1 ? 0xFFFF : (t1 << 16) / noiseTable[j];
    this->noiseTable[j] = kLow16.Set(this->noiseTable[j], value);
  }

  uint32_t bytes = 0;
  if (in.outputEnable != 0 && (h || v)) {
    uint64_t sites = 0;
    for (int e = 0; e < cropped.count; ++e) {
      const FocusLayout::Entry& entry = cropped.entries[e];
      if ((h && IsH(entry.type)) || (v && IsV(entry.type))) {
        sites +=
            static_cast<uint64_t>(entry.grid.countX) * static_cast<uint64_t>(entry.grid.countY);
      }
    }
    const uint32_t raw = static_cast<uint32_t>(in.bytesPerPixel * sites);
    bytes = in.sizeAlign == 0 ? 0 : (raw + in.sizeAlign - 1) / in.sizeAlign * in.sizeAlign;
  }
  outputBytes = bytes;

  OutputDescriptor d{};
  if (bytes != 0) {
    d.format = in.verticalMode != 0 ? 9 : 17;
    d.window[0] = U16(window.x0);
    d.window[1] = U16(window.y0);
    d.window[2] = U16(window.x1);
    d.window[3] = U16(window.y1);
    d.gridStep[0] = U16(descr->focusGrid.stepX);
    d.gridStep[1] = U16(descr->focusGrid.stepY);
    for (int e = 0; e < cropped.count; ++e) {
      const FocusLayout::Entry& s = cropped.entries[e];
      d.entries[e] = {U16(s.type),        U16(s.grid.x),     U16(s.grid.y),    U16(s.grid.countX),
                      U16(s.grid.countY), U16(s.grid.stepX), U16(s.grid.stepY)};
    }
  }
  d.secondWindow[0] = U16(second.x0);
  d.secondWindow[1] = U16(second.y0);
  d.secondWindow[2] = U16(second.x1);
  d.secondWindow[3] = U16(second.y1);
  const int32_t inputs[6] = {in.x, in.y, in.w, in.h, in.binX, in.binY};
  for (int i = 0; i < 6; ++i) {
    d.input[i] = U16(inputs[i]);
  }
  static_assert(sizeof(d) == sizeof(outputDescriptor));
  std::memcpy(outputDescriptor, &d, sizeof(d));
}

}  // namespace irisk::PDAF::ISP
