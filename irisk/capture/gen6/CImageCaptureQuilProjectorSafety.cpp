// The IR projector's eye safety: the faults that its driver reports, each sent to the host with
// the frame number; the pulses checked against what was programmed; flood pulses that come too
// close together or too many in a row; and the hazards of something too close to the projector,
// found by the depth engine or by the always-on processor's Doppler sensing, which turn the
// projector's protection mode on after the driver's number of pulses and off again once they
// clear. The Doppler service is also told when the projector fires and when a response window
// opens, so that the two do not disturb each other.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CMotionService.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kNotifyWord1 = 3;
constexpr uint32_t kNotifyWord2 = 4;
constexpr uint32_t kNotifyJB = 5;
constexpr uint32_t kNotifyKV = 6;
constexpr uint16_t kFlagErrorSeen = 0x20;
constexpr uint16_t kFlagKV = 0x40;
constexpr uint16_t kFlagJB = 0x80;
constexpr uint16_t kFlagThrottle = 0x100;
constexpr uint16_t kFlagCounting = 0x1000;
constexpr uint16_t kFlagSafetyOff = 0x2000;
constexpr uint16_t kFlagFloodDC = 0x4000;
constexpr uint16_t kFlagFloodCount = 0x8000;
constexpr uint32_t kThrottleNew = 1u << 31;
constexpr uint8_t kOvercurrentCode = 0x7C;
// The over-current limits below work on whole frames per event, by integer division: 25 frames
// with 2 events give a ratio of 12, which is above kClearRatio, while 12 frames with 4 events give
// 3, which is below kTooManyRatio.
constexpr uint32_t kWindowFrames = 60;
constexpr uint32_t kClearRatio = 10;
constexpr uint32_t kTooManyFrames = 9;
constexpr uint32_t kTooManyRatio = 4;
constexpr int kErrorLevel = 10;
constexpr uint32_t kFloodCode = 4096;
constexpr uint32_t kFloodPeriodMax = 17649;  // µs: longer periods do not count as consecutive
constexpr uint32_t kWidthTolerance = 50;     // µs
constexpr uint32_t kJitterLimit = 3000;      // µs after the readout sync
constexpr uint32_t kLatchMargin = 100;       // µs before the next pulse
constexpr uint32_t kModeOff = 8;
constexpr uint32_t kDepthFlood = 0x1000;
constexpr uint8_t kInPocket = 1u << 4;
constexpr uint32_t kSafetyClear = 0;
constexpr uint32_t kSafetyCounting = 1;
constexpr uint32_t kSafetyOff = 3;
constexpr uint32_t kOptionSafetyPrints = 1u << 6;
constexpr uint32_t kOptionSafetyQueryPrint = 1u << 7;
constexpr uint32_t kOptionFloodChecks = 1u << 10;
constexpr uint32_t kOptionIgnoreDepth = 1u << 16;
constexpr uint32_t kOptionIgnoreDoppler = 1u << 17;
constexpr uint32_t kOptionNoIdle = 1u << 19;
constexpr uint32_t kOptionMeasureCapture = 1u << 28;
constexpr uint32_t kWindowLeadMinimum = 200;  // µs
constexpr uint32_t kWindowEarly = 1020;       // µs
constexpr uint32_t kStartPhaseShift = 7000;   // µs
constexpr uint32_t kBigDelay = 1000;          // µs
// Stands in dopplerMode_ for "no mode started". A stop puts it back, and while it is there the
// window signals are refused.
constexpr uint32_t kDopplerNone = 255;
constexpr uint32_t kSignalStop = 0;
constexpr uint32_t kSignalStart = 1;
constexpr uint32_t kSignalWindowEnd = 2;
constexpr uint32_t kSignalWindowStart = 3;
// Used only between the methods here. ProjectorDopplerSignalSend passes it on as kSignalStart, but
// its different number gets a start with an unchanged mode past the duplicate test.
constexpr uint32_t kSignalChangedStart = 254;
constexpr uint32_t kTorchIdle = 3;

// Packs four chosen bytes with the first one highest, whatever the processor's byte order: 0x01,
// 0x02, 0x03, 0x04 become 0x01020304.
uint32_t Word(const ProjectorError& e, int a, int b, int c, int d) {
  return uint32_t{e.bytes[a]} << 24 | uint32_t{e.bytes[b]} << 16 | uint32_t{e.bytes[c]} << 8 |
         e.bytes[d];
}

}  // namespace

// The pulse history, the hazard times and the Doppler windows are all kept in these microseconds,
// so a raw tick count has to be divided in the same way before it is compared with them.
uint64_t CImageCaptureQuil::NowUs() { return IspTimeCodeGet() / kTicksPerMicrosecond; }

// Without an RPC client the report is dropped here. The error words and frame flags that the
// caller has set stay in place regardless.
void CImageCaptureQuil::ProjectorNotify(uint32_t code, uint32_t value) {
  if (CRPCClient::instance != nullptr) {
    CRPCClient::instance->ErrorNotification(code, value, outputFrames_);
  }
}

