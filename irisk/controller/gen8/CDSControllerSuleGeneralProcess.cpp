// The generation-8 layer's general processing: the host runs images of its own through a
// channel's pipeline between a session's start and its stop. Each request lends the host's input,
// its metadata and its outputs to the firmware through the placeholder pool and hands them, with
// a descriptor of the request, to the channel's frame history; what went wrong is told in the
// request's result flags. The host also sets the compression of the engine agent's strips.

#include <cstring>

#include "base/address.h"
#include "base/bits.h"
#include "irisk/abi/warp_job.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/general_process.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace command_bytes;

constexpr uint32_t kLastSessionType = kGeneralProcessStripPair;

// The request's result flags.
constexpr uint16_t kFlagResource = 1;
constexpr uint16_t kFlagInvalid = 2;

// The request, as offsets from the start of the message.
constexpr uint32_t kSessionAt = 0x0C;
constexpr uint32_t kWordsAt = 0x10;
constexpr uint32_t kInputKindAt = 0x24;
constexpr uint32_t kInputWordAt = 0x26;
constexpr uint32_t kInputFlagsAt = 0x28;
constexpr uint32_t kInputPlanesAt = 0x30;
constexpr uint32_t kInputMetaAt = 0x58;
constexpr uint32_t kOutputMetaAt = 0x68;
constexpr uint32_t kOutputCountAt = 0x78;
constexpr uint32_t kFlagsAt = 0x7A;
constexpr uint32_t kOutputsAt = 0x7C;
constexpr uint32_t kOutputBytes = 72;
constexpr uint32_t kOutputPlanesAt = 0x20;  // in an output's entry
constexpr uint32_t kOutputKindAt = 0x14;
constexpr uint32_t kFirstOutputKindAt = kOutputsAt + kOutputKindAt;

/// A plane as the request gives it: size, stride, length, then its host address.
constexpr uint32_t kPlaneBytes = 20;

// The input metadata's table of per-stage settings.
constexpr uint32_t kMetaTableOffsetAt = 16;
constexpr uint32_t kMetaTableEntriesAt = 20;
constexpr uint32_t kMetaTableEntryBytes = 20;
constexpr uint8_t kMetaTableEntriesMax = 32;
constexpr uint16_t kMetaStageMax = 0x30;

// Strip requests of a channel that does not stream run ahead of the engine agent by at most this.
constexpr int64_t kStripRequestsAhead = 6;

// Where each linked buffer is kept in the channel record until it is posted.
constexpr uint32_t kHeldInputMeta = 0;
constexpr uint32_t kHeldOutputMeta = 1;
constexpr uint32_t kHeldInput = 2;
constexpr uint32_t kHeldOutputs = 3;

/// The planes that an input of this kind has; 0 for a kind that is not valid.
uint64_t InputPlanesOf(uint16_t kind) {
  if (kind == 0 || kind == 2) {
    return 2;
  }
  return kind <= 8 ? 1 : 0;
}

/// The planes that an output of this kind has; 0 for a kind that is not valid.
uint64_t OutputPlanesOf(uint16_t kind) {
  switch (kind) {
    case 0:
    case 0x12:
      return 2;
    case 1:
    case 3:
    case 0x10:
    case 0x19:
      return 1;
    default:
      return 0;
  }
}

