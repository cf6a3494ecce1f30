// The generation-12 focus-statistics front (AFE processing) of one of the two front-end instances:
// its input and crop, its phase-detection pixel block (PDP), its level stage (a gain-offset-clip
// block) and its phase-detection front end (FPX, FPC and the focus engine), and the DMA that writes
// the focus engine's output. One per-frame record programs all of them.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/records/pdaf_isp.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CAFEDrvWexa;
class CGOCDrvWexa;
class CPDPDrvWexa;

class CAFEProcDrvWexa : public CDeviceDriver {
 public:
  /// `instance` 0 or 1 and `bank` 0 to 2 choose the block; anything else stops the firmware.
  CAFEProcDrvWexa(const char* name, vrm::CObject* parent, uint32_t instance, uint32_t bank);
  ~CAFEProcDrvWexa() override;

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  virtual int SetInput(uint32_t select, uint32_t mode, uint32_t width, uint32_t height);
  virtual int SetCrop(uint32_t x, uint32_t y, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                      bool flag);
  /// The pass-through: a fixed crop and region, every stage bypassed, no output.
  virtual int Bypass(uint32_t select, uint32_t mode, uint32_t width, uint32_t height);
  virtual int SetFPXTables(const PDAF::ISP::FPX& fpx);
  /// Programs every stage from `params`. The focus engine's output goes to `buffer` only when the
  /// engine runs, its output size is not 0 and the buffer holds it; `outputReady` says whether.
  virtual int Setup(const PDAF::ISP::AFEProc& params, vrm::CBuffer* buffer, bool* outputReady,
                    bool loadTables);
  virtual int AFEDMAEnable(bool enable);
  virtual int AFEDMASetByteSize(uint32_t bytes);
  virtual int AFEDMASetDataPointer(const void* address);

  CPDPDrvWexa* PDPDrvGet() const { return pdp_; }
  CGOCDrvWexa* GOCDrvGet() const { return goc_; }
  CAFEDrvWexa* AFEDrvGet() const { return afe_; }

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
  base::RegisterBlock Dma() const { return base::RegisterBlock(dmaBase_); }
  void ProgramLevelStage(const PDAF::ISP::AFEProc& params);
  void ProgramEngine(const PDAF::ISP::AFEProc& params, bool loadTables);

  CPDPDrvWexa* pdp_;
  CGOCDrvWexa* goc_;
  CAFEDrvWexa* afe_;
  uint64_t dmaBase_;
};

}  // namespace irisk
