// What the capture filter sends downstream for each frame and on which outputs, the start-of-frame
// step (sensor temperature and the range-expansion curves of an HDR mode), the measured black
// level with its history, and the zoom windows as they reach the sensor, the raw DMA, the sensor
// interface and the processing-window service.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/records/frame_payload.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

using base::DivideOrZero;
using base::SaturatingCast;

namespace {

// Builds the buffer messages that go downstream for a frame and fills in the frame's record:
// exposure time base, linearisation curves, black levels, white gain and crop windows. Every post
// here goes through MessagePost without waiting; the statistics and AFE sends then block on one
// shared acknowledge semaphore, which they clear first. ProcessAtSOF restores unity gains and
// calls HDRSlinCurveUpdate for an HDR frame, while ComputeBLC averages sensor readings held in a
// ring. InitProcWindow seeds the window state in zoom_; UpdateZoomParam applies the changed
// windows to the hardware and the record, then passes the whole set on through UpdateProcWindow.
constexpr uint64_t kOutputFrame = 0;
constexpr uint64_t kOutputStatsA = 1;
constexpr uint64_t kOutputStatsB = 2;
constexpr uint64_t kOutputLsc = 4;
constexpr uint64_t kOutputLtm = 5;
constexpr uint64_t kOutputLens = 9;
constexpr uint64_t kOutputAfe = 12;
constexpr int kStatsAckTicks = 10;
constexpr int kAfeAckTicks = 3;
constexpr int kLogDebug = 10;
constexpr int kLogVerbose = 20;
constexpr uint32_t kLscSlot = 20;
constexpr uint32_t kContextEveryOther = 2;
constexpr uint32_t kContextNoStatistics = 4;
constexpr uint16_t kUnity = 256;
constexpr float kBlackGainStep = 1.5f;
constexpr uint32_t kWhiteRange = 0xDEFF00;
constexpr size_t kBlackSection = kHostMetaRawProcessing;
constexpr uint32_t kProcWindowCropMask = 33727;
constexpr uint32_t kProcWindowSizeMask = 287;
constexpr uint32_t kSplitPdChip = 9;  // the chip whose processing window follows split PD
constexpr int kCurvePoints = 257;

/// Raw bit depth of a pixel format, 8 to 16.
uint32_t Depth(uint32_t format) {
  // A caller without a sensor mode passes format 0. The clamp keeps 16 minus the depth within 0 to
  // 8, so the shifts derived from it stay valid whatever the lookup returns.
  return std::clamp<uint32_t>(RawPixelCountGet(static_cast<eFEPixelFormat>(format)), 8, 16);
}

/// `value` x 2^shift for a shift of either sign.
int32_t Scale(int32_t value, int shift) {
  // Multiplying and dividing avoids shifting a negative value. Division rounds towards zero: -5
  // with shift -1 gives -2, where a right shift would give -3.
  return shift >= 0 ? value * (1 << shift) : value / (1 << -shift);
}

// Windows are held as x, y, width, height, and the order of the four words carries over unchanged.
sBTRect ToBT(const uint32_t (&window)[4]) { return {window[0], window[1], window[2], window[3]}; }

}  // namespace

// The methods here read metadata buffers as sMetaData, so a pool whose buffers are smaller than
// that is refused with -1 before the base class sees it. A null pool is passed on to the base
// class.
int CImageCaptureQuil::BufferPool(uint64_t slot, vrm::CBufferPool* pool) {
  if (slot == kPoolMeta && pool != nullptr && pool->SizeGet(0) < sizeof(sMetaData)) {
    return -1;
  }
  return CICBase::BufferPool(slot, pool);
}

int CImageCaptureQuil::MessagePost(uint64_t output, std::initializer_list<vrm::CBuffer*> buffers,
                                   bool withRequest) {
  // The number advances before delivery, so a post that fails still uses one up and a receiver can
  // see a gap.
  ++messageSequence_;
  // The statistics and AFE consumers take the frame's size from the request and acknowledge
  // through its semaphore. Nothing is signalled for a frame that gets no statistics: the wait
  // runs out instead.
  sCaptureRequest request{};
  // With a request wanted but no descriptor, the zeroed request still goes out; it names no
  // semaphore.
  if (withRequest && descriptor_ != nullptr) {
    request.frameNumber = descriptor_->frameNumber;
    request.width = descriptor_->width;
    request.height = descriptor_->height;
    request.ackReady = descriptor_->ackReady;
  }
  const vrm::vrmMsg message =
      vrm::vrmMsg::Buffers({buffers.begin(), buffers.size()}, withRequest ? &request : nullptr,
                           withRequest ? sizeof request : 0, messageSequence_);
  // kNoWait keeps the capture path from blocking on a slow consumer. Callers read a nonzero result
  // as a message that was not delivered.
  return Deliver(output, message, vrm::kNoWait);
}

// Returns false when the ticks run out. The semaphore must be cleared before the message is
// posted; clearing it here would lose an acknowledgement that came between the post and this wait.
bool CImageCaptureQuil::AckWait(int ticks, const char* what) {
  const uint64_t start = IspTimeCodeGet();
  if (vrm::os::SemaphoreWait(Signal(kQuilSignalAckReady), ticks)) {
    return true;
  }
  if (DbgLevel() >= kLogDebug) {
    vrm::CLogger::Print("%s %s vrmSemaWait timeout! %llu\n", Name(), what,
                        static_cast<unsigned long long>(IspTimeCodeGet() - start));
  }
  return false;
}

