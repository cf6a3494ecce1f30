// Rate control's sense of time: where the sequence began, the last few time stamps, and the frame
// rate that they show. Frames without time stamps are timed by their index.
#pragma once

#include <cstdint>

#include "vexo/ratecontrol/records.h"

namespace vexo {

struct CFrameClock {
  static constexpr uint32_t kHistory = 8;  // more than the frames that can be in flight

  struct sStamp {
    int64_t pts;
    uint32_t timeScale;
  };

  void updatePTS(const RCFrameInfo& frame);
  void calcFPSinstantaneous(const RCFrameInfo& frame, uint32_t frameNumber);

  /// Forgets the history. With a frame, indices count from that frame from now on.
  void Restart(const RCFrameInfo* frame);

  /// Negative for a frame that was already queued at the last restart.
  int32_t DisplayIndex(uint32_t displayOrder) const {
    return static_cast<int32_t>(displayOrder - m_iFirstFrameNumber - frameOffset);
  }
  int32_t EncodeIndex(uint32_t encodeOrder) const {
    return static_cast<int32_t>(encodeOrder - frameOffset);
  }
  int64_t PtsAt(uint32_t index) const { return stamps[index % kHistory].pts; }

  uint32_t m_iFirstFrameNumber = 0;
  uint32_t frameOffset = 0;  // frames from there to the last restart
  bool tsValid = false;
  float durationInst = 0;  // ticks per frame
  float durationAvg = 0;
  float fpsEstimate = 0;
  int64_t ptsBase = 0;  // where elapsed time counts from
  int32_t indexBase = 0;
  sStamp stamps[kHistory] = {};

 private:
  void Record(const RCFrameInfo& frame, uint32_t index);
};

}  // namespace vexo
