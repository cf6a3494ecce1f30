// The key-point detector's driver interface: detection mode, region and thresholds, sub-sampling,
// its global look-up table, the pared grid and the key-point output DMA.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

/// Detection modes 0 to 3.
enum eDetKeyDrvKeyMode : uint32_t {};
/// Non-maximum suppression: 0 off, 1 on.
enum eDetKeyDrvKeyNonMaxSuppressMode : uint32_t {};
/// Decimation sub-sample factors 0 to 3.
enum eDetKeyDrvDecSubSampFactor : uint32_t {};

class CISPVisionDetKeyDrv : public CISPDriver {
 public:
  static constexpr uint32_t kThresholdRows = 5;

  using CISPDriver::CISPDriver;
  ~CISPVisionDetKeyDrv() override = 0;

  virtual int Enable(bool on) = 0;
  virtual int BypassGlobalLut(bool bypass) = 0;
  /// A mode outside 0-3 keeps the mode bits; a suppression outside 0-1 keeps its bit.
  virtual int KeyDetectionConfig(eDetKeyDrvKeyMode mode, eDetKeyDrvKeyNonMaxSuppressMode suppress,
                                 int8_t value) = 0;
  /// A factor outside 0-3 changes nothing.
  virtual int SetSubSample(eDetKeyDrvDecSubSampFactor factor) = 0;
  virtual int GlobalLutMemAccess(uint8_t* values, uint8_t first, uint8_t count, bool write) = 0;
  virtual int SrcFrameSet(uint32_t width, uint32_t height) = 0;
  virtual int DetectRegionSet(uint16_t startX, uint16_t startY, uint16_t sizeX, uint16_t sizeY) = 0;
  /// Five rows of five thresholds.
  virtual int DetectThresholdSet(const uint16_t (*thresholds)[kThresholdRows]) = 0;
  virtual int KeyOutShiftSet(uint8_t shift) = 0;
  virtual int KeyOutMaxSet(uint32_t maximum) = 0;
  virtual int KeyLineMaxSet(uint32_t maximum) = 0;
  virtual int KeyOutDMAEnable(bool on) = 0;
  /// The key-point buffer's address; the register keeps its own low six bits.
  virtual int KeyOutDMAConfig(void* address) = 0;
  virtual int ParedGridEnable(bool on) = 0;
  virtual int ParedGridRegionSet(uint16_t startX, uint16_t startY, uint16_t width, uint16_t height,
                                 uint16_t columns, uint16_t rows) = 0;
};

inline CISPVisionDetKeyDrv::~CISPVisionDetKeyDrv() = default;

}  // namespace irisk
