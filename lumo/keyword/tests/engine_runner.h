// Runs the engine over audio as the audio graph would give it, and collects what it reports.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "lumo/keyword/OrvakLumoVoiceTriggerEngineNuvrel.h"
#include "sim/host/lumo_keyword/tone_keyword.h"

namespace lumo {

using sim::ToneKeyword;

constexpr uint32_t kRate = ToneKeyword::kSampleRate;
constexpr uint32_t kPacket = 320;  // 20 ms, as the audio graph delivers it

struct Detection {
  uint64_t sampleTime;
  uint64_t timeStamp;
  uint64_t length;
};

class Engine {
 public:
  explicit Engine(const std::vector<uint8_t>& blob) {
    engine_.SetConfigurationBuffer(buffer_.data(), buffer_.size());
    status_ = engine_.Initialize(blob.data(), blob.size());
  }

  KalpStatus status() const { return status_; }
  OrvakLumoVoiceTriggerEngineNuvrel& engine() { return engine_; }

  /// The score output of every packet, in order.
  std::vector<uint32_t> scores;

  std::vector<Detection> Run(const std::vector<int16_t>& audio) {
    std::vector<Detection> found;
    for (size_t at = 0; at + kPacket <= audio.size(); at += kPacket) {
      uint64_t sampleTime = at + kPacket;
      uint64_t timeStamp = sampleTime * 1000000 / kRate;
      uint64_t length = 0;
      int32_t kind = -5;
      uint32_t score = 0;
      EXPECT_EQ(engine_.Process(audio.data() + at, kPacket, &timeStamp, &sampleTime, &length, &kind,
                                &score),
                KALP_ST_OK);
      if (kind == OrvakLumoVoiceTriggerEngine::kTriggerFinal) {
        found.push_back({sampleTime, timeStamp, length});
      }
      scores.push_back(score);
    }
    return found;
  }

 private:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(40960);
  OrvakLumoVoiceTriggerEngineNuvrel engine_;
  KalpStatus status_;
};

inline std::vector<int16_t> Noise(double seconds, double rms, uint32_t seed) {
  return ToneKeyword::Noise(seconds, rms, seed);
}

}  // namespace lumo
