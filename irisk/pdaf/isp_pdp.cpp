// The phase-detection processor: it multiplies every focus pixel by a gain interpolated from a
// 17 x 17 table over the sensor, one table per pixel slot. The tables come from the module's gain
// calibration, corrected for the focus distance (the pixels' angular response shifts as the lens
// moves) and for the lens shift of the stabilisation actuator, and blended for binning, where a
// focus pixel is averaged with ordinary pixels of its bin.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "irisk/pdaf/isp_fields.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk::PDAF::ISP {
namespace {

using base::DivideOrZero;
using base::Field;

constexpr Field kBypass{.shift = 0};
constexpr Field kUnbinned{.shift = 2};
constexpr Field kBinned{.shift = 3};
constexpr Field kLow16{.shift = 0, .width = 16};
constexpr Field kOwnGain{.shift = 0, .width = 10};
constexpr Field kPartnerGain{.shift = 10, .width = 10};
constexpr Field kTableLow{.shift = 0, .width = 10};
constexpr Field kTableHigh{.shift = 16, .width = 10};
constexpr Field kEntryValid{.shift = 0};
constexpr Field kEntrySlot{.shift = 1, .width = 2};
constexpr Field kEntryStepX{.shift = 4, .width = 12};
constexpr Field kEntryStepY{.shift = 16, .width = 13};
constexpr Field kCountX{.shift = 0, .width = 11};
constexpr Field kCountY{.shift = 16, .width = 11};
constexpr Field kStep{.shift = 0, .width = 26};
constexpr Field kStartHigh{.shift = 16, .width = 16};

constexpr int kSlots = 4;
constexpr int kPartner[kSlots] = {1, 0, 2, 3};
constexpr int kAlternative[kSlots] = {2, 3, 0, 1};
/// A focus pixel's weight, in 1/16, by its place (y, x) in the 2 x 2 colour cells of its bin.
constexpr int kPhaseWeight[4][4] = {{9, 3, 3, 9}, {3, 1, 1, 3}, {3, 1, 1, 3}, {9, 3, 3, 9}};

/// What a slot's table is built from: the calibration type and the weights of the focus pixel
/// (a) and of the other pixels of its bin (b).
struct Slot {
  int32_t type = -1;
  int32_t a = 0;
  int32_t b = 0;

  bool Holds(const Slot& s) const { return type == s.type && a == s.a && b == s.b; }
};

/// Chooses the slot of every entry of `layout`; entries that fit no slot are dropped.
void AssignSlots(FocusLayout& layout, const PDP::Input& in, Slot (&slots)[kSlots]) {
  FocusLayout kept{};
  for (int e = 0; e < std::min(layout.count, FocusLayout::kCapacity); ++e) {
    FocusLayout::Entry entry = layout.entries[e];
    const int32_t type = entry.type;
    // The descriptors give types 0 ... 3 and phase places 0 ... 3 only; anything else would
    // index past the slots and the weight table.
    if (type < 0 || type >= kSlots) {
      continue;
    }
    if (in.phaseWeights == 0) {
      slots[type] = {type, 1, in.binX * in.binY - 1};
    } else {
      const int32_t ry = base::RemainderOrSelf(entry.grid.y, 2 * in.binY);
      const int32_t rx = base::RemainderOrSelf(entry.grid.x, 2 * in.binX);
      if (ry < 0 || ry > 3 || rx < 0 || rx > 3) {
        continue;
      }
      const int32_t a = kPhaseWeight[ry][rx];
      const Slot wanted{type, a, 16 - a};
      int slot = type;
      if (slots[slot].type != -1 && !slots[slot].Holds(wanted)) {
        slot = kAlternative[type];
        if (slots[slot].type != -1 && !slots[slot].Holds(wanted)) {
          continue;
        }
      }
      slots[slot] = wanted;
      entry.type = slot;
    }
    kept.entries[kept.count++] = entry;
  }
  layout = kept;
}

/// One calibration gain (1024 = 1.0, 4.12 after the corrections) made a 10-bit table value.
int32_t TableValue(int32_t g, int i, const Slot& slot, const SensorDescr::TypeModel& model,
                   const PDP::Input& in) {
  if (in.distanceCorrection != 0) {
    int64_t d = 0;
    const int32_t ref = model.distanceRef;
    if (in.distance != 0 && ref != 0) {
      d = std::clamp<int64_t>(524288 / in.distance - 524288 / ref, -32768, 32767);
    }
    const int64_t dd = (2 * d * (&model.distanceTable[0][0])[i]) >> 16;
    g = static_cast<int32_t>(g - ((g * dd) * 2 >> 16));
  }
  if (in.lensCorrection != 0) {
    const int64_t u = ((2 * int64_t{in.lensX} * (&model.oisX[0][0])[i]) >> 16) +
                      ((2 * int64_t{in.lensY} * (&model.oisY[0][0])[i]) >> 16);
    g = static_cast<int32_t>(g - ((u * g) >> 16));
  }
  if (!(slot.a == 1 && slot.b == 0)) {
    const int64_t divisor = int64_t{slot.b} * g + int64_t{slot.a} * 1024;
    const int64_t blended = divisor == 0 ? 0 : int64_t{slot.a + slot.b} * 1024 * g / divisor;
    g = static_cast<int32_t>(blended);
  }
  return std::min((g + 2) >> 2, 1023);
}

}  // namespace