// Restarts the bookkeeping only. The depth and Doppler flags and the running totals of detections
// are kept, so a hazard that is still present starts counting again from zero at the next
// ProjectorSafetyCheck.
void CImageCaptureQuil::ProjectorSafetyReset() {
  std::memset(pulses_, 0, sizeof pulses_);
  pulseWrite_ = pulseLast_ = 0;
  earliestPulse_ = 0;
  consecutiveFloods_ = consecutiveOthers_ = 0;
  std::fill(std::begin(onTime_), std::end(onTime_), 0);
  hazardCounter_ = 0;
  hazardMaxFlood_ = hazardMaxOther_ = 0xFFFF;
  safetyState_ = kSafetyClear;
}

// An error of -1 means that the code is not known yet and the driver is asked for it; any other
// value is taken as the code itself. Codes 0 and 0xFFFFFFFF carry no fault, but the call still
// goes on to the over-current window below, so calls without a fault also judge it.
void CImageCaptureQuil::ProjectorErrorFilter(int32_t error) {
  if (!ProjectorPresent()) {
    return;
  }
  const uint32_t code =
      error == -1 ? strobe_->InterruptCheck(strobe_) : static_cast<uint32_t>(error);
  if (code != 0 && code != 0xFFFFFFFF) {
    ++projectorErrorCount_;
    ++projectorErrors_;
    ProjectorError e = {};
    strobe_->GetProjectorErrors(&e);
    // These words wait for ProjectorMetaUpdate, which copies them into the frame's metadata and
    // clears them. A second fault before that overwrites the first, whose words have by then gone
    // out through ProjectorNotify. The second word takes byte 4 and then jumps to bytes 8 to 10.
    errorWords_[0] = Word(e, 0, 1, 2, 3);
    errorWords_[1] = Word(e, 4, 8, 9, 10);
    frameErrorFlags_ |= kFlagErrorSeen;
    ProjectorNotify(kNotifyWord1, errorWords_[0]);
    ProjectorNotify(kNotifyWord2, errorWords_[1]);
    const bool level = DbgLevel() >= kErrorLevel;
    if ((e.bytes[1] & 0x40) != 0) {
      frameErrorFlags_ |= kFlagKV;
      ProjectorNotify(kNotifyKV, uint32_t{e.bytes[16]} << 8 | e.bytes[17]);
      if (level) {
        vrm::CLogger::Print("KV ERROR DETECTED! %02x%02x\n", e.bytes[16], e.bytes[17]);
      }
    }
    if ((e.bytes[1] & 0x80) != 0) {
      frameErrorFlags_ |= kFlagJB;
      ProjectorNotify(kNotifyJB, uint32_t{e.bytes[24]} << 8 | e.bytes[25]);
      if (level) {
        vrm::CLogger::Print("JB ERROR DETECTED! %02x%02x\n", e.bytes[24], e.bytes[25]);
      }
    }
    if ((e.bytes[1] & 0x04) != 0 || (e.bytes[3] & 0x10) != 0) {
      frameErrorFlags_ |= kFlagThrottle;
      uint16_t a = 0;
      uint16_t b = 0;
      std::memcpy(&a, &e.bytes[32], sizeof a);
      std::memcpy(&b, &e.bytes[34], sizeof b);
      // Two 16-bit values add up to 0x1FFFE at most, so the sum cannot reach bit 31, which marks
      // the word as new. For example, 0x10 and 0x20 give 0x80000030. ProjectorMetaUpdate clears
      // the word once it has been copied.
      throttleWord_ = (uint32_t{a} + b) | kThrottleNew;
      if (level) {
        vrm::CLogger::Print("THROTTLE DETECTED!\n");
      }
    }
    if (level && ((e.bytes[1] & 0x20) != 0 || ((e.bytes[1] & 0x80) != 0 && (e.bytes[24] & 0x10)))) {
      vrm::CLogger::Print("PC error occurred\n");
    }
    const bool dc = (e.bytes[3] & 0x05) != 0 || (e.bytes[2] & 0x50) != 0 ||
                    ((e.bytes[1] & 0x80) != 0 && (e.bytes[24] & 0x08) != 0);
    if (dc && level) {
      const sQuilPulseRecord& last = pulses_[pulseLast_];
      // A start of 0 marks a history slot without a usable pulse, so there is nothing to print
      // beside the fault.
      if (last.start != 0) {
        vrm::CLogger::Print("ERR: DC error: fc %d, fr %x, {ls %llu rv %llu cs %d}\n",
                            static_cast<int>(last.sensorFrame), last.frameNumber,
                            static_cast<unsigned long long>(last.start),
                            static_cast<unsigned long long>(readoutTime_),
                            static_cast<int>(consecutiveFloods_));
      } else {
        vrm::CLogger::Print("STRANGE! DC error at the 1st frame !\n");
      }
    }
    // Phase 2 prints the whole pulse history. It can delay the calling task several times on the
    // way, so this call is not a short one.
    ProjectorConfigCheck(2);
  }
  // Over-current events are tracked over a window of frames; the host has had every report and
  // decides what to do, so too many of them are only logged.
  if (overcurrentWindow_ != 0 && overcurrentEvents_ != 0) {
    const uint32_t ratio = overcurrentWindow_ / overcurrentEvents_;
    if (overcurrentWindow_ >= kWindowFrames || ratio > kClearRatio) {
      vrm::CLogger::Print("%d falses over %d frames. OVERCURRENT TRACKING CLEARED. @ %llu\n",
                          static_cast<int>(overcurrentEvents_),
                          static_cast<int>(overcurrentWindow_),
                          static_cast<unsigned long long>(NowUs()));
      overcurrentWindow_ = overcurrentEvents_ = 0;
    } else if (overcurrentWindow_ > kTooManyFrames && ratio < kTooManyRatio) {
      vrm::CLogger::Print(
          "TOO MANY PROJECTOR ERRORS! %d out of %d @ %llu\n", static_cast<int>(overcurrentEvents_),
          static_cast<int>(overcurrentWindow_), static_cast<unsigned long long>(NowUs()));
      vrm::CLogger::Print("STREAMING SHUTTING DOWN.\n");
    }
  }
  // The code's second byte has to match and at least one of the two lowest bits has to be set:
  // 0x7C01 counts as an event and 0x7C04 does not. The value 0xFFFFFFFF fails the byte test, so it
  // needs no check of its own.
  if (((code >> 8) & 0xFF) == kOvercurrentCode && (code & 3) != 0) {
    ++overcurrentEvents_;
    if (overcurrentEvents_ == 1) {
      overcurrentWindow_ = 1;
      vrm::CLogger::Print("OVERCURRENT ERROR DETECTED! START TRACKING. %02x @ %llu\n", code & 0xFF,
                          static_cast<unsigned long long>(NowUs()));
    } else {
      vrm::CLogger::Print("OVERCURRENT ERROR DETECTED! %x {%d out of %d} @ %llu\n", code,
                          static_cast<int>(overcurrentEvents_),
                          static_cast<int>(overcurrentWindow_),
                          static_cast<unsigned long long>(NowUs()));
    }
  }
}

