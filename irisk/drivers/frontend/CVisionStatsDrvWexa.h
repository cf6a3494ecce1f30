// The generation-12 vision statistics block. It has no key-point detector of its own: the key-point
// operations do nothing. Each instance's sub-drivers lie at fixed offsets from its block; the
// key-point resizer and outputs reached from vision 1 are no registers of its own, and nothing
// programs them (see the register map).
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/frontend/CVisionStatsDrv.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk {

class CDMADrvWexaDst;
class CDMADrvWexaSrc;
class CPDPDrvWexa;
class CVisionResDrvWexa;

class CVisionStatsDrvWexa : public CVisionStatsDrv {
 public:
  CVisionStatsDrvWexa(const char* name, vrm::CObject* parent, uint64_t bank0Base,
                      uint64_t bank1Base);
  ~CVisionStatsDrvWexa() override;

  /// The input DMA's pixel scale and offset to (0, 0), on.
  int Reset() override;
  int Standby(bool) override { return 1; }
  /// Also for the DMAs and resizers; the PDP keeps its bank.
  void RegisterBankSelect(eRegisterBankSelection bank) override;

  CDMADrv* DMADrvGet(uint32_t index) override;
  CDMADrv* InputDMADrvGet() override;
  /// The resizer's output, through which the frame's picture leaves the block.
  CDMADrv* OutputDMADrvGet() override;
  CDMADrvWexaDst* ResizerOutputDMAGet() const { return pipe0ResOut_; }
  CVisionResDrvWexa* ResizerGet() const { return pipe0Res_; }
  CPDPDrvWexa* PDPDrvGet() const { return pdp_; }

  int InputConfig(const sVisionDrvIOConfig&) override { return 0; }
  /// The input DMA and size, and the input-select register `selector` (1, else 0).
  virtual int InputConfig(const sVisionDrvIOConfig* config, eVisionDrvConfigInSel selection,
                          uint8_t selector);
  int PreProcessingConfig(eVisionDrvPreInputPixType type, eVisionDrvPreDownSize size) override;
  virtual int PreProcessingSubsampleFactorSet(uint8_t first, uint8_t second, bool enable);
  int PreProcessingOffsetSet(uint16_t a, uint16_t b) override;
  int PreProcessingLumaCoeffSet(uint8_t a, uint8_t b, uint8_t c) override;
  int DecimationConfig(uint32_t, uint32_t) override { return 0; }
  int GlobalLutConfig(bool enable) override;

  /// The table accesses move at most the entries that each memory holds.
  int GlobalLutMemAccess(uint16_t* values, uint8_t start, uint8_t count, bool write) override;
  int YGOCEnable(bool enable) override;
  int YGOCConfig(uint16_t a, uint8_t b, uint32_t c, uint32_t d, uint16_t e, uint16_t f) override;
  int RVCEnable(bool enable) override;
  int RVCRadScaleSet(uint8_t scale) override;
  int RVCConfig(uint8_t a, uint8_t b, uint16_t c, uint16_t d) override;
  int RVCRadGainMemAccess(uint16_t* values, uint16_t start, uint16_t count, bool write) override;
  int VNFConfig(uint8_t mode, bool first, bool second, bool third) override;
  int VNFParamSet(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f) override;
  // These three always start at the table's first entry.
  int VNFStdYLutAccess(uint16_t* values, uint8_t, uint8_t count, bool write) override;
  int VNFDotDetectLutAccess(uint16_t* values, uint8_t, uint8_t count, bool write) override;
  int VNFYCoeffAccess(uint32_t* values, uint8_t, uint8_t count, bool write) override;
  virtual int VNFEnable(bool enable);
  virtual int DPREnable(bool enable);
  virtual int MMSEnable(bool enable);
  virtual int PDPEnable(bool enable);
  virtual int PDPSetParams(const PDAF::ISP::PDP& pdp, int dx, int dy);
  virtual int PDPSetBlackLevel(int16_t level);

  int KeyDetectionEnable(bool) override { return 0; }
  int KeyDetectionConfig(uint8_t, bool, int8_t) override { return 0; }
  int KeyDetectRegionSet(const sBTRect*) override { return 0; }
  int KeyDetectRegionGet(sBTRect*) override { return 0; }
  int KeyDetectThresholdSet(const uint16_t*) override { return 0; }
  int KeyDetectThresholdGet(uint16_t*) override { return 0; }
  int NumKeyFoundGet(uint32_t*) override { return 0; }
  int NumResponsesClippedGet(uint32_t*) override { return 0; }
  int KeyOutShiftSet(uint8_t) override { return 0; }
  int KeyOutMaxSet(uint32_t) override { return 0; }
  int KeyLineMaxSet(uint16_t) override { return 0; }
  int KeyDMACountGet(uint32_t*) override { return 0; }
  int KeyOutDMAEnable(bool) override { return 0; }
  int KeyOutDMAConfig(void*, uint32_t) override { return 0; }

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  CDMADrvWexaSrc* dmaIn_;
  CDMADrvWexaDst* dmaOut_;
  CDMADrvWexaDst* pipe0ResOut_;
  CDMADrvWexaDst* keyResOut_;
  CVisionResDrvWexa* pipe0Res_;
  CVisionResDrvWexa* keyRes_;
  CPDPDrvWexa* pdp_;
};

}  // namespace irisk
