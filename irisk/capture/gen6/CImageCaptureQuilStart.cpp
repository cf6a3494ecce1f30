// How the capture filter brings a camera from configured to streaming and back: the sensor, the
// receiver and the raw DMA for a configuration, the stream's start alone or as a synchronised
// slave, the per-frame input modes, receiver-error recovery, the stop, and the binning and
// sideband-stream operations.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/black_level.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {

using base::DivideOrZero;

namespace {

/// The raw DMA's format for each raw pixel format index; -1 where there is none.
constexpr int32_t kDmaFormatOfRaw[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};
/// The sideband data identifier of each channel.
constexpr uint32_t kSidebandIdOfChannel[6] = {32, 33, 0, 0, 34, 35};

// The marks bracket a start. 327 comes on entry to CaptureDataStartExecute, 328 once the rails and
// the readout are set, 329 when configuring ends and 330 at the end of StartStreaming. A start
// that finds no sensor or no configuration leaves 327 alone.
enum eStartTrace : uint32_t {
  kTraceStart = 327,
  kTraceConfigured = 328,
  kTraceStartDone = 329,
  kTraceStreaming = 330,
};

constexpr uint32_t kInterfaceLpdp = 1;
constexpr uint32_t kInterfaceMipi = 0;
constexpr uint32_t kSyncSlave = 2;
constexpr uint32_t kSyncTofInternal = 4;
// A gain of 1.0 in fixed point with eight fraction bits, so 512 is a gain of 2.
constexpr uint16_t kUnity = 256;
constexpr uint16_t kFrameRequestCapture = 14;
constexpr uint32_t kRawFormatIndex = 3;
constexpr uint32_t kStreamModeNoBinning = 3;
constexpr uint32_t kProjectorTimerPeriod = 11000000;
constexpr int kSidebandEntries = 3;

}  // namespace

// The bound check keeps the read inside the table. Index 4 gives 9, while index 5 and every index
// from 16 up give -1.
int32_t CImageCaptureQuil::DmaPixelFormatOf(uint32_t rawIndex) {
  return rawIndex < 16 ? kDmaFormatOfRaw[rawIndex] : -1;
}

// The rate has eight fraction bits, and the shift drops them, so 58.9 frames per second still
// counts as 58 and takes the longer window. The window times the pixel rate gives clocks, and
// dividing by the line length gives lines: at 30 frames per second, 600 MHz and 5000 clocks a
// line, 9651600 clocks make 1930 lines.
uint32_t CImageCaptureQuil::SifrReadoutLines(uint16_t frameRate, uint32_t pixelRate,
                                             uint16_t lineLength) {
  // Above 58 frames per second the secondary readout has 7.8 ms, else 16.086 ms.
  const double window = (frameRate >> 8) > 58 ? 0.0078 : 0.016086;
  return static_cast<uint32_t>(
      DivideOrZero<uint64_t>(static_cast<uint64_t>(window * pixelRate), lineLength));
}

// Channels 2 and 3 give 0, just as a channel past the table does, so 0 means that the channel has
// no identifier. Channel 4 gives 34.
uint32_t CImageCaptureQuil::SidebandIdOf(uint64_t channel) {
  return channel < 6 ? kSidebandIdOfChannel[channel] : 0;
}

int32_t CImageCaptureQuil::DmaPixelFormat() const {
  // The narrowing to eight bits cuts off the fields that lie above the pixel format in the packed
  // word. Without it they would push the index past the table and the result would be -1.
  return DmaPixelFormatOf(static_cast<uint8_t>(formatWord_ >> format_word::kPixelFormatShift));
}

uint32_t CImageCaptureQuil::SensorPixelFormat() const {
  const sCImageSensorConfig* mode = SensorConfig();
  return mode != nullptr ? mode->pixelFormat : 0;
}

// Without the preparation task the whole configuration is finished when this returns. The result
// of the direct call is dropped, so a caller learns from capturePrep_ that the run has ended, not
// whether it succeeded.
void CImageCaptureQuil::CaptureDataStart(unsigned rateOffset, bool restart) {
  if (!useCapturePrepTask_) {
    CaptureDataStartExecute(rateOffset, restart);
    return;
  }
  CapturePrepStart(rateOffset, restart);
}

// Configures everything up to, but not including, the sensor's streaming, which StartStreaming
// begins. A restart leaves out the readout and focus steps and goes through the sensor, link,
// rate, exposure and interface steps again.
int CImageCaptureQuil::CaptureDataStartExecute(unsigned rateOffset, bool restart) {
  std::memset(startStatistics_, 0, sizeof startStatistics_);
  std::memset(pauseLengths_, 0, sizeof pauseLengths_);
  TraceEventMark(kTraceStart);
  if (sensor_ == nullptr) {
    // Set on each way out, the failing ones included, so "done" says only that the run is over.
    capturePrep_ = kQuilTaskDone;
    return -1;
  }
  const sCImageSensorConfig* mode = sensor_->ConfigGet(configuration_);
  if (mode == nullptr) {
    capturePrep_ = kQuilTaskDone;
    return -1;
  }
  floodFrameRequest_ = false;
  // Every start, a recovery's too, switches the channel's rails on and waits for the supply,
  // whatever the supply's record says of them.
  SensorPowerOn();
  if (!restart) {
    StartReadoutConfigure(*mode);
  }
  TraceEventMark(kTraceConfigured);
  StartSensorConfigure();
  const uint32_t interface = sensor_->InterfaceType();
  StartLinkConfigure(*mode, interface);
  if (!restart && focus_ != nullptr) {
    FocusInit();
  }
  // Written after StartSensorConfigure, which compares the old value with the wanted configuration
  // to decide whether the sensor must be programmed.
  appliedConfiguration_ = static_cast<int32_t>(configuration_);
  sensor_->OutputSizeSet(mode->width, mode->height);
  // The rate comes before the exposure because StartExposureSet needs it to work out the secondary
  // readout's lines.
  const uint16_t rate = StartFrameRateSet(*mode);
  if (interface == kInterfaceMipi) {
    MipiLinkStart(*mode, rateOffset);
  }
  StartExposureSet(*mode, rate);
  // Cleared only after StartExposureSet has read it, so values saved at a stop serve one start and
  // the next takes its exposure from the usual sources.
  restoreExposure_ = false;
  std::memset(axiErrors_, 0, sizeof axiErrors_);
  missedArmCount_ = 0;
  if (!restart && focus_ != nullptr) {
    FocusStart();
  }
  StartInterfaceConfigure(*mode, interface);
  StartCountersReset(*mode);
  capturePrep_ = kQuilTaskDone;
  TraceEventMark(kTraceStartDone);
  return 0;
}