// Reached from phase 1 of ProjectorConfigCheck, which it calls again with phase 2. That phase only
// prints and never comes back here, so the recursion ends after one level.
void CImageCaptureQuil::ProjectorShutDown(uint32_t width) {
  ProjectorMode off = {};
  strobe_->ProjectorModeControl(static_cast<eStrobeType>(kModeOff), 0, levelLimit_, width, &off);
  ProjectorDeviceControl(false, 6);
  ProjectorConfigCheck(2);
}

// Writes down the pulse that has just ended. It relies on phase 0 of ProjectorConfigCheck having
// set readoutTime_ first, because the start is worked out backwards from that time.
void CImageCaptureQuil::ProjectorPulseRecord() {
  const CStrobeDriver::sProjectorConfig config = strobe_->ProjectorConfigGet();
  const sQuilPulseRecord& previous = pulses_[pulseLast_];
  uint32_t width = config.pulseWidth;
  if (previous.width != 0 && width > kWidthTolerance &&
      static_cast<uint32_t>(std::abs(static_cast<int64_t>(width) - previous.width)) >=
          kWidthTolerance) {
    vrm::CLogger::Print("PW & Exp not the same! frm #%d - %d vs %d\n",
                        static_cast<int>(outputFrames_), static_cast<int>(width),
                        static_cast<int>(previous.width));
    width = previous.width;
  }
  const uint32_t period = FramePeriodUs();
  sQuilPulseRecord& record = pulses_[pulseWrite_];
  // The pulse is taken to end at the readout sync: a sync at 100000 µs and a width of 500 µs give
  // a start of 99500. If the sync time is not larger than the width the start becomes 0 instead of
  // wrapping round to a huge time.
  record.start = readoutTime_ > width ? readoutTime_ - width : 0;
  record.width = width;
  record.period = period;
  record.previousReadout = previous.start + previous.width;
  record.sensorFrame = rvsyncCount_;
  for (int g = 0; g < 5; ++g) {
    record.currents[g] = static_cast<uint16_t>(config.current[g]);
  }
  record.frameNumber = outputFrames_;
  ProjectorMode mode = {};
  eStrobeType type{};
  uint16_t a = 0;
  uint16_t b = 0;
  strobe_->IsPDECompatible(&mode, &type, &a, &b);
  record.compatibility = static_cast<uint32_t>(type);
  if (earliestPulse_ == 0) {
    earliestPulse_ = record.start;
  }
  // A flood whose period is above kFloodPeriodMax neither adds to the run nor ends it. Any pulse
  // of another kind, including one with code 0, sets the run back to zero, and the next flood that
  // counts then stamps firstFlood_ anew.
  if ((ProjectorOptions() & kOptionFloodChecks) != 0) {
    if (record.compatibility == kFloodCode) {
      if (period <= kFloodPeriodMax) {
        if (consecutiveFloods_++ == 0) {
          firstFlood_ = record.start;
        }
      }
    } else {
      consecutiveFloods_ = 0;
      if (record.compatibility != 0 && consecutiveOthers_++ == 0) {
        firstOther_ = record.start;
      }
    }
  }
  // The on-time, by the frame's currents.
  const uint16_t* c = record.currents;
  constexpr uint16_t kHigh = 1250;
  // Bucket 7 is left for a frame whose five currents are all zero. The second current decides
  // first: any nonzero value goes to bucket 0 or, from 1250 up, to bucket 4, whatever the others
  // are. With it at zero, the first, third, fourth and fifth are tried in turn, so {0, 0, 0, 5, 0}
  // lands in bucket 5.
  int bucket = 7;
  if (c[1] != 0 && c[1] < kHigh) {
    bucket = 0;
  } else if (c[1] == 0 && c[0] >= kHigh) {
    bucket = 1;
  } else if (c[1] == 0 && c[0] != 0) {
    bucket = 2;
  } else if (c[1] == 0 && c[2] != 0) {
    bucket = 3;
  } else if (c[1] >= kHigh) {
    bucket = 4;
  } else if (c[3] != 0) {
    bucket = 5;
  } else if (c[4] != 0) {
    bucket = 6;
  }
  onTime_[bucket] += width;
  // pulseLast_ names the newest complete record and pulseWrite_ the slot to fill next. Once the
  // ring is full that slot is the oldest record, which the next pulse overwrites.
  pulseLast_ = pulseWrite_;
  pulseWrite_ = (pulseWrite_ + 1) % kPulseHistory;
  strobe_->StrobePulseCountGet(true);
}

