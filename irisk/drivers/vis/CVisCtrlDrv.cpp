/*
 * Turns one frame's metadata, motion samples and lens positions into band matrices and has the
 * warper write them to the DMA buffer. Process runs the steps in order: wait for motion, copy it
 * into the ring, set the library up if needed, fill the raw record, run the library, then adapt
 * its matrices for the warper. The ring, the raw record and the library's storage persist between
 * frames, and the indices mark what was already consumed. The library calls rely on SetUp having
 * run since the last channel start. Host report sections are filled along the way when a shared
 * buffer is given.
 */
#include "irisk/drivers/vis/CVisCtrlDrv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/vis/CBandWarper.h"
#include "irisk/records/GVSProcess.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/gdc_config.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CServices.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

constexpr uint32_t kReportVersion = 4;
constexpr uint16_t kHighFrameRate = 0x73;      // 115 frames per second, in the rate's high byte
constexpr uint16_t kFasterFrameRate = 0x7800;  // above this the needed time is half a readout
constexpr uint16_t kFastestRowsRate = 0x7801;  // from this rate on one row per frame
constexpr float kMaxWaitMs = 10.0f;
constexpr int kMaxPolls = 5;

uint32_t SystemFrequency() { return IspTimestampFrequency(); }
void SystemDelay(int ms) { vrm::os::TaskDelay(ms); }
constexpr sVisCtrlSources kSystemSources = {SystemFrequency, SystemDelay};

// The shift drops the rate's low byte, so 0x72FF is not high and 0x7300 is.
bool HighFrameRate(const sMetaData& meta) { return (meta.frameRate >> 8) >= kHighFrameRate; }
bool RawOisMode(int32_t mode) { return mode == 2 || mode == 5 || mode == 9; }

/// The lens data that stands in when the lens service has none for the channel.
sGVSLensCharacterisation DefaultLens(bool flipped) {
  // With `flipped` set, the lower and upper values are equal and both B terms are zero, so the two
  // sides of the focal breakpoint do not differ.
  sGVSLensCharacterisation lens = {};
  lens.count = 4;
  lens.word = 0x103;
  lens.focalBreakpoint = 48.0f;
  lens.lowerA = flipped ? 2860.0f : 2742.1f;
  lens.lowerB = flipped ? 0.0f : 0.9846f;
  lens.upperA = flipped ? 2860.0f : 2750.2f;
  lens.upperB = flipped ? 0.0f : 0.7917f;
  lens.gravityCoefficient = 36.67f;
  return lens;
}

}  // namespace

// Selector 0 or 1 picks a sync pair that ties a host time to an ISP tick count; with another
// selector, or without an environment, the sample's own ISP time is used. Example: a pair at
// 24,000,000 ticks, a 24 MHz timer and a sample 5000 us after the pair's host time give 1.0 +
// 0.005 = 1.005 s. The casts precede the subtraction, so a sample older than the pair gives a
// negative offset. `frequency` must not be zero.
double VisMotionSampleSeconds(const sMotionDataMeta& sample, uint32_t frequency) {
  const vrm::CEnvironment* env = vrm::CEnvironment::instance;
  const int selector = env != nullptr ? env->motionTimeBase : -1;
  if (selector != 0 && selector != 1) {
    return static_cast<double>(sample.ispTime) / frequency;
  }
  const vrm::CEnvironment::sTimeSyncPair& pair = env->timeSyncPair[selector];
  // The sample's own stamp and the pair's host time are both microseconds of the same clock.
  const double sinceSync =
      (static_cast<double>(sample.lumoTime) - static_cast<double>(pair.hostTimeUs)) / 1e6;
  return static_cast<double>(pair.ispTicks) / frequency + sinceSync;
}

CVisCtrlDrv::CVisCtrlDrv(const char* name, vrm::CObject* parent, uint32_t channel,
                         const sVisCtrlSources* sources)
    : CObject(name, parent),
      channel_(channel),
      sources_(sources != nullptr ? *sources : kSystemSources) {
  VRM_ASSERT(channel < kServiceChannels);
}

