// The host metadata that the capture core fills in each frame: the header and the frame
// description at RVSync, the exposure, processing, power and split phase-detection sections after
// them, and the focus fields at frame done. The sections lie where the buffer's header says; one
// that the buffer does not list is left alone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CLEDDriver.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint16_t kUnityGain = 256;  // 8.8
constexpr uint32_t kSplitPdChip = 9;  // the chip whose front-end crop follows split PD
constexpr uint32_t kFocusMethodFirst = 1;
constexpr uint32_t kFocusMethodLast = 8;
constexpr uint32_t kFocusStatusLast = 2;  // 0 idle, 1 peak tracking near its end, 2 busy

bool RawInputMode(eStreamingMode mode) {
  return mode == kStreamingRawInput5 || mode == kStreamingRawInput6;
}

void RectPut(uint16_t* to, const sCIspRect& rect) {
  to[0] = static_cast<uint16_t>(rect.x);
  to[1] = static_cast<uint16_t>(rect.y);
  to[2] = static_cast<uint16_t>(rect.width);
  to[3] = static_cast<uint16_t>(rect.height);
}

/// A focus method outside the engine's eight reads as none.
uint32_t FocusMethodOrNone(uint32_t method) {
  return method >= kFocusMethodFirst && method <= kFocusMethodLast ? method : 0;
}

}  // namespace

uint32_t CImageCaptureCore::SensorConfigModeOf(uint32_t configuration) const {
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration) : nullptr;
  if (mode == nullptr) {
    return 0;
  }
  return GetSensorConfigMode(mode->binH, mode->binV,
                             static_cast<uint8_t>(sensor->ConfigBinningModeGet(configuration)),
                             sensor->IsHDRConfiguration(configuration) != 0,
                             sensor->IsNonQudraConfiguration(configuration) != 0, false);
}

void CImageCaptureCore::UpdateHostMetaData(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->Size() < sizeof(sCIspMetaDataShared)) {
    return;
  }
  auto* header = buffer->Data<sCIspMetaDataShared>();
  header->version = kHostMetaVersion;
  header->chipId = static_cast<uint16_t>(ChipIDGet());
  header->frameTimeLow = static_cast<uint32_t>(frameStartTime_);
  header->frameTimeHigh = static_cast<uint32_t>(frameStartTime_ >> 32);
  header->frameCount = static_cast<uint32_t>(rvsyncCount_);
  const CHostMetaBuffer host(header, buffer->Size());
  constexpr uint16_t kMotionFresh = 1;
  static_cast<void>(host.Write(kHostMetaMotion, 0, &kMotionFresh, sizeof kMotionFresh));
  if (hostMeta2_ != nullptr && hostMeta2_->Size() >= sizeof(sCIspMetaDataShared)) {
    const CHostMetaBuffer second(hostMeta2_->Data<sCIspMetaDataShared>(), hostMeta2_->Size());
    static_cast<void>(second.Write(kHostMetaMotion, 0, &kMotionFresh, sizeof kMotionFresh));
  }
  HostInputUpdate(host);
  HostExposureUpdate(host);
  // A buffer that lists the DMA section asks each DMA that wrote for the frame to describe itself
  // there; the raw destination is this core's.
  if (header->sectionOffset[kHostMetaDmaConfig] != 0) {
    if (auto* dma = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination])) {
      static_cast<void>(
          dma->DMAConfigInfoGet(static_cast<uint32_t>(channel_), header, buffer->Size()));
    }
  }
  HostProcessingUpdate(host);
}

