// The generation-6 capture filter's per-frame steps: the metadata record of the next frame, the
// raw and side buffers that a frame takes, the start of each frame's cycle (NewFrameProcessing)
// and its end (OneFrameDone), and the delayed focus entries that age with the frames.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_buffers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/records/frame_metadata_defaults.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/containers/CFifo.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace quil;

namespace {

constexpr uint32_t kTraceNewFrame = 325;
constexpr uint32_t kTraceNewFrameDone = 326;
constexpr uint32_t kHighFrameRate = 15360;  // 60 fps in 1/256 fps
constexpr uint32_t kLinesWithoutSensor = 1632;
constexpr uint16_t kUnityGain = 256;
// White balance and colour matrix of a module without calibration (4.12).
constexpr uint16_t kDefaultWbGains[4] = {7611, 4096, 4096, 9183};
constexpr uint16_t kDefaultWbGainsLow[4] = {3086, 1661, 1661, 3724};
constexpr int16_t kDefaultCcm[9] = {6876, -2423, -357, -1144, 6600, -1361, 189, -3088, 6996};
constexpr int16_t kDefaultCcmScale = 16384;
constexpr uint16_t kDefaultWbMaxRatio = 8192;
constexpr uint32_t kDefaultCalValue = 8192;
constexpr uint16_t kHdrRatioWithoutSensor = 2048;
// What the format word keeps from the capture-mode word: bits 0-40 and bit 48.
constexpr uint64_t kFormatWordKept = ((uint64_t{1} << 41) - 1) | (uint64_t{1} << 48);
// Mask 0xA0, the bits that OneFrameDone leaves set when bit 7 is still latched; the other bits are
// cleared with the frame.
constexpr uint16_t kFrameErrorsKept = (1u << 5) | (1u << 7);

/// The bit depth of a raw pixel format index: 8, 10, 12 or 14 bits, 16 for index 15.
uint32_t BitsOfFormat(uint32_t format) {
  constexpr uint32_t kBits[] = {8, 10, 12, 14};
  // A format index outside the table other than 15 gives 0, which ModePedestal takes to mean that
  // the depth is unknown.
  if (format < std::size(kBits)) {
    return kBits[format];
  }
  return format == 15 ? 16 : 0;
}

}  // namespace

// Null without a sensor, so callers test the result before they read the mode. The lookup is
// repeated at each call and so follows a change of configuration_.
const sCImageSensorConfig* CImageCaptureQuil::SensorConfig() const {
  return sensor_ != nullptr ? sensor_->ConfigGet(configuration_) : nullptr;
}

// Scales the mode's black level to 16 bits and finds the gain that stretches the remaining range
// back to full, in 1/256. With 10 bits and a black level of 64, the range is 1024: the level
// becomes 64 << 6 = 4096 and the gain 1024 * 256 / 960 = 273. Without a mode or a known depth the
// outputs stay 0 and 256, and the result is 0.
uint32_t CImageCaptureQuil::ModePedestal(const sCImageSensorConfig* mode, uint16_t* blackLevel16,
                                         uint16_t* pedestalGain) {
  *blackLevel16 = 0;
  *pedestalGain = kUnityGain;
  const uint32_t bits = mode != nullptr ? BitsOfFormat(mode->pixelFormat) : 0;
  if (bits != 0) {
    const uint32_t range = 1u << bits;
    // The black level is held to the range so that range - pedestal cannot wrap below zero.
    const uint32_t pedestal = std::min<uint32_t>(mode->blackLevel, range);
    *blackLevel16 = static_cast<uint16_t>(pedestal << (16 - bits));
    *pedestalGain = static_cast<uint16_t>(std::min<uint64_t>(
        base::DivideOrZero(uint64_t{range} * 256, uint64_t{range - pedestal}), 0xFFFF));
  }
  return bits;
}

// The metadata record.

