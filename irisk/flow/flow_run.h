// What the flow's start and stop of a channel decide without touching a filter: the capture
// filter's streaming mode, the capture stop's time-out, the trace points and the timed steps'
// messages, and the bounded waits for buffers that a filter or a DMA may still hold.
#pragma once

#include <cstdint>

#include "irisk/records/capture_modes.h"
#include "irisk/records/flow_numbers.h"

namespace vrm {
class CIOObject;
class CMultiFilter;
class CObject;
}  // namespace vrm

namespace irisk {

/// The flow mode whose statistics go through algorithm control, and whose capture filter then
/// streams in mode 7.
inline constexpr eImageFlowStreamingMode kFlowModeStatsViaAlgoControl{3};

/// The capture filter's mode for a channel of flow mode `flowMode` whose start asks for
/// `requested`: 7 for flow mode 3; otherwise 2 becomes 4 and the rest pass unchanged.
eStreamingMode CaptureStreamingModeMap(eImageFlowStreamingMode flowMode, eStreamingMode requested);

/// Ticks of the framework's command waits that a filter has to acknowledge a channel stop.
inline constexpr int kChannelStopTicks = 1500;

/// The capture stop's time-out: four frame times in milliseconds, truncated, and at least the
/// channel-stop time-out. `frameTimeMicroseconds` is 0 or negative when there is no sensor.
int CaptureStopTimeout(float frameTimeMicroseconds);

/// Ticks that a release waits for the buffers of a pool to come back. A buffer still out then may
/// be in a DMA's hands, so the release keeps its memory and fails.
inline constexpr int kBufferReturnTicks = 1500;

// Trace points of a channel start.
inline constexpr uint32_t kTraceFEStatStart = 411;
inline constexpr uint32_t kTraceFEStatStarted = 412;
inline constexpr uint32_t kTraceAlgoCtrlStart = 413;
inline constexpr uint32_t kTraceAlgoCtrlStarted = 414;
inline constexpr uint32_t kTraceICStart = 415;
inline constexpr uint32_t kTraceChannelStarted = 330;

/// The steps of a channel start and stop whose time is printed, each with its two messages.
struct sTimedStepText {
  const char* start;
  const char* done;
};
inline constexpr sTimedStepText kTimedVisionResize{"[%s]Start VisionRes...\n",
                                                   "[%s]VisionRes start done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedAICamera{"[%s]Start ZAZudProc...\n",
                                               "[%s]ZAZudProc start done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedAlgoControl{"[%s]Start pAlgoControl...\n",
                                                  "[%s]AlgoControl start done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedVideoFlow{"[%s]Start VideoFlow...\n",
                                                "[%s]VideoFlow start done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedNcc{"[%s]Start NccProc...\n",
                                          "[%s]NccProc start done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedLensShading{"[%s]Start LSC...\n",
                                                  "[%s]LSC start done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedCapture{"[%s]Start IC...\n",
                                              "[%s]IC start done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedStopCapture{"[%s]Stop IC...\n",
                                                  "[%s]IC Stop done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedStopVisionResize{"[%s]Stop hVisionRes...\n",
                                                       "[%s]hVisionRes Stop done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedStopAlgoControl{"[%s]Stop AlgoControl...\n",
                                                      "[%s]AlgoControl Stop done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedStopVideoFlow{"[%s]Stop VideoFlow...\n",
                                                    "[%s]VideoFlow Stop done! total %.2f ms\n"};
inline constexpr sTimedStepText kTimedStopAICamera{"[%s]Stop ZAZudProc...\n",
                                                   "[%s]ZAZudProc Stop done! total %.2f ms\n"};

/// Prints a step's start message when made and its completion message, with the milliseconds
/// that passed on the ISP's time code, when it goes.
class CTimedStep {
 public:
  CTimedStep(const vrm::CObject* flow, const sTimedStepText& text);
  ~CTimedStep();
  CTimedStep(const CTimedStep&) = delete;
  CTimedStep& operator=(const CTimedStep&) = delete;

 private:
  const vrm::CObject* flow_;
  const sTimedStepText& text_;
  uint64_t begin_;
};

// Each does nothing for a filter that is not made.
void TaskStart(vrm::CIOObject* filter);
void TaskStop(vrm::CIOObject* filter);
void ChannelStartOf(vrm::CMultiFilter* filter, uint32_t channel);
void ChannelStopOf(vrm::CMultiFilter* filter, uint32_t channel, int timeout);

}  // namespace irisk
