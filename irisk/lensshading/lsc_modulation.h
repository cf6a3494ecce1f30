// How strongly the shading filter corrects the lens's luminance fall-off on each frame. Dark
// scenes take less correction (the corners' noise would be amplified); the strength follows the
// scene's brightness index through the tuning's table, smoothed over frames, is capped by a lux
// table, and holds still across a flash and while suspended.
//
// The host's tables are copied when they arrive. One object a filter, on the filter's task.
#pragma once

#include <cstdint>

#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/whitebalance/curve_evaluators.h"

namespace irisk {

/// Property ids of the modulation, read and written through the filter's property commands.
enum eLSCProperty : uint32_t {
  kLSCPropertyManualWeight = 768,  // below 257 replaces the computed weight
  kLSCPropertyBreakpoints = 769,   // first << 16 | last, reported only
  kLSCPropertyWeights = 770,       // first << 16 | last, reported only
};

/// What one frame brings.
struct sLSCModulationFrame {
  float gain;                // the product of the frame's three gains
  uint32_t brightnessIndex;  // of the scene
  float lux;
  bool flash;
  bool holdIndex;  // take the previous index as the base (no payload, or its hold word set)
  bool reprocess;
  bool modulating;  // modulation enabled and not splitting
  bool suspended;
};

struct sLSCModulationResult {
  uint32_t index;
  uint32_t weight;  // 0-256
  bool manual;      // the host's weight replaced the computed one
  bool modulated;   // the table gave the weight (adaptive shading may then run)
  uint32_t base;    // the index the smoothing started from; the previous one when not modulating
};

class CLSCModulation {
 public:
  /// Copies both tables (the tuning's layout); a modulation count outside 1-4 is refused and the
  /// tables are kept. A null lux table removes the cap.
  int TablesSet(const sLSCModulationTable* table, const sLSCLuxModulationTable* lux);
  bool HasTable() const { return haveTable_; }

  /// The frame's index and weight; remembers them as the previous ones.
  sLSCModulationResult Compute(const sLSCModulationFrame& frame);

  /// Returns 0 and the property's value, or -1 for another id (which leaves `value`).
  int PropertyRead(uint32_t id, uint32_t* value) const;
  /// Returns 1 when the id is the modulation's (the settings then changed), else 0.
  int PropertyWrite(uint32_t id, uint32_t value);

  /// Back to the start-of-stream state: index 110, weights 256, no flash hold.
  void Restart();
  /// As constructed: also no host weight, and the reported breakpoints and weights as before any
  /// table.
  void Reset();
  /// For reprocessing, the state that a frame's record carries.
  void Restore(uint32_t index, uint32_t weight, uint32_t luxWeight);

  uint32_t Index() const { return index_; }
  uint32_t Weight() const { return weight_; }
  uint32_t LuxWeight() const { return luxWeight_; }
  uint8_t FlashCountdown() const { return flashCountdown_; }

 private:
  float LuxFactor(float lux) const;

  sLSCModulationTable table_{};
  sLSCLuxModulationTable lux_{};
  bool haveTable_ = false;
  uint32_t index_ = 110;
  uint32_t weight_ = 256;
  uint32_t luxWeight_ = 256;
  uint8_t flashCountdown_ = 0;
  uint32_t manualWeight_ = 256;
  bool manualActive_ = false;
  uint32_t firstBreakpoint_ = 110;
  uint32_t lastBreakpoint_ = 0;
  uint32_t firstWeight_ = 256;
  uint32_t lastWeight_ = 256;
};

}  // namespace irisk
