// The frame information of a channel: what the metadata, the lens service, the noise model and the
// motion service say about the frame, and the windows of the phase-detection data.
#include <algorithm>
#include <cmath>

#include "irisk/pdaf/filter/channel.h"
#include "irisk/pdaf/filter/pdaf_clock.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CNoiseModel.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {
namespace {

using vrm::CLogger;

constexpr uint8_t kMetaFlashStrobe = 6;
constexpr unsigned kCameras = 6;
constexpr float kFixed16 = 1.0f / 65536.0f;
constexpr float kDegreesPerRadian = 180.0f / 3.14159f;

/// The focus method in force, from a method code 1 to 8.
int32_t MethodOf(uint32_t code) {
  // Indexed by code - 1, so code 4 gives method 1. Code 0 and codes above 8 give 0 and never reach
  // the table.
  constexpr int32_t kMethods[] = {2, 3, 3, 1, 3, 2, 2, 1};
  return code >= 1 && code <= 8 ? kMethods[code - 1] : 0;
}

// State 0 counts as pre-flash just as 2 and 4 do. Odd states and those above 6 read as off.
uint8_t FlashStateOf(uint32_t metaState) {
  switch (metaState) {
    case 0:
    case 2:
    case 4:
      return kFlashPreflash;
    case kMetaFlashStrobe:
      return kFlashStrobe;
    default:
      return kFlashOff;
  }
}

// A gravity component from a peer may lie a little outside [-1, 1]: clamped, so that the angle is
// a number.
float AngleTo(float component) {
  return std::acos(std::clamp(component, -1.0f, 1.0f)) * kDegreesPerRadian;
}

}  // namespace

// Reads f.camera, f.frameIndex and f.flashState, so makeFrameInfo has to set those before the
// call.
void Channel::SetLensFields(const sMetaData& m, FrameInfo& f) {
  // The lens service's record for the frame's time, else what the metadata says. The record's
  // moving flag is the lens state, its focus mode the method code, and its two flags the pre-flash
  // focus flag and the focus-map request.
  _sLenPositionZ record{};
  bool valid = false;
  const uint64_t when = m.timestamp + m.pdaf.lensTimeOffset;
  CLensService* lens = CLensService::instance;
  if (lens != nullptr) {
    uint64_t lower = 0;
    uint64_t upper = 0;
    bool beyond = false;
    if (lens->GetLenZIndexByTs(when, lower, upper, beyond, f.camera) == 0 &&
        lens->GetLenZByIndex(lower, &record, f.camera) == 0) {
      _sLenPositionZ later{};
      // The later record wins only if it is strictly nearer: for when = 1000, records at 990 and
      // 1004 give the one at 1004, while 996 and 1004 keep the earlier. The differences are
      // unsigned, so the test relies on when lying between the two times.
      if (upper != 0 && upper != lower && lens->GetLenZByIndex(upper, &later, f.camera) == 0 &&
          later.time - when < when - record.time) {
        record = later;
      }
      // A record that was found but is not marked valid is passed over, and the metadata is used
      // in its place.
      valid = record.valid != 0;
    }
    if (logging & 0x2) {
      CLogger::Print("PDAF:CH%d %-10s #%08lld RVS: %.3f FVS: %.3f meta: %.3f valid: %d pos: %u\n",
                     f.camera, "LENSSERV", static_cast<long long>(f.frameIndex),
                     static_cast<double>(TimeCodeToMs(record.time)),
                     static_cast<double>(TimeCodeToMs(when)),
                     static_cast<double>(TimeCodeToMs(m.timestamp)), valid ? 1 : 0, record.start);
    }
  }
  uint8_t preflash;
  if (valid) {
    f.focusMapRequest = record.flags[1];
    f.lensPosition = record.start;
    f.lensTarget = static_cast<int16_t>(record.target);
    f.lensState = record.moving;
    f.method = MethodOf(record.focusMode);
    preflash = record.flags[0];
  } else {
    f.focusMapRequest = m.pdaf.focusMap;
    f.lensPosition = static_cast<uint16_t>(m.ae.focusPosition);
    f.lensTarget = static_cast<int16_t>(m.pdaf.lensTarget);
    f.lensState = m.pdaf.lensState;
    f.method = MethodOf(m.pdaf.lensMethod);
    preflash = m.pdaf.preflashFocus;
  }
  // During the pre-flash the flag is latched: frames that report 0, 1, 0 give 0, 1, 1. The first
  // frame outside the pre-flash clears it for the next one.
  if (f.flashState == kFlashPreflash) {
    preflashFocusFlag |= preflash;
    f.flashFocusCanStart = preflashFocusFlag;
  } else {
    preflashFocusFlag = 0;
    f.flashFocusCanStart = 0;
  }
}

