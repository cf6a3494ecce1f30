// The bases of the ISP's block drivers. A block driver computes its block's register values into a
// register shadow; the engine copies the shadow into a bank when the job runs. These bases give the
// interface through which the engine programs a block, with the few defaults that the bases answer
// themselves.
//
// Drivers are made and used on one task (their owner's); nothing here is for interrupt handlers.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/frontend_types.h"
#include "irisk/drivers/vis/CBandWarper.h"
#include "irisk/records/gdc_config.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sCIspMetaDataShared;
class CISPLogicalDMA;

class CISPDriver : public vrm::CObject {
 public:
  CISPDriver(const char* name, vrm::CObject* parent) : CObject(name, parent) {}
  /// Only derived drivers are made.
  ~CISPDriver() override = 0;

  void Info() const override { vrm::CObject::Info(); }
  /// Returns the block to its defaults; 0 on success.
  virtual int Reset() = 0;
};

/// The back-end scaler's DMA channels by the driver's own index (0-15), its output formats, and
/// its vertical tap counts.
using eBESProcDMA = uint32_t;
using eBESProcOutputFormat = uint32_t;
using eBESProcScl_Config_VertNumTap = uint32_t;

/// The back-end scaler with its warp and distortion correction: its DMA channels, scalers,
/// auxiliary pyramid and warp commands. The operations come in the order of the block's interface;
/// the base answers those that the generation-12 driver may leave to it. Capacities and word
/// counts are in 32-bit words.
class CISPBESProcDrv : public CISPDriver, public CBandWarper {
 public:
  static constexpr uint32_t kDmaCount = 16;
  /// Called while the firmware suspends and resumes; installed by the driver that needs them.
  using Hook = void (*)();
  static inline Hook suspendHook = nullptr;
  static inline Hook resumeHook = nullptr;

  /// Clears both hooks: they belong to the most recently made driver that installs them.
  CISPBESProcDrv(const char* name, vrm::CObject* parent);
  ~CISPBESProcDrv() override = 0;

  /// The channel of index 0 to 15, or null; a larger index stops the firmware.
  CISPLogicalDMA* LogicalDMAGet(uint32_t index) const;
  /// Each channel that exists prints its information, in index order.
  virtual void DMAInfo();
  /// Each channel that exists learns where its part of the host's metadata goes.
  virtual void HostMetaDataDMAConfigInfoSet(unsigned long address, sCIspMetaDataShared* metadata);