// Settles the geometry of the stream. sifrActive_ has to be decided before CaptureDataConfig runs,
// since that halves the heights and picks the DMA banks by it.
void CImageCaptureQuil::StartReadoutConfigure(const sCImageSensorConfig& mode) {
  SetOutputSize(&mode, outputWidth_, outputHeight_);
  const bool sifrOn = sensor_->IsSifrOnGet(configuration_) != 0;
  if (sifrOn) {
    sBTRect region = {};
    sensor_->ImageDataRegionGet(configuration_, &region);
    sensorCrop_[0] = region.x;
    sensorCrop_[1] = region.y;
    sensorCrop_[2] = region.width;
    sensorCrop_[3] = region.height;
    sifrMode_ = 1;
    sifrSkipRatio_ = 1;
    // When the system configurator forces the secondary readout, the sensor's skip ratio decides
    // whether it runs. Otherwise the request held in sifrRequest_ does.
    const bool forced =
        CSystemConfigurator::instance != nullptr && CSystemConfigurator::instance->SifrForced();
    sifrActive_ = forced ? sensor_->SifrSkipRatioGet() > 0 : sifrRequest_;
  } else {
    sensorCrop_[0] = sensorCrop_[1] = 0;
    sensorCrop_[2] = mode.width;
    sensorCrop_[3] = mode.height;
    sifrActive_ = false;
  }
  if (auto* sif = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    sif->EnableFEPDualBankWr(sifrActive_);
  }
  // The interface and the raw DMA take the size of the configuration that starts, not that of
  // configuration 0 which the reset left.
  CaptureSizeSet(mode);
  // Reads the width, height and frame size that CaptureSizeSet has just stored, so the two calls
  // can't change places.
  CaptureDataConfig();
  if (auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController])) {
    bus->RegisterVBlankMargin(&CImageCaptureQuil::GetVBlankMarginCallback, this);
  }
  TestMiscUpdate(true);
  ProjectorStart();
}

void CImageCaptureQuil::StartSensorConfigure() {
  sensor_->InputClockSet(SensorInputClockGet(static_cast<uint32_t>(channel_)));
  // The sensor's memory is read at most once while nvmLoaded_ stays set, so later starts don't pay
  // for the transfer again.
  if (nvmLoadRequested_ && !nvmLoaded_) {
    sensor_->NVMDataLoadFromSensor(0, nvmLoadArgument_);
    nvmLoaded_ = true;
  }
  // Programming is skipped only when the filter's record and the sensor's own report both name the
  // wanted configuration. After CaptureDataReset the record is -1, so the sensor is programmed
  // even if it already reports that index.
  if (appliedConfiguration_ != static_cast<int32_t>(configuration_) ||
      sensor_->CurrentConfigGet() != static_cast<int16_t>(configuration_)) {
    sensor_->ConfigSet(configuration_);
    if (meta_ != nullptr) {
      meta_->tone.hdrFlag[0] = sensor_->IsHDRConfiguration(configuration_) != 0 ? 1 : 0;
    }
  }
  // A negative number means no pattern. The pattern is then switched off explicitly, so that one
  // set by an earlier start doesn't carry over into this stream.
  if (testPattern_ >= 0) {
    sensor_->TestPatternSet(static_cast<uint32_t>(testPattern_), true);
  } else {
    sensor_->TestPatternSet(0, false);
  }
  sensor_->CustomSettingsProgram();
  if (TofSequenceExists() && tofHardwareRequest_) {
    TofFrameSeqConfigureHW();
  }
}

// The two link types are brought up at different points. An LPDP link is trained here, unless raw
// frames are replayed, while a MIPI receiver is only reset and given its format; its lanes and
// clock follow in MipiLinkStart, after the frame rate is set.
void CImageCaptureQuil::StartLinkConfigure(const sCImageSensorConfig& mode, uint32_t interface) {
  if (interface == kInterfaceLpdp && !RawReplay()) {
    vrm::CLogger::Print("%s: sensW: %d, sensH: %d\n", Name(), static_cast<int>(mode.width),
                        static_cast<int>(mode.height));
    if (auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver])) {
      lpdp->ResolSet(mode.width, mode.height);
      // The sensor's own link rate, when it names one, is the rate the receiver trains at.
      lpdp->LinkRateOverrideSet(sensor_->LpdpFreqGet(0));
      // Training comes after the size and the rate override, which it depends on, and the
      // receiver's side is started before the sensor's.
      lpdp->LinkTraining(
          static_cast<uint32_t>(channel_), static_cast<uint16_t>(configuration_),
          static_cast<int>(sensor_->GetLPDPChannelAssignment(static_cast<int>(channel_))));
      sensor_->LpdpLinkTraining();
      lpdp->EqualizationWorkaround();
    }
  } else if (interface == kInterfaceMipi) {
    if (CMipiCsi2* mipi = MipiReceiver()) {
      mipi->Reset();
      MipiFormatSet(mode);
    }
  }
}

