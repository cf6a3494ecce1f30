// The normalised-cross-correlation pass: the correlation block's registers and its two tables,
// over four DMAs, without a read-back. Five packets: 51 registers, then for each table its three
// control words and its data, through the table's port.

#pragma once

#include <cstdint>

#include "irisk/abi/general_process_operations.h"
#include "irisk/engine/CIspOperationIndexedWexa.h"

namespace irisk {

class CIspOperationNccWexa : public CIspOperationIndexedWexa {
 public:
  static constexpr uint32_t kDoneBits = 0x200000;  // data source 21
  static constexpr uint32_t kFirstQueue = 0;
  static constexpr uint32_t kDmas[4] = {250, 251, 252, 253};

  struct RunTimeResource : sOperationResource<4> {
    int Acquire() { return sOperationResource::Acquire(ISRNccProcDone); }
  };

  /// The PIO memory that the caller allocates.
  static uint32_t sharedMemorySize();

  CIspOperationNccWexa(const char* name, vrm::CObject* parent,
                       const sCIspGeneralProcessGCPrimConf_NCC* config, uint8_t* pioMemory,
                       uint32_t pioBytes);
  ~CIspOperationNccWexa() override;

  void setConfig(const sCIspGeneralProcessGCPrimConf_NCC& config);
  static void resetConfig(sCIspGeneralProcessGCPrimConf_NCC& config);
  /// Runs with the first plane of each buffer in the slot that it names, and waits for the end.
  /// 0 when done; -1, with nothing run, for a buffer that no DMA here can take.
  int Operate(RunTimeResource& resource, const sCIspBuffer* const* buffers, uint32_t count,
              int timeout = vrm::kForever);
  bool configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers,
                 uint32_t count) override;
  static int ISRNccProcDone(void* resource, uint32_t status, eHemrikInterruptSource source,
                            uint32_t requestIndex, uint32_t userValue);
};

}  // namespace irisk