  virtual int Standby(bool on) = 0;
  /// An input channel's size and pixel format.
  virtual void SetInputDMASize(uint16_t width, uint16_t height, eDMAPixelFormat format,
                               eBESProcDMA index) = 0;
  /// An input channel's buffer and line stride.
  virtual void SetInputDMAAddress(uint64_t address, uint16_t stride, eBESProcDMA index) = 0;
  virtual void EnableDMAInput(bool on, eBESProcDMA index) = 0;
  /// The integer start of the scaler's crop.
  virtual void SetScalerCropStart(uint32_t x, uint32_t y, uint32_t scaler) = 0;
  virtual void SetSrcSize(uint32_t, uint32_t, uint32_t) {}
  /// The scaler's 8.16 steps.
  virtual void SetDDAStep(uint32_t x, uint32_t y, uint32_t scaler) = 0;
  /// The output's size and format, and with `computeCoeffs` the steps and filter tables for the
  /// ratio of input to output.
  virtual void SetOutputPictureSizeFormat(uint16_t inputWidth, uint16_t inputHeight,
                                          uint16_t outputWidth, uint16_t outputHeight,
                                          uint16_t extraLines, eBESProcOutputFormat format,
                                          uint8_t option1, uint8_t option2, uint8_t scaler,
                                          bool computeCoeffs, uint8_t ignored, uint32_t dmaFormat,
                                          bool fourTaps) = 0;
  /// The auxiliary pyramid's two source sizes.
  virtual void SetAuxPyrProcSrcSize(uint32_t, uint32_t, uint32_t, uint32_t) {}
  virtual void AuxPyrProcInputConfig(bool, bool, uint32_t) {}
  /// Reads or writes the pyramid's 35-entry normalisation table.
  virtual void AuxPyrProcAINormLutAccess(uint32_t*, bool) {}
  virtual void AuxPyrProcSBMEnable(bool) {}
  virtual void AuxPyrProcHDRMaskEnable(bool) {}
  virtual void SetAuxPyrProcConfig(bool, bool, uint32_t, uint32_t) {}
  /// The output channels' buffers and strides.
  virtual void SetDMATransferAddress(uint64_t luma, uint64_t chroma, uint32_t lumaStride,
                                     uint32_t chromaStride, uint32_t scaler) = 0;
  virtual void EnableDMAOutput(bool luma, bool chroma, uint32_t scaler) = 0;
  virtual void EnableGDC(bool on, uint32_t scaler) = 0;
  virtual void SetGDCOpticalCenter(int32_t x, int32_t y, uint32_t scaler) = 0;
  virtual void GDCLUTAccess(int16_t* buffer, uint32_t scaler, bool write) = 0;
  virtual void WarpLUTAccess() = 0;
  virtual void EnableScaler(bool on, uint32_t scaler) = 0;
  virtual void EnableScalerOutput(bool on, uint32_t scaler) = 0;
  virtual void EnableScalerInterleave(bool on, uint32_t scaler) = 0;
  virtual void SetScalerVertNumTap(eBESProcScl_Config_VertNumTap taps, uint32_t scaler) = 0;
  /// Each reads or writes one of the scaler's 72-coefficient filter tables.
  virtual void ScalerCoeffYHorzAccess(int16_t* buffer, uint32_t scaler, bool write) = 0;
  virtual void ScalerCoeffYVertAccess(int16_t* buffer, uint32_t scaler, bool write) = 0;
  virtual void ScalerCoeffCHHorzAccess(int16_t* buffer, uint32_t scaler, bool write) = 0;
  virtual void ScalerCoeffCHVertAccess(int16_t* buffer, uint32_t scaler, bool write) = 0;
  virtual void ChromaOffsetGet() = 0;
  virtual void SetupWarpConfig(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t taps,
                               uint32_t widthClass, uint32_t a6, uint32_t a7, uint32_t scaler,
                               uint32_t pass, uint32_t a10, uint32_t m, uint32_t n) = 0;
  /// Scaler 0's whole configuration word.
  virtual void SetWarpConfig(uint32_t) {}
  virtual uint32_t GetWarpConfig() { return 0; }
  /// Builds the warp processor's command buffer for a perspective warp; the default builds none.
  void SetWarperM3DmaBuffer(const float*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t, uint32_t, void*, uint32_t,
                            uint32_t* words) override {
    *words = 0;
  }
  /// The same with the radial correction; the default builds none.
  void SetWarperGDCM3DmaBuffer(const float*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t, uint32_t, uint32_t, GDCHeader*, const GDCTable*, void*,
                               uint32_t, uint32_t* words) override {
    *words = 0;
  }
  /// The radial-correction command of the earlier form.
  virtual void SetGDCM3Buffer(void* buffer, uint32_t capacity, uint32_t* words, int32_t centreX,
                              int32_t centreY, uint8_t flags, const GDCTable* table,
                              const sBTRect& window, uint32_t outputWidth,
                              uint32_t outputHeight) = 0;
  /// The distortion mesh over a window; the default makes none.
  virtual void SetGDCMeshBuffer(int32_t*, uint32_t, uint32_t* count, const sGdcCfg*,
                                const sBTRect&) {
    *count = 0;
  }
  /// The warp commands' test weights: 0 for none.
  virtual void WarpModeSet(uint32_t) {}
  virtual uint32_t radScaleTambToUlve(uint32_t) = 0;
  virtual void SetBesProcTileConfig(uint8_t, bool, bool, bool) {}
  /// The frame's radial table, its header, the pass split and the valid rectangle.
  virtual void GetM3GDCParamters(const sGdcCfg*, sGdcMetaInfo*, GDCHeader*, GDCTable*, uint32_t) {}
  /// The radial-correction command of one pass; the default builds none.
  virtual void SetGDCCpuBuffer(GDCHeader*, const GDCTable*, const sGdcMetaInfo*, void*, uint32_t,
                               uint32_t* words, uint32_t) {
    *words = 0;
  }
  /// Corrected and plain radii at the returned step, in output pixels.
  virtual float GetGDCTable(const sGdcCfg*, const sGdcMetaInfo*, float*, float*) { return 0; }
  virtual uint32_t CalcMaxInputTileLines(const sGdcCfg*, const void*) { return 0; }
  virtual void CalculateBesOutValidRect(const sGdcCfg*, sGdcMetaInfo*) {}
  virtual void GetMaxGDCStrength(const sGdcCfg*, const sGdcMetaInfo*, float*) {}