// Phase 0 runs at the readout sync and records the pulse, phase 1 checks the coming pulse against
// that record, and any other phase prints the history. Phase 1 therefore depends on phase 0 having
// run for the frame. The result is 1 on every path, so it tells the caller nothing about faults.
int CImageCaptureQuil::ProjectorConfigCheck(int phase) {
  if (!ProjectorPresent()) {
    return 1;
  }
  if (phase == 0) {
    // The time has to be taken before the pulse is recorded, since the record dates its start back
    // from it. The run state is handled last, so the final pulse of a stopping projector still
    // enters the history.
    readoutTime_ = NowUs();
    ProjectorPulseRecord();
    if (projectorRunState_ == 4) {
      sequenceArmed_ = false;
      ProjectorDeviceControl(false, 1);
      projectorRunState_ = 1;
    } else if (projectorRunState_ == 2) {
      ProjectorStop(true);
    }
    return 1;
  }
  if (phase == 1) {
    const uint64_t now = NowUs();
    if (projectorRunState_ == 1 && now - readoutTime_ > kJitterLimit) {
      VRM_WARNING_AT(DbgLevel(), "A big jitter detected frm %d @%llu, %llu\n",
                     static_cast<int>(outputFrames_), static_cast<unsigned long long>(now),
                     static_cast<unsigned long long>(readoutTime_));
    }
    const CStrobeDriver::sProjectorConfig config = strobe_->ProjectorConfigGet();
    // The next pulse ends at the next readout sync, one period on. With a sync at 1000000, a
    // period of 33333 and a width of 500 it starts at 1032833, and an enable time later than
    // 1032733 is logged as too close. Nothing is stopped for it.
    const uint64_t nextStart = readoutTime_ + FramePeriodUs() - config.pulseWidth;
    if (nextStart < enableTime_ + kLatchMargin) {
      vrm::CLogger::Print("Strobe Latch Time too close to next pulse start! %llu vs %llu}\n",
                          static_cast<unsigned long long>(nextStart),
                          static_cast<unsigned long long>(enableTime_));
    }
    if ((ProjectorOptions() & kOptionNoIdle) == 0) {
      strobe_->LEDTorchControl(kTorchIdle);
    }
    bool flood = false;
    uint32_t maximum = 0;
    const bool firing = (strobe_->ProjectorIsFiring(frameRate_, &flood, &maximum) & 1) != 0;
    if (!firing) {
      firingStopped_ = now;
      return 1;
    }
    // Bucket 7 also collects idle time, from the last check that found the projector idle to this
    // one. Clearing firingStopped_ afterwards keeps the same gap from being added twice.
    onTime_[7] += firingStopped_ != 0 && now > firingStopped_ ? now - firingStopped_ : 0;
    firingStopped_ = 0;
    const sQuilPulseRecord& last = pulses_[pulseLast_];
    // The difference is taken in signed 64 bits because the widths are unsigned: 400 against 500
    // gives -100 and so 100, not a wrapped value.
    if (static_cast<uint32_t>(std::abs(static_cast<int64_t>(config.pulseWidth) - last.width)) >=
        kWidthTolerance) {
      vrm::CLogger::Print(
          "frm %d: Proj config may missed! PW & exp not match! {%u vs %u} @ %llu %llu\n",
          static_cast<int>(outputFrames_), config.pulseWidth, last.width,
          static_cast<unsigned long long>(now), static_cast<unsigned long long>(readoutTime_));
    }
    // The flood limits are applied only when the driver reports that it is firing flood now. The
    // recorded pulse is the one before it, so the first test measures from the start of that flood
    // to the present moment.
    if ((ProjectorOptions() & kOptionFloodChecks) != 0 && flood) {
      if (last.compatibility == kFloodCode && last.width != 0 &&
          projectorSpec_.minFloodSpacing >= now - last.start) {
        vrm::CLogger::Print("Potential DC error on flood: %llu - %llu vs %d\n",
                            static_cast<unsigned long long>(now),
                            static_cast<unsigned long long>(last.start),
                            static_cast<int>(projectorSpec_.minFloodSpacing));
        frameErrorFlags_ |= kFlagFloodDC;
        // When the run is also at its limit the next block shuts the projector down, so this test
        // keeps the shutdown from being done twice in one pass.
        if (consecutiveFloods_ < projectorSpec_.maxFloodFrames) {
          ProjectorShutDown(config.pulseWidth);
        }
      }
      if (consecutiveFloods_ >= projectorSpec_.maxFloodFrames) {
        vrm::CLogger::Print(
            "Potential flood PC error: {%llu %llu} {%d, %d}\n",
            static_cast<unsigned long long>(firstFlood_), static_cast<unsigned long long>(now),
            static_cast<int>(consecutiveFloods_), static_cast<int>(projectorSpec_.maxFloodFrames));
        frameErrorFlags_ |= kFlagFloodCount;
        ProjectorShutDown(config.pulseWidth);
      }
    }
    return 1;
  }
  // Phases 2 and 3: the history, newest first.
  const sQuilPulseRecord& newest = pulses_[pulseLast_];
  vrm::CLogger::Print(
      "Frm(%d): st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, prj @ %llu rv @ %llu err @ %llu\n",
      static_cast<int>(outputFrames_), static_cast<unsigned long long>(newest.start),
      static_cast<int>(newest.width), static_cast<int>(consecutiveFloods_),
      static_cast<int>(lastExposureWritten_), newest.currents[0], newest.currents[1],
      newest.currents[2], static_cast<unsigned long long>(enableTime_),
      static_cast<unsigned long long>(readoutTime_), static_cast<unsigned long long>(NowUs()));
  for (int i = 0; i < kPulseHistory; ++i) {
    // The ring size is added before i is subtracted so that the unsigned index cannot go below
    // zero: with 16 slots, pulseLast_ at 2 and i at 5, the slot is 13.
    const uint32_t at = (pulseLast_ + kPulseHistory - i) % kPulseHistory;
    const uint32_t before = (at + kPulseHistory - 1) % kPulseHistory;
    const sQuilPulseRecord& r = pulses_[at];
    const sQuilPulseRecord& p = pulses_[before];
    vrm::CLogger::Print("    -%02d: st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, fc %d, rv %llu\n",
                        i, static_cast<unsigned long long>(r.start), static_cast<int>(r.width), 0,
                        static_cast<int>(r.period), r.currents[0], r.currents[1], r.currents[2],
                        static_cast<int>(r.sensorFrame),
                        static_cast<unsigned long long>(r.previousReadout));
    // Reports a gap of more than the earlier pulse's period plus 8 ms: after a start at 100000
    // with a period of 33333, anything later than 141333. Unused slots have start 0 and are
    // skipped. For the oldest record the slot before it wraps round to the newest, whose later
    // start keeps the test false.
    if (r.start != 0 && p.start != 0 && r.start > p.start + r.period + 8000) {
      vrm::CLogger::Print("missing track of strobes! %llu - %llu\n",
                          static_cast<unsigned long long>(r.start),
                          static_cast<unsigned long long>(p.start));
    }
    if (r.width != 0 && p.width != 0 &&
        static_cast<uint32_t>(std::abs(static_cast<int64_t>(r.width) - p.width)) >=
            kWidthTolerance) {
      vrm::CLogger::Print("pulse width unexpected! %d vs %d\n", static_cast<int>(r.width),
                          static_cast<int>(p.width));
    }
    // After every fourth record the caller's task gives way for a while, provided that there is a
    // task to delay.
    if (i % 4 == 3 && taskExists_) {
      vrm::os::TaskDelay(8);
    }
  }
  dopplerDumpState_ = 1;
  return 1;
}

