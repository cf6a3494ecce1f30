// The generation-12 sideband channels, which carry a sensor's embedded and non-image data: five
// inputs, each with a destination register, and five outputs, each with its own write DMA. Input
// k raises interrupt source 8 + 2k of the top-level block, and output k source 9 + 2k.

#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/frontend/CSideBandDrv.h"

namespace irisk {

inline constexpr uint32_t kSideBandChannels = 5;

/// An index outside 0-4 has no registers: every operation then does nothing and answers 1.
class CSideBandInDrvWexa : public CSideBandInDrv {
 public:
  CSideBandInDrvWexa(const char* name, vrm::CObject* parent, uint64_t index);

  int Reset() override;
  int StreamIDSelect(bool enable, uint8_t slot, uint8_t id,
                     eSBDataDestination destination) override;
  int Destination(eSBDataDestination destination) override;
  int Go() override;
  int Enable(bool enable) override;

 private:
  bool HasRegisters() const { return registerBase_ != 0; }
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  base::Register32 destinationRegister_{0};
};

/// A destination outside 0-4 has no registers: every operation then does nothing and answers 1.
class CSideBandOutDrvWexa : public CSideBandOutDrv {
 public:
  CSideBandOutDrvWexa(const char* name, vrm::CObject* parent, eSBDataDestination destination);

  int Reset() override;
  int StreamSize(uint64_t bytes) override;
  void UpdateBandwidth(uint32_t first, uint32_t second) override;
  int QChainSet(uint32_t chain) override;
  int OutputDMAConfig(void* address, uint32_t bytes) override;
  int OutputDMAEnable(bool enable) override;
  int Enable(bool enable) override;

 private:
  bool HasRegisters() const { return registerBase_ != 0; }
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  uint64_t dmaBase_ = 0;
};

}  // namespace irisk
