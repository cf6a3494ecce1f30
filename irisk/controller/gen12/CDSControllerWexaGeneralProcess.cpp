// The host's general-process request for the vision hardware: its operation and action lists,
// its output metadata and one buffer per operation are lent from the host through the placeholder
// pools, described in one request record and handed to the engine agent of the channel. What went
// wrong before the hand-over is told to the host in the request's result flags.

#include <cstddef>
#include <cstring>

#include "base/address.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/records/general_process.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The request as the host lays it out, from the start of the message.
constexpr uint32_t kFlagsAt = 14;
constexpr uint32_t kCountAt = 16;
constexpr uint32_t kOperationListAt = 20;
constexpr uint32_t kActionListAt = 36;
constexpr uint32_t kOutputMetadataAt = 52;
constexpr uint32_t kOperationsAt = 88;
constexpr uint32_t kOperationBytes = 72;

// The result flags.
constexpr uint16_t kFlagFailed = 1;
constexpr uint16_t kFlagInvalid = 2;

constexpr int kLogLevel = 10;

/// One host buffer of a list: address, size and tag.
struct sHostList {
  uint32_t address;
  uint32_t size;
  uint32_t tag[2];
};
static_assert(sizeof(sHostList) == 16);

/// One operation's buffer: its kind and up to two planes.
struct sHostOperation {
  uint16_t kind;
  uint8_t reserved0[10];
  uint32_t address0;
  uint32_t size0;
  uint32_t geometry0;
  uint32_t tag[2];
  uint32_t address1;
  uint32_t size1;
  uint32_t geometry1;
  uint8_t reserved1[28];
};
static_assert(sizeof(sHostOperation) == kOperationBytes);
static_assert(offsetof(sHostOperation, address1) == 32);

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
  const uint32_t word = call.Message<sCIspCmdChHeader>().channel;
  sDSCChannelInfo* info = Record(word);
  uint16_t flags = 0;
  const auto flagsPut = [&] { Reply(call, kFlagsAt, flags); };
  flagsPut();
  if (timeProfiler != nullptr) {
    timeProfiler->QuickProfilingBegin();
  }
  const uint16_t count = Field<uint16_t>(call, kCountAt);
  if (count > kGeneralProcessOperations) {
    flags |= kFlagInvalid;
    flagsPut();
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
  const auto lend = [&](uint32_t at, const char* what) -> vrm::CBuffer* {
    const sHostList list = Field<sHostList>(call, at);
    void* const addresses[1] = {base::ToPointer<void>(list.address)};
    const uint64_t sizes[1] = {list.size};
    const uint64_t words[1] = {1};
    vrm::CBuffer* buffer =
        dummyPool->BufferLink(TagOf(list.tag), 1, addresses, sizes, words, sizes);
    if (buffer == nullptr) {
      flags |= kFlagFailed;
      if (DbgLevel() >= kLogLevel) {
        VRM_ERROR("%s: %s == 0\n", Name(), what);
      }
    }
    return buffer;
  };
  request.operationList = lend(kOperationListAt, "operationList");
  request.actionList = lend(kActionListAt, "actionList");
  if (Field<uint32_t>(call, kOutputMetadataAt) != 0) {
    request.outputMetadata = lend(kOutputMetadataAt, "outputMetaData");
  }

  for (uint32_t i = 0; i < count; ++i) {
    const auto op = Field<sHostOperation>(call, kOperationsAt + i * kOperationBytes);
    const uint64_t planes = PlanesOf(op.kind);
    if (planes == 0) {
      flags |= kFlagInvalid;
    } else {
      void* const addresses[2] = {base::ToPointer<void>(op.address0),
                                  base::ToPointer<void>(op.address1)};
      const uint64_t sizes[2] = {op.size0, op.size1};
      const uint64_t geometry[2] = {op.geometry0, op.geometry1};
      request.outputs[i] =
          videoDummyPool->BufferLink(TagOf(op.tag), planes, addresses, sizes, geometry, sizes);
    }
    if (request.outputs[i] == nullptr) {
      flags |= kFlagFailed;
      if (DbgLevel() >= kLogLevel) {
        VRM_ERROR("%s: pOutputBuffer[%d] == 0\n", Name(), static_cast<int>(i));
      }
      release();
      flagsPut();
      return 0;
    }
  }

  vrm::CBuffer* record = genProcInfoPool->Get(vrm::kNoWait);
  if (record == nullptr) {
    flags |= kFlagFailed;
    VRM_ERROR("%s: pIODescrBuffer == 0\n", Name());
    release();
    flagsPut();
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
  flagsPut();
  return posted;
}

}  // namespace irisk
