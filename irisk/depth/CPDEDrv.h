// The depth engine's driver: it prepares an engine configuration (a depth configuration preset
// turned into a register image by the register update) and carries the image into the engine by
// one PIO DMA transfer, programs the per-frame read and write DMA channels, starts the engine
// and reads back its status, counters and geometry. It also gives the depth filter its aligned
// work buffers. Every operation runs on the depth filter's task but StoreRMADoneStatus and
// DMAResetStatus (the filter's interrupt handlers) and PCEPIOCompleteCmd (the PIO completion).
#pragma once

#include <atomic>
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
  /// False when the image with the new geometry did not reach the engine.
  bool SetSplitPDMode(unsigned width, unsigned height, unsigned stride64, bool ignored,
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
  /// the engine is started (PassChannelsHold). With `lineBytes`, the channel takes only that many
  /// bytes of each line, the rest of its stride being another channel's, so that its last line
  /// ends there.
  void SetRMAChannel(ePDERMACh channel, uint64_t address, unsigned length, unsigned lineBytes = 0);
  void SetRMAStride(ePDERMACh channel, unsigned stride);
  /// False, and nothing written, when the lines that the channel reads pass the `length` bytes
  /// of its buffer.
  bool SetRMAChannelDR(ePDERMACh channel, uint64_t address, unsigned length, unsigned stride);
  /// Whether every channel that `trigger` sets going, each enabled read and write channel of the
  /// main engine or, for the GDR go, of the GDR channels, reaches by its descriptor no byte past
  /// the buffer given to it; logs each one that would. A channel enabled without a buffer given
  /// since the last register image was copied in (which replaces every address) holds nothing.
  bool PassChannelsHold(ePDERMACh trigger) const;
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
  /// `length`: the bytes of the buffer at `address`, as for the main channels.
  void GDRSetRMAChannel(eGDRRMACh channel, uint64_t address, unsigned length);
  void GDRSetWMAChannel(eGDRWMACh channel, uint64_t address, unsigned length);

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

  /// The PIO DMA's completion, handed the driver's completion token: signals the waiting copy.
  static void PCEPIOCompleteCmd(void* token);

  /// Where a channel descriptor keeps its enable (its first word), stride and line count.
  struct sDescriptor {
    uint32_t first;
    uint32_t stride;  // from the first word
    uint32_t lines;
  };

 private:
  void PrepareToDMACopy(uint64_t registerWindow, drusaRegs_t& image);
  uint32_t Read(uint32_t offset) const;
  void Write(uint32_t offset, uint32_t value) const;
  void EnableWma(ePDEWMACh channel);
  /// The one rule for every DMA channel: `lines` lines of `stride` bytes from the channel's
  /// address, the last only `lastLine` bytes when that is not 0, lie within the `length` bytes
  /// of its buffer past `offset`. Logs the channel when they do not.
  bool Holds(const char* kind, unsigned channel, uint64_t lines, uint64_t stride, uint64_t lastLine,
             uint64_t length, unsigned offset) const;
  bool Fits(ePDEWMACh channel, uint64_t lines, uint64_t stride, uint64_t length,
            unsigned offset) const;
  /// The channel of the descriptor `d`, when it is enabled, against `length` bytes. A write
  /// channel gives the bytes of each value it writes, `valueBytes`, by which its line is as long
  /// as its size word's width says.
  bool DescriptorHolds(const char* kind, unsigned channel, const sDescriptor& d, uint64_t lastLine,
                       uint64_t length, uint32_t valueBytes = 0) const;
  void ForgetBuffers();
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
  // The buffer of each channel, as last programmed: its bytes, and for a read channel that
  // takes part of each line, the bytes it takes.
  uint64_t rmaLength[5] = {};
  uint64_t rmaLineBytes[5] = {};
  uint64_t wmaLength[kWmaChannels] = {};
  uint64_t gdrRmaLength[14] = {};
  uint64_t gdrWmaLength[8] = {};
  vrm::CPooledSemaphore pioDoneSem;
  bool pioOutstanding = false;  // a copy given up on that has not ended since
  // What the PIO DMA's completion finds the driver by. A driver removed while a copy is
  // outstanding leaves it behind, empty, for the late completion.
  struct sPioToken {
    std::atomic<CPDEDrv*> driver;
    // What the copy may still read, kept with the token once its driver is gone.
    RegsUpdate* image = nullptr;
    uint8_t* packets = nullptr;
    sPioToken* next = nullptr;  // the tokens left behind, from the latest
  };
  sPioToken* pioToken = nullptr;
  static inline sPioToken* keptTokens = nullptr;  // of removed drivers
  uint8_t* pioPackets = nullptr;                  // 65 packet headers of 16 bytes
  uint64_t cacheKey = 0;                          // what the cached images were built from
  // The modes that the next build takes, as last set: part of what a cached image is keyed by,
  // so that an image built under modes set again to the same values still serves.
  struct sModes {
    int32_t packMode = 0;
    uint32_t unpacked = 0;
    uint32_t stride = 0;
    uint32_t fp16 = 0;
    uint32_t bitExact = 0;
    uint32_t splitWidth = 0;
    uint32_t splitHeight = 0;
    uint32_t splitStride64 = 0;
    uint32_t splitMode = 0;
    uint32_t splitDrTop0 = 0;
    uint32_t splitDrTop1 = 0;
  } modes;
};

}  // namespace irisk
