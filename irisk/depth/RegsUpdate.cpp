// The register update: the front, the images it owns, the build of a register list by preset, the
// target-camera update, the caches and the mode settings.

#include "irisk/depth/RegsUpdate.h"

#include <cmath>
#include <cstring>

#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kImageTag = 0x4D495343;

drusaRegs_t* AllocateImage(int line) {
  vrm::CSharedMemory* memory = vrm::CSharedMemory::instance;
  if (memory == nullptr) {
    return nullptr;
  }
  return static_cast<drusaRegs_t*>(memory->Malloc(sizeof(drusaRegs_t), kImageTag, nullptr, nullptr,
                                                  vrm::CSharedMemory::kCached, VRM_SOURCE, line));
}

void FreeImage(drusaRegs_t* image) {
  if (image != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(image, 0);
  }
}

bool IsMultiPass(unsigned preset) {
  return (preset >= 21 && preset <= 26) || (preset >= 29 && preset <= 31);
}

bool IsAllStereoPreset(unsigned preset) {
  return preset == 11 || preset == 12 || preset == 13 || IsMultiPass(preset);
}

}  // namespace

RegsUpdateImpl::RegsUpdateImpl() {
  AllocCamParams(camParams_[0]);
  working_ = AllocateImage(__LINE__);
  cache1_.image = AllocateImage(__LINE__);
  cache2_.image = AllocateImage(__LINE__);
  for (drusaRegs_t* image : {working_, cache1_.image, cache2_.image}) {
    if (image != nullptr) {
      drusaResetValues(image);
    }
  }
}

RegsUpdateImpl::~RegsUpdateImpl() {
  FreeImage(working_);
  FreeImage(cache1_.image);
  FreeImage(cache2_.image);
  FreeCamParams(camParams_[0]);
}

bool RegsUpdateImpl::isAllStereo() const {
  return config_ != nullptr && IsAllStereoPreset(config_->preset);
}

void RegsUpdateImpl::CorrectOutputResForMultiPass() {
  const PCEDepthConfig& config = *config_;
  if (!IsMultiPass(config.preset)) {
    correctedWidth_ = config.outWidth;
    correctedHeight_ = config.outHeight;
    return;
  }
  const unsigned h = config.multiPassHeight;
  correctedHeight_ = static_cast<uint16_t>(h);
  const double larger = std::fmax(config.outWidth, config.outHeight);
  const double smaller = std::fmin(config.outWidth, config.outHeight);
  const double ratio = larger / smaller;
  unsigned width = 0;
  // A wide output (about 16:9) keeps 9/16 of the height across, a 4:3 one 3/4.
  if (ratio > 1.4333333333333333) {
    width = h == 320 ? 180 : h == 640 ? 360 : h == 672 ? 392 : 2 * (9 * h / 32);
  } else {
    width = h == 320 ? 240 : h == 640 ? 480 : h == 672 ? 512 : h == 688 ? 528 : 2 * (3 * h / 8);
  }
  correctedWidth_ = static_cast<uint16_t>(width);
}

void RegsUpdateImpl::SetPackMode(int sampleBits, bool unpacked, bool secondFlag, int stride) {
  inputSampleBits_ = sampleBits;
  unpackedInput_ = unpacked;
  secondInputFormat_ = secondFlag;
  inputStride_ = stride;
}

int RegsUpdateImpl::UpscaleCheck(int rc) const {
  const PCEDepthConfig& config = *config_;
  if (rc != 0 || config.outputCropScale == 0 || config.cropValid == 0) {
    return rc;
  }
  const double s = config.sensorScale;
  const double halfWidth = s * (config.cropEndX - config.cropStartX + 1) * 0.5;
  const double halfHeight = s * (config.cropEndY - config.cropStartY + 1) * 0.5;
  // The engine cannot scale the crop up by more than two.
  if (correctedWidth_ / halfWidth > 2 || correctedHeight_ / halfHeight > 2) {
    return -100;
  }
  return 0;
}

void RegsUpdateImpl::WriteCameraOrder() {
  DrusaWrite(*working_, {drusa::kCameraOrder, 12, 2}, config_->swapCams != 0 ? 2 : 0);
}

