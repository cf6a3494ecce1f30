// The lux-adaptive knob controller: tables, biases and the fixed-point log2 of the lux level.

#include "irisk/stats/CLuxAdaptiveController.h"

#include <algorithm>
#include <bit>

namespace irisk {
namespace {

constexpr unsigned kLog2FractionBits = 5;
constexpr uint8_t kLog2FieldMax = 15;  // of each 4-bit half of the result
constexpr uint32_t kBiasUnity = 256;   // the multiplying biases are in 1/256
constexpr uint8_t kKnobMax = 255;

sLuxKnobCurve Curve(const sLATable& table) {
  return {std::min<unsigned>(table.pointCount, kLuxKnobPoints), table.lightLevel, table.knobLevel};
}

uint16_t SaturateLux(uint64_t level) {
  return static_cast<uint16_t>(std::min<uint64_t>(level, UINT16_MAX));
}

}  // namespace

CLuxAdaptiveController::CLuxAdaptiveController(const char* name, vrm::CObject* parent)
    : vrm::CObject(name, parent) {}

CLuxAdaptiveController::~CLuxAdaptiveController() = default;

int CLuxAdaptiveController::SetLuxScale(eLuxScale scale) {
  if (scale != kLuxScaleLinear && scale != kLuxScaleLog2) {
    return -1;
  }
  luxScale_ = scale;
  return 0;
}

int CLuxAdaptiveController::GetLuxScale(eLuxScale* scale) const {
  if (scale == nullptr) {
    return -1;
  }
  *scale = luxScale_;
  return 0;
}

int CLuxAdaptiveController::SetLuxLevel(uint16_t level) {
  luxLevel_ = luxScale_ == kLuxScaleLog2 ? EstimateLog2(level) : level;
  return 0;
}

int CLuxAdaptiveController::GetLuxLevel(uint16_t& level) const {
  level = luxLevel_;
  return 0;
}

int CLuxAdaptiveController::SetLATable(eLATableID id, const sLATable* table) {
  if (!Known(id) || table == nullptr || table->pointCount < 1 ||
      table->pointCount > kLuxKnobPoints) {
    return -1;
  }
  tables_[id].table = *table;
  return 0;
}

int CLuxAdaptiveController::GetLATable(eLATableID id, sLATable* table) const {
  if (!Known(id) || table == nullptr) {
    return -1;
  }
  *table = tables_[id].table;
  return 0;
}

int CLuxAdaptiveController::SetLABias(eLATableID id, const sLATableBias* bias) {
  if (!Known(id) || bias == nullptr) {
    return -1;
  }
  tables_[id].bias = *bias;
  return 0;
}

int CLuxAdaptiveController::GetLABias(eLATableID id, sLATableBias* bias) const {
  if (!Known(id) || bias == nullptr) {
    return -1;
  }
  *bias = tables_[id].bias;
  return 0;
}

int CLuxAdaptiveController::SetLAMode(eLATableID id, uint32_t automatic, uint16_t manualLevel) {
  if (!Known(id)) {
    return -1;
  }
  tables_[id].mode = automatic != 0 ? 1 : 0;
  tables_[id].manualLevel = manualLevel;
  return 0;
}

int CLuxAdaptiveController::GetLAMode(eLATableID id, uint32_t* automatic,
                                      uint16_t* manualLevel) const {
  if (!Known(id) || automatic == nullptr || manualLevel == nullptr) {
    return -1;
  }
  *automatic = tables_[id].mode;
  *manualLevel = tables_[id].manualLevel;
  return 0;
}

uint8_t CLuxAdaptiveController::CalculateKnobFromCurrentLux(eLATableID id) {
  if (!Known(id)) {
    return 0;
  }
  sTableState& state = tables_[id];
  const sLuxKnobCurve curve = Curve(state.table);
  if (!LuxKnobCurveUsable(curve)) {
    // A table the host never set has no points: the feature keeps its manual level.
    return static_cast<uint8_t>(std::min<uint16_t>(state.manualLevel, kKnobMax));
  }
  const sLATableBias& bias = state.bias;
  // A lux bias stays in the stored level; the owner sets the level afresh every frame. The sums
  // saturate, so that a bright scene never wraps round to a dark one.
  if (bias.type == kLABiasLuxAdd) {
    luxLevel_ = SaturateLux(uint64_t{luxLevel_} + bias.value);
  } else if (bias.type == kLABiasLuxMultiply) {
    luxLevel_ = SaturateLux(uint64_t{bias.value} * luxLevel_ >> 8);
  }
  const uint8_t knob = LuxKnobLookup(curve, luxLevel_);
  if (bias.type == kLABiasKnobMultiply) {
    const uint32_t product = uint32_t{knob} * bias.value;
    return product > UINT16_MAX ? kKnobMax : static_cast<uint8_t>(product / kBiasUnity);
  }
  if (bias.type == kLABiasKnobAdd) {
    const int32_t sum = int32_t{knob} + static_cast<int16_t>(bias.value);
    return static_cast<uint8_t>(std::clamp<int32_t>(sum, 0, kKnobMax));
  }
  return knob;
}

uint8_t CLuxAdaptiveController::EstimateLog2(uint32_t x) {
  if (x == 0) {
    return 0;
  }
  const unsigned whole = std::bit_width(x) - 1;
  // The fraction of log2 (x / 2^whole), bit after bit: squaring the ratio doubles its logarithm,
  // and a square at or above 2 has shed its next bit once halved. The ratio is kept as a / p.
  uint64_t a = uint64_t{x} * x;
  uint64_t p = uint64_t{1} << (2 * whole);
  unsigned bits = 0;
  for (unsigned i = 0; i < kLog2FractionBits; ++i) {
    const bool bit = a >= 2 * p;
    bits = bits << 1 | (bit ? 1 : 0);
    if (bit) {
      p *= 2;
    }
    if (i + 1 == kLog2FractionBits) {
      break;
    }
    // Both shrink alike before they are squared; a ratio below 4 keeps them within 64 bits.
    while (p >= uint64_t{1} << 24) {
      a >>= 16;
      p >>= 16;
    }
    if (p >= uint64_t{1} << 16) {
      a >>= 12;
      p >>= 12;
    }
    a *= a;
    p *= p;
  }
  const unsigned fraction = std::min<unsigned>((bits + 1) >> 1, kLog2FieldMax);
  return static_cast<uint8_t>(std::min<unsigned>(whole, kLog2FieldMax) << 4 | fraction);
}

uint8_t CLuxAdaptiveController::InterpolateThruTableForKnob(const sLATable* table, uint16_t level) {
  if (table == nullptr) {
    return 0;
  }
  if (table->pointCount < 2) {
    return table->knobLevel[0];
  }
  return LuxKnobInterpolate(Curve(*table), level);
}

void CLuxAdaptiveController::Info() const {
  vrm::CObject::Info();
  InfoPrint("  TABLES: ColorSat (%d), Sharpness (%d), DRC (%d)\n", kLATableColorSat,
            kLATableSharpness, kLATableDRC);
  InfoPrint(" m_luxLevel=%d, LuxScale=%s\n", luxLevel_,
            luxScale_ == kLuxScaleLog2 ? "Log2" : "Linear");
  for (unsigned id = 0; id < kLATables; ++id) {
    const sTableState& state = tables_[id];
    InfoPrint("  TABEL %d: \n", id);
    InfoPrint("      Mode=%s, ManualLevel=%d\n", state.mode != 0 ? "AUTO" : "MANAUAL",
              state.manualLevel);
    InfoPrint("      BiasType=%d, value=%d\n", state.bias.type, state.bias.value);
    const unsigned points = std::min<unsigned>(state.table.pointCount, kLuxKnobPoints);
    for (unsigned i = 0; i < points; ++i) {
      InfoPrint("      #%d, lightLevel (%d) => knobLevel (%d)\n", i, state.table.lightLevel[i],
                state.table.knobLevel[i]);
    }
  }
}

}  // namespace irisk
