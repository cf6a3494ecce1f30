// The one object through which the depth engine's driver obtains register images. From the
// projector calibration and a depth configuration it rebuilds the working image from the reset
// state: the Lorp base preset, then the register producers in an order fixed by the
// configuration's preset. It keeps two cached images for the presets that alternate per frame,
// applies the partial update after a change of target camera and holds the mode settings that the
// producers read. `RegsUpdate` is a thin front; every producer is a member of `RegsUpdateImpl`
// and shares its state.
//
// No lock: every operation runs on the depth filter's task, through the driver. The images are
// read by the PIO DMA only while that task waits for the copy.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/depth_calibration.h"
#include "irisk/abi/depth_config.h"
#include "irisk/depth/depth_geometry.h"
#include "irisk/depth/drusa_regs.h"

namespace irisk {

/// The shift parameters that the build leaves for the driver and the host: the default search
/// origin, the working scale of the reference camera and the inverse-depth line of the S2D unit.
#pragma pack(push, 4)
struct sDepthShiftParams {
  int16_t shiftX;
  int16_t shiftY;
  double scale;
  double s2dOffset;  // b
  double s2dSlope;   // a
};
#pragma pack(pop)
ASSERT_OFFSET(sDepthShiftParams, scale, 4);
ASSERT_OFFSET(sDepthShiftParams, s2dOffset, 12);
ASSERT_OFFSET(sDepthShiftParams, s2dSlope, 20);
ASSERT_SIZE(sDepthShiftParams, 28);

/// The same values as the producers keep them, naturally aligned.
struct sShiftParams {
  int16_t shiftX = 0;
  int16_t shiftY = 0;
  double scale = 0;
  double s2dOffset = 0;
  double s2dSlope = 0;

  sDepthShiftParams Record() const { return {shiftX, shiftY, scale, s2dOffset, s2dSlope}; }
};

/// The displacements that the engine searches, in target-camera pixels.
struct sSearchRange {
  double xMin;
  double xMax;
  double yMin;
  double yMax;
};

/// Mode 1 programs RGS-RFV block 0 from the first camera pair, mode 0 block 1 from the second.
enum RgsRfvMode_t : uint32_t { kRgsRfvSecondPair = 0, kRgsRfvFirstPair = 1 };

/// What a build answers when shared memory could not supply the three images.
inline constexpr int kRegsUpdateNoImages = -102;
/// What the rear stereo first pass answers for cameras that its input units cannot scale onto
/// the output: a common factor of 0.5 or less (a step of 2.0 or more), or an image beyond 2048.
inline constexpr int kRegsUpdateUnscalable = -103;

class RegsUpdateImpl;

class RegsUpdate {
 public:
  /// The decimation of the phase-detection lines: every fourth, eighth or second line.
  enum SplitPDMode : uint32_t { kEveryFourthLine = 0, kEveryEighthLine = 1, kEverySecondLine = 2 };

  RegsUpdate();
  ~RegsUpdate();
  RegsUpdate(const RegsUpdate&) = delete;
  RegsUpdate& operator=(const RegsUpdate&) = delete;

  /// Whether the three images could be allocated; without them nothing builds.
  bool IsReady() const;

  /// Rebuilds the working image: 0 or the first non-zero producer code. `config` must outlive
  /// every later build and query, since only its address is kept.
  int CreateRegistersList(const sCIspCmdChDrusaCalibration& calibration,
                          const PCEDepthConfig& config);
  /// Recomputes the camera-dependent part of the working image (RGS-RFV block 1, the PSB unit).
  int UpdateRegistersForTargetCamera(const sCIspCmdChDrusaCalibration& calibration,
                                     const PCEDepthConfig& config);
  /// The working image, or the preset's cache. Null for a preset without a cache, for a cache
  /// that holds another preset's image or none, and for a working image whose last build or
  /// update failed: a half-built image never reaches the engine.
  drusaRegs_t* GetRegisters(DepthCfgPreset preset, bool fromCache);
  /// Copies a good working image onto `dst` (which may be the engine's window itself).
  void CopyToRegs(drusaRegs_t* dst, bool partial);
  /// Keeps a good working image as the preset's cached one.
  void CopyToCache(DepthCfgPreset preset);
  /// Forgets both cached images: what they were built from has changed.
  void InvalidateCaches();

