// The VD56G2 driver and its Haldrun member: construction, power, the boot, start-up settings,
// streaming, test patterns, temperature and the debug entry.

#include "irisk/drivers/sensors/CImageSensorVD56G2.h"

#include <iterator>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace vd56_rails;

/// The VD56G0's modes on a 168 MHz clock: at least 2.09 frames a second.
constexpr sCImageSensorConfig _VD56G2_Configs[CImageSensorVD56::kModes] = {
    VD56Mode(1312, 15372, 535, 1228, 2280, 168000000, 0),
    VD56Mode(1312, 17932, 535, 1228, 1953, 168000000, 0),
    VD56Mode(1315, 15372, 535, 1228, 2280, 168000000, 2),
};

constexpr sVD56Registers kRegisters = {
    .texts = {.statePoll = "VD56G2 %04x State: %02x @%llu uS\n",
              .nvmTimeout = "VD56G2 NVM read time out.\n",
              .pdpInvalid = "VD56G2 invalid PDP section in NVM.\n",
              .validateFrame = "VD56G2 ValidateConfig - Failed frame rate validation! "
                               "(Expected:%x Actual:%x)\n",
              .validateExposure = "VD56G2 ValidateConfig - Failed exposure validation! "
                                  "(Expected:%x Actual:%x)\n",
              .keysTitle = "VD56G2: EC Public Keys:\n",
              .kcvStatus = "VD56G2 KCV Status: %02x %02x %02x %02x\n",
              .lscRevision = "CImageSensorVD56G2::%s lscRev %x\n"},
    .bootCommand = vd56g2::kBootCommand,
    .streamCommand = vd56g2::kStreamCommand,
    .outputControl = vd56g2::kOutputControl,
    .frameLength = vd56g2::kFrameLength,
    .exposure = vd56g2::kExposure,
    .analogGain = vd56g2::kAnalogGain,
    .digitalGain = vd56g2::kDigitalGain,
    .nvmWindow = vd56g2::kNvmWindow,
    .nvmReady = vd56g2::kNvmReady,
    .frameCount = vd56g2::kFrameCount};

constexpr uint32_t kChargePumpHz = 54000000;
constexpr uint32_t kChargePumpValue = 0x0C0C;  // 0x0C in both bytes of 0x030D/0x030E
constexpr uint8_t kStreamStop = 1;
constexpr uint8_t kStreamPlain = 2;
constexpr uint8_t kReadyBit = 0x04;
constexpr uint32_t kReadyPolls = 20;
constexpr uint32_t kSyncMasterType = 2;  // the start-up type that leaves 0x0307 alone
constexpr uint64_t kTraceBoot = 359;
constexpr uint64_t kTraceBootDone = 360;
constexpr uint64_t kMs = 1000000;  // ns

bool IsSyncSlave(eImageSensorMultiSync mode) {
  const auto value = static_cast<uint32_t>(mode);
  return value == 2 || value == 3;
}

}  // namespace

