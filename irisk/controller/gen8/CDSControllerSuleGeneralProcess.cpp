// The generation-8 layer's general-processing sessions: the host runs images of its own through a
// channel's pipeline between a session's start and its stop, and sets the compression that the
// engine agent's strip processing uses.

#include <cstring>

#include "irisk/abi/warp_job.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace command_bytes;

constexpr uint32_t kLastSessionType = kGeneralProcessStripPair;

}  // namespace

int CDSControllerSule::GeneralProcessStartCmd(const sCommandCall& call) {
  const uint16_t type = At<uint16_t>(call, 0x0C);
  if (type > kLastSessionType) {
    VRM_ERROR("%s: general-process session type %u\n", Name(), type);
    return -1;
  }
  uint16_t session = 0;
  const int result =
      timeMachine->GeneralProcessSessionStart(static_cast<eGeneralProcessingType>(type), &session);
  std::memcpy(reinterpret_cast<uint8_t*>(call.message) + 0x0E, &session, sizeof session);
  if (result != 0) {
    return result;
  }
  if (session < kGeneralProcessSessions) {
    generalProcessSessions[session] = {type, 1};
  }
  return imageFlow->GeneralProcessStart(ChannelIndex(WordOf(call)));
}

int CDSControllerSule::GeneralProcessStopCmd(const sCommandCall& call) {
  const uint16_t session = At<uint16_t>(call, 0x0C);
  // The table holds ten sessions: another index names none of them.
  if (session >= kGeneralProcessSessions) {
    VRM_ERROR("%s: general-process session %u, of %u\n", Name(), session, kGeneralProcessSessions);
    return -1;
  }
  uint16_t remaining = 0;
  int result = timeMachine->GeneralProcessSessionStop(session, &remaining);
  if (result != 0) {
    return result;
  }
  generalProcessSessions[session].active = 0;
  if (remaining == 0) {
    imageFlow->GeneralProcessStop(0);
    result = imageFlow->GeneralProcessStop(1);
    ReleaseGeneralProcessBuffers(Record(WordOf(call)));
  }
  return result;
}

int CDSControllerSule::GeneralProcessCompressConfigCmd(const sCommandCall& call) {
  CIspEngineAgent* agent = imageFlow->UserAgentGet();
  if (agent == nullptr) {
    VRM_ERROR("%s: no engine agent for the strip compression\n", Name());
    return -1;
  }
  return agent->StripProcessingCompressConfigSet(
      &call.Message<sCIspCmdChGeneralProcessCompressConfig>());
}

}  // namespace irisk
