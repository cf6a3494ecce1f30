// One general-process request on the vision agent's task: the lists, the bindings of each entry,
// the runs on one or two banks, and the buffers passed on.

#include <cstddef>
#include <cstring>

#include "base/address.h"
#include "irisk/abi/general_process_lists.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/engine/agent/CIspEngineAgentVisionWexa.h"
#include "irisk/engine/agent/general_process_job.h"
#include "irisk/records/general_process.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using Execution = sCIspGeneralProcessExecutionEntry;
using Binding = sCIspGeneralProcessBinding;

// Marks the arrival of a request on the vision agent's task, before anything in it has been
// checked.
constexpr uint64_t kTraceBufferIn = 301;
// The mask is 0x1C0000; ISRVisProcDoneFe signals when at least one of its three bits is set.
constexpr uint32_t kFrontEndDone = 7u << 18;  // data sources 18 to 20
constexpr uint32_t kBackEndDone = 1u << 6;    // data source 28
constexpr uint32_t kFirstQueue = 1;
/// The results of a resolution-key pass take this many bytes where they go.
constexpr uint32_t kReadBackBytes = 64;
constexpr uint32_t kReadBackSlot = 6;
constexpr uint32_t kFormatWholeBuffer = 4;
constexpr uint32_t kFormatReadBack = 8;
// Byte offset of the first binding in an execution entry; binding j starts at 152 + j *
// sizeof(Binding).
constexpr uint32_t kBindingsAt = 152;

}  // namespace

// Once a first buffer exists, each path out of here releases it. The buffers named inside it are
// released through ReleaseJob as soon as the request could be read.
void CIspEngineAgentVisionWexa::BufferProcessor(uint64_t input, uint64_t count,
                                                vrm::CBuffer** buffers, uint64_t, void*) {
  const uint64_t channel = PinChannelGet(input);
  BoardTracePoint(kTraceBufferIn);
  // The block is allocated on the first request that finds shared memory, and tried again on later
  // requests while the pointer is null. It holds pioSize_ bytes for each of the 256 global and 256
  // local slots.
  if (operationMemory_ == nullptr && vrm::CSharedMemory::instance != nullptr) {
    operationMemory_ = static_cast<uint8_t*>(
        vrm::CSharedMemory::instance->Malloc(2 * kSlots * pioSize_, kOperationMemoryTag, this));
  }
  vrm::CBuffer* first = count > 0 ? buffers[0] : nullptr;
  if (first == nullptr) {
    return;
  }
  sGeneralProcessRequestInfo job{};
  // A buffer too short for the request structure cannot yield its buffer pointers, so only the
  // buffer itself can be released here.
  if (first->Size() < sizeof(job)) {
    VRM_ERROR("GPVis: request of %u bytes refused\n", first->Size());
    first->Release();
    return;
  }
  // Bind, Deliver and ReleaseJob all work from this one copy, so they agree on the buffer pointers
  // and the count.
  std::memcpy(&job, first->Data<uint8_t>(), sizeof(job));
  // Without memory for the operations nothing runs, but the request's buffers still go back.
  if (operationMemory_ == nullptr) {
    VRM_ERROR("GPVis: no memory for the operations, request not run\n");
    // RunList normally resets these counters; this path skips it, and would otherwise leave the
    // previous request's figures.
    operationsRun_ = entriesRefused_ = 0;
    Deliver(channel, job);
    ReleaseJob(first, job);
    return;
  }
  // A null or too short list buffer gives a list with count 0, so nothing is run from it.
  const sList operations(job.operationList);
  const sList executions(job.actionList);
  CheckAndUpdateAnGlobalOp(operations);
  // Local operations belong to one request, so the marks of the previous one are cleared before
  // RunList resolves references.
  std::memset(localMarks_, 0, sizeof(localMarks_));
  RunList(job, operations, executions);
  // Delivery must come before release: the pipe takes its own references while the agent's still
  // keep the buffers alive.
  Deliver(channel, job);
  ReleaseJob(first, job);
}

