// A capture wrapper with one core on the Wexa front end, its devices handed in by the test: the
// sensor, the sensor interface with its raw DMA, the LPDP receiver and a dummy SMBus.
#pragma once

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "vrm/core/CRoot.h"

namespace irisk {

/// Installs one `TCore` on sensor interface 0, at the test's task priority.
template <typename TCore = CImageCaptureCoreWexa>
class CSingleCoreWrapper : public CImageCaptureMultiCamWrapper {
 public:
  CSingleCoreWrapper(int priority, CImageSensor* sensor, CSensorInterfaceWexa* sif, CLPDPWexa* lpdp)
      : CImageCaptureMultiCamWrapper("ICWrapperTest", vrm::CRoot::Instance(), priority, 0, 1),
        priority_(priority),
        bus_("SmbDummy", nullptr),
        sensor_(sensor),
        sif_(sif),
        lpdp_(lpdp) {}

 protected:
  void InstallDevices() override {
    auto* core = new TCore("IC0", this, priority_, 0, this, false);
    core->AttachDevice(kDeviceI2CController, &bus_);
    core->AttachDevice(kDeviceImageSensor, sensor_);
    core->AttachDevice(kDeviceSensorInterface, sif_);
    core->AttachDevice(kDeviceRawDmaDestination, sif_->OutputDMAGet());
    core->AttachDevice(kDeviceLpdpReceiver, lpdp_);
    core->SensorInterfaceIndexSet(0);
    cores_[0] = core;
  }

 private:
  int priority_;
  CSMBusControllerDummy bus_;
  CImageSensor* sensor_;
  CSensorInterfaceWexa* sif_;
  CLPDPWexa* lpdp_;
};

}  // namespace irisk
