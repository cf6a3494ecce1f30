// Decides whether the scene is lit by 50 Hz or 60 Hz mains. Light on mains flickers at twice the
// mains frequency; a rolling shutter turns that into horizontal bands, which stand still from frame
// to frame only when the integration time holds a whole number of light periods. The detector
// judges only frames whose integration time is a whole number of periods of its current guess:
// with the right guess such frames carry no bands, so regular bands that move between frames mean
// that the guess is wrong. Enough such frames in a row switch it.
//
// One detector a channel, used only on the exposure filter's task.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

struct sAEMetaData;

/// The detector's guess.
enum eCAEAntiFlickeringMode : uint32_t {
  kAntiFlicker50Hz = 0,
  kAntiFlicker60Hz = 1,
};

/// A frame's vertical profile: `length` values covering `height` rows.
struct stFlickDetectData_t {
  const uint32_t* profile;
  int32_t length;
  uint32_t height;
};

class CFlickerDetection : public vrm::CObject {
 public:
  /// The score that a switch starts from, and the one at which it happens (Q12, 4096 = 1.0).
  static constexpr uint32_t kFullScore = 40960;
  static constexpr uint32_t kSwitchScore = 4178;

  CFlickerDetection(const char* name, vrm::CObject* parent, eCAEAntiFlickeringMode mode,
                    int consecutiveFrameThreshold);
  ~CFlickerDetection() override;

  void Info() const override;
  /// Room for profiles of `n` values; the next frame only primes. False when there is no memory.
  bool Init(int n);
  void Config(uint32_t clock, uint32_t line);
  /// One frame's profile: the mains frequency in whole hertz, 50 or 60. `hostHz`, when it is the
  /// other frequency, overrides the guess at once.
  uint32_t Process(const uint32_t* values, int n, uint32_t height, const sAEMetaData* exposure,
                   uint32_t hostHz);
  /// True when the guess is to be switched.
  bool DetectFlickering(const stFlickDetectData_t* data);
  bool IsFlickering(const stFlickDetectData_t* data, bool& plausible);

  int32_t diffDivisor = 2;
  int32_t crossingSlackLow = 2;
  int32_t crossingSlackHigh = 1;
  int32_t m_nNumConsecutiveFrames = 0;
  int32_t m_nConsecutiveFrameThreshold = 0;
  int32_t bandTolLow = 1;
  int32_t bandTolHigh = 1;
  int32_t m_nToleranceValidFlickerBandCnt = 0;
  uint8_t m_bCheckFlickerDataValidForFrameCount = 0;
  eCAEAntiFlickeringMode m_eAntiFlickerMode = kAntiFlicker60Hz;
  int32_t firstFrame = 1;
  int32_t capacity = 0;
  uint32_t pixelClock = 0;
  uint32_t lineLength = 0;
  uint32_t freq50 = 50;
  uint32_t freq60 = 60;
  uint32_t score = kFullScore;

  // `capacity` entries each.
  int32_t* distances = nullptr;  // between consecutive zero crossings of this frame's difference
  int32_t distanceCount = 0;
  uint32_t* prevProfile = nullptr;  // the previous frame's smoothed profile
  int32_t* diffProfile = nullptr;

 private:
  void Restart();
  void FreeArrays();
};

}  // namespace irisk
