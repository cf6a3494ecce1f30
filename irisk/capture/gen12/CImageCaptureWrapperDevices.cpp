// The front ends of a wrapper's cameras: the bus, receiver and sensor interface that each camera's
// channel is wired to, and the cameras themselves, made on the wrapper's first run.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/capture/gen12/CImageCaptureWrapper.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2_Wexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The sensor interfaces: bank 0 of interface n at kSifBase + n x kSifStride, bank 1 a bank
// stride above it.
constexpr uint64_t kSifBase = 0x2'2B80'C000;
constexpr uint64_t kSifStride = 0x88;
constexpr uint64_t kBankStride = 0x100000;
constexpr int kMipiInterrupt = 22;

}  // namespace

// Each pass fills interfaces_[i] first, makes the camera second and attaches the devices last.
// While the two Select calls run, cameras_[i] is still null on the first run, so they only fill
// the slots, and CameraInterfaceSelect then hands the whole set to the new camera.
void CImageCaptureWrapper::InstallDevices() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  for (uint64_t i = 0; i < count_; ++i) {
    const uint64_t channel = firstChannel_ + i;
    const connectivity* record =
        CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel));
    cameraInterface& interface = interfaces_[i];
    const int32_t bus = record != nullptr ? record->sensorI2C : -1;
    if (bus != -1 && configurator != nullptr) {
      interface.devices[0] = configurator->SMBInstanceGet(static_cast<uint32_t>(bus));
    }
    // The dummy bus stands in when the channel has no record, when its bus is -1, or when the
    // lookup gave null.
    if (interface.devices[0] == nullptr && configurator != nullptr) {
      interface.devices[0] = configurator->DummyInstanceGet();
    }
    // The link receiver and the MIPI receiver are alternatives. A channel without a record passes
    // -1 below, which the base MipiReceiverWanted refuses, so slot 1 stays null.
    if (record != nullptr && record->lpdpLink != -1 && configurator != nullptr) {
      interface.devices[2] = configurator->LPDPInstanceGet();
    } else {
      SelectMIPIInterface(i, record != nullptr ? record->MIPI : -1);
    }
    // kSifTypes is one past the last valid type, so a channel without a record makes
    // SelectSifInterface leave slots 3 and 4 empty. The camera is still created, with 5 as its
    // sensor interface.
    const int32_t type = record != nullptr ? record->SIF : kSifTypes;
    SelectSifInterface(i, type);
    char name[vrm::CObject::kNameSize];
    if (record != nullptr && record->name[0] != '\0') {
      // The precision bounds the read to the record's field, which may fill up without a
      // terminating zero.
      std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof record->name), record->name);
    } else {
      NameAppend(name, "Cam", static_cast<int>(i));
    }
    CImageCaptureWexaStub* stub = CameraCreate(name, channel, static_cast<uint64_t>(type));
    cameras_[i] = stub;
    CameraInterfaceSelect(stub, interface);
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->WaitHWReady();
    }
    stub->SensorDiscover();
  }
}

// The order matters: the slots are cleared and the camera detached before the delete, so that the
// camera does not keep a pointer to a deleted interface. The DMA in slot 4 comes from the
// interface in slot 3, so the two change together.
int CImageCaptureWrapper::SelectSifInterface(uint64_t camera, int32_t type) {
  VRM_ASSERT(camera < count_);
  auto* old = static_cast<CSensorInterface*>(std::exchange(ownSif_[camera], nullptr));
  interfaces_[camera].devices[3] = nullptr;
  interfaces_[camera].devices[4] = nullptr;
  if (cameras_[camera] != nullptr) {
    cameras_[camera]->AttachDevice(kDeviceSensorInterface, nullptr);
    cameras_[camera]->AttachDevice(kDeviceRawDmaDestination, nullptr);
  }
  delete old;
  // The type is checked after the removal, so a refused type also leaves the camera without its
  // former interface.
  if (type < 0 || type >= kSifTypes) {
    return -1;
  }
  // Type 2 gives a = 0x22B80C000 + 2 x 0x88 = 0x22B80C110 and b = 0x22B90C110.
  const uint64_t a = kSifBase + kSifStride * static_cast<uint64_t>(type);
  const uint64_t b = a + kBankStride;
  const uint64_t channel = firstChannel_ + camera;
  // The test is on the absolute channel, not the camera's index: with a first channel of 2, camera
  // 1 is channel 3 and gets bank a first, while camera 0 gets bank b first.
  const bool straight = channel == 0 || channel == 3;
  char name[vrm::CObject::kNameSize];
  NameAppend(name, "SensorCtrl", static_cast<int>(camera));
  auto* sif = new CSensorInterfaceWexa(name, this, straight ? a : b, straight ? b : a);
  ownSif_[camera] = sif;
  interfaces_[camera].devices[3] = sif;
  interfaces_[camera].devices[4] = sif->OutputDMAGet();
  if (cameras_[camera] != nullptr) {
    cameras_[camera]->AttachDevice(kDeviceSensorInterface, sif);
    cameras_[camera]->AttachDevice(kDeviceRawDmaDestination, sif->OutputDMAGet());
  }
  return 0;
}

void CImageCaptureWrapper::SelectMIPIInterface(uint64_t camera, int32_t mode) {
  VRM_ASSERT(camera < count_);
  // As with the sensor interface, the old receiver is detached before it is deleted, and it goes
  // even when no new one is wanted.
  auto* old = static_cast<CMipiCsi2*>(std::exchange(ownMipi_[camera], nullptr));
  interfaces_[camera].devices[1] = nullptr;
  if (cameras_[camera] != nullptr) {
    cameras_[camera]->AttachDevice(kDeviceMipiReceiver, nullptr);
  }
  delete old;
  if (!MipiReceiverWanted(mode)) {
    return;
  }
  char name[vrm::CObject::kNameSize];
  NameAppend(name, "Mipi", static_cast<int>(camera));
  auto* mipi = new CMipiCsi2_Wexa(name, this, CMipiCsi2_Wexa::kDphyArea0,
                                  CMipiCsi2_Wexa::kControllerArea, kMipiInterrupt);
  ownMipi_[camera] = mipi;
  interfaces_[camera].devices[1] = mipi;
  if (cameras_[camera] != nullptr) {
    cameras_[camera]->AttachDevice(kDeviceMipiReceiver, mipi);
  }
}

int CImageCaptureWrapper::SifInterfaceProperty(uint64_t camera, uint32_t type) {
  CImageCaptureWexaStub* stub = CameraOrNull(camera);
  // The type is unsigned, so a host value of -1 arrives as 0xFFFFFFFF and is refused too. The
  // refusal sends its own answer, whereas the successful path acknowledges nothing here.
  if ((stub != nullptr && stub->IsStreaming()) || type >= static_cast<uint32_t>(kSifTypes)) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  SelectSifInterface(camera, static_cast<int32_t>(type));
  if (stub != nullptr) {
    stub->SifIndexSet(static_cast<int32_t>(type));
  }
  return 0;
}

void CImageCaptureWrapper::FrontEndsDelete() {
  // The loop covers the full arrays, not just count_: unused entries are null, and deleting null
  // does nothing. The exchange leaves null behind, so a second call deletes nothing twice.
  for (uint64_t camera = 0; camera < kMaxCameras; ++camera) {
    delete static_cast<CSensorInterface*>(std::exchange(ownSif_[camera], nullptr));
    delete static_cast<CMipiCsi2*>(std::exchange(ownMipi_[camera], nullptr));
  }
}

}  // namespace irisk
