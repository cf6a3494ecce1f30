// The filter's immediate commands that report on the channel's sensor or replace it: what the
// controller asks of a channel when it sets the channel up and starts it.

#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"

namespace irisk {
using quil::ArgsOf;

bool CImageCaptureQuil::CmdSensor(uint64_t code, uint64_t size, void* args, int* status) {
  switch (code) {
    case ic_cmd::SensorInstall::code: {
      const auto* a = ArgsOf<ic_cmd::SensorInstall>(size, args);
      if (a == nullptr) {
        *status = -1;
        return true;
      }
      if (a->sensor != nullptr) {
        if (sensor_ != nullptr) {
          sensor_->SiblingSensorSet(a->sensor);
        }
        return true;
      }
      // Replacing the sensor under a running capture would leave its frame loop on a destroyed
      // object: the install is refused until the channel has stopped.
      const int state = MainState();
      if (state != quil::PowerDown && state != quil::ResetDone && state != quil::Stopped) {
        VRM_ERROR_AT(DbgLevel(), "%s: sensor install refused in state %d", Name(), state);
        *status = -1;
        return true;
      }
      // The new sensor's module is read, and its devices found, again at the next reset.
      if (initialised_) {
        DeInitialization();
        devicesDiscovered_ = false;
      }
      InstallFakeSensor(a->index);
      // A selector that no fake sensor takes, once the walk has let the old sensor go, leaves the
      // channel without a sensor: it installed none.
      if (a->index != 0 && a->index != kFakeSensorPlaceholder && sensor_ == nullptr) {
        *status = -1;
      }
      return true;
    }
    case ic_cmd::SensorInfoGet::code:
      if (auto* a = ArgsOf<ic_cmd::SensorInfoGet>(size, args);
          a != nullptr && a->value != nullptr) {
        *a->value = CameraSensorInfo(sensor_, moduleFlags_, moduleType_);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::HwInfoGet::code:
      if (auto* a = ArgsOf<ic_cmd::HwInfoGet>(size, args); a != nullptr && a->info != nullptr) {
        // The module information is read from the sensor once, at the first query, and kept.
        if (sensor_ != nullptr && !moduleRead_) {
          sensor_->ModuleInfoGet();
          SensorInfoRead();
          moduleRead_ = true;
        }
        const sCameraReport camera{sensor_, &sensorInfo_, moduleFlags_,   moduleType_,
                                   focus_,  strobe_,      ois_ != nullptr};
        CameraHwInfoFill(a->info, camera, a->value);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ConfigurationGet::code:
      if (auto* a = ArgsOf<ic_cmd::ConfigurationGet>(size, args);
          a != nullptr && a->configuration != nullptr) {
        ConfigurationFill(a->index, a->context, a->configuration);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ConfigurationCurrentGet::code:
      if (auto* a = ArgsOf<ic_cmd::ConfigurationCurrentGet>(size, args);
          a != nullptr && a->value != nullptr) {
        *a->value = configuration_;
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::MetaDataSizeGet::code:
      if (auto* a = ArgsOf<ic_cmd::MetaDataSizeGet>(size, args);
          a != nullptr && a->value != nullptr) {
        *a->value = hostMetaEnd_;
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::MetaDataNVMEnable::code:
      if (const auto* a = ArgsOf<ic_cmd::MetaDataNVMEnable>(size, args); a != nullptr) {
        if (!a->value) {
          nvmInMetadata_ = false;
          nvmMetadataSize_ = 0;
        } else if (MainState() == quil::Stopped) {
          nvmInMetadata_ = sensor_ != nullptr;
          nvmMetadataSize_ = sensor_ != nullptr ? sensor_->NVMDataSizeGet() : 0;
        }
      } else {
        *status = -1;
      }
      return true;
    default:
      return false;
  }
}

void CImageCaptureQuil::ConfigurationFill(uint32_t index, eContextSwitchConfiguration context,
                                          sCICConfigurationGet* record) {
  const int64_t limits = CameraConfigurationFill(sensor_, index, context, record);
  if (limits >= 0) {
    record->eitWord = GetMinExposure(static_cast<uint32_t>(limits));
  }
}

}  // namespace irisk