// Refreshes dopplerFlag_, which ProjectorSafetyCheck reads straight afterwards. A flag that is set
// goes away only through a successful read without the pocket bit or through the option to ignore
// Doppler. dopplerFailures_ counts failed reads in a row, since a good one sets it to 0.
void CImageCaptureQuil::DopplerSafetyUpdate() {
  if ((ProjectorOptions() & kOptionIgnoreDoppler) != 0) {
    dopplerFlag_ = 0;
    return;
  }
  CMotionService* motion = CMotionService::instance;
  sDopplerState state = {};
  if (motion == nullptr ||
      motion->GetLatestDopplerState(&state, eMotionCaptureDopplerMessageType{}) != 0) {
    // A failed read keeps what the last one said.
    ++dopplerFailures_;
    return;
  }
  dopplerFailures_ = 0;
  if ((state.flags & kInPocket) != 0) {
    const uint64_t at = state.time / kTicksPerMicrosecond;
    if (dopplerFlag_ == 0) {
      vrm::CLogger::Print("%s: Doppler in pocket state detected\n", Name());
    }
    dopplerFlag_ = 1;
    // The earliest time is shared with PDESafetyUpdate, so it holds whichever of the two
    // detections came first. 0 means none yet, which is why it cannot simply go into the minimum.
    earliestDetection_ = earliestDetection_ == 0 ? at : std::min(earliestDetection_, at);
  } else if (dopplerFlag_ != 0) {
    dopplerFlag_ = 0;
    vrm::CLogger::Print("%s: Doppler in pocket state cleared\n", Name());
  }
  if ((ProjectorOptions() & kOptionSafetyPrints) != 0) {
    vrm::CLogger::Print("DopplerSafe: %x @ %llu\n", state.flags,
                        static_cast<unsigned long long>(state.time));
  }
}

