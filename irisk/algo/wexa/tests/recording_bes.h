// The back-end scaler driver of the set-up tests: the real driver over a shadow, recording the
// calls that the set-ups make of it as text.
#pragma once

#include <string>
#include <vector>

#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"

namespace irisk::testing {

// Each override adds one line of text to calls and then passes its arguments on unchanged, so the
// shadow ends up as the real driver leaves it and a test can judge both. The override keyword
// matters here: a signature that drifted from the base would otherwise compile as a new method and
// record nothing.
class CRecordingBes : public CISPBESProcDrvWexa {
 public:
  explicit CRecordingBes(CIspHWRegConfigWexa* shadow);
  ~CRecordingBes() override;

  void SetDDAStep(uint32_t x, uint32_t y, uint32_t scaler) override;
  void SetSrcSize(uint32_t width, uint32_t height, uint32_t scaler) override;
  void SetScalerCropStart(uint32_t x, uint32_t y, uint32_t scaler) override;
  void SetOutputPictureSizeFormat(uint16_t iw, uint16_t ih, uint16_t ow, uint16_t oh,
                                  uint16_t extra, eBESProcOutputFormat format, uint8_t o1,
                                  uint8_t o2, uint8_t scaler, bool coeffs, uint8_t ignored,
                                  uint32_t dma, bool taps) override;
  void SetupWarpConfig(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t taps, uint32_t widthClass,
                       uint32_t a6, uint32_t a7, uint32_t scaler, uint32_t pass, uint32_t a10,
                       uint32_t m, uint32_t n) override;
  void SetAuxPyrProcConfig(bool on, bool second, uint32_t levels, uint32_t fourth) override;
  void SetAuxPyrProcSrcSize(uint32_t width0, uint32_t height0, uint32_t width1,
                            uint32_t height1) override;
  void AuxPyrProcSBMEnable(bool on) override;
  void AuxPyrProcHDRMaskEnable(bool on) override;
  void EnableGDC(bool on, uint32_t scaler) override;

  bool Has(const std::string& call) const;
  // In call order, duplicates included. No method here empties it, so a test that judges one
  // set-up by itself must clear it first.
  std::vector<std::string> calls;
};

}  // namespace irisk::testing