void CImageCaptureCore::HostInputUpdate(const CHostMetaBuffer& host) {
  auto* input = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput);
  if (input == nullptr) {
    return;
  }
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  input->channel = static_cast<uint16_t>(channel_);
  input->sensorId = mode != nullptr ? mode->sensorId : 0;
  CDeviceDriver* focus = devices_[kDeviceFocusActuator];
  CDeviceDriver* strobe = devices_[kDeviceStrobe];
  input->focusId = focus != nullptr ? static_cast<uint32_t>(focus->DeviceId()) : 0;
  input->strobeId = strobe != nullptr ? static_cast<uint32_t>(strobe->DeviceId()) : 0;
  input->zero = 0;
  std::memcpy(input->fwVersion, fwVersion, sizeof input->fwVersion);
  std::memcpy(input->fwLinkedTime, fwLinkedTime, sizeof input->fwLinkedTime);
  std::memcpy(input->fwToolChain, fwToolChain, sizeof input->fwToolChain);
  std::memcpy(input->fwRepositories, fwRepositories, sizeof input->fwRepositories);
  input->setfileMainVersion = setfileMainVersion[channel_];
  input->setfileSubVersion = setfileSubVersion[channel_];
  input->frameSkipInterval = static_cast<uint8_t>(frameSkipRequested_);
  input->frameRate = frameRate_;
  if (sensor != nullptr && meta_ != nullptr) {
    // Microseconds: the frame's lines, as its exposure set them, at the sensor's line time.
    input->frameTime = base::SaturatingCast<uint32_t>(
        std::round(sensor->LineTimeGet() * static_cast<float>(meta_->sensorFrameLength)));
  }
  input->sensorModeIndex = static_cast<uint8_t>(configuration_);
  input->firstPixelType = sensorInfo_.firstPixel;
  if (mode != nullptr) {
    // The configuration's output pixels, which a binned mode has already halved from the
    // sensor's: the raw buffer holds lines of this width, and a replay of the frame reads these
    // two back as its width and line count.
    input->rawWidth = static_cast<uint16_t>(sensorWindow_.width);
    input->rawHeight = static_cast<uint16_t>(sensorWindow_.height);
    input->binningH = mode->binH;
    input->binningV = mode->binV;
    input->rawBitDepth =
        static_cast<uint8_t>(RawPixelCountGet(static_cast<eFEPixelFormat>(mode->pixelFormat)));
    input->pixelFormat = static_cast<uint16_t>(mode->pixelFormat);
  }
  if (meta_ != nullptr) {
    const uint64_t format = meta_->formatWord;
    input->packing = static_cast<uint16_t>((format >> format_word::kPackingShift) & 0xF);
    input->rawFormatFlag = static_cast<uint8_t>((format >> format_word::kRawFormatFlagShift) & 1);
    input->companding = static_cast<uint8_t>((format >> format_word::kCompandingShift) & 0xF);
    input->flashLevel = meta_->flash.level;
    input->mainFlashFrame = static_cast<uint8_t>(meta_->flash.mainFlashFrame);
    input->preflashOn = meta_->flash.preflashOn;
  }
  const uint32_t configMode = SensorConfigModeOf(configuration_);
  input->sensorConfigMode = configMode;
  const bool hdr = sensor != nullptr && sensor->IsHDRConfiguration(configuration_) != 0;
  input->hdrRatio = hdr && meta_ != nullptr ? meta_->ae.hdrRatio : kUnityGain;
  input->pedestalGain = meta_ != nullptr ? meta_->pedestalGain : kUnityGain;
  // Whole degrees, and the fraction in 15 bits.
  const float whole = std::floor(sensorTemperature_);
  input->temperatureWhole = static_cast<uint16_t>(base::SaturatingCast<int16_t>(whole));
  input->temperatureFraction =
      base::SaturatingCast<uint16_t>(std::round((sensorTemperature_ - whole) * 0x8000));
  input->timestampFrequency = IspTimestampFrequency();
  input->frameSource = RawInputMode(captureMode_) ? 1 : IsReplaying() ? 2 : 0;
  // The configuration mode's row of the per-mode parameters, with row 0 for what it leaves at zero.
  const uint32_t row = configMode < kConfigurationModes ? configMode : 0;
  for (int k = 0; k < 5; ++k) {
    const float value =
        modeParameters_[row][k] != 0.0f ? modeParameters_[row][k] : modeParameters_[0][k];
    std::memcpy(&input->modeTiming[k], &value, sizeof value);
  }
  if (focus == nullptr && sensor != nullptr) {
    // A fixed-focus module's focal length, 16.16.
    bool valid = false;
    const float length = sensor->GetFixedPinHoleFocalLength(valid);
    input->pinholeFocalLength = base::SaturatingCast<int32_t>(length * 65536.0f);
    input->pinholeValid = valid ? 1 : 0;
    if (hostMeta2_ != nullptr) {
      const CHostMetaBuffer second(hostMeta2_->Data<uint8_t>(), hostMeta2_->Size());
      second.Put(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, pinholeFocalLength),
                 input->pinholeFocalLength);
      second.Put(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, pinholeValid),
                 input->pinholeValid);
    }
  }
  HostInputWindowsUpdate(input);
  HostInputStrobeUpdate(input);
}

