// The depth engine's driver: it prepares an engine configuration (a depth configuration preset
// turned into a register image by the register update) and carries the image into the engine by
// one PIO DMA transfer, programs the per-frame read and write DMA channels, starts the engine
// and reads back its status, counters and geometry. It also gives the depth filter its aligned
// work buffers. Every operation runs on the depth filter's task but StoreRMADoneStatus and
// DMAResetStatus (the filter's interrupt handlers) and PCEPIOCompleteCmd (the PIO completion).
#pragma once

#include <cstdint>

#include "irisk/abi/depth_calibration.h"
#include "irisk/abi/depth_config.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/depth_types.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBuffer;
}  // namespace vrm

namespace irisk {

class CIspHwResourceServiceWexa;

/// The engine's main register window; a second one at 0x2_2BA4_0000 only takes tunables.
inline constexpr uint64_t kDrusaWindow = 0x2'2BA0'0000;
inline constexpr uint64_t kDrusaTunableWindow = 0x2'2BA4'0000;
/// The PIO DMA's base 1 lands this far into the ISP register space, on the depth window.
inline constexpr uint64_t kIspRegisterSpace = 0x2'2B80'0000;

class CPDEDrv : public CDeviceDriver {
 public:
  CPDEDrv(const char* name, vrm::CObject* parent, uint64_t registerWindow);
  ~CPDEDrv() override;

  int Reset() override;
  int Standby(bool enter) override;

  /// Shared memory of `size` bytes at a multiple of `alignment`; null when none can be had.
  void* allocateAligneddMem(unsigned long size, unsigned long alignment);
  void aligned_free(void* block);

  // Configuration. A build that fails is never copied into the engine.

  unsigned PrepareCfgWexa(const sCIspCmdChDrusaCalibration& calibration, eCPDERegsType type,
                          unsigned variant, unsigned width, unsigned height, bool defaultCrop,
                          short s1, short s2, short cropSrcWidth, short cropSrcHeight,
                          bool buildAndCache);
  unsigned PrepareCfg(const sCIspCmdChDrusaCalibration& calibration, eCPDERegsType type,
                      unsigned variant, unsigned width, unsigned height, bool defaultCrop, short s1,
                      short s2, short cropSrcWidth, short cropSrcHeight);
  unsigned SetDepthScaleCrop(const sCIspCmdChDrusaCalibration& calibration, eCPDERegsType type,
                             unsigned width, unsigned height, bool cropValid, short cropStartX,
                             short cropStartY, short cropEndX, short cropEndY);
  void SetSplitPDMode(unsigned width, unsigned height, unsigned stride64, bool ignored,
                      unsigned drTop0, unsigned drTop1, bool everySecondLine);
  bool SetInputFormat(unsigned pixelFormat, unsigned packing, unsigned stride);
  void SetOutputFormatFP16(bool on);
  void SetBitExact(bool on);
  /// Copies a register image into the engine and waits, a bounded time, for the copy.
  int CopyToRegsPIODMA(uint64_t registerWindow, DepthCfgPreset preset, bool fromCache);
  void SetShiftParams();
  const void* GetShiftParams() const { return &shiftParams; }
  void GetNormalizedDxToCanoncialDisparity(double* offset, double* gain);
  const PCEDepthConfig& DepthConfig() const { return depthCfg; }

  // Per-frame DMA and triggering.