void CImageCaptureQuil::MetaRecordFresh(sMetaData* record) {
  // Everything not set below relies on this clearing; a field whose neutral value is not zero,
  // such as a gain, needs a line of its own here.
  std::memset(record, 0, sizeof *record);
  record->valid = 1;
  record->prepared = 1;
  record->channel = static_cast<uint8_t>(channel_);
  const sCImageSensorConfig* mode = SensorConfig();
  const uint32_t clock = sensor_ != nullptr ? sensor_->MainClockGet() : 0;
  sAEMetaData& ae = record->ae;
  ae.pixelClock = clock;
  ae.exposureTimeUs = initialExposure_ >= 0 ? static_cast<uint32_t>(initialExposure_) : 0;
  // The product needs 64 bits: a 600 MHz clock and 10000 us give 6000000000000 before the
  // division, and 6000000 clocks after it.
  ae.exposureClocks = static_cast<uint32_t>(uint64_t{clock} * ae.exposureTimeUs / 1000000);
  // The exposure filter may have given the start gain; else unity.
  ae.analogGain = initialAnalogGain_ >= 0 ? static_cast<uint16_t>(initialAnalogGain_) : kUnityGain;
  ae.sensorDigitalGain = kUnityGain;
  ae.ispGain = kUnityGain;
  // The SIFR exposure starts at a quarter of the main one with the same gains. Clocks and
  // microseconds are divided separately, so each is rounded down by itself.
  ae.sifrExposureClocks = ae.exposureClocks / 4;
  ae.sifrExposureTimeUs = ae.exposureTimeUs / 4;
  ae.sifrAnalogGain = ae.analogGain;
  ae.sifrDigitalGain = ae.sensorDigitalGain;
  ae.sifrIspGain = ae.ispGain;
  ae.aeValueA = 60;
  ae.aeValueB = 180;
  ae.aeTarget = 256;
  ae.aeLimitLow = 180;
  ae.aeLimitHigh = 200;
  ae.ratioA = ae.ratioB = kUnityGain;
  ae.gainLimitA = ae.gainLimitB = kUnityGain;
  ae.unsetMarker = kAEUnsetMarker;
  ae.extraGain = kUnityGain;
  FrameGainsNeutralSet(record);
  ae.hdrRatio = sensor_ != nullptr ? sensor_->HdrRatioGet() : kHdrRatioWithoutSensor;
  ae.exposureRatio = 1.0f;
  record->flash.aePhase = record->flash.awbPhase = record->flash.strobePhase = kFlashPhaseNone;
  record->flash.unity = kUnityGain;
  record->flash.flashRatio = kUnityGain;
  for (uint32_t& value : record->calValue) {
    value = kDefaultCalValue;
  }
  std::memcpy(ae.wbCalGain[0], kDefaultWbGains, sizeof kDefaultWbGains);
  std::memcpy(ae.wbCalGain[1], kDefaultWbGains, sizeof kDefaultWbGains);
  std::memcpy(ae.wbCalGain[2], kDefaultWbGainsLow, sizeof kDefaultWbGainsLow);
  std::memcpy(ae.ccm, kDefaultCcm, sizeof kDefaultCcm);
  ae.ccmScaleA = ae.ccmScaleB = kDefaultCcmScale;
  ae.wbGainMaxRatio = kDefaultWbMaxRatio;
  ae.wbDefaultsUsed = 1;
  std::memcpy(record->wbGain, kDefaultWbGains, sizeof kDefaultWbGains);
  // The frame rate that the record starts with, and a frame length that holds the start exposure
  // within the mode's limits.
  uint16_t rate = 0;
  if (mode != nullptr) {
    rate = forcedFrameRate_ != 0 ? forcedFrameRate_ : mode->maxFrameRate;
  }
  record->frameRate = rate;
  uint32_t lines = kLinesWithoutSensor;
  if (mode != nullptr) {
    const uint32_t fromExposure = base::DivideOrZero(ae.exposureClocks, uint32_t{mode->lineLength});
    const uint64_t longest =
        base::DivideOrZero(base::DivideOrZero(uint64_t{mode->pixelRate} * 256, uint64_t{rate}),
                           uint64_t{mode->lineLength});
    // The exposure can lengthen the frame beyond the mode's own length, but the frame rate has the
    // last word. At 480000000 pixels/s, rate 7680 (30 fps) and 4000 pixels per line, the longest
    // frame is 16000000 / 4000 = 4000 lines. With a mode length of 3000, an exposure of 3500 lines
    // gives 3500, and one of 5000 gives 4000.
    lines = static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint32_t>(mode->frameLength, fromExposure), longest));
  }
  ae.frameLengthLines = lines;
}