// Takes the first rate that isn't 0, in the order requested, current, initial, and caps it at the
// configuration's maximum. With no request, a current rate of 15360 (60 frames per second) and a
// maximum of 7680, the sensor gets 7680, which is 30.
uint16_t CImageCaptureQuil::StartFrameRateSet(const sCImageSensorConfig& mode) {
  const uint16_t maximum = mode.maxFrameRate;
  uint16_t* const sources[] = {&requestedFrameRate_, &currentFrameRate_, &initialFrameRate_};
  uint16_t rate = 0;
  for (uint16_t* source : sources) {
    if (*source != 0) {
      rate = std::min(maximum, *source);
      sensor_->FrameRateSet(rate);
      // A requested or initial rate is used up by the start that takes it. The loop ends at the
      // first hit, so an initial rate that was passed over keeps its value for now.
      if (source != &currentFrameRate_) {
        *source = 0;
      }
      break;
    }
  }
  // With no rate from any source, the configuration's own timing gives it. At 480 MHz with 4000
  // clocks a line and 4000 lines, 480000000 * 256 / 16000000 is 7680, or 30.0 frames per second.
  // The product needs 64 bits, and the cap keeps the result within 16.
  if (rate == 0) {
    rate = static_cast<uint16_t>(
        std::min<uint64_t>(DivideOrZero<uint64_t>(uint64_t{mode.pixelRate} * 256,
                                                  uint64_t{mode.lineLength} * mode.frameLength),
                           0xFFFF));
    sensor_->FrameRateSet(rate);
  }
  currentFrameRate_ = rate;
  frameRate_ = rate;
  return rate;
}

// Chooses the first exposure and gains and writes them both to the metadata and to the sensor. The
// exposure time comes from the values saved at the last stop, else from the exposure filter's
// start value, else from the host.
void CImageCaptureQuil::StartExposureSet(const sCImageSensorConfig& mode, uint16_t rate) {
  uint32_t exposureUs = 0;
  if (restoreExposure_) {
    exposureUs = restartStore_.exposureTimeUs;
  } else if (initialExposure_ >= 0) {
    exposureUs = static_cast<uint32_t>(initialExposure_);
  } else {
    // Without the exposure filter's start value, the host's initial exposure time; 0 is none.
    exposureUs = initExposureTime_;
  }
  // Without a metadata buffer there is nowhere to keep the values, and the sensor is left with the
  // exposure it has.
  if (meta_ == nullptr) {
    return;
  }
  sAEMetaData& ae = meta_->ae;
  if (!restoreExposure_) {
    // The strobe type that the exposure filter's start values named, as the projector mode.
    ae.strobe.projectorMode = CImageCaptureCore::ProjectorModeConvert(projectorStrobeType_);
  }
  ae.sifrCapable = sensor_->IsSifrOnGet(configuration_) != 0 ? 1 : 0;
  if (exposureUs != 0) {
    const uint32_t minimum = sensor_->MinEITGet(configuration_);
    const uint32_t clock = mode.pixelRate;
    // The sensor gives its shortest exposure in pixel clocks. At 480 MHz a minimum of 48000 clocks
    // is 100 us, so a wanted 40 us is raised to 100 us and goes to the sensor as 48000 clocks.
    const uint32_t minimumUs =
        static_cast<uint32_t>(DivideOrZero<uint64_t>(uint64_t{minimum} * 1000000, clock));
    exposureUs = std::max(exposureUs, minimumUs);
    ae.exposureTimeUs = exposureUs;
    ae.exposureClocks = static_cast<uint32_t>(uint64_t{exposureUs} * clock / 1000000);
    ae.pixelClock = clock;
    sensor_->ExposureUpdate(ae.exposureClocks);
  }
  if (restoreExposure_) {
    ae.analogGain = restartStore_.analogGain;
    ae.sensorDigitalGain = restartStore_.sensorDigitalGain;
    ae.ispGain = restartStore_.ispGain;
    std::memcpy(meta_->wbGain, restartStore_.wbGain, sizeof meta_->wbGain);
    std::memcpy(ae.ccm, restartStore_.ccm, sizeof ae.ccm);
    // If the minimum lengthened the saved exposure, the analog gain is lowered in proportion, so
    // that the picture keeps its brightness: 50 us at gain 1024 becomes 100 us at gain 512.
    if (exposureUs != 0 && restartStore_.exposureTimeUs != exposureUs) {
      ae.analogGain = static_cast<uint16_t>(std::min<uint64_t>(
          uint64_t{ae.analogGain} * restartStore_.exposureTimeUs / exposureUs, 0xFFFF));
    }
    AdjustAEGains(meta_);
    sensor_->AnalogGainUpdate(uBTColorEntry16{.all = ae.analogGain});
  } else if (initialAnalogGain_ >= 0) {
    // The start gain is used once and then marked as taken with -1. Digital gains still at 0 are
    // set to 1.0, as a gain of 0 would give a black picture, and those already set are kept.
    ae.analogGain = static_cast<uint16_t>(initialAnalogGain_);
    ae.sensorDigitalGain = ae.sensorDigitalGain != 0 ? ae.sensorDigitalGain : kUnity;
    ae.ispGain = ae.ispGain != 0 ? ae.ispGain : kUnity;
    initialAnalogGain_ = -1;
    AdjustAEGains(meta_);
    sensor_->AnalogGainUpdate(uBTColorEntry16{.all = ae.analogGain});
  }
  // The secondary exposure's start values.
  ae.sifrActive = sifrSkipRatio_;
  ae.sifrFrameBudget = meta_->modeLines / 4;
  // Copied after both gain branches and AdjustAEGains, so the secondary exposure begins with the
  // same final gains as the primary one.
  ae.sifrAnalogGain = ae.analogGain;
  ae.sifrDigitalGain = ae.sensorDigitalGain;
  ae.sifrIspGain = ae.ispGain;
  sifrReadoutOffset_ =
      sensor_->SifrReadoutOffsetQuery(SifrReadoutLines(rate, mode.pixelRate, mode.lineLength));
  // Set again because the assignment above is passed over when no source named an exposure time.
  ae.pixelClock = mode.pixelRate;
  ae.frameLengthLines = sensor_->TotalVSizeGet();
  ae.splitPdOn = sensor_->SplitPDOnGet() != 0 ? 1 : 0;
  if (ae.sifrCapable != 0) {
    sensor_->ExposureWithTotalVUpdate(ae.frameLengthLines, sifrReadoutOffset_, ae.exposureClocks,
                                      ae.sifrFrameBudget);
  }
}

