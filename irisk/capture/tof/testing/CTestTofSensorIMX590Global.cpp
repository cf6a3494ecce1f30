// The test driver's global configuration and the rest of its time-of-flight interface: the
// register caches, modulation, dithering and single registers, the VBD monitor timing, the
// transmitter-bank cycle, the I2C cut-off flag, pause, free run, the PLL, the manual sync and the
// derived output parameters.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/tof/testing/CTestTofSensorIMX590.h"
#include "irisk/capture/tof/testing/imx590_registers.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace imx590;

constexpr uint32_t kOutputByteAt = 1601;  // of a bank image: output parameter 2
// The global registers, by their place in the global record.
constexpr uint32_t kModulationAt = 0;
constexpr uint32_t kModulationBytes = 65;
constexpr uint32_t kDitheringAt = 65;
constexpr uint32_t kDitheringBytes = 65;
constexpr uint32_t kDitheringWordAt = 151;  // 0x0064 takes byte 151, 0x0065 byte 152
constexpr uint32_t kFrameSyncAt = 132;      // 0x01F5 takes byte 132, 0x01F4 byte 133
constexpr uint32_t kMaxEntryIndex = 15;

constexpr uint32_t kGroupFrameSync = 0x08;
constexpr uint32_t kGroupModulation = 0x20;
constexpr uint32_t kGroupDithering = 0x40;
constexpr uint32_t kGroupTail = 0x4000;
constexpr uint32_t kGroupsAll = 0xFFFFFFFF;

struct sCachedRegister {
  uint32_t group;
  uint32_t position;
  uint16_t reg;
};
// In the order in which a global configuration writes them; 0x08 is the 16-bit pair apart.
constexpr sCachedRegister kSingleRegisters[] = {
    {0x10, 134, 0x01F6},  {0x80, 135, 0x0177},  {0x100, 136, 0x0176},  {0x200, 137, 0x01E0},
    {0x400, 138, 0x0079}, {0x800, 139, 0x0078}, {0x1000, 140, 0x01F1}, {0x2000, 141, 0x007F},
};
constexpr sCachedRegister kTailRegisters[] = {
    {kGroupTail, 142, 0x0068}, {kGroupTail, 143, 0x0069}, {kGroupTail, 144, 0x006A},
    {kGroupTail, 145, 0x006B}, {kGroupTail, 146, 0x006C}, {kGroupTail, 147, 0x006D},
    {kGroupTail, 148, 0x485F}, {kGroupTail, 149, 0x0128}, {kGroupTail, 150, 0x0129},
};
// What a cache reset reads back from the sensor, in this order.
constexpr sCachedRegister kReloaded[] = {
    {0, 134, 0x01F6}, {0, 133, 0x01F4}, {0, 132, 0x01F5}, {0, 135, 0x0177}, {0, 136, 0x0176},
    {0, 137, 0x01E0}, {0, 138, 0x0079}, {0, 139, 0x0078}, {0, 140, 0x01F1}, {0, 141, 0x007F},
    {0, 142, 0x0068}, {0, 143, 0x0069}, {0, 144, 0x006A}, {0, 145, 0x006B}, {0, 146, 0x006C},
    {0, 147, 0x006D}, {0, 148, 0x485F}, {0, 149, 0x0128}, {0, 150, 0x0129}, {0, 151, 0x0064},
    {0, 152, 0x0065},
};

// The first-revision layout of the global record.
constexpr uint32_t kSpecAtES1 = 0;
constexpr uint32_t kSpecBytesES1 = 12;
constexpr uint32_t kModulationAtES1 = 12;
constexpr uint32_t kModulationBytesES1 = 49;
constexpr uint32_t kEntryBytesES1 = 3;
constexpr uint32_t kFrameSyncAtES1 = 63;  // 0x01F5 takes byte 63, 0x01F4 byte 64
constexpr uint32_t kLaserAtES1 = 65;
constexpr uint32_t kGroupLaserES1 = 0x10;

