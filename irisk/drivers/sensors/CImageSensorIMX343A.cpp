// The IMX343A driver: its probe, its tables (the IMX343's with a double-height sixth mode), the ZQ
// module check of its register set, its thumbnails and phase-detection window, and its quiet time.

#include "irisk/drivers/sensors/CImageSensorIMX343A.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using imx343_tables::sReadoutWindow;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kModuleZQ = 0x19;
constexpr uint8_t kModuleZQOld = 0x0E;
constexpr uint32_t kQuietTimeMax = 0xFFFFFF;  // three register bytes

using Table = std::array<sCImageSensorConfig, CImageSensorIMX343::kModes>;

/// The IMX343's table with the sixth mode read out whole at double height.
constexpr Table DoubleHeightSifr(Table table) {
  sCImageSensorConfig& sifr = table[CImageSensorIMX343A::kSifrMode];
  sifr.width = 4224;
  sifr.height = 6048;
  sifr.xOffset = 0;
  return table;
}

constexpr Table kPixFreq1Table = DoubleHeightSifr(
    imx343_tables::Table(imx343_tables::kPixFreq1Rows, imx343_tables::kClockPixFreq1));
constexpr Table kPixFreq0Table = DoubleHeightSifr(
    imx343_tables::Table(imx343_tables::kPixFreq0Rows, imx343_tables::kClockPixFreq0));
constexpr Table kRevision1Table = DoubleHeightSifr(
    imx343_tables::Table(imx343_tables::kRevision1Rows, imx343_tables::kClockPixFreq1));

constexpr std::array<sReadoutWindow, CImageSensorIMX343::kModes> ReadoutWindows() {
  std::array<sReadoutWindow, CImageSensorIMX343::kModes> windows{};
  std::copy(std::begin(imx343_tables::kReadoutWindows), std::end(imx343_tables::kReadoutWindows),
            windows.begin());
  windows[CImageSensorIMX343A::kSifrMode] = {0, 4223, 0, 3023, 0, 0};
  return windows;
}
constexpr auto kReadoutWindows = ReadoutWindows();

/// `value` with its low `bits` bits cleared, never below 0 nor above the register's range.
uint32_t Aligned(int64_t value, uint32_t bits) {
  const int64_t mask = ~((int64_t{1} << bits) - 1);
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, kQuietTimeMax) & mask);
}

}  // namespace