// Order matters: the lens control is served first, then the tables, then the frame itself, and the
// count comes last. Without a record nothing is sent or counted.
void CImageCaptureQuil::CaptureDataSend(vrm::CBuffer* buffer) {
  sMetaData* record = buffer != nullptr ? buffer->Data<sMetaData>() : nullptr;
  if (record == nullptr) {
    return;
  }
  // The lens control follows every streamed frame that has host metadata.
  if ((focus_ != nullptr || ois_ != nullptr) && streaming_ && !RawReplay() &&
      Output(kOutputLens) != nullptr && hostMeta_ != nullptr) {
    // The null entries hold places, so that each buffer keeps its position in the list. A failed
    // post is logged and the frame carries on.
    if (MessagePost(kOutputLens,
                    {nullptr, buffer, hostMeta_, nullptr, nullptr, nullptr, nullptr}) != 0 &&
        DbgLevel() >= kLogVerbose) {
      vrm::CLogger::Print("%s: LensController falls behind\n", Name());
    }
  }
  // The position is stored before the frame is posted on kOutputFrame, so the record sent there
  // already carries it.
  if (record->statsGen12.focusRequest[0] != 0) {
    record->ae.focusPosition = static_cast<int16_t>(focusValue_);
  }
  // A projector frame skips the tables and the frame output but is still counted below. A waiting
  // ltm_ buffer or pending shading table stays held for a later frame.
  const bool projectorFrame = IsProjector() && (record->quil.projectorWord & 1) != 0;
  if (!projectorFrame) {
    // A table counts as changed when its key is not the one last delivered.
    bool changed = false;
    // The size test protects the comparison, which reads kLscKeyBytes from the table. A shorter
    // table never counts as changed, nor does any table while stopReady_ is unset.
    if (lsc_ != nullptr && lsc_->Size() >= kLscKeyBytes) {
      changed = stopReady_ && std::memcmp(lsc_->Data<uint8_t>(), lscKey_, kLscKeyBytes) != 0;
    }
    if (Output(kOutputLtm) != nullptr && ltm_ != nullptr) {
      MessagePost(kOutputLtm, {ltm_});
      // The reference is given up and the pointer cleared whether or not the post succeeded, so a
      // table is offered once. With the output unconnected the buffer is kept.
      ltm_->Release();
      ltm_ = nullptr;
    }
    // Without a decimation service every frame may take over a pending table.
    bool slotReady = true;
    if (CPipelineDecimationService* decimation = CPipelineDecimationService::instance) {
      float rate = 0.0f;
      int unused = 0;
      // The record's frame rate is in units of 1/256, so 7680 is passed as 30.0.
      slotReady = decimation->IsSlotReadyToRun(kLscSlot, static_cast<uint32_t>(channel_),
                                               record->frameCount, rate, unused,
                                               static_cast<float>(record->frameRate) / 256.0f);
    }
    // Takes over the pending table. Clearing the flag first keeps the same reference from being
    // moved again on the next frame; lsc_ goes on pointing at the buffer that lscApplied_ now
    // owns.
    if (slotReady && lscPending_ && lsc_ != nullptr) {
      lscPending_ = false;
      if (lscApplied_ != nullptr) {
        lscApplied_->Release();
      }
      // The pending reference moves to the applied table.
      lscApplied_ = lsc_;
      // The new key makes later frames compare as unchanged. The shorter of the two lengths bounds
      // the copy for a table smaller than a key.
      std::memcpy(lscKey_, lsc_->Data<uint8_t>(), std::min<uint64_t>(kLscKeyBytes, lsc_->Size()));
      if (Output(kOutputLsc) != nullptr) {
        MessagePost(kOutputLsc, {buffer, lsc_});
      }
      lscSent_ = lscSent_ || changed;
    } else if (changed && !lscSent_ && lsc_ != nullptr) {
      // A changed table that could not be taken over on this frame is still sent ahead once. Its
      // key is not stored, so it keeps comparing as changed, and lscSent_ is what stops it from
      // being sent on every frame.
      if (Output(kOutputLsc) != nullptr) {
        MessagePost(kOutputLsc, {buffer, lsc_});
      }
      lscSent_ = true;
    }
    // In this context an even processedFrames_ holds the frame back; the table work above has
    // already been done by then.
    const bool skipped = record->sensorConfig == kContextEveryOther && processedFrames_ % 2 == 0;
    if (!skipped) {
      if (lastAEUpdateRequest_ == 1 && descriptor_ != nullptr) {
        // An even frame count gives phase 1, an odd one phase 0.
        descriptorPhase_ = 1 - record->frameCount % 2;
      }
      if (hostMeta_ != nullptr) {
        // The HDR byte goes into the host metadata before the post, because that same buffer
        // travels with the frame.
        const CHostMetaBuffer host(hostMeta_->Data<void>(), hostMeta_->Size());
        static_cast<void>(host.Write(kHostMetaInput, kHostMetaHdrByte, &record->tone.hdrFlag[0],
                                     sizeof record->tone.hdrFlag[0]));
      }
      // `changed` was worked out before the key was updated. A changed table therefore goes with
      // the frame even if its slot was not ready; otherwise the applied table is used, or lsc_
      // when none has been applied yet.
      vrm::CBuffer* shading = changed || lscApplied_ == nullptr ? lsc_ : lscApplied_;
      // UpdateZoomParam sets this reference word while SIFR is active; the SIFR raw buffer then
      // takes the place of the second statistics buffer.
      vrm::CBuffer* second = record->hr.reference != 0 ? sifrRaw_ : afStatsB_;
      vrm::CBuffer* shadingMode7 = streamingMode_ == kStreamingSifDma ? lsc_ : nullptr;
      if (Output(kOutputFrame) != nullptr &&
          MessagePost(kOutputFrame, {raw_, buffer, hostMeta_, nullptr, shading, rawSecond_,
                                     afStatsA_, second, nullptr, shadingMode7}) != 0) {
        // A refused frame is counted as dropped, yet a live one still advances outputFrames_
        // through FrameSentCount.
        ++droppedFrames_;
        if (DbgLevel() >= kLogVerbose) {
          vrm::CLogger::Print("%s: Processing not able to catch up, dropping frame #%d\n", Name(),
                              static_cast<int>(record->frameCount));
        }
      }
      if ((debugOptions_ & kDebugSplitPdMeta) != 0) {
        vrm::CLogger::Print(
            "%s spd Frame[%d] sifr %d spd mode %x %d %s ptr %p delt %lld. Rvsync@%lld "
            "Fvsync@%lld\n",
            Name(), static_cast<int>(record->frameCount), sifrActive_ ? 1 : 0,
            static_cast<unsigned>(sideband_), splitPdActive_ ? 1 : 0, "raw",
            static_cast<const void*>(raw_),
            static_cast<long long>(lastFallingVsync_ - lastRisingVsync_),
            static_cast<long long>(lastRisingVsync_), static_cast<long long>(lastFallingVsync_));
      }
    }
  }
  // Projector frames and frames held back are counted too, so the statistics interval runs on
  // frames captured rather than on frames delivered.
  FrameSentCount(*record);
}

