// One frame's preparation: whether the unit processes it, its configuration from the frame's
// metadata and the sensor, and what the frame's metadata records of it.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/pdaf/afeproc/CAFEProc.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CNoiseModel.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"

namespace irisk {
namespace {

constexpr uint32_t kLensCameras = 6;
// At most 30 focus-engine outputs a second, counted in 1/960 s.
constexpr uint64_t kRateTicksPerSecond = 960;
constexpr uint64_t kRateOutputsPerSecond = 30;
// Frame modes that the unit never processes.
constexpr uint8_t kFrameModeSkipA = 2;
constexpr uint8_t kFrameModeSkipB = 3;
constexpr uint16_t kUnityGain88 = 0x100;
constexpr uint16_t kUnityGain412 = 0x1000;

sAFEWindow WindowOf(int32_t ox, int32_t oy, const uint16_t (&w)[4]) {
  return sAFEWindow{static_cast<uint32_t>(ox + w[0]), static_cast<uint32_t>(oy + w[1]),
                    static_cast<uint32_t>(w[2] - w[0]), static_cast<uint32_t>(w[3] - w[1])};
}

}  // namespace

int16_t AFEProcLensShift(float position) {
  const int64_t steps = base::SaturatingCast<int32_t>(position * 256.0f);
  return static_cast<int16_t>(std::clamp<int64_t>(steps >> 1, INT16_MIN, INT16_MAX));
}

bool CAFEProc::Processable(const sAFEProcTask& t) {
  return Pool(0) != nullptr && sensor.descr != nullptr && sensor.binX == 1 && sensor.binY == 1 &&
         t.extraInfo.flowKind != kFrameModeSkipA && t.extraInfo.flowKind != kFrameModeSkipB;
}

bool CAFEProc::RateLimitPasses(const sMetaData& m) {
  const uint64_t t = AFEProcMicroseconds(m.timestamp);
  if (lastOutputTime != 0 && t >= lastOutputTime) {
    const uint64_t ticks = ((t - lastOutputTime) * kRateTicksPerSecond + 500'000) / 1'000'000;
    if (ticks * kRateOutputsPerSecond < kRateTicksPerSecond) {
      return false;
    }
  }
  lastOutputTime = t;
  return true;
}

void CAFEProc::Prepare(sAFEProcTask& t) {
  if (t.metadata == nullptr) {
    return;
  }
  sMetaData& m = *t.metadata;
  m.afeProc = sAFEProcMetaData{};
  const uint32_t pipe = t.extraInfo.bank;
  // Only two units' drivers exist: a frame for another pipe stays unprogrammed.
  CAFEProcDrv* driver = pipe < 2 ? drivers[pipe] : nullptr;
  bool ready = false;
  if (driver != nullptr && Processable(t) && RateLimitPasses(m)) {
    t.output = Pool(0)->Get(vrm::kNoWait);
  }
  if (t.output != nullptr) {
    SetParams(t.extraInfo, m, true);
    if (m.pdaf.splitFlag != 0) {
      // Each unit takes half the frame's lines.
      constexpr base::Field kHeight{.shift = 16, .width = 13};
      config->inputSize = kHeight.Set(config->inputSize, kHeight.Get(config->inputSize) >> 1);
      config->cropOrigin = kHeight.Set(config->cropOrigin, kHeight.Get(config->cropOrigin) >> 1);
      if (CAFEProcDrv* other = drivers[1 - pipe]; other != nullptr) {
        other->Bypass(config->inputControl & 3, (config->inputControl >> 4) & 1,
                      config->inputSize & 0x3FFF, kHeight.Get(config->inputSize));
      }
    }
    driver->Setup(*config, t.output, &ready, false);
    MetadataWrite(t, ready);
    m.afeProc.programmed = 1;
    m.afeProc.outputReady = ready ? 1 : 0;
  }
  m.afeProc.dataSource = unitIndex > 0 ? kAFEDataSourceUnit1 : kAFEDataSourceUnit0;
  if (m.afeProc.outputReady == 0 && t.output != nullptr) {
    t.output->Release();
    t.output = nullptr;
  }
}

void CAFEProc::MetadataWrite(const sAFEProcTask& t, bool ready) {
  sMetaData& m = *t.metadata;
  PDAF::ISP::OutputDescriptor d;
  std::memcpy(&d, config->afe.outputDescriptor, sizeof(d));
  const int32_t ox = sensor.window.x + sensor.binX * m.pdaf.sensorCrop[0];
  const int32_t oy = sensor.window.y + sensor.binY * m.pdaf.sensorCrop[1];
  if (ready) {
    m.afeProc.windowA = WindowOf(ox, oy, d.window);
    m.afeProc.outputSize = config->afe.outputBytes;
    std::memcpy(m.afeProc.outputDescriptor, &d, sizeof(d));
    m.afeProc.verticalMode = (config->afe.mode >> 6) & 1;
  }
  m.afeProc.windowB = WindowOf(ox, oy, d.secondWindow);
}

void CAFEProc::SetParams(const sFrameExtraInfo& extra, const sMetaData& m, bool outputs) {
  // The level stage's gain is the frame's white-level gain, 8.8 there and 4.12 here. A gain of
  // 16 or more saturates instead of wrapping to a black frame.
  const uint16_t white = m.captureCore.whiteLevelGain;
  const uint32_t gain = white == 0 ? kUnityGain412 : uint32_t{white} << 4;
  const uint16_t levelGain = static_cast<uint16_t>(std::min<uint32_t>(gain, 0xFFFF));
  const auto black = static_cast<int16_t>(m.blackLevel16);
  config->GenDefault(m.pdaf.rawMode, extra.width, extra.height, 0, 0, m.pdaf.sensorCrop[2],
                     m.pdaf.sensorCrop[3], black, levelGain);
  if (sensor.descr == nullptr) {
    return;
  }
  PDAF::ISP::AFEProc::Input in{};
  in.width = extra.width;
  in.height = extra.height;
  in.x = sensor.window.x + m.pdaf.sensorCrop[0] * sensor.binX;
  in.y = sensor.window.y + m.pdaf.sensorCrop[1] * sensor.binY;
  in.w = sensor.binX * m.pdaf.sensorCrop[2];
  in.h = sensor.binY * m.pdaf.sensorCrop[3];
  in.binX = sensor.binX;
  in.binY = sensor.binY;

  // The gravity's angle to the optical axis; the peer's vector is clamped so acos stays defined.
  bool haveAngle = false;
  int16_t angle = 0;
  if (CMotionService* motion = CMotionService::instance; motion != nullptr) {
    _sVector3d g{};
    if (motion->GetGravityByTs(0, &g, true) == 0) {
      const float z = std::clamp(g.z, -1.0f, 1.0f);
      angle = base::SaturatingCast<int16_t>(std::acos(z) * 180.0f / 3.14159f + 0.5f);
      haveAngle = true;
    }
  }

  in.noise0 = 0x40000;
  in.noise1 = 0x20000;
  in.noise2 = 0x2000;
  if (CNoiseModel* noise = CNoiseModel::instance; noise != nullptr && m.channel < kLensCameras) {
    const sSensorNoiseModel& model = noise->SensorNoiseModelGet(m.channel)->primary;
    in.noise0 = model.words[3] != 0 ? model.words[3] : in.noise0;
    in.noise1 = model.words[2] != 0 ? model.words[2] : in.noise1;
    in.noise2 = model.words[1] != 0 ? model.words[1] : in.noise2;
  }

  // The lens fields exist only for the lens service's six cameras.
  int16_t lensPosition = m.ae.focusPosition;
  CLensService* lens = m.channel < kLensCameras ? CLensService::instance : nullptr;
  if (lens != nullptr) {
    uint64_t lower = 0, upper = 0;
    bool beyond = true;
    _sLenPositionXY xy{};
    if (lens->GetLenXYIndexByTs(m.channel, ~uint64_t{0}, lower, upper, beyond) == 0 &&
        lens->GetLenXYByIndex(m.channel, lower, &xy) == 0) {
      in.lensX = AFEProcLensShift(xy.x);
      in.lensY = AFEProcLensShift(xy.y);
    }
    _sLenPositionZ z{};
    beyond = true;
    if (lens->GetLenZIndexByTs(~uint64_t{0}, lower, upper, beyond, m.channel) == 0 &&
        lens->GetLenZByIndex(lower, &z, m.channel) == 0 && z.valid != 0) {
      lensPosition = static_cast<int16_t>(z.start);
    }
    if (haveAngle) {
      const int model = PDAF::FocusDistanceModel::ForApsMode(lens->GetApsRunMode(m.channel));
      if (model >= 0) {
        in.distance = static_cast<uint16_t>(
            sensor.descr->focusModel.distance[model].PositionToDistance(angle, lensPosition));
      }
    }
  }

  // The gains that the focus pixels' noise follows, as the frame's exposure record gives them:
  // the sensor's analogue and digital gains, then the ISP's digital gain on top of the black-level
  // compensation (the pedestal gain), whose product is the total digital gain.
  in.gainA = m.ae.analogGain != 0 ? m.ae.analogGain : kUnityGain88;
  in.gainB = m.ae.sensorDigitalGain != 0 ? m.ae.sensorDigitalGain : kUnityGain88;
  const uint64_t a = m.pedestalGain;
  const uint64_t b = m.ae.ispGain;
  in.gainC = a != 0 && b != 0 ? static_cast<uint32_t>((a * b) >> 8) : kUnityGain88;
  const uint32_t green = uint32_t{m.wbGain[1]} + m.wbGain[2];
  in.gainRed = m.wbGain[0] != 0 ? m.wbGain[0] : kUnityGain412;
  in.gainGreen = green >= 2 ? static_cast<uint16_t>(green / 2) : kUnityGain412;
  in.gainBlue = m.wbGain[3] != 0 ? m.wbGain[3] : kUnityGain412;

  in.phaseWeights = 0;
  in.pdpEnable = 1;
  in.pdpBinnedMode = 0;
  in.distanceCorrection = 1;
  in.lensCorrection = 1;
  in.fpxEnable = 1;
  in.fpxTables = 0;
  in.fpcEnable = 1;
  in.afeWindows = in.afeOutput = outputs ? 1 : 0;
  in.mode = m.pdaf.rawMode;
  in.black = black;
  in.levelGain = levelGain;
  in.level = m.pdaf.pdLevel;
  in.roi = PDAF::Rect{roiData.x, roiData.y, roiData.width, roiData.height};
  in.verticalMode = roiData.verticalMode;
  config->Gen(sensor, in);
}

}  // namespace irisk