void CImageCaptureCore::HostInputWindowsUpdate(sCIspMetaDataSharedInput* input) {
  const uint8_t shift = tuning_ != nullptr ? tuning_->BinningShiftGet(configuration_) : 0;
  input->tuningShift = shift;
  // The front end's crop within the output crop, then the scaler's output size; on the split-PD
  // chip a split-PD zoom crops to the split-PD window.
  sCIspRect frontEnd = FrontEndCropInForce(shift);
  if (meta_ != nullptr && zoom_.splitPdZoom != 0 && ChipIDGet() == kSplitPdChip) {
    const uint32_t* roi = meta_->splitPdRoi;
    frontEnd = {roi[0] >> shift, roi[1], roi[2] >> shift, roi[3]};
  }
  frontEnd.x += outputCrop_.x;
  frontEnd.y += outputCrop_.y;
  RectPut(input->window, frontEnd);
  input->window[4] = outputSize_[0];
  input->window[5] = outputSize_[1];
  RectPut(input->outputCrop, outputCrop_);
  RectPut(input->ispInputCrop, ispInputCrop_);
  // The raw-input modes read no sensor.
  if (!RawInputMode(captureMode_)) {
    RectPut(input->sensorWindow, sensorWindow_);
  }
}

void CImageCaptureCore::HostInputStrobeUpdate(sCIspMetaDataSharedInput* input) {
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  if (strobe == nullptr || meta_ == nullptr) {
    return;
  }
  // The strobe lights the frame: its exposure asks for it, or the flash sequence pre-flashes or
  // fires the main flash on it.
  const bool lit =
      meta_->ae.strobeOn != 0 || meta_->flash.preflashOn != 0 || meta_->flash.mainFlashFrame != 0;
  if (!lit) {
    return;
  }
  strobe->StrobeCurrentGet(&input->strobeCurrent[0], &input->strobeCurrent[1]);
  input->preflashCct = strobe->PreFlashCCTEstimateGet();
}