constexpr int kCutoffTripped = 4;
constexpr int kPauseWaitES1 = 10;  // ticks

}  // namespace

void CTestTofSensorIMX590::InitCache() {
  std::memset(bankCache_, 0, sizeof bankCache_);
  std::memset(bankSet_, 0, sizeof bankSet_);
  std::memset(globalCache_, 0xFF, sizeof globalCache_);
  for (const sCachedRegister& entry : kReloaded) {
    globalCache_[entry.position] = ReadOneByte(entry.reg);
  }
}
int CTestTofSensorIMX590::TofVbdMonitorParamsSet(uint32_t period,
                                                 const sCIspTofPriModulation* modulation) {
  if (period == 0 && modulation == nullptr) {
    return 1;
  }
  bool noted = false;
  if (modulation != nullptr) {
    uint8_t smallest = 0xFF;
    const uint32_t last = std::min<uint32_t>(modulation->entriesMinusOne, kMaxEntryIndex);
    for (uint32_t i = 0; i <= last; ++i) {
      smallest = std::min(smallest, modulation->entries[i].multiplier);
    }
    if (smallest != vbdMinModulation_) {
      vbdMinModulation_ = smallest;
      noted = true;
    }
  }
  if (period != 0 && period != vbdPeriod_) {
    vbdPeriod_ = period;
    noted = true;
  }
  if (!noted || vbdPeriod_ == 0 || vbdMinModulation_ == 0) {
    return 0;
  }
  const float f = static_cast<float>(vbdMinModulation_) / 48.0f;
  const auto a = static_cast<uint32_t>(std::ceil(29000.0f / f));
  const auto settle = static_cast<int64_t>(std::ceil(3000.0f / f));
  // A period shorter than the monitor's own time leaves no gap: 0, not a wrapped count.
  const int64_t gap = int64_t{vbdPeriod_} - a - settle - 1;
  const auto b = static_cast<uint32_t>(std::max<int64_t>(gap, 0));
  const auto c = static_cast<uint32_t>(settle + b + a);
  const double m = vbdMinModulation_;
  uint32_t recharge = 0;
  if ((static_cast<double>(b) - 15000.0) * m * 8.0 / 9.6 >= 1200000.0) {
    recharge = 15000;
  } else if (const double v = b * m * 8.0 / 9.6; v < 1200000.0) {
    VRM_ERROR("Out of bounds while calculating VBDRCHG_PRI: %f < %f\n", v, 1200000.0);
  } else {
    recharge = static_cast<uint32_t>(std::lround((v - 1200000.0) / m * 8.0 / 9.6));
  }
  for (const auto& [reg, value] : {std::pair{kRegVbdA, a}, std::pair{kRegVbdB, b},
                                   std::pair{kRegVbdC, c}, std::pair{kRegVbdRecharge, recharge}}) {
    if (const uint32_t result = Write32(reg, value); result != 0) {
      return static_cast<int>(result);
    }
  }
  return 0;
}

uint32_t CTestTofSensorIMX590::CachedRegisterSet(uint32_t position, uint16_t reg, uint8_t value,
                                                 bool* changed) {
  if (globalCache_[position] == value) {
    return 0;
  }
  globalCache_[position] = value;
  if (const uint32_t result = Write8(reg, value); result != 0) {
    return result;
  }
  *changed = true;
  return 0;
}

int CTestTofSensorIMX590::PriModulationSet(const sCIspTofPriModulation* record, bool* changed) {
  if (record->entriesMinusOne > kMaxEntryIndex) {
    return 1;
  }
  if (std::memcmp(globalCache_ + kModulationAt, record, kModulationBytes) == 0) {
    return 0;
  }
  std::memcpy(globalCache_ + kModulationAt, record, kModulationBytes);
  Write8(kRegModulationCount, record->entriesMinusOne);
  for (uint32_t i = 0; i <= record->entriesMinusOne; ++i) {
    WriteBytes(static_cast<uint16_t>(kRegModulationEntries + 4 * i),
               reinterpret_cast<const uint8_t*>(&record->entries[i]), 4);
  }
  TofVbdMonitorParamsSet(0, record);
  *changed = true;
  return 0;
}

