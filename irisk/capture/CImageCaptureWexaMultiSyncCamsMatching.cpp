// The rear group's exposure matching: a slave camera starts with the clock master's exposure
// carried over into its own sensor's units, at the exposure ratio of the two cameras, with a
// frame as long as the master's; the clock master never runs faster than the slowest camera can
// follow; and exposure results that arrive between frames of a synchronised group wait for the
// next start of frame, where the master's result also reaches the slaves that it lists.
//
// Units: exposures in the sensor's main-clock periods ("exposure units"), a line is the sensor's
// line length of them; gains 8.8 (256 is 1.0); flicker frequencies 16.16 Hz; times in µs.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr int kTeleCamera = 1;
constexpr int kOutsideClock = 4;  // a clock master index that the matching leaves alone
constexpr double kUnity = 256.0;
constexpr uint16_t kUnityGain = 256;
constexpr uint16_t kSlaveStartFlag = 256;
constexpr uint32_t kLongExposureLimitUs = 8200;  // the tele camera lengthens only shorter ones
constexpr uint32_t kFastSecondaryUs = 7800;      // at 59 frames a second and faster
constexpr uint32_t kSlowSecondaryUs = 16085;
constexpr uint32_t kFastRate = 59;
constexpr uint32_t kShorterLines = 3;  // a hardware-synced slave's frame ends before the trigger
constexpr float kSecondaryRatio = 0.25f;
constexpr uint16_t kAllUpdates = 0xFE;
constexpr uint8_t kBracketModeMultiChannel = 17;
constexpr unsigned kListedSlaves = 2;  // slaves whose start the log reports
constexpr int kDepthChannel = 2;       // the multi-channel entries skip the front channel

uint32_t Saturate32(double value) {
  return value <= 0 ? 0 : value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint16_t Saturate16(double value) {
  return value <= 0 ? 0 : value >= 65535.0 ? 0xFFFF : static_cast<uint16_t>(value);
}

/// One flicker period in exposure units: `rate` exposure units a second, `flicker` 16.16 Hz of the
/// mains (the light flickers at twice that). 0 without a flicker frequency.
uint32_t FlickerPeriod(uint32_t rate, uint32_t flicker) {
  return static_cast<uint32_t>(base::DivideOrZero(uint64_t{rate} * 32768, uint64_t{flicker}));
}

/// Rounds `exposure` down to whole flicker periods when it spans more than one.
uint32_t WholePeriods(uint32_t exposure, uint32_t period) {
  return period != 0 && exposure > period ? exposure / period * period : exposure;
}

/// The gain that keeps exposure × gain when the exposure changes from `from` to `to`.
uint16_t GainFor(uint16_t gain, uint32_t from, uint32_t to) {
  return to == 0 ? gain : Saturate16(static_cast<double>(gain) * from / to);
}

}  // namespace

void CImageCaptureWexaMultiSyncCams::MasterSlaveSynchronousUpdate() {
  ++groupFrameCounter_;
  if (MasterState() != kMasterSynchronised || syncMode_ == kSyncOff || !CameraValid(clockMaster_)) {
    return;
  }
  CImageCaptureCore* clock = cores_[clockMaster_];
  const sMetaData* clockFrame = clock->FrameRecord();
  if (clockFrame == nullptr) {
    return;
  }
  for (uint64_t s = 0; s < std::min(count_, kCameras); ++s) {
    CImageCaptureCore* core = cores_[s];
    CImageSensor* sensor = core != nullptr ? core->Sensor() : nullptr;
    if (static_cast<int>(s) == clockMaster_ || sensor == nullptr || !core->IsStreaming() ||
        sensor->IsStreamingGet()) {
      continue;
    }
    sAEMetaData& local = slaveStart_;
    local = {};
    clock->SaveExposureParams(&local, &clockFrame->ae);
    local.flags = slaveStartFlags_ != 0 ? kSlaveStartFlag : 0;
    if (clockMaster_ != kOutsideClock) {
      // A ratio that the host left at 0 counts as the cameras' being alike.
      const float master = exposureRatio_[clockMaster_];
      const float ratio = master != 0.0f ? exposureRatio_[s] / master : 1.0f;
      ExposureMatching(clockMaster_, core, clockFrame->ae, &local, ratio);
    }
    sensor->SifrSkipRatioSet(local.sifrActive);
    uBTColorEntry16 gain{};
    gain.channel = {local.analogGain, local.analogGain, local.analogGain, local.analogGain};
    uBTColorEntry16 secondGain{};
    secondGain.channel = {local.sifrAnalogGain, local.sifrAnalogGain, local.sifrAnalogGain,
                          local.sifrAnalogGain};
    sensor->AnalogGainUpdate(gain, secondGain);
    if (sMetaData* frame = core->FrameRecord()) {
      frame->ae.sifrActive = local.sifrActive;
      frame->ae.sifrExposureClocks = local.sifrExposureClocks;
    }
    sensor->ExposureWithTotalVUpdate(local.frameLengthLines, local.sifrFrameBudget,
                                     local.exposureClocks, local.sifrExposureClocks);
    core->StartStreamingSlave(local.frameLengthLines, local.exposureClocks, local.analogGain);
  }
}

