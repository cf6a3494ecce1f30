// The IMX590's global configuration (modulation, dithering, single registers), the transmitter
// bank context, the I2C cut-off detection, pause, free run, the PLL multiplier, the manual sync
// trigger and the derived output parameters.

#include <cstring>
#include <iterator>

#include "irisk/abi/tof_records.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint16_t kRegModulationCount = 0x012F;
constexpr uint16_t kRegModulationEntries = 0x0130;  // four bytes an entry
constexpr uint16_t kRegModulationEntriesES1 = 0x0131;
constexpr uint16_t kRegDitheringCount = 0x017B;
constexpr uint16_t kRegDitheringEntries = 0x017C;
constexpr uint16_t kRegDitheringWord = 0x0064;
constexpr uint16_t kRegFrameSync = 0x01F4;  // 16 bits
constexpr uint16_t kRegLaserES1 = 0x40CE;
constexpr uint16_t kRegSpecFirstES1 = 0x01C1;
constexpr uint16_t kRegSpecSecondES1 = 0x01C5;
constexpr uint16_t kRegSpecThirdES1 = 0x01C9;
constexpr uint16_t kRegSpecFourthES1 = 0x01CA;
constexpr uint16_t kRegTbcSequence = 0x01CC;
constexpr uint16_t kRegTbcConfig = 0x01C8;
constexpr uint16_t kRegTbcConfigES1 = 0x01D1;
constexpr uint16_t kRegTbcCount = 0x01D1;    // TBCCNT
constexpr uint16_t kRegCutoffFlag = 0xD2A0;  // TIMEOUT_I2C_CUTOFF
constexpr uint16_t kRegCutoffEnable = 0xD2A2;
constexpr uint16_t kRegCutoffCheck = 0xD2A3;
constexpr uint16_t kRegForceCutoff = 0x0070;
constexpr uint16_t kRegStandby = 0x0022;
constexpr uint16_t kRegCapture = 0x4004;
constexpr uint16_t kRegFreeRun = 0xD2A4;
constexpr uint16_t kRegPllVt = 0x0122;
constexpr uint16_t kRegPllApply = 0xD217;
constexpr uint16_t kRegManualSync = 0x01F8;
constexpr uint16_t kRegOutput0 = 0x01E7;

// Places in the global record (and its cache).
constexpr uint32_t kModulationAt = 0;
constexpr uint32_t kModulationBytes = 65;
constexpr uint32_t kDitheringAt = 65;
constexpr uint32_t kDitheringBytes = 65;
constexpr uint32_t kFrameSyncLowAt = 132;   // 0x01F5
constexpr uint32_t kFrameSyncHighAt = 133;  // 0x01F4
constexpr uint32_t kRepAt = 137;            // 0x01E0
constexpr uint32_t kDitheringWordAt = 151;  // 0x0064, then 0x0065
// The first revision's places.
constexpr uint32_t kSpecAtES1 = 0;
constexpr uint32_t kSpecBytesES1 = 12;
constexpr uint32_t kModulationAtES1 = 12;
constexpr uint32_t kModulationBytesES1 = 49;
constexpr uint32_t kFrameSyncLowAtES1 = 63;   // 0x01F5
constexpr uint32_t kFrameSyncHighAtES1 = 64;  // 0x01F4
constexpr uint32_t kLaserAtES1 = 65;

constexpr uint32_t kGroupFrameSync = 0x08;
constexpr uint32_t kGroupLaserES1 = 0x10;
constexpr uint32_t kGroupModulation = 0x20;
constexpr uint32_t kGroupDithering = 0x40;
constexpr uint32_t kGroupTiming = 0x4000;
constexpr uint32_t kGroupsAll = 0xFFFFFFFF;

/// A single cached register of the global record, by its group bit.
struct sSingle {
  uint32_t group;
  uint16_t reg;
  uint8_t position;
};
// In the order the global configuration sends them; the frame-sync pair comes second.
constexpr sSingle kSingles[] = {
    {0x10, 0x01F6, 134},  {0x80, 0x0177, 135},  {0x100, 0x0176, 136},  {0x200, 0x01E0, 137},
    {0x400, 0x0079, 138}, {0x800, 0x0078, 139}, {0x1000, 0x01F1, 140}, {0x2000, 0x007F, 141},
};
constexpr sSingle kTimingGroup[] = {
    {kGroupTiming, 0x0068, 142}, {kGroupTiming, 0x0069, 143}, {kGroupTiming, 0x006A, 144},
    {kGroupTiming, 0x006B, 145}, {kGroupTiming, 0x006C, 146}, {kGroupTiming, 0x006D, 147},
    {kGroupTiming, 0x485F, 148}, {kGroupTiming, 0x0128, 149}, {kGroupTiming, 0x0129, 150},
};

