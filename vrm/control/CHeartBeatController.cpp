#include "vrm/control/CHeartBeatController.h"

#include <algorithm>

#include "vrm/channel/IOProcessor.h"
#include "vrm/pools/CSignalPool.h"

namespace vrm {
namespace {

constexpr int kAnswerTicks = 5;
constexpr int kAnswerAttempts = 5000;

}  // namespace

void CHeartBeatController::Spawn(uint64_t stackSize) {
  std::ranges::generate(signals_, SignalAcquire);
  SpawnInternal(stackSize, signals_, kAddedSignals);
}

void CHeartBeatController::SignalDispatch(Semaphore signal) {
  if (signal == RemoteSemaphore()) {
    CmdProcessRemote();
  } else if (signal == HeartBeatSemaphore()) {
    SignalProcessorSVEHeartBeat();
  } else {
    const int rc = SignalProcessor(signal);
    VRM_ASSERT(rc == 0);
  }
}

int CHeartBeatController::PostCmdSynchronous(void* message, uint32_t length,
                                             uint32_t* answerLength) {
  VRM_ASSERT(message != 0);
  VRM_ASSERT_TEXT(length > 0, "insize > 0");
  VRM_ASSERT_TEXT(answerLength != nullptr, "outsize != 0");
  const uint32_t room = *answerLength;
  const int status = CController::PostCmdSynchronous(message, length, answerLength);
  VRM_ASSERT_TEXT(*answerLength <= room, "*outsize <= maxOutsize");
  return status;
}

bool CHeartBeatController::AnswerWait(Semaphore answered, sIOProcessorChannel* ring) {
  for (int attempt = 0; attempt < kAnswerAttempts; ++attempt) {
    if (os::SemaphoreWait(answered, kAnswerTicks)) {
      return true;
    }
    IOProcessorRingDoorbellAgain(ring);
  }
  return false;
}

}  // namespace vrm