/// Whether the metadata table of the input metadata is one that the frame history can read: its
/// count, and each entry's stage and size, within their ranges and the table within the buffer.
bool MetaTableValid(const uint8_t* bytes, uint64_t size, uint32_t offset) {
  if (!base::FitsWithin(offset, kMetaTableEntriesAt, size)) {
    return false;
  }
  const uint8_t count = bytes[offset];
  if (count > kMetaTableEntriesMax ||
      !base::FitsWithin(offset, kMetaTableEntriesAt + uint64_t{count} * kMetaTableEntryBytes,
                        size)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes + offset + kMetaTableEntriesAt + i * kMetaTableEntryBytes;
    uint16_t stage = 0;
    uint16_t bytesOf = 0;
    std::memcpy(&stage, entry, sizeof stage);
    std::memcpy(&bytesOf, entry + 2, sizeof bytesOf);
    if (stage > kMetaStageMax ||
        (bytesOf != 0x10 && bytesOf != 0x20 && bytesOf != 0x40 && bytesOf != 0x80)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// One host buffer of the request through the placeholder pool: `planes` planes of {size, stride,
// length, address} from `at`, or, for metadata (`planes` 0), {size, stride, address} with the size
// as its length. Its host address is its tag, by which the host knows it when it comes back.
vrm::CBuffer* CDSControllerSule::GeneralProcessBufferLink(const sCommandCall& call, uint32_t at,
                                                          uint64_t planes) {
  vrm::CBufferPoolDynamicDummy* pool = PlaceholderPoolGet();
  if (pool == nullptr) {
    return nullptr;
  }
  void* addresses[2] = {};
  uint64_t tag = 0;
  uint64_t sizes[2] = {};
  uint64_t strides[2] = {};
  uint64_t lengths[2] = {};
  const bool metadata = planes == 0;
  for (uint64_t p = 0; p < (metadata ? 1 : planes); ++p) {
    const uint32_t plane = at + static_cast<uint32_t>(p) * kPlaneBytes;
    sizes[p] = At<uint32_t>(call, plane);
    strides[p] = At<uint32_t>(call, plane + 4);
    lengths[p] = metadata ? sizes[p] : At<uint32_t>(call, plane + 8);
    const uint64_t address = At<uint64_t>(call, plane + (metadata ? 8 : 12));
    tag = p == 0 ? address : tag;
    addresses[p] = base::ToPointer<void>(address);
  }
  return pool->BufferLink(tag, metadata ? 1 : planes, addresses, sizes, strides, lengths);
}

int CDSControllerSule::GeneralProcessCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  ReleaseGeneralProcessBuffers(info);
  uint16_t flags = 0;
  Put<uint16_t>(call, kFlagsAt, flags);
  if (timeProfiler != nullptr) {
    timeProfiler->QuickProfilingBegin();
  }
  const uint16_t session = At<uint16_t>(call, kSessionAt);
  const uint16_t outputs = At<uint16_t>(call, kOutputCountAt);
  // The table holds ten sessions: another index names none of them.
  if (session >= kGeneralProcessSessions) {
    VRM_ERROR("%s: general-process session %u, of %u\n", Name(), session, kGeneralProcessSessions);
    Put<uint16_t>(call, kFlagsAt, kFlagInvalid);
    return -1;
  }
  if (outputs > kGeneralProcessDescriptorOutputs) {
    flags |= kFlagInvalid;
  }
  // Strip requests while the channel does not stream are held to the engine agent's pace.
  bool counted = false;
  if (info->bStarted == 0 && generalProcessSessions[session].type == kGeneralProcessStrip) {
    counted = true;
    CIspEngineAgent* agent = imageFlow != nullptr ? imageFlow->UserAgentGet() : nullptr;
    uint32_t done = 0;
    if (agent == nullptr || agent->StripProcessingFrameCntGet(&done) != 0) {
      VRM_ERROR("%s: no strip count of the engine agent\n", Name());
      flags |= kFlagResource;
    } else if (int64_t{generalProcessRequests} - done > kStripRequestsAhead) {
      flags |= kFlagResource;
    }
  }

  const uint16_t inputKind = At<uint16_t>(call, kInputKindAt);
  if (flags == 0) {
    // The input metadata, and the table of settings that it may carry.
    const uint32_t metaSize = At<uint32_t>(call, kInputMetaAt);
    if (metaSize != 0 && At<uint64_t>(call, kInputMetaAt + 8) != 0) {
      auto* meta = GeneralProcessBufferLink(call, kInputMetaAt, 0);
      info->generalProcessBuffers[kHeldInputMeta] = meta;
      if (meta == nullptr) {
        VRM_ERROR("%s: pGenProcessInputMetaDataBuffer == 0\n", Name());
        flags |= kFlagResource;
      } else {
        auto* bytes = meta->Data<uint8_t>();
        uint32_t table = 0;
        if (metaSize >= kMetaTableOffsetAt + sizeof table) {
          std::memcpy(&table, bytes + kMetaTableOffsetAt, sizeof table);
        }
        if (table != 0) {
          if (!MetaTableValid(bytes, metaSize, table)) {
            flags |= kFlagInvalid;
          } else {
            bytes[table + 2] = static_cast<uint8_t>(inputKind);
            bytes[table + 3] = static_cast<uint8_t>(At<uint16_t>(call, kFirstOutputKindAt));
          }
        }
      }
    }
  }
  if (flags == 0 && At<uint32_t>(call, kOutputMetaAt) != 0) {
    auto* meta = GeneralProcessBufferLink(call, kOutputMetaAt, 0);
    info->generalProcessBuffers[kHeldOutputMeta] = meta;
    if (meta == nullptr) {
      VRM_ERROR("%s: pGenProcessOutputMetaDataBuffer == 0\n", Name());
      flags |= kFlagResource;
    }
  }
  if (flags == 0) {
    const uint64_t planes = InputPlanesOf(inputKind);
    if (planes == 0) {
      flags |= kFlagInvalid;
    } else {
      auto* input = GeneralProcessBufferLink(call, kInputPlanesAt, planes);
      info->generalProcessBuffers[kHeldInput] = input;
      if (input == nullptr) {
        VRM_ERROR("%s: pGenProcessInputBuffer == 0\n", Name());
        flags |= kFlagResource;
      }
    }
  }
  for (uint32_t k = 0; flags == 0 && k < outputs; ++k) {
    const uint32_t entry = kOutputsAt + k * kOutputBytes;
    const uint64_t planes = OutputPlanesOf(At<uint16_t>(call, entry + kOutputKindAt));
    if (planes == 0) {
      flags |= kFlagInvalid;
      break;
    }
    auto* output = GeneralProcessBufferLink(call, entry + kOutputPlanesAt, planes);
    info->generalProcessBuffers[kHeldOutputs + k] = output;
    if (output == nullptr) {
      VRM_ERROR("%s: pGenProcessOutputBuffer[%d] == 0\n", Name(), static_cast<int>(k));
      flags |= kFlagResource;
    }
  }
  if (flags != 0) {
    Put<uint16_t>(call, kFlagsAt, flags);
    return -1;
  }

  vrm::CBufferPool* descriptors = GeneralProcessDescriptorPool();
  vrm::CBuffer* descriptor = descriptors != nullptr ? descriptors->Get(vrm::kNoWait) : nullptr;
  if (descriptor == nullptr || descriptor->Size() < sizeof(sGeneralProcessDescriptor)) {
    if (descriptor != nullptr) {
      descriptor->Release();
    }
    VRM_ERROR("%s: pIODescrBuffer == 0\n", Name());
    Put<uint16_t>(call, kFlagsAt, kFlagResource);
    return -1;
  }
  sGeneralProcessDescriptor d{};
  d.session = session;
  d.requestCount = generalProcessRequests;
  std::memcpy(d.words, MessageBytes(call) + kWordsAt, sizeof d.words);
  d.inputKind = inputKind;
  d.inputWord = At<uint16_t>(call, kInputWordAt);
  d.inputFlags = At<uint32_t>(call, kInputFlagsAt);
  d.outputCount = outputs;
  for (uint32_t k = 0; k < outputs; ++k) {
    std::memcpy(d.outputs[k].fields, MessageBytes(call) + kOutputsAt + k * kOutputBytes,
                sizeof d.outputs[k].fields);
    d.outputs[k].buffer = static_cast<vrm::CBuffer*>(info->generalProcessBuffers[kHeldOutputs + k]);
  }
  std::memcpy(descriptor->Data(), &d, sizeof d);
  descriptor->PayloadSet(sizeof d);

  auto held = [info](uint32_t k) {
    return static_cast<vrm::CBuffer*>(info->generalProcessBuffers[k]);
  };
  vrm::CBuffer* const list[4] = {held(kHeldInput), held(kHeldInputMeta), held(kHeldOutputMeta),
                                 descriptor};
  const int posted = info->pipeGeneralProcess != nullptr
                         ? info->pipeGeneralProcess->Post(vrm::vrmMsg::Buffers(list), vrm::kNoWait)
                         : -1;
  descriptor->Release();  // the pipe holds its own reference, or it goes back to its pool
  if (posted != 0) {
    VRM_ERROR("%s: hGeneralProcessPipe full\n", Name());
    Put<uint16_t>(call, kFlagsAt, kFlagResource);
    return posted;
  }
  if (counted) {
    ++generalProcessRequests;
  }
  // The pipe holds the input and the metadata now, and the descriptor the outputs: the frame
  // history gives each back when it is done with it.
  for (uint32_t k : {kHeldInput, kHeldInputMeta, kHeldOutputMeta}) {
    if (vrm::CBuffer* buffer = held(k)) {
      buffer->Release();
    }
  }
  for (void*& buffer : info->generalProcessBuffers) {
    buffer = nullptr;
  }
  return posted;
}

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
