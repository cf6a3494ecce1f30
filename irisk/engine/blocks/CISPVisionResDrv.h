// A vision resizer's driver interface: a crop of its source scaled to an output size, with
// 1/8-pixel start offsets and 16.16 steps and inverse steps.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

class CISPVisionResDrv : public CISPDriver {
 public:
  /// One bit per direction; the block reads only bit 0.
  enum _eVisionResMode : uint32_t {};

  using CISPDriver::CISPDriver;
  ~CISPVisionResDrv() override = 0;

  virtual int SetSrcSize(uint32_t width, uint16_t height) = 0;
  /// The crop (x, y, width, height) of the source scaled to the output size.
  virtual int SetupRes(float x, float y, float cropWidth, float cropHeight, uint32_t outWidth,
                       uint32_t outHeight) = 0;
  /// The same registers from their values: starts in 1/8 pixel, steps and inverses in 16.16.
  virtual int SetupRes(uint32_t startX8, uint32_t startY8, uint32_t stepX, uint32_t stepY,
                       uint32_t invStepX, uint32_t invStepY, uint32_t outWidth,
                       uint32_t outHeight) = 0;
  virtual int Enable(bool on) = 0;
  /// Does nothing here.
  virtual int SetResMode(_eVisionResMode, _eVisionResMode) { return 0; }
};

inline CISPVisionResDrv::~CISPVisionResDrv() = default;

}  // namespace irisk
