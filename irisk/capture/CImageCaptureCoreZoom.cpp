// The crops of a camera's zoom record as each frame's metadata carries them to the processing.
//
// The controller's zoom record gives the sensor window (its sensor crop), the output crop and the
// front-end crop. The ISP input crop is the part of the window that holds the sensor's image
// region. Until a record has come, the window is the configuration's picture and each crop the
// whole input (the front-end crop in binned columns).

#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

bool IsSet(const sCIspRect& rect) { return rect.width != 0 || rect.height != 0; }

}  // namespace

void CImageCaptureCore::ZoomCropsTake() {
  if (!zoomPending_) {
    return;
  }
  const bool streamStart = rvsyncCount_ < 0;
  if (zoomStaged_.wholeRecord != 0 && !streamStart) {
    return;
  }
  const sZoomParam& zoom = zoomStaged_;
  if (zoom.wholeRecord != 0 || streamStart || zoom.partChanged[kZoomPartSensorCrop] != 0) {
    zoomUpdate_ =
        zoomUpdate_ || std::memcmp(&sensorWindow_, &zoom.sensorCrop, sizeof zoom.sensorCrop) != 0;
    sensorWindow_ = zoom.sensorCrop;
  }
  if (zoom.wholeRecord != 0 || zoom.partChanged[kZoomPartFrontEndCrop] != 0) {
    outputCrop_ = zoom.frontEndCrop;
  }
  if (zoom.wholeRecord != 0 || zoom.partChanged[kZoomPartFesCrop] != 0) {
    frontEndCrop_ = zoom.fesCrop;
    zoomOutputSize_[0] = static_cast<uint16_t>(zoom.fesOutputWidth);
    zoomOutputSize_[1] = static_cast<uint16_t>(zoom.fesOutputHeight);
  }
  zoomPending_ = false;
}

sCIspRect CImageCaptureCore::IspInputCrop() const {
  const sCIspRect window =
      IsSet(sensorWindow_) ? sensorWindow_ : sCIspRect{0, 0, outputWidth_, outputHeight_};
  const sBTRect& region = dataRegion_;
  if (region.width == 0 || region.height == 0) {
    return {0, 0, window.width, window.height};
  }
  // A window that starts before the image region is cut to the region.
  sCIspRect input{0, 0, window.width, window.height};
  if (window.x < region.x) {
    input.x = region.x - window.x;
    input.width = region.width;
  }
  if (window.y < region.y) {
    input.y = region.y - window.y;
    input.height = region.height;
  }
  return input;
}

void CImageCaptureCore::ZoomCropsToMetadata(sMetaData* meta) const {
  const sCIspRect input = IspInputCrop();
  const uint8_t shift = tuning_ != nullptr ? tuning_->BinningShiftGet(configuration_) : 0;
  meta->algo.inputRect = input;
  meta->algo.frameCrop =
      IsSet(frontEndCrop_) ? frontEndCrop_ : sCIspRect{0, 0, input.width >> shift, input.height};
  meta->algo.rawCrop = IsSet(outputCrop_) ? outputCrop_ : input;
}

void CImageCaptureCore::ZoomSifrSkipRatioUpdate(sMetaData* meta) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return;
  }
  const uint32_t ratio = sensor->SifrSkipRatioGet();
  if (ratio == zoomSifrSkipRatio_) {
    return;
  }
  zoomSifrSkipRatio_ = ratio;
  // A skip ratio means nothing to a configuration without the secondary readout.
  if (ratio > 0 && sensor->IsSifrOnGet(configuration_) == 0) {
    VRM_WARNING("Sensor config %d but sifrSkipRatio %d\n", static_cast<int>(configuration_),
                static_cast<int>(ratio));
    sifrMode_ = 0;
  }
  meta->captureCore.sifrRatioFlag = ratio > 0 ? 1 : 0;
  zoomUpdate_ = true;
}

void CImageCaptureCore::UpdateZoomParamForSif() {
  zoomUpdate_ = false;
  const sCIspRect window =
      IsSet(sensorWindow_) ? sensorWindow_ : sCIspRect{0, 0, outputWidth_, outputHeight_};
  const uint32_t rawHeight = RawHeightGet(window.height);
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  if (mode == nullptr) {
    return;
  }
  const auto width = static_cast<uint16_t>(window.width);
  RawDmaConfigure(mode->pixelFormat, width,
                  static_cast<uint16_t>(rawHeight >> (IsSifrFrameDisableInDMA() ? 1 : 0)));
  auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
  if (interface == nullptr) {
    return;
  }
  interface->Config(width, static_cast<uint16_t>(rawHeight),
                    static_cast<eFEPixelFormat>(mode->pixelFormat));
  interface->ConfigFEPSrcSize(width, static_cast<uint16_t>(dualBank_ ? window.height : rawHeight));
  const sCIspRect input = IspInputCrop();
  interface->Crop(0, 0, static_cast<uint16_t>(input.width), static_cast<uint16_t>(input.height));
  if (tuning_ != nullptr) {
    uint32_t horizontal = 0;
    uint32_t vertical = 0;
    const uint32_t binning = SifBinParamGet(&horizontal, &vertical);
    interface->BinConfig(binning != 0, static_cast<uint16_t>(window.width >> horizontal),
                         static_cast<uint16_t>(window.height >> vertical));
  } else {
    interface->BinConfig(false, width, static_cast<uint16_t>(window.height));
  }
}

}  // namespace irisk
