// A camera's zoom: the record of crops and sizes that the controller sends, and what each frame
// makes of it.
//
// The record is merged part by part into the core's own copy, each part with its change flag; a
// record marked whole waits for the next streaming start instead. At the first frame and at each
// frame start the core takes the flagged parts: a new sensor window goes to the sensor as its
// readout window at once, and to the raw DMA and the sensor interface at the next frame sync, so
// the frame after the one under way is the first to carry it. The record written at a frame start
// is that next frame's, and takes its crops; the processing-window service gets the frame's whole
// geometry.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kSplitPdChip = 9;                    // the chip whose output follows split PD
constexpr uint32_t kCurrentConfiguration = 0xFFFFFFFF;  // the sensor's own configuration
constexpr uint32_t kProcWindowCropMask = 0x83BF;
constexpr uint32_t kProcWindowSizeMask = 0x11F;
constexpr uint64_t kTicksPerMicrosecond = 6;

bool IsSet(const sCIspRect& rect) { return rect.width != 0 || rect.height != 0; }

/// The part of `window` that holds the sensor's image region: a window that starts before the
/// region is cut to it, one that starts inside it is taken from its own origin.
sCIspRect InputCropOf(const sCIspRect& window, const sBTRect& region) {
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

/// A sensor coordinate: a window that the margins would move before the sensor's origin starts
/// at the origin.
uint16_t SensorCoordinate(int64_t value) {
  return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
}

}  // namespace

void CImageCaptureCore::ProcessZoomUpdate(const sZoomParam* zoom) {
  if (zoom->wholeRecord != 0) {
    zoomStaged_ = *zoom;
    zoomPending_ = true;
    return;
  }
  const uint8_t* flags = zoom->partChanged;
  sZoomParam& active = zoom_;
  if (flags[kZoomPartSensorCrop] != 0) {
    active.sensorCrop = zoom->sensorCrop;
    zoomWindowFromHost_ = true;
  }
  if (flags[kZoomPartFrontEndCrop] != 0) {
    active.frontEndCrop = zoom->frontEndCrop;
  }
  if (flags[kZoomPartFesCrop] != 0) {
    active.fesCrop = zoom->fesCrop;
    active.fesOutputWidth = zoom->fesOutputWidth;
    active.fesOutputHeight = zoom->fesOutputHeight;
  }
  if (flags[kZoomPartBesCrops] != 0) {
    std::memcpy(active.besCrops, zoom->besCrops, sizeof active.besCrops);
    active.previewCrop2 = zoom->previewCrop2;
    std::memcpy(active.residualCrops, zoom->residualCrops, sizeof active.residualCrops);
  }
  if (flags[kZoomPartYccCrops] != 0) {
    active.yccCrop = zoom->yccCrop;
    active.previewCrop4 = zoom->previewCrop4;
  }
  if (flags[kZoomPartFaceDetection] != 0) {
    active.fdWindow = zoom->fdWindow;
    std::memcpy(active.fdParams, zoom->fdParams, sizeof active.fdParams);
  }
  for (uint8_t part = kZoomPartSensorCrop; part <= kZoomPartFaceDetection; ++part) {
    if (flags[part] != 0) {
      active.partChanged[part] = 1;
    }
  }
  // The cascade's sizes and crops are read at every frame: they need no flag of their own.
  if (flags[kZoomPartCascadeSizes] != 0) {
    std::memcpy(active.cascadeScaledSizes, zoom->cascadeScaledSizes,
                sizeof active.cascadeScaledSizes);
  }
  if (flags[kZoomPartCascadeCrops] != 0) {
    std::memcpy(active.cascadeInnerCrops, zoom->cascadeInnerCrops, sizeof active.cascadeInnerCrops);
  }
  active.splitPdZoom = zoom->splitPdZoom;
  std::memcpy(active.pendingOutputFactors, zoom->pendingOutputFactors,
              sizeof active.pendingOutputFactors);
  active.yccZoom = zoom->yccZoom;
  active.sequence = zoom->sequence;
}