// The output parameters' clock: the sensor's 800 MHz (400 MHz on ES1) over the PLL multiplier.
constexpr float kOutputClockES2 = 800.0f;
constexpr float kOutputClockES1 = 400.0f;
constexpr float kModulationScale = 0.8333333f;  // 5/6
constexpr float kBankByteScale = 0.10416666f;   // 1/9.6
constexpr uint32_t kOutputBankByte = 1601;

}  // namespace

uint32_t CImageSensorIMX590::CachedRegisterSet(uint32_t position, uint16_t reg, uint8_t value,
                                               bool* changed) {
  uint8_t& cached = state.globalRegisterCache[position];
  if (cached == value) {
    return 0;
  }
  cached = value;
  if (const uint32_t status = Write8(reg, value); status != 0) {
    return status;
  }
  *changed = true;
  return 0;
}

int CImageSensorIMX590::TofGlobalConfigSet(const sCIspTofGlobalConfig* config, bool* changed,
                                           uint32_t groups) {
  *changed = false;
  const auto* record = reinterpret_cast<const uint8_t*>(config);
  uint8_t* cache = state.globalRegisterCache;
  bool part = false;
  if ((groups & kGroupModulation) != 0) {
    if (const int status = TofPriModulationSet(&config->modulation, &part); status != 0) {
      return status;
    }
    *changed |= part;
  }
  if ((groups & kGroupDithering) != 0) {
    const uint16_t word =
        static_cast<uint16_t>(record[kDitheringWordAt + 1] << 8 | record[kDitheringWordAt]);
    if (const int status = TofDitheringSet(&config->dithering, word, &part); status != 0) {
      return status;
    }
    *changed |= part;
  }
  const auto single = [&](const sSingle& entry) {
    return (groups & entry.group) != 0
               ? CachedRegisterSet(entry.position, entry.reg, record[entry.position], changed)
               : 0;
  };
  if (const uint32_t status = single(kSingles[0]); status != 0) {
    return static_cast<int>(status);
  }
  if ((groups & kGroupFrameSync) != 0 &&
      std::memcmp(cache + kFrameSyncLowAt, record + kFrameSyncLowAt, 2) != 0) {
    std::memcpy(cache + kFrameSyncLowAt, record + kFrameSyncLowAt, 2);
    const uint16_t value =
        static_cast<uint16_t>(record[kFrameSyncHighAt] << 8 | record[kFrameSyncLowAt]);
    if (const uint32_t status = Write16(kRegFrameSync, value); status != 0) {
      return static_cast<int>(status);
    }
    *changed = true;
  }
  for (size_t i = 1; i < std::size(kSingles); ++i) {
    if (const uint32_t status = single(kSingles[i]); status != 0) {
      return static_cast<int>(status);
    }
  }
  for (const sSingle& entry : kTimingGroup) {
    if (const uint32_t status = single(entry); status != 0) {
      return static_cast<int>(status);
    }
  }
  return 0;
}

int CImageSensorIMX590::TofGlobalConfigSet(const sCIspTofGlobalConfigES1* config, bool* changed,
                                           uint32_t groups) {
  *changed = false;
  const auto* record = reinterpret_cast<const uint8_t*>(config);
  uint8_t* cache = state.globalRegisterCache;
  bool part = false;
  if (groups == kGroupsAll) {
    if (const int status = TofSpecConfigSet(
            reinterpret_cast<const sCIspTofSpecConfigES1*>(record + kSpecAtES1), &part);
        status != 0) {
      return status;
    }
    *changed |= part;
  }
  if (groups == kGroupsAll || (groups & kGroupModulation) != 0) {
    if (const int status = TofPriModulationSet(
            reinterpret_cast<const sCIspTofPriModulationES1*>(record + kModulationAtES1), &part);
        status != 0) {
      return status;
    }
    *changed |= part;
  }
  if ((groups & kGroupLaserES1) != 0) {
    if (const uint32_t status =
            CachedRegisterSet(kLaserAtES1, kRegLaserES1, record[kLaserAtES1], changed);
        status != 0) {
      return static_cast<int>(status);
    }
  }
  if ((groups & kGroupFrameSync) != 0 &&
      std::memcmp(cache + kFrameSyncLowAtES1, record + kFrameSyncLowAtES1, 2) != 0) {
    std::memcpy(cache + kFrameSyncLowAtES1, record + kFrameSyncLowAtES1, 2);
    const uint16_t value =
        static_cast<uint16_t>(record[kFrameSyncHighAtES1] << 8 | record[kFrameSyncLowAtES1]);
    if (const uint32_t status = Write16(kRegFrameSync, value); status != 0) {
      return static_cast<int>(status);
    }
    *changed = true;
  }
  return 0;
}

