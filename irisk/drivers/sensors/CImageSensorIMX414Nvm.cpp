// The IMX414's calibration memory: reading it through the sensor's page window, the module
// information and serial text it holds, its defect lists and its per-module lens shading.

#include <algorithm>
#include <cstring>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/sensors/CImageSensorIMX414.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace imx414;

namespace {

// Where the module's fields lie.
constexpr uint32_t kFormat = 0x200;
constexpr uint32_t kModuleType = 0x201;
constexpr uint32_t kIntegrator = 0x203;
constexpr uint32_t kModuleId = 0x204;
constexpr uint32_t kIrFilter = 0x206;
constexpr uint32_t kActuator = 0x209;
constexpr uint32_t kLens = 0x20A;
constexpr uint32_t kSerial = 0x213;
constexpr uint32_t kBlockA = 0x247;
constexpr uint32_t kSelector = 0x250;
constexpr uint32_t kBlockB = 0x251;
constexpr uint32_t kLscHeader = 0x260;
constexpr uint32_t kLscGrid = 0x263;
constexpr uint32_t kLscChecksum = 0x4F7;
constexpr uint32_t kDefectCounts = 0xE00;
constexpr uint32_t kDefectClass11 = 0x7E0;
constexpr uint32_t kColourFilter = 0x13C9;
constexpr uint8_t kTypeWithActuator = 0x12;
constexpr uint16_t kFocusId = 0x57AF;
/// Modules whose lens-shading header is at most this use the alternate configuration table.
constexpr uint8_t kAlternateLscHeader = 0x17;

}  // namespace

bool CImageSensorIMX414::NVMDataAccessible(uint16_t address, CSMBusController* bus) {
  return NvmAccessible({bus, address});
}

void CImageSensorIMX414::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
  if (IsExternalNVMDataLoaded(offset, size) || nvmLoaded_ || streaming != 0) {
    return;
  }
  const uint32_t bootArg = BootArgument0();
  BootSequence(0);
  constexpr sNvmOpen kOpen = {.ecc = kNvmEcc414,
                              .settleTicks = 0,
                              .polls = 20,
                              .pauseTicks = 0,
                              .model = "414",
                              .missText = "IMX414 Error NVM Read: StatByte: 0x%x, i=%d\n",
                              .eccOffText = "ECC_OFF camFWArg2 (414): 0x%x\n",
                              .printHeader = true};
  nvmLoaded_ = NvmLoad(Sensor(), kOpen, Nvm(), offset, size, bootArg);
}

int CImageSensorIMX414::getSensorSerialNumString() {
  uint8_t id[11];
  std::memcpy(id, Nvm() + kSerial, sizeof id);
  const int result = SerialTextBuild(SerialNumbersFromId(id), serial_, sizeof serial_,
                                     eSerialOverflow::kQuestionMark);
  if (std::strchr(serial_, '?') != nullptr) {
    vrm::CLogger::Print("IMX414:%s: invalid digit\n", "getSensorSerialNumString");
    return 1;
  }
  return result;
}