  static void Suspend() {
    if (suspendHook != nullptr) {
      suspendHook();
    }
  }
  static void Resume() {
    if (resumeHook != nullptr) {
      resumeHook();
    }
  }

 protected:
  CISPLogicalDMA* dma_[kDmaCount] = {};
};

/// A phase-detection processor: the stage that handles the sensor's phase-detection pixels.
class CISPPDPDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPPDPDrv() override = 0;

  virtual int Standby(bool on) = 0;
  virtual int PDPBypass(bool bypass) = 0;
  virtual bool IsPDPBypass() = 0;
  virtual int PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) = 0;
  virtual int PDPSetParams(const PDAF::ISP::PDP& record, int xShift, int yShift) = 0;
  virtual int PDPSetBlackLevel(int16_t level) = 0;
};

enum eFDInputStreamingMode : uint32_t {};
enum eFDInputFormat : uint32_t {};
class CIspHWRegConfig;

/// The face-detection block. The base answers every operation itself: the map-size queries give
/// 64 and fill their outputs with 64, and the rest do nothing.
class CISPLOSTRADrv : public CISPDriver {
 public:
  static constexpr uint16_t kMapSize = 64;

  using CISPDriver::CISPDriver;
  ~CISPLOSTRADrv() override = default;

  int Reset() override { return 0; }
  virtual void SetReadRegConfig(CIspHWRegConfig*) {}
  virtual void SetInputStreamingMode(eFDInputStreamingMode) {}
  virtual void SetInputPictureFormat(eFDInputFormat) {}
  virtual void SetInputPictureStride(uint16_t, uint16_t, uint16_t) {}
  virtual void SetInputPictureSize(uint16_t, uint16_t, sBTRect) {}
  virtual void ConfigInputPictureSize() {}
  virtual void SetUVAlignment(uint8_t, uint8_t, uint16_t) {}
  virtual void SetPREOutputSize(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t* a, uint16_t* b,
                                uint16_t* c, uint16_t* d) {
    *a = *b = *c = *d = kMapSize;
  }
  virtual void ConfigPREOutputSize() {}
  virtual uint32_t GetPREMapSize() { return kMapSize; }
  /// The sizes, the region, the map size and twice its low 15 bits, then the four outputs.
  virtual void GetActualMapSize(uint16_t, uint16_t, const sBTRect*, uint16_t, uint16_t, uint16_t,
                                uint16_t, uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
    *a = *b = *c = *d = kMapSize;
  }
  virtual void PREBlockEnable(bool) {}
  virtual void PREMapEnable(bool, bool, bool) {}
  virtual void SetCoefK(uint8_t) {}
  virtual void ComputePREMapsInfo(uint32_t*, uint32_t*, uint16_t*, bool*) {}
  virtual uint32_t GetFVAR() { return 0; }
  virtual void PREInit(void*) {}
  virtual uint32_t GetTMEMapSize() { return kMapSize; }
  virtual void ConfigPREAXIGenCache(uint8_t) {}
};

}  // namespace irisk