// Needs ioCount already limited to the size of job.outputs. On false the slots may be partly
// filled and must not be used.
bool CIspEngineAgentVisionWexa::Bind(const Execution& entry, const sGeneralProcessRequestInfo& job,
                                     uint32_t ioCount, sSlots& slots, sCIspBuffer& readBack,
                                     bool& hasReadBack) const {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&entry);
  for (uint32_t j = 0; j < entry.bindingCount; ++j) {
    Binding binding;
    std::memcpy(&binding, bytes + kBindingsAt + j * sizeof(Binding), sizeof(binding));
    const uint32_t index = binding.buffer & Binding::kIndexMask;
    vrm::CBuffer* buffer = index < ioCount ? job.outputs[index] : nullptr;
    if (buffer == nullptr) {
      // A binding without a buffer is not refused: its list pointer stays null and later bindings
      // keep their positions.
      continue;
    }
    CIspOperationWexa::_sBufferInfo& slot = slots.slots[j];
    const uint32_t stride = buffer->Stride();
    // By default the slot covers the whole buffer. Height is the payload in full rows: 8191 bytes
    // at stride 4096 give 1. A zero stride gives height 0 instead of a division by zero.
    slot = {.stride = stride,
            .address = base::ToAddress(buffer->Data<uint8_t>()),
            .format = kFormatWholeBuffer,
            .width = 0,
            .height = stride != 0 ? buffer->Payload() / stride : 0,
            .valid = 1};
    slots.room[j] = buffer->Size();
    if ((binding.buffer & Binding::kWholeBuffer) == 0) {
      // The sum is taken in 64 bits so that a large stride times height cannot wrap and pass the
      // test. Offset 256, stride 128 and height 16 end at byte 2304: a 2304-byte buffer is
      // accepted, a 2303-byte one refused.
      const uint64_t end = uint64_t{binding.offset} + uint64_t{binding.stride} * binding.height;
      if (end > buffer->Size()) {
        VRM_ERROR("GPVis: binding %u reaches byte %llu of a %u-byte buffer\n", j,
                  static_cast<unsigned long long>(end), buffer->Size());
        return false;
      }
      slot.address += binding.offset;
      slot.stride = binding.stride;
      slot.format = binding.format;
      slot.width = binding.width;
      slot.height = binding.height;
      // Cannot go below zero, because the end tested above is never less than the offset.
      slots.room[j] = buffer->Size() - binding.offset;
    }
    // The list points into the same sSlots object, so a copy of that object would still refer to
    // the original's slots.
    slots.list[j] = &slot;
  }
  hasReadBack = false;
  // Only an entry with the full number of bindings gets a read-back; a shorter one completes
  // without it.
  if (entry.bindingCount == Execution::kMaxBindings) {
    // The results are written where slot 6 begins: it must be there, with room for them.
    if (slots.list[kReadBackSlot] == nullptr || slots.room[kReadBackSlot] < kReadBackBytes) {
      VRM_ERROR("GPVis: no room for the read-back\n");
      return false;
    }
    // The results are described as a single 64-byte row; readBackIndex is cut to its low 16 bits.
    readBack = {.address = slots.slots[kReadBackSlot].address,
                .reserved = 1,
                .width = kReadBackBytes,
                .height = 1,
                .stride = kReadBackBytes,
                .format = kFormatReadBack,
                .slot = static_cast<uint16_t>(entry.readBackIndex),
                .padding = 0};
    hasReadBack = true;
  }
  return true;
}

// The dual-bank switch is read once per request, so that a switch between two operations cannot
// leave one waiting for a completion that was already taken; and only operations that were started
// are waited for.
void CIspEngineAgentVisionWexa::RunList(const sGeneralProcessRequestInfo& job,
                                        const sList& operations, const sList& executions) {
  const bool dual = dualBank_ != 0;
  const uint32_t ioCount = job.operationCount < kIoBuffers ? job.operationCount : kIoBuffers;
  operationsRun_ = entriesRefused_ = 0;
  for (uint32_t i = 0; i < executions.count; ++i) {
    // The bank follows the position in the list, so refused entries also use up a turn, and both
    // banks are used even when runs do not overlap.
    const uint32_t which = i % 2;
    uint8_t raw[ExecutionEntryBytes(Execution::kMaxBindings)] = {};
    // The entry is looked up twice: first for its fixed part, so that bindingCount can be read,
    // then for the length that this count implies.
    const uint8_t* at = executions.At(i, ExecutionEntryBytes(0));
    uint32_t bindings = 0;
    if (at != nullptr) {
      std::memcpy(&bindings, at + offsetof(Execution, bindingCount), sizeof(bindings));
    }
    // The limit on bindings is tested before the count is used for a size, which also keeps the
    // copy below within raw.
    if (at == nullptr || bindings > Execution::kMaxBindings ||
        (at = executions.At(i, ExecutionEntryBytes(bindings))) == nullptr) {
      VRM_ERROR("GPVis: execution entry %u lies outside its list or has %u bindings\n", i,
                bindings);
      ++entriesRefused_;
      continue;
    }
    std::memcpy(raw, at, ExecutionEntryBytes(bindings));
    const auto& entry = *reinterpret_cast<const Execution*>(raw);
    sSlots slots;
    bool hasReadBack = false;
    CIspOperationResKeyWexa* op = OperationOf(operations, entry.operation);
    // Bind overwrites this bank's read-back record and configDMA sets up its manager, so the bank
    // must be idle first. It can still be busy in dual mode: if entry 1 is refused, entry 2 finds
    // entry 0 in flight on bank 0.
    if (inFlight_[which]) {
      Wait(which);
    }
    // The order matters: the manager is tested before it is dereferenced, and Bind fills the slots
    // that configDMA takes.
    if (op == nullptr || managers_[which] == nullptr ||
        !Bind(entry, job, ioCount, slots, readBacks_[which], hasReadBack) ||
        !op->configDMA(*managers_[which], slots.list, entry.bindingCount)) {
      ++entriesRefused_;
      continue;
    }
    // The record is a member, not a local, because it is read when the operation completes,
    // possibly after this iteration has ended.
    const uintptr_t readBack = hasReadBack ? reinterpret_cast<uintptr_t>(&readBacks_[which]) : 0;
    if (client_->StartAnOperatoin(op, managerIndexes_[which],
                                  static_cast<uint32_t>(semaphores_[which]), readBack, 0,
                                  kFirstQueue, false) != 0) {
      VRM_ERROR("GPVis: execution entry %u was not started\n", i);
      ++entriesRefused_;
      continue;
    }
    // Set only after a successful start; waiting for an operation that never started would block
    // forever.
    inFlight_[which] = true;
    ++operationsRun_;
    // In dual mode the new operation overlaps the previous one. With three entries, 0 starts on
    // bank 0, 1 starts on bank 1 and then 0 is awaited, 2 starts on bank 0 and then 1 is awaited.
    if (!dual) {
      Wait(which);
    } else if (inFlight_[1 - which]) {
      Wait(1 - which);
    }
  }
  // The last operation of a dual-bank run is still in flight here, and its buffers must not be
  // passed on before it ends.
  for (uint32_t which = 0; which < 2; ++which) {
    if (inFlight_[which]) {
      Wait(which);
    }
  }
}

