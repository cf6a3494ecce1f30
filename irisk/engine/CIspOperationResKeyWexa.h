// The resolution-key pass: the key block's registers and its 65-entry table over six DMAs, with
// its key and its 5 x 5 responses read back into the caller's memory. One packet when the record
// asks for no table, else three: the registers, then the table's port opened at entry 0, and the
// table through it.

#pragma once

#include <cstdint>

#include "irisk/abi/general_process_operations.h"
#include "irisk/engine/CIspOperationIndexedWexa.h"

namespace irisk {

class CIspOperationResKeyWexa : public CIspOperationIndexedWexa {
 public:
  static constexpr uint32_t kImageBytes = 704;
  static constexpr uint32_t kDoneBits = 0x40000;  // data source 18
  static constexpr uint32_t kFirstQueue = 0;
  /// The DMAs of buffer slots 0 to 5; slot 6 is only where the results go.
  static constexpr uint32_t kDmas[6] = {238, 240, 239, 241, 242, 243};
  static constexpr uint32_t kReadBackSlot = 6;

  /// What the read-back writes to the caller's memory.
  struct sResult {
    uint32_t key;
    uint32_t count;
    uint16_t responses[25];  // column by column
  };

  struct RunTimeResource : sOperationResource<7> {
    int Acquire() { return sOperationResource::Acquire(ISRKeyProcDone); }
  };

  static uint32_t sharedMemorySize();
  static uint32_t GetPIOMemroySize(uint32_t* imageBytes, uint32_t* resultBytes);

  CIspOperationResKeyWexa(const char* name, vrm::CObject* parent,
                          const sCIspGeneralProcessGCPrimConf_KostrelResKey* config,
                          uint8_t* pioMemory, uint32_t pioBytes);
  ~CIspOperationResKeyWexa() override;

  void setConfig(const sCIspGeneralProcessGCPrimConf_KostrelResKey& config);
  static void resetConfig(sCIspGeneralProcessGCPrimConf_KostrelResKey& config);
  /// Applies a new record; the memory and its length are those the operation has.
  void CommonInit(const sCIspGeneralProcessGCPrimConf_KostrelResKey& config, uint8_t* memory,
                  uint32_t bytes);
  /// Runs with the first plane of each buffer in the slot that it names; the last buffer of slot
  /// 6 receives the results. 0 when done; -1, with nothing run, for a buffer that no DMA here can
  /// take.
  int Operate(RunTimeResource& resource, const sCIspBuffer* const* buffers, uint32_t count,
              int timeout = vrm::kForever);
  void ReadAllResultFromHW(uint32_t bank, void* readBack) override;
  bool configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers,
                 uint32_t count) override;
  static int ISRKeyProcDone(void* resource, uint32_t status, eHemrikInterruptSource source,
                            uint32_t requestIndex, uint32_t userValue);
};

/// Prints nothing.
inline void InfoKeyConfig(const sCIspGeneralProcessGCPrimConf_KostrelResKey&, int) {}

}  // namespace irisk