void CImageCaptureCore::ZoomStagedApply() {
  if (!zoomPending_) {
    return;
  }
  sZoomParam merged = zoomStaged_;
  merged.wholeRecord = 0;
  ProcessZoomUpdate(&merged);
  zoomPending_ = false;
}

void CImageCaptureCore::InitProcWindow(uint16_t width, uint16_t height) {
  const sCIspRect whole{0, 0, width, height};
  zoom_.partChanged[kZoomPartSensorCrop] = 1;
  zoom_.sensorCrop = whole;
  zoomWindowFromHost_ = false;
  sensorWindow_ = whole;
  ispInputCrop_ = InputCropOf(whole, dataRegion_);
  outputCrop_ = {0, 0, ispInputCrop_.width, ispInputCrop_.height};
  zoom_.frontEndCrop = outputCrop_;
  zoom_.besCrops[0] = zoom_.besCrops[1] = zoom_.previewCrop2 = whole;
  for (sZoomSize& size : zoom_.cascadeScaledSizes) {
    size = {width, height};
  }
  zoom_.yccCrop = zoom_.previewCrop4 = whole;
  for (sCIspRect& crop : zoom_.residualCrops) {
    crop = whole;
  }
  zoomWindow_ = {0, 0, 1000, 1000};
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr || channel_ >= CProcWindowService::kMaxChannels) {
    return;
  }
  const auto channel = static_cast<uint8_t>(channel_);
  service->ISPInputCropSet(channel, &ispInputCrop_);
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  service->SensorCfgSet(channel, eLensType{}, width, height, mode != nullptr && mode->binH != 0,
                        mode != nullptr && mode->binV != 0);
}

void CImageCaptureCore::UpdateZoomParam() { UpdateZoomParamOf(meta_); }

sCIspRect CImageCaptureCore::FrontEndCropInForce(uint8_t shift) const {
  // Until the host sets one, the front end takes the whole ISP input, in binned columns.
  return IsSet(frontEndCrop_) ? frontEndCrop_
                              : sCIspRect{0, 0, ispInputCrop_.width >> shift, ispInputCrop_.height};
}