int CTestTofSensorIMX590::DitheringSet(const sCIspTofDithering* record, uint16_t word,
                                       bool* changed) {
  const uint8_t* bytes = record->reserved;
  const uint8_t count = bytes[0];
  if (count > kMaxEntryIndex) {
    return 1;
  }
  if (std::memcmp(globalCache_ + kDitheringAt, bytes, kDitheringBytes) != 0) {
    std::memcpy(globalCache_ + kDitheringAt, bytes, kDitheringBytes);
    Write8(kRegDitheringCount, count);
    for (uint32_t i = 0; i <= count; ++i) {
      WriteBytes(static_cast<uint16_t>(kRegDitheringEntries + 4 * i), bytes + 1 + 4 * i, 4);
    }
    *changed = true;
  }
  const uint8_t low = static_cast<uint8_t>(word);
  const uint8_t high = static_cast<uint8_t>(word >> 8);
  if (globalCache_[kDitheringWordAt] != low || globalCache_[kDitheringWordAt + 1] != high) {
    globalCache_[kDitheringWordAt] = low;
    globalCache_[kDitheringWordAt + 1] = high;
    const uint8_t pair[2] = {low, high};
    WriteBytes(kRegDitheringWord, pair, sizeof pair);
    *changed = true;
  }
  return 0;
}