void CImageCaptureWexaMultiSyncCams::ExposureMatching(int masterCamera, CImageCaptureCore* slave,
                                                      const sAEMetaData& m, sAEMetaData* s,
                                                      float ratio) {
  CImageSensor* sensor = slave->Sensor();
  if (sensor == nullptr) {
    return;
  }
  const uint32_t lineRate = sensor->MainClockGet();
  const uint32_t unit = sensor->TotalHSizeGet();
  const uint32_t margin = sensor->ExposureMarginGet();
  s->sifrCapable = m.sifrCapable;
  s->aeMode = m.aeMode;
  s->splitPdOn = 0;
  AdjustSlaveTiming(masterCamera, slave, s);

  // The slave's exposure and gain at `ratio` times the master's exposure × gain.
  const double t = ratio;
  const uint64_t longest = uint64_t{s->frameLengthLines} * unit;
  if (t >= 1.0) {
    const double e = s->exposureClocks;
    double exposure = 0;
    if (masterCamera == kTeleCamera || longExposure_ != 0) {
      const double shortOne = static_cast<double>(lineRate) * kLongExposureLimitUs / 1e6;
      exposure = std::min<double>(e <= shortOne ? e * t : e, static_cast<double>(longest));
    } else {
      const double g = std::min<double>(exposureRatio_[kCameras], t);
      exposure = std::min<double>(g * e, static_cast<double>(longest));
    }
    s->exposureClocks = Saturate32(exposure);
    if (exposure > 0) {
      s->analogGain = Saturate16(e * t / exposure * m.analogGain);
    }
  } else {
    const double gain = m.analogGain * t;
    s->analogGain = Saturate16(gain);
    if (gain < kUnity) {
      s->analogGain = kUnityGain;
      s->exposureClocks = Saturate32(s->exposureClocks / kUnity * m.analogGain * t);
    }
  }

  // Whole flicker periods. The core keeps no exposure-time or gain cap of its own, so the period
  // rounding and the cap that depend on them do not apply here.
  const uint32_t period = FlickerPeriod(lineRate, m.flickerFreq);

  // A master asking to carry its split gain over: the slave takes the part of it that its own
  // longer exposure does not already give.
  const sMetaData* current = slave->FrameRecord();
  if ((m.flags & kAEFlagSplitGain) != 0 && (m.flags & kAEFlagExposure) != 0 && current != nullptr &&
      current->ae.exposureClocks > 0) {
    const sAEMetaData& p = current->ae;
    const double a =
        (static_cast<double>(p.exposureClocks) * p.analogGain * p.ispGain * p.sensorDigitalGain +
         static_cast<double>(s->exposureClocks) * s->analogGain * s->ispGain *
             s->sensorDigitalGain) /
        16777216.0 * 0.5;
    if (p.exposureClocks < a) {
      s->flags |= kAEFlagSplitGain;
      s->gainAux = static_cast<int16_t>(std::min<double>(a * 256.0 / p.exposureClocks, 32767.0));
    }
  }

  // The secondary integration of a split readout.
  const uint16_t rate = groupFrameRateLimit_ != 0 ? groupFrameRateLimit_ : slave->FrameRate();
  const uint32_t secondaryUs = rate / 256u >= kFastRate ? kFastSecondaryUs : kSlowSecondaryUs;
  const float lineTime = sensor->LineTimeGet();
  const auto budgetLines =
      lineTime > 0 ? static_cast<uint32_t>(static_cast<float>(secondaryUs) / lineTime) : 0;
  const sMetaData* masterFrame =
      CameraValid(masterCamera) ? cores_[masterCamera]->FrameRecord() : nullptr;
  const bool secondary = current != nullptr && current->ae.sifrCapable != 0 &&
                         masterFrame != nullptr && masterFrame->ae.sifrCapable != 0 &&
                         (m.sifrActive != 0 || m.sifrRequested != 0);
  if (secondary) {
    s->sifrFrameBudget = sensor->SifrReadoutOffsetQuery(budgetLines);
    const uint32_t reserved = s->sifrFrameBudget + margin;
    const uint64_t room =
        uint64_t{s->frameLengthLines > reserved ? s->frameLengthLines - reserved : 0} * unit;
    if (s->exposureClocks > room) {
      const uint32_t before = s->exposureClocks;
      s->exposureClocks = WholePeriods(static_cast<uint32_t>(room), period);
      s->analogGain = GainFor(s->analogGain, before, s->exposureClocks);
    }
    const uint32_t budget = s->sifrFrameBudget > margin ? s->sifrFrameBudget - margin : 0;
    SetSifrParam(s, kSecondaryRatio, budget * unit, period);
    s->sifrActive = m.sifrActive;
    s->sifrRequested = m.sifrRequested;
    s->splitPdOn = m.splitPdOn;
  } else {
    s->sifrActive = 0;
    s->sifrRequested = 0;
    s->sifrExposureClocks = 0;
    s->sifrAnalogGain = 0;
    s->sifrDigitalGain = 0;
    s->sifrIspGain = 0;
  }

  slave->AdjustExposure(s, true);
  slave->AdjustAEGains(s);
  s->exposureTimeUs = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{s->exposureClocks} * 1000000, uint64_t{lineRate}));
  if (!secondary) {
    s->sifrFrameBudget = sensor->SifrReadoutOffsetQuery(budgetLines);
    s->sifrAnalogGain = s->analogGain;
    s->sifrDigitalGain = s->sensorDigitalGain;
    s->sifrIspGain = s->ispGain;
    s->sifrExposureClocks = s->sifrFrameBudget * unit / 4;
  }
  s->flags |= kAllUpdates;
}