int RegsUpdateImpl::ReadWindowFit() {
  drusaRegs_t& regs = *working_;
  const int64_t lineOffset = base::SignExtend(DrusaRead(regs, {drusa::kRgReadWindow, 0, 11}), 11);
  const int64_t sum = int64_t{calib_.cam[0].height} + lineOffset + 7;
  const int64_t lines = sum >= 0 ? sum / 8 * 8 : -((-sum + 7) / 8) * 8;
  const double step = std::ldexp(DrusaRead(regs, {0x1018, 0, 18}), -17);
  const int64_t m = static_cast<int64_t>(std::ceil(step * static_cast<double>(lines)));
  const int64_t t = m + 4;
  if (t >= int64_t{calib_.cam[1].calibHeight}) {
    return 0;
  }
  DrusaWrite(regs, {drusa::kReadChannel0Size, 16, 16}, t);
  DrusaWrite(regs, {drusa::kReadDescriptor0Size, 16, 14}, t);
  DrusaWrite(regs, {drusa::kRgReadHeight, 16, 11}, lines - 1);
  DrusaWrite(regs, {0x1008, 12, 12}, lines - 1);
  DrusaWrite(regs, {0x1004, 11, 11}, m + 3);
  DrusaWrite(regs, {0x101C, 11, 11}, m + 3);
  return 0;
}

namespace {

FPStruct::drusa_Rgs_t& RgsBlock(drusaRegs_t& regs, uint32_t offset) {
  return *reinterpret_cast<FPStruct::drusa_Rgs_t*>(&regs.At(offset));
}

}  // namespace

int RegsUpdateImpl::BuildGeneralPath(const sCIspCmdChDrusaCalibration& calibration) {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  std::memcpy(&calibCopy_, &calibration, sizeof calibCopy_);
  const bool wq218 = config.preset >= 29 && config.preset <= 31;
  int rc = wq218 ? ProduceDefaultChipConfigWq218WSWPP(calibration)
                 : ProduceDefaultChipConfig(calibration);
  rc = UpscaleCheck(rc);
  PresetLorp(&regs);

  if (config.preset == 11) {
    if (rc != 0) {
      return rc;
    }
    for (int (RegsUpdateImpl::*producer)() :
         {&RegsUpdateImpl::ProduceExtractedPreset, &RegsUpdateImpl::ProduceDmaConfig,
          &RegsUpdateImpl::ProduceDrConfig}) {
      if ((rc = (this->*producer)()) != 0) {
        return rc;
      }
    }
    return 0;
  }

  if (rc == 0) {
    for (int (RegsUpdateImpl::*producer)() :
         {&RegsUpdateImpl::ProduceBaseConfig, &RegsUpdateImpl::ProduceExtractedPreset,
          &RegsUpdateImpl::ProduceDrConfig, &RegsUpdateImpl::ProducePredictionConfig,
          &RegsUpdateImpl::ProduceRgConfig, &RegsUpdateImpl::ProduceSipConfig,
          &RegsUpdateImpl::ProduceGmsConfig, &RegsUpdateImpl::ProduceDscConfig,
          &RegsUpdateImpl::ProduceDxcConfig}) {
      if (producer == &RegsUpdateImpl::ProduceSipConfig && !sipPass_) {
        continue;
      }
      if ((rc = (this->*producer)()) != 0) {
        break;
      }
    }
  }

  // The RGS-RFV enables are settled even when the build has already failed.
  if (config.rgsBlock0Off != 0) {
    regs.At(drusa::kRgsRfvBlock0) &= ~drusa::kRgsRfvOff;
    CopyCamParams(camParams_[3], camParams_[1]);
  } else if (rc == 0) {
    rc = ProduceRgsRfvConfig(camParams_[1], camParams_[2], kRgsRfvFirstPair,
                             RgsBlock(regs, drusa::kRgsRfvBlock0));
  }
  if (config.rgsBlock1Off != 0) {
    regs.At(drusa::kRgsRfvBlock1) &= ~drusa::kRgsRfvOff;
    regs.At(drusa::kRgsRfvBlock0) |= drusa::kRgsRfvSecondPairOff;
    if (rc != 0) {
      return rc;
    }
  } else {
    if (rc != 0) {
      return rc;
    }
    regs.At(drusa::kRgsRfvBlock0) &= ~drusa::kRgsRfvSecondPairOff;
    rc = ProduceRgsRfvConfig(camParams_[3], camParams_[4], kRgsRfvSecondPair,
                             RgsBlock(regs, drusa::kRgsRfvBlock1));
    if (rc != 0) {
      return rc;
    }
  }

  if ((rc = ProduceS2dConfig()) != 0 || (rc = ProduceDmaConfig()) != 0) {
    return rc;
  }
  WriteCameraOrder();
  if (config.preset == 12 || config.preset == 13) {
    ReadWindowFit();
  }
  return ProducePsbConfig();
}

