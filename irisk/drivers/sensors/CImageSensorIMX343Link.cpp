// The IMX343's serial link: full link training through the sensor's AUX bridge to the receiver's
// lane status, the transmitter's output level, the link rate with its debug override, and the
// link and pixel rates that the capture core asks for.

#include <algorithm>

#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kLaneSettingNone = 0x80;
constexpr uint32_t kLaneSettings = 4;  // 0-3 give 0x81-0x84
constexpr int kTrainingSettleTicks = 2;
constexpr uint32_t kLinkRateUnitHz = 200000;  // of the link-rate register
constexpr uint32_t kOverrideFloor = 4096;     // above it a selection is a raw register value

}  // namespace

uint8_t CImageSensorIMX343::isLPDPAuxReady() {
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  return aux.Ready();
}

int CImageSensorIMX343::LPDPAuxRead(uint32_t dpcdAddress, uint8_t length, uint8_t* out) {
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  return aux.Read(dpcdAddress, length, out);
}

void CImageSensorIMX343::sendInit(uint64_t count, const uint16_t* list) {
  if (list == nullptr) {
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    RegOneByteUpdate(list[2 * i], static_cast<uint8_t>(list[2 * i + 1]), kTimeout);
  }
}

void CImageSensorIMX343::SetHSOutputReg(int millivolts) {
  // The four lanes' levels are plain buffer writes, kept out of the event log.
  HsOutputLevelWrite(*this, static_cast<uint32_t>(std::max(millivolts, 0)), imx343::kHsLevel, 4,
                     false);
}

int CImageSensorIMX343::SensorHsOutputLevelSet(uint16_t millivolts) {
  if (millivolts == kHsOutputDefault) {
    const connectivity* board =
        CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
    if (board != nullptr) {
      outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
    }
    vrm::CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", int{outputLevel});
    return 0;
  }
  if (!HsOutputLevelOnStep(millivolts)) {
    vrm::CLogger::Print("ERROR: LPDP Illegal Set Output Level: %d mV\n", int{millivolts});
    return 1;
  }
  outputLevel = millivolts;
  return 0;
}

int CImageSensorIMX343::FullLinkTraining() {
  const sCImageSensorConfig* record = CurrentModeGet();
  const uint32_t lanes = record != nullptr ? record->lanes : kLaneSettings;
  const uint8_t laneSetting =
      lanes < kLaneSettings ? static_cast<uint8_t>(kLaneSettingNone + 1 + lanes) : kLaneSettingNone;
  RegOneByteUpdate(imx343::kLaneSetting, laneSetting, kTimeout);
  RegOneByteUpdate(imx343::kLinkIdle, 0, kTimeout);
  SetHSOutputReg(outputLevel);
  sendInit(linkTrainingCount, linkTrainingList);
  vrm::os::TaskDelay(kTrainingSettleTicks);
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  uint8_t status[kDpcdLaneStatusBytes] = {};
  if (!aux.LaneStatusWait(kLaneStatusPolls, kLaneZeroLocked, status)) {
    VRM_ERROR("LPDP full link training had failed: 0x%02x\n", status[0]);
    return 1;  // the lanes never locked: no link
  }
  return TrainingResultCheck();
}

int CImageSensorIMX343::TrainingResultCheck() {
  uint8_t result[4] = {};
  const bool read = ReadBytes(imx343::kTrainingResult, result, sizeof result) == 0;
  if (read && result[0] == imx343::kTrainingGood && result[2] == 0 && result[3] == 0) {
    vrm::CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", 0, 0,
                        imx343::kTrainingGood);
    return 0;
  }
  vrm::CLogger::Print("LPDP full link training error: 0x%02x%02x  0x%02X\n", result[2], result[3],
                      result[0]);
  return 1;
}

int CImageSensorIMX343::MipiFreqConfigSet(uint32_t selection) {
  // A blank module memory has no link settings to choose from.
  if (ImageByte(0, 2) == 0) {
    return 1;
  }
  const uint32_t count = std::min<uint32_t>(mipiFreqCount, kLinkRates);
  if (selection < count) {
    if (selection != mipiFreqIndex) {
      if (streaming != 0) {
        Queue(imx343::kLinkRate, 2, IMX343_Narvo_Freq[selection]);
        Queue(imx343::kLinkRateApply, 1, 1);
      }
      mipiFreqIndex = selection;
      linkRateOverride = 0;
    }
  } else if (selection >= kLinkRates && selection <= kOverrideFloor) {
    return 1;
  } else if (selection > kOverrideFloor) {
    vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                        static_cast<long long>(uint64_t{selection} * kLinkRateUnitHz));
    if (streaming != 0) {
      const uint32_t entry = IMX343_Narvo_Freq[std::min(mipiFreqIndex, kLinkRates - 1)];
      if (LinkRateOverrideCheck(selection, linkRateOverride, entry, selection & 0xFFFF, true) !=
          0) {
        return 1;
      }
      Queue(imx343::kLinkRate, 2, selection & 0xFFFF);
      Queue(imx343::kLinkRateApply, 1, 1);
      linkRateOverride = selection;
    }
  }
  return streaming != 0 ? static_cast<int>(Trigger(false, kI2CUpdateNone)) : 0;
}

uint64_t CImageSensorIMX343::LpdpFreqGet(uint32_t entry) {
  if (linkRateOverride != 0) {
    return uint64_t{linkRateOverride} * kLinkRateUnitHz;
  }
  // The host asks by index: one past the table has no rate.
  return entry < kLinkRates ? uint64_t{IMX343_Narvo_Freq[entry]} * kLinkRateUnitHz : 0;
}

uint32_t CImageSensorIMX343::MipiFreqGet(uint32_t entry) {
  // Half the link's bit rate.
  return static_cast<uint32_t>(LpdpFreqGet(entry) / 2);
}

uint32_t CImageSensorIMX343::PixFreqGet(uint32_t entry) {
  const uint32_t mode = currentConfig >= 0 ? static_cast<uint32_t>(currentConfig) : 0;
  const sCImageSensorConfig* table = ModeTableFor(chipRevision, entry == 1 ? 1 : 0);
  return mode < ModeCountGet() ? 2 * table[mode].pixelRate : 0;
}

}  // namespace irisk