int CImageSensorIMX414::ModuleInfoGet() {
  NVMDataGet(0, nullptr, nvmSize, false);
  const uint8_t* nvm = Nvm();
  if (nvm[kFormat] != 0xF2 && nvm[kFormat] != 0xF3) {
    vrm::CLogger::Print("IMX414 NVM: 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x\n", nvm[0x200],
                        nvm[0x201], nvm[0x202], nvm[0x203], nvm[0x204]);
  }
  sCImageSensorModuleInfo& info = *moduleInfo;
  moduleType_ = nvm[kModuleType];
  info.moduleType = moduleType_;
  info.integrator = nvm[kIntegrator] >> 3;
  info.lensPresent = 1;
  info.lensId = nvm[kLens] >> 5;
  info.irFilterPresent = 1;
  info.irFilterId = nvm[kIrFilter] >> 5;
  info.ledPresent = 1;
  info.ledId = 1;
  const bool actuator = moduleType_ == kTypeWithActuator;
  info.actuatorPresent = actuator ? 1 : 0;
  info.actuatorId = actuator ? nvm[kActuator] >> 5 : 0;
  info.focusPresent = actuator ? 1 : 0;
  info.focusId = actuator ? kFocusId : 0;
  info.moduleId = static_cast<uint32_t>(nvm[kModuleId] << 8 | nvm[kModuleId + 1]);
  const uint8_t* block = (nvm[kSelector] & 0x0F) != 0 ? nvm + kBlockB : nvm + kBlockA;
  for (int i = 0; i < 4; ++i) {
    info.absColour[i] = static_cast<uint16_t>(((block[2 * i] & 0x0F) << 8 | block[2 * i + 1]) * 8);
  }
  info.rawSerial[0] = nvm[kIntegrator];
  std::memcpy(info.rawSerial + 1, nvm + kSerial, 7);
  getSensorSerialNumString();
  std::memcpy(info.serial, serial_, sizeof info.serial);
  info.year = serial_[3] & 0xF;
  info.month = static_cast<uint16_t>((serial_[4] & 0xF) * 10 + (serial_[5] & 0xF));
  info.day = serial_[6] & 0xF;
  LoadDefectTable();
  const connectivity* wiring =
      cameraChannel != 0xFFFFFFFF
          ? CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(cameraChannel))
          : nullptr;
  if (wiring != nullptr) {
    hsOutputLevel_ = wiring->hsOutputLevel;
  }
  const uint32_t filter = nvm[kColourFilter] >> 3 & 7;
  const uint32_t process = filter >= 3 ? 5 : 4;
  info.colourFilterProcess = process;
  const uint8_t lsc = nvm[kLscHeader];
  info.lscVersion = lsc >> 2;
  alternate_ = lsc <= kAlternateLscHeader;
  vrm::CLogger::Print("IMX414:colorFilterType = %d process = %d lsc %x\n", static_cast<int>(filter),
                      static_cast<int>(process), static_cast<unsigned>(lsc >> 2));
  return 0;
}

void CImageSensorIMX414::LoadDefectTable() {
  defects_.Load(Nvm(), kNvmBytes, kDefectCounts, kDefectClass11, false);
}

void CImageSensorIMX414::StaticDefectTableGet(uint32_t configuration,
                                              sCImageSensorStaticDefecTableInfo* info,
                                              uint32_t* count, sCIspStaticDPCData* dpc) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr) {
    if (count != nullptr) {
      *count = 0;
    }
    return;
  }
  uint16_t window[6];
  WindowGet(configuration, window);
  defects_.TableGet(*c, window, 80, 60, info, count, dpc);
}

void CImageSensorIMX414::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  *columns = kLscColumns;
  *rows = kLscRows;
  *bytes = kLscBytes;
}

void CImageSensorIMX414::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* x, float* y) {
  const uint8_t* nvm = Nvm();
  std::memcpy(grid, nvm + kLscGrid, kLscBytes);
  if (x != nullptr && y != nullptr) {
    LscPositions(x, y);
  }
  const uint8_t header = nvm[kLscHeader];
  uint8_t sum = 0;
  for (uint32_t i = kLscHeader; i < kLscGrid + kLscBytes; ++i) {
    sum = static_cast<uint8_t>(sum + nvm[i]);
  }
  *valid = (header & 3) == 3 && sum == static_cast<uint8_t>(-nvm[kLscChecksum]) ? 1 : 0;
  if (header < 4 || header > 7 || moduleType_ != kTypeWithActuator) {
    return;
  }
  // Older modules measured the outer corners badly: extend the next cells outwards instead. The
  // result stays within a byte's range.
  auto at = [grid](int channel, int row, int column) -> uint8_t& {
    return grid[channel * kLscRows * kLscColumns + row * kLscColumns + column];
  };
  auto extend = [&at](int channel, int row, int column, int nearRow, int nearColumn) {
    const int v = 2 * at(channel, row, column) - at(channel, nearRow, nearColumn);
    at(channel, row, column) = static_cast<uint8_t>(std::clamp(v, 0, 255));
  };
  for (int ch = 0; ch < 4; ++ch) {
    extend(ch, 0, 0, 1, 1);
    extend(ch, 0, 1, 1, 1);
    extend(ch, 0, 13, 1, 13);
    extend(ch, 0, 14, 1, 13);
    extend(ch, 10, 0, 9, 1);
    extend(ch, 10, 1, 9, 1);
    extend(ch, 10, 13, 9, 13);
    extend(ch, 10, 14, 9, 13);
    for (int row : {1, 9}) {
      extend(ch, row, 0, row, 1);
      extend(ch, row, 14, row, 13);
    }
  }
}

}  // namespace irisk