void CVisCtrlDrv::Info() const {
  vrm::CLogger::Print("%s: channel %u enable %u report %u initialised %u longest wait %d ms\n",
                      Name(), channel_, enable_, report_, initialised_,
                      static_cast<int>(longestWaitMs_));
}

double CVisCtrlDrv::Seconds(uint64_t ticks) const {
  return static_cast<double>(ticks) / sources_.timestampFrequency();
}

float CVisCtrlDrv::ZoomFactor() const {
  // A margin of 0.2 gives a zoom of 1.2; a value outside (0, 0.5) gives 1.1. SetUp tests the same
  // range and uses half the margin, so its default of 0.05 matches the 1.1 here. Keep the two in
  // step.
  return marginSetting > 0.0f && marginSetting < 0.5f ? 1.0f + marginSetting : 1.1f;
}

// Estimates the time up to which motion is needed, compares it with the newest sample and sleeps
// once, then polls briefly if the first sleep was short. `latest` and `haveLatest` are read again
// after each sleep, so the caller ingests what arrived meanwhile.
void CVisCtrlDrv::WaitForMotion(const sMetaData& meta, const _sVisProcessFrameInfo& info,
                                uint64_t* latest, bool* haveLatest) {
  CMotionService* motion = CMotionService::instance;
  const uint32_t frequency = sources_.timestampFrequency();
  *haveLatest = motion->GetLatestIndex(*latest);
  if (!*haveLatest) {
    return;
  }
  const sMotionDataMeta* newest = motion->GetRawMotionDataByIndex(*latest);
  // `haveLatest` stays true here, so the caller still ingests the older samples; IngestMotion
  // skips entries that it cannot read.
  if (newest == nullptr) {
    VRM_WARNING("No pMotion data!!!\n");
    return;
  }
  const double newestMs = VisMotionSampleSeconds(*newest, frequency) * 1000.0;

  // Below the high frame rates this stays 0, so a newest sample with a positive time ends the
  // method without a sleep.
  double neededMs = 0.0;
  if (HighFrameRate(meta)) {
    // `r` is the total magnification, so 1/r is the share of the readout that the output uses.
    const double r = std::max(static_cast<double>(info.outputWidth) / info.compareWidth,
                              static_cast<double>(info.outputHeight) / info.compareHeight) *
                     ZoomFactor();
    const double readoutMs = meta.captureCore.readoutTime / 1000.0;
    const double exposureMs = meta.ae.exposureTimeUs / 1000.0;
    const double startMs = Seconds(meta.timestamp) * 1000.0;
    const uint32_t firstRow = meta.geometry.rowOffset[0] + meta.geometry.rowOffset[1];
    const uint16_t rowCount = meta.backEnd.fesCropHeight;
    // Moves the start by the rows above the crop, in proportion to the readout; a crop height of
    // zero adds nothing instead of dividing by zero.
    const double rowsMs = rowCount != 0 ? readoutMs * firstRow / rowCount : 0.0;
    // Time at which the centred, used part of the readout begins, plus 3 ms and less half the
    // exposure. Example: readout 8.8 ms, r 1.1, start 1000 ms, no row offset and exposure 2 ms
    // give 0.4 + 1000 + 3 - 1 = 1002.4 ms. The next line adds 8.8 / 1.1 = 8 ms, so 1010.4 ms is
    // needed, or 1006.4 ms above kFasterFrameRate.
    const double t = (1.0 - 1.0 / r) * readoutMs / 2.0 + startMs + rowsMs + 3.0 - exposureMs / 2.0;
    neededMs = (meta.frameRate > kFasterFrameRate ? readoutMs / (2.0 * r) : readoutMs / r) + t;
  }
  if (newestMs > neededMs) {
    return;
  }
  const double late = std::max(0.0, neededMs - newestMs);
  float waitMs;
  uint64_t required;
  if (late <= 4.5) {
    // The whole milliseconds of the shortfall shorten the sleep: 0.3 ms late sleeps 5 ms, 4.2 ms
    // late sleeps 1 ms.
    waitMs = 5.0f - static_cast<float>(std::trunc(late));
    required = 1;
  } else {
    // The smallest result here is 5 * 1 + 5 = 10 ms, which is already the cap, so a shortfall
    // above 4.5 ms means one 10 ms sleep and no polls.
    waitMs = 5.0f * static_cast<float>(std::trunc(late / 4.5)) + 5.0f;
    required = static_cast<uint64_t>(std::trunc(late / 4.5 + 1.0));
  }
  waitMs = std::min(waitMs, kMaxWaitMs);
  const uint64_t before = *latest;
  sources_.delayMs(static_cast<int>(waitMs));
  float waited = waitMs;
  *haveLatest = motion->GetLatestIndex(*latest);
  if (waitMs < kMaxWaitMs) {
    // Polls in 1 ms steps until the required sample arrives, keeping the requested total below 10
    // ms. After a 5 ms sleep at most four polls fit, since a fifth would reach 10; after a 1 ms
    // sleep kMaxPolls stops it at five.
    for (int poll = 0; poll < kMaxPolls && *haveLatest && *latest - before < required &&
                       waited + 1.0f < kMaxWaitMs;
         ++poll) {
      sources_.delayMs(1);
      waited += 1.0f;
      *haveLatest = motion->GetLatestIndex(*latest);
    }
  }
  // This adds up the requested delays, not measured time.
  longestWaitMs_ = std::max(longestWaitMs_, waited);
}