// Each call with a hazard present and the projector firing unprotected counts as one pulse towards
// the driver's limit. The result is 0 only on the call that turns protection on; counting, staying
// protected and clearing all return 1.
int CImageCaptureQuil::ProjectorSafetyCheck() {
  DopplerSafetyUpdate();
  if (depthFlag_ != 0 || dopplerFlag_ != 0) {
    const bool floodHazard = depthFlag_ != 0 && depthMode_ == kDepthFlood;
    // When both sources report a hazard, only the depth detection is counted.
    if (depthFlag_ != 0) {
      ++depthDetections_;
    } else {
      ++dopplerDetections_;
    }
    bool flood = false;
    uint32_t maximum = 0;
    const bool firing = (strobe_->ProjectorIsFiring(frameRate_, &flood, &maximum) & 1) != 0;
    // Once protected, or while nothing is fired, the counter stands still but is not cleared. The
    // clearing branch below needs it nonzero to notice that protection has to be lifted.
    if (strobe_->ProtectionModeGet() || !firing) {
      frameErrorFlags_ |= kFlagSafetyOff;
      return 1;
    }
    const uint64_t now = NowUs();
    if (hazardCounter_ == 0) {
      earliestDetection_ = earliestDetection_ == 0 ? now : earliestDetection_;
    }
    const bool floodKind = flood || floodHazard;
    // This is a reference, so the next line stores the driver's current maximum in the member
    // chosen by the kind of light. A flood reported by either the driver or the depth engine
    // selects the flood limit. With a maximum of 3, two calls only count and the third turns
    // protection on.
    uint16_t& limit = floodKind ? hazardMaxFlood_ : hazardMaxOther_;
    limit = static_cast<uint16_t>(std::min<uint32_t>(maximum, 0xFFFF));
    ++hazardCounter_;
    if ((ProjectorOptions() & kOptionSafetyPrints) != 0) {
      vrm::CLogger::Print("ProjSafetyChk: %d max(f %d r %d) @%llu\n",
                          static_cast<int>(hazardCounter_), hazardMaxFlood_, hazardMaxOther_,
                          static_cast<unsigned long long>(now));
    }
    safetyState_ = kSafetyCounting;
    if (hazardCounter_ >= limit) {
      if (!strobe_->ProtectionModeGet()) {
        strobe_->EnterProtectionMode(true, frameRate_);
      }
      safetyState_ = kSafetyOff;
      ++safetyOffCount_;
      lastDetection_ = lastSafetyOff_ = now;
      frameErrorFlags_ |= kFlagSafetyOff;
      vrm::CLogger::Print("Pulses exceed limit. Projector Off. {%d %d, %d %d}\n",
                          static_cast<int>(depthFlag_), static_cast<int>(dopplerFlag_),
                          static_cast<int>(hazardCounter_), static_cast<int>(limit));
      return 0;
    }
    frameErrorFlags_ |= kFlagCounting;
    return 1;
  }
  // A nonzero counter means that a hazard was being counted and is now gone. Setting it to 0 makes
  // this branch run once per hazard. Protection is lifted even if the limit was never reached, and
  // the earliest detection is forgotten so that the next hazard starts its own.
  if (hazardCounter_ != 0) {
    if (safetyState_ == kSafetyOff) {
      vrm::CLogger::Print("Pulses resumed. Projector Back On. %llu\n",
                          static_cast<unsigned long long>(NowUs()));
    }
    safetyState_ = kSafetyClear;
    hazardCounter_ = 0;
    hazardMaxFlood_ = hazardMaxOther_ = 0xFFFF;
    earliestDetection_ = 0;
    strobe_->EnterProtectionMode(false, 0);
  }
  return 1;
}

// The word holds the flag in bits 16 to 23 and the depth mode in the low half: 0x00011000 is a
// detection in mode 0x1000, which ProjectorSafetyCheck treats as a flood hazard. The result stays
// in force until the next call, as nothing else here clears it.
void CImageCaptureQuil::PDESafetyUpdate(uint32_t word, uint32_t number, uint32_t age) {
  if ((ProjectorOptions() & kOptionIgnoreDepth) != 0) {
    depthFlag_ = 0;
    return;
  }
  // This comes before the members are updated because it needs the old flag to see the change, and
  // it prints the mode of the detection that is ending.
  if (depthFlag_ != 0 && (word >> 16) == 0) {
    vrm::CLogger::Print("%s: Object too close (no depth) cleared. md %x\n", Name(), depthMode_);
  }
  depthFlag_ = static_cast<uint8_t>((word >> 16) & 0xFF);
  if (depthFlag_ == 0) {
    return;
  }
  depthNumber_ = number;
  depthMode_ = word & 0xFFFF;
  const uint64_t now = NowUs();
  // The age dates the detection back to when it was made: at 5000000 with an age of 20000 it is
  // 4980000. An age beyond the clock's value gives 0 instead of wrapping.
  const uint64_t at = now > age ? now - age : 0;
  earliestDetection_ = earliestDetection_ == 0 ? at : std::min(earliestDetection_, at);
  if ((ProjectorOptions() & kOptionSafetyPrints) != 0) {
    vrm::CLogger::Print("PDESafe: %u, %llu %llu\n", number, static_cast<unsigned long long>(now),
                        static_cast<unsigned long long>(at));
  }
  vrm::CLogger::Print("%s: Object too close (no depth) detected #%d\n", Name(),
                      static_cast<int>(number));
}