void CImageCaptureCore::UpdateZoomParamOf(sMetaData* meta) {
  CImageSensor* sensor = Sensor();
  if (meta == nullptr || sensor == nullptr) {
    return;
  }
  sMetaData& record = *meta;
  sMetaAlgoInputs& algo = record.algo;
  const uint8_t shift = tuning_ != nullptr ? tuning_->BinningShiftGet(configuration_) : 0;
  const sCIspRect windowBefore = algo.rawCrop;

  if (!IsSet(algo.rawCrop)) {
    algo.rawCrop = zoom_.frontEndCrop;
  }
  record.splitPdZoom = zoom_.splitPdZoom;

  const sCImageSensorConfig* mode = sensor->ConfigGet(configuration_);
  const bool sifrOn = sensor->IsSifrOnGet(configuration_) != 0;
  sensor->ImageDataRegionGet(configuration_, &dataRegion_);
  if (mode != nullptr) {
    record.exposure.imageWidth = mode->width;
    record.exposure.imageHeight = sifrOn ? dataRegion_.height : mode->height;
  }

  const uint32_t metaRatio = record.ae.sifrActive;
  const bool ratioMoved = metaRatio != zoomSifrSkipRatio_;
  if (zoom_.partChanged[kZoomPartSensorCrop] != 0 ||
      (sifrOn && ratioMoved && sensor->IsSifrSeparateGet() != 0) || rvsyncCount_ <= 0) {
    sensorWindow_ = zoom_.sensorCrop;
    const sCIspRect& w = sensorWindow_;
    uint16_t x0 = 0;
    uint16_t y0 = 0;
    uint16_t mx = 0;
    uint16_t my = 0;
    sensor->ReadOutOffsetGet(&x0, &y0, kCurrentConfiguration);
    sensor->SensorDigitalCropGet(&mx, &my);
    const uint16_t left = SensorCoordinate(int64_t{x0} + w.x - mx);
    const uint16_t top = SensorCoordinate(int64_t{y0} + w.y - my);
    sensor->ReadOutSizeSet(true, left, SensorCoordinate(int64_t{x0} + w.x + w.width - 1), top,
                           SensorCoordinate(int64_t{y0} + w.y + w.height - 1),
                           static_cast<uint16_t>(w.height), false);
    // The frame window: the readout's origin, and at most the window with its margins.
    record.ae.frameRect[0] = left;
    record.ae.frameRect[1] = top;
    record.ae.frameRect[2] = static_cast<uint16_t>(
        std::min<uint32_t>(record.exposure.imageWidth, w.width + uint32_t{mx}));
    record.ae.frameRect[3] = static_cast<uint16_t>(
        std::min<uint32_t>(record.exposure.imageHeight, w.height + uint32_t{my}));
    const uint32_t rawHeight = RawHeightGet(w.height);
    if (ratioMoved) {
      zoomSifrSkipRatio_ = metaRatio;
      // A skip ratio means nothing to a configuration without the secondary readout.
      if (metaRatio > 0 && !sifrOn) {
        VRM_WARNING("Sensor config %d but sifrSkipRatio %d\n", static_cast<int>(configuration_),
                    static_cast<int>(metaRatio));
        sifrMode_ = 0;
      }
      record.captureCore.sifrRatioFlag = metaRatio > 0 ? 1 : 0;
    }
    ispInputCrop_ = InputCropOf(w, dataRegion_);
    outputSize_[0] = static_cast<uint16_t>(ispInputCrop_.width);
    outputSize_[1] = static_cast<uint16_t>(rawHeight);
    zoomUpdate_ = true;
    zoom_.partChanged[kZoomPartSensorCrop] = 0;
  }
  // The record is the one of the frame that the next frame sync arms, with the window taken now.
  algo.frameCrop = FrontEndCropInForce(shift);
  algo.inputRect = ispInputCrop_;
  std::memcpy(record.pdaf.sensorCrop, &sensorWindow_, sizeof record.pdaf.sensorCrop);

  if (zoom_.partChanged[kZoomPartFrontEndCrop] != 0) {
    outputCrop_ = zoom_.frontEndCrop;
    algo.rawCrop = outputCrop_;
  }
  if (zoom_.partChanged[kZoomPartFesCrop] != 0) {
    frontEndCrop_ = zoom_.fesCrop;
    outputSize_[0] = static_cast<uint16_t>(zoom_.fesOutputWidth);
    outputSize_[1] = static_cast<uint16_t>(zoom_.fesOutputHeight);
    // A size without a crop still takes the whole input.
    algo.frameCrop = FrontEndCropInForce(shift);
  }
  if (outputSize_[0] == 0 && outputSize_[1] == 0) {
    outputSize_[0] = static_cast<uint16_t>(frontEndCrop_.width);
    outputSize_[1] = static_cast<uint16_t>(frontEndCrop_.height);
  }
  if (zoom_.splitPdZoom != 0 && ChipIDGet() == kSplitPdChip) {
    outputSize_[0] = static_cast<uint16_t>(record.splitPdRoi[2] >> shift);
    outputSize_[1] = static_cast<uint16_t>(record.splitPdRoi[3]);
  }
  algo.frontScalerOutputSize = outputSize_[0] | uint32_t{outputSize_[1]} << 16;

  if (zoom_.partChanged[kZoomPartFaceDetection] != 0) {
    const sBTRect& fd = zoom_.fdWindow;
    record.fd.cropPresent = 1;
    record.fd.crop[0] = static_cast<uint16_t>(fd.x);
    record.fd.crop[1] = static_cast<uint16_t>(fd.y);
    record.fd.crop[2] = static_cast<uint16_t>(fd.width);
    record.fd.crop[3] = static_cast<uint16_t>(fd.height);
    record.fd.preOutputWidth = static_cast<uint16_t>(zoom_.fdParams[0]);
    record.fd.preOutputHeight = static_cast<uint16_t>(zoom_.fdParams[1]);
  }
  std::memcpy(record.zoomOutputFactors, zoom_.pendingOutputFactors,
              sizeof record.zoomOutputFactors);
  record.zoomSequence = zoom_.sequence;
  record.previewScaler = previewScaler_;
  zoom_.partChanged[kZoomPartBesCrops] = 0;
  zoom_.partChanged[kZoomPartYccCrops] = 0;
  zoom_.partChanged[kZoomPartFaceDetection] = 0;

  UpdateProcWindow();
  SplitPdZoomUpdate(&record, std::memcmp(&windowBefore, &algo.rawCrop, sizeof windowBefore) != 0,
                    shift);
}

