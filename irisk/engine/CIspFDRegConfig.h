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
};

class CIspFDRegConfigWexa : public CIspFDRegConfig {
 public:
  /// Called right after CIspHWRegConfigWexa::Init, with the number of buffers.
  static void Init(uint32_t) {}
  static void Destroy() {}

  void ReadResultFromHW(uint32_t, uint32_t) {}
};

}  // namespace irisk
