// The engine resources that one operation holds while it runs: an engine client of its own, a DMA
// manager of that client, a shared request index, the completion handlers on both source-done
// interrupts, and the semaphore that the handler signals. A kind's resource adds its buffer
// slots.
//
// Acquire and Release run on the owner's task; the client's lock guards the pools they take from.
// The done handlers run where the engine client dispatches completions, and only signal.

#pragma once

#include <cstdint>

#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspOperationWexa.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CISPLogicalDMAManagerWexa;
class CIspHWRegConfigWexa;

/// One plane of a caller's buffer, as the operations read it.
struct sCIspBuffer {
  uint64_t address;
  uint32_t reserved;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint16_t format;
  uint16_t slot;  // the operation's DMA slot that the buffer is meant for
  uint32_t padding;
};
ASSERT_OFFSET(sCIspBuffer, width, 12);
ASSERT_OFFSET(sCIspBuffer, format, 24);
ASSERT_SIZE(sCIspBuffer, 32);

class CIspOperationRuntimeResourceWexa {
 public:
  static constexpr uint32_t kNoIndex = 0xFFFFFFFF;

  CIspOperationRuntimeResourceWexa() = default;
  ~CIspOperationRuntimeResourceWexa();
  CIspOperationRuntimeResourceWexa(const CIspOperationRuntimeResourceWexa&) = delete;
  CIspOperationRuntimeResourceWexa& operator=(const CIspOperationRuntimeResourceWexa&) = delete;

  /// Takes the resources; with empty pools the resource has no manager or request image and
  /// carries kNoIndex. Returns 0.
  int Acquire(CIspEngineClient::Callback handler);
  void Release();

  /// Runs `operation` and waits for the handler's signal, for at most `timeout` ticks (kForever:
  /// without limit). A completion that came after an earlier wait ran out is taken first, so that
  /// it cannot end this one; while it has not come, nothing is started and -1 is returned. Returns
  /// 0 on completion and -1 otherwise.
  int Run(CIspOperationWexa& operation, uintptr_t readBack, uint32_t firstQueue, int timeout);

  CIspEngineClientWexa* client = nullptr;
  CISPLogicalDMAManagerWexa* manager = nullptr;
  CIspHWRegConfigWexa* requestConfig = nullptr;
  uint32_t handles[2] = {};  // on interrupt sources 68 and 67
  vrm::Semaphore completion = 0;
  uint32_t managerIndex = kNoIndex;
  uint32_t requestIndex = kNoIndex;
  /// Completions still owed by runs whose wait ran out.
  uint32_t late = 0;
  /// Where a run's results go; kept here, so that a completion after a time-out finds it.
  sCIspBuffer readBack{};
};

/// A kind's resource: its buffer slots and the list of the valid ones.
template <uint32_t kSlots>
struct sOperationResource : CIspOperationRuntimeResourceWexa {
  static constexpr uint32_t kSlotCount = kSlots;

  int Acquire(CIspEngineClient::Callback handler) {
    ClearSlots();
    return CIspOperationRuntimeResourceWexa::Acquire(handler);
  }
  void ClearSlots() {
    for (uint32_t n = 0; n < kSlots; ++n) {
      slots[n] = {};
      list[n] = nullptr;
    }
  }
  /// Fills slot `slot` from a plane; false for a slot beyond the kind's.
  bool Fill(uint32_t slot, const sCIspBuffer& plane) {
    if (slot >= kSlots) {
      return false;
    }
    slots[slot] = {.stride = plane.stride,
                   .address = plane.address,
                   .format = plane.format,
                   .width = plane.width,
                   .height = plane.height,
                   .valid = 1};
    list[slot] = &slots[slot];
    return true;
  }

  /// Clears the slots and fills them from the first plane of each buffer, by the slot that the
  /// buffer names. False for a buffer that names a slot beyond the kind's: the slot index comes
  /// from the caller's lists.
  bool FillBySlot(const sCIspBuffer* const* buffers, uint32_t count) {
    ClearSlots();
    for (uint32_t n = 0; n < count; ++n) {
      if (buffers[n] != nullptr && !Fill(buffers[n]->slot, *buffers[n])) {
        return false;
      }
    }
    return true;
  }

  CIspOperationWexa::_sBufferInfo slots[kSlots] = {};
  CIspOperationWexa::_sBufferInfo* list[kSlots] = {};
};

}  // namespace irisk