void CImageCaptureQuil::StartInterfaceConfigure(const sCImageSensorConfig& mode,
                                                uint32_t interface) {
  auto* sif = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
  if (sif == nullptr) {
    return;
  }
  sif->InputSet(static_cast<eImageSensorInterface>(interface), channel_);
  sif->Enable(false, true);
  uint32_t h = 0;
  uint32_t v = 0;
  if (tuning_ != nullptr) {
    // The two results are shifts, not factors. A horizontal shift of 1 turns a width of 4032 into
    // 2016, and binning is switched on if either shift isn't 0.
    SifBinParamGet(&h, &v);
    sif->SifDMAPacked(false);
    const uint32_t height = sifrActive_ ? sensorCrop_[3] : mode.height;
    sif->BinConfig(h != 0 || v != 0, static_cast<uint16_t>(mode.width >> h),
                   static_cast<uint16_t>(height >> v));
  } else {
    sif->BinConfig(false, mode.width, mode.height);
  }
}

void CImageCaptureQuil::StartCountersReset(const sCImageSensorConfig& mode) {
  binned_ = false;
  lastSifArm_ = 0;
  startCounters_[0] = startCounters_[1] = startCounters_[2] = 0;
  startGain_ = kUnity;
  // The bit depth is held between 8 and 16, so the shift below stays between 0 and 8. A black
  // level of 64 in a 10-bit format is shifted by 6 and becomes 4096 on the 16-bit scale.
  const uint32_t bits =
      std::clamp<uint32_t>(RawPixelCountGet(static_cast<eFEPixelFormat>(mode.pixelFormat)), 8, 16);
  blackLevel16_ = static_cast<uint16_t>(uint32_t{mode.blackLevel} << (16 - bits));
  if (tuning_ != nullptr) {
    blackClamp_ = tuning_->BlackLevelClampGet(configuration_);
    sensor_->BlackLevelClampEnable(blackClamp_);
  }
}

void CImageCaptureQuil::SetOutputSize(const sCImageSensorConfig* /*mode*/, uint16_t width,
                                      uint16_t height) {
  outputWidth_ = width;
  outputHeight_ = height;
}

// Puts the filter back to configuration 0 with a default format. The sizes left here are
// provisional, as StartReadoutConfigure replaces them with those of the configuration that starts.
// Without a sensor they are 0.
void CImageCaptureQuil::CaptureDataReset() {
  configuration_ = 0;
  // No configuration has this index, so the next start has to program the sensor.
  appliedConfiguration_ = -1;
  frameErrorFlags_ = 0;
  recoveryCount_ = 0;
  frameRateWord_ = 1;
  if (auto* sif = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    sif->Reset();
  }
  const sCImageSensorConfig* mode = sensor_ != nullptr ? sensor_->ConfigGet(0) : nullptr;
  width_ = mode != nullptr ? mode->width : 0;
  height_ = mode != nullptr ? mode->height : 0;
  rawPixelFormat_ = mode != nullptr ? mode->pixelFormat : 0;
  currentFrameRate_ = 0;
  outputWidth_ = outputHeight_ = 0;
  frameRequestCode_ = kFrameRequestCapture;
  const uint8_t firstPixel = sensor_ != nullptr ? static_cast<uint8_t>(sensorInfo_.firstPixel) : 0;
  const int bayer = BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(firstPixel));
  // The top byte of the word outlives the reset. The bits below it are built anew, so a lower
  // field that isn't listed here becomes 0.
  const uint64_t kept = formatWord_ & (uint64_t{0xFF} << 56);
  // The mask keeps a negative conversion result from spreading its sign bits over the fields
  // above.
  formatWord_ = kept | (static_cast<uint64_t>(bayer & 0xFF) << format_word::kBayerOrderShift) |
                (uint64_t{1} << format_word::kInputModeShift) |
                (uint64_t{kRawFormatIndex} << format_word::kPixelFormatShift) |
                (uint64_t{firstPixel} << format_word::kFirstPixelShift) |
                (uint64_t{1} << format_word::kPackingShift) | (uint64_t{1} << 40);
  std::memset(sensorCrop_, 0, sizeof sensorCrop_);
  frameWidth_ = frameHeight_ = 0;
  std::memset(procWindow_, 0, sizeof procWindow_);
  if (mode != nullptr) {
    frameWidth_ = mode->width;
    frameHeight_ = mode->height;
  }
  InitProcWindow(width_, height_);
  recordModeIndex_ = 1;
}

// Programs the raw DMA's region and format, taking format, packing and companding from the packed
// format word. With a split readout both register banks get the same values, since each half of
// the frame goes through its own bank.
void CImageCaptureQuil::RawDmaWindowSet(uint16_t width, uint16_t regionHeight, uint16_t height) {
  auto* dma = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination]);
  if (dma == nullptr) {
    return;
  }
  const auto format = static_cast<eDMAPixelFormat>(DmaPixelFormat());
  const auto pack =
      static_cast<eFEPixelPackType>((formatWord_ >> format_word::kPackingShift) & 0xF);
  const auto compand =
      static_cast<eDMACompandExpandType>((formatWord_ >> format_word::kCompandingShift) & 0xF);
  if (!sifrActive_) {
    dma->RegionSet(0, 0, width, regionHeight);
    dma->Config(width, height, format, pack, compand);
    return;
  }
  // Bank 1 first, so that bank 0, which the rest of the filter programs, stays selected.
  for (eRegisterBankSelection bank : {kRegisterBank1, kRegisterBank0}) {
    dma->RegisterBankSelect(bank);
    dma->RegionSet(0, 0, width, regionHeight);
    dma->Config(width, height, format, pack, compand);
  }
}

// Null for any sensor that isn't on a MIPI link, as well as when there is no sensor or receiver.
// Callers can therefore test the one pointer and needn't look at the interface type.
CMipiCsi2* CImageCaptureQuil::MipiReceiver() const {
  return sensor_ != nullptr && sensor_->InterfaceType() == kInterfaceMipi
             ? static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])
             : nullptr;
}

void CImageCaptureQuil::MipiFormatSet(const sCImageSensorConfig& mode) {
  if (CMipiCsi2* mipi = MipiReceiver()) {
    mipi->DataFormatSet(static_cast<eFEPixelFormat>(mode.pixelFormat));
    mipi->ResolSet(mode.width, mode.height);
    mipi->ShadowRegistersUpdate();
  }
}

