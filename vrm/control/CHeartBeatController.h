// A controller for hardware that works on its own: besides the host's commands it hears a heartbeat
// and six hardware events, and it gives up on a host that does not answer.

#pragma once

#include "vrm/control/CController.h"

namespace vrm {

class CHeartBeatController : public CController {
 public:
  static constexpr size_t kEventSignals = 6;
  /// How many more a subclass may add with SignalAdd.
  static constexpr size_t kAddedSignals = 128;

  using CController::CController;

  /// Takes the signals and starts the task.
  void Spawn(uint64_t stackSize);

  /// Each of these reaches its handler below when it is signalled; the events, SignalProcessor.
  Semaphore RemoteSemaphore() const { return signals_[kRemote]; }
  Semaphore HeartBeatSemaphore() const { return signals_[kHeartBeat]; }
  std::span<const Semaphore, kEventSignals> EventSemaphores() const {
    return std::span(signals_).subspan<kFirstEvent>();
  }

  /// Rings again every 5 ms, and gives up with -1 after 25 s.
  int PostCmdSynchronous(void* message, uint32_t length, uint32_t* answerLength) override;

 protected:
  /// A subclass whose semaphore can be signalled must override its handler.
  virtual void CmdProcessRemote() { VRM_ASSERT(0); }
  virtual void SignalProcessorSVEHeartBeat() { VRM_ASSERT(0); }

 private:
  enum : size_t { kRemote, kHeartBeat, kFirstEvent };

  void SignalDispatch(Semaphore signal) override;
  bool AnswerWait(Semaphore answered, sIOProcessorChannel* ring) override;

  Semaphore signals_[kFirstEvent + kEventSignals] = {};
};

}  // namespace vrm