// Copies the samples from `nextMotionIndex_` up to and including `latest` into the ring. An index
// of 0 means that ingestion has not begun since the channel start.
void CVisCtrlDrv::IngestMotion(const sMetaData& meta, uint64_t latest) {
  CMotionService* motion = CMotionService::instance;
  const uint32_t frequency = sources_.timestampFrequency();
  if (nextMotionIndex_ == 0) {
    // Start far enough back to cover the whole exposure of this first frame.
    const double earliest = Seconds(meta.timestamp) - (meta.ae.exposureTimeUs + 6000.0) / 1e6;
    uint64_t index = latest;
    // Walks back until a sample lies before `earliest` or the next older one cannot be read. The
    // sample that ends the walk is kept, so the data begins just before the wanted span. With a
    // 4000 us exposure the span starts 10 ms before the frame's timestamp.
    while (index > 0 && motion->GetRawMotionDataByIndex(index - 1) != nullptr) {
      const sMotionDataMeta* sample = motion->GetRawMotionDataByIndex(index);
      if (sample != nullptr && VisMotionSampleSeconds(*sample, frequency) < earliest) {
        break;
      }
      --index;
    }
    nextMotionIndex_ = index;
  }
  if (latest < nextMotionIndex_) {
    return;
  }
  for (uint64_t index = nextMotionIndex_; index <= latest; ++index) {
    const sMotionDataMeta* sample = motion->GetRawMotionDataByIndex(index);
    // An unreadable sample takes no ring slot, and it is not tried again because the next index
    // moves past it below.
    if (sample == nullptr) {
      continue;
    }
    sMotionEntry& entry = ring_[writeIndex_];
    entry.valid = 1;
    entry.time = VisMotionSampleSeconds(*sample, frequency);
    entry.orientation = sample->attitude;
    gravity_[writeIndex_][0] = sample->gravity.x;
    gravity_[writeIndex_][1] = sample->gravity.y;
    gravity_[writeIndex_][2] = sample->gravity.z;
    writeIndex_ = (writeIndex_ + 1) % kRingEntries;
    // Equal indices mean an empty ring, so when the writer catches up the oldest entry is given
    // up. At most 127 of the 128 slots lie between the two indices.
    if (writeIndex_ == readIndex_) {
      readIndex_ = (readIndex_ + 1) % kRingEntries;
    }
  }
  nextMotionIndex_ = latest + 1;
}

