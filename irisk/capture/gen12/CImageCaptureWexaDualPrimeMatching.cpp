// The dual-prime pair's per-frame matching: at the sync master's frame end the follower's
// exposure, gains, frame length and secondary (SIFR) exposure are derived from the leader's, the
// slave is started with matched settings, bracketed captures are mirrored onto the partner, the
// exposure master's white balance is copied and the focus estimator keeps its history.
//
// Exposures are in pixel clocks of the camera's own sensor, gains 8.8 (256 = 1), frame lengths in
// lines; the flicker period P is in pixel clocks: the record's flicker value is 16.16 Hz of the
// mains, and the light flickers at twice that.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/focus/MasterSlaveAFEstimator.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/matched_white_balance.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// All gains here are multiplied as integers or doubles and divided by this once per factor, so two
// gains of 512 combine to 1024, a gain of four.
constexpr uint32_t kUnity = 256;
constexpr uint16_t kBitGain = kAEFlagAnalogGain;  // 0x0004
constexpr uint16_t kBitCaptureRequest = 0x0100;   // the update belongs to a capture
constexpr uint16_t kBitSkipFirstSet = 0x1000;     // the first set of a bracket is the frame's
// Bit 0x0100 is left out, so ORing this into a record keeps the caller's choice of whether the
// update belongs to a capture.
constexpr uint16_t kBitsMatched = 0x00FE;         // what a matched update sends
constexpr uint16_t kBitsSlaveExposure = 0x01FE;
constexpr uint32_t kPropMaxGainWord = 1338;
constexpr uint32_t kPropExposureLimitWord = 1339;
constexpr uint32_t kLongExposureUs = 8200;
// AdjustSlaveTiming takes these lines off a paced follower's frame and adds them otherwise; the
// frame floors elsewhere leave room for them.
constexpr uint32_t kSlaveLineMargin = 3;

uint16_t Gain16(double value) { return base::SaturatingCast<uint16_t>(value); }
uint32_t Clocks(double value) { return base::SaturatingCast<uint32_t>(value); }

/// x rounded down to whole periods of P; x itself without a period.
double WholePeriods(double x, double period) {
  // An x shorter than one period gives 0, so callers compare it with the period first. With a
  // period of 1000, 2500 becomes 2000.
  return period > 0 ? std::floor(x / period) * period : x;
}

}  // namespace

// A missing stub or property reads as 0, which ExposureMatching takes to mean that no limit
// applies.
uint32_t CImageCaptureWexaDualPrime::FilterWord(CImageCaptureWexaStub* stub, uint32_t id) {
  const uint32_t* word = stub != nullptr ? stub->PropertyWord(id) : nullptr;
  return word != nullptr ? *word : 0;
}

// Writes at writeIndex and then advances it, wrapping at kHistoryEntries; fill stops counting
// there, and further entries overwrite the oldest ones.
void CImageCaptureWexaDualPrime::HistoryAppend(uint64_t camera, const sFocusHistoryEntry& entry) {
  sFocusHistory& ring = history_[camera];
  ring.entries[ring.writeIndex] = entry;
  ring.writeIndex = (ring.writeIndex + 1) % kHistoryEntries;
  if (ring.fill < kHistoryEntries) {
    ++ring.fill;
  }
  // Once the ring is full, the advanced writeIndex names the oldest entry, the next to be
  // overwritten. Until then the value stays 0.
  ring.overrunIndex = ring.fill == kHistoryEntries ? static_cast<uint16_t>(ring.writeIndex) : 0;
  ring.newEntry = 1;
}