void CImageCaptureQuil::MipiLinkStart(const sCImageSensorConfig& mode, unsigned rateOffset) {
  CMipiCsi2* mipi = MipiReceiver();
  if (mipi == nullptr) {
    return;
  }
  // The lane count, the physical layer and the polarity are set before the receiver is switched
  // on, and the interrupts are enabled just before that, so errors in the first packets are
  // already reported.
  const auto lanes = static_cast<eCSO2LaneCnt>(mode.lanes);
  mipi->DataLaneCountSet(lanes);
  // The clock setting is the low byte of clockConfig plus the offset, wrapped to eight bits: 250
  // with an offset of 10 gives 4.
  mipi->DphyControl(true, lanes,
                    static_cast<uint8_t>((rateOffset + (mode.clockConfig & 0xFF)) % 256),
                    sensor_->MipiFreqGet(configuration_));
  if (const connectivity* wiring =
          CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_))) {
    mipi->DphyPolarityControlData(wiring->polaritySwapMask);
    mipi->DphyPolarityControlClock(false);
  }
  mipi->InterruptEnable(kCsi2AllSources);
  mipi->OnOff(true);
}

void CImageCaptureQuil::MipiLinkStop(const sCImageSensorConfig& mode) {
  if (CMipiCsi2* mipi = MipiReceiver()) {
    mipi->OnOff(false);
    mipi->DphyControl(false, static_cast<eCSO2LaneCnt>(mode.lanes), 0, 0);
  }
}

void CImageCaptureQuil::CaptureSizeSet(const sCImageSensorConfig& mode) {
  // A sensor whose modes differ in size would otherwise send lines and frames that the interface
  // cuts or finds short.
  width_ = mode.width;
  height_ = mode.height;
  rawPixelFormat_ = mode.pixelFormat;
  frameWidth_ = mode.width;
  frameHeight_ = mode.height;
}

void CImageCaptureQuil::CaptureDataConfig() {
  // A split stream sends each half of the frame to memory through its own bank.
  const uint16_t height = sifrActive_ ? static_cast<uint16_t>(height_ / 2) : height_;
  RawDmaWindowSet(width_, height, height);
  if (auto* sif = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    // The interface itself is told the full height, while the source size and the crop get half of
    // it in a split stream: 3024 lines are configured as 3024 and cropped to 1512.
    const int s = sifrActive_ ? 1 : 0;
    sif->Config(width_, height_, static_cast<eFEPixelFormat>(SensorPixelFormat()));
    sif->ConfigFEPSrcSize(width_, static_cast<uint16_t>(height_ >> s));
    sif->Crop(0, 0, frameWidth_, static_cast<uint16_t>(frameHeight_ >> s));
  }
}

// Besides returning the shifts, this records binningMode_, so calling it changes the filter's
// state. When the stream goes through the interface's DMA, the tuning isn't asked and both shifts
// are 0.
void CImageCaptureQuil::SifBinParamGet(uint32_t* hShift, uint32_t* vShift) {
  if (streamingMode_ == kStreamingSifDma) {
    *hShift = *vShift = 0;
    binningMode_ = kStreamModeNoBinning;
    return;
  }
  *hShift = *vShift = 0;
  uint32_t mode = 0;
  if (tuning_ != nullptr) {
    tuning_->SifBinParamGet(configuration_, hShift, vShift, &mode);
  }
  binningMode_ = mode;
}

void CImageCaptureQuil::ArmOrMiss(bool dma) {
  SensorInterfaceGo(sifIndex_);
  MetaBufferGet();
  // The flag is cleared before the event is posted, so one missed arm is told to the state machine
  // once. The argument only picks which of the two events goes out.
  if (armMissed_) {
    armMissed_ = false;
    Post(dma ? quil::evArmMissedDMA : quil::evArmMissed);
  }
}

void CImageCaptureQuil::DMAModeGo() { DmaGo(true); }

void CImageCaptureQuil::SifDMAModeGo() { DmaGo(false); }

// Shared by the two DMA modes. The full mode also feeds the statistics and takes the next metadata
// buffer, while the other does neither.
void CImageCaptureQuil::DmaGo(bool full) {
  const int taken = RawBufferRequest(true);
  if (meta_ != nullptr) {
    meta_->ae.frameMode = 1;
  }
  const sSensorStreamInfo* info =
      sensor_ != nullptr ? sensor_->StreamInfoGet(configuration_) : nullptr;
  // A simulated sensor's frames never pass the sensor interface, so the statistics would wait
  // for data that never come and hold every frame after this one.
  if (info != nullptr && info->enabled != 0 && !sensor_->IsSimulated()) {
    if (full) {
      CaptureDataSend2Stat(metaCurrent_, nullptr);
    }
    CaptureDataSend2AFEProc(metaCurrent_);
  }
  if (VisionResizeRequested() || (meta_ != nullptr && meta_->hr.reference != 0 && sifrActive_)) {
    VisionResizeSetup();
  }
  AFEProcSetup();
  // The interface is armed after the stages that take its data have been set up, so the frame it
  // lets in finds them ready.
  SensorInterfaceGo(sifIndex_);
  if (full) {
    MetaBufferGet();
  }
  // A failed buffer request is reported last, so the frame's stages are still set up and armed
  // before the state machine hears of it.
  if (taken != 0) {
    Post(quil::evNoRawBuffer);
  }
}

// Unlike DmaGo, this doesn't arm the interface itself but hands the frame on with CaptureDataSend.
// The frame mode is written to the metadata before any stage receives the buffer.
void CImageCaptureQuil::DMAOTFModeGo() {
  const int taken = RawBufferRequest(false);
  if (meta_ != nullptr) {
    meta_->ae.frameMode = 4;
  }
  CaptureDataSend2Stat(metaCurrent_, nullptr);
  CaptureDataSend2AFEProc(metaCurrent_);
  if (VisionResizeRequested() || (meta_ != nullptr && meta_->hr.reference != 0 && sifrActive_)) {
    VisionResizeSetup();
  }
  CaptureDataSend(metaCurrent_);
  if (taken != 0) {
    Post(quil::evNoRawBuffer);
  }
}

