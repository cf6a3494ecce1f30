// The register images of the face-detection banks. This generation programs the face-detection
// block through its own drivers, so the images hold nothing: Init, Destroy and the result readback
// do no work, and the two bank slots stay empty.

#pragma once

#include <cstdint>

namespace irisk {

class CIspFDRegConfig {
 public:
  static inline CIspFDRegConfig* pHWBank[2] = {nullptr, nullptr};

  virtual ~CIspFDRegConfig() = default;

  /// Programs this bank from `source`, as the engine does for section 43 of a job.
  virtual void CopySectionFrom(CIspFDRegConfig* /*source*/, uint32_t /*section*/, bool, bool,
                               bool) {}
  virtual void ReadResultFromHW(uint32_t /*section*/, uint32_t /*bank*/) {}
};

class CIspFDRegConfigWexa : public CIspFDRegConfig {
 public:
  /// Called right after CIspHWRegConfigWexa::Init, with the number of buffers.
  static void Init(uint32_t) {}
  static void Destroy() {}

  void ReadResultFromHW(uint32_t, uint32_t) override {}
};

}  // namespace irisk