// Builds the library's options from the first frame after a channel start and initialises its
// storage. `width` is already stretched to the output's aspect. The row, band height and capture
// offset settings are read here and not per frame, so a change waits for the next setup, while
// ZoomFactor reads the margin on each frame.
void CVisCtrlDrv::SetUp(const sMetaData& meta, float width, float height,
                        const _sVisProcessFrameInfo& info) {
  const bool high = HighFrameRate(meta);
  const uint32_t orientation = CServices::GetCameraOrientationByChannelId(channel_);
  sGVSOptionIn& o = options_;
  o = {};
  o.marginsFromRatio = 0;
  o.reserved1 = 1;
  o.binning = meta.geometry.verticalBinning != 0 ? 1 : 0;
  o.reserved3 = 0;
  o.reserved4 = 1;
  o.limitEnable = 1;
  o.reserved6 = 1;
  o.strengthPercent = 80;
  o.captureTimeOffsetMs = captureTimeOffsetMs;
  o.delayOff = 1;
  // Ratio of the input height to the image height, for example 1080 / 2160 = 0.5; an unknown image
  // height gives 1.
  o.focalScale = meta.exposure.imageHeight != 0
                     ? static_cast<float>(info.inputHeight) / meta.exposure.imageHeight
                     : 1.0f;
  // Six orientation samples below 115 frames per second, two from there up to a rate of 0x7800,
  // one above it.
  o.rows = !high ? 6 : meta.frameRate < kFastestRowsRate ? 2 : 1;
  if (rowsOverride > 0) {
    o.rows = rowsOverride;
  }
  o.rowStep = high ? 128 : 32;
  // The override is an exponent: 5 gives bands of 32 rows.
  if (bandHeightOverride > 0 && bandHeightOverride < 31) {
    o.rowStep = 1 << bandHeightOverride;
  }
  // Forty-eight bands of 32 rows cover 1536 rows. An output of 1080 rows keeps 32, while one of
  // 2160 rows goes to 64 and needs 34 bands. The step is doubled once at most.
  if (48 * o.rowStep < info.outputHeight) {
    o.rowStep *= 2;
  }
  o.disable = 0;
  o.reserved = -1;
  o.inputWidth = static_cast<int32_t>(width);
  o.inputHeight = static_cast<int32_t>(height);
  o.marginRatio = marginSetting > 0.0f && marginSetting < 0.5f ? marginSetting / 2.0f : 0.05f;
  o.cropMode = 1;
  o.cropWidth = info.outputWidth;
  o.cropHeight = info.outputHeight;
  CLensService* lens = CLensService::instance;
  const bool positions = lens != nullptr && lens->GetLenXYCount(channel_) > 0;
  bool hall = false;
  // Without recorded lens positions the hall input stays off, even when forced. Otherwise a forced
  // value wins, and the automatic choice is off for orientation 1 and for channel 4.
  if (positions) {
    hall = forcedHall_ != -1 ? forcedHall_ != 0 : !(orientation == 1 || channel_ == 4);
  }
  o.hallEnable = hall ? 1 : 0;

  GVSProessInitCore(&storage_, &o);
  GVSProessInitCore2(&storage_, &o);
  // Centre of the pixel grid: a width of 1920 gives 959.5, midway between pixels 959 and 960. The
  // centre and the flip are set before the hall context is initialised from the same storage.
  storage_.cx = (width - 1.0) / 2.0;
  storage_.cy = (height - 1.0) / 2.0;
  storage_.axisFlip = orientation == 1 ? 1 : 0;
  GVSInitHallContext(&storage_);
  setupDone_ = storage_.setupDone;
  initialised_ = 1;
  if (meta.gen12.binningH != meta.gen12.binningV && DbgLevel() >= 20) {
    vrm::CLogger::Print("pMetaData binW/H: %d, %d fesCropW/H: %d, %d fesOutW/H: %d, %d\n",
                        meta.gen12.binningH, meta.gen12.binningV, meta.backEnd.fesCropWidth,
                        meta.backEnd.fesCropHeight,
                        static_cast<int>(meta.algo.frontScalerOutputSize & 0xFFFF),
                        static_cast<int>(meta.algo.frontScalerOutputSize >> 16));
  }
}