// Starts camera 1 with settings matched to what the sync master's metadata holds now. The match is
// computed without queueing; the gains go straight to the sensor and the rest goes into the stream
// start. MasterSlaveSynchronousUpdate calls this when camera 1 is in session but not streaming.
void CImageCaptureWexaDualPrime::SlaveStart(uint64_t camera) {
  CImageCaptureWexaStub* master = cameras_[syncMaster_];
  CImageCaptureWexaStub* slave = cameras_[1];
  CImageCaptureWexaStub* self = cameras_[camera];
  if (master == nullptr || slave == nullptr || master->meta_ == nullptr) {
    return;
  }
  // While this is set, MasterSlaveSynchronousUpdate returns before any matching, so no update is
  // derived for a slave that is still starting.
  slaveStart_ = 1;
  sAEMetaData current = master->meta_->ae;
  sAEMetaData work = {};
  slave->SaveExposureParams(&work, current);
  work.flags = requestHeld_ != 0 ? kBitCaptureRequest : 0;
  // Kept because the leader's held value may be zeroed for its own update, while the follower's
  // match still needs the real one.
  keptSifr_ = current.sifrActive;
  ExposureMatching(syncMaster_, slave, &current, &work, false, RatioFor(camera));
  // The SIFR state and gains are written before the stream starts, so that they precede the
  // slave's first frame.
  if (CImageSensor* sensor = slave->Sensor()) {
    sensor->SifrSkipRatioSet(work.sifrActive);
    sensor->AnalogGainUpdate(uBTColorEntry16{.all = work.analogGain},
                             uBTColorEntry16{.all = work.sifrAnalogGain});
  }
  if (slave->meta_ != nullptr) {
    slave->meta_->ae.sifrActive = work.sifrActive;
  }
  slave->StartStreamingSlave(work.frameLengthLines, work.exposureClocks, work.analogGain);
  records_[1].firstRising = 0;
  // Seeds the held frame length of the camera whose frame end triggered the start. For a camera
  // other than the sync master, the master's frame time is converted into its own lines and
  // rounded up: 3000 lines of time 10 against a line time of 7 give 4286.
  if (self != nullptr && self->Sensor() != nullptr) {
    CImageSensor* mine = self->Sensor();
    if (camera == syncMaster_) {
      self->heldExposure_.frameLengthLines = mine->TotalVSizeGet();
    } else if (master->Sensor() != nullptr && mine->LineTimeGet() > 0) {
      const double t =
          static_cast<double>(master->Sensor()->LineTimeGet()) * master->Sensor()->TotalVSizeGet();
      self->heldExposure_.frameLengthLines = Clocks(std::ceil(t / mine->LineTimeGet()));
    }
  }
  // The estimator is initialised before its slope, offset and covariance are read, so the first
  // history entry describes the restarted state at elapsed time 0.
  estimator_->Initialize(estimatorConfigured_ ? &estimatorConfig_ : nullptr);
  estimatorStart_ = IspTimeCodeGet();
  estimatorElapsed_ = 0.0f;
  sFocusHistoryEntry entry = {};
  entry.elapsedSeconds = estimatorElapsed_;
  entry.timeLow = static_cast<uint32_t>(estimatorStart_);
  entry.timeHigh = static_cast<uint32_t>(estimatorStart_ >> 32);
  entry.slope = estimator_->GetSlope();
  entry.offset = estimator_->GetOffset();
  entry.offsetCovariance = estimator_->GetOffsetCovariance();
  history_[1].startTime = estimatorStart_;
  HistoryAppend(1, entry);
  // Posted last, so that the slave's machine sees the event only after the stream start and the
  // history are in place.
  Post(records_[1].machine, evSyncSlaveResync);
}