int CTestTofSensorIMX590::TofGlobalConfigSet(const sCIspTofGlobalConfig* config, bool* changed,
                                             uint32_t groups) {
  *changed = false;
  if (chipRevision_ == kES1) {
    return 1;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(config);
  bool& wrote = *changed;
  if ((groups & kGroupModulation) != 0) {
    if (const int result = PriModulationSet(&config->modulation, &wrote); result != 0) {
      return result;
    }
  }
  if ((groups & kGroupDithering) != 0) {
    const auto word =
        static_cast<uint16_t>(bytes[kDitheringWordAt + 1] << 8 | bytes[kDitheringWordAt]);
    if (const int result = DitheringSet(&config->dithering, word, &wrote); result != 0) {
      return result;
    }
  }
  auto single = [&](const sCachedRegister& entry) {
    if ((groups & entry.group) == 0) {
      return uint32_t{0};
    }
    return CachedRegisterSet(entry.position, entry.reg, bytes[entry.position], &wrote);
  };
  if (const uint32_t result = single(kSingleRegisters[0]); result != 0) {
    return static_cast<int>(result);
  }
  if ((groups & kGroupFrameSync) != 0 &&
      std::memcmp(globalCache_ + kFrameSyncAt, bytes + kFrameSyncAt, 2) != 0) {
    std::memcpy(globalCache_ + kFrameSyncAt, bytes + kFrameSyncAt, 2);
    const auto value = static_cast<uint16_t>(bytes[kFrameSyncAt + 1] << 8 | bytes[kFrameSyncAt]);
    if (const uint32_t result = Write16(kRegFrameSync, value); result != 0) {
      return static_cast<int>(result);
    }
    wrote = true;
  }
  for (const sCachedRegister& entry : std::span(kSingleRegisters).subspan(1)) {
    if (const uint32_t result = single(entry); result != 0) {
      return static_cast<int>(result);
    }
  }
  for (const sCachedRegister& entry : kTailRegisters) {
    if (const uint32_t result = single(entry); result != 0) {
      return static_cast<int>(result);
    }
  }
  return 0;
}

int CTestTofSensorIMX590::SpecConfigSetES1(const uint8_t* record, bool* changed) {
  if (std::memcmp(globalCache_ + kSpecAtES1, record, kSpecBytesES1) == 0) {
    return 0;
  }
  std::memcpy(globalCache_ + kSpecAtES1, record, kSpecBytesES1);
  WriteBytes(kRegSpecES1, record + 1, 3);
  WriteBytes(kRegSpecSecondES1, record + 5, 3);
  Write8(kRegSpecThirdES1, record[8]);
  Write8(kRegSpecFourthES1, record[9]);
  *changed = true;
  return 0;
}

int CTestTofSensorIMX590::PriModulationSetES1(const uint8_t* record, bool* changed) {
  const uint8_t count = record[0];
  if (count > kMaxEntryIndex) {
    return 1;
  }
  if (std::memcmp(globalCache_ + kModulationAtES1, record, kModulationBytesES1) == 0) {
    return 0;
  }
  std::memcpy(globalCache_ + kModulationAtES1, record, kModulationBytesES1);
  Write8(kRegModulationCount, count);
  for (uint32_t i = 0; i <= count; ++i) {
    WriteBytes(static_cast<uint16_t>(kRegModulationEntriesES1 + 4 * i),
               record + 1 + kEntryBytesES1 * i, kEntryBytesES1);
  }
  *changed = true;
  return 0;
}

int CTestTofSensorIMX590::TofGlobalConfigSet(const sCIspTofGlobalConfigES1* config, bool* changed,
                                             uint32_t groups) {
  *changed = false;
  if (chipRevision_ != kES1) {
    return 1;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(config);
  bool& wrote = *changed;
  if (groups == kGroupsAll) {
    SpecConfigSetES1(bytes + kSpecAtES1, &wrote);
  }
  if ((groups & kGroupModulation) != 0) {
    if (const int result = PriModulationSetES1(bytes + kModulationAtES1, &wrote); result != 0) {
      return result;
    }
  }
  if ((groups & kGroupLaserES1) != 0) {
    if (const uint32_t result =
            CachedRegisterSet(kLaserAtES1, kRegLaserES1, bytes[kLaserAtES1], &wrote);
        result != 0) {
      return static_cast<int>(result);
    }
  }
  if ((groups & kGroupFrameSync) != 0 &&
      std::memcmp(globalCache_ + kFrameSyncAtES1, bytes + kFrameSyncAtES1, 2) != 0) {
    std::memcpy(globalCache_ + kFrameSyncAtES1, bytes + kFrameSyncAtES1, 2);
    const auto value =
        static_cast<uint16_t>(bytes[kFrameSyncAtES1 + 1] << 8 | bytes[kFrameSyncAtES1]);
    if (const uint32_t result = Write16(kRegFrameSync, value); result != 0) {
      return static_cast<int>(result);
    }
    wrote = true;
  }
  return 0;
}

int CTestTofSensorIMX590::TofTbcSeqSet(const sCIspTofTransmitterBankContext* context) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(context);
  if (std::memcmp(tbcSequenceCache_, bytes, sizeof tbcSequenceCache_) != 0) {
    std::memcpy(tbcSequenceCache_, bytes, sizeof tbcSequenceCache_);
    WriteBytes(kRegTbcSequence, bytes, sizeof tbcSequenceCache_);
  }
  return 0;
}

int CTestTofSensorIMX590::TofTbcConfigSet(uint8_t a, uint8_t b) {
  const uint16_t reg = chipRevision_ == kES1 ? kRegTbcConfigES1 : kRegTbcConfig;
  Write8(reg, a);
  Write8(static_cast<uint16_t>(reg + 1), b);
  return 0;
}

void CTestTofSensorIMX590::TofEnableI2CCutoffDetection() { Write8(kRegCutoffEnable, 1); }

int CTestTofSensorIMX590::TofI2CCutoffDetectionVerify() {
  Write8(kRegCutoffCheck, 1);
  uint8_t flag = 0;
  if (const uint32_t result = ReadBytes(kRegCutoffFlag, &flag, 1); result != 0) {
    VRM_ERROR("Error reading from TIMEOUT_I2C_CUTOFF (0x%x)\n", unsigned{kRegCutoffFlag});
    return static_cast<int>(result);
  }
  if (flag == 0) {
    return 0;
  }
  VRM_ERROR("TIMEOUT_I2C_CUTOFF == 1\n");
  Write8(kRegCutoffFlag, 0);
  return kCutoffTripped;
}

int CTestTofSensorIMX590::TofForceI2CCutoff() {
  const uint8_t count = ReadOneByte(kRegTbcCount);
  int result = 0;
  if (count != 0) {
    VRM_WARNING("Can't set force I2C cutoff, TBCCNT != 0 (%u)\n", unsigned{count});
    result = 1;
  }
  Write8(kRegForceCutoff, 1);
  return result;
}

void CTestTofSensorIMX590::TofPauseStreaming(bool pause) {
  if (powered == 0) {
    return;
  }
  if (chipRevision_ == kES1) {
    if (pause) {
      Write8(kRegStreamControl, 1);
      vrm::os::TaskDelay(kPauseWaitES1);
    } else {
      Write8(kRegStreamControl, 0);
    }
    return;
  }
  if (pause) {
    Write8(kRegStandby, 1);
    Write8(kRegStreamControl, 0);
  } else {
    Write8(kRegStreamControl, 1);
    Write8(kRegStandby, 0);
  }
}

void CTestTofSensorIMX590::TofSetFreeRun(bool on) { Write8(kRegFreeRun, on ? 1 : 0); }

void CTestTofSensorIMX590::TofPllVtMpySet(uint16_t multiplier, bool apply) {
  pllVtMultiplier_ = multiplier;
  if (!apply) {
    return;
  }
  Write16(kRegPllVt, multiplier);
  if (streaming != 0) {
    Write8(kRegPllApply, 1);
  }
}

int CTestTofSensorIMX590::TriggerManualSync() {
  if (powered == 0) {
    return 1;
  }
  if (streaming == 0) {
    return 1;
  }
  for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
    Bus()->EnqueueQuickWrite(kAddress, kRegManualSync, 2, 1, 1, 1);
    if (const uint32_t result = Bus()->Trigger(false, kI2CUpdateNone, 0); result != 0) {
      return static_cast<int>(result);
    }
    if (powered == 0) {
      return 0;
    }
    if (ReadOneByte(kRegTbcCount) != 0) {
      return 0;
    }
  }
  // A counter that never moves would hold the capture task for good.
  VRM_ERROR("TBCCNT still 0 after %d manual syncs\n", kSyncAttempts);
  return 1;
}