CImageSensorVD56G2::CImageSensorVD56G2(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorVD56(name, parent, bus, moduleData, kRegisters, _VD56G2_Configs,
                       vd56g0_lists::_VD56G2_MIPI_Freq, kTestPatterns, kExposureMargin) {
  mipiFreqCount = 1;
  chargePumpCount = 0;
  if (vrm::CResourcePool::instance != nullptr) {
    bootLock = vrm::CResourcePool::instance->Acquire();
    if (bootLock != 0) {
      vrm::os::ResourceInit(bootLock);
    }
  }
}

CImageSensorVD56G2::~CImageSensorVD56G2() = default;

CImageSensorVD56G2Haldrun::CImageSensorVD56G2Haldrun(const char* name, vrm::CObject* parent,
                                                     CSMBusController* bus,
                                                     const sSensorModuleDeviceData* moduleData,
                                                     uint16_t revision)
    : CImageSensorVD56G2(name, parent, bus, moduleData) {
  vrm::CLogger::Print("Haldrun %04x\n", revision);
  UpdateTimeStamp("VD56G2Haldrun Boot done");
}

void CImageSensorVD56G2::PowerOn() {
  for (int entry : {kClock, kToken6, kDigital, kToken3}) {
    SensorRailSet(railInfo, entry, true);
  }
  if (SensorRailExists(railInfo, kShutdown)) {
    vd56g0_time::DelayNs(kMs);
    SensorRailSet(railInfo, kShutdown, true);
    vd56g0_time::DelayNs(kMs);
  }
}

void CImageSensorVD56G2::PowerOff() {
  for (int entry : {kShutdown, kDigital, kToken3, kToken6, kClock}) {
    SensorRailSet(railInfo, entry, false);
  }
}

int CImageSensorVD56G2::Reset() {
  streaming = 0;
  return 0;
}

uint32_t CImageSensorVD56G2::Preboot() {
  UpdateTimeStamp("Preboot start");
  if (!WaitForState(vd56g2::kSystemState, kReadyBit, kReadyBit, kReadyPolls)) {
    VRM_ERROR("sensor not ready!\n");
    return 0;
  }
  uint8_t low = 0;
  uint8_t high = 0;
  Read(vd56g0::kPrebootLow, &low, 1);
  Read(vd56g0::kPrebootHigh, &high, 1);
  UpdateTimeStamp("Preboot end");
  return uint32_t{high} << 8 | low;
}

void CImageSensorVD56G2Haldrun::BootSeqLoad() {
  if (clockList.count != 0) {
    return;
  }
  prebootList = {vd56g0_lists::kG2Preboot, std::size(vd56g0_lists::kG2Preboot)};
  clockList = vd56g0_lists::kBootG2.clock;
  certList = vd56g0_lists::kBootG2.cert;
  patchList = vd56g0_lists::kBootG2.patch;
}

int CImageSensorVD56G2Haldrun::BootSequence(uint32_t flags) {
  BoardTracePoint(kTraceBoot);
  if (IsDummyBusGet()) {
    return 1;
  }
  BootLockTake();
  UpdateTimeStamp("BootSequence Start");
  if (uploadedBootSeq == nullptr || uploadedCount == 0) {
    if (IsProvisioned()) {
      BootLockGive();
      isBooted = 0;
      if ((flags & kBootReadKey) == 0) {
        StatusRegistersDump(false);
      }
      return 0;
    }
    BootSeqLoad();
  } else if (!IsProvisioned()) {
    VRM_WARNING("attempt to secure boot a non-provisioned sensor!!!\n");
  }
  UpdateTimeStamp("BootSequence 1");
  if (prebootList.count != 0) {
    isSensorKeyRead = 0;
    isSecureArmed = 0;
    SensorConfigUpdate(prebootList.list, prebootList.count);
    vd56g0_time::DelayNs(20 * kMs);
  }
  // No status is read back: each section is given its time.
  const struct {
    const char* stamp;
    const sRegListSlot& list;
    uint64_t waitNs;
  } sections[] = {{"BootSequence clk", clockList, 40 * kMs},
                  {"BootSequence cert", certList, 20 * kMs},
                  {"BootSequence patch", patchList, 40 * kMs}};
  for (const auto& section : sections) {
    UpdateTimeStamp(section.stamp);
    if (section.list.list != nullptr && section.list.count != 0) {
      SensorConfigUpdate(section.list.list, section.list.count);
      vd56g0_time::DelayNs(section.waitNs);
    }
  }
  if ((flags & kBootSkipKeys) == 0) {
    isSecureArmed = 0;
    PublicKeyExchange(flags);
  }
  if ((flags & kBootPartial) == 0) {
    SensorConfigUpdate(vd56g0_lists::kG2Start, std::size(vd56g0_lists::kG2Start));
    vd56g0_time::DelayNs(20 * kMs);
    UpdateTimeStamp("BootSequence done");
    BoardTracePoint(kTraceBootDone);
    vrm::CLogger::Print("VD56G2 successfully boot up. %x\n", flags);
  }
  BootLockGive();
  isBooted = 1;
  return 1;
}

int CImageSensorVD56G2::Boot() { return BootSequence(kBootPartial); }

int CImageSensorVD56G2Haldrun::InitSettingsSet(uint32_t type) {
  UpdateTimeStamp("InitSettingSet start");
  uint32_t result = SensorConfigUpdate(vd56g0_lists::kG2Init, std::size(vd56g0_lists::kG2Init));
  if (type != kSyncMasterType) {
    const uint32_t sync = SensorConfigUpdate(vd56g0_lists::kG2SyncMode, 1);
    result = result != 0 ? result : sync;
  }
  UpdateTimeStamp("InitSettingSet end");
  return static_cast<int>(result);
}

void CImageSensorVD56G2::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
  if (IsExternalNVMDataLoaded(offset, length)) {
    PdpSectionCheck();
    return;
  }
  UpdateTimeStamp("NVMDataLoadFromSensor start");
  if (BootSequence(kBootReadKey) == 0) {
    nvmLoaded = 0;
    return;
  }
  UpdateTimeStamp("NVMDataLoadFromSensor BootSequence done");
  // The whole read each time: this sensor keeps no loaded flag.
  NvmRead(offset, length);
}