// Runs at a camera's frame end: starts a waiting slave, or else sends this camera's own update and
// then derives the partner's from it. The result, 0 to 2, counts the cameras whose cycle counter
// is 0 or whose skip counter is running; the early returns give 0.
uint32_t CImageCaptureWexaDualPrime::MasterSlaveSynchronousUpdate(uint64_t camera) {
  ++groupFrameCounter_;
  if (MasterState() != stSyncRunning || camera >= kCameras) {
    return 0;
  }
  const uint64_t partner = Partner(camera);
  CImageCaptureWexaStub* self = cameras_[camera];
  CImageCaptureWexaStub* other = cameras_[partner];
  if (self == nullptr) {
    return 0;
  }
  // The trigger set the slave's sensor to follow and its own start waits for this one. The pair
  // on channel 4 keeps its mode at 0 under the trigger, and its machines then unwind at their
  // first frames; its slave must still be started here, or it never streams.
  if (InSession(1) && HasSensor(1) && !SensorStreams(1)) {
    SlaveStart(camera);
    return 0;
  }
  // Tested only after the slave start above, which has to happen in mode 0 as well.
  if (syncMode_ == 0) {
    return 0;
  }
  const float ratio = RatioFor(camera);
  sAEMetaData& held = self->heldExposure_;
  // A zero exposure means there is nothing held to send or to match from.
  if (slaveStart_ != 0 || !SensorStreams(camera) || held.exposureClocks == 0) {
    return 0;
  }
  CImageSensor* sensor = self->Sensor();
  const double lineTime = sensor->LineTimeGet();
  // The frame is worked out as a time, because the two sensors' lines differ in length. It is
  // raised to the partner's shortest frame, so that the partner can keep up with it.
  double t = lineTime * held.frameLengthLines;
  if (other != nullptr && other->Sensor() != nullptr) {
    t = std::max(t, static_cast<double>(other->Sensor()->MinFrameTimeGet()));
  }
  // In mode 1 the follower's frame is made kSlaveLineMargin lines shorter than the master's, so
  // the master's must last at least that many slave lines.
  if (camera == syncMaster_ && syncMode_ == 1 && HasSensor(1)) {
    t = std::max(
        t, std::ceil(kSlaveLineMargin * static_cast<double>(cameras_[1]->Sensor()->LineTimeGet())));
  }
  // Rounding up keeps the frame from falling below the minimum times just applied.
  if (lineTime > 0) {
    held.frameLengthLines = Clocks(std::ceil(t / lineTime));
  }

  sCameraRecord& mine = records_[camera];
  sCameraRecord& theirs = records_[partner];
  const bool request = requestHeld_ != 0;
  const bool single = request && request_.ae.bracketMode == kBracketSingle;
  if (!request) {
    // Remember the SIFR state before it may be cleared below; the partner's match restores it from
    // here.
    if (held.flags != 0 || theirs.resync != 0) {
      keptSifr_ = held.sifrActive;
    }
    const bool statistics = self->clockMasterByte_ != 0;
    if (!statistics && mine.skipCounter == 0) {
      held.sifrActive = 0;
    }
    if (mine.resync != 0) {
      if (held.flags == 0 && statistics) {
        held.sifrActive = keptSifr_;
      }
      // A resync has to send something even when no new exposure is held, so the gain bit is
      // forced in.
      held.flags |= kBitGain;
      mine.resync = 0;
    }
    self->AEUpdateSplitAndEnque(&held, true, nullptr, nullptr, nullptr);
  } else {
    if (!single) {
      mine.skipCounter = pendingCaptures_;
    }
    // A multi-camera request carries a block of sets per camera, and its frame lengths are left as
    // they came.
    if (request_.ae.bracketMode != kBracketMultiCamera) {
      RequestRetime(self, other);
    }
    // The request goes out after the retiming, so that its frame lengths suit both sensors.
    self->AeControl(requestTag_, &request_, true);
  }

  uint32_t f = self->cycleCounter_ == 0 || mine.skipCounter != 0 ? 1 : 0;
  const bool both = InSession(camera) && InSession(partner) && other != nullptr;
  if (both) {
    MasterSlaveSyncForAF(camera);
  }
  if (both && syncMode_ == 1) {
    if (request && !single) {
      // The partner skips as many captures as this camera, since the mirrored bracket below gives
      // it the same run of sets.
      theirs.skipCounter = pendingCaptures_;
      ProcessBracketingRequest(camera, other, &request_);
    }
    // Without a new exposure, a request or a pending resync, the follower keeps its settings and
    // nothing is queued for it.
    if (held.flags != 0 || request || theirs.resync != 0) {
      sAEMetaData& follower = other->heldExposure_;
      // A ratio this close to zero means no brightness ratio is in use: the follower then takes
      // the leader's exposure with only timing corrections. Otherwise ExposureMatching applies the
      // ratio.
      if (aeRatio_ < 0.001f) {
        other->SaveExposureParams(&follower, held);
        follower.flags = request ? kBitCaptureRequest : 0;
        AdjustSlaveExposure(camera, other, &held, &follower);
      } else if (!single) {
        other->SaveExposureParams(&follower, held);
        // The lens position stays the follower's own; only the exposure comes from the leader.
        follower.focusPosition = other->meta_ != nullptr ? other->meta_->ae.focusPosition : 0;
        follower.flags = request ? kBitCaptureRequest : 0;
        // The leader's own update may have cleared this above, and ExposureMatching copies it to
        // the follower.
        held.sifrActive = keptSifr_;
        ExposureMatching(camera, other, &held, &follower, true, ratio);
      }
      theirs.resync = 0;
    }
  }
  if (both && (other->cycleCounter_ == 0 || theirs.skipCounter != 0)) {
    ++f;
  }
  // Both cameras' pending flags are spent here, so the next frame end does not send the same
  // update again.
  held.flags = 0;
  if (other != nullptr) {
    other->heldExposure_.flags = 0;
  }
  RequestRelease();
  return f;
}

