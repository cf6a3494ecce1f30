// Decides, per channel, table and job type, whether a per-frame job runs on a frame. A type's
// cycle has `period` slots and a run mask of the slots that run; each frame moves `step` slots on
// (its sensor's rate against the table's standard rate), and the job runs on the frames that cross
// a slot whose bit is set. A table holds the configurations of one standard frame rate. Queried by
// one task per channel and type, configured at stream changes: no lock.
#pragma once

#include <cstdint>

#include "irisk/services/CHostMetaDataService.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct _sDecimationTableConfig {
  float standardFrameRate;
};

struct sDecimationSlot {
  uint16_t type;
  uint8_t channel;
  bool enabled;  // an unconfigured slot always runs
  uint32_t period;
  uint32_t runMask;  // bit i: slot i of the cycle runs; slots from 32 up never do
  float rate;        // period / set bits of runMask
  bool resetPending;
  bool lastResult;
  float step;
  double phase;
  uint32_t phaseSlot;
  int32_t pending;
  uint32_t lastFrame;
};

class CPipelineDecimationService : public vrm::CObject {
 public:
  static inline CPipelineDecimationService* instance = nullptr;

  CPipelineDecimationService(const char* name, vrm::CObject* parent, uint32_t tables,
                             uint32_t typesPerTable);
  ~CPipelineDecimationService() override;

  /// True when the job runs on `frame`; `rate` is then the slot's rate, or -1 for an unconfigured
  /// slot. A `table` below 0 means the channel's current one and is replaced by it.
  bool IsSlotReadyToRun(uint32_t type, uint32_t channel, uint32_t frame, float& rate, int& unused,
                        float step, int& table);
  bool IsSlotReadyToRun(uint32_t type, uint32_t channel, uint32_t frame, float& rate, int& unused,
                        float step);
  /// 0, or -1 when the channel has no slots or the period is 0 (nothing then changes).
  int AddOrModifyOneConfig(uint32_t type, uint32_t channel, uint32_t runMask, uint32_t period,
                           int& unused, int& table);
  /// 0, or -1 with nothing changed for a table past the last.
  int ChooseCurConfigTable(uint32_t channel, uint32_t table, const _sDecimationTableConfig& config);
  /// The standard frame rate of the channel's current table.
  float* GetCurConfigTable(int channel);
  int GetConfigSetting(uint32_t type, uint32_t channel, int& unused, int& table, uint32_t* runMask,
                       uint32_t* period);

  int DbgLevelSet(int level) override;
  void Info() const override;

 private:
  sDecimationSlot* Slot(uint32_t channel, int& table, uint32_t type);
  static void CountCrossedSlots(sDecimationSlot& slot, int64_t from, int64_t to);

  uint32_t debugWord_ = 0;
  uint32_t tables_;
  uint32_t typesPerTable_;
  uint32_t currentTable_[kServiceChannels] = {};
  vrm::CHeapArray<sDecimationSlot> slots_[kServiceChannels];
  vrm::CHeapArray<float> standardFrameRates_[kServiceChannels];
};

}  // namespace irisk
