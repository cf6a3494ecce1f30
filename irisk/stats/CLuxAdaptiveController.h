// Turns the scene's light level into tuning knobs (0-255), one small piecewise-linear table per
// tuned feature. Each algorithm-control channel owns one. Per frame the algorithm control sets the
// lux level from the frame's metadata and, for a table in automatic mode, asks for the knob of
// that table; otherwise it takes the table's manual level. The host's commands set and read the
// tables, their biases and the lux scale.
//
// Nothing here blocks or takes a lock: the owner calls it from its own task only.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/lux_scale.h"
#include "irisk/stats/lux_knob_curve.h"
#include "irisk/whitebalance/CInterpolation.h"
#include "vrm/core/CObject.h"

namespace irisk {

/// The tuned features, by table. The algorithm control takes its per-frame knob from table 4.
enum eLATableID : uint32_t {
  kLATableColorSat = 0,
  kLATableSharpness = 1,
  kLATableReserved = 2,
  kLATableDRC = 3,  // dynamic-range compression
  kLATableFrame = 4,
};
inline constexpr unsigned kLATables = 5;

/// One feature's curve, as the host sends it (26 bytes).
struct sLATable {
  uint8_t pointCount;  // 1 to 8
  uint8_t reserved;
  uint16_t lightLevel[kLuxKnobPoints];  // ascending
  uint8_t knobLevel[kLuxKnobPoints];
};
ASSERT_OFFSET(sLATable, lightLevel, 2);
ASSERT_OFFSET(sLATable, knobLevel, 18);
ASSERT_SIZE(sLATable, 26);

enum eLABiasType : uint32_t {
  kLABiasNone = 0,
  kLABiasLuxAdd = 1,        // the value is added to the lux level
  kLABiasLuxMultiply = 2,   // the lux level is multiplied by value / 256
  kLABiasKnobAdd = 3,       // the (signed) value is added to the knob
  kLABiasKnobMultiply = 4,  // the knob is multiplied by value / 256
};

/// A correction of one table's input or output (8 bytes).
struct sLATableBias {
  uint32_t type;   // eLABiasType
  uint16_t value;  // signed for kLABiasKnobAdd, unsigned for the others
  uint16_t reserved;
};
ASSERT_OFFSET(sLATableBias, value, 4);
ASSERT_SIZE(sLATableBias, 8);

class CLuxAdaptiveController : public vrm::CObject {
 public:
  static constexpr uint16_t kManualLevelDefault = 128;

  CLuxAdaptiveController(const char* name, vrm::CObject* parent);
  ~CLuxAdaptiveController() override;

  void Info() const override;

  // Each of these returns 0, or -1 for a table id above 4, a point count outside 1-8 or a null
  // record; a refused call changes nothing.
  int SetLuxScale(eLuxScale scale);
  int GetLuxScale(eLuxScale* scale) const;
  /// In log2 scale the stored level is EstimateLog2(level).
  int SetLuxLevel(uint16_t level);
  int GetLuxLevel(uint16_t& level) const;
  int SetLATable(eLATableID id, const sLATable* table);
  int GetLATable(eLATableID id, sLATable* table) const;
  int SetLABias(eLATableID id, const sLATableBias* bias);
  int GetLABias(eLATableID id, sLATableBias* bias) const;
  /// The table's mode: automatic (non-zero) takes the knob from the lux, manual its level. The
  /// owner's commands choose it; a new controller has every table manual at level 128.
  int SetLAMode(eLATableID id, uint32_t automatic, uint16_t manualLevel);
  int GetLAMode(eLATableID id, uint32_t* automatic, uint16_t* manualLevel) const;

  /// The knob for the current lux level through the table and its bias. A lux bias replaces the
  /// stored level. A table without a usable point count gives its manual level.
  uint8_t CalculateKnobFromCurrentLux(eLATableID id);

  /// log2 x as unsigned 4.4 fixed point: 0 for 0 and 1, 0x10 for 2, 0xFF from 2^15.5 up.
  static uint8_t EstimateLog2(uint32_t x);
  /// The knob between the table's points; the first point's knob for fewer than two points.
  static uint8_t InterpolateThruTableForKnob(const sLATable* table, uint16_t level);

 private:
  struct sTableState {
    uint32_t mode = 0;  // 1 automatic, 0 manual
    uint16_t manualLevel = kManualLevelDefault;
    sLATable table = {};
    sLATableBias bias = {};
  };

  static bool Known(eLATableID id) { return id < kLATables; }

  sTableState tables_[kLATables];
  eLuxScale luxScale_ = kLuxScaleLog2;
  uint16_t luxLevel_ = 0;
  CInterpolation interpolation_;  // made and freed with the controller; the tables do not use it
};

}  // namespace irisk