  /// The built-in configuration of preset 0 to 31.
  static const PCEDepthConfig* GetDepthConfigPreset(DepthCfgPreset preset);

  void SetPCEBitExactMode(bool on);
  void SetPackMode(int sampleBits, bool unpacked, bool secondFlag, int stride);
  void SetFp16(bool on);
  void SetSplitPDMode(unsigned width, unsigned height, unsigned stride64, SplitPDMode mode,
                      unsigned drTop0, unsigned drTop1);
  void GetNormalizedDxToCanoncialDisparity(double* offset, double* gain);
  sDepthShiftParams getShiftParams() const;

  RegsUpdateImpl& Impl() { return *impl_; }

 private:
  RegsUpdateImpl* impl_;
};

class RegsUpdateImpl {
 public:
  RegsUpdateImpl();
  ~RegsUpdateImpl();
  RegsUpdateImpl(const RegsUpdateImpl&) = delete;
  RegsUpdateImpl& operator=(const RegsUpdateImpl&) = delete;

  bool IsReady() const {
    return working_ != nullptr && cache1_.image != nullptr && cache2_.image != nullptr;
  }

  int CreateRegistersList(const sCIspCmdChDrusaCalibration& calibration,
                          const PCEDepthConfig& config);
  int UpdateRegistersForTargetCamera(const sCIspCmdChDrusaCalibration& calibration,
                                     const PCEDepthConfig& config);
  drusaRegs_t* GetRegisters(DepthCfgPreset preset, bool fromCache);
  void CopyToRegs(drusaRegs_t* dst, bool partial);
  void CopyToCache(DepthCfgPreset preset);
  void InvalidateCaches();
  void GetNormalizedDxToCanoncialDisparity(double* offset, double* gain) const;
  sDepthShiftParams getShiftParams() const { return shiftParams_.Record(); }

  void SetPCEBitExactMode(bool on) { bitExact_ = on; }
  void SetPackMode(int sampleBits, bool unpacked, bool secondFlag, int stride);
  void SetFp16(bool on) { halfFloatOutput_ = on; }

  /// Copies `src` onto `dst` range by range, keeping `dst`'s engine-owned words.
  static void drusaRegs_memcpy(drusaRegs_t* dst, drusaRegs_t* src, bool partial);
  /// The engine's base configuration, on a freshly reset image.
  static void PresetLorp(drusaRegs_t* regs);

  bool isAllStereo() const;
  void CorrectOutputResForMultiPass();

  // Chip configuration: the cameras, the relay plane and the derived scalars. No registers.
  int ProduceDefaultChipConfig(const sCIspCmdChDrusaCalibration& calibration);
  int ProduceDefaultChipConfigWq218WSWPP(const sCIspCmdChDrusaCalibration& calibration);
  int SetCommonChipCfg();

  // The register producers; each returns 0 or a negative code that ends the build.
  int ProduceBaseConfig();
  int ProduceDmaConfig();
  int ProduceFrontRgbIr1stPassOverrides();
  int ProduceRearSDoFDmaConfig();
  int ProduceDrConfig();
  int ProduceExtractedPreset();
  int ProduceDscConfig();
  int ProduceDxcConfig();
  int ProducePredictionConfig();
  int ProduceGmsConfig();
  int ProduceRearSDoFConfig();
  void RearStereoTeleWideCtm1stPass();
  void RearStereoTeleWideCtm2ndPass();
  int ProduceRgConfig();
  int ProduceRgsRfvConfig(CamParams& camA, CamParams& camB, RgsRfvMode_t mode,
                          FPStruct::drusa_Rgs_t& rgs);
  int ProduceS2dConfig();
  int ProduceSplitPdConfig();
  void SetSplitPDMode(unsigned width, unsigned height, unsigned stride64,
                      RegsUpdate::SplitPDMode mode, unsigned drTop0, unsigned drTop1);
  int ProducePsbConfig();
  int ProduceRearStereoFirstPass(const sCIspCmdChDrusaCalibration& calibration,
                                 const PCEDepthConfig& config);
  int ProduceRearStereoThirdPass();
  int ProduceRearStereoThirdPassWithCtm();
  int ProduceSipConfig();