CImageSensor* CImageSensorIMX343A::IsAttached(CSMBusController* bus, const char* name,
                                              vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                              uint32_t channel) {
  const sSensorModuleDeviceData* module =
      moduleRecord != 0 ? base::ToPointer<const sSensorModuleDeviceData>(moduleRecord) : nullptr;
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  if (SensorRailsGet(channel, &rails)) {
    PowerOnSequence(&rails);
  }
  const uint8_t reg[2] = {imx343::kChipId >> 8, imx343::kChipId & 0xFF};
  uint8_t id[2] = {};
  if (bus->Read(kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    PowerOffSequence(&rails);
    return nullptr;
  }
  if (id[0] == imx343::kChipIdHigh && id[1] == imx343::kChipIdLow &&
      NVMDataAccessible(kBusAddress, bus) != 0) {
    vrm::CLogger::Print("*** Identified IMX343A\n");
    auto* sensor = new CImageSensorIMX343A(name, owner, bus, module, false);
    sensor->thumbnailDivisorH = kThumbnailDivisor;
    sensor->thumbnailDivisorV = kThumbnailDivisor;
    sensor->readoutStartRow = 0;
    sensor->CameraChannelSet(channel);
    sensor->PowerRailUpdate(&rails);
    return sensor;
  }
  vrm::CLogger::Print("343A detect failed: 0x%x 0x%x\n", unsigned{id[0]}, unsigned{id[1]});
  PowerOffSequence(&rails);
  return nullptr;
}

void CImageSensorIMX343A::PowerOnSequence(const sPowerRailInfo* rails) {
  CImageSensorIMX343::PowerOnSequence(rails);
}

void CImageSensorIMX343A::PowerOffSequence(const sPowerRailInfo* rails) {
  CImageSensorIMX343::PowerOffSequence(rails);
}

const sCImageSensorConfig* CImageSensorIMX343A::ModeTableFor(uint8_t revision,
                                                             uint32_t pixFreq) const {
  if (revision < kSecondRevision) {
    return kRevision1Table.data();
  }
  return pixFreq == 1 ? kPixFreq1Table.data() : kPixFreq0Table.data();
}

const sReadoutWindow* CImageSensorIMX343A::ReadoutWindowFor(uint32_t mode) const {
  return mode < kReadoutWindows.size() ? &kReadoutWindows[mode] : nullptr;
}

int CImageSensorIMX343A::InitSettingsSet(uint32_t registerListIndex) {
  Reset();
  const uint8_t module = ImageByte(1, 34);
  const bool zq =
      NewLayoutImage() ? module == kModuleZQ : module == kModuleZQ || module == kModuleZQOld;
  if (zq) {
    RegisterSetSend(registerListIndex);
  } else {
    VRM_ERROR("Invalid module ID for IMX343A\n");
  }
  LinkSettingsApply();
  return 0;
}

void CImageSensorIMX343A::ThumbnailGet(uint32_t, uint32_t* hDivisor, uint32_t* vDivisor,
                                       uint64_t* width, uint64_t* height) {
  const sCImageSensorConfig* mode = ThumbnailMode();
  if (hDivisor != nullptr) {
    *hDivisor = thumbnailDivisorH;
  }
  if (vDivisor != nullptr) {
    *vDivisor = thumbnailDivisorV;
  }
  // The thumbnail is the mode divided by the divisors, not halved as the IMX343's.
  if (width != nullptr) {
    *width = mode != nullptr
                 ? base::DivideOrZero(uint32_t{mode->width}, uint32_t{thumbnailDivisorH})
                 : 0;
  }
  if (height != nullptr) {
    *height = mode != nullptr
                  ? base::DivideOrZero(uint32_t{mode->height}, uint32_t{thumbnailDivisorV})
                  : 0;
  }
}

void CImageSensorIMX343A::PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) {
  CImageSensorIMX343::PDAFInfoGet(mode, out);
  if (out != nullptr && IsSifrOnGet(mode) != 0) {
    // The double-height readout holds two exposures of the same rows.
    out->window.height /= 2;
  }
}

uint32_t CImageSensorIMX343A::ComputeQuietTime(uint32_t, bool) {
  CSMBusController* bus = Bus();
  if (bus == nullptr || bus->IsDummy()) {
    return 0;
  }
  // A window that ends above the readout's first row, or an offset below 128 lines, would
  // wrap in unsigned arithmetic: the values stop at 0.
  const int64_t r = int64_t{lastWindowEnd} - readoutStartRow;
  const int64_t t = sifrReadoutOffset;
  const uint32_t mode = CurrentMode();
  uint32_t binned = 0;
  BinningModeSupportGet(mode, &binned);
  uint32_t quiet = 0;
  uint32_t third = 4;
  uint32_t fourth = 4;
  if (binned != 0) {
    quiet = Aligned(r / 2 + 132, 2);
  } else if (mode == 4 || mode == 5) {
    quiet = Aligned(r + 140, 2);
  } else if (IsSifrOnGet(mode) != 0) {
    quiet = Aligned(r + 89, 1);
    if (sifrSkipRatio != 0) {
      third = Aligned(r + t + 121, 1);
      fourth = Aligned(t - 128, 1);
    }
  } else {
    quiet = Aligned(r + 73, 1);
  }
  quietTimeValues[0] = quiet;
  quietTimeValues[1] = 4;
  quietTimeValues[2] = third;
  quietTimeValues[3] = fourth;
  quietTimeRefresh = 1;
  return 0;
}

void CImageSensorIMX343A::UpdateQuietTime() {
  if (quietTimeRefresh == 0) {
    return;
  }
  ComputeQuietTime(queuedReadoutHeight, false);
  static constexpr uint16_t kRegisters[] = {0x0369, 0x036D, 0x0371, 0x0375};
  for (uint32_t i = 0; i < std::size(kRegisters); ++i) {
    TripleBytesUpdateQueue(kRegisters[i], quietTimeValues[i], kTimeout);
  }
  Trigger(true, kI2CUpdateNone);
  quietTimeRefresh = 0;
}

}  // namespace irisk