void CImageCaptureCore::HostExposureUpdate(const CHostMetaBuffer& host) {
  auto* exposure = host.SectionAs<sCIspMetaDataSharedAE>(kHostMetaExposure);
  if (meta_ == nullptr || exposure == nullptr) {
    return;
  }
  // The exposure that the sensor was given for this frame, and the digital gain that the
  // processing adds to it, black-level compensation included.
  const sAEMetaData& ae = meta_->ae;
  constexpr uint32_t kRawInputGainLimit = 65280;
  const uint32_t total = std::min<uint32_t>(
      base::DivideOrZero(uint32_t{meta_->pedestalGain} * ae.ispGain, uint32_t{kUnityGain}),
      RawInputMode(captureMode_) ? kRawInputGainLimit : UINT16_MAX);
  exposure->exposureTimeUs = ae.exposureTimeUs;
  exposure->analogGain = ae.analogGain;
  exposure->totalDigitalGain = static_cast<uint16_t>(total);
  exposure->sensorDigitalGain = ae.sensorDigitalGain;
  exposure->totalDigitalGain32 = total;
  exposure->bracketing = ae.bracketing;
  exposure->bracketIndex = ae.bracketIndex;
  exposure->bracketLast = ae.bracketLast;
  exposure->bracketAux = ae.bracketAux;
  if (ae.bracketing != 0 && (DebugFlags() & kDebugBracketing) != 0) {
    vrm::CLogger::Print(
        "BKTLOG:ch %zu:# %u, bkt (%d, %d, %d, %d, %d), fps %.2f, sifrSkipRatio %d\n",
        static_cast<size_t>(channel_), static_cast<unsigned>(meta_->frameCount),
        static_cast<int>(ae.bracketing), static_cast<int>(ae.bracketIndex),
        static_cast<int>(ae.bracketFirst), static_cast<int>(ae.bracketLast),
        static_cast<int>(ae.bracketAux), static_cast<double>(frameRate_) / kUnityGain,
        static_cast<int>(ae.sifrActive));
  }
  // A frame that the main flash lights, as the flash sequence marks it.
  if (meta_->flash.mainFlashFrame != 0) {
    CImageSensor* sensor = Sensor();
    const float lineTime = sensor != nullptr ? sensor->LineTimeGet() : 0.0f;
    vrm::CLogger::Print(
        "Flash:ch %zu:%u:\t\t exp=%d (%dus),v %fus, ag 0x%x, dg 0x%x, sdg 0x%x,flash# %u %u\n",
        static_cast<size_t>(channel_), static_cast<unsigned>(meta_->frameCount),
        static_cast<int>(ae.exposureClocks), static_cast<int>(ae.exposureTimeUs),
        static_cast<double>(lineTime), static_cast<unsigned>(ae.analogGain),
        static_cast<unsigned>(ae.ispGain), static_cast<unsigned>(ae.sensorDigitalGain),
        static_cast<unsigned>(meta_->flash.frameCount), static_cast<unsigned>(meta_->flash.tag));
  }
}

void CImageCaptureCore::HostProcessingUpdate(const CHostMetaBuffer& host) {
  if (auto* raw = host.SectionAs<sCIspMetaDataSharedRawProcessing>(kHostMetaRawProcessing)) {
    if (meta_ != nullptr) {
      raw->whiteLevel = meta_->captureCore.whiteLevelGain;
    }
    constexpr uint16_t kWhiteLevelPair = 2112;
    raw->whiteLevelPair = kWhiteLevelPair;
    if (!RawInputMode(captureMode_)) {
      raw->tuningFlag = blackFromTuning_ ? 1 : 0;
    }
  }
  constexpr uint32_t kScaledCalibrationWord = 4103;
  host.Put(kHostMetaScaledCalibration, 0, kScaledCalibrationWord);
  HostPowerUpdate(host);
  if (uint8_t* slaves = host.Locate(kHostMetaSlaves, 0, kHostMetaSectionBytes[kHostMetaSlaves])) {
    std::memset(slaves, 0, kHostMetaSectionBytes[kHostMetaSlaves]);
  }
  // The status LED follows the ambient light that the exposure loop measured for this frame.
  if (ledDriver_ != nullptr && meta_ != nullptr) {
    ledDriver_->setAmbientLux(meta_->ae.luxLevel);
    ledDriver_->updateLED();
  }
  // The calibration's carried value and its optical centre in this configuration's pixels.
  static_cast<void>(host.Write(kHostMetaTiming, 0, cameraCalData_, sizeof cameraCalData_));
  HostSplitPdUpdate(host);
}

