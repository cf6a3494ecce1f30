// The VD56G0's silicon revisions: what each constructor sets up, and each revision's start-up
// settings. The A revisions start from register lists alone; the B revisions are booted first
// (see CImageSensorVD56G0Boot.cpp) and then get a short list.

#include <iterator>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kStatusA0 = 0xA000;
constexpr uint32_t kStatusA4 = 0xA400;
constexpr uint64_t kListPauseNs = 20000000;
constexpr uint64_t kLastListPauseNs = 8000000;
constexpr uint32_t kSyncMasterType = 2;  // the start-up type that leaves 0x0131 alone
constexpr uint32_t kUpPolls = 20;
/// Below this gain code the A revisions' analog stage takes its low-gain setting.
constexpr uint32_t kLowGainCodes = 24;

uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

}  // namespace

// The A revisions.

CImageSensorVD56G0A0::CImageSensorVD56G0A0(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus,
                                           const sSensorModuleDeviceData* moduleData)
    : CImageSensorVD56G0A0(name, parent, bus, moduleData, kStatusA0) {}

CImageSensorVD56G0A0::CImageSensorVD56G0A0(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus,
                                           const sSensorModuleDeviceData* moduleData,
                                           uint32_t status)
    : CImageSensorVD56G0(name, parent, bus, moduleData), chipStatusFixed(status) {
  chipStatus = status;
}

CImageSensorVD56G0A4::CImageSensorVD56G0A4(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus,
                                           const sSensorModuleDeviceData* moduleData)
    : CImageSensorVD56G0A0(name, parent, bus, moduleData, kStatusA4) {}

int CImageSensorVD56G0A0::InitSettingsSet(uint32_t type) {
  uint32_t result = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const sRegListSlot& slot = vd56g0_lists::kA0Lists[i];
    result = FirstFailure(result, SensorConfigUpdate(slot.list, slot.count));
    vd56g0_time::DelayNs(kListPauseNs);
  }
  const sRegListSlot& last = vd56g0_lists::kA0Lists[4];
  result = FirstFailure(result, SensorConfigUpdate(last.list, last.count));
  vd56g0_time::DelayNs(kLastListPauseNs);
  result = FirstFailure(result, UpdateClockConfig());
  result = FirstFailure(
      result, SensorConfigUpdate(vd56g0_lists::kA0Output, std::size(vd56g0_lists::kA0Output)));
  if (type != kSyncMasterType) {
    result = FirstFailure(result, SensorConfigUpdate(vd56g0_lists::kSyncMode, 1));
  }
  result = FirstFailure(
      result, SensorConfigUpdate(vd56g0_lists::kA0Timing, std::size(vd56g0_lists::kA0Timing)));
  ApplyMiscSettings(type);
  return static_cast<int>(result);
}

int CImageSensorVD56G0A4::InitSettingsSet(uint32_t type) {
  uint32_t result = 0;
  for (const sRegListSlot& slot : vd56g0_lists::kA4Lists) {
    result = FirstFailure(result, SensorConfigUpdate(slot.list, slot.count));
    vd56g0_time::DelayNs(kListPauseNs);
  }
  ApplyMiscSettings(type);
  return static_cast<int>(result);
}

int CImageSensorVD56G0A0::AnalogGainUpdate(uBTColorEntry16 gain) {
  constexpr uint16_t kAnalogStage = 0x3514;
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(value));
  Queue(kAnalogStage, 1, code < kLowGainCodes ? 0x3C : 0x1C);
  return CImageSensorVD56G0::AnalogGainUpdate(gain);
}