// Renews what must not be inherited from the last frame. It runs on copied and fresh records
// alike, so a field that follows the filter's present state belongs here and not in
// MetaRecordFresh, which a copied record never passes through.
void CImageCaptureQuil::MetaRecordRefresh(sMetaData* record) {
  // The pipeline's decimation: the service's first value over the frame rate, at least 1.
  float decimation = 1.0f;
  if (CPipelineDecimationService* service = CPipelineDecimationService::instance;
      service != nullptr && record->frameRate != 0) {
    if (const float* table = service->GetCurConfigTable(static_cast<int>(channel_))) {
      // The record's rate is in 1/256 fps, hence the 256. A table value of 60 with rate 7680 gives
      // 60 * 256 / 7680 = 2; a value of 30 with rate 15360 gives 0.5, which is raised to 1.
      decimation = std::max(1.0f, table[0] * 256.0f / record->frameRate);
    }
  }
  record->decimationRatio = decimation;
  record->formatWord = formatWord_ & kFormatWordKept;
  record->pixelFormat =
      static_cast<uint32_t>((formatWord_ >> format_word::kPixelFormatShift) & 0xFF);
  record->aeValid = aeRequest_[0] != 0 ? 1 : 0;
  record->aeValid2 = aeRequest_[1] != 0 ? 1 : 0;
  if (focus_ != nullptr) {
    record->ae.focusPosition = static_cast<int16_t>(focus_->CurrentPositionGet());
  }
  ModePedestal(SensorConfig(), &record->blackLevel16, &record->pedestalGain);
  record->hostInput = 0;
  // Only a stored frame's own set-up marks its record as replayed; the next one starts live.
  record->captureCore.replay = 0;
  record->ae.slaveWbValid = 0;
  record->startedSlaveMask = 0;
}

// A record starts as a copy of the last one, so settings carry from frame to frame until something
// changes them. The defaults are used when there is no last record, at the start or after a frame
// that got no buffer. The caller must leave meta_ on the old record until this returns.
void CImageCaptureQuil::MetaRecordPrepare(sMetaData* record) {
  if (meta_ != nullptr) {
    std::memcpy(record, meta_, sizeof *record);
  } else {
    MetaRecordFresh(record);
  }
  MetaRecordRefresh(record);
}

// Moves the current record to the previous place and fills a new one. The old buffer has to stay
// held while the new record is prepared, because meta_ still points into it and is the source of
// the copy; that is why the second drop comes after the preparation. When no buffer is free, meta_
// and metaCurrent_ are both null, and the frame's other steps test for that.
void CImageCaptureQuil::MetaBufferGet() {
  // The current record becomes the previous one; it stays held only while the frame that it
  // describes is still going to memory.
  Drop(metaPrevious_);
  metaPrevious_ = metaCurrent_;
  sMetaData* last = meta_;
  metaCurrent_ = nullptr;
  // This matches the kStreamingDma branch of OneFrameDone, which sends the kept record once its
  // raw frame is done and then drops it.
  const bool keep = metaPrevious_ != nullptr && raw_ != nullptr && last != nullptr &&
                    streamingMode_ == kStreamingDma && last->ae.frameMode == 1;
  vrm::CBufferPool* pool = Pool(kPoolMeta);
  vrm::CBuffer* buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (buffer != nullptr) {
    buffer->PayloadSet(buffer->Size());
    auto* record = buffer->Data<sMetaData>();
    MetaRecordPrepare(record);
    meta_ = record;
    metaCurrent_ = buffer;
  } else {
    meta_ = nullptr;
  }
  if (!keep) {
    Drop(metaPrevious_);
  }
  if (pool == nullptr) {
    VRM_ERROR("%s: Meta data buffer pool unavailable!\n", Name());
  } else if (buffer == nullptr) {
    VRM_ERROR("%s: Meta data buffer unavailable!\n", Name());
  }
}

// Buffers of the frame.

