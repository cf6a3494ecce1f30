// What the correlation and resolution-key passes share: buffers that name their DMA slot and give
// their format in the callers' numbering, a bounded or unbounded wait, and a done handler that
// signals on the pass's own data source.

#pragma once

#include <cstdint>
#include <span>

#include "irisk/engine/CIspOperationRuntimeResourceWexa.h"
#include "irisk/engine/CIspOperationWexa.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CIspOperationIndexedWexa : public CIspOperationWexa {
 public:
  using CIspOperationWexa::CIspOperationWexa;

  /// False when a buffer was refused; the refused DMAs are left disabled.
  virtual bool configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers,
                         uint32_t count) = 0;

  void PrepareHook() override {}
  void PrepareDMANew(CISPLogicalDMAManagerWexa* manager, _sBufferInfo** buffers, uint32_t count,
                     bool) override {
    configDMA(*manager, buffers, count);
  }
  uint32_t PrepareDMANewSupport() override { return 0; }

 protected:
  /// The DMAs of slots 0 onwards; the slot `lineSlot` reads its buffer as one line.
  bool DmasProgramIndexed(CISPLogicalDMAManagerWexa& manager, std::span<const uint32_t> dmas,
                          _sBufferInfo** buffers, uint32_t count, uint32_t lineSlot,
                          eLine line) const;
  /// Fills the slots, programs the DMAs and runs, waiting at most `timeout` ticks for the end; -1,
  /// with nothing run, when a buffer is refused or the resource has no DMA manager, and -1 when
  /// the wait ran out.
  template <uint32_t kSlots>
  int OperateIndexed(sOperationResource<kSlots>& resource, const sCIspBuffer* const* buffers,
                     uint32_t count, uint32_t dmaCount, uintptr_t readBack, uint32_t firstQueue,
                     int timeout) {
    if (resource.manager == nullptr || !resource.FillBySlot(buffers, count) ||
        !configDMA(*resource.manager, resource.list, dmaCount)) {
      Refused();
      return -1;
    }
    return resource.Run(*this, readBack, firstQueue, timeout);
  }
  static int SignalOnBits(uint32_t status, uint32_t bits, uint32_t userValue) {
    if ((status & bits) != 0) {
      vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(userValue));
    }
    return 1;
  }

 private:
  void Refused() const;
};

}  // namespace irisk