// No raw buffer is asked for in this mode, so evNoRawBuffer can't arise from it.
void CImageCaptureQuil::OTFModeGo() {
  if (meta_ != nullptr) {
    meta_->ae.frameMode = 2;
  }
  CaptureDataSend2Stat(metaCurrent_, nullptr);
  CaptureDataSend2AFEProc(metaCurrent_);
  CaptureDataSend(metaCurrent_);
}

// Gives back the buffers held for the current frame and clears each pointer, so that a later
// release doesn't drop the same reference twice. SkipOneFrameGo does the rest of the work but
// keeps these buffers.
void CImageCaptureQuil::StandbyModeGo() {
  for (vrm::CBuffer** held : {&hostMeta_, &ispJob_, &afStatsA_, &afStatsB_}) {
    if (*held != nullptr) {
      (*held)->Release();
      *held = nullptr;
    }
  }
  SensorInterfaceUnArm();
  MetaBufferGet();
}

void CImageCaptureQuil::SkipOneFrameGo() {
  SensorInterfaceUnArm();
  MetaBufferGet();
}

void CImageCaptureQuil::ReadyToArm(bool dma) { ArmOrMiss(dma); }

int CImageCaptureQuil::StartStreaming() {
  deferredStreamingStart_ = false;
  startCounters_[0] = startCounters_[1] = 0;
  std::memset(hostReport_, 0, sizeof hostReport_);
  if (zoom_.saved) {
    // The record that came while stopped is taken now: each of its groups that it flags.
    ZoomRecordTake(zoomSaved_);
    zoom_.savedReplay = true;
    for (bool& changed : zoom_.changed) {
      changed = true;
    }
    zoom_.saved = false;
  }
  // Takes the rate that StartFrameRateSet settled on, so the configuration must have run before
  // this.
  currentFrameRate_ = static_cast<uint16_t>(frameRate_);
  if (meta_ != nullptr) {
    meta_->frameRate = static_cast<uint16_t>(frameRate_);
  }
  frameTime_ = 0;
  // The zeros mean that no exposure is given. A synchronised slave is therefore postponed here and
  // gets its real values later through StartStreamingSlave.
  const int result = StartDeviceStreaming(0, 0, 0);
  // An armed replay starts its own first frame, from the post-streaming-start command; a frame
  // started here as well would be set up from the stored files once more than the replay asks.
  if (!RawReplay() && StartIsSignalled()) {
    Post(result == 0 ? quil::evStreamingStarted : quil::evStreamingStartFailed);
  }
  // A slave whose start is postponed has no frames until the master starts it.
  if (sensor_ != nullptr && sensor_->IsSimulated() && sensor_->IsStreamingGet()) {
    sensor_->StreamingStartSimulate();
  }
  // Set after StartDeviceStreaming, which reads the old value to tell a first start from a call on
  // a running stream. If it were set earlier, a slave's start would never be marked as postponed.
  streaming_ = true;
  WatchdogRestart(stopTimeoutMultiplier_);
  TraceEventMark(kTraceStreaming);
  // The profile of the start ends with the stream running.
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->ProfilingEnd();
  }
  return result;
}

// Must be asked after StartDeviceStreaming, because the sideband flags it tests are rebuilt there.
// Without metadata the projector mode counts as 0 and the start is signalled by the caller.
bool CImageCaptureQuil::StartIsSignalled() const {
  // Otherwise the sensor interface's first frame tells the machine that the stream runs.
  const uint32_t projector = meta_ != nullptr ? meta_->ae.strobe.projectorMode : 0;
  return projector != 0xFFFFFFFF || (sideband_ & kSidebandSifPath) == 0;
}

// Starts the sensor in one of three ways. If all three values are set, it starts with them; if any
// is 0, a slave waits for its master and any other sensor starts with its own settings. A
// postponed start returns 0, so the caller treats it as a success.
int CImageCaptureQuil::StartDeviceStreaming(uint32_t totalVSize, uint32_t exposure,
                                            uint16_t analogGain) {
  if (sensor_ == nullptr) {
    return -1;
  }
  int result = 0;
  if (totalVSize != 0 && exposure != 0 && analogGain != 0) {
    // The sideband route is set up before the sensor starts, so its first sideband data already
    // have somewhere to go.
    SidebandStreamingConfig();
    result = sensor_->StreamingStart(totalVSize, exposure, analogGain);
  } else if (sensor_->SyncModeGet() == kSyncSlave) {
    vrm::CLogger::Print("%s Postpone slave totalVSize %u, exposure %u, again %u isStreaming %d",
                        Name(), totalVSize, exposure, static_cast<unsigned>(analogGain),
                        streaming_ ? 1 : 0);
    // Later calls on a running stream (a resume, a new rate) that wait in the same way leave
    // the sensor as it runs.
    if (!streaming_) {
      sensorStartPostponed_ = true;
    }
    return 0;
  } else {
    SidebandStreamingConfig();
    result = sensor_->StreamingStart();
  }
  sensorStartPostponed_ = false;
  CISPTimer* projectorTimer = ispTimers_[1];
  if (pauseState_ != kPausePaused && IsProjector() && projectorTimer != nullptr) {
    projectorStartState_ = 1;
    // This runs again on a resume or a rate change, so a timer that may still be running is
    // stopped before it is started anew.
    projectorTimer->Stop();
    projectorTimer->Start(kProjectorTimerPeriod, 1, &CImageCaptureQuil::ProjectorTimerISRCallBack,
                          this, kTriggerFree, kTriggerSource3, kTriggerEdge0);
  } else {
    projectorStartState_ = 0;
  }
  if (sensor_->IsTofKind() && sensor_->SyncModeGet() == kSyncTofInternal) {
    TofStartInternalFSyncTimer();
  }
  return result;
}

void CImageCaptureQuil::ProjectorTimerISRCallBack(uint64_t /*expiry*/, void* filter) {
  // Runs in interrupt context, so it only signals the semaphore and leaves the work to the thread
  // that waits on it.
  vrm::os::SemaphoreSignal(static_cast<CImageCaptureQuil*>(filter)->signals_[kQuilSignalProjector]);
}

