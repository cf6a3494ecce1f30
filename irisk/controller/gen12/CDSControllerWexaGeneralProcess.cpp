// The host's general-process request for the vision hardware: its operation and action lists,
// its output metadata and one buffer per operation are lent from the host through the placeholder
// pools, described in one request record and handed to the engine agent of the channel. What went
// wrong before the hand-over is told to the host in the request's result flags.

#include <cstring>

#include "base/address.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/records/general_process.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The result flags.
constexpr uint16_t kFlagFailed = 1;
constexpr uint16_t kFlagInvalid = 2;

constexpr int kLogLevel = 10;

/// The planes that an operation's kind lends; 0 for a kind that is not valid.
uint64_t PlanesOf(uint16_t kind) {
  switch (kind) {
    case 0:
    case 18:
      return 2;
    case 1:
    case 3:
    case 16:
    case 25:
      return 1;
    default:
      return 0;
  }
}

uint64_t TagOf(const uint32_t (&words)[2]) { return uint64_t{words[1]} << 32 | words[0]; }

}  // namespace

int CDSControllerWexa::GeneralProcessGenericRequestCmd(const sCommandCall& call) {
  auto& message = call.Message<sCIspCmdChGeneralProcessGenericRequest>();
  sDSCChannelInfo* info = Record(message.header.channel);
  uint16_t flags = 0;
  message.flags = flags;
  if (timeProfiler != nullptr) {
    timeProfiler->QuickProfilingBegin();
  }
  const uint16_t count = message.count;
  if (count > kGeneralProcessOperations) {
    message.flags = kFlagInvalid;
    return 0;
  }
  // Without the back end's pools, or the channel's pipe, there is nothing to lend through.
  if (info == nullptr || dummyPool == nullptr || videoDummyPool == nullptr ||
      genProcInfoPool == nullptr || info->pipeUserAgent == nullptr) {
    VRM_ERROR("%s: no process back end for a general-process request\n", Name());
    return -1;
  }

  sGeneralProcessRequestInfo request{};
  request.operationCount = count;
  const auto release = [&request] {
    for (vrm::CBuffer** buffer :
         {&request.operationList, &request.actionList, &request.outputMetadata}) {
      if (*buffer != nullptr) {
        (*buffer)->Release();
        *buffer = nullptr;
      }
    }
    for (vrm::CBuffer*& buffer : request.outputs) {
      if (buffer != nullptr) {
        buffer->Release();
        buffer = nullptr;
      }
    }
  };
  const auto lend = [&](const sCIspCmdChGeneralProcessList& list) -> vrm::CBuffer* {
    void* const addresses[1] = {base::ToPointer<void>(list.address)};
    const uint64_t sizes[1] = {list.size};
    const uint64_t words[1] = {1};
    vrm::CBuffer* buffer =
        dummyPool->BufferLink(TagOf(list.tag), 1, addresses, sizes, words, sizes);
    if (buffer == nullptr) {
      flags |= kFlagFailed;
    }
    return buffer;
  };
  const bool logging = DbgLevel() >= kLogLevel;
  request.operationList = lend(message.operationList);
  if (request.operationList == nullptr && logging) {
    VRM_ERROR("%s: operationList == 0\n", Name());
  }
  request.actionList = lend(message.actionList);
  if (request.actionList == nullptr && logging) {
    VRM_ERROR("%s: actionList == 0\n", Name());
  }
  if (message.outputMetadata.address != 0) {
    request.outputMetadata = lend(message.outputMetadata);
    if (request.outputMetadata == nullptr && logging) {
      VRM_ERROR("%s: outputMetaData == 0\n", Name());
    }
  }

  for (uint32_t i = 0; i < count; ++i) {
    const sCIspCmdChGeneralProcessOperation op = message.operations[i];
    const uint64_t planes = PlanesOf(op.kind);
    if (planes == 0) {
      flags |= kFlagInvalid;
    } else {
      void* const addresses[2] = {base::ToPointer<void>(op.plane0Address),
                                  base::ToPointer<void>(op.plane1Address)};
      const uint64_t sizes[2] = {op.plane0Size, op.plane1Size};
      const uint64_t geometry[2] = {op.plane0Geometry, op.plane1Geometry};
      request.outputs[i] =
          videoDummyPool->BufferLink(TagOf(op.tag), planes, addresses, sizes, geometry, sizes);
    }
    if (request.outputs[i] == nullptr) {
      flags |= kFlagFailed;
      if (logging) {
        VRM_ERROR("%s: pOutputBuffer[%d] == 0\n", Name(), static_cast<int>(i));
      }
      release();
      message.flags = flags;
      return 0;
    }
  }

  vrm::CBuffer* record = genProcInfoPool->Get(vrm::kNoWait);
  if (record == nullptr) {
    flags |= kFlagFailed;
    VRM_ERROR("%s: pIODescrBuffer == 0\n", Name());
    release();
    message.flags = flags;
    return 0;
  }
  request.requestTime = IspTimeCodeGet();
  std::memcpy(record->Data(), &request, sizeof request);
  record->PayloadSet(sizeof request);
  record->WriteBack();
  // The engine agent's general-process input, where the vision hardware's jobs arrive.
  vrm::CBuffer* const list[1] = {record};
  const int posted = info->pipeUserAgent->Post(vrm::vrmMsg::Buffers(list), vrm::kNoWait);
  record->Release();  // the pipe holds its own reference
  if (posted != 0) {
    flags |= kFlagFailed;
    VRM_ERROR("%s: hGeneralProcessPipe full\n", Name());
    release();
  }
  message.flags = flags;
  return posted;
}

}  // namespace irisk