int CImageCaptureQuil::RawBufferRequest(bool fallback) {
  // Returns 0 with raw_ replaced and 1 when no buffer is large enough or free. On failure the
  // stride is zeroed, but raw_ keeps whatever it held.
  vrm::CBuffer* buffer = nullptr;
  const sCImageSensorConfig* mode = SensorConfig();
  if (vrm::CBufferPool* pool = Pool(kPoolRaw)) {
    buffer = pool->Get(vrm::kNoWait);
    uint32_t height = height_;
    if (sensor_ != nullptr && sensor_->IsSifrOnGet(configuration_) != 0 && sifrMode_ == 1 &&
        !sifrSecondFrame_) {
      // The first frame of a SIFR pair is measured at half the height: with height_ 3000, the
      // buffer needs room for 1500 lines. The second frame is measured at the full height.
      height /= 2;
    }
    const uint64_t needed =
        RawImageBufferSizeGet(width_, height, static_cast<eFEPixelFormat>(rawPixelFormat_),
                              static_cast<eFEPixelPackType>(readoutWord_ & 0x0F));
    if (buffer != nullptr && buffer->Size() < needed) {
      VRM_ERROR("rawbuffer size is not big enough");
      Drop(buffer);
    }
  } else if (raw_ != nullptr) {
    buffer = raw_;
    // Without a pool the held buffer is used again. It needs a second reference because raw_ is
    // dropped below before it is set; otherwise that drop would give away the reference that raw_
    // goes on using.
    buffer->Retain();
  }
  if (buffer == nullptr && fallback) {
    if (vrm::CBufferPool* pool = Pool(kPoolRawFallback)) {
      buffer = pool->Get(vrm::kNoWait);
      // The fallback buffer must hold two bytes per pixel at full height, whatever the pixel
      // format: 4000 by 3000 needs 24000000 bytes. A smaller one is returned and the request
      // fails.
      if (buffer != nullptr && buffer->Size() < uint64_t{width_} * height_ * 2) {
        Drop(buffer);
      }
    }
  }
  static_cast<void>(mode);
  if (buffer == nullptr) {
    rawStride_ = 0;
    return 1;
  }
  rawStride_ = buffer->Stride();
  if ((compression_ & 1) != 0) {
    VRM_ERROR("NOT SUPPORTED!!!!!");
  } else if (auto* output = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination])) {
    output->DMAConfig(buffer->Data<void>(), static_cast<uint16_t>(rawStride_), 0, 0);
    output->Enable(true);
  }
  Drop(raw_);
  raw_ = buffer;
  return 0;
}

void CImageCaptureQuil::MiscBufferRequest() {
  Drop(misc_);
  if (vrm::CBufferPool* pool = Pool(kPoolHostMeta)) {
    // A replay waits for a buffer as long as it takes, whereas a live frame does not wait and goes
    // on with the hostMeta_ that it has, if any.
    vrm::CBuffer* buffer = pool->Get(RawReplay() ? vrm::kForever : vrm::kNoWait);
    if (buffer != nullptr) {
      Drop(hostMeta_);
      hostMeta_ = buffer;
      hostMeta_->PayloadSet(hostMeta_->Size());
      HostMetaHeaderInit(hostMeta_);
      ProjectorMetaUpdate(true);
    }
  }
  motionSamples_ = 0;
  for (auto [slot, held] :
       {std::pair{kPoolAfStatsA, &afStatsA_}, std::pair{kPoolAfStatsB, &afStatsB_}}) {
    if (vrm::CBufferPool* pool = Pool(slot)) {
      if (vrm::CBuffer* buffer = pool->Get(vrm::kNoWait)) {
        buffer->PayloadSet(buffer->Size());
        // The old buffer is dropped only once a new one is in hand, so an empty pool leaves the
        // held one in place.
        Drop(*held);
        *held = buffer;
      }
    }
  }
}

void CImageCaptureQuil::BuffersRelease() {
  // misc_ and the record buffers are not in this list: MiscBufferRequest drops misc_ at the next
  // frame, and the records are handled by MetaBufferGet and OneFrameDone.
  for (vrm::CBuffer** held : {&rawSecond_, &raw_, &sifrRaw_, &thumbnail_, &fepOutput_, &afStatsA_,
                              &afStatsB_, &hostMeta_}) {
    Drop(*held);
  }
}

// The start of a frame's cycle.

void CImageCaptureQuil::FullResolutionStep() {
  auto* output = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination]);
  auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
  const sCImageSensorConfig* mode = SensorConfig();
  const uint16_t sensorWidth = mode != nullptr ? mode->width : 0;
  const uint16_t sensorHeight = mode != nullptr ? mode->height : 0;
  const bool fullRes =
      quadFullRes_ == 2 && (fullResRequestState_ == 2 || fullResRequestState_ == 3);
  if (fullRes) {
    // The devices are set up only while capture is enabled, but the record is marked for full
    // resolution in either case.
    if (captureEnabled_) {
      if (output != nullptr) {
        output->RegionSet(0, 0, sensorWidth, sensorHeight);
      }
      if (interface != nullptr) {
        interface->BinConfig(false, sensorWidth, sensorHeight);
      }
      binned_ = false;
    }
    if (meta_ != nullptr) {
      meta_->captureCore.statsSkip = 1;
      meta_->quil.fullResolution = 1;
    }
    return;
  }
  if (!captureEnabled_) {
    return;
  }
  if (output != nullptr) {
    output->RegionSet(0, 0, width_, height_);
  }
  if (interface != nullptr) {
    interface->BinConfig(true, sensorWidth, sensorHeight);
  }
  binned_ = true;
  if (!explicitProcWindow_ && meta_ != nullptr) {
    for (int i = 0; i < 4; ++i) {
      // The window is halved to match the binned image, so a width of 4000 becomes 2000. When
      // there is a sensor, FrameHeaderFill later writes the sensor's own region over these values.
      meta_->ae.frameRect[i] = static_cast<uint16_t>(procWindow_[i] / 2);
    }
  }
}

