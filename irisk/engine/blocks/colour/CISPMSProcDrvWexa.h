// The generation-12 multi-scale processing driver: the pyramid stage, the multi-scale multi-band
// noise reduction with its two converters, per-scale kernels and inverse-deviation tables, and the
// SBS and SBM stages (sections 31 and 32). One per-frame computation, MsMBNRSetup, derives the
// noise-reduction programming from the sensor's noise model.
//
// Called on the algorithm control's task only; the register image is the state.

#pragma once

#include <cstdint>
#include <span>

#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

class CIspHWRegConfigWexa;
struct sMetaData;

struct sMsProcConfig {
  uint32_t mode;  // 2 bits
};
/// Four 2-bit values.
struct sMsProcMsPYRConfig {
  uint8_t p[4];
};
/// m0-m4 and m7-m11 are switches, m5 a 3-bit value, m6 an 8-bit value.
struct sMsProcMsMBNRConfig {
  uint8_t m[12];
};
struct sMsProcMsSBSConfig {
  uint8_t value;
  uint8_t on;
};
struct sMsProcMsSBMConfig {
  uint8_t value;
};

class CISPMSProcDrvWexa : public CISPDriver {
 public:
  static constexpr uint32_t kSectionLookup = 0x54000;
  static constexpr uint32_t kScales = 5;

  /// (register, value) pairs of the block's reset data that a build may supply: the hardware's
  /// own set is not part of this tree, so none by default, and nothing depends on their contents.
  static inline std::span<const uint32_t> suppliedDefaults{};

  /// Resets the block.
  CISPMSProcDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config);
  ~CISPMSProcDrvWexa() override;

  /// The block's default pairs: all but the registers that the setters own.
  int Reset() override;
  virtual int SetMsProcSrcFrame(uint32_t width, uint32_t height);
  virtual int SetMsProcConfig(const sMsProcConfig& config);
  /// Each configuration setter writes its whole word: the record's fields and the bypass bit.
  virtual int SetMsProcMsPYRConfig(const sMsProcMsPYRConfig& config, bool bypass);
  virtual int MsProcMsPYRBypass(bool bypass);
  virtual int SetMsProcMsMBNRConfig(const sMsProcMsMBNRConfig& config, bool bypass);
  virtual int MsProcMsMBNRBypass(bool bypass);
  virtual int SetMsProcMsSBSConfig(const sMsProcMsSBSConfig& config, bool bypass);
  virtual int MsProcMsSBSBypass(bool bypass);
  virtual int SetMsProcMsSBMConfig(const sMsProcMsSBMConfig& config, bool bypass);
  virtual int MsProcMsSBMBypass(bool bypass);
  /// One frame's noise reduction: the noise table from the frame's noise model, the per-scale
  /// kernels of the two strengths (five entries each, 1/128 units) and the sensor constants.
  /// `flagA` and `flagB` do not change the result.
  virtual int MsMBNRSetup(const sMetaData* meta, uint16_t strength,
                          const uint16_t kernelStrength1[kScales],
                          const uint16_t kernelStrength2[kScales], float strengthScale,
                          float gainDivisor, uint8_t mode, uint16_t value1, uint16_t value2,
                          bool flagA, bool flagB);
  virtual int MsMBNROptCenterSet(uint32_t x, uint32_t y);
  virtual int MsProcMsMBNRCSC1CoeffSet(const int16_t coefficients[9]);
  virtual int MsProcMsMBNRCSC2CoeffSet(const int16_t coefficients[9]);
  /// The fixed inverse-deviation scale tables; the argument does not change them.
  virtual int MsMBNRInvStdScaleSetup(float scale);

  uint32_t SectionId() const { return sectionId_; }

 private:
  CIspHWRegConfigWexa* regConfig_;
  uint32_t sectionId_;
};

}  // namespace irisk