int CImageCaptureQuil::StartStreamingSlave(uint32_t totalVSize, uint32_t exposure,
                                           uint32_t analogGain) {
  const sCImageSensorConfig* mode =
      sensor_ != nullptr ? sensor_->ConfigGet(configuration_) : nullptr;
  if (mode == nullptr) {
    return -1;
  }
  // The master's frame length fixes the rate. At 480 MHz, 8000 lines of 4000 clocks give 3840,
  // which is 15 frames per second, and an exposure of 4800000 clocks is stored as 10000 us.
  const uint64_t product = uint64_t{totalVSize} * mode->lineLength;
  const auto rate = static_cast<uint16_t>(
      std::min<uint64_t>(DivideOrZero<uint64_t>(uint64_t{mode->pixelRate} * 256, product), 0xFFFF));
  frameRate_ = rate;
  currentFrameRate_ = rate;
  if (meta_ != nullptr) {
    meta_->frameRate = rate;
    meta_->ae.exposureClocks = exposure;
    meta_->ae.analogGain = static_cast<uint16_t>(analogGain);
    meta_->ae.exposureTimeUs = static_cast<uint32_t>(
        DivideOrZero<uint64_t>(uint64_t{exposure} * 1000000, mode->pixelRate));
    meta_->ae.frameLengthLines = totalVSize;
  }
  const int result = StartDeviceStreaming(totalVSize, exposure, static_cast<uint16_t>(analogGain));
  if (StartIsSignalled()) {
    Post(result == 0 ? quil::evStreamingStarted : quil::evStreamingStartFailed);
  }
  // The sensor needs no null test here, as a configuration was found through it above.
  if (sensor_->IsSimulated()) {
    sensor_->StreamingStartSimulate();
  }
  WatchdogRestart(stopTimeoutMultiplier_);
  return result;
}

int CImageCaptureQuil::StartStreamingSlaveVUpdate(uint32_t frameRate) {
  if (sensor_ == nullptr) {
    return -1;
  }
  currentFrameRate_ = static_cast<uint16_t>(frameRate);
  if (meta_ != nullptr) {
    meta_->frameRate = static_cast<uint16_t>(frameRate);
  }
  // The rate is set before TotalVSizeGet is called below, so that the frame length passed on
  // belongs to the new rate.
  sensor_->FrameRateSet(static_cast<uint16_t>(frameRate));
  const int result = StartDeviceStreaming(sensor_->TotalVSizeGet(),
                                          meta_ != nullptr ? meta_->ae.exposureClocks : 0,
                                          meta_ != nullptr ? meta_->ae.analogGain : 0);
  if (sensor_->IsSimulated() && sensor_->IsStreamingGet()) {
    sensor_->StreamingStartSimulate();
  }
  if (!RawReplay() && frameRate != 0) {
    // A rate of 0 has no frame period, so no watchdog.
    vrm::os::TimerStop(watchdog_);
    // The multiplier counts frame periods, and 256000 over the rate is one period in milliseconds.
    // With a multiplier of 5 and a divisor of 7680 the timeout is 166 ms, or five frames at 30 per
    // second.
    const uint64_t ms = uint64_t{stopTimeoutMultiplier_} * 256000 / WatchdogRate(frameRate);
    vrm::os::TimerStart(watchdog_, static_cast<int>(std::min<uint64_t>(ms, INT32_MAX)), 0,
                        Signal(kQuilSignalFrameDoneTimeout));
  }
  return result;
}

void CImageCaptureQuil::SidebandStreamingConfig() {
  auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  if (lpdp == nullptr || sensor_ == nullptr) {
    return;
  }
  sSensorStreamInfo* info = sensor_->StreamInfoGet(configuration_);
  sensor_->StreamInfoSet(configuration_);
  // Cleared before the early returns, so flags of an earlier configuration don't survive when this
  // one has no stream information.
  sideband_ = 0;
  if (info == nullptr) {
    return;
  }
  if (info[0].enabled != 0) {
    sideband_ |= kSidebandSifPath;
  }
  const sSensorStreamInfo* programmed = nullptr;
  // Each enabled entry sets its own bit, but only the last one is routed. With entries 1 and 3
  // enabled the flags are 5 and entry 3 is programmed.
  for (int entry = 0; entry < kSidebandEntries; ++entry) {
    if (info[entry + 1].enabled != 0) {
      sideband_ |= static_cast<uint16_t>(1u << entry);
      programmed = &info[entry + 1];
    }
  }
  if ((sideband_ & 0x7FFF) == 0 || programmed == nullptr) {
    return;
  }
  SidebandLinkSet(*programmed, true);
  lpdp->SidebandDMAEnable(static_cast<uint32_t>(channel_), true, kSideBandDataType0);
  vrm::CLogger::Print("%s %s: cfg %d sdp %x ON size %d q %x @ %llu\n", Name(),
                      "SidebandStreamingConfig", static_cast<int>(configuration_),
                      static_cast<unsigned>(sideband_), static_cast<int>(programmed->bytes),
                      SidebandIdOf(channel_), static_cast<unsigned long long>(IspTimeCodeGet()));
}

void CImageCaptureQuil::SidebandLinkSet(const sSensorStreamInfo& stream, bool enable) {
  auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  // A stream is picked out by its data type; the stream information of this system's sensors
  // carries no stream-ID selection list, so a stream without a data type is left unrouted.
  if (lpdp == nullptr || stream.dataType == 0) {
    return;
  }
  constexpr uint32_t kSidebandBandwidth = 127;
  lpdp->SidebandDataConfigure(static_cast<uint32_t>(channel_), static_cast<int>(configuration_),
                              kSideBandDataType0, static_cast<uint16_t>(stream.dataType), enable,
                              SidebandIdOf(channel_), 0, kSidebandBandwidth);
}

