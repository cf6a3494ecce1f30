// The calibration memories' device commands: reading the sensor's NVM, the module's calibration
// memory and its sections, and the strobe's NVM banks; reloading the sensor's NVM; and the
// report of which memories and sections the module has. A read powers the camera for its length
// when the filter has not, and answers the bytes it read, 0 when it could not read.

#include <algorithm>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CNVStorageCalSections.h"
#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/drivers/nvm/nvm_sections.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using quil::ArgsOf;

namespace {

constexpr int kMissingDeviceLevel = 10;  // the missing-device messages, from this debug level

// The devices of the reads.
constexpr uint32_t kNvmSensor = 0;
constexpr uint32_t kNvmStorage = 4;
constexpr uint32_t kNvmSerialNumber = 5;
constexpr uint32_t kNvmDisplayAls = 9;
constexpr uint32_t kNvmStrobeBank1 = 10;
constexpr uint32_t kNvmStrobeBank0 = 11;

}  // namespace

bool CImageCaptureQuil::CmdNvm(uint64_t code, uint64_t size, void* args, int* status) {
  switch (code) {
    case ic_cmd::DeviceNVMGet::code:
      if (auto* a = ArgsOf<ic_cmd::DeviceNVMGet>(size, args); a == nullptr) {
        *status = -1;
      } else {
        // The caller's length word brings the offset and takes back the bytes read.
        const auto offset = static_cast<uint32_t>(a->length);
        const auto wanted = static_cast<uint32_t>(a->capacity);
        const uint32_t device = a->device;
        a->length = 0;
        if (a->buffer == nullptr && wanted != 0) {
          *status = -1;
          return true;
        }
        const CCameraRailsForRead power(channel_, sensorPowered_);
        // An absent device reads nothing, as a failed read does; its message names it.
        const int64_t read = DeviceNvmRead(device, offset, a->buffer, wanted);
        a->length = read > 0 ? static_cast<uint64_t>(read) : 0;
      }
      return true;
    case ic_cmd::DeviceNVMReload::code:
      if (const auto* a = ArgsOf<ic_cmd::DeviceNVMReload>(size, args); a == nullptr) {
        *status = -1;
      } else if (static_cast<uint32_t>(a->device) != kNvmSensor) {
        NvmMissing("%s: There is no device");
        *status = -1;
      } else if (sensor_ == nullptr) {
        NvmMissing("%s: There is no sensor");
        *status = -1;
      } else {
        SensorNvmReload(a->first, a->second);
      }
      return true;
    case ic_cmd::NVStorageInfoGet::code:
      if (const auto* a = ArgsOf<ic_cmd::NVStorageInfoGet>(size, args);
          a != nullptr && a->value != nullptr) {
        NVStorageReport(a->value);
      } else {
        *status = -1;
      }
      return true;
    default:
      return false;
  }
}

void CImageCaptureQuil::NvmMissing(const char* message) const {
  if (DbgLevel() >= kMissingDeviceLevel) {
    vrm::CLogger::Print(message, Name());
  }
}

bool CImageCaptureQuil::NvmOffsetInside(uint64_t offset, uint32_t limit) const {
  if (offset < limit) {
    return true;
  }
  if (DbgLevel() >= kMissingDeviceLevel) {
    vrm::CLogger::Print("%s: Offset(%zu) is out of range, which is bigger than nvmDataSize(%u)\n",
                        Name(), static_cast<size_t>(offset), limit);
  }
  return false;
}

int64_t CImageCaptureQuil::DeviceNvmRead(uint32_t device, uint32_t offset, uint8_t* buffer,
                                         uint32_t length) {
  switch (device) {
    case kNvmSensor:
      if (sensor_ == nullptr) {
        NvmMissing("%s: There is no sensor");
        return -1;
      }
      if (const uint32_t end = sensor_->NVMDataSizeGet(); !NvmOffsetInside(offset, end)) {
        return 0;
      } else {
        // No more than the NVM holds, whatever the sensor's driver would read.
        return sensor_->NVMDataGet(offset, buffer, std::min(length, end - offset), false);
      }
    case kNvmStorage: {
      auto* memory = static_cast<CNVStorage*>(nvStorage_);
      if (memory == nullptr) {
        NvmMissing("%s: There is no nonvolatile storage device");
        return -1;
      }
      const uint32_t end = memory->SizeGet();
      if (end != 0) {
        if (!NvmOffsetInside(offset, end)) {
          return 0;
        }
        length = std::min(length, end - offset);
      }
      return memory->Read(static_cast<int32_t>(offset), buffer, length) != 0 ? length : 0;
    }
    case kNvmSerialNumber:
    case kNvmSerialNumber + 1:
    case kNvmSerialNumber + 2:
    case kNvmSerialNumber + 3:
    case kNvmDisplayAls: {
      const sNvmSections sections = {serialNumber_, colorCal_, lscCal_, dpc_, cilCal_};
      const int64_t read =
          NvmSectionRead(sections, displayAls_, device - kNvmSerialNumber, offset, buffer, length);
      if (read < 0) {
        NvmMissing(kNvmNoSection[device - kNvmSerialNumber]);
      }
      return read;
    }
    case kNvmStrobeBank1:
    case kNvmStrobeBank0:
      if (strobe_ == nullptr) {
        NvmMissing("%s: There is no device");
        return -1;
      }
      return strobe_->NVMDataGet(eProjectorComponent{device == kNvmStrobeBank1 ? 1u : 0u}, offset,
                                 buffer, length);
    default:
      NvmMissing("%s: There is no device");
      return -1;
  }
}

void CImageCaptureQuil::SensorNvmReload(uint64_t offset, uint64_t length) {
  {
    const CCameraRailsForRead power(channel_, sensorPowered_);
    if (power.Switched()) {
      sensor_->Reset();
    }
    const uint32_t end = sensor_->NVMDataSizeGet();
    if (NvmOffsetInside(offset, end)) {
      sensor_->NVMDataGet(static_cast<uint32_t>(offset), nullptr,
                          static_cast<uint32_t>(std::min<uint64_t>(length, end - offset)), true);
    }
  }
  if (ProjectorPresent()) {
    vrm::CLogger::Print("%s: reload Fenn and Brimsel NVMs\n", Name());
    strobe_->ReloadStrobeSN();
  }
}

void CImageCaptureQuil::NVStorageReport(sCICNVStorageInfo* record) const {
  const sNvmSections sections = {
      .serialNumber = serialNumber_, .colorCal = colorCal_, .lscCal = lscCal_, .dpc = dpc_};
  NvmStorageReport(nvStorage_, sections, displayAls_, record);
}

}  // namespace irisk
