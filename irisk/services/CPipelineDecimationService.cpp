#include "irisk/services/CPipelineDecimationService.h"

#include <bit>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr float kStandardFrameRates[] = {30.0f, 240.0f, 60.0f, 120.0f, 240.0f,
                                         60.0f, 240.0f, 60.0f, 90.0f};
constexpr float kOtherStandardFrameRate = 30.0f;
constexpr uint32_t kDebugWordMask = 0x7FFFFFF;

bool SlotRuns(const sDecimationSlot& slot, uint64_t n) {
  const uint64_t bit = n % slot.period;
  return bit < 32 && (slot.runMask >> bit & 1) != 0;
}

}  // namespace

CPipelineDecimationService::CPipelineDecimationService(const char* name, vrm::CObject* parent,
                                                       uint32_t tables, uint32_t typesPerTable)
    : CObject(name, parent), tables_(tables), typesPerTable_(typesPerTable) {
  for (uint32_t channel = 0; channel < kServiceChannels; ++channel) {
    slots_[channel] = vrm::CHeapArray<sDecimationSlot>(size_t{tables} * typesPerTable);
    standardFrameRates_[channel] = vrm::CHeapArray<float>(tables);
    for (uint32_t table = 0; table < tables; ++table) {
      standardFrameRates_[channel][table] = table < std::size(kStandardFrameRates)
                                                ? kStandardFrameRates[table]
                                                : kOtherStandardFrameRate;
    }
  }
  instance = this;
}

CPipelineDecimationService::~CPipelineDecimationService() { instance = nullptr; }

sDecimationSlot* CPipelineDecimationService::Slot(uint32_t channel, int& table, uint32_t type) {
  VRM_ASSERT(channel < kServiceChannels);
  if (table < 0) {
    table = static_cast<int>(currentTable_[channel]);
  }
  if (slots_[channel].data() == nullptr) {
    return nullptr;
  }
  return &slots_[channel][static_cast<size_t>(table) * typesPerTable_ + type];
}

void CPipelineDecimationService::CountCrossedSlots(sDecimationSlot& slot, int64_t from,
                                                   int64_t to) {
  if (to <= from) {
    return;
  }
  // A step of more than one cycle crosses every slot of each whole cycle once: count those by the
  // mask, so that the work stays within one period whatever the step.
  const uint64_t span = static_cast<uint64_t>(to - from);
  const uint64_t cycles = span / slot.period;
  uint32_t perCycle = 0;
  for (uint32_t bit = 0; bit < slot.period && bit < 32; ++bit) {
    perCycle += slot.runMask >> bit & 1;
  }
  uint64_t count = cycles * perCycle;
  for (int64_t n = from + static_cast<int64_t>(cycles * slot.period); n < to; ++n) {
    count += SlotRuns(slot, static_cast<uint64_t>(n)) ? 1 : 0;
  }
  slot.pending = base::SaturatingCast<int32_t>(static_cast<double>(slot.pending) + count);
}

bool CPipelineDecimationService::IsSlotReadyToRun(uint32_t type, uint32_t channel, uint32_t frame,
                                                  float& rate, int& unused, float step,
                                                  int& table) {
  (void)unused;
  sDecimationSlot* slot = Slot(channel, table, type);
  if (slot == nullptr || !slot->enabled) {
    rate = -1.0f;
    return true;
  }
  if (slot->resetPending) {
    slot->resetPending = false;
    slot->step = step;
    slot->lastResult = false;
    slot->pending = 0;
    slot->lastFrame = frame - 1;
  } else if (frame == slot->lastFrame) {
    return slot->lastResult;
  }
  const double position = static_cast<double>(frame) * step;
  const double period = slot->period;
  slot->phase = position - std::floor(position / period) * period;
  const int64_t v = base::SaturatingCast<int64_t>(std::floor(slot->phase));
  const int64_t u = base::SaturatingCast<int64_t>(std::floor(slot->phase + step));
  slot->phaseSlot = static_cast<uint32_t>(v);
  if (v == static_cast<int64_t>(slot->period)) {
    // Rounding put the phase at the top of the cycle: it is the start of the next.
    slot->phaseSlot = 0;
    CountCrossedSlots(*slot, 0, u - static_cast<int64_t>(slot->period));
  } else {
    CountCrossedSlots(*slot, v, u);
  }
  slot->lastFrame = frame;
  slot->step = step;
  bool runs = false;
  if (slot->pending != 0) {
    slot->pending = 0;
    rate = slot->rate;
    runs = true;
  }
  slot->lastResult = runs;
  return runs;
}