void CImageCaptureCore::HostPowerUpdate(const CHostMetaBuffer& host) {
  auto* power = host.SectionAs<sCIspMetaDataSharedPower>(kHostMetaPower);
  if (power == nullptr) {
    return;
  }
  CPowerSupply* supply = CPowerSupply::instance;
  sPowerSupplyMeasurements reading{.request = powerWord_, .values = {}};
  std::copy(std::begin(powerValues_), std::end(powerValues_), reading.values);
  // The supply answers false when it has read.
  if (supply == nullptr || supply->MeasurementsReadGet(&reading)) {
    power->valid = 0;
    return;
  }
  powerWord_ = reading.request;
  std::copy(std::begin(reading.values), std::end(reading.values), powerValues_);
  constexpr uint32_t kPowerRead = 0x11000;
  const uint32_t word = kPowerRead;
  std::memcpy(power, &word, sizeof word);
  power->frameTime[0] = static_cast<uint32_t>(frameStartTime_);
  power->frameTime[1] = static_cast<uint32_t>(frameStartTime_ >> 32);
  // Toward zero, held to 32 bits.
  const auto fixed = [](float value, float scale) {
    return base::SaturatingCast<int32_t>(std::trunc(value * scale));
  };
  for (int k = 0; k < 4; ++k) {
    power->temperature[k] = fixed(powerValues_[k], 32.0f);
    power->power[k] = fixed(powerValues_[4 + k], 10000.0f);
  }
}

void CImageCaptureCore::HostSplitPdUpdate(const CHostMetaBuffer& host) {
  auto* split = host.SectionAs<sCIspMetaDataSharedSplitPD>(kHostMetaSplitPd);
  if (split == nullptr || meta_ == nullptr) {
    return;
  }
  const sMetaData& record = *meta_;
  split->enabled = splitPdEnabled_ ? 1 : 0;
  std::copy(std::begin(record.splitPdRoi), std::end(record.splitPdRoi), split->region);
  split->kind = static_cast<int16_t>(record.splitPdDense[0]);
  split->rowStride = static_cast<uint16_t>(record.splitPdStride);
  split->descriptorBytes[0] = record.splitPdFactor;
  split->descriptorBytes[1] = record.splitPdDense[1];
  if ((DebugFlags() & kDebugSplitPd) != 0) {
    CImageSensor* sensor = Sensor();
    const sCImageSensorConfig* mode =
        sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
    const uint32_t bits =
        mode != nullptr ? RawPixelCountGet(static_cast<eFEPixelFormat>(mode->pixelFormat)) : 0;
    vrm::CLogger::Print(
        "%s SplitPD Host Meta[%d]: %s ROI {%d, %d, %d, %d}, RAW1%d stride %d, {%d %x}\n", Name(),
        static_cast<int>(record.frameCount), splitPdEnabled_ ? "on" : "off",
        static_cast<int>(split->region[0]), static_cast<int>(split->region[1]),
        static_cast<int>(split->region[2]), static_cast<int>(split->region[3]),
        static_cast<int>(bits % 10), static_cast<int>(split->rowStride),
        static_cast<int>(split->descriptorBytes[0]),
        static_cast<unsigned>(split->descriptorBytes[1]));
  }
}

void CImageCaptureCore::UpdateHostMetaDataForFocus(vrm::CBuffer* buffer) {
  if (buffer == nullptr || Sensor() == nullptr) {
    return;
  }
  const uint32_t word = focusRecord_.targetPosition;
  for (vrm::CBuffer* target : {buffer, hostMeta2_}) {
    if (target != nullptr) {
      const CHostMetaBuffer host(target->Data<uint8_t>(), target->Size());
      static_cast<void>(host.Write(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, focusWord),
                                   &word, sizeof word));
    }
  }
  const CHostMetaBuffer host(buffer->Data<uint8_t>(), buffer->Size());
  auto* section = host.SectionAs<sCIspMetaDataSharedAF>(kHostMetaFocus);
  if (section == nullptr) {
    return;
  }
  // Only values that the focus engine can report pass; a status out of range keeps the last.
  section->focusingMethod = FocusMethodOrNone(focusRecord_.afFocusingMethod);
  section->lastFocusingMethod = FocusMethodOrNone(focusRecord_.afLastFocusingMethod);
  if (focusRecord_.afStatus <= kFocusStatusLast) {
    section->focusStatus = focusRecord_.afStatus;
  }
}

}  // namespace irisk