// Reading changes nothing, so it can be repeated. The 64-bit times go out as two words with the
// low one first: 0x100000005 becomes 5 and then 1.
void CImageCaptureQuil::ProjectorSafetyQuery(uint32_t* state, uint32_t* offCount,
                                             uint32_t (&out)[7]) const {
  *state = safetyState_;
  *offCount = safetyOffCount_;
  out[0] = depthDetections_;
  out[1] = dopplerDetections_;
  out[2] = static_cast<uint32_t>(lastSafetyOff_);
  out[3] = static_cast<uint32_t>(lastSafetyOff_ >> 32);
  out[4] = static_cast<uint32_t>(lastDetection_);
  out[5] = static_cast<uint32_t>(lastDetection_ >> 32);
  out[6] = static_cast<uint32_t>(lastSafetyOff_ - lastDetection_);
  if ((ProjectorOptions() & kOptionSafetyQueryPrint) != 0) {
    vrm::CLogger::Print(
        "ProjectorSafety(%d): Off times %d (drusa %d, doppler %d), last detected %llu, last off "
        "%llu, delta %d\n",
        static_cast<int>(safetyState_), static_cast<int>(safetyOffCount_),
        static_cast<int>(depthDetections_), static_cast<int>(dopplerDetections_),
        static_cast<unsigned long long>(lastDetection_),
        static_cast<unsigned long long>(lastSafetyOff_), static_cast<int>(out[6]));
  }
}

// Keeps the local picture of the Doppler service and forwards the signal. It returns -1 for a
// window signal when no start is in force, and 0 otherwise, including for a repeated start or stop
// that is dropped. A result of 0 is thus no proof that anything was sent.
int CImageCaptureQuil::ProjectorDopplerSignalSend(uint32_t mode, uint32_t type, uint32_t value) {
  const bool running = dopplerType_ == kSignalStart && dopplerMode_ != kDopplerNone;
  if ((type == kSignalStop || type == kSignalStart) && mode == dopplerMode_ &&
      type == dopplerType_) {
    return 0;
  }
  if ((type == kSignalWindowEnd || type == kSignalWindowStart) && !running) {
    return -1;
  }
  if (type != kSignalStop) {
    dopplerMode_ = mode;
  }
  const uint64_t now = NowUs();
  if (type == kSignalWindowStart) {
    // A window that is still open is only logged, and its start time is then replaced by the
    // present one.
    if (dopplerWindowOpen_) {
      VRM_WARNING_AT(
          DbgLevel(), "%d dopwin stop skipped {stop %llu rv %llu @ %llu}\n",
          static_cast<int>(channel_), static_cast<unsigned long long>(dopplerWindowStart_),
          static_cast<unsigned long long>(readoutTime_), static_cast<unsigned long long>(now));
    }
    dopplerWindowOpen_ = true;
    dopplerWindowStart_ = now;
  } else if (type == kSignalWindowEnd) {
    if (dopplerWindowOpen_ && now - dopplerWindowStart_ > kBigDelay) {
      vrm::CLogger::Print("%d Big delay while response win stop! {%llu %llu}\n",
                          static_cast<int>(channel_),
                          static_cast<unsigned long long>(dopplerWindowStart_),
                          static_cast<unsigned long long>(now));
    }
    dopplerWindowOpen_ = false;
  } else if (type == kSignalStart || type == kSignalChangedStart) {
    dopplerChanged_ = true;
  } else {
    // The timer belongs to a response window, so a stop cancels it along with the window and it
    // cannot go off for a mode that has ended.
    if (CISPTimer* timer = ispTimers_[1]) {
      timer->Stop();
    }
    dopplerWindowOpen_ = false;
    dopplerMode_ = kDopplerNone;
  }
  const uint32_t sent = type == kSignalChangedStart ? kSignalStart : type;
  if ((ProjectorOptions() & kOptionTablePrintsDoppler) != 0) {
    vrm::CLogger::Print("ProjectorDopplerSignal %d %d %d @ %llu\n", static_cast<int>(mode),
                        static_cast<int>(sent), static_cast<int>(value),
                        static_cast<unsigned long long>(now));
  }
  // Window signals leave the type as it was, so a running service still counts as running after
  // its window opens or closes.
  dopplerType_ = sent == kSignalStop ? 0 : (sent == kSignalStart ? 1 : dopplerType_);
  // The always-on processor's Doppler service hears it through the motion link, when there is one,
  // unless the host switched the signals off.
  if ((ProjectorOptions() & kOptionNoDoppler) == 0 && motionLink_ != nullptr) {
    motionLink_->SendDrusaSignalToDoppler(mode, sent, value);
  }
  return 0;
}

void CImageCaptureQuil::ProjectorDopplerSignal(uint32_t mode, uint32_t type, uint32_t value) {
  ProjectorDopplerSignalSend(mode, type, value);
}