// Stretches every set of the held request to a frame time both sensors can deliver, changing
// request_ in place. It must therefore run before the request is queued or mirrored.
void CImageCaptureWexaDualPrime::RequestRetime(CImageCaptureWexaStub* self,
                                               CImageCaptureWexaStub* other) {
  CImageSensor* mine = self->Sensor();
  CImageSensor* theirs = other != nullptr ? other->Sensor() : nullptr;
  const double lineTime = mine->LineTimeGet();
  if (lineTime <= 0) {
    return;
  }
  // The floor is the longest of the bracketing and frame minimums of both sensors. The partner's
  // bracketing minimum gets the line margin on top, because AdjustSlaveTiming may take those lines
  // off again.
  double floor = std::max(static_cast<double>(mine->GetMinVSizeForBracketing()) * lineTime,
                          static_cast<double>(mine->MinFrameTimeGet()));
  if (theirs != nullptr) {
    floor = std::max(floor, std::max(static_cast<double>(theirs->LineTimeGet()) *
                                         (theirs->GetMinVSizeForBracketing() + kSlaveLineMargin),
                                     static_cast<double>(theirs->MinFrameTimeGet())));
  }
  for (unsigned i = 0; i < kAEBracketSlots; ++i) {
    EITUpdateParams& set = request_.primary[i];
    const double t = std::max(lineTime * mine->FrameSizeQuery(set.vFrameSize, false), floor);
    const uint32_t lines = mine->FrameSizeQuery(Clocks(t / lineTime), true);
    set.vFrameSize = lines;
    // Both halves of a slot get the same frame length, in this camera's lines; the follower's sets
    // are converted to its own lines later.
    request_.secondary[i].vFrameSize = lines;
  }
}

// The pointer is cleared with the release, so a second call does not release the buffer twice.
void CImageCaptureWexaDualPrime::RequestRelease() {
  if (requestBuffer_ != nullptr) {
    requestBuffer_->Release();
    requestBuffer_ = nullptr;
  }
  requestHeld_ = 0;
}

// Converts a record in place from the reference camera's clocks and lines to the follower's. It
// must run once on values still in the reference's units; a second pass would scale them again.
void CImageCaptureWexaDualPrime::AdjustSlaveTiming(uint64_t reference,
                                                   CImageCaptureWexaStub* camera,
                                                   sAEMetaData* record) {
  CImageCaptureWexaStub* ref = reference < kCameras ? cameras_[reference] : nullptr;
  CImageSensor* refSensor = ref != nullptr ? ref->Sensor() : nullptr;
  CImageSensor* sensor = camera != nullptr ? camera->Sensor() : nullptr;
  if (refSensor == nullptr || sensor == nullptr) {
    return;
  }
  if (refSensor->MainClockGet() != 0) {
    // An exposure of 1,000,000 clocks at 500 MHz becomes 800,000 clocks at 400 MHz, which is the
    // same time.
    const double scale = static_cast<double>(sensor->MainClockGet()) / refSensor->MainClockGet();
    record->exposureClocks = Clocks(record->exposureClocks * scale);
    if (record->sifrExposureClocks != 0) {
      record->sifrExposureClocks = Clocks(record->sifrExposureClocks * scale);
    }
  }
  const double lineTime = sensor->LineTimeGet();
  if (lineTime <= 0) {
    return;
  }
  // Frame lengths convert through time as well, and the result may not undercut the shortest frame
  // of the camera being adjusted.
  double t = static_cast<double>(refSensor->LineTimeGet()) *
             refSensor->FrameSizeQuery(record->frameLengthLines, false);
  t = std::max(t, static_cast<double>(sensor->MinFrameTimeGet()));
  const uint32_t old = record->frameLengthLines;
  uint32_t lines = 0;
  if (reference == syncMaster_ && syncMode_ == 1) {
    // The follower's frame ends a little before the master's, so that the master's sync paces it.
    const double whole = std::floor(t / lineTime);
    // A time of 30000 at a line time of 10 is 3000 lines, so 2997 are asked for. At three lines or
    // fewer the sensor is asked for 0, which avoids a negative count.
    lines = sensor->FrameSizeQuery(whole > kSlaveLineMargin ? Clocks(whole - kSlaveLineMargin) : 0,
                                   false);
  } else {
    // Here the reference does not pace this camera, so its frame is rounded up and lengthened by
    // the margin instead of shortened.
    lines = sensor->FrameSizeQuery(Clocks(std::ceil(t / lineTime)), true) + kSlaveLineMargin;
  }
  // The SIFR budget keeps its share of the frame: 300 of 3000 lines become 240 of 2400. A zero old
  // length has no share to keep and would divide by zero.
  if (old != 0) {
    record->sifrFrameBudget =
        Clocks((uint64_t{record->sifrFrameBudget} * lines + old / 2) / static_cast<double>(old));
  }
  record->frameLengthLines = lines;
}