  /// `length`: the bytes of the buffer at `address`, held against what the channel reads before
  /// the engine is started (ReadChannelHolds).
  void SetRMAChannel(ePDERMACh channel, uint64_t address, unsigned length);
  void SetRMAStride(ePDERMACh channel, unsigned stride);
  /// Whether the read channel, when enabled, reads by its descriptor's line count and stride no
  /// more than the buffer last given to it holds; logs it when it would read past the buffer.
  bool ReadChannelHolds(ePDERMACh channel) const;
  /// False, and nothing written, when the lines that the channel reads pass the `length` bytes
  /// of its buffer.
  bool SetRMAChannelDR(ePDERMACh channel, uint64_t address, unsigned length, unsigned stride);
  void ResetWMAChannels();
  // Each write channel is enabled only when what the engine writes through it, as its size
  // registers describe it, lies within the buffer; otherwise nothing is written and the answer is
  // false, and the caller declines the frame.
  bool SetWMAChannel(ePDEWMACh channel, vrm::CBuffer* buffer, unsigned offset);
  bool SetWMAChannelBufferTiled(ePDEWMACh channel, uint64_t address, unsigned stride,
                                unsigned length, unsigned offset);
  bool SetWMAChannelBuffer(ePDEWMACh channel, uint64_t address, unsigned stride, unsigned length,
                           unsigned offset);
  bool setMemForOutputTileWma(ePDEWMACh channel, uint64_t address, unsigned length);
  void DMATrigger(ePDERMACh channel);
  void DMAResetStatus();
  void StoreRMADoneStatus();
  const uint32_t* RMADoneStatus() const { return rmaDoneStatus; }
  void ReleaseHW() {}
  void GDRSetRMAChannel(eGDRRMACh channel, uint64_t address, unsigned ignored);
  void GDRSetWMAChannel(eGDRWMACh channel, uint64_t address, unsigned ignored);

  // Read-back.

  unsigned GetWMADataCounter(ePDEWMACh channel) const;
  void GetRgROI0(unsigned* x, unsigned* y) const;
  unsigned GetPSBDepthBin0() const;
  void GetRGSize(unsigned short* width, unsigned short* height) const;
  void GetRMASize(ePDERMACh channel, unsigned short* width, unsigned short* height) const;
  void GetSplitPdMetaData(unsigned a, unsigned b, uint16_t* startX, uint16_t* startY,
                          uint16_t* endX, uint16_t* endY, uint16_t* sizeX, uint16_t* sizeY,
                          uint16_t* byteStrideDX, uint16_t* byteStrideScore, uint16_t* offset,
                          uint16_t* scale) const;

  /// Forgets the cached register images: their calibration, variant, size or mode has changed.
  void InvalidateCaches();

  /// What a configuration answers when its image could not be carried into the engine.
  static constexpr int kCopyFailed = -1;

  /// The PIO DMA's completion: signals the waiting copy.
  static void PCEPIOCompleteCmd(void* self);

 private:
  void PrepareToDMACopy(uint64_t registerWindow, drusaRegs_t& image);
  uint32_t Read(uint32_t offset) const;
  void Write(uint32_t offset, uint32_t value) const;
  void EnableWma(ePDEWMACh channel);
  bool Fits(ePDEWMACh channel, uint64_t lines, uint64_t stride, uint64_t length,
            unsigned offset) const;
  void ApplyCropRule(unsigned width, unsigned height, bool useSource, short sourceWidth,
                     short sourceHeight);
  /// Empties the caches when anything that shapes their images differs from what they hold.
  void KeepCachesFor(const sCIspCmdChDrusaCalibration& calibration, unsigned variant,
                     unsigned width, unsigned height, bool defaultCrop, short cropSrcWidth,
                     short cropSrcHeight);

  uint64_t regBase;
  RegsUpdate* regsUpdate = nullptr;
  PCEDepthConfig depthCfg{};
  sDepthShiftParams shiftParams{};
  CIspHwResourceServiceWexa* hwResourceService = nullptr;
  uint64_t hwUserIndex = ~uint64_t{0};
  uint32_t rmaDoneStatus[3] = {};
  uint64_t rmaLength[5] = {};  // the buffer of each read channel, as last programmed
  vrm::CPooledSemaphore pioDoneSem;
  uint8_t* pioPackets = nullptr;  // 65 packet headers of 16 bytes
  uint64_t cacheKey = 0;          // what the cached images were built from
  uint32_t modeGeneration = 0;    // counts changes of the pack, output and split-PD modes
};

}  // namespace irisk