void CImageCaptureQuil::ProjectorDopplerStart() {
  if ((ProjectorOptions() & kOptionNoDoppler) != 0) {
    return;
  }
  if (sequenceArmed_) {
    ProjectorDopplerSignalSend(1, kSignalStart, FramePeriodUs());
  }
}

// Called to time the response window against the next pulse, and depends on readoutTime_ from
// phase 0 of ProjectorConfigCheck. When capture measuring is on and fully set up, the timer runs
// to a fixed lead after the readout sync; otherwise the window is opened at once and the timer
// marks a point ahead of the pulse.
void CImageCaptureQuil::ProjectorUpdateDopplerWindow() {
  if (!ProjectorPresent()) {
    return;
  }
  const uint64_t now = NowUs();
  CISPTimer* timer = ispTimers_[1];
  // The window word keeps its mode bits above the lead, which is stored 1020 µs high.
  constexpr uint32_t kMeasureBits = 0x70000000;
  // The mode bits are removed before the offset is taken off: 0x700005F0 leaves 1520 and so a lead
  // of 500 µs. Stored values up to 1020 give 0 instead of wrapping.
  const uint32_t stored = dopplerMinimumLead_ & ~kMeasureBits;
  const uint32_t minimumLead = stored > kWindowEarly ? stored - kWindowEarly : 0;
  if ((ProjectorOptions() & kOptionMeasureCapture) != 0 &&
      (dopplerMinimumLead_ & kMeasureBits) == kMeasureBits && timer != nullptr &&
      minimumLead >= kWindowLeadMinimum) {
    if (dopplerWindowOpen_) {
      strobe_->SpecialFn(9, 3, 2, 0);
    }
    const uint64_t since = now - readoutTime_ + 100;
    // With a lead of 500 and a sync 150 µs ago, 250 have gone by after the added 100, so the timer
    // gets the remaining 250 times 1000. If the lead has already passed, no wait is left to
    // program and the semaphore is signalled directly.
    if (since < minimumLead) {
      timer->Stop();
      timer->Start(static_cast<uint32_t>((minimumLead - since) * 1000), 1,
                   &CImageCaptureQuil::ProjectorTimerISRCallBack, this, kTriggerFree,
                   kTriggerSource0, kTriggerEdge0);
    } else {
      vrm::CLogger::Print("Late KV req @ %u + %llu\n", minimumLead,
                          static_cast<unsigned long long>(since));
      vrm::os::SemaphoreSignal(signals_[kQuilSignalProjector]);
    }
    ++dopplerWindows_;
    return;
  }
  const uint32_t period = FramePeriodUs();
  if ((ProjectorOptions() & kOptionKeepDoppler) == 0 && frameOutput_) {
    // At most one of these signals goes out per call: a first start, then a waiting mode change,
    // then a changed period. They come before the window signal below, which is refused until a
    // start is in force.
    if (dopplerMode_ == kDopplerNone) {
      ProjectorDopplerSignalSend(1, kSignalStart, period);
    } else if (dopplerPendingMode_ != 0) {
      ProjectorDopplerSignalSend(dopplerPendingMode_, kSignalStart, period);
      dopplerPendingMode_ = 0;
    } else if (period != dopplerPeriodSent_) {
      ProjectorDopplerSignalSend(dopplerMode_, kSignalChangedStart, period);
    }
    dopplerPeriodSent_ = period;
  }
  const CStrobeDriver::sProjectorConfig config = strobe_->ProjectorConfigGet();
  // The time until the next pulse starts, which lies a frame period less the pulse after the
  // readout sync.
  int64_t lead =
      int64_t{period} - int64_t{config.pulseWidth} - static_cast<int64_t>(now - readoutTime_);
  // The sum is signed because a late call can make it negative. With a period of 33333, a pulse of
  // 500 and 800 µs gone since the sync, the lead is 32033; in start state 1 it drops to 25033.
  if (projectorStartState_ == 1) {
    lead -= kStartPhaseShift;
  }
  if (lead < static_cast<int64_t>(minimumLead)) {
    return;
  }
  // For a lead of 32033 this gives 31013, the value sent with the window signal and, times 1000,
  // the timer's run.
  const auto early = static_cast<uint32_t>(lead - kWindowEarly);
  ProjectorDopplerSignalSend(dopplerMode_ == kDopplerNone ? 0 : dopplerMode_, kSignalWindowStart,
                             early);
  if (timer != nullptr) {
    // A timer still running belongs to the previous window, so it is stopped before it is set for
    // this one.
    if (timer->IsRunning()) {
      VRM_WARNING_AT(DbgLevel(), "%s dopwin overlapped: rv0 %llu %d {%d %d}, st %llu rv1 %llu\n",
                     Name(), static_cast<unsigned long long>(readoutTime_), static_cast<int>(lead),
                     static_cast<int>(period), static_cast<int>(config.pulseWidth),
                     static_cast<unsigned long long>(dopplerWindowStart_),
                     static_cast<unsigned long long>(now));
      timer->Stop();
    }
    timer->Start(early * 1000, 1, &CImageCaptureQuil::ProjectorTimerISRCallBack, this, kTriggerFree,
                 kTriggerSource0, kTriggerEdge0);
  }
}

}  // namespace irisk
