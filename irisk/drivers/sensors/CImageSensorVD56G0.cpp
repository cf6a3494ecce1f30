// The VD56G0 driver: the probe, construction, power, bus access, the modes and their clocks, and
// what the sensor reports of itself.

#include "irisk/drivers/sensors/CImageSensorVD56G0.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/sensors/CImageSensorVD56G2.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace vd56_rails;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

/// The modes: 1104 x 1312 at up to 60 and 70 frames a second (at least 1.81), and the secure mode
/// 2, three lines taller, whose first two and last line carry no image.
constexpr sCImageSensorConfig _VD56G0_Configs[CImageSensorVD56G0::kModes] = {
    VD56Mode(1312, 15372, 463, 1368, 1972, 162000000, 0),
    VD56Mode(1312, 17932, 463, 1368, 1678, 162000000, 0),
    VD56Mode(1315, 15372, 463, 1368, 1972, 162000000, 2),
};

constexpr sVD56Registers kRegisters = {
    .texts = {.statePoll = "VD56G0 %04x State: %02x @%llu uS\n",
              .nvmTimeout = "VD56G0 NVM read time out.\n",
              .pdpInvalid = "VD56G0 invalid PDP section in NVM.\n",
              .validateFrame = "VD56G0 ValidateConfig - Failed frame rate validation! "
                               "(Expected:%x Actual:%x)\n",
              .validateExposure = "VD56G0 ValidateConfig - Failed exposure validation! "
                                  "(Expected:%x Actual:%x)\n",
              .keysTitle = "VD56G0: EC Public Keys:\n",
              .kcvStatus = "VD56G0 KCV Status: %02x %02x %02x %02x\n",
              .lscRevision = "CImageSensorVD56G0::%s lscRev %x\n"},
    .bootCommand = vd56g0::kBootCommand,
    .streamCommand = vd56g0::kStreamCommand,
    .outputControl = vd56g0::kOutputControl,
    .frameLength = vd56g0::kFrameLength,
    .exposure = vd56g0::kExposure,
    .analogGain = vd56g0::kAnalogGain,
    .digitalGain = vd56g0::kDigitalGain,
    .nvmWindow = vd56g0::kNvmWindow,
    .nvmReady = vd56g0::kNvmReady,
    .frameCount = vd56g0::kFrameCount};

constexpr uint64_t kProbeSettleNs = 1300000;
constexpr uint32_t kBoardKq8xFirst = 172;
constexpr uint32_t kBoardKq8xLast = 173;

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

/// The power-on order of the family's probe: clock, token 6, the digital supply, token 3, then
/// the shutdown line after a millisecond.
void ProbePowerOn(const sPowerRailInfo& rails) {
  for (int entry : {kClock, kToken6, kDigital, kToken3}) {
    SensorRailSet(rails, entry, true);
  }
  if (SensorRailExists(rails, kShutdown)) {
    vd56g0_time::DelayNs(1000000);
    SensorRailSet(rails, kShutdown, true);
  }
  vd56g0_time::DelayNs(2000000);
}

bool IsKq8x() {
  const uint32_t board = BoardIdentityGet().board;
  return board >= kBoardKq8xFirst && board <= kBoardKq8xLast;
}