void CImageCaptureQuil::FrameHeaderFill() {
  if (meta_ == nullptr) {
    return;
  }
  // With outputFrames_ at 10, a live frame is numbered 11. A replayed one gets 11 as well, because
  // NewFrameProcessing has already raised the counter, so that step must stay ahead of this one.
  sMetaData& record = *meta_;
  // A replayed frame was counted as it started; a live one is counted as it is sent.
  record.frameCount = RawReplay() ? outputFrames_ : outputFrames_ + 1;
  record.timestamp = frameTime_ + timeOffset_;
  record.channel = static_cast<uint8_t>(channel_);
  record.startUp = startupFrames_ > 0 ? 1 : 0;
  record.inputSource = sifIndex_;
  if (sensor_ != nullptr) {
    sBTRect region = {};
    sensor_->ImageDataRegionGet(configuration_, &region);
    const sCImageSensorConfig* mode = SensorConfig();
    record.modeLines = sensor_->IsSifrOnGet(configuration_) != 0
                           ? record.ae.frameLengthLines
                           : (mode != nullptr ? mode->height : 0);
    record.pdpParams = sensor_->PDPPresetGet(configuration_);
    if (mode != nullptr) {
      record.sensorModeInfo.lineLength = mode->lineLength;
      record.sensorModeInfo.minFrameLength = mode->frameLength;
      record.sensorModeInfo.sifrLineCount = record.ae.frameLengthLines;
      // The infrared exposure keeps its integration within what this frame's length leaves
      // room for.
      record.exposure.integrationLimitUs = static_cast<uint32_t>(std::min<uint64_t>(
          base::DivideOrZero<uint64_t>(
              LongestExposure(record.ae.frameLengthLines, record.ae.splitPdOn != 0) * 1'000'000,
              mode->pixelRate),
          UINT32_MAX));
    }
    record.ae.frameRect[0] = static_cast<uint16_t>(region.x);
    record.ae.frameRect[1] = static_cast<uint16_t>(region.y);
    record.ae.frameRect[2] = static_cast<uint16_t>(region.width);
    record.ae.frameRect[3] = static_cast<uint16_t>(region.height);
  }
  record.ae.sensorModeIndex = static_cast<uint16_t>(configuration_);
  record.captureCore.configurationIndex = configuration_;
  // Keeps the low 32 bits of the frame time; the full value goes into timestamp, with timeOffset_
  // added.
  record.frameTime = static_cast<uint32_t>(frameTime_);
  // The descriptor borrows the record without holding its buffer, so OneFrameDone clears this
  // pointer when it sends the record and takes another.
  descriptor_->record = meta_;
  descriptor_->frameNumber = record.frameCount;
  descriptor_->width = width_;
  descriptor_->height = height_;
  descriptor_->ackReady = Signal(kQuilSignalAckReady);
  descriptor_->next = Signal(kQuilSignalRisingVsync);
}

void CImageCaptureQuil::SifrDecide() {
  // SIFR needs a configuration that has it on, and either the filter's request or the
  // configurator's force. A live sensor that runs without skip and has a skip ratio of 0 is left
  // out, even when forced; a replay is not. The result also tells DmaOutputDisable how many
  // register banks to stop.
  bool active = false;
  if (sensor_ != nullptr &&
      (sensor_->SifrSkipRatioGet() > 0 || !sensor_->SifrWithoutSkipGet() || RawReplay())) {
    const bool forced =
        CSystemConfigurator::instance != nullptr && CSystemConfigurator::instance->SifrForced();
    active = sensor_->IsSifrOnGet(configuration_) != 0 && (forced || sifrRequest_);
  }
  sifrActive_ = active;
  if (meta_ != nullptr) {
    meta_->captureCore.sifrActiveFlag = active ? 1 : 0;
  }
  // Called with false too, so that dual-bank writing ends when SIFR does.
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    interface->EnableFEPDualBankWr(active);
  }
}