bool CPipelineDecimationService::IsSlotReadyToRun(uint32_t type, uint32_t channel, uint32_t frame,
                                                  float& rate, int& unused, float step) {
  int table = -1;
  return IsSlotReadyToRun(type, channel, frame, rate, unused, step, table);
}

int CPipelineDecimationService::AddOrModifyOneConfig(uint32_t type, uint32_t channel,
                                                     uint32_t runMask, uint32_t period, int& unused,
                                                     int& table) {
  (void)unused;
  sDecimationSlot* slot = Slot(channel, table, type);
  // A period of 0 would be a cycle of no slots, and the phase a division by it.
  if (slot == nullptr || period == 0) {
    return -1;
  }
  slot->resetPending = true;
  slot->period = period;
  slot->runMask = runMask;
  slot->channel = static_cast<uint8_t>(channel);
  slot->type = static_cast<uint16_t>(type);
  slot->enabled = true;
  // A mask of no slots never runs: its rate is infinite.
  const int bits = std::popcount(runMask);
  slot->rate = bits != 0 ? static_cast<float>(static_cast<double>(period) / bits) : INFINITY;
  return 0;
}

int CPipelineDecimationService::ChooseCurConfigTable(uint32_t channel, uint32_t table,
                                                     const _sDecimationTableConfig& config) {
  VRM_ASSERT(channel < kServiceChannels);
  if (table >= tables_) {
    return -1;
  }
  currentTable_[channel] = table;
  standardFrameRates_[channel][table] = config.standardFrameRate;
  if (slots_[channel].data() != nullptr) {
    for (uint32_t type = 0; type < typesPerTable_; ++type) {
      slots_[channel][size_t{table} * typesPerTable_ + type].resetPending = true;
    }
  }
  return 0;
}

float* CPipelineDecimationService::GetCurConfigTable(int channel) {
  VRM_ASSERT(channel >= 0 && static_cast<uint32_t>(channel) < kServiceChannels);
  return &standardFrameRates_[channel][currentTable_[channel]];
}

int CPipelineDecimationService::GetConfigSetting(uint32_t type, uint32_t channel, int& unused,
                                                 int& table, uint32_t* runMask, uint32_t* period) {
  (void)unused;
  const sDecimationSlot* slot = Slot(channel, table, type);
  if (slot == nullptr) {
    return -1;
  }
  *runMask = slot->runMask;
  *period = slot->period;
  return 0;
}

int CPipelineDecimationService::DbgLevelSet(int level) {
  debugWord_ = static_cast<uint32_t>(level) & kDebugWordMask;
  return CObject::DbgLevelSet(level);
}

void CPipelineDecimationService::Info() const {
  CObject::Info();
  vrm::os::TaskDelay(1);
  InfoPrint("List current decimation service configtables for each channel\n");
  for (uint32_t ch = 0; ch < kServiceChannels; ++ch) {
    InfoPrint(
        "    tableNbr=%d, configNbrPerTable=%d, ch=%d, curTable=%d, "
        "currtStandardFrameRate=%.2f\n",
        static_cast<int>(tables_), static_cast<int>(typesPerTable_), static_cast<int>(ch),
        static_cast<int>(currentTable_[ch]),
        static_cast<double>(standardFrameRates_[ch][currentTable_[ch]]));
  }
  InfoPrint("List each decimation service type's data for each channel\n");
  for (uint32_t ch = 0; ch < kServiceChannels; ++ch) {
    if (slots_[ch].data() == nullptr) {
      continue;
    }
    for (uint32_t table = 0; table < tables_; ++table) {
      for (uint32_t type = 0; type < typesPerTable_; ++type) {
        const sDecimationSlot& slot = slots_[ch][size_t{table} * typesPerTable_ + type];
        if (!slot.enabled) {
          continue;
        }
        vrm::os::TaskDelay(1);
        InfoPrint(
            "    ch=%d, tableId=%d, curStdFR=%.2f, curSltNbr=%d, type=%d, runSltCfg=%d, "
            "sltStp=%.2f, period=%d, dcRate=%.2f\n",
            static_cast<int>(ch), static_cast<int>(table),
            static_cast<double>(standardFrameRates_[ch][table]), static_cast<int>(slot.lastFrame),
            static_cast<int>(type), static_cast<int>(slot.runMask), static_cast<double>(slot.step),
            static_cast<int>(slot.period), static_cast<double>(slot.rate));
      }
    }
  }
}

}  // namespace irisk