int RegsUpdateImpl::Finish(int rc, bool wholeBuild) {
  // An update rewrites only the camera-dependent words: it cannot make good an image whose last
  // build failed, or that no build has made yet.
  if (wholeBuild) {
    builtValid_ = rc == 0;
  }
  workingValid_ = builtValid_ && rc == 0;
  if (workingValid_) {
    DrusaCleanSentRanges(*working_);
  }
  return rc;
}

int RegsUpdateImpl::CreateRegistersList(const sCIspCmdChDrusaCalibration& calibration,
                                        const PCEDepthConfig& config) {
  if (!IsReady()) {
    return kRegsUpdateNoImages;
  }
  return Finish(BuildByPreset(calibration, config), true);
}

int RegsUpdateImpl::BuildByPreset(const sCIspCmdChDrusaCalibration& calibration,
                                  const PCEDepthConfig& config) {
  drusaRegs_t& regs = *working_;
  drusaResetValues(&regs);
  config_ = &config;
  sipPass_ = false;

  switch (config.preset) {
    case 14:
    case 15:
      PresetLorp(&regs);
      ProduceRearSDoFConfig();
      ProduceRearSDoFDmaConfig();
      return 0;
    case 27:
    case 28:
      PresetLorp(&regs);
      ProduceRearSDoFConfig();
      return 0;
    case 20:
      return ProduceSplitPdConfig();
    case 21:
    case 24: {
      PresetLorp(&regs);
      int rc = ProduceExtractedPreset();
      if (rc == 0) {
        rc = ProduceDrConfig();
      }
      return rc != 0 ? rc : ProduceRearStereoFirstPass(calibration, config);
    }
    case 23:
      PresetLorp(&regs);
      return ProduceRearStereoThirdPass();
    case 26:
    case 31:
      unpackedInput_ = false;
      inputSampleBits_ = 14;
      sipPass_ = true;
      PresetLorp(&regs);
      return ProduceRearStereoThirdPassWithCtm();
    case 25:
    case 30:
      sipPass_ = true;
      unpackedInput_ = false;
      inputSampleBits_ = 14;
      return BuildGeneralPath(calibration);
    case 22:
    case 29:
      unpackedInput_ = false;
      inputSampleBits_ = 14;
      return BuildGeneralPath(calibration);
    default:
      return BuildGeneralPath(calibration);
  }
}

int RegsUpdateImpl::UpdateRegistersForTargetCamera(const sCIspCmdChDrusaCalibration& calibration,
                                                   const PCEDepthConfig& config) {
  if (!IsReady()) {
    return kRegsUpdateNoImages;
  }
  return Finish(UpdateTargetCamera(calibration, config), false);
}

int RegsUpdateImpl::UpdateTargetCamera(const sCIspCmdChDrusaCalibration& calibration,
                                       const PCEDepthConfig& config) {
  if (config_ == nullptr) {
    config_ = &config;  // nothing built yet: the update works from this configuration
  }
  const PCEDepthConfig& remembered = *config_;
  const bool wq218 = config.preset == 29 || remembered.preset == 30 || remembered.preset == 31;
  int rc = wq218 ? ProduceDefaultChipConfigWq218WSWPP(calibration)
                 : ProduceDefaultChipConfig(calibration);
  rc = UpscaleCheck(rc);
  drusaRegs_t& regs = *working_;
  if (remembered.rgsBlock1Off != 0) {
    regs.At(drusa::kRgsRfvBlock1) &= ~drusa::kRgsRfvOff;
    if (rc != 0) {
      return rc;
    }
  } else {
    if (rc != 0) {
      return rc;
    }
    rc = ProduceRgsRfvConfig(camParams_[3], camParams_[4], kRgsRfvSecondPair,
                             RgsBlock(regs, drusa::kRgsRfvBlock1));
    if (rc != 0) {
      return rc;
    }
  }
  WriteCameraOrder();
  return ProducePsbConfig();
}

RegsUpdateImpl::sCache* RegsUpdateImpl::CacheOf(DepthCfgPreset preset, const char* operation) {
  switch (preset) {
    case 11:
    case 21:
    case 24:
      return &cache1_;
    case 23:
    case 26:
      return &cache2_;
    default:
      VRM_LOG_ERROR("%s, cache unsupported for preset %u", operation, unsigned{preset});
      return nullptr;
  }
}