void PDP::Gen(const Sensor& sensor, const Input& in) {
  const SensorDescr* descr = sensor.descr;
  FocusLayout layout{};
  if (descr != nullptr) {
    FocusLayout::Crop(descr->focusLayout, in.x, in.y, in.x + in.w, in.y + in.h, layout);
  }

  const bool unbinned = in.binX <= 1 && in.binY <= 1 && in.binnedMode == 0;
  control = kBinned.Set(kUnbinned.Set(kBypass.Set(control, in.enable == 0), unbinned), !unbinned);
  black[0] = kField17.Set(black[0], -static_cast<int32_t>(in.black));
  black[1] = kField17.Set(black[1], in.black);
  black[2] = kField17.Set(black[2], 0);
  black[3] = kLow16.Set(black[3], 0xFFFF);
  std::memset(gainTable, 0, sizeof(gainTable));

  Slot slots[kSlots];
  AssignSlots(layout, in, slots);
  for (int e = 0; e < layout.count; ++e) {
    layout.entries[e].grid = Grid::Bin(layout.entries[e].grid, in.binX, in.binY);
  }
  FocusLayout::Sort(layout);

  if (descr != nullptr && sensor.unit != nullptr) {
    for (int k = 0; k < kSlots; ++k) {
      const Slot& slot = slots[k];
      if (slot.type < 0) {
        continue;
      }
      const int16_t* gains = &sensor.unit->nvm.gain[slot.type][0][0];
      const SensorDescr::TypeModel& model = descr->focusModel.types[slot.type];
      for (unsigned i = 0; i < kPdpTableWords; ++i) {
        const int32_t value = TableValue(gains[i], static_cast<int>(i), slot, model, in);
        gainTable[k][i] = kOwnGain.Set(gainTable[k][i], value);
        gainTable[kPartner[k]][i] = kPartnerGain.Set(gainTable[kPartner[k]][i], value);
      }
    }
  }

  tableControl[0] = kLow16.Set(tableControl[0], 0xFFFE);
  tableControl[1] = kTableHigh.Set(kTableLow.Set(tableControl[1], 0), 0);
  for (unsigned e = 0; e < kPdpLayoutEntries; ++e) {
    if (static_cast<int>(e) >= layout.count) {
      layoutControl[e] = 0;
      layoutOrigin[e] = 0;
      layoutCounts[e] = 0;
      continue;
    }
    const FocusLayout::Entry& entry = layout.entries[e];
    uint32_t c = kEntrySlot.Set(kEntryValid.Set(layoutControl[e], 1), entry.type);
    layoutControl[e] = kEntryStepY.Set(kEntryStepX.Set(c, entry.grid.stepX), entry.grid.stepY);
    layoutOrigin[e] = Set13Pair(layoutOrigin[e], entry.grid.x, entry.grid.y);
    layoutCounts[e] =
        kCountY.Set(kCountX.Set(layoutCounts[e], entry.grid.countX), entry.grid.countY);
  }

  // The 17 x 17 tables span the sensor in 16 x 16 cells.
  const int32_t cellWidth = descr != nullptr ? (descr->sizeX + 15) / 16 : 0;
  const int32_t cellHeight = descr != nullptr ? (descr->sizeY + 15) / 16 : 0;
  tableStep[0] = kStep.Set(tableStep[0], DivideOrZero(ShiftedLeft(in.binX, 27), cellWidth));
  tableStep[1] = kStep.Set(tableStep[1], DivideOrZero(ShiftedLeft(in.binY, 27), cellHeight));
  const uint32_t start = kLow16.Set(tableStep[2], DivideOrZero(ShiftedLeft(in.x, 11), cellWidth));
  tableStep[2] = kStartHigh.Set(start, DivideOrZero(ShiftedLeft(in.y, 11), cellHeight));
}

}  // namespace irisk::PDAF::ISP