int CImageSensorVD56G0A0::TestPatternSet(uint32_t, bool on) {
  if (on || streaming != 0) {
    Queue(vd56g0::kTestPattern, 1, on ? 1 : 0);
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

float CImageSensorVD56G0A0::SensorTemperatureReadGet() {
  if (streaming == 0) {
    Write8(vd56g0::kTemperatureEnable, 2);
  }
  uint8_t raw[2] = {};
  if (Read(vd56g0::kTemperature, raw, sizeof raw, 5) != 0) {
    return static_cast<float>(temperature);
  }
  const float celsius = static_cast<float>(raw[0] * 256 + raw[1]) * 0.5f;
  temperature = static_cast<int16_t>(celsius);
  return celsius;
}

uint32_t CImageSensorVD56G0A0::MinEITGet(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  // 300 us of pixel clocks.
  return config != nullptr ? static_cast<uint32_t>(uint64_t{config->pixelRate} * 3 / 10000) : 0;
}

int CImageSensorVD56G0A0::PostStream() {
  return static_cast<int>(
      SensorConfigUpdate(vd56g0_lists::kAPostStream, std::size(vd56g0_lists::kAPostStream)));
}

uint32_t CImageSensorVD56G0A0::BusSpeedGet() const { return 400000; }

int CImageSensorVD56G0::PostStream() { return 0; }

// The B revisions.

void CImageSensorVD56G0::BFamilyStart(uint16_t revision) {
  chipVersion = revision;
  attestBank = 1;
  vrm::CLogger::Print("IR sensor %04x, %d\n", revision, 1);
  if (vrm::CResourcePool::instance != nullptr) {
    bootLock = vrm::CResourcePool::instance->Acquire();
    if (bootLock != 0) {
      vrm::os::ResourceInit(bootLock);
    }
  }
  bootCount = 0;
  if (!WaitForState(vd56g0::kPrebootLow, vd56g0::kSensorUp, vd56g0::kSensorUp, kUpPolls)) {
    vrm::CLogger::Print("sensor not up!\n");
    return;
  }
  SensorConfigUpdate(vd56g0_lists::kPreboot, std::size(vd56g0_lists::kPreboot));
  if ((revision & 0xFFF0) == 0x0B00) {
    UpdateTimeStamp("VD56G0B0 Boot done");
  }
}

CImageSensorVD56G0B0::CImageSensorVD56G0B0(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus,
                                           const sSensorModuleDeviceData* moduleData,
                                           uint16_t revision)
    : CImageSensorVD56G0(name, parent, bus, moduleData) {
  BFamilyStart(revision);
}

CImageSensorVD56G0B2::CImageSensorVD56G0B2(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus,
                                           const sSensorModuleDeviceData* moduleData,
                                           uint16_t revision)
    : CImageSensorVD56G0B0(name, parent, bus, moduleData, revision) {
  attestBank = 1;
  vrm::CLogger::Print("IR sensor %04x, %d\n", revision, 1);
  pdpPreset = new PDAF::ISP::PDP{};
  UpdateTimeStamp("VD56G0B2 Boot done");
}

CImageSensorVD56G0BA::CImageSensorVD56G0BA(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus,
                                           const sSensorModuleDeviceData* moduleData,
                                           uint16_t revision)
    : CImageSensorVD56G0B0(name, parent, bus, moduleData, revision) {
  attestBank = 0;
  vrm::CLogger::Print("Ostrid %04x\n", revision);
  pdpPreset = new PDAF::ISP::PDP{};
  UpdateTimeStamp("VD56G0BA Boot done");
}

int CImageSensorVD56G0B0::InitSettingsSet(uint32_t type) {
  UpdateTimeStamp("InitSettingSet start");
  uint32_t result =
      SensorConfigUpdate(vd56g0_lists::kB0Prelude, std::size(vd56g0_lists::kB0Prelude));
  result = FirstFailure(
      result, SensorConfigUpdate(vd56g0_lists::kB0Main, std::size(vd56g0_lists::kB0Main)));
  result = FirstFailure(result, UpdateClockConfig());
  if (type != kSyncMasterType) {
    result = FirstFailure(result, SensorConfigUpdate(vd56g0_lists::kSyncMode, 1));
  }
  ApplyMiscSettings(type);
  UpdateTimeStamp("InitSettingSet end");
  return static_cast<int>(result);
}

int CImageSensorVD56G0B0::InitSettingsLateSend(const uint16_t (*list)[2], uint32_t count,
                                               uint32_t type) {
  UpdateTimeStamp("InitSettingSet start");
  uint32_t result = SensorConfigUpdate(list, count);
  result = FirstFailure(result, UpdateClockConfig());
  if (type != kSyncMasterType) {
    result = FirstFailure(result, SensorConfigUpdate(vd56g0_lists::kSyncMode, 1));
  }
  const uint32_t sync = static_cast<uint32_t>(syncMode);
  Queue(vd56g0::kMiscControl, 1, miscControl | (sync == 2 || sync == 3 ? 1 : 0));
  UpdateTimeStamp("InitSettingSet end");
  return static_cast<int>(result);
}

int CImageSensorVD56G0B2::InitSettingsSet(uint32_t type) {
  return InitSettingsLateSend(vd56g0_lists::kB2Main, std::size(vd56g0_lists::kB2Main), type);
}

int CImageSensorVD56G0BA::InitSettingsSet(uint32_t type) {
  return InitSettingsLateSend(vd56g0_lists::kBAMain, std::size(vd56g0_lists::kBAMain), type);
}

}  // namespace irisk