int CImageSensorVD56G2::StreamingStart() {
  if (isBooted == 0) {
    return 1;
  }
  if (pendingExposureUs != 0) {
    ExposureTimeUpdate(pendingExposureUs);
    pendingExposureUs = 0;
  }
  if (exposureLines != 0) {
    Write16(vd56g2::kExposure, exposureLines);
  }
  const uint32_t status = Write8(vd56g2::kOutputControl, outputControl);
  // A sync slave is started by its master's frame sync, not by a command.
  if (IsSyncSlave(syncMode)) {
    return static_cast<int>(status);
  }
  return StreamingStartFinish();
}

int CImageSensorVD56G2::StreamingStart(uint32_t lines, uint32_t exposure, uint32_t gain) {
  if (isBooted == 0) {
    return 1;
  }
  ExposureWithTotalVUpdate(lines, exposure);
  uBTColorEntry16 analog{};
  analog.channel.r = static_cast<uint16_t>(gain > 0xFFFF ? 0xFFFF : gain);
  AnalogGainUpdate(analog);
  Write8(vd56g2::kOutputControl, outputControl);
  return StreamingStartFinish();
}

int CImageSensorVD56G2::StreamingStartFinish() {
  if (currentConfig < 0) {
    return 1;
  }
  const uint32_t result = Write8(vd56g2::kStreamCommand, kStreamPlain);
  streaming = 1;
  return static_cast<int>(result);
}

int CImageSensorVD56G2::Standby(bool) {
  const uint32_t status = Write8(vd56g2::kStreamCommand, kStreamStop);
  streaming = 0;
  return static_cast<int>(status);
}

int CImageSensorVD56G2::StreamingStop() {
  const int result = Standby(true);
  streaming = 0;
  exposureLines = 0;
  syncMode = eImageSensorMultiSync{};
  currentConfig = -1;
  return result;
}

int CImageSensorVD56G2::TestPatternSet(uint32_t index, bool on) {
  if (!on) {
    return streaming != 0 ? static_cast<int>(Write8(vd56g2::kTestPattern, 0)) : 0;
  }
  if (index >= kTestPatterns) {
    return 1;
  }
  // The pattern changes only while the stream stands.
  const bool wasStreaming = streaming != 0;
  if (wasStreaming) {
    Write8(vd56g2::kStreamCommand, kStreamStop);
  }
  const uint32_t status =
      Write8(vd56g2::kTestPattern, vd56g0_lists::kG2TestPatternCodes[index] | 1);
  if (wasStreaming) {
    Write8(vd56g2::kStreamCommand, kStreamPlain);
  }
  return static_cast<int>(status);
}

float CImageSensorVD56G2::SensorTemperatureReadGet() {
  constexpr uint32_t kTemperatureTimeout = 2;
  if (streaming == 0) {
    Write8(vd56g2::kTemperatureEnable, 2);
  }
  uint8_t raw[2] = {};
  if (Read(vd56g2::kTemperature, raw, sizeof raw, kTemperatureTimeout) != 0) {
    return static_cast<float>(temperature);
  }
  // Quarters of a degree, signed.
  const auto code = static_cast<int16_t>(raw[0] << 8 | raw[1]);
  const float celsius = static_cast<float>(code) * 0.25f;
  temperature = static_cast<int16_t>(celsius);
  return celsius;
}

uint32_t CImageSensorVD56G2::ChargePumpFreqGet(uint32_t row) {
  return row == 0 ? kChargePumpHz : 0;
}

int CImageSensorVD56G2::ChargePumpFreqConfigSet(uint32_t row) {
  if (row != 0) {
    return 1;
  }
  chargePumpIndex = 0;
  if (streaming == 0) {
    return 0;
  }
  Queue(vd56g0::kChargePump, 2, kChargePumpValue);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorVD56G2::PublicKeyGet(uint8_t*, uint32_t keyLength, uint8_t*, uint32_t) {
  VRM_WARNING("PublicKeyGet: Not Available. %d\n", static_cast<int>(keyLength));
  return 0;
}

uint64_t CImageSensorVD56G2::SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t) {
  bool handled = false;
  const uint64_t result = SpecialFnShared(type, kind, a, handled);
  if (!handled && type == 1 && kind == 2) {
    StatusRegistersDump(false);
  }
  return result;
}

}  // namespace irisk