void CImageCaptureWexaMultiSyncCams::AdjustSlaveTiming(int referenceCamera,
                                                       CImageCaptureCore* slave,
                                                       sAEMetaData* record) {
  CImageSensor* reference = SensorOf(static_cast<uint64_t>(referenceCamera));
  CImageSensor* sensor = slave->Sensor();
  if (reference == nullptr || sensor == nullptr) {
    return;
  }
  const uint32_t referenceClock = reference->MainClockGet();
  if (referenceClock != 0) {
    const double scale = static_cast<double>(sensor->MainClockGet()) / referenceClock;
    record->exposureClocks = Saturate32(record->exposureClocks * scale);
    if (record->sifrExposureClocks != 0) {
      record->sifrExposureClocks = Saturate32(record->sifrExposureClocks * scale);
    }
  }
  // The reference frame's time, and never shorter than the slave's shortest frame.
  const float frameUs =
      std::max(reference->LineTimeGet() *
                   static_cast<float>(reference->FrameSizeQuery(record->frameLengthLines, false)),
               sensor->MinFrameTimeGet());
  const float lineTime = sensor->LineTimeGet();
  if (lineTime <= 0) {
    return;
  }
  const uint32_t old = record->frameLengthLines;
  const bool hardwareSync = syncMode_ == kSyncClockMaster || syncMode_ == kSyncExternal;
  if (referenceCamera == clockMaster_ && hardwareSync) {
    // Three lines shorter, so that the slave is ready for the master's next trigger.
    const auto lines = static_cast<uint32_t>(std::floor(frameUs / lineTime));
    record->frameLengthLines =
        sensor->FrameSizeQuery(lines > kShorterLines ? lines - kShorterLines : 0, false);
  } else {
    const auto lines = static_cast<uint32_t>(std::ceil(frameUs / lineTime));
    record->frameLengthLines = sensor->FrameSizeQuery(lines, true) + kShorterLines;
  }
  record->sifrFrameBudget =
      old == 0
          ? 0
          : static_cast<uint32_t>(
                (uint64_t{record->sifrFrameBudget} * record->frameLengthLines + old / 2) / old);
}

void CImageCaptureWexaMultiSyncCams::SetSifrParam(sAEMetaData* record, float ratio, uint32_t budget,
                                                  uint32_t flicker) {
  const double r = ratio;
  const double t = static_cast<double>(uint64_t{record->analogGain} * record->exposureClocks >> 8);
  const double want = t * r;
  const double f = flicker;
  double exposure = 0;
  double gain = kUnity;
  if (f <= 0) {
    exposure = want;  // no flicker frequency: no periods to keep to
  } else if (want < f) {
    if (t < f / 2) {
      exposure = want;
    } else if (t < f) {
      const double w = (t - f / 2) / (f - f / 2);
      exposure = w * t + (1 - w) * want;
    } else {
      exposure = f;
    }
  } else {
    const double root = std::sqrt(r);
    const double g = r / root * record->analogGain;
    const double scale = g >= kUnity ? root : root * g / kUnity;
    double e = std::ceil(scale * record->exposureClocks / f) * f;
    if (e > want) {
      e -= f;
    }
    exposure = e;
    gain = e > 0 ? want * kUnity / e : kUnity;
  }
  if (exposure > budget) {
    const uint32_t limit = WholePeriods(budget, flicker);
    gain = limit > 0 ? gain * exposure / limit : gain;
    exposure = limit;
  }
  record->sifrExposureClocks = Saturate32(exposure);
  record->sifrAnalogGain = Saturate16(gain);
  record->sifrIspGain = record->ispGain;
}