drusaRegs_t* RegsUpdateImpl::GetRegisters(DepthCfgPreset preset, bool fromCache) {
  if (!fromCache) {
    return workingValid_ ? working_ : nullptr;
  }
  // A cache serves only the preset whose image it holds: the presets that share one would
  // otherwise get each other's.
  const sCache* cache = CacheOf(preset, "GetRegisters");
  return cache != nullptr && cache->preset == preset ? cache->image : nullptr;
}

void RegsUpdateImpl::CopyToCache(DepthCfgPreset preset) {
  sCache* cache = CacheOf(preset, "CopyToCache");
  if (cache == nullptr || cache->image == nullptr) {
    return;
  }
  if (!workingValid_ || config_ == nullptr || config_->preset != preset) {
    VRM_LOG_ERROR("%s, no good image of preset %u", "CopyToCache", unsigned{preset});
    return;
  }
  std::memcpy(cache->image, working_, sizeof *cache->image);
  DrusaCleanSentRanges(*cache->image);
  cache->preset = preset;
}

void RegsUpdateImpl::InvalidateCaches() {
  cache1_.preset = -1;
  cache2_.preset = -1;
}

void RegsUpdateImpl::CopyToRegs(drusaRegs_t* dst, bool partial) {
  if (dst != nullptr && workingValid_) {
    drusaRegs_memcpy(dst, working_, partial);
  }
}

void RegsUpdateImpl::drusaRegs_memcpy(drusaRegs_t* dst, drusaRegs_t* src, bool partial) {
  DrusaCopyImage(dst->word, *src, partial);
}

void RegsUpdateImpl::GetNormalizedDxToCanoncialDisparity(double* offset, double* gain) const {
  const unsigned preset = config_ != nullptr ? config_->preset : 0;
  switch (preset) {
    case 20:
    case 21:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 30:
    case 31:
      *offset = 0;
      *gain = 0;
      break;
    case 14:
    case 15:
      *offset = -4.032618825722274;
      *gain = 0.06989748369058714;
      break;
    case 22:
    case 29:
      *offset = disparityToInverseDepthOffset_;
      *gain = disparityToInverseDepthGain_;
      break;
    default:
      // Depth in the calibration's unit, inverse depth per thousand.
      *offset = disparityToInverseDepthOffset_ * 1000;
      *gain = disparityToInverseDepthGain_ * 1000;
      break;
  }
  // Fixed-point disparities carry five fraction bits.
  if (!halfFloatOutput_) {
    *gain *= 0.03125;
  }
}

RegsUpdate::RegsUpdate() : impl_(new RegsUpdateImpl) {}
RegsUpdate::~RegsUpdate() { delete impl_; }
bool RegsUpdate::IsReady() const { return impl_->IsReady(); }

int RegsUpdate::CreateRegistersList(const sCIspCmdChDrusaCalibration& calibration,
                                    const PCEDepthConfig& config) {
  return impl_->CreateRegistersList(calibration, config);
}

int RegsUpdate::UpdateRegistersForTargetCamera(const sCIspCmdChDrusaCalibration& calibration,
                                               const PCEDepthConfig& config) {
  return impl_->UpdateRegistersForTargetCamera(calibration, config);
}

drusaRegs_t* RegsUpdate::GetRegisters(DepthCfgPreset preset, bool fromCache) {
  return impl_->GetRegisters(preset, fromCache);
}

void RegsUpdate::CopyToRegs(drusaRegs_t* dst, bool partial) { impl_->CopyToRegs(dst, partial); }
void RegsUpdate::CopyToCache(DepthCfgPreset preset) { impl_->CopyToCache(preset); }
void RegsUpdate::InvalidateCaches() { impl_->InvalidateCaches(); }
void RegsUpdate::SetPCEBitExactMode(bool on) { impl_->SetPCEBitExactMode(on); }

void RegsUpdate::SetPackMode(int sampleBits, bool unpacked, bool secondFlag, int stride) {
  impl_->SetPackMode(sampleBits, unpacked, secondFlag, stride);
}

void RegsUpdate::SetFp16(bool on) { impl_->SetFp16(on); }

void RegsUpdate::SetSplitPDMode(unsigned width, unsigned height, unsigned stride64,
                                SplitPDMode mode, unsigned drTop0, unsigned drTop1) {
  impl_->SetSplitPDMode(width, height, stride64, mode, drTop0, drTop1);
}

void RegsUpdate::GetNormalizedDxToCanoncialDisparity(double* offset, double* gain) {
  impl_->GetNormalizedDxToCanoncialDisparity(offset, gain);
}

sDepthShiftParams RegsUpdate::getShiftParams() const { return impl_->getShiftParams(); }

}  // namespace irisk