// Refills the library's input record for this frame. It reads the focal scale from the storage, so
// SetUp must have run, and it takes gravity and orientations from the ring, so ingestion must come
// first.
void CVisCtrlDrv::FillRawRecord(const sMetaData& meta, float width, float height, float zoom) {
  // Once per channel start the whole record is cleared and the lens data loaded. Later frames
  // overwrite the fields below and keep the rest.
  if (!lensDataLoaded_) {
    raw_ = {};
    CLensService* lens = CLensService::instance;
    const void* data = lens != nullptr ? lens->GetLenCharacterizationData(channel_) : nullptr;
    if (data != nullptr) {
      // The service's data must hold at least sizeof raw_.lens bytes in this record's layout.
      std::memcpy(&raw_.lens, data, sizeof raw_.lens);
    } else {
      raw_.lens = DefaultLens(CServices::GetCameraOrientationByChannelId(channel_) == 1);
    }
    lensDataLoaded_ = 1;
  }
  raw_.width = static_cast<int32_t>(width);
  raw_.height = static_cast<int32_t>(height);
  // The focal scale and the centre replace whatever the loaded lens data held, on each frame.
  raw_.lens.focalScale = storage_.focalScale;
  raw_.lens.centre[0] = width / 2.0 - 1.0;
  raw_.lens.centre[1] = height / 2.0 - 1.0;
  raw_.frameStart = Seconds(meta.timestamp);

  // The gravity along the optical axis around the frame start sags the lens.
  const float lower = static_cast<float>(raw_.frameStart - 0.5);
  const float upper = static_cast<float>(raw_.frameStart + 0.5);
  double sum = 0.0;
  int count = 0;
  // Scans the whole ring, including entries already handed to the library. `valid` skips slots
  // that were never written, and the time window drops entries more than half a second from the
  // frame start.
  for (uint32_t i = 0; i < kRingEntries; ++i) {
    if (ring_[i].valid && ring_[i].time > lower && ring_[i].time < upper) {
      sum += gravity_[i][2];
      ++count;
    }
  }
  raw_.meanGravity = count != 0 ? static_cast<float>(sum / count) : 0.0f;

  raw_.readoutUs = meta.captureCore.readoutTime;
  raw_.rowCount = meta.backEnd.fesCropHeight;
  raw_.firstRow = static_cast<uint16_t>(meta.geometry.rowOffset[0] + meta.geometry.rowOffset[1]);
  raw_.scaleNumerator = static_cast<uint16_t>(meta.exposure.imageHeight);
  raw_.scaleDenominator = meta.backEnd.fesCropHeight;
  raw_.zoom = zoom;
  raw_.focusPosition = meta.ae.focusPosition;
  raw_.exposure = meta.ae.exposureTimeUs / 1e6;
  raw_.nanosecondOffset = 0;

  int32_t n = 0;
  // Hands over the entries added since the previous transfer. If more than kGVSMaxMotionSamples
  // are waiting, `transferIndex_` stops early and the rest go with the next frame.
  for (; transferIndex_ != writeIndex_ && n < kGVSMaxMotionSamples;
       transferIndex_ = (transferIndex_ + 1) % kRingEntries) {
    const sMotionEntry& entry = ring_[transferIndex_];
    raw_.motion[n++] = {entry.orientation, entry.time, entry.valid};
  }
  raw_.motionCount = n;
}