// Stops the watchdog first, so that it doesn't expire on frames that the stop itself holds back,
// then shuts the path down from the interface and the DMA to the receiver and the sensor.
void CImageCaptureQuil::CaptureDataStop(bool keepQuadMode) {
  WatchdogStop();
  SensorInterfaceUnArm();
  DmaOutputDisable((compression_ & 1) != 0);
  if (sensor_ != nullptr && sensor_->InterfaceType() == kInterfaceMipi) {
    if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
      // Interrupts go off before the receiver does, so the link's shutdown doesn't raise errors
      // that would look like a broken stream.
      mipi->InterruptDisable(kCsi2AllSources);
      mipi->OnOff(false);
      mipi->Reset();
    }
  } else if (sensor_ != nullptr && sensor_->InterfaceType() == kInterfaceLpdp) {
    if (auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver])) {
      lpdp->PowerOnOff(false, static_cast<uint32_t>(channel_),
                       static_cast<uint16_t>(configuration_));
    }
  }
  if (strobe_ != nullptr) {
    ProjectorStop(true);
    strobe_->SetStrobe(0);
  }
  if (sensor_ != nullptr) {
    if (devices_[kDeviceLpdpReceiver] != nullptr) {
      if (sSensorStreamInfo* info = sensor_->StreamInfoGet(configuration_)) {
        // The third stream is looked at first: it is the split-PD readout's.
        for (int entry : {3, 1, 2}) {
          if (info[entry].enabled != 0) {
            SidebandLinkSet(info[entry], false);
            if (entry == 3) {
              splitPdActive_ = false;
            }
            break;
          }
        }
      }
    }
    vrm::CLogger::Print("Sensor frm cnt: %d\n", static_cast<int>(sensor_->GetFrameCount()));
    sensor_->StreamingStop();
    if (sensor_->IsSimulated()) {
      sensor_->StreamingStopSimulate();
    }
  }
  // A raw frame still held at the stop is passed on, but only if its metadata is there too.
  if (raw_ != nullptr && metaCurrent_ != nullptr) {
    CaptureDataSend(metaCurrent_);
  }
  floodFrameRequest_ = false;
  // The current rate isn't cleared, so a start that follows without a reset or a new request runs
  // at the rate the stream had.
  initialFrameRate_ = 0;
  if (misc_ != nullptr) {
    misc_->Release();
    misc_ = nullptr;
  }
  zoom_.saved = false;
  if (!keepQuadMode) {
    quadFullRes_ = 0;
  }
  streaming_ = false;
  std::memset(sensorCrop_, 0, sizeof sensorCrop_);
  std::memset(streamBytes_, 0, sizeof streamBytes_);
  // Saves the running exposure, gains and colour values for the next StartExposureSet, which uses
  // them because restoreExposure_ is set. The field exposureLines takes a value in pixel clocks,
  // not lines.
  if (keepExposureOverRestart_ && meta_ != nullptr) {
    const sAEMetaData& ae = meta_->ae;
    restartStore_.exposureLines = ae.exposureClocks;
    restartStore_.exposureTimeUs = ae.exposureTimeUs;
    restartStore_.analogGain = ae.analogGain;
    restartStore_.sensorDigitalGain = ae.sensorDigitalGain;
    restartStore_.ispGain = ae.ispGain;
    std::memcpy(restartStore_.wbGain, meta_->wbGain, sizeof restartStore_.wbGain);
    std::memcpy(restartStore_.ccm, ae.ccm, sizeof restartStore_.ccm);
    restartStore_.flashLevel = meta_->flash.level;
    restoreExposure_ = true;
  }
  floodFrameParameter_ = -1;
}

// The buffers are released and the stream is stopped before the receiver is recovered, and only
// then does the stream start again. Passing true to the stop keeps quadFullRes_, so the stream
// returns in the same readout mode.
void CImageCaptureQuil::MipiErrorRecovery() {
  ++recoveryCount_;
  if (DbgLevel() >= vrm::kDebugLevelError) {
    vrm::CLogger::Print("%s: Perform error recovery (%d), fc(%d).", Name(),
                        static_cast<int>(recoveryCount_), static_cast<int>(outputFrames_));
  }
  MetaBufferRelease();
  BuffersRelease();
  CaptureDataStop(true);
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
    mipi->ErrorRecover();
  }
  RecoveryRestart();
}

void CImageCaptureQuil::RecoveryRestart() {
  frameErrorFlags_ = 0;
  if (raw_ != nullptr) {
    raw_->Release();
    raw_ = nullptr;
  }
  // The machine counts these frames down at each end of frame.
  recoveryFrames_ = 2;
  inSync_ = false;
  // A metadata buffer is fetched before the restart because StartExposureSet sets no exposure
  // without one.
  MetaBufferGet();
  // Called directly and not through CaptureDataStart, so the configuration is complete when
  // StartStreaming follows, even where starts otherwise use the preparation task.
  CaptureDataStartExecute(0, true);
  StartStreaming();
}

// Does only the starting half of a recovery: nothing is stopped here, so the stream must already
// be down. The event tells the state machine that the restart has been issued.
void CImageCaptureQuil::OutOfSyncErrorRecoverStart() {
  vrm::CLogger::Print("%s: Perform error recovery start fc(%d)\n", Name(),
                      static_cast<int>(outputFrames_));
  RecoveryRestart();
  Post(quil::evRecoveryDone);
}

void CImageCaptureQuil::UpdateMetaData(const sTimeSensitiveUpdate* update) {
  if (meta_ == nullptr || update == nullptr) {
    return;
  }
  meta_->ae.focusPosition = static_cast<int16_t>(update->position);
  // Clears the low three bits of the focus state and keeps the rest: 0x1F becomes 0x18.
  meta_->quil.focusState = static_cast<uint16_t>(meta_->quil.focusState & ~7u);
  // The flash machine is told only when it has left state 0, so an idle one gets no event.
  if (fsmFlash_ != nullptr && vrm::CFSM::Get(fsmFlash_) != 0) {
    vrm::CFSM::PostCallback(fsmFlash_, quil::kFlashSettingsApplied);
  }
}

uint32_t CImageCaptureQuil::BinDefects(uint32_t* entries, uint32_t count) {
  return DefectTableBin(entries, count);
}

void CImageCaptureQuil::UpdateDPCForSIFBinning(sCImageSensorStaticDefecTableInfo* table) {
  // The table is the filter's own copy of the sensor's, which it may rewrite.
  DefectTableForSifBinning(table);
}

}  // namespace irisk