void CImageCaptureCore::UpdateProcWindow() {
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr || meta_ == nullptr || channel_ >= CProcWindowService::kMaxChannels) {
    return;
  }
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  crops[PROC_WINDOW_CROP_RAW] = sensorWindow_;
  crops[PROC_WINDOW_CROP_ISP_INPUT] = outputCrop_;
  const uint8_t shift = tuning_ != nullptr ? tuning_->BinningShiftGet(configuration_) : 0;
  crops[PROC_WINDOW_CROP_FES] = FrontEndCropInForce(shift);
  crops[PROC_WINDOW_CROP_SCL0] = zoom_.besCrops[0];
  crops[PROC_WINDOW_CROP_SCL1] = zoom_.besCrops[1];
  crops[PROC_WINDOW_CROP_CAPTURE] = zoom_.previewCrop2;
  crops[PROC_WINDOW_CROP_YCC0] = zoom_.yccCrop;
  crops[PROC_WINDOW_CROP_YCC1] = zoom_.previewCrop4;
  crops[PROC_WINDOW_CROP_SCL3] = zoom_.fdWindow;
  // With the cascade, output 1 is cut from output 0's scaled image.
  crops[PROC_WINDOW_CROP_SCL0_OUTPUT] = zoom_.cascadeInnerCrops[1];
  sizes[PROC_WINDOW_SIZE_SENSOR] = {meta_->exposure.imageWidth, meta_->exposure.imageHeight};
  sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = {outputSize_[0], outputSize_[1]};
  // The scalers' outputs: the cascade's scaled sizes with the cascade, else each output's own.
  for (unsigned k = 0; k < 3; ++k) {
    sizes[PROC_WINDOW_SIZE_SCL0 + k] =
        zoom_.splitPdZoom != 0
            ? sRectSize{zoom_.cascadeScaledSizes[k].width, zoom_.cascadeScaledSizes[k].height}
            : sRectSize{zoom_.residualCrops[k].width, zoom_.residualCrops[k].height};
  }
  // The face detector's scaler: its window above and its output size.
  sizes[PROC_WINDOW_SIZE_SCL3] = {zoom_.fdParams[0], zoom_.fdParams[1]};
  const bool processing = shift != 0;
  service->ProcWindowSet(static_cast<uint8_t>(channel_),
                         static_cast<uint32_t>(std::max(rvsyncCount_, int32_t{0})), crops, sizes,
                         true, kProcWindowCropMask, kProcWindowSizeMask, kVisionPipe0FromScaler0,
                         kPdeBesideVisionResize, zoom_.splitPdZoom != 0, processing, true, true);
}