// Derives the follower's settings from the leader's. The record must arrive with the leader's
// values in the leader's units. The order matters: timing first, then the brightness ratio, the
// exposure limit, the gain limit, SIFR and finally the sensor's own adjustments. Where a limit
// shortens the exposure, the analog gain rises to make up for it.
void CImageCaptureWexaDualPrime::ExposureMatching(uint64_t camera, CImageCaptureWexaStub* follower,
                                                  sAEMetaData* master, sAEMetaData* record,
                                                  bool enqueue, float ratio) {
  CImageSensor* sensor = follower != nullptr ? follower->Sensor() : nullptr;
  if (sensor == nullptr) {
    return;
  }
  const double clock = sensor->MainClockGet();
  const double lineLength = sensor->TotalHSizeGet();
  const uint32_t limitUs = FilterWord(follower, kPropExposureLimitWord);
  const uint32_t maxGain = FilterWord(follower, kPropMaxGainWord);

  record->sifrCapable = master->sifrCapable;
  record->sifrActiveState = master->sifrActiveState;
  record->splitPdOn = 0;
  AdjustSlaveTiming(camera, follower, record);

  if (ratio < 1.0f) {
    // A ratio below 1 is taken from the gain first, with the exposure left alone: gain 512 at
    // ratio 0.75 gives 384.
    const auto gain = static_cast<uint32_t>(master->analogGain * static_cast<double>(ratio));
    record->analogGain = Gain16(gain);
    if (gain <= 255) {
      // Gain cannot go below unity, so the exposure takes the whole reduction. For gain 512 and
      // ratio 0.25 the gain is pinned to 256 and the exposure is about halved. The integer
      // division drops the exposure's low eight bits: 100000 clocks give 390, and then 49920.
      record->analogGain = kUnity;
      record->exposureClocks = Clocks(static_cast<double>(record->exposureClocks / 256) *
                                      master->analogGain * static_cast<double>(ratio));
    }
  } else {
    const double e = record->exposureClocks;
    // The frame length in pixel clocks, the most an exposure may occupy.
    const double m = static_cast<double>(record->frameLengthLines) * lineLength;
    double next = 0;
    if (aeMaster_ == 1 || longExposureFlag_ != 0) {
      const double longest = clock * kLongExposureUs / 1000000.0;
      // An exposure already beyond kLongExposureUs is not lengthened further, only bounded by the
      // frame, and the ratio falls to the gain. At 400 MHz the threshold is 3,280,000 clocks.
      next = e > longest ? std::min(e, m) : std::min(static_cast<double>(aeRatio_) * e, m);
    } else {
      // The smaller ratio goes into the exposure and the gain supplies the rest.
      next = std::min(static_cast<double>(std::min(splitRatio_, aeRatio_)) * e, m);
    }
    next = std::floor(next);
    if (next > 0) {
      // Exposure times gain ends up at aeRatio_ times the leader's. With 100000 clocks, gain 256,
      // aeRatio_ 2 and splitRatio_ 1.5, the exposure is 150000 and the gain 341.
      record->analogGain = Gain16(static_cast<double>(aeRatio_) * e / next * master->analogGain);
    }
    record->exposureClocks = Clocks(next);
  }

  // The flicker period, and the exposure cut to whole periods under the follower's limit.
  const double period =
      master->flickerFreq != 0 ? std::floor(clock * 32768.0 / master->flickerFreq) : 0.0;
  // Keeps exposure times gain constant when the exposure changes; with a new exposure of zero the
  // gain is left as it is.
  auto scaleGain = [record](double before, double after) {
    if (after > 0) {
      record->analogGain = Gain16(record->analogGain * before / after);
    }
  };
  if (limitUs != 0) {
    double limited =
        std::min(static_cast<double>(record->exposureClocks), limitUs * clock / 1000000.0);
    // Cutting to whole periods avoids flicker bands. For 50 Hz mains at 400 MHz a period is
    // 4,000,000 clocks. The 0.025 lets an exposure just short of a multiple count as that
    // multiple: 2.98 periods become 3, not 2.
    if (period > 0 && limited > period) {
      limited = std::floor(limited / period + 0.025) * period;
    }
    const double before = record->exposureClocks;
    // The tolerance may have rounded upwards, so the result is held to the exposure before the
    // limit.
    const double after = std::min(before, std::floor(limited));
    record->exposureClocks = Clocks(after);
    scaleGain(before, after);
  }
  // With a maximum gain set, all three gains are folded into the analog field and capped there.
  // Analog 512, ISP 384 and sensor 256 make 768, so a maximum of 640 leaves 640. The other two go
  // to unity, or they would count twice.
  if (maxGain != 0) {
    const uint32_t total =
        (uint32_t{record->analogGain} * record->ispGain / 256) * record->sensorDigitalGain / 256;
    record->analogGain = Gain16(std::min(total, maxGain));
    record->ispGain = kUnity;
    record->sensorDigitalGain = kUnity;
  }
  const sAEMetaData* applied = follower->meta_ != nullptr ? &follower->meta_->ae : nullptr;
  if ((master->flags & kAEFlagSplitGain) != 0 && (master->flags & kAEFlagExposure) != 0 &&
      applied != nullptr && applied->exposureClocks != 0) {
    // Exposure times all three gains; dividing by 2^24 removes their three factors of 256, which
    // leaves clocks at unity gain.
    auto product = [](const sAEMetaData& r) {
      return static_cast<double>(r.exposureClocks) * r.analogGain * r.sensorDigitalGain *
             r.ispGain / 16777216.0;
    };
    const double v = applied->exposureClocks;
    // The target is halfway between the applied and the new brightness, expressed as a gain over
    // the applied exposure. For 100000 applied clocks at unity gain and a new product of 300000,
    // the target is 200000 and the gain 512.
    const double f = (product(*applied) + product(*record)) / 2;
    if (f > v) {
      // The total digital gain that the sensor-update queue splits; without a maximum gain only
      // its field bounds it.
      record->flags |= kAEFlagSplitGain;
      double gain = f * 256 / v;
      if (maxGain != 0) {
        gain = std::min(gain, static_cast<double>(maxGain));
      }
      record->gainAux = base::SaturatingCast<int16_t>(gain);
    }
  }

  const sAEMetaData* reference = cameras_[camera] != nullptr && cameras_[camera]->meta_ != nullptr
                                     ? &cameras_[camera]->meta_->ae
                                     : nullptr;
  // Both cameras' applied metadata must be SIFR capable and the leader must have it active or
  // requested. Otherwise all the SIFR fields are cleared, so that no leader values linger in the
  // record.
  if (applied != nullptr && reference != nullptr && applied->sifrCapable != 0 &&
      reference->sifrCapable != 0 && (master->sifrActive != 0 || master->sifrRequested != 0)) {
    const uint32_t masterLines = master->frameLengthLines;
    const uint32_t lines = record->frameLengthLines;
    const uint32_t offset =
        masterLines != 0 ? Clocks((uint64_t{master->sifrFrameBudget} * lines + masterLines / 2) /
                                  static_cast<double>(masterLines))
                         : 0;
    // The main exposure may use only the lines that the SIFR budget leaves: 3000 lines with an
    // offset of 600 leave 2400.
    const double limit = lines > offset ? static_cast<double>(lines - offset) * lineLength : 0.0;
    if (record->exposureClocks > limit) {
      const double before = record->exposureClocks;
      const double after = limit > period ? WholePeriods(limit, period) : limit;
      record->exposureClocks = Clocks(after);
      scaleGain(before, after);
    }
    record->sifrFrameBudget = offset;
    // The secondary exposure must fit in the budget lines and aims at a quarter of the main one's
    // exposure times gain.
    SetSifrParam(record, static_cast<float>(offset * lineLength), static_cast<unsigned>(period),
                 0.25f);
    record->sifrActive = master->sifrActive;
    record->sifrRequested = master->sifrRequested;
    record->sifrBlend = master->sifrBlend;
  } else {
    record->sifrAnalogGain = 0;
    record->sifrDigitalGain = 0;
    record->sifrFrameBudget = 0;
    record->sifrExposureClocks = 0;
    record->sifrActive = 0;
    record->sifrRequested = 0;
    record->sifrBlend = 0.0f;
  }

  // The microsecond value is computed after this call, so that it describes the exposure the
  // sensor really takes.
  follower->AdjustExposure(record, true);
  follower->AdjustAEGains(record);
  record->exposureTimeUs =
      clock > 0 ? Clocks(static_cast<double>(record->exposureClocks) * 1000000.0 / clock) : 0;
  if (follower->clockMasterByte_ == 0 && records_[0].skipCounter == 0) {
    record->sifrActive = 0;
    record->sifrRequested = 0;
  }
  record->flags |= kBitsMatched;
  if (enqueue) {
    follower->AEUpdateSplitAndEnque(record, true, nullptr, nullptr, nullptr);
  }
}