// Collects the lens positions recorded since the previous call, keeping the newest when there are
// more than the record can hold.
void CVisCtrlDrv::TakeLensSamples() {
  // Cleared first, so that an early return does not leave the previous frame's positions in the
  // record.
  raw_.hallCount = 0;
  CLensService* lens = CLensService::instance;
  if (lens == nullptr) {
    return;
  }
  const uint64_t count = lens->GetLenXYCount(channel_);
  if (count == 0) {
    return;
  }
  const uint64_t last = count - 1;
  uint64_t index = nextLensIndex_;
  // With a backlog larger than the record, the start jumps to the newest kGVSMaxHallSamples
  // positions. The test `index <= last` keeps the unsigned subtraction from wrapping when nothing
  // new arrived; the loop then does not run.
  if ((index == 0 && last >= kGVSMaxHallSamples - 1) ||
      (index <= last && last - index > kGVSMaxHallSamples - 1)) {
    index = count - kGVSMaxHallSamples;
  }
  int32_t n = 0;
  for (; index <= last && n < kGVSMaxHallSamples; ++index) {
    _sLenPositionXY sample = {};
    if (lens->GetLenXYByIndex(channel_, index, &sample) != 0) {
      continue;
    }
    raw_.hall[n++] = {sample.x, sample.y, Seconds(sample.time)};
  }
  raw_.hallCount = n;
  // Positions that were skipped or could not be read are passed over for good.
  nextLensIndex_ = count;
}

