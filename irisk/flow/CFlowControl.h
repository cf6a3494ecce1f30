// What every flow offers the filter that feeds it frames: the video and still flows take the frame
// messages that algorithm control posts on its flow pins and signal the semaphore that came with
// the frame's engine request once for each message they have taken.
//
// The operations below post a command to the flow's own task and wait for it; algorithm control
// calls them on its task when a channel stops.
#pragma once

#include <cstdint>

namespace irisk {

class CFlowControl {
 public:
  virtual ~CFlowControl() = default;

  /// Stops the temporal filter's use of its reference buffers for the channel.
  virtual int StopCTF(uint64_t channel, bool pending) = 0;
  virtual int StopFlow(uint64_t channel) = 0;
  virtual int ExitFlow(uint64_t channel, bool release) = 0;
  /// Has the flow's task look at its queue again.
  virtual void QueueSignal() = 0;
};

}  // namespace irisk