int CTestTofSensorIMX590::shouldReconfigureFSyncTimer() {
  const uint8_t count = ReadOneByte(kRegTbcCount);
  const uint32_t fsyncPosition = 137;  // 0x01E0 in the global record
  const bool selected = chipRevision_ != kES1 && globalCache_[fsyncPosition] != 0;
  return (selected && count == 1) || (count == 0 && !selected) ? 1 : 0;
}

int CTestTofSensorIMX590::MiscOutputParamGet(eTofOutputParam param, float* out, uint8_t bank) {
  const float k = chipRevision_ == kES1 ? 400.0f : 800.0f;
  const float m = pllVtMultiplier_;
  switch (static_cast<uint32_t>(param)) {
    case 0:
      *out = ReadOneByte(kRegOutput0);
      return 1;
    case 1: {
      if (m == 0) {
        return 0;  // no clock known: nothing to derive
      }
      const uint8_t code = chipRevision_ == kES1 ? globalCache_[kModulationAtES1 + 1]
                                                 : globalCache_[kModulationAt + 2];
      *out = code * 0.8333333f * k / m;
      return 1;
    }
    case 2:
      if (bank >= kTofBanks || m == 0) {
        return 0;
      }
      *out = (bankCache_[bank][kOutputByteAt] + 4) * 0.10416666f * k / m;
      return 1;
    default:
      return 0;
  }
}

}  // namespace irisk