int CImageSensorIMX590::TofPriModulationSet(const sCIspTofPriModulation* record, bool* changed) {
  *changed = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  uint8_t* cache = state.globalRegisterCache + kModulationAt;
  if (std::memcmp(cache, bytes, kModulationBytes) == 0) {
    return 0;
  }
  const uint8_t last = record->entriesMinusOne;
  if (last >= kTofModulationEntries) {
    VRM_ERROR("Modulation with %u entries\n", last + 1u);
    return 1;
  }
  std::memcpy(cache, bytes, kModulationBytes);
  Write8(kRegModulationCount, last);
  for (uint32_t i = 0; i <= last; ++i) {
    WriteBytes(static_cast<uint16_t>(kRegModulationEntries + 4 * i), bytes + 1 + 4 * i, 4);
  }
  TofVbdMonitorParamsSet(0, record);
  *changed = true;
  return 0;
}

int CImageSensorIMX590::TofPriModulationSet(const sCIspTofPriModulationES1* modulation,
                                            bool* changed) {
  *changed = false;
  const auto* record = reinterpret_cast<const uint8_t*>(modulation);
  uint8_t* cache = state.globalRegisterCache + kModulationAtES1;
  if (std::memcmp(cache, record, kModulationBytesES1) == 0) {
    return 0;
  }
  const uint8_t last = record[0];
  if (last >= kTofModulationEntries) {
    VRM_ERROR("Modulation with %u entries\n", last + 1u);
    return 1;
  }
  std::memcpy(cache, record, kModulationBytesES1);
  Write8(kRegModulationCount, last);
  for (uint32_t i = 0; i <= last; ++i) {
    WriteBytes(static_cast<uint16_t>(kRegModulationEntriesES1 + 4 * i), record + 1 + 3 * i, 3);
  }
  *changed = true;
  return 0;
}

int CImageSensorIMX590::TofDitheringSet(const sCIspTofDithering* record, uint16_t word,
                                        bool* changed) {
  *changed = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  uint8_t* cache = state.globalRegisterCache + kDitheringAt;
  if (std::memcmp(cache, bytes, kDitheringBytes) != 0) {
    const uint8_t last = bytes[0];
    if (last >= kTofModulationEntries) {
      VRM_ERROR("Dithering with %u entries\n", last + 1u);
      return 1;
    }
    std::memcpy(cache, bytes, kDitheringBytes);
    Write8(kRegDitheringCount, last);
    for (uint32_t i = 0; i <= last; ++i) {
      WriteBytes(static_cast<uint16_t>(kRegDitheringEntries + 4 * i), bytes + 1 + 4 * i, 4);
    }
    *changed = true;
  }
  uint8_t* cachedWord = state.globalRegisterCache + kDitheringWordAt;
  const uint8_t wordBytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  if (std::memcmp(cachedWord, wordBytes, 2) != 0) {
    std::memcpy(cachedWord, wordBytes, 2);
    WriteBytes(kRegDitheringWord, wordBytes, 2);
    *changed = true;
  }
  return 0;
}

int CImageSensorIMX590::TofSpecConfigSet(const sCIspTofSpecConfigES1* spec, bool* changed) {
  *changed = false;
  const uint8_t* record = spec->bytes;
  uint8_t* cache = state.globalRegisterCache + kSpecAtES1;
  if (std::memcmp(cache, record, kSpecBytesES1) == 0) {
    return 0;
  }
  std::memcpy(cache, record, kSpecBytesES1);
  WriteBytes(kRegSpecFirstES1, record + 1, 3);
  WriteBytes(kRegSpecSecondES1, record + 5, 3);
  Write8(kRegSpecThirdES1, record[8]);
  Write8(kRegSpecFourthES1, record[9]);
  *changed = true;
  return 0;
}

int CImageSensorIMX590::TofTbcSeqSet(const sCIspTofTransmitterBankContext* context) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(context);
  if (std::memcmp(state.tbcSequenceCache, bytes, sizeof state.tbcSequenceCache) != 0) {
    std::memcpy(state.tbcSequenceCache, bytes, sizeof state.tbcSequenceCache);
    WriteBytes(kRegTbcSequence, bytes, sizeof state.tbcSequenceCache);
  }
  return 0;
}

int CImageSensorIMX590::TofTbcConfigSet(uint8_t a, uint8_t b) {
  const uint16_t reg = chipRevision == kES1 ? kRegTbcConfigES1 : kRegTbcConfig;
  Write8(reg, a);
  Write8(static_cast<uint16_t>(reg + 1), b);
  return 0;
}