eEvent CImageCaptureQuil::ModeEvent(eStreamingMode mode) const {
  switch (mode) {
    case kStreamingNone:
      return evStandbyModeGo;
    case kStreamingDma:
      return evDMAModeGo;
    case kStreamingDmaOtf:
      return evDMAOTFModeGo;
    case kStreamingSifDma:
      return evSIFDMAModeGo;
    default:
      // Modes 2, 3, 5, 6 and any above 7 run on the fly.
      return evOTFModeGo;
  }
}

// The order matters: the replay count and the start-up countdown come before FrameHeaderFill,
// which writes both into the record, and the delayed focus list comes before the live focus
// position. A missing record does not stop the countdowns or the focus list; the frame is then
// skipped by the event chosen at the end.
void CImageCaptureQuil::NewFrameProcessing(eStreamingMode mode) {
  TraceEventMark(kTraceNewFrame);
  frameStarted_ = true;
  rvsyncAtNewFrame_ = rvsyncCount_;
  frameSent_ = false;
  if (meta_ != nullptr) {
    std::memcpy(meta_->tone.hdrFlag, hdrBytes_, sizeof meta_->tone.hdrFlag);
    meta_->ae.exposureRatio = hdrFloat_;
  }
  if (RawReplay()) {
    // A replayed frame counts as it starts, not as it is sent. Its record says so, for a replay
    // that ends before the frame goes out (a stored file it cannot read) must not count it again.
    ++outputFrames_;
    if (meta_ != nullptr) {
      meta_->captureCore.replay = 1;
    }
  }
  // Cleared before UpdateZoomParam runs and read after it, so a standby from an earlier frame does
  // not hold this one back.
  zoomStandby_ = false;
  TunablesFrameStep(mode != kStreamingNone);
  FullResolutionStep();
  // Counted down before the header is filled: a count of 2 becomes 1 and marks the record as
  // start-up, while a count of 1 becomes 0 and does not.
  if (startupFrames_ > 0) {
    --startupFrames_;
  }
  ++processedFrames_;
  AEUpdateTrigger(false);
  UpdateAFDelayedList();
  if (pendingUpdateSets_ > 0) {
    --pendingUpdateSets_;
  }
  if (meta_ != nullptr) {
    meta_->quil.updateSetPending = pendingUpdateSets_ > 0 ? 1 : 0;
  }
  // Below 60 fps the device's present position replaces what the delayed list has just written. At
  // 60 fps and above (30720 is 120 fps), or while the flash owns the focus, the list's value
  // stands.
  if (!flashOwnsFocus_ && frameRate_ < kHighFrameRate && focus_ != nullptr && meta_ != nullptr) {
    meta_->ae.focusPosition = static_cast<int16_t>(focus_->CurrentPositionGet());
  }
  FrameHeaderFill();
  SifrDecide();
  // The event is settled in three steps: skip without a record, else the event of the streaming
  // mode, and standby over both when the high half of dataPath_'s low byte is not zero. A
  // dataPath_ of 0x12 forces standby; 0x02 does not.
  eEvent event = evSkipFrameGo;
  if (meta_ != nullptr) {
    MiscBufferRequest();
    if (RawReplay()) {
      ReplayFrameMetaInputSetup();
    }
    UpdateZoomParam();
    event = ModeEvent(zoomStandby_ ? kStreamingNone : mode);
  }
  if ((dataPath_ & 0xF0) != 0) {
    event = evStandbyModeGo;
  }
  Post(event);
  TraceEventMark(kTraceNewFrameDone);
}

// The end of a frame's cycle.

void CImageCaptureQuil::SplitPdSwitch() {
  // A request of 1 switches the readout off and becomes 0; a request of 3 switches it on and
  // becomes 2. During a replay, or when the sensor answers kNoValue, it stays 3 and is tried again
  // at the next frame's end.
  if ((sideband_ & kSidebandStreams) == 0 || sensor_ == nullptr) {
    return;
  }
  const uint64_t now = IspTimeCodeGet();
  if (splitPdRequest_ == 1) {
    sensor_->SplitPDEnable(false);
    splitPdRequest_ = 0;
    splitPdActive_ = false;
    vrm::CLogger::Print("Disable SplitPD: %d @%llu %llu (%llu, %llu)\n", 0,
                        static_cast<unsigned long long>(now), static_cast<unsigned long long>(now),
                        static_cast<unsigned long long>(lastRisingVsync_),
                        static_cast<unsigned long long>(frameTime_));
  } else if (splitPdRequest_ == 3) {
    if (!RawReplay() && sensor_->SplitPDEnable(true) != CImageSensor::kNoValue) {
      splitPdActive_ = true;
      splitPdRequest_ = 2;
      sideband_ |= kSidebandSplitPdActive;
      vrm::CLogger::Print(
          "Enable SplitPD: %d @%llu %llu (%llu, %llu)\n", 1, static_cast<unsigned long long>(now),
          static_cast<unsigned long long>(now), static_cast<unsigned long long>(lastRisingVsync_),
          static_cast<unsigned long long>(frameTime_));
    }
  }
}

