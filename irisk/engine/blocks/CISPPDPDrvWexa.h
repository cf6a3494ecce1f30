// The generation-12 phase-detection processor driver: one processor's registers and look-up table
// in a register shadow, from a record that the phase-detection library computes. The vision pipes'
// pass makes one over pipe 1.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

class CIspHWRegConfigWexa;

class CISPPDPDrvWexa : public CISPPDPDrv {
 public:
  static constexpr uint32_t kPositions = 16;

  /// Does not reset the block.
  CISPPDPDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config,
                 uint32_t section, uint32_t blockOffset);
  ~CISPPDPDrvWexa() override;

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  /// Bit 0 of the control word, as given: 1 bypasses.
  int PDPBypass(bool bypass) override;
  bool IsPDPBypass() override;
  /// Generates the record with the phase-detection library and programs it unshifted.
  int PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) override;
  /// The record's words, its positions moved by (xShift, yShift) modulo 8192, and its table when
  /// the block is one of the six that have one. The record's four tables go where the hardware
  /// keeps them, 0x400 words apart.
  int PDPSetParams(const PDAF::ISP::PDP& record, int xShift, int yShift) override;
  int PDPSetBlackLevel(int16_t level) override;

  uint32_t BlockOffset() const { return blockOffset_; }

 private:
  uint32_t Read(uint32_t word) const;
  void Write(uint32_t word, uint32_t value) const;

  CIspHWRegConfigWexa* config_;
  uint32_t sectionId_;
  PDAF::ISP::PDP pdp_{};
  uint32_t blockOffset_;
  /// The block's look-up table, or none.
  uint32_t table_;
  /// The four tables laid out as the hardware holds them, the gaps between them zero; made at
  /// construction for a block that has a table.
  uint32_t* layout_ = nullptr;
};

}  // namespace irisk