// The count sets the statistics interval in CaptureDataSend2Stat, and UpdateZoomParam reads the
// value 0xFFFFFFFF as the first frame. Replayed frames leave it alone, so a replay does not move
// either.
void CImageCaptureQuil::FrameSentCount(const sMetaData& record) {
  if (record.captureCore.replay == 0) {
    ++outputFrames_;  // a live frame counts as it is sent
  }
  frameSent_ = true;
}

// Blocks the caller for up to kStatsAckTicks on each connected output, so two silent consumers
// cost twice that. A sensor that overrides the statistics gets no message at all.
void CImageCaptureQuil::CaptureDataSend2Stat(vrm::CBuffer* buffer, vrm::CBuffer* second) {
  if (sensor_ != nullptr && sensor_->IsStatsOverride() != 0) {
    return;
  }
  const sMetaData* record = buffer != nullptr ? buffer->Data<sMetaData>() : nullptr;
  // Interval 3 is due at counts 0, 3 and 6. Interval 0 is due while the count is 0, and testing it
  // separately also avoids a remainder by zero.
  const bool due = statsInterval_ == 0 ? outputFrames_ == 0 : outputFrames_ % statsInterval_ == 0;
  if (!due || (record != nullptr && record->sensorConfig == kContextNoStatistics)) {
    return;
  }
  // The outputs are served one after the other because both acknowledge through the same
  // semaphore.
  for (const auto& [output, stats] :
       {std::pair{kOutputStatsA, afStatsA_}, std::pair{kOutputStatsB, afStatsB_}}) {
    if (Output(output) == nullptr) {
      continue;
    }
    // An acknowledgement that arrived after an earlier wait had run out would otherwise end this
    // one at once.
    vrm::os::SemaphoreClear(Signal(kQuilSignalAckReady));
    const bool posted =
        MessagePost(output, {second, buffer, hostMeta_, hrLtm_, lsc_, nullptr, stats, ispJob_},
                    true) == 0;
    if (!posted || !AckWait(kStatsAckTicks, "CaptureDataSend2Stat")) {
      // After a failed post or a timeout, a message of eight null entries follows. It carries no
      // request, so nothing waits for it.
      MessagePost(output, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
  }
}

// Follows the same clear, post and wait order as the statistics, on the same semaphore, so the two
// sends must not overlap. A timeout here is logged at most; no empty message follows.
void CImageCaptureQuil::CaptureDataSend2AFEProc(vrm::CBuffer* buffer) {
  if (Output(kOutputAfe) == nullptr) {
    return;
  }
  vrm::os::SemaphoreClear(Signal(kQuilSignalAckReady));
  if (MessagePost(kOutputAfe, {buffer}, true) == 0) {
    AckWait(kAfeAckTicks, "CaptureDataSend2AFEProc");
  }
}

void CImageCaptureQuil::ProcessAtSOF() {
  if (sensor_ != nullptr) {
    sensorTemperature_ = sensor_->SensorTemperatureReadGet();
  }
  // Unity is 256. Resetting on each frame keeps an HDR frame's gains from lasting into a frame
  // that builds no curves.
  hdrGains_[0] = hdrGains_[1] = kUnity;
  // The rate is in 1/256 units, so the frequency is scaled by 256 too: 1,000,000 ticks a second at
  // rate 7680 gives 33333 ticks. The 64-bit product leaves room for high timer frequencies.
  framePeriodTicks_ =
      DivideOrZero<uint64_t>(uint64_t{IspTimestampFrequency()} * kUnity, frameRate_);
  // A live frame's time is its start of frame; a replayed frame keeps the time that the replay
  // gave it, one period after the last replayed frame. The next record's time stamp is one
  // period on.
  if (!RawReplay()) {
    frameTime_ = lastRisingVsync_;
  }
  timeOffset_ = framePeriodTicks_;
  // The time base and gains above are brought up to date even without a record; what follows reads
  // the record.
  if (meta_ == nullptr) {
    return;
  }
  const bool hdrMode = sensor_ != nullptr && sensor_->IsHDRConfiguration(configuration_) != 0;
  // Mode 3 takes no HDR description; mode 7 keeps the record's ratio.
  constexpr uint8_t kModeWithoutHdr = 3;
  // Either the sensor configuration or the record's own flag can ask for the curves.
  if ((hdrMode || meta_->tone.hdrFlag[0] != 0) && sensor_ != nullptr &&
      streamingMode_ != kModeWithoutHdr) {
    const uint32_t ratio =
        streamingMode_ == kStreamingSifDma ? meta_->ae.hdrRatio : sensor_->HdrRatioGet();
    sSensorHDRInfo info = {};
    sensor_->HDRConfigGet(configuration_, ratio, &info);
    // The sensor's HDR settings are refreshed just for a configuration that is itself HDR, not
    // when the record's flag alone asked for curves.
    if (hdrMode) {
      sensor_->HDRConfigUpdate(configuration_);
    }
    HDRSlinCurveUpdate(&info);
  }
  // This condition leads to a log line and nothing else; the frame goes on without a raw buffer.
  if (streamingMode_ == kStreamingDma && raw_ == nullptr &&
      (meta_->flash.requestByte != 0 || meta_->ae.bracketing != 0) &&
      MainState() != quil::StoppingFocus && MainState() != quil::StopFinish &&
      (frameSkipInterval_ == 1 || frameSkipCounter_ == 1) && DbgLevel() >= kLogDebug) {
    vrm::CLogger::Print("%s: Raw buffer unavailable!\n", Name());
  }
}

// Fills two 257-point curves, gain x (input - black), with inputs 256 apart on a 16-bit scale.
// Each gain stretches the span from black to its knee over the full range. For 12 bits, black 1024
// (64 at sensor depth) and knee 2112, the gain is 4096 / 2048 = 2: point 8 gives 2 x (2048 - 1024)
// = 2048, and point 132, the knee, is held at 65535.
void CImageCaptureQuil::HDRSlinCurveUpdate(const sSensorHDRInfo* info) {
  if (meta_ == nullptr || info == nullptr) {
    return;
  }
  const sCImageSensorConfig* mode = SensorConfig();
  const uint32_t bits = Depth(mode != nullptr ? mode->pixelFormat : 0);
  const int shift = static_cast<int>(16 - bits);
  const uint32_t extra =
      tuning_ != nullptr && !blackClamp_ ? tuning_->PedestalGet(meta_) : uint32_t{0};
  // The sum below replaces this record value at the end, so a second call on the same record would
  // add the levels again.
  const uint32_t record = meta_->blackLevel16;
  // The HDR description's 16-bit word after its ratio is the mode's second black level.
  const uint32_t second = uint32_t{info->hdrInfo} << shift;
  // A negative override means none. An override is given at the sensor's depth and takes the place
  // of the mode's second level; the record's level and the pedestal are added in both cases.
  const uint32_t p16 =
      blackOverride_ < 0
          ? (record + second + extra) & 0xFFFF
          : ((static_cast<uint32_t>(blackOverride_) << shift) + record + extra) & 0xFFFF;
  // The knees are at the sensor's depth, so the black level is brought back to that depth before
  // the subtraction.
  const uint32_t p = p16 >> shift;
  const uint32_t longKnee = info->whiteLevel[0];
  const uint32_t shortKnee = info->whiteLevel[1];
  // A knee at or below the black level gives no curve: the gain stays 0.
  const float full = static_cast<float>(1u << bits);
  const float g1 = longKnee > p ? full / static_cast<float>(longKnee - p) : 0.0f;
  const float g2 = shortKnee > p ? full / static_cast<float>(shortKnee - p) : 0.0f;
  for (int curve = 0; curve < 2; ++curve) {
    const float g = curve == 0 ? g1 : g2;
    for (int k = 0; k < kCurvePoints; ++k) {
      // Signed arithmetic matters here: p16 is unsigned, and points below the black level would
      // wrap to huge values instead of being held at 0.
      const int64_t above = std::max<int64_t>(0, int64_t{256} * k - p16);
      meta_->stats.linearisation[curve][k] =
          SaturatingCast<uint16_t>(std::min(65535.0f, g * static_cast<float>(above)));
    }
    // The curve is switched on even when its gain is 0, in which case all its points are 0.
    meta_->stats.linearisationSwitch[curve] = 1;
  }
  meta_->blackLevel16 = static_cast<uint16_t>(p16);
  meta_->pedestalGain = kUnity;
  // The gains are kept in 1/256 units, so 2.0 is stored as 512.
  hdrGains_[0] = SaturatingCast<uint32_t>(g1 * 256.0f);
  hdrGains_[1] = SaturatingCast<uint32_t>(g2 * 256.0f);
  // This is where the short knee lands after the long gain, on the 16-bit scale: gain 2, knee 512
  // and shift 4 give 16384.
  hdrKneeProduct_ = SaturatingCast<uint32_t>(g1 * static_cast<float>(shortKnee << shift));
  hdrLongKnee_ = longKnee;
}

// Reads the sensor's black levels into a ring, writes their average and the newest values to the
// record, and derives the white gain from what remains of the range. The gain is computed even
// when nothing is measured. Raw input modes and replay leave the record as it came.
void CImageCaptureQuil::ComputeBLC() {
  if (streamingMode_ == kStreamingRawInput5 || streamingMode_ == kStreamingRawInput6 ||
      RawReplay()) {
    return;
  }
  const bool captureMode1 = ((formatWord_ >> format_word::kInputModeShift) & 0xFF) == 1;
  // In capture mode 1 the results go to the previous record, if there is one; everything below
  // must use `target` and not meta_.
  sMetaData* target =
      captureMode1 && metaPrevious_ != nullptr ? metaPrevious_->Data<sMetaData>() : meta_;
  bool dynamic = false;
  if (tuning_ != nullptr) {
    tuning_->DynamicBLCSettingGet(static_cast<uint16_t>(configuration_), &dynamic);
  }
  // The host may switch the correction on whatever the tuning says.
  dynamic = dynamic || dynamicBlcEnable_;
  const bool measure = (dynamic || !blackClamp_) && target != nullptr;
  uint32_t first = 0;
  bool haveFirst = false;
  if (measure) {
    const sCImageSensorConfig* mode = SensorConfig();
    // Levels are brought to an 11-bit scale: a 10-bit format has s = 1 and factor 2, a 12-bit
    // format s = -1 and factor 0.5.
    const int s = 11 - static_cast<int>(Depth(mode != nullptr ? mode->pixelFormat : 0));
    // 2^s: a fraction for the formats of more than 11 bits.
    const double factor = std::ldexp(1.0, s);
    const bool flags = dynamic || (!blackClamp_ && blcSingleValue_);
    // Each ring slot has three rows of five values: rows 0 and 2 come from the main read, row 1
    // from the SIFR read. Values 0 to 3 are per channel, and value 4 is the one used in
    // single-value mode.
    int32_t(&entry)[3][5] = blcHistory_[blcWrite_];
    if (sensor_ != nullptr) {
      sensor_->ReadBlackLevel(entry[0], entry[2], flags, flags, dynamic);
    }
    // A large gain step makes the older measurements meaningless.
    const float gain = target->ae.analogGain;
    if (blcCount_ > 0 && blcLastGain_ != 0 && gain != 0.0f) {
      const float r = gain / static_cast<float>(blcLastGain_);
      // Taking the larger of the ratio and its inverse catches steps both ways: halving the gain
      // gives 2 and restarts the history, while a ratio of exactly 1.5 keeps it.
      if (std::max(r, 1.0f / r) > kBlackGainStep) {
        // The reading just taken belongs to the new gain, so it moves to slot 0 and becomes the
        // start of the new history. The count goes to 0 because it is raised for this reading
        // further down.
        std::memcpy(blcHistory_[0], entry, sizeof entry);
        blcWrite_ = 0;
        blcCount_ = 0;
      }
    }
    // The restart may have moved the write index, so the slot is looked up again and `entry` must
    // not be used past this point.
    int32_t(&newest)[3][5] = blcHistory_[blcWrite_];
    blcLastGain_ = target->ae.analogGain;
    const bool sifr =
        sensor_ != nullptr && sensor_->IsSifrOnGet(configuration_) != 0 && target->sifrEnabled != 0;
    if (sifr) {
      sensor_->ReadEVMBlackLevel(newest[1], false, false);
    } else {
      // Ring slots are reused, so SIFR values from an earlier round would otherwise enter the
      // average.
      std::memset(newest[1], 0, sizeof newest[1]);
    }
    if (hostMeta_ != nullptr) {
      const CHostMetaBuffer host(hostMeta_->Data<void>(), hostMeta_->Size());
      int32_t values[15];
      // The host gets the unscaled readings in the row order 0, 2, 1, five values each.
      std::memcpy(values, newest[0], sizeof newest[0]);
      std::memcpy(values + 5, newest[2], sizeof newest[2]);
      std::memcpy(values + 10, newest[1], sizeof newest[1]);
      static_cast<void>(host.Write(kBlackSection, kHostMetaBlackOffset, values, sizeof values));
    }
    int32_t current[2][5];
    for (int c = 0; c < 5; ++c) {
      current[0][c] = Scale(newest[0][c], s);
      current[1][c] = Scale(newest[1][c], s);
    }
    const uint32_t length = BlackHistoryLength();
    blcWrite_ = (blcWrite_ + 1) % length;
    ++blcCount_;
    // The count may run past the ring's length; the minimum is the number of slots to average.
    // Order within the ring does not matter to a sum.
    const uint32_t n = std::min(blcCount_, length);
    int32_t average[2][5] = {};
    // With the black level clamped the averages stay 0, and zeros are what reaches the record's
    // average table.
    if (!blackClamp_ && n > 0) {
      for (int bank = 0; bank < 2; ++bank) {
        const int source = bank == 0 ? 0 : 1;
        for (int c = 0; c < 5; ++c) {
          int64_t sum = 0;
          for (uint32_t k = 0; k < n; ++k) {
            sum += blcHistory_[k][source][c];
          }
          // Rounding happens once, after scaling. Four 10-bit readings with sum 261 have a mean of
          // 65.25, which doubles to 130.5 and rounds to 131; rounding the mean first would give
          // 130.
          const double mean = static_cast<double>(sum) * 256.0 / n;
          average[bank][c] = static_cast<int32_t>(std::lround(factor * mean / 256.0));
        }
      }
    }
    auto four = [&](const int32_t(&set)[5], auto& out) {
      for (int c = 0; c < 4; ++c) {
        // Single-value mode copies value 4 to all four channels. Negative levels become 0 before
        // the cast to the destination's type, which may be unsigned.
        out[c] = static_cast<std::remove_reference_t<decltype(out[0])>>(
            std::max(0, blcSingleValue_ ? set[4] : set[c]));
      }
    };
    four(average[0], target->captureCore.blackLevelTable);
    four(average[1], target->rawBlackSifr.black);
    four(current[0], target->statsGen12.perChannelBlackLevel);
    four(current[1], blackCurrentSifr_);
    // Channel 0, or the single value, stands for all channels in the white gain below.
    first = static_cast<uint32_t>(std::max(0, average[0][blcSingleValue_ ? 4 : 0]));
    haveFirst = true;
  }
  if (target == nullptr) {
    return;
  }
  const uint32_t pedestal = tuning_ != nullptr ? tuning_->PedestalGet(target) : 0;
  const int64_t range =
      int64_t{0xFFFF} - (haveFirst ? first : 0) - pedestal - int64_t{blackLevel16_};
  // The gain grows as the black levels eat into the range. Levels that total 4096 leave 61439, and
  // 0xDEFF00 / 61439 gives 237. A range of 0 or less gives gain 0, and a very small one is held at
  // 65535.
  target->captureCore.whiteLevelGain =
      static_cast<uint16_t>(range > 0 ? std::min<int64_t>(kWhiteRange / range, 0xFFFF) : 0);
}

// The result is used as a modulus and bounds the averaging, so it must be at least 1; the upper
// limit keeps the write index inside blcHistory_.
uint32_t CImageCaptureQuil::BlackHistoryLength() const {
  const uint32_t length = tuning_ != nullptr ? tuning_->BlackLevelHistoryGet(configuration_) : 1;
  return std::clamp<uint32_t>(length, 1, kBlackHistory);
}

// Sets all the windows to their full size before any zoom request. The sensor crop alone is marked
// as changed, which makes the next UpdateZoomParam program the readout; that method also takes the
// frame window by itself when a record has none.
void CImageCaptureQuil::InitProcWindow(uint16_t width, uint16_t height) {
  const uint32_t sensor[4] = {0, 0, width, height};
  const uint32_t frame[4] = {0, 0, frameWidth_, frameHeight_};
  std::memcpy(zoom_.window[kWindowSensorCrop], sensor, sizeof sensor);
  zoom_.changed[kWindowSensorCrop] = true;
  std::memcpy(zoom_.window[kWindowFrame], frame, sizeof frame);
  std::memcpy(zoom_.window[kWindowProcessing], frame, sizeof frame);
  zoom_.procSize[0] = frameWidth_;
  zoom_.procSize[1] = frameHeight_;
  for (int k = 0; k < 3; ++k) {
    std::memcpy(zoom_.backEndCrop[k], sensor, sizeof sensor);
    std::memcpy(zoom_.backEndOutput[k], sensor, sizeof sensor);
    zoom_.backEndSize[k][0] = width;
    zoom_.backEndSize[k][1] = height;
  }
  for (auto& thumbnail : zoom_.thumbnail) {
    std::memcpy(thumbnail, sensor, sizeof sensor);
  }
  std::memcpy(zoom_.distortionCrop, sensor, sizeof sensor);
  zoom_.offset[0] = zoom_.offset[1] = 0;
  zoom_.scale[0] = zoom_.scale[1] = 1000;
  if (CProcWindowService* service = CProcWindowService::instance) {
    const sBTRect crop = ToBT(frame);
    service->ISPInputCropSet(static_cast<uint8_t>(channel_), &crop);
    // Binning is taken from the sensor's configuration 0; with no sensor or no such configuration,
    // both flags are false.
    const sCImageSensorConfig* mode = sensor_ != nullptr ? sensor_->ConfigGet(0) : nullptr;
    service->SensorCfgSet(static_cast<uint8_t>(channel_), eLensType{0}, width, height,
                          mode != nullptr && mode->binH != 0, mode != nullptr && mode->binV != 0);
  }
}

// Applies pending window changes to the sensor, raw DMA and sensor interface, and writes the
// windows to the current record. Without a record it returns early, and the change flags stay set
// for the next frame.
void CImageCaptureQuil::UpdateZoomParam() {
  if (meta_ == nullptr) {
    return;
  }
  sMetaData& record = *meta_;
  const uint8_t shift = tuning_ != nullptr ? tuning_->BinningShiftGet(configuration_) : 0;
  auto rect = [](const uint32_t(&w)[4]) { return sCIspRect{w[0], w[1], w[2], w[3]}; };
  // Remembered before the default is filled in, since the split-PD step at the end needs to know
  // how the record arrived.
  const bool hadWindow = record.algo.rawCrop.width != 0 || record.algo.rawCrop.height != 0;
  if (!hadWindow) {
    record.algo.rawCrop = rect(zoom_.window[kWindowFrame]);
  }
  // Binning narrows the default crop's width alone: 4000 with shift 1 becomes 2000 and the height
  // stays. A changed processing window replaces this value further down.
  record.algo.frameCrop =
      explicitProcWindow_
          ? sCIspRect{procWindow_[0], procWindow_[1], procWindow_[2], procWindow_[3]}
          : sCIspRect{0, 0, uint32_t{frameWidth_} >> shift, frameHeight_};
  if (!zoom_.savedReplay) {
    record.algo.inputRect = rect(zoom_.window[kWindowSensorCrop]);
  }
  const bool sifrOn = sensor_ != nullptr && sensor_->IsSifrOnGet(configuration_) != 0;
  const bool firstFrame = outputFrames_ == 0xFFFFFFFF;
  bool cropChanged = false;
  // The readout is programmed again for a new crop, for a changed SIFR ratio on a sensor with
  // separate SIFR, or on the first frame. sifrOn implies a sensor, so the call after it needs no
  // null test.
  if (zoom_.changed[kWindowSensorCrop] ||
      (sifrOn && record.ae.sifrActive != sifrSkipRatio_ && sensor_->IsSifrSeparateGet() != 0) ||
      firstFrame) {
    cropChanged = true;
    const uint32_t(&crop)[4] = zoom_.window[kWindowSensorCrop];
    std::memcpy(sensorCrop_, crop, sizeof sensorCrop_);
    if (sensor_ != nullptr) {
      uint16_t offsetX = 0;
      uint16_t offsetY = 0;
      uint16_t digitalX = 0;
      uint16_t digitalY = 0;
      sensor_->ReadOutOffsetGet(&offsetX, &offsetY, configuration_);
      sensor_->SensorDigitalCropGet(&digitalX, &digitalY);
      // A sensor without readout windowing asks for standby when the crop changes, except on the
      // first frame.
      if (sensor_->IsReadOutWindowSupported() == 0 && !firstFrame &&
          zoom_.changed[kWindowSensorCrop]) {
        zoomStandby_ = true;
      }
      const auto at = [](uint32_t value) { return static_cast<uint16_t>(value); };
      // The end coordinates are inclusive, hence the -1: offset 8, crop start 100 and width 4000
      // with no digital crop read columns 108 to 4107.
      sensor_->ReadOutSizeSet(true, at(offsetX + crop[0] - digitalX),
                              at(offsetX + crop[0] + crop[2] - 1 - digitalX),
                              at(offsetY + crop[1] - digitalY),
                              at(offsetY + crop[1] + crop[3] - 1 - digitalY), at(crop[3]), false);
      readOutOffset_[0] = offsetX;
      readOutOffset_[1] = offsetY;
    }
    const uint32_t cropHeight = crop[3];
    const uint32_t rawHeight = RawHeightGet(cropHeight);
    // This step can switch SIFR off but not on. It has to come before the DMA and sensor interface
    // are set up, because both are sized by sifrActive_.
    if (record.ae.sifrActive != sifrSkipRatio_) {
      sifrSkipRatio_ = record.ae.sifrActive;
      if (sifrSkipRatio_ < 1 || !sifrOn) {
        if (sifrActive_ && DbgLevel() >= kLogVerbose) {
          vrm::CLogger::Print("Sensor config %d but currSifrSkipRatio %d\n",
                              static_cast<int>(configuration_), static_cast<int>(sifrSkipRatio_));
        }
        sifrActive_ = false;
      }
      record.hr.reference = sifrActive_ ? 1 : 0;
    }
    if (sifrActive_) {
      RawDmaWindowSet(width_, static_cast<uint16_t>(cropHeight), static_cast<uint16_t>(cropHeight));
    } else {
      // Without active SIFR the DMA works on the raw height; a result of 1 from the call halves
      // the first of the two heights.
      RawDmaWindowSet(width_, static_cast<uint16_t>(rawHeight >> IsSifrFrameDisableInDMA()),
                      static_cast<uint16_t>(rawHeight));
    }
    if (auto* sif = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
      const auto pixels = static_cast<eFEPixelFormat>(SensorPixelFormat());
      sif->Config(width_, static_cast<uint16_t>(rawHeight), pixels);
      sif->ConfigFEPSrcSize(width_, static_cast<uint16_t>(sifrActive_ ? cropHeight : rawHeight));
      // The descriptor follows height_ because MessagePost copies its size into the request that
      // the statistics and AFE consumers receive.
      height_ = static_cast<uint16_t>(rawHeight);
      if (descriptor_ != nullptr) {
        descriptor_->width = width_;
        descriptor_->height = height_;
      }
      const int s = sifrActive_ ? 1 : 0;
      // With SIFR active the crop covers half of the raw height, 1500 of 3000 rows.
      sif->Crop(0, 0, width_, static_cast<uint16_t>(height_ >> s));
      uint32_t h = 0;
      uint32_t v = 0;
      uint32_t mode = 0;
      if (tuning_ != nullptr) {
        tuning_->SifBinParamGet(configuration_, &h, &v, &mode);
      }
      // h and v are shifts, so v = 1 halves the height. Without tuning both stay 0, and binning is
      // configured as off at full size.
      sif->BinConfig(tuning_ != nullptr && (h != 0 || v != 0), static_cast<uint16_t>(width_ >> h),
                     static_cast<uint16_t>(height_ >> v));
    }
    zoom_.changed[kWindowSensorCrop] = false;
  }
  // The sensor crop was dealt with above. Of the remaining windows, just the frame and processing
  // windows are copied into the record here; the flags of the others are simply cleared.
  for (int window = kWindowFrame; window < kZoomWindows; ++window) {
    if (!zoom_.changed[window]) {
      continue;
    }
    zoom_.changed[window] = false;
    if (window == kWindowFrame) {
      record.algo.rawCrop = rect(zoom_.window[kWindowFrame]);
    }
    if (window == kWindowProcessing) {
      record.algo.frameCrop = rect(zoom_.window[kWindowProcessing]);
      record.algo.frontScalerOutputSize = ProcessingSizeOf(record, shift);
    }
  }
  record.ae.frameRect[0] = static_cast<uint16_t>(zoom_.distortionCrop[0]);
  record.ae.frameRect[1] = static_cast<uint16_t>(zoom_.distortionCrop[1]);
  record.ae.frameRect[2] = static_cast<uint16_t>(zoom_.distortionCrop[2]);
  record.ae.frameRect[3] = static_cast<uint16_t>(zoom_.distortionCrop[3]);
  // Runs for each record, changed or not, and after the sensor interface step, since it reports
  // the height_ set there.
  UpdateProcWindow();
  // The split-PD crop is sent again when the readout moved or when the record arrived without a
  // raw window.
  if ((cropChanged || !hadWindow) && sensor_ != nullptr) {
    sensor_->SplitPDCropSet(
        static_cast<uint16_t>(record.splitPdRoi[0]), static_cast<uint16_t>(record.splitPdRoi[1]),
        static_cast<uint16_t>(record.splitPdRoi[2]), static_cast<uint16_t>(record.splitPdRoi[3]));
    if (splitPdActive_) {
      sensor_->SplitPDEnable(true);
      // Read after the crop and enable calls, so that the record gets the configuration they leave
      // in force.
      record.pdpParams = sensor_->GetSplitPDConfig();
      vrm::CLogger::Print("%s SplitPD zoom: Frame[%d] @%lld. rv %lld fv %lld\n", Name(),
                          static_cast<int>(record.frameCount),
                          static_cast<long long>(IspTimeCodeGet() / kTicksPerMicrosecond),
                          static_cast<long long>(lastRisingVsync_),
                          static_cast<long long>(lastFallingVsync_));
    }
  }
}

uint32_t CImageCaptureQuil::ProcessingSizeOf(const sMetaData& record, uint8_t shift) const {
  // The size that the host set with the window, else the window's own; a split-PD readout on the
  // chip that follows it makes its window's size.
  uint32_t width = zoom_.procSize[0];
  uint32_t height = zoom_.procSize[1];
  if (width == 0 || height == 0) {
    width = zoom_.window[kWindowProcessing][2];
    height = zoom_.window[kWindowProcessing][3];
  }
  // This case comes last because it overrides both of the sizes chosen above. The binning shift
  // applies to the width alone.
  if (zoom_.splitPdWindow != 0 && ChipIDGet() == kSplitPdChip) {
    width = record.splitPdRoi[2] >> shift;
    height = record.splitPdRoi[3];
  }
  // Width sits in the low half and height in the high half: 1920 x 1080 becomes 0x04380780.
  return (width & 0xFFFF) | (height & 0xFFFF) << 16;
}

void CImageCaptureQuil::UpdateProcWindow() {
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr || meta_ == nullptr) {
    return;
  }
  // Starting from zero means that any entry not filled below reaches the service as an empty
  // rectangle or size.
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  crops[PROC_WINDOW_CROP_RAW] = ToBT(zoom_.window[kWindowSensorCrop]);
  crops[PROC_WINDOW_CROP_ISP_INPUT] = ToBT(zoom_.window[kWindowFrame]);
  crops[PROC_WINDOW_CROP_FES] = ToBT(zoom_.window[kWindowProcessing]);
  crops[PROC_WINDOW_CROP_SCL0] = ToBT(zoom_.backEndCrop[0]);
  crops[PROC_WINDOW_CROP_SCL1] = ToBT(zoom_.backEndCrop[1]);
  crops[PROC_WINDOW_CROP_CAPTURE] = ToBT(zoom_.backEndCrop[2]);
  crops[PROC_WINDOW_CROP_YCC0] = ToBT(zoom_.thumbnail[0]);
  crops[PROC_WINDOW_CROP_YCC1] = ToBT(zoom_.distortionCrop);
  crops[PROC_WINDOW_CROP_VISION_RES] = ToBT(zoom_.further[0]);
  crops[PROC_WINDOW_CROP_PDE] = ToBT(zoom_.further[1]);
  sizes[PROC_WINDOW_SIZE_SENSOR] = {width_, height_};
  sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = {zoom_.procSize[0], zoom_.procSize[1]};
  for (int k = 0; k < 3; ++k) {
    // Adding k relies on the three scaler size entries being consecutive, in the order of
    // backEndSize.
    sizes[PROC_WINDOW_SIZE_SCL0 + k] = {zoom_.backEndSize[k][0], zoom_.backEndSize[k][1]};
  }
  sizes[PROC_WINDOW_SIZE_VISION_RES] = {zoom_.further[0][2], zoom_.further[0][3]};
  uint32_t h = 0;
  uint32_t v = 0;
  uint32_t binning = 0;
  if (tuning_ != nullptr) {
    // The call returns three values, but just the third is used here; it stays 0 without tuning.
    tuning_->SifBinParamGet(configuration_, &h, &v, &binning);
  }
  // The frame count goes with the windows, tying the set to the record that UpdateZoomParam has
  // just filled.
  service->ProcWindowSet(static_cast<uint8_t>(channel_), meta_->frameCount, crops, sizes, true,
                         kProcWindowCropMask, kProcWindowSizeMask, kVisionPipe0FromScaler0,
                         kPdeBesideVisionResize, zoom_.splitPdWindow != 0, binning != 0, true,
                         true);
}

}  // namespace irisk
