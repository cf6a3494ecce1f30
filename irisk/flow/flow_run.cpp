/*
 * Holds the small decisions and helpers that a channel's start and stop share: it maps the capture
 * streaming mode, bounds the stop wait, times a step by the lifetime of a CTimedStep, and forwards
 * starts and stops to filters that may be absent.
 */
#include "irisk/flow/flow_run.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/log/CLogger.h"

namespace irisk {

eStreamingMode CaptureStreamingModeMap(eImageFlowStreamingMode flowMode, eStreamingMode requested) {
  if (flowMode == kFlowModeStatsViaAlgoControl) {
    return kStreamingSifDma;
  }
  return requested == kStreamingOtf ? kStreamingDmaOtf : requested;
}

int CaptureStopTimeout(float frameTimeMicroseconds) {
  // Four frames in milliseconds is the frame time in microseconds over 250.
  const int frames = base::SaturatingCast<int>(frameTimeMicroseconds / 250.0f);
  // A frame time of 33333 microseconds gives 133, so the floor of 1500 wins; 500000 gives 2000 and
  // passes it. Zero and negative times end at the floor too.
  return std::max(frames, kChannelStopTicks);
}

CTimedStep::CTimedStep(const vrm::CObject* flow, const sTimedStepText& text)
    : flow_(flow), text_(text), begin_(IspTimeCodeGet()) {
  vrm::CLogger::Print(text_.start, flow_->Name());
}

CTimedStep::~CTimedStep() {
  const uint32_t frequency = IspTimestampFrequency();
  const double ticks = static_cast<double>(IspTimeCodeGet() - begin_);
  // A frequency of 0 would divide by zero, so the step then reports 0.0 ms.
  const double milliseconds = frequency == 0 ? 0.0 : ticks * 1000.0 / frequency;
  vrm::CLogger::Print(text_.done, flow_->Name(), milliseconds);
}

void TaskStart(vrm::CIOObject* filter) {
  if (filter != nullptr) {
    filter->Start();
  }
}

void TaskStop(vrm::CIOObject* filter) {
  if (filter != nullptr) {
    filter->Stop();
  }
}

void ChannelStartOf(vrm::CMultiFilter* filter, uint32_t channel) {
  if (filter != nullptr) {
    filter->ChannelStart(channel);
  }
}

void ChannelStopOf(vrm::CMultiFilter* filter, uint32_t channel, int timeout) {
  if (filter != nullptr) {
    filter->ChannelStop(channel, timeout);
  }
}

}  // namespace irisk