void CImageCaptureCore::SplitPdZoomUpdate(sMetaData* meta, bool windowChanged, uint8_t shift) {
  CImageSensor* sensor = Sensor();
  if ((sidebandFlags_ & ~kSidebandStreaming) == 0 || sensor == nullptr) {
    return;
  }
  if (windowChanged) {
    sensor->SplitPDCropSet(
        static_cast<uint16_t>(meta->splitPdRoi[0]), static_cast<uint16_t>(meta->splitPdRoi[1]),
        static_cast<uint16_t>(meta->splitPdRoi[2]), static_cast<uint16_t>(meta->splitPdRoi[3]));
    if (splitPdEnabled_) {
      sensor->SplitPDEnable(true);
    }
  } else if (splitPdEnabled_ && sensor->SplitPDOnGet() == 0) {
    sensor->SplitPDEnable(true);
  } else if (!splitPdEnabled_ && sensor->SplitPDOnGet() != 0) {
    sensor->SplitPDEnable(false);
  }
  if (!splitPdEnabled_) {
    return;
  }
  sSensorSplitPDInfo info{};
  if (sensor->SplitPDInfoGet(&info)) {
    const uint64_t now = IspTimeCodeGet();
    meta->splitPdTimeUs = static_cast<uint32_t>(now / kTicksPerMicrosecond);
    meta->splitPdDense[0] = info.mode;
    meta->splitPdDense[1] = info.flags;
    meta->splitPdFactor = static_cast<uint8_t>(1u << shift);
    const uint32_t width = info.x1 >= info.x0 ? uint32_t{info.x1} - info.x0 + 1 : 0;
    const uint32_t height = info.y1 >= info.y0 ? uint32_t{info.y1} - info.y0 + 1 : 0;
    meta->splitPdRoi[0] = info.x0;
    meta->splitPdRoi[1] = info.y0;
    meta->splitPdRoi[2] = width;
    meta->splitPdRoi[3] = height;
    meta->splitPdWidth = width;
    meta->splitPdHeight = height;
    meta->splitPdStride = info.values[0];
  }
  if ((DebugFlags() & kDebugSplitPd) != 0) {
    vrm::CLogger::Print("%s SplitPD zoom: Frame[%d] @%lld. rv %lld fv %lld\n", Name(),
                        static_cast<int>(meta->frameCount),
                        static_cast<long long>(IspTimeCodeGet() / kTicksPerMicrosecond),
                        static_cast<long long>(rvsyncTime_ / kTicksPerMicrosecond),
                        static_cast<long long>(frameDoneTime_ / kTicksPerMicrosecond));
  }
}

void CImageCaptureCore::SplitPdSwitch() {
  CImageSensor* sensor = Sensor();
  if ((sidebandFlags_ & ~kSidebandStreaming) == 0 || sensor == nullptr) {
    return;
  }
  const auto us = [](uint64_t ticks) {
    return static_cast<unsigned long long>(ticks / kTicksPerMicrosecond);
  };
  if (splitPdRequest_ == 1) {
    const uint32_t result = sensor->SplitPDEnable(false);
    splitPdRequest_ = 0;
    splitPdEnabled_ = false;
    vrm::CLogger::Print("Disable SplitPD: %d @%llu %llu (%llu, %llu)\n", static_cast<int>(result),
                        us(splitPdRequestTime_), us(IspTimeCodeGet()), us(rvsyncTime_),
                        us(frameDoneTime_));
  } else if (splitPdRequest_ == 3 && !IsReplaying()) {
    const uint32_t result = sensor->SplitPDEnable(true);
    if (result == 0) {
      splitPdEnabled_ = true;
      splitPdRequest_ = 2;
      sidebandFlags_ |= kSidebandSplitPdEnabled;
    }
    vrm::CLogger::Print("Enable SplitPD: %d @%llu %llu (%llu, %llu)\n", static_cast<int>(result),
                        us(splitPdRequestTime_), us(IspTimeCodeGet()), us(rvsyncTime_),
                        us(frameDoneTime_));
  }
}

void CImageCaptureCore::UpdateZoomParamForSif() {
  zoomUpdate_ = false;
  const sCIspRect& window = sensorWindow_;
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
  interface->Crop(0, 0, static_cast<uint16_t>(ispInputCrop_.width),
                  static_cast<uint16_t>(ispInputCrop_.height));
  SifBinConfig(interface, width, static_cast<uint16_t>(window.height));
}

}  // namespace irisk