  // What the producers share. Public: the producers of every Part are members, and the tests
  // look at the cameras and scalars that a build leaves.
  const PCEDepthConfig* config_ = nullptr;
  RUCalibration calib_;
  uint8_t marginLeft_ = 0;
  uint8_t marginRight_ = 0;
  sCIspCmdChDrusaCalibration calibCopy_{};
  CamParams camParams_[5];  // [0] the scaled camera; [1], [2] the first pair; [3], [4] the second
  double baseline_ = 0;
  uint16_t disparityOffset_ = 0;
  uint8_t rgLevel1_ = 0;
  uint8_t rgLevel2_ = 0;
  double disparityToInverseDepthOffset_ = 0;
  double disparityToInverseDepthGain_ = 0;
  sShiftParams shiftParams_;
  bool bitExact_ = false;
  int inputSampleBits_ = 14;  // 10, 12, 13 or 14
  int inputStride_ = 0;
  bool unpackedInput_ = false;
  bool secondInputFormat_ = false;
  bool halfFloatOutput_ = false;
  int baseInputWidth_ = 0;
  int baseInputHeight_ = 0;
  bool sipPass_ = false;
  uint16_t correctedWidth_ = 0;
  uint16_t correctedHeight_ = 0;

  drusaRegs_t& Working() { return *working_; }

 private:
  void SetCropReferenceView(const sCIspCmdChDrusaCalibration& calibration);
  void SetRelayCameras(const sCIspCmdChDrusaCalibration& calibration);
  void SetScaledCamera(const sCIspCmdChDrusaCalibration& calibration, uint32_t padW, uint32_t padH);
  int BuildByPreset(const sCIspCmdChDrusaCalibration& calibration, const PCEDepthConfig& config);
  int UpdateTargetCamera(const sCIspCmdChDrusaCalibration& calibration,
                         const PCEDepthConfig& config);
  int UpscaleCheck(int rc) const;
  int BuildGeneralPath(const sCIspCmdChDrusaCalibration& calibration);
  // The parts of the prediction configuration.
  sSearchRange SearchRange();
  void WritePredictionMatrices();
  void WritePredictionWindow();
  void WritePredictionTables();
  // The parts of the DMA configuration.
  void WriteOutputChannels();
  void WriteSipPassChannels();
  int WriteDmaTail(uint32_t aw, uint32_t ah, uint32_t bw, uint32_t bh);
  void WriteCropFitTail(uint32_t aw, uint32_t ah, uint32_t bw, uint32_t bh);
  void WriteStereoTail();
  void WriteWideSuperwideTail();
  int ReadWindowFit();
  void WriteCameraOrder();
  struct sCache {
    drusaRegs_t* image = nullptr;
    int preset = -1;  // the preset whose image it holds, -1 for none
  };
  sCache* CacheOf(DepthCfgPreset preset, const char* operation);
  int Finish(int rc, bool wholeBuild);

  drusaRegs_t* working_ = nullptr;
  bool builtValid_ = false;    // the last build of the working image succeeded
  bool workingValid_ = false;  // and so did the last update since
  sCache cache1_;              // presets 11, 21 and 24
  sCache cache2_;              // presets 23 and 26
};

/// Whether a phase-detection frame of `width` x `height` decimates, in `mode`, to an output that
/// the split-PD configuration can window: anything smaller or larger wraps its size fields.
bool SplitPDGeometryFits(unsigned width, unsigned height, RegsUpdate::SplitPDMode mode);

/// The rear portrait presets' fixed configurations, written into the image they are given.
void RegsUpdate_RearSdofKq8xWideTele(FPStruct::drusaRegs_t* regs);
void RegsUpdate_RearSdofScaleRgs(const PCEDepthConfig* config, FPStruct::drusaRegs_t* regs);

namespace Algo {
/// a / gcd(a, b) * b; 0 when both are 0.
unsigned Lcm(unsigned a, unsigned b);
}  // namespace Algo

/// The cubic convolution kernel with a = -0.5: 1.5|t|^3 - 2.5|t|^2 + 1 up to 1,
/// -0.5|t|^3 + 2.5|t|^2 - 4|t| + 2 up to 2, and 0 beyond.
double JustCubic(double t);
/// The kernel sampled at the distances src[0..count-1]; a scale x below 1 widens it by 1/x:
/// dst[i] = x * K(x * src[i]).
void cubicCoeff(const double* src, double x, unsigned count, double* dst);

}  // namespace irisk
