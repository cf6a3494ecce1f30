#include "vexo/ratecontrol/CFrameClock.h"

#include <cmath>

#include "vrm/log/report.h"

namespace vexo {

void CFrameClock::Record(const RCFrameInfo& frame, uint32_t index) {
  tsValid = frame.timeScale != 0;
  sStamp& stamp = stamps[index % kHistory];
  stamp = {tsValid ? frame.pts : index, static_cast<uint32_t>(frame.timeScale)};
  if (index == 0 || frame.keyFrame) {
    ptsBase = stamp.pts;
  }
}

void CFrameClock::updatePTS(const RCFrameInfo& frame) {
  if (frame.keyFrame) {
    m_iFirstFrameNumber = frame.frameNumber;
  }
  const RCFrameInfo* FrameInfo = &frame;
  VRM_ASSERT(FrameInfo->frameNumber >= m_iFirstFrameNumber);
  Record(frame, DisplayIndex(frame.frameNumber));
}

void CFrameClock::calcFPSinstantaneous(const RCFrameInfo& frame, uint32_t frameNumber) {
  const uint32_t index = frame.noHistory ? 0 : frameNumber - frameOffset;
  tsValid = frame.timeScale != 0;
  if (!tsValid || index == 0 || frame.keyFrame) {
    durationInst = durationAvg = frame.timeScale / fpsEstimate;
    return;
  }
  const sStamp& current = stamps[index % kHistory];
  const sStamp& previous = stamps[(index - 1) % kHistory];
  const double rescale = static_cast<double>(current.timeScale) / previous.timeScale;
  const double duration = current.pts - rescale * previous.pts;
  if (!(duration > 0)) {
    return;  // a repeated or missing stamp would spoil the estimate for good
  }
  const double fps = current.timeScale / duration;
  durationInst = duration;
  durationAvg = 0.5 * duration + 0.5 * rescale * durationAvg;
  fpsEstimate = 0.5 * fps + 0.5 * (index == 1 ? fps : fpsEstimate);
}

void CFrameClock::Restart(const RCFrameInfo* FrameInfo) {
  *this = {.m_iFirstFrameNumber = m_iFirstFrameNumber,
           .frameOffset = frameOffset,
           .fpsEstimate = std::trunc(fpsEstimate),
           .indexBase = indexBase,
           .stamps = {stamps[0]}};
  if (FrameInfo == nullptr) {
    return;
  }
  VRM_ASSERT(FrameInfo->frameNumber >= m_iFirstFrameNumber);
  frameOffset = FrameInfo->frameNumber - m_iFirstFrameNumber;
  if (FrameInfo->keyFrame) {
    m_iFirstFrameNumber = FrameInfo->frameNumber;
  }
  Record(*FrameInfo, DisplayIndex(FrameInfo->frameNumber));
}

}  // namespace vexo