// There is no timeout, so call it only while inFlight_[which] is set.
void CIspEngineAgentVisionWexa::Wait(uint32_t which) {
  vrm::os::SemaphoreWait(semaphores_[which], vrm::kForever);
  inFlight_[which] = false;
}

// The lists go on first, then the I/O buffers five at a time; the pipe takes a reference of its own
// to each, and the agent's go with the request.
void CIspEngineAgentVisionWexa::Deliver(uint64_t channel, const sGeneralProcessRequestInfo& job) {
  const uint64_t output = OutputIndexGet(channel, 0, 0);
  // With nowhere to deliver, the request is dropped quietly; the caller still releases its
  // buffers.
  if (channel >= outChannels_ || Output(output) == nullptr) {
    return;
  }
  // Each message carries five places, with the unused ones null.
  const auto post = [&](vrm::CBuffer* const* list, uint32_t n) {
    vrm::CBuffer* places[kBuffersPerMessage] = {};
    for (uint32_t k = 0; k < n; ++k) {
      places[k] = list[k];
    }
    // The base class is named because this class's own Deliver hides it. The sequence number runs
    // on across requests and channels.
    CIOObject::Deliver(output,
                       vrm::vrmMsg::Buffers({places, kBuffersPerMessage}, nullptr, 0, sequence_++));
  };
  vrm::CBuffer* const lists[3] = {job.operationList, job.actionList, job.outputMetadata};
  post(lists, 3);
  const uint32_t ioCount = job.operationCount < kIoBuffers ? job.operationCount : kIoBuffers;
  // Twelve buffers go as 5, 5 and 2; the full sixteen as 5, 5, 5 and 1.
  for (uint32_t n = 0; n < ioCount; n += kBuffersPerMessage) {
    post(job.outputs + n, ioCount - n < kBuffersPerMessage ? ioCount - n : kBuffersPerMessage);
  }
}

// Uses the same limit on the buffer count as Deliver, so exactly the buffers offered there are
// released. The job is a copy and does not depend on the first buffer.
void CIspEngineAgentVisionWexa::ReleaseJob(vrm::CBuffer* first,
                                           const sGeneralProcessRequestInfo& job) {
  for (vrm::CBuffer* buffer : {job.operationList, job.actionList, job.outputMetadata}) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
  const uint32_t ioCount = job.operationCount < kIoBuffers ? job.operationCount : kIoBuffers;
  for (uint32_t n = 0; n < ioCount; ++n) {
    if (job.outputs[n] != nullptr) {
      job.outputs[n]->Release();
    }
  }
  first->Release();
}

// The user value is itself the semaphore, so the agent pointer is not needed. A status without the
// front-end bits signals nothing.
int CIspEngineAgentVisionWexa::ISRVisProcDoneFe(void*, uint32_t status, eHemrikInterruptSource,
                                                uint32_t, uint32_t userValue) {
  if ((status & kFrontEndDone) != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(userValue));
  }
  return 1;
}

// Works as the front-end handler does, but on the single back-end bit.
int CIspEngineAgentVisionWexa::ISRVisProcDoneBe(void*, uint32_t status, eHemrikInterruptSource,
                                                uint32_t, uint32_t userValue) {
  if ((status & kBackEndDone) != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(userValue));
  }
  return 1;
}

}  // namespace irisk