void ProbePowerOff(const sPowerRailInfo& rails) {
  vrm::CLogger::Print("VD56G0 poweroff @ %llu\n",
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
  const bool pause = IsKq8x();
  int switched = 0;
  const auto off = [&](int entry) {
    if (!SensorRailExists(rails, entry)) {
      return;
    }
    SensorRailSet(rails, entry, false);
    // The Kq8x board's supplies need 2 ms apart on the way down.
    if (pause && switched++ < 3) {
      vd56g0_time::DelayNs(2000000);
    }
  };
  off(kShutdown);
  vrm::CLogger::Print("poweroff DVDD @ %llu\n",
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
  for (int entry : {kDigital, kToken3, kToken6, kClock}) {
    off(entry);
  }
  vrm::CLogger::Print("poweroff CLK @ %llu\n",
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
}

/// The revision's driver, or null with the log that says why.
CImageSensor* RevisionCreate(const char* name, vrm::CObject* owner, CSMBusController* bus,
                             const sSensorModuleDeviceData* module, uint16_t device, uint8_t major,
                             uint8_t minor) {
  const uint16_t revision = static_cast<uint16_t>(major << 8 | minor);
  if (major == vd56g0::kMajorB) {
    if (device == vd56g0::kDeviceIdHaldrun) {
      if ((revision & 0xFFF0) != 0x0B00) {
        vrm::CLogger::Print("VD56G0: UNRECOGNIZED HALDRUN VERSION! %04x", revision);
        return nullptr;
      }
      return new CImageSensorVD56G2Haldrun(name, owner, bus, module, revision);
    }
    if (device == vd56g0::kDeviceIdOstrid) {
      if ((revision & 0xFFF0) != 0x0BA0) {
        vrm::CLogger::Print("VD56G0: UNRECOGNIZED OSTRID VERSION! %04x\n", revision);
        return nullptr;
      }
      return new CImageSensorVD56G0BA(name, owner, bus, module, revision);
    }
    if (minor > 0x0F) {
      return new CImageSensorVD56G0B2(name, owner, bus, module, revision);
    }
    return new CImageSensorVD56G0B0(name, owner, bus, module, revision);
  }
  if (major == vd56g0::kMajorA) {
    if (minor > 0x0F) {
      return new CImageSensorVD56G0A4(name, owner, bus, module);
    }
    return new CImageSensorVD56G0A0(name, owner, bus, module);
  }
  vrm::CLogger::Print("VD56G0: UNRECOGNIZED SENSOR VERSION! %02x%02x\n", major, minor);
  return nullptr;
}

}  // namespace

CImageSensor* CImageSensorVD56G0::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  sPowerRailInfo rails;
  const bool powered = SensorRailsGet(channel, &rails);
  if (powered) {
    ProbePowerOn(rails);
  }
  // A module that is not this sensor gets its lines back as the probe found them, so that the
  // table's later probes start from an unpowered module.
  const auto miss = [&]() -> CImageSensor* {
    if (powered) {
      ProbePowerOff(rails);
    }
    return nullptr;
  };
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (module != nullptr && module->sensorId != 0 && module->sensorId != kSensorId) {
    return miss();
  }
  if (bus == nullptr) {
    return miss();
  }
  ISP_delay(0, vd56g0_time::TicksOf(kProbeSettleNs));
  const uint8_t reg[2] = {vd56g0::kIdentity >> 8, vd56g0::kIdentity & 0xFF};
  uint8_t id[4] = {};
  if (bus->Read(vd56g0::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error. The controller is not
    // reset for it, which would clear its count of real errors and drop other chips' writes.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    ProbePowerOff(rails);
    return nullptr;
  }
  const auto device = static_cast<uint16_t>(id[0] << 8 | id[1]);
  if (device < vd56g0::kDeviceIdB || device > vd56g0::kDeviceIdHaldrun) {
    vrm::CLogger::Print("VD56G0: UNRECOGNIZED DID %04x\n", device);
    return miss();
  }
  CImageSensor* sensor = RevisionCreate(name, owner, bus, module, device, id[2], id[3]);
  if (sensor == nullptr) {
    return miss();
  }
  sensor->CameraChannelSet(channel);
  sensor->PowerRailUpdate(&rails);
  return sensor;
}

CImageSensorVD56G0::CImageSensorVD56G0(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorVD56(name, parent, bus, moduleData, kRegisters, _VD56G0_Configs,
                       vd56g0_lists::_VD56G0_MIPI_Freq, kTestPatterns, kExposureMargin) {
  mipiFreqCount = kMipiRows;
  chargePumpCount = kChargePumpRows;
  outputControl = 3;
}

CImageSensorVD56G0::~CImageSensorVD56G0() = default;

void CImageSensorVD56G0::PowerOn() { ProbePowerOn(railInfo); }

void CImageSensorVD56G0::PowerOff() { ProbePowerOff(railInfo); }

int CImageSensorVD56G0::Reset() {
  isHostKeySet = 0;
  streaming = 0;
  isBooted = 0;
  currentConfig = -1;
  return 0;
}

uint32_t CImageSensorVD56G0::ChargePumpFreqGet(uint32_t row) {
  return row < kChargePumpRows ? vd56g0_lists::_VD56G0_ChargePump_Freq[row].hz : 0;
}

int CImageSensorVD56G0::ChargePumpFreqConfigSet(uint32_t row) {
  if (row >= kChargePumpRows) {
    return 1;
  }
  if (streaming == 0) {
    chargePumpIndex = row;
    return 0;
  }
  const uint32_t value = vd56g0_lists::_VD56G0_ChargePump_Freq[row].value & 0xFF;
  Queue(vd56g0::kChargePump, 2, value << 8 | value);
  const uint32_t status = Trigger(false, kI2CUpdateNone);
  chargePumpIndex = row;
  return static_cast<int>(status);
}

void CImageSensorVD56G0::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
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
  if (nvmLoaded != 0) {
    return;
  }
  // A read that failed leaves the copy to be read again.
  const bool complete = NvmRead(offset, length);
  nvmLoaded = complete && offset == 0 && length == kNvmBytes ? 1 : 0;
}

uint64_t CImageSensorVD56G0::SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t) {
  bool handled = false;
  const uint64_t result = SpecialFnShared(type, kind, a, handled);
  if (handled) {
    return result;
  }
  if (type == 1 && kind == 2) {
    VRM_ERROR("%s %d backdoor fn deprecated!\n", Name(), static_cast<int>(kind));
  } else if (type == 3 && kind == 2) {
    uint8_t state = 0;
    if (GetSysModeStatus(&state) != 0) {
      VRM_WARNING("Failed to get Cavrel System Mode Status register.\n");
      return 240;
    }
    return state;
  } else if (type == 961034) {
    StatusRegistersDump(false);
  }
  return 0;
}

}  // namespace irisk