bool CImageCaptureWexaMultiSyncCams::BoardHasCamera(uint64_t camera) const {
  // A camera of the board is one that its channel table lists.
  return CSystemConfigurator::ConnectivitiesGet(
             static_cast<uint32_t>(kGroupChannels[camera] + firstChannel_)) != nullptr;
}

void CImageCaptureWexaMultiSyncCams::AdjustClockMasterFrameRate() {
  if (!CameraValid(clockMaster_)) {
    return;
  }
  CImageCaptureCore* clock = cores_[clockMaster_];
  uint32_t rate = clock->maxFrameRate_;
  if (rate == 0) {
    return;
  }
  for (uint64_t camera = 0; camera < std::min(count_, kCameras); ++camera) {
    CImageSensor* sensor = SensorOf(camera);
    if (static_cast<int>(camera) == clockMaster_ || sensor == nullptr || !BoardHasCamera(camera)) {
      continue;
    }
    // The slave's shortest frame and the three lines it ends early by.
    const float frameUs =
        sensor->MinFrameTimeGet() +
        sensor->LineTimeGet() * static_cast<float>(sensor->FrameSizeQuery(kShorterLines, true));
    if (frameUs > 0) {
      rate = std::min<uint32_t>(rate, static_cast<uint32_t>(256000000.0f / frameUs));
    }
  }
  clock->maxFrameRate_ = static_cast<uint16_t>(rate);
  if (clock->groupFrameRateLimit != 0) {
    clock->groupFrameRateLimit = static_cast<uint16_t>(rate);
  }
}

void CImageCaptureWexaMultiSyncCams::ExposureResultQueue(uint64_t camera, vrm::CBuffer* buffer) {
  auto* element = static_cast<sAECacheElement*>(aeCache_.Get());
  if (element == nullptr) {
    VRM_ERROR("AE cache pool is empty, drop AE update");
    return;
  }
  element->camera = camera;
  element->request = vrm::CBufferPool::TagGet(buffer);
  std::memcpy(&element->result, buffer->Data(), sizeof element->result);
  aeCacheInUse_.Put(element);
}

void CImageCaptureWexaMultiSyncCams::FlashResultsSignal(uint64_t camera, uint64_t input,
                                                        vrm::CBuffer* buffer) {
  constexpr size_t kFocusFlashDone = 12;  // byte of the focus result
  constexpr size_t kAwbFlashDone = 0;     // byte of the white-balance result
  const uint64_t cameras = std::min(count_, kCameras);
  const auto* bytes = buffer->Data<uint8_t>();
  if (input == CImageCaptureCore::kInputFocus && buffer->Payload() > kFocusFlashDone &&
      bytes[kFocusFlashDone] != 0) {
    for (uint64_t i = 0; i < cameras; ++i) {
      if (SensorStreams(i)) {
        cores_[i]->SignalFlashAFDone(bytes[kFocusFlashDone] != 0);
      }
    }
  } else if (input == CImageCaptureCore::kInputAWB) {
    if (buffer->Payload() > kAwbFlashDone && bytes[kAwbFlashDone] != 0) {
      // Only the group's master channel ends the white balance of a flash capture.
      const uint32_t channel = static_cast<uint32_t>(kGroupChannels[camera]);
      CSystemConfigurator* configurator = CSystemConfigurator::instance;
      const int32_t master = configurator != nullptr && configurator->StatsMasterModeGet() != 0
                                 ? configurator->StatsMasterGet()
                                 : CSystemConfigurator::MasterChannelGet(channel);
      if (master == static_cast<int32_t>(channel)) {
        for (uint64_t i = 0; i < cameras; ++i) {
          if (SensorStreams(i)) {
            cores_[i]->SignalFlashAWBDone(true);
          }
        }
      }
    }
    SlaveWhiteBalanceShare(camera, buffer);
  }
}

