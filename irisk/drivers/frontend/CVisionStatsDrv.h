// The vision statistics block: the input DMA, two resizers and their output DMAs, a PDP sub-block,
// and the pre-processing, global look-up table, Y gain-offset-clip, radial vignetting correction
// (RVC), vision noise filter (VNF), MMS and defective-pixel replacement stages. This is the
// generation-neutral interface; the key-point operations belong to blocks that detect key points.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

class CDMADrv;

/// A frame as the vision block reads it: its size, then the fields of the frame's mode word that
/// the vision resize hands on, in this order.
struct sVisionDrvIOConfig {
  uint16_t width;
  uint16_t height;
  // The frame's mode-word fields, as the frame's format word holds them.
  uint8_t depth;        // the sensor's first-pixel type; bits 0-1 are the block's input depth
  uint8_t formatIndex;  // the raw pixel format index: the input DMA's format, by the table of
                        // CVisionStatsDrvWexa::InputConfig
  uint8_t packType;     // the raw data's packing, eFEPixelPackType
  uint8_t fromHost;     // the frame's metadata came from the host; the block reads nothing of it
  uint8_t bayerOrder;   // the block reads nothing of it
};

enum eVisionDrvConfigInSel : uint32_t {};
enum eVisionDrvPreInputPixType : uint32_t {};
enum eVisionDrvPreDownSize : uint32_t {};

class CVisionStatsDrv : public CDeviceDriver {
 public:
  using CDeviceDriver::CDeviceDriver;

  /// 0 the input DMA, 1 the output DMA; any other index stops the firmware.
  virtual CDMADrv* DMADrvGet(uint32_t index) = 0;
  virtual CDMADrv* InputDMADrvGet() = 0;
  virtual CDMADrv* OutputDMADrvGet() = 0;

  virtual int InputConfig(const sVisionDrvIOConfig& config) = 0;
  virtual int PreProcessingConfig(eVisionDrvPreInputPixType type, eVisionDrvPreDownSize size) = 0;
  virtual int PreProcessingOffsetSet(uint16_t a, uint16_t b) = 0;
  virtual int PreProcessingLumaCoeffSet(uint8_t a, uint8_t b, uint8_t c) = 0;
  virtual int DecimationConfig(uint32_t horizontal, uint32_t vertical) = 0;
  virtual int GlobalLutConfig(bool enable) = 0;
  virtual void Spare() {}

  virtual int GlobalLutMemAccess(uint16_t*, uint8_t, uint8_t, bool) { return 0; }
  virtual int YGOCEnable(bool) { return 0; }
  virtual int YGOCConfig(uint16_t, uint8_t, uint32_t, uint32_t, uint16_t, uint16_t) { return 0; }
  virtual int RVCEnable(bool) { return 0; }
  virtual int RVCRadScaleSet(uint8_t) { return 0; }
  virtual int RVCConfig(uint8_t, uint8_t, uint16_t, uint16_t) { return 0; }
  virtual int RVCRadGainMemAccess(uint16_t*, uint16_t, uint16_t, bool) { return 0; }
  virtual int VNFConfig(uint8_t, bool, bool, bool) { return 0; }
  virtual int VNFParamSet(uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
  virtual int VNFStdYLutAccess(uint16_t*, uint8_t, uint8_t, bool) { return 0; }
  virtual int VNFDotDetectLutAccess(uint16_t*, uint8_t, uint8_t, bool) { return 0; }
  virtual int VNFYCoeffAccess(uint32_t*, uint8_t, uint8_t, bool) { return 0; }

  virtual int KeyDetectionEnable(bool enable) = 0;
  virtual int KeyDetectionConfig(uint8_t mode, bool suppression, int8_t value) = 0;
  virtual int KeyDetectRegionSet(const sBTRect* region) = 0;
  virtual int KeyDetectRegionGet(sBTRect* region) = 0;
  virtual int KeyDetectThresholdSet(const uint16_t* thresholds) = 0;
  virtual int KeyDetectThresholdGet(uint16_t* thresholds) = 0;
  virtual int NumKeyFoundGet(uint32_t* count) = 0;
  virtual int NumResponsesClippedGet(uint32_t* count) = 0;
  virtual int KeyOutShiftSet(uint8_t shift) = 0;
  virtual int KeyOutMaxSet(uint32_t maximum) = 0;
  virtual int KeyLineMaxSet(uint16_t maximum) = 0;
  virtual int KeyDMACountGet(uint32_t* count) = 0;
  virtual int KeyOutDMAEnable(bool enable) = 0;
  virtual int KeyOutDMAConfig(void* address, uint32_t bytes) = 0;
};

}  // namespace irisk