// Gives the follower the leader's exposure without a brightness ratio. Used when aeRatio_ is
// practically zero.
void CImageCaptureWexaDualPrime::AdjustSlaveExposure(uint64_t camera,
                                                     CImageCaptureWexaStub* follower,
                                                     sAEMetaData* /*master*/, sAEMetaData* record) {
  CImageSensor* sensor = follower != nullptr ? follower->Sensor() : nullptr;
  if (sensor == nullptr) {
    return;
  }
  AdjustSlaveTiming(camera, follower, record);
  // What the frame cuts off the exposure, and what the sensor's steps take, the gain makes up.
  const double frame = static_cast<double>(record->frameLengthLines) * sensor->TotalHSizeGet();
  // Taken after the clock conversion, so the gain below makes up only for real losses and not for
  // the change of units.
  const double before = record->exposureClocks;
  record->exposureClocks = Clocks(std::min(before, frame));
  follower->AdjustExposure(record, true);
  const double clock = sensor->MainClockGet();
  record->exposureTimeUs =
      clock > 0 ? Clocks(static_cast<double>(record->exposureClocks) * 1000000.0 / clock) : 0;
  if (record->exposureClocks != 0) {
    // If 1,000,000 clocks shrink to 800,000, a gain of 256 rises to 320.
    record->analogGain = Gain16(record->analogGain * before / record->exposureClocks);
  }
  follower->AdjustAEGains(record);
  // Assigned, not ORed: this replaces the flags the caller set.
  record->flags = kBitsSlaveExposure;
  if (follower->meta_ != nullptr) {
    record->focusPosition = follower->meta_->ae.focusPosition;
  }
  follower->AEUpdateSplitAndEnque(record, true, nullptr, nullptr, nullptr);
}