// Scales the active window from binned to sensor pixels, moves it to the sensor window's origin
// and clips it there. With binning 2 and a window at x = 100, a.x = 10 and a.width = 500 give x =
// 120 up to 1120, if the window reaches that far.
void Channel::SetFrameRect(const sMetaData& m, FrameInfo& f) const {
  const Rect& w = sensor.window;
  const int64_t bx = sensor.binX;
  const int64_t by = sensor.binY;
  const sCIspRect& a = m.pdaf.activeWindow;
  const int64_t x = a.x * bx;
  const int64_t y = a.y * by;
  // A negative start is held at the window's edge, while the right edge below still uses the raw
  // a.x. The part outside therefore comes off the width: -10 with width 100 and binning 1 leaves
  // 90.
  const int64_t left = x > 0 ? w.x + x : w.x;
  const int64_t top = y > 0 ? w.y + y : w.y;
  const int64_t right =
      std::min<int64_t>(w.x + (int64_t{a.x} + a.width) * bx, int64_t{w.x} + w.width);
  const int64_t bottom =
      std::min<int64_t>(w.y + (int64_t{a.y} + a.height) * by, int64_t{w.y} + w.height);
  if (right - left > 0 && bottom - top > 0) {
    f.activeRect = Rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                        static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  } else {
    f.activeRect = Rect{static_cast<int32_t>(left), static_cast<int32_t>(top), 0, 0};
  }
}

void Channel::SetNoiseAndMotion(const sMetaData& m, FrameInfo& f) const {
  f.noiseModel0 = 1.0f;
  f.noiseModel1 = 1.0f;
  f.noiseCoefficient = 0.1f;
  const CNoiseModel* noise = CNoiseModel::instance;
  if (noise == nullptr) {
    CLogger::Print("*WARNING*: PDAF noise model not found for channel %d\n", f.camera);
  } else if (f.camera < kCameras) {
    const uint32_t* words = noise->SensorNoiseModelGet(f.camera)->primary.words;
    // Three zero words mean that there is no model for the camera, and the defaults above stay.
    // Otherwise the words are 16.16 fixed point, so 98304 reads as 1.5.
    if (words[1] != 0 || words[2] != 0 || words[3] != 0) {
      f.noiseModel0 = static_cast<float>(words[3]) * kFixed16;
      f.noiseModel1 = static_cast<float>(words[2]) * kFixed16;
      f.noiseCoefficient = static_cast<float>(words[1]) * kFixed16;
    }
  }
  f.gravityAngles[0] = f.gravityAngles[1] = f.gravityAngles[2] = 0.0f;
  const CMotionService* motion = CMotionService::instance;
  _sVector3d g{};
  if (motion != nullptr && motion->GetGravityByTs(m.timestamp, &g, true) == 0) {
    f.gravityAngles[0] = AngleTo(g.x);
    f.gravityAngles[1] = AngleTo(g.y);
    f.gravityAngles[2] = AngleTo(g.z);
  }
}

// Rebuilds f from scratch, so nothing of its former content survives. The afe, fpc and shiftMap
// arguments may each be null, and the matching part of f then stays as the initialisation left it.
void Channel::makeFrameInfo(const sMetaData& m, const FrameInfo::AFE* afe,
                            const FrameInfo::FPC* fpc, const FrameInfo::ShiftMap* shiftMap,
                            FrameInfo& f) {
  f = FrameInfo{};
  f.camera = m.channel;
  f.frameIndex = m.frameCount;
  const sMetaPdafInputs& p = m.pdaf;
  const bool strobe = m.flash.strobePhase == kMetaFlashStrobe;
  // The conditional binds more loosely than ||, so either disable flag or a flash strobe is enough
  // to give 0.
  f.pdafEnable = p.pdafDisable[0] != 0 || p.pdafDisable[1] != 0 || strobe ? 0 : 1;
  f.flashState = FlashStateOf(m.flash.strobePhase);
  SetLensFields(m, f);
  SetFrameRect(m, f);
  f.sequence = p.sequenceNumber;
  // The metadata holds each scale less one, so a stored 0 means a scale of 1.
  f.scaleX = uint32_t{p.scaleX} + 1;
  f.scaleY = uint32_t{p.scaleY} + 1;
  f.timestamp = TimeCodeToMs(m.timestamp);
  f.shiftMapFlag = p.shiftMapPresent;
  f.frameFlag = p.frameFlag;
  SetNoiseAndMotion(m, f);
  // The two gains that the sensor applied to the frame, as its exposure record gives them.
  f.sensorGain = (static_cast<float>(m.ae.analogGain) / 256.0f) *
                 (static_cast<float>(m.ae.sensorDigitalGain) / 256.0f);
  // The product of the two factors is 16.16 fixed point: 512 and 256 give 2.0. If either is zero
  // the factor is 1.0, so that missing values do not cancel the gain.
  f.gainFactor = p.exposureFactor16 != 0 && p.exposureFactor32 != 0
                     ? static_cast<float>(p.exposureFactor16) *
                           static_cast<float>(p.exposureFactor32) * kFixed16
                     : 1.0f;
  f.exposure = static_cast<float>(p.timeMilli) / 1000.0f;
  f.rate0 = static_cast<float>(p.rate[0]) / 256.0f;
  f.rate1 = static_cast<float>(p.rate[1]) / 256.0f;
  f.lightLevel = m.ae.luxLevel;
  f.curveWord = p.curveInput;
  if (afe != nullptr) {
    f.afe = *afe;
  }
  if (fpc != nullptr) {
    f.fpc = *fpc;
  }
  if (shiftMap != nullptr) {
    f.shiftMap = *shiftMap;
  }
}

}  // namespace irisk::PDAF