void CImageCaptureWexaMultiSyncCams::SlaveWhiteBalanceShare(uint64_t camera, vrm::CBuffer* buffer) {
  // The statistics master's result carries, per channel, its white balance matched to that
  // camera.
  if (static_cast<int32_t>(camera) != statsMaster_ || buffer->Payload() < sizeof(sAWBMetaData)) {
    return;
  }
  auto* result = buffer->Data<sAWBMetaData>();
  for (uint64_t k = 0; k < std::min(count_, kCameras); ++k) {
    sSlaveCameraAWBParam& entry = result->slave[kGroupChannels[k]];
    if (k != camera && SensorOf(k) != nullptr && entry.valid != 0) {
      cores_[k]->SlaveAWBGainUpdate(&entry);
    }
  }
}

void CImageCaptureWexaMultiSyncCams::MultiAeControl(uint64_t camera, uint64_t request,
                                                    sAEMetaDataExt* result) {
  // The request code is the result buffer's pool tag, 0 from this image's pools: every result
  // is applied, whatever its code.
  if (!CameraValid(static_cast<int>(camera))) {
    return;
  }
  // Only the first two listed slaves are reported; a result may list a third.
  const uint32_t listed = std::min<uint32_t>(result->slaveCount, kListedSlaves);
  for (uint32_t i = 0; i < listed; ++i) {
    const int slave = CameraOfChannel(result->slaveChannel[i]);
    if (!CameraValid(slave) || SensorOf(static_cast<uint64_t>(slave)) == nullptr ||
        records_[slave].started == 0 || cores_[slave]->rvsyncTime_ != 0) {
      continue;
    }
    vrm::CLogger::Print("%s: Slave channel starting, received AE updates from ch %u\n",
                        cores_[slave]->Name(), static_cast<unsigned>(kGroupChannels[camera]));
    vrm::CLogger::Print("%s: AE# %u, request 0x%x, bkt %d\n", cores_[slave]->Name(),
                        static_cast<unsigned>(result->ae.aeUpdateCounter),
                        static_cast<unsigned>(request), static_cast<int>(result->ae.bracketing));
  }
  cores_[camera]->AeResultControl(request, result);
  if (result->ae.bracketing == 0) {
    return;
  }
  const unsigned frames = std::min<unsigned>(result->ae.eitEntryCount, kAEBracketSlots);
  const uint16_t ispGain = result->ae.ispGain;
  const uint16_t digitalGain = result->ae.sensorDigitalGain;
  auto takeValues = [](EITUpdateParams* to, uint32_t lines, uint32_t exposure, uint16_t analog,
                       uint16_t digital, uint32_t secondary) {
    to->vFrameSize = lines;
    to->exposure = exposure;
    to->analogGain = analog;
    to->digitalGain = digital;
    to->sifrExposure = secondary;
  };
  if (result->ae.aeMode == kBracketModeMultiChannel) {
    const uint32_t entries = std::min<uint32_t>(result->multiChannelCount, kAESlaveSlots);
    for (uint32_t e = 0; e < entries; ++e) {
      const uint32_t channel = result->multiChannelIds[e];
      if (channel == kDepthChannel || channel == kGroupChannels[camera]) {
        continue;
      }
      const int other = CameraOfChannel(channel);
      if (!CameraValid(other)) {
        continue;
      }
      for (unsigned k = 0; k < frames; ++k) {
        if (const EITUpdateParams* from = result->MultiChannelSlot(e, k, frames)) {
          takeValues(&result->primary[k], from->vFrameSize, from->exposure, from->analogGain,
                     from->digitalGain, from->sifrExposure);
        }
      }
      result->ae.ispGain = ispGain;
      result->ae.sensorDigitalGain = digitalGain;
      if (SensorStreams(static_cast<uint64_t>(other))) {
        cores_[other]->AeResultControl(request, result);
      }
    }
    return;
  }
  static_assert(sizeof bracketTemplate_ == sizeof result->primary);
  std::memcpy(bracketTemplate_, result->primary, sizeof bracketTemplate_);
  for (uint32_t j = 0; j < std::min<uint32_t>(result->slaveCount, kAEBracketSlaves); ++j) {
    const int slave = CameraOfChannel(result->slaveChannel[j]);
    if (!CameraValid(slave) || !SensorStreams(static_cast<uint64_t>(slave))) {
      continue;
    }
    for (unsigned k = 0; k < frames; ++k) {
      const SlaveUpdateParams& own = result->bktSlaves[j][k];
      result->primary[k] = bracketTemplate_[k];
      takeValues(&result->primary[k], own.vFrameSize, own.exposure, own.analogGain, own.digitalGain,
                 own.sifrExposure);
    }
    result->ae.ispGain = ispGain;
    result->ae.sensorDigitalGain = digitalGain;
    cores_[slave]->AeResultControl(request, result);
  }
}

}  // namespace irisk