// Splits a fraction x of the main exposure's brightness into a secondary exposure and gain,
// preferring whole flicker periods. d is the main brightness in clocks at unity gain and f = d * x
// is the target. Without a period the first branch applies, with no rounding.
void CImageCaptureWexaDualPrime::SetSifrParam(sAEMetaData* record, float limit, unsigned period,
                                              float x) {
  const double e = record->exposureClocks;
  const double g = record->analogGain;
  const double p = period;
  const double d = std::floor(e * g / 256);
  const double f = d * x;
  double exposure = 0;
  double gain = kUnity;
  if (f >= p) {
    // The reduction is shared evenly, sqrt(x) each for exposure and gain. With e 400, g 1024, x
    // 0.25 and p 100, f is 400, the exposure 200 and the gain 512.
    const double s = std::sqrt(static_cast<double>(x));
    const double g2 = s > 0 ? x / s * g : 0;
    // If the gain's share would fall under unity, the exposure takes that part too: e 1600 at g
    // 256 gives 400 clocks at gain 256.
    const double part = (g2 < 256 ? s * g2 / 256 : s) * e;
    exposure = p > 0 ? std::ceil(part / p) * p : part;
    // Rounding up past the target would need a gain below unity, so one period is given back. With
    // e 1800, g 256 and p 100, f is 450: 500 drops to 400 and the gain becomes 288. As f is at
    // least p here, at least one period remains.
    if (exposure > f && p > 0) {
      exposure -= p;
    }
    gain = exposure > 0 ? f * 256 / exposure : kUnity;
  } else if (d >= p) {
    // The target is under one period, but the main brightness fills one. A full period at unity
    // gain avoids flicker at the price of being brighter than f.
    exposure = p;
  } else if (d >= p / 2) {
    // Blends from f at half a period to d at a full one, so the result does not jump between the
    // neighbouring cases. With p 100, d 75 and x 0.25 the weight is 0.5 and the exposure 46.875.
    const double o = (d - p / 2) / (p - p / 2);
    exposure = o * d + (1 - o) * f;
  } else {
    exposure = f;
  }
  // Cut to the budget, to whole periods if at least one fits, and let the gain make up the loss. A
  // bound of zero leaves the gain alone, as nothing could be divided by it.
  if (limit < exposure) {
    const double bounded = limit >= p ? WholePeriods(limit, p) : limit;
    if (bounded > 0) {
      gain = gain * exposure / bounded;
    }
    exposure = bounded;
  }
  record->sifrExposureClocks = Clocks(exposure);
  record->sifrAnalogGain = Gain16(gain);
  record->sifrDigitalGain = record->ispGain;
}