void CImageCaptureQuil::DmaOutputDisable(bool compressed) {
  auto* output = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination]);
  if (output == nullptr) {
    return;
  }
  const int banks = sifrActive_ ? 2 : 1;
  for (int bank = 0; bank < banks; ++bank) {
    output->RegisterBankSelect(bank == 0 ? kRegisterBank0 : kRegisterBank1);
    if (compressed) {
      output->CmpEnable(false);
    } else {
      output->Enable(false);
    }
  }
  // Bank 0 is selected again after the loop, which otherwise ends on bank 1 when SIFR is active,
  // and later register writes would follow that selection.
  output->RegisterBankSelect(kRegisterBank0);
}

// The record must be the payload of the buffer passed with it, as in both calls from OneFrameDone.
// Its fields are finished before the buffer is sent.
void CImageCaptureQuil::CompleteRecordSend(sMetaData* record, vrm::CBuffer* buffer) {
  // The record describes a raw frame in memory: input mode 1, with the raw pixel format and
  // readout codes of the filter's format word, which the raw DMA wrote it in (not the sensor's
  // own depth: the DMA widens the sensor's pixels to its format).
  constexpr uint64_t kFormatBytes = uint64_t{0xFF} << 16 | uint64_t{0xFF} << 32;
  // Bits 8-15 become 1, bits 16-23 and 32-39 come from the filter's word, and the rest of the
  // record's word stays. A record word of 0x5000A0300 and a filter word of 0x2000C0000 give
  // 0x2000C0100.
  record->formatWord = (record->formatWord & ~(uint64_t{0xFF} << 8 | kFormatBytes)) |
                       uint64_t{1} << 8 | (formatWord_ & kFormatBytes);
  record->timestamp = frameTime_;
  record->startUp = startupFrames_ > 0 ? 1 : 0;
  CaptureDataSend(buffer);
}

// Stops the transfers, sends the finished record, closes the host metadata, and then releases the
// frame's buffers before the next cycle is posted. The release has to come late because the steps
// before it still read raw_ and hostMeta_.
void CImageCaptureQuil::OneFrameDone() {
  SplitPdSwitch();
  CaptureRequestProcess();
  if (RawReplay()) {
    if (auto* source = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput])) {
      if (replayCompressed_) {
        source->CmpEnable(false);
      } else {
        source->Enable(false);
      }
    }
  }
  if (raw_ != nullptr && hostMeta_ != nullptr) {
    SifCompressedSizeProcess();
    if ((debugOptions_ & kDebugRawToSensor) != 0 && sensor_ != nullptr) {
      sensor_->MiscEventUpdate(kEvtDmaDone, lastRisingVsync_, raw_, nullptr);
    }
  }
  const uint64_t inputMode = (formatWord_ >> format_word::kInputModeShift) & 0xFF;
  if (inputMode == format_word::kInputModeNoStatistics) {
    // The spare is not filled: having one is a condition for sending the current record, and it
    // goes back at the end of this branch. MetaBufferGet takes a buffer of its own and may still
    // find none, hence the second test of meta_.
    vrm::CBuffer* spare = Pool(kPoolMeta) != nullptr ? Pool(kPoolMeta)->Get(vrm::kNoWait) : nullptr;
    if (spare != nullptr && raw_ != nullptr && meta_ != nullptr) {
      DmaOutputDisable(false);
      CompleteRecordSend(meta_, metaCurrent_);
      descriptor_->record = nullptr;
      const uint8_t flash[96] = {};
      uint8_t saved[96];
      // The flash part is kept on the stack because MetaBufferGet moves meta_ to another record
      // and may drop the buffer that holds this one.
      std::memcpy(saved, &meta_->flash, sizeof saved);
      MetaBufferGet();
      if (meta_ != nullptr) {
        std::memcpy(&meta_->flash, saved, sizeof saved);
      }
      static_cast<void>(flash);
    } else if (frameSkipInterval_ == 1) {
      ++droppedFrames_;
    }
    Drop(spare);
  } else if (inputMode == kStreamingDmaOtf) {
    DmaOutputDisable(((formatWord_ >> format_word::kRawFormatFlagShift) & 1) != 0);
  } else if (inputMode == kStreamingDma) {
    DmaOutputDisable(((formatWord_ >> format_word::kRawFormatFlagShift) & 1) != 0);
    if (raw_ != nullptr && metaPrevious_ != nullptr) {
      // The previous record is sent, since it describes the frame that has just reached memory. If
      // MetaBufferGet did not keep one, nothing is sent here.
      CompleteRecordSend(metaPrevious_->Data<sMetaData>(), metaPrevious_);
      Drop(metaPrevious_);
    } else if (raw_ == nullptr && frameSkipInterval_ == 1) {
      ++droppedFrames_;
    }
  }
  ProjectorFrameDone();
  TofLaserWatchdogCheck();
  if ((sideband_ & kSidebandStreams) != 0 && sensor_ != nullptr && meta_ != nullptr) {
    SplitPdMetaCopy();
  }
  if (hostMeta_ != nullptr) {
    ProjectorMetaUpdate(false);
    HostMetaFrameDone(hostMeta_);
    // A projector fault that the strobe still latches stays reported on the next frame.
    const bool latched = (frameErrorFlags_ & (1u << 7)) != 0 && (strobeFaultState_ & 1) != 0;
    // Flags of 0xA1 with the strobe still latched become 0xA0; without the latch they become 0.
    // This happens after the host metadata is closed, and a frame without host metadata leaves the
    // flags as they are.
    frameErrorFlags_ = latched ? static_cast<uint16_t>(frameErrorFlags_ & kFrameErrorsKept) : 0;
  }
  BuffersRelease();
  if (ispJob_ != nullptr && !RawReplay()) {
    Drop(ispJob_);
  }
  NextCycle();
}