void CImageSensorIMX590::TofEnableI2CCutoffDetection() { Write8(kRegCutoffEnable, 1); }

int CImageSensorIMX590::TofI2CCutoffDetectionVerify() {
  constexpr int kCutoffSeen = 4;
  Write8(kRegCutoffCheck, 1);
  uint8_t flag = 0;
  if (const uint32_t status = ReadBytes(kRegCutoffFlag, &flag, 1); status != 0) {
    VRM_ERROR("Error reading from TIMEOUT_I2C_CUTOFF (0x%x)\n", unsigned{kRegCutoffFlag});
    return static_cast<int>(status);
  }
  if (flag == 0) {
    return 0;
  }
  VRM_ERROR("TIMEOUT_I2C_CUTOFF == 1\n");
  Write8(kRegCutoffFlag, 0);
  return kCutoffSeen;
}

int CImageSensorIMX590::TofForceI2CCutoff() {
  const uint8_t count = ReadOneByte(kRegTbcCount);
  int result = 0;
  if (count != 0) {
    VRM_WARNING("Can't set force I2C cutoff, TBCCNT != 0 (%u)\n", unsigned{count});
    result = 1;
  }
  Write8(kRegForceCutoff, 1);
  return result;
}

void CImageSensorIMX590::TofPauseStreaming(bool pause) {
  constexpr int kPauseSettleTicks = 10;
  if (powered == 0) {
    return;
  }
  if (chipRevision == kES1) {
    if (pause) {
      Write8(kRegCapture, 1);
      vrm::os::TaskDelay(kPauseSettleTicks);
    } else {
      Write8(kRegCapture, 0);
    }
    return;
  }
  if (pause) {
    Write8(kRegStandby, 1);
    Write8(kRegCapture, 0);
  } else {
    Write8(kRegCapture, 1);
    Write8(kRegStandby, 0);
  }
}

void CImageSensorIMX590::TofSetFreeRun(bool on) { Write8(kRegFreeRun, on ? 1 : 0); }

void CImageSensorIMX590::TofPllVtMpySet(uint16_t multiplier, bool apply) {
  pllVtMultiplier = multiplier;
  if (apply) {
    Write16(kRegPllVt, multiplier);
    if (streaming != 0) {
      Write8(kRegPllApply, 1);
    }
  }
}

int CImageSensorIMX590::TriggerManualSync() {
  if (powered == 0) {
    return 1;
  }
  if (bistMode != 0) {
    return 0;
  }
  if (streaming == 0) {
    return 1;
  }
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return 1;
  }
  for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
    bus->EnqueueQuickWrite(deviceAddress, kRegManualSync, 2, 1, 1, 1);
    if (const uint32_t status = bus->Trigger(false, eDeviceI2CUpdateType{0}, 0); status != 0) {
      return static_cast<int>(status);
    }
    if (powered == 0) {
      return 0;
    }
    if (ReadOneByte(kRegTbcCount) != 0) {
      return 0;
    }
  }
  VRM_ERROR("IMX590: TBCCNT still 0 after %d manual syncs\n", kSyncAttempts);
  return 1;
}

int CImageSensorIMX590::shouldReconfigureFSyncTimer() {
  const uint8_t count = ReadOneByte(kRegTbcCount);
  const bool repeated = chipRevision != kES1 && state.globalRegisterCache[kRepAt] != 0;
  return (repeated && count == 1) || (count == 0 && !repeated) ? 1 : 0;
}

int CImageSensorIMX590::MiscOutputParamGet(eTofOutputParam param, float* out, uint8_t bank) {
  const float clock = chipRevision == kES1 ? kOutputClockES1 : kOutputClockES2;
  const float multiplier = static_cast<float>(pllVtMultiplier);
  switch (static_cast<uint32_t>(param)) {
    case 0:
      *out = static_cast<float>(ReadOneByte(kRegOutput0));
      return 1;
    case 1: {
      if (pllVtMultiplier == 0) {
        return 0;  // no clock to scale by
      }
      const uint8_t code = chipRevision == kES1 ? state.globalRegisterCache[kModulationAtES1 + 1]
                                                : state.globalRegisterCache[kModulationAt + 2];
      *out = static_cast<float>(code) * kModulationScale * clock / multiplier;
      return 1;
    }
    case 2:
      if (bank >= kTofBanks || pllVtMultiplier == 0) {
        return 0;
      }
      *out = static_cast<float>(state.bankCache[bank][kOutputBankByte] + 4) * kBankByteScale *
             clock / multiplier;
      return 1;
    default:
      return 0;
  }
}

}  // namespace irisk