// Mirrors a bracketed request onto the follower, queueing an update per set in the request's
// order. Sets meant for the follower are only converted and adjusted; otherwise each primary set
// goes through ExposureMatching. The two work records are members used as scratch and are cleared
// on entry.
void CImageCaptureWexaDualPrime::ProcessBracketingRequest(uint64_t camera,
                                                          CImageCaptureWexaStub* follower,
                                                          sAEMetaDataExt* request) {
  if (follower == nullptr || camera >= kCameras) {
    return;
  }
  sAEMetaData& record = workFollower_;
  record = {};
  workReference_ = {};
  const uint8_t type = request->ae.bracketMode;
  record.bracketMode = type;
  record.flickerFreq = request->ae.flickerFreq;
  record.ratioB = request->ae.ratioB;
  record.hdrRatio = request->ae.hdrRatio;
  record.bracketing = 1;
  record.sensorDigitalGain = kUnity;
  // The count comes with the request, so it is held to the slots the arrays have.
  const unsigned sets = std::min<unsigned>(request->ae.eitEntryCount, kAEBracketSlots);
  const int16_t followerFocus = follower->meta_ != nullptr ? follower->meta_->ae.focusPosition : 0;
  const CImageCaptureWexaStub* self = cameras_[camera];
  const int16_t ownFocus =
      self != nullptr && self->meta_ != nullptr ? self->meta_->ae.focusPosition : 0;

  // The follower's own sets: of a per-camera request the last block that is not this camera's.
  unsigned block = 0;
  if (type == kBracketMultiCamera) {
    const uint32_t n = std::clamp<uint32_t>(request->multiChannelCount, 1, kAESlaveSlots);
    // The search runs backwards and stops at block 0, which is then used whatever its channel.
    block = n - 1;
    const uint64_t own = self != nullptr ? self->Channel() : ~uint64_t{0};
    for (unsigned tries = 0; tries < 2 && block > 0 && request->multiChannelIds[block] == own;
         ++tries) {
      --block;
    }
  }
  // These modes bring separate sets for the follower; in the others it has to be derived from the
  // primary sets.
  const bool own = (type >= 5 && type <= 9) || type == 16 || type == kBracketMultiCamera;
  CImageSensor* sensor = follower->Sensor();
  const double clock = sensor != nullptr ? sensor->MainClockGet() : 0;
  for (unsigned i = 0; i < sets; ++i) {
    if (!own) {
      CImageCaptureQuil::GetEitParams(request->primary[i], &workReference_, ownFocus);
      CImageCaptureQuil::GetEitParams(request->primary[i], &record, followerFocus);
      // ExposureMatching only adds flags, so bits from the set would otherwise stay in the queued
      // update.
      record.flags = 0;
      ExposureMatching(camera, follower, &workReference_, &record, true, RatioFor(camera));
      continue;
    }
    const EITUpdateParams* set = type == kBracketMultiCamera
                                     ? request->MultiChannelSlot(block, i, sets)
                                     : &request->secondary[i];
    if (set == nullptr) {
      break;
    }
    CImageCaptureQuil::GetEitParams(*set, &record, followerFocus);
    record.bracketing = 1;
    // The set's timing is in the reference camera's units even when it is meant for the follower.
    AdjustSlaveTiming(camera, follower, &record);
    // The frame itself already carries this first set, so queueing it again would expose it twice.
    if (i == 0 && (record.flags & kBitSkipFirstSet) != 0) {
      continue;
    }
    follower->AdjustExposure(&record, true);
    record.exposureTimeUs =
        clock > 0 ? Clocks(static_cast<double>(record.exposureClocks) * 1000000.0 / clock) : 0;
    // The set's ISP digital gain becomes the frame's sensor digital gain.
    record.sensorDigitalGain = record.ispGain;
    record.ispGain = kUnity;
    follower->AdjustAEGains(&record);
    follower->AEUpdateSplitAndEnque(&record, true, nullptr, nullptr, nullptr);
  }
}

// Copies the white balance that the master's metadata keeps for the follower's channel. If that
// entry is not valid, the follower's own values stay untouched.
void CImageCaptureWexaDualPrime::SlaveAWBMatching(sMetaData* follower, const sMetaData* master) {
  if (follower == nullptr || master == nullptr) {
    return;
  }
  const uint8_t index = follower->channel;
  VRM_ASSERT(index < kAWBSlaveCameras);
  const sSlaveCameraAWBParam& entry = master->history.slaveWb[index];
  if (entry.valid == 0) {
    return;
  }
  ApplyMatchedEntry(follower, entry);
  follower->matchedWhitePoint.matchedGain = 1;
  // The matched spread is the follower's white-balance clip value from now on: its thumbnail's
  // blend and the host's record read it there.
  follower->ae.wbGainMaxRatio = follower->matchedWhitePoint.ratio;
}

void CImageCaptureWexaDualPrime::MasterSlaveSyncForAF(uint64_t camera) {
  // The estimator follows the lenses of both cameras, through their focus devices' position
  // conversions and temperature corrections; without both devices there is nothing to follow.
  const CImageCaptureWexaStub* self = cameras_[camera];
  const CImageCaptureWexaStub* other = cameras_[Partner(camera)];
  if (self == nullptr || other == nullptr || self->FocusDevice() == nullptr ||
      other->FocusDevice() == nullptr) {
    return;
  }
  if (DbgLevel() >= kMachineDebugLevel) {
    VRM_LOG_WARNING("%s: focus devices without position conversions: no focus sync", Name());
  }
}

}  // namespace irisk
