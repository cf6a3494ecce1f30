// The generation-12 vision drivers in a channel's register shadow: the vision statistics block
// (section 44) with its two resizers, its key-point detector (section 46) and a hue-map
// sub-driver. All are plain register setters; none writes anything at construction or Reset.
//
// Called on the algorithm control's task only; the register image is the state.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPVisionDetKeyDrv.h"
#include "irisk/engine/blocks/CISPVisionResDrv.h"
#include "irisk/engine/blocks/CISPVisionStatsDrv.h"

namespace irisk {

class CIspHWRegConfigWexa;
class CISPHueMapDrvWexa;

/// One resizer, addressed from its block offset.
class CISPVisionResDrvWexa : public CISPVisionResDrv {
 public:
  CISPVisionResDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config,
                       uint32_t block);
  ~CISPVisionResDrvWexa() override;

  int Reset() override { return 0; }
  int SetSrcSize(uint32_t width, uint16_t height) override;
  /// Single precision, rounded half away from zero; a zero crop or output size gives zero steps
  /// and zero inverse steps.
  int SetupRes(float x, float y, float cropWidth, float cropHeight, uint32_t outWidth,
               uint32_t outHeight) override;
  int SetupRes(uint32_t startX8, uint32_t startY8, uint32_t stepX, uint32_t stepY,
               uint32_t invStepX, uint32_t invStepY, uint32_t outWidth,
               uint32_t outHeight) override;
  int Enable(bool on) override;
  int SetResMode(_eVisionResMode first, _eVisionResMode second) override;

  uint32_t Block() const { return block_; }
  uint32_t SectionId() const { return sectionId_; }

 private:
  CIspHWRegConfigWexa* regConfig_;
  uint32_t sectionId_;
  uint32_t block_;
};

/// The key-point detector, addressed from its block offset; its output DMA registers and a second
/// source-size word lie outside the block.
class CISPVisionDetKeyDrvWexa : public CISPVisionDetKeyDrv {
 public:
  CISPVisionDetKeyDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config,
                          uint32_t block);
  ~CISPVisionDetKeyDrvWexa() override;

  int Reset() override { return 0; }
  int Enable(bool on) override;
  int BypassGlobalLut(bool bypass) override;
  int KeyDetectionConfig(eDetKeyDrvKeyMode mode, eDetKeyDrvKeyNonMaxSuppressMode suppress,
                         int8_t value) override;
  int SetSubSample(eDetKeyDrvDecSubSampFactor factor) override;
  int GlobalLutMemAccess(uint8_t* values, uint8_t first, uint8_t count, bool write) override;
  int SrcFrameSet(uint32_t width, uint32_t height) override;
  int DetectRegionSet(uint16_t startX, uint16_t startY, uint16_t sizeX, uint16_t sizeY) override;
  int DetectThresholdSet(const uint16_t (*thresholds)[kThresholdRows]) override;
  int KeyOutShiftSet(uint8_t shift) override;
  int KeyOutMaxSet(uint32_t maximum) override;
  int KeyLineMaxSet(uint32_t maximum) override;
  int KeyOutDMAEnable(bool on) override;
  int KeyOutDMAConfig(void* address) override;
  int ParedGridEnable(bool on) override;
  int ParedGridRegionSet(uint16_t startX, uint16_t startY, uint16_t width, uint16_t height,
                         uint16_t columns, uint16_t rows) override;

  uint32_t Block() const { return block_; }
  uint32_t SectionId() const { return sectionId_; }

 private:
  CIspHWRegConfigWexa* regConfig_;
  uint32_t sectionId_;
  uint32_t block_;
};

class CISPVisionStatsDrvWexa : public CISPVisionStatsDrv {
 public:
  static constexpr uint32_t kSectionLookup = 0x78000;
  static constexpr uint32_t kPipe0ResBlock = 0x783E4;
  static constexpr uint32_t kKeyResBlock = 0x8012C;
  static constexpr uint32_t kDetKeyBlock = 0x80020;
  static constexpr uint32_t kHueMapBlock = 0x8000;

  /// Makes the two resizers, the key-point detector and the hue map; writes nothing.
  CISPVisionStatsDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config);
  ~CISPVisionStatsDrvWexa() override;

  int Reset() override { return 0; }
  int InputConfig(const sVisionDrvIOConfig* config) override;
  int PDPEnable(bool on) override;
  int VNFEnable(bool on) override;
  int MMSEnable(bool on) override;
  int PreProcessingScaleFactorSet(uint8_t horizontal, uint8_t vertical) override;
  int PreProcessingConfig(eVisionDrvPreInputPixType pixelType, eVisionDrvPreDownSize downSize,
                          bool on) override;
  int PreProcessingOffsetSet(uint16_t a, uint16_t b) override;
  int PreProcessingLumaCoeffSet(uint8_t r, uint8_t g, uint8_t b) override;
  int GlobalLutConfig(bool on) override;
  int GlobalLutMemAccess(uint8_t* values, uint8_t first, uint8_t count, bool write) override;
  int SetPipe0SrcFrame(uint32_t width, uint32_t height) override;

  CISPVisionResDrvWexa* Pipe0ResGet() const { return pipe0Res_; }
  CISPVisionResDrvWexa* KeyResGet() const { return keyRes_; }
  CISPVisionDetKeyDrvWexa* DetKeyGet() const { return detKey_; }
  /// The hue-map stage, as a sub-driver over the image at 0x8000.
  CISPHueMapDrvWexa* HueMapGet() const { return hueMap_; }
  uint32_t SectionId() const { return sectionId_; }

 private:
  CIspHWRegConfigWexa* regConfig_;
  uint32_t sectionId_;
  CISPVisionResDrvWexa* pipe0Res_ = nullptr;
  CISPVisionResDrvWexa* keyRes_ = nullptr;
  CISPVisionDetKeyDrvWexa* detKey_ = nullptr;
  CISPHueMapDrvWexa* hueMap_ = nullptr;
};

}  // namespace irisk