void CVisCtrlDrv::Process(const CHostMetaBuffer* shared, const sMetaData* metaData,
                          CBandWarper* warper, const _sVisProcessFrameInfo* frameInfo,
                          void* dmaBuffer, uint32_t dmaWords, uint32_t* result,
                          GDCHeader* gdcHeader, const GDCTable* gdcTable,
                          const sGdcMetaInfo* gdcMetaInfo) {
  *result = 0;
  // Without a readable mode in the shared buffer the last one stays in force, so no mode change is
  // reported to the library.
  int32_t oisMode = lastOisMode_;
  if (shared != nullptr) {
    // The versions and a matrix count of zero go out before the early returns below, so a frame
    // that ends early shows the host no matrices.
    shared->Put<uint32_t>(kVisReportSection, 0, kReportVersion);
    shared->Put<uint32_t>(kVisReportSection, 4, (enable_ ? 1u : 0u) | (report_ ? 2u : 0u));
    shared->Put<uint32_t>(kVisMatricesSection, 0, kReportVersion);
    shared->Put<uint32_t>(kVisMatricesSection, 4, 0);
    uint32_t mode = 0;
    if (shared->Get(kVisOisModeSection, kVisOisModeOffset, &mode)) {
      oisMode = static_cast<int32_t>(mode);
      // SetUp reads `forcedHall_`, so this must come before it; a mode 4 first seen after the
      // setup does not redo that choice.
      if (oisMode == 4) {
        forcedHall_ = 0;
      }
    }
  }
  // The timer's rate is a divisor in the time conversions below, so a rate of zero ends the frame
  // here.
  if (CMotionService::instance == nullptr || metaData == nullptr || frameInfo == nullptr ||
      sources_.timestampFrequency() == 0) {
    return;
  }
  const sMetaData& meta = *metaData;

  uint64_t latest = 0;
  bool haveLatest = false;
  WaitForMotion(meta, *frameInfo, &latest, &haveLatest);
  if (haveLatest) {
    IngestMotion(meta, latest);
  }
  // Motion is ingested before this test, so the ring already holds recent samples when
  // stabilisation is switched on.
  if (!enable_) {
    return;
  }

  // Non-square output pixels: the input is treated as if stretched to the output's aspect.
  _sVisProcessFrameInfo info = *frameInfo;
  if (info.outputHeight == 0 || info.compareWidth == 0 || info.compareHeight == 0) {
    return;
  }
  // Example: a 1920 x 1080 output compared with 1440 x 1080 gives 1.778 / 1.333 = 1.333, so an
  // input 1440 wide is treated as 1920 wide.
  const double aspect = (static_cast<double>(info.outputWidth) / info.outputHeight) /
                        (static_cast<double>(info.compareWidth) / info.compareHeight);
  // An output width of zero gives an aspect of 0, which would later be the divisor of `inverse`.
  if (!(aspect > 1e-5)) {
    return;
  }
  const float width = static_cast<float>(info.inputWidth * aspect);
  const float height = info.inputHeight;
  const float compareWidth = static_cast<float>(info.compareWidth * aspect);

  if (!initialised_) {
    SetUp(meta, width, height, info);
  }

  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  if (gdcHeader != nullptr && gdcTable != nullptr && gdcMetaInfo != nullptr &&
      gdcMetaInfo->outW != 0 && gdcMetaInfo->outH != 0) {
    // The distortion correction keeps the centred 16:9 part of its output.
    const uint32_t mw = gdcMetaInfo->outW, mh = gdcMetaInfo->outH;
    // `n` counts units of 16 x 9 pixels that fit: outW / 16 when the width limits, outH / 9
    // otherwise. For 1440 x 1080 it is 90, so the valid area is 1440 x 810; in an input of 1920 x
    // 1080 it starts at (240, 135).
    const int32_t n = static_cast<int32_t>((mw <= 16 * mh / 9 ? 9 * mw : 16 * mh) / 144);
    GVSSetupValidInputRect(&storage_, (w - 16 * n) >> 1, (h - 9 * n) >> 1, 16 * n, 9 * n);
  } else {
    GVSSetupValidInputRect(&storage_, 0, 0, w, h);
  }

  // The flags compare the old mode with the new one, so `lastOisMode_` must change after the call.
  // Going from 2 to 1 passes true and false, going from 1 to 5 passes false and true.
  if (oisMode != lastOisMode_) {
    GVSUpdateHallContext(&storage_, RawOisMode(lastOisMode_) && !RawOisMode(oisMode),
                         RawOisMode(oisMode));
    lastOisMode_ = oisMode;
  }

  frameSize_[0] = w;
  frameSize_[1] = h;
  frameSize_[2] = info.outputWidth;
  frameSize_[3] = info.outputHeight;
  GVSSetupParameters(&storage_, w, h, info.outputWidth, info.outputHeight);
  if (shared != nullptr) {
    static_cast<void>(
        shared->Write(kVisReportSection, kVisReportOptions, &options_, sizeof options_));
  }

  // The stretch makes the two ratios equal apart from rounding, so `zoom` is the output's scale
  // times the margin's zoom factor.
  const float zoom = std::max(static_cast<float>(info.outputWidth) / compareWidth,
                              static_cast<float>(info.outputHeight) / info.compareHeight) *
                     ZoomFactor();
  FillRawRecord(meta, width, height, zoom);
  if (storage_.hallEnable) {
    TakeLensSamples();
  } else {
    // The record outlives the frame, so the count must be cleared when no positions are taken.
    raw_.hallCount = 0;
  }

  GVSGetPicIn(&raw_, &picIn_);
  // No frame metadata field carries the lens-shift divisor; the 1.5 divisor stays.
  picIn_.lensDivisorOne = 0;
  if (shared != nullptr) {
    static_cast<void>(shared->Write(kVisReportSection, kVisReportRaw, &raw_, sizeof raw_));
    static_cast<void>(
        shared->Write(kVisReportSection, kVisReportInputBefore, &picIn_, sizeof picIn_));
  }
  GVSProcessOneFrame(&storage_, &picIn_, &bands_[0][0]);
  // A negative count becomes 0 here; cast directly it would turn into a huge unsigned number.
  const uint32_t bands = static_cast<uint32_t>(std::max(storage_.bandCount, 0));
  if (shared != nullptr) {
    // The length is the gap between two report offsets, 17260 - 8044 = 9216 bytes or 256 matrices,
    // so `bands_` must hold at least that many.
    static_cast<void>(shared->Write(kVisReportSection, kVisReportMatrices, bands_,
                                    kVisReportBlockA - kVisReportMatrices));
    static_cast<void>(
        shared->Write(kVisReportSection, kVisReportStorage, &storage_, sizeof storage_));
    static_cast<void>(
        shared->Write(kVisReportSection, kVisReportInputAfter, &picIn_, sizeof picIn_));
    // The count tells the host how many matrices belong to this frame; the write below copies 48
    // slots regardless.
    shared->Put<uint32_t>(kVisMatricesSection, 4, std::min(bands, kVisReportMatrixCount));
    static_cast<void>(
        shared->Write(kVisMatricesSection, 8, bands_, kVisReportMatrixCount * sizeof bands_[0]));
  }

  // The warper maps output pixels of the whole frame to pixels of the input as it is.
  const uint32_t n = std::min(bands, kWarperBands);
  // The storage keeps the count that the warper gets. The copy in the report was written earlier
  // and still has the library's own count.
  storage_.bandCount = static_cast<int32_t>(n);
  const float inverse = static_cast<float>(1.0 / aspect);
  const float mx = static_cast<float>(storage_.marginX), my = static_cast<float>(storage_.marginY);
  float matrices[kWarperBands][9];
  for (uint32_t b = 0; b < n; ++b) {
    const float* m = bands_[b];
    float t[9];
    for (int row = 0; row < 3; ++row) {
      t[3 * row + 0] = m[3 * row + 0];
      t[3 * row + 1] = m[3 * row + 1];
      // Moves the origin by the margins, as the library's matrices count from the whole stretched
      // area and the warper's pixels start at the output's corner. With an identity matrix and
      // margins of 96 and 54, output pixel (0, 0) maps to (96, 54).
      t[3 * row + 2] = m[3 * row + 0] * mx + m[3 * row + 1] * my + m[3 * row + 2];
    }
    for (int col = 0; col < 3; ++col) {
      // Scaling the first row undoes the horizontal stretch. It follows the shift so that the
      // margin term is scaled too: with an aspect of 4/3, the x of 96 becomes 72.
      t[col] *= inverse;
    }
    std::copy(t, t + 9, matrices[b]);
  }
  uint32_t words = 0;
  // Without a warper or without bands `words` stays 0, which tells the caller that nothing was
  // programmed.
  if (warper != nullptr && n != 0) {
    const uint32_t bandHeight = static_cast<uint32_t>(storage_.transform.rowStep);
    if (gdcHeader != nullptr && gdcTable != nullptr && gdcMetaInfo != nullptr) {
      warper->SetWarperGDCM3DmaBuffer(&matrices[0][0], n, bandHeight, info.inputWidth,
                                      info.inputHeight, info.outputWidth, info.outputHeight, 0, 0,
                                      gdcHeader, gdcTable, dmaBuffer, dmaWords, &words);
    } else {
      warper->SetWarperM3DmaBuffer(&matrices[0][0], n, bandHeight, info.inputWidth,
                                   info.inputHeight, info.outputWidth, info.outputHeight, 0, 0, 1,
                                   dmaBuffer, dmaWords, &words);
    }
  }
  if (report_ && shared != nullptr) {
    // The flags are read back first so that the enable bit written at the start of the frame is
    // kept.
    uint32_t flags = 0;
    if (shared->Get(kVisReportSection, 4, &flags)) {
      shared->Put<uint32_t>(kVisReportSection, 4, flags | 2u);
    }
    static_cast<void>(shared->Write(kVisReportSection, kVisReportBlockA, blockA_, sizeof blockA_));
    static_cast<void>(shared->Write(kVisReportSection, kVisReportBlockB, blockB_, sizeof blockB_));
  }
  *result = words;
}

}  // namespace irisk