void CImageCaptureQuil::NextCycle() {
  // The replayed frame is counted and, after the last, the replay ended; the stream goes on to
  // its next frame either way.
  if (RawReplay()) {
    ReplayFrameDone();
  }
  // An armed context switch takes the place of the frame-complete event: this machine gets
  // evContextSwitch, the other gets kCSGo, and neither completion event is posted.
  if (fsmCS_ != nullptr && vrm::CFSM::Get(fsmCS_) == kCSStateArmed) {
    Post(evContextSwitch);
    MachinePost(fsmCS_, kCSGo);
  } else if ((sideband_ & kSidebandStreams) != 0) {
    Post(evFrameCompleteSideband);
  } else {
    Post(evFrameComplete);
  }
}

void CImageCaptureQuil::SplitPdMetaCopy() {
  // The split-PD readout's window and counts are the sensor driver's record; the frame carries
  // whether the readout is on.
  meta_->ae.splitPdOn = splitPdActive_ ? 1 : 0;
}

void CImageCaptureQuil::UpdateAFDelayedList() {
  // The count is taken once, before the loop, because entries that are not due go back into the
  // same list. Each entry is thus aged once per frame, and the waiting ones keep their order.
  const uint64_t entries = delayedFocus_->Count();
  for (uint64_t i = 0; i < entries; ++i) {
    auto* entry = static_cast<sQuilDelayedFocus*>(delayedFocus_->Get());
    if (entry == nullptr) {
      break;
    }
    // A countdown of 2 becomes 1 and waits; at the next frame it becomes 0 and is applied. The
    // test for 0 comes first so that an entry already at 0 is applied at once and never
    // decremented. If several are due together, the last one's position stays in the record.
    if (entry->countdown == 0 || --entry->countdown == 0) {
      if (meta_ != nullptr) {
        meta_->ae.focusPosition = static_cast<int16_t>(entry->position);
        meta_->ae.lensMoving = 0;
        meta_->af.positionCode = entry->frameNumber;
        meta_->af.pendingFlags = static_cast<uint16_t>(meta_->af.pendingFlags & ~0x7u);
        if (meta_->quil.afFlashPending != 0) {
          afFlashMarker_ = afFlashPending_;
          meta_->quil.afFlashPending = 0;
        }
        meta_->quil.focusState &= ~0x7u;
      }
      // Without a record the entry is still used up: the flash machine is told and the entry
      // returns to its pool, so it must not be touched after that.
      SecondaryPost(fsmFlash_, kFlashSettingsApplied);
      delayedFocusPool_->Return(entry);
    } else {
      delayedFocus_->Put(entry);
    }
  }
}

}  // namespace irisk
