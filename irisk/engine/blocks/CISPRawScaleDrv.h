// The base of a raw scaler's driver: the interface through which the raw-processing driver and the
// algorithm control program one of the two raw scalers at the head of the raw path.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/blocks/raw_proc_records.h"

namespace irisk {

struct sRawProcDPCSuleSettings;
namespace PDAF::ISP {
struct PDC;
}

class CISPRawScaleDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPRawScaleDrv() override = 0;

  virtual int Standby(bool on) = 0;
  virtual int IOConfig(const sRawProcIOConfig* in, const sRawProcIOConfig* out) = 0;
  virtual void DPCRegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
  virtual void DPCRegionGet(uint16_t*, uint16_t*, uint16_t*, uint16_t*) {}
  /// The static defect table's place (0: no static table).
  virtual void DPCInputStaticTableConfig(uint32_t address) = 0;
  /// Where the defect list goes (0: no output).
  virtual void DPCOutputConfig(uint32_t address) = 0;
  virtual void DPCDefectivePixelCountGet(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) = 0;
  virtual void PDCBypass(bool bypass) = 0;
  virtual bool IsPDCBypass() = 0;
  virtual void DPCDisable() = 0;
  virtual void DPCConfigSettings(const sRawProcDPCSuleSettings* settings) = 0;
  virtual void DPCConfig(const sRawProcDPCSuleConfig* config) = 0;
  virtual void SLINBypass(bool bypass) = 0;
  virtual void FPNRBypass(bool bypass) = 0;
  virtual void SlinEnable(bool enable) = 0;
  /// `count` entries of the linearisation table from `first`; the channel is not used.
  virtual void SLinMemAccess(eColorChannel channel, uint32_t* data, uint32_t first, uint32_t count,
                             bool write) = 0;
  virtual void SLinOffsetInSet(eColorChannel channel, int32_t offset) = 0;
  virtual void ZeroBiasSet(uint16_t bias) = 0;
  virtual int CheckProcessingStart() { return 0; }
  virtual void BlockInit() {}
  virtual void PDCSetFP(const PDAF::ISP::PDC& pdc) = 0;
  virtual void PDCSetConfigFP(const PDAF::ISP::PDC& pdc) = 0;
  virtual bool IsFPCEnabled() = 0;
  virtual bool IsDPCEnabled() = 0;
  virtual int PDPBypass(bool bypass) = 0;
  virtual bool IsPDPBypass() = 0;
  virtual int PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) = 0;
  virtual int PDPSetParams(const PDAF::ISP::PDP& record, int32_t xShift, int32_t yShift) = 0;
  virtual int PDPSetBlackLevel(int16_t level) = 0;
  virtual void DynamicDPCOutputConfig(bool enable, uint32_t address) = 0;
  virtual void FHSBypass(bool bypass) = 0;
  virtual void FHSConfig(uint16_t inWidth, uint16_t outWidth) = 0;
  /// The last switch is not used.
  virtual void MergeConfig(bool enable, uint32_t first0, uint32_t first1, uint32_t second0,
                           uint32_t second1, bool) = 0;
};

}  // namespace irisk
