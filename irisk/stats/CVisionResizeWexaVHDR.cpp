// The vHDR road of the vision resize filter: a frame of two exposures, delivered in SIFR split
// mode, becomes two quarter-size images. Each is black-level corrected (gain, offset and clip),
// multiplied by the inverse of the radial gain table, taken through a square-root tone curve (the
// curve of the exposure that is not the frame's own bank first scales its levels by the exposure
// ratio, so that both images show the scene at one brightness) and noise filtered with the sensor's
// noise at the frame's gains.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CVisionResDrvWexa.h"
#include "irisk/drivers/frontend/CVisionStatsDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/stats/CVisionResizeWexa.h"
#include "irisk/stats/vision_resize_frame.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Programs both register banks for a vHDR frame, one exposure to each, and posts the two images
// together. InputProcessVHDRResize takes both buffers or drops the frame, lets GenVHDRVisPipeParam
// bring the shared vhdr_ settings up to date and then has VHDRBankProgram load them into each
// bank, so the settings must be ready before the first bank is written. Fixed settings are made
// once while vhdrInitialised_ is false; sizes, noise table and, when the exposure ratio moves,
// curve B follow the frame. OutputFrameVHDRResize is called from ProcessCompleted once the DMA of
// both banks is off.
constexpr eDMAPixelFormat kVHDRFormat{4};
constexpr unsigned kCurvePoints = 65;
constexpr unsigned kNoisePoints = 33;
constexpr unsigned kCoefficients = 25;
constexpr uint8_t kVHDRLuma[3] = {3, 11, 1};
constexpr uint8_t kRvcWide = 127;
constexpr uint8_t kRvcNarrow = 63;
constexpr uint16_t kUnityGain = 4096;
constexpr uint8_t kKernel[kCoefficients] = {1, 2, 2, 2, 1, 2, 4, 5, 4, 2, 2, 5, 0,
                                            5, 2, 2, 4, 5, 4, 2, 1, 2, 2, 2, 1};
constexpr uint32_t kCoefficientValid = 1u << 31;

// Divides integration times gain of exposure 0 by that of exposure 1: 8000 x 2 against 1000 x 2
// gives 8. The products are formed in float, so they cannot wrap as integers. At the fallback of
// 1.0 curve B comes out equal to curve A.
float ExposureRatio(const sMetaData& metadata) {
  const sMetaVhdrExposure* e = metadata.vhdrExposure;
  const float first = static_cast<float>(e[0].integration) * static_cast<float>(e[0].gain);
  const float second = static_cast<float>(e[1].integration) * static_cast<float>(e[1].gain);
  return second > 0.0f ? first / second : 1.0f;  // a missing exposure leaves both alike
}

// The black-corrected level of input level v, 0 to 1.
float Level(float scale, int64_t v, uint16_t black) {
  // Levels below black turn negative in the signed subtraction and clamp to 0. With black 4096 the
  // scale is 65536 / 61440, so 34816 gives 0.5. The upper clamp keeps the result at 65535 / 65536,
  // just below 1.
  return std::clamp(scale * static_cast<float>(v - black), 0.0f, 65535.0f) / 65536.0f;
}

}  // namespace

// Needs two buffers and split mode. Unlike the common road it has no fallback pool and cannot run
// with one image: if anything is missing, the whole frame is dropped.
void CVisionResizeWexa::InputProcessVHDRResize(sVisionResizeWexaFrameDescr* descr) {
  sMetaData& metadata = *MetaDataOf(descr);
  descr->outputBuffer = nullptr;
  descr->irBuffer = nullptr;
  descr->vhdrBuffer[0] = descr->vhdrBuffer[1] = nullptr;
  descr->frameNumber = metadata.frameCount;
  const uint32_t width = metadata.statsGen12.rawWidth;
  const uint32_t height = metadata.statsGen12.rawHeight;
  // The image size is written back into the metadata, which is why it is not const here. A raw
  // frame of 1280 x 960 gives 320 x 240.
  metadata.statsGen12.vhdrWidth = width >> 2;
  metadata.statsGen12.vhdrHeight = height >> 2;

  for (vrm::CBuffer*& buffer : descr->vhdrBuffer) {
    buffer = BufferTake(kPoolVHDR, height >> 2, "a vHDR");
  }
  const bool buffers = descr->vhdrBuffer[0] != nullptr && descr->vhdrBuffer[1] != nullptr;
  // Split mode is what the frame's SIFR flag says: the two exposures come as two writes, and the
  // signal processing waits for the second by the same flag.
  const bool split = metadata.sifrInput != 0;
  if (!buffers) {
    VRM_ERROR("ch %d vHDR visionReize buffer unavailable!", static_cast<int>(channel_));
  }
  if (!split) {
    VRM_ERROR("ch %d vHDR resize input not in SIFR split mode!", static_cast<int>(channel_));
  }
  // Both errors are logged before this test, so a frame that fails on both counts reports both.
  // kEventDropped returns to kStateReady without ProcessCompleted, so whatever the frame holds
  // must be given back here.
  if (!buffers || !split) {
    for (vrm::CBuffer*& buffer : descr->vhdrBuffer) {
      if (buffer != nullptr) {
        // One of the two takes may have succeeded. Clearing the pointer with the release leaves
        // nothing behind to be released a second time.
        std::exchange(buffer, nullptr)->Release();
      }
    }
    // The semaphore handle lies in the entry's payload, so the signal precedes BuffRefFree.
    // Clearing the entry afterwards lets Ready fetch the next queued frame.
    ExtraInfoSignal(descr);
    BuffRefFree(std::exchange(descr->entry, nullptr));
    PostEvent(kEventDropped);
    return;
  }
  // Must come before the bank calls, which copy vhdr_ into the block.
  GenVHDRVisPipeParam(metadata);
  const eVisionDrvConfigInSel inputSelect = InputSelect(metadata);
  VHDRBankProgram(0, metadata, descr->vhdrBuffer[0], inputSelect);
  VHDRBankProgram(1, metadata, descr->vhdrBuffer[1], inputSelect);
  // Both banks are programmed, but the data destination is given the frame's own bank.
  descr->bankFlag = BankFlagOf(descr) ? 1 : 0;
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->DataDestinationConfig(eDataSource{metadata.statsGen12.destinationWord},
                                  eDataDestination{kVisionDestination + pipe_},
                                  eRegisterBank{descr->bankFlag});
  }
  ExtraInfoSignal(descr);
}

// The two calls for a frame differ in bank, image buffer and tone curve; the other settings are
// the same. The method relies on vhdr_ being filled and on the frame being current_, whose extra
// info it reads.
void CVisionResizeWexa::VHDRBankProgram(unsigned bank, const sMetaData& metadata,
                                        vrm::CBuffer* buffer, eVisionDrvConfigInSel inputSelect) {
  sVisionResizeVHDRParams& p = *vhdr_;
  const auto quarterWidth = static_cast<uint16_t>(metadata.statsGen12.rawWidth >> 2);
  const auto quarterHeight = static_cast<uint16_t>(metadata.statsGen12.rawHeight >> 2);
  // Both drivers are switched, so that vision settings and DMA address land in the same bank. The
  // DMA is enabled in each bank in turn, which is why ProcessCompleted switches it off in both.
  vision_->RegisterBankSelect(eRegisterBankSelection{bank});
  dma_->RegisterBankSelect(eRegisterBankSelection{bank});
  sVisionDrvIOConfig record = VisionInputRecordOf(metadata);
  // Each exposure enters at half the raw width and height and leaves at a quarter: 1280 x 960 raw
  // means 640 x 480 in and 320 x 240 out.
  record.width = static_cast<uint16_t>(metadata.statsGen12.rawWidth >> 1);
  record.height = static_cast<uint16_t>(metadata.statsGen12.rawHeight >> 1);
  vision_->InputConfig(&record, inputSelect, 0);

  dma_->DMAConfig(buffer->Data(), static_cast<uint16_t>(buffer->Stride()), 0, 0);
  dma_->Config(quarterWidth, quarterHeight, kVHDRFormat, kVisionPacked, kVisionNoCompanding);
  dma_->Enable(true);
  const auto* pdp = reinterpret_cast<const PDAF::ISP::PDP*>(metadata.pdpParams);
  if (pdp != nullptr) {
    vision_->PDPSetParams(*pdp, metadata.statsGen12.pdpParam[0], metadata.statsGen12.pdpParam[1]);
    vision_->PDPSetBlackLevel(static_cast<int16_t>(metadata.blackLevel16));
  }
  vision_->PDPEnable(pdp != nullptr);
  vision_->DPREnable(false);

  vision_->PreProcessingConfig(eVisionDrvPreInputPixType{0}, eVisionDrvPreDownSize{2});
  vision_->PreProcessingSubsampleFactorSet(0, 0, false);
  vision_->PreProcessingOffsetSet(0, 0);
  vision_->PreProcessingLumaCoeffSet(p.lumaCoefficients[0], p.lumaCoefficients[1],
                                     p.lumaCoefficients[2]);
  vision_->YGOCEnable(true);
  vision_->YGOCConfig(p.ygocGain, p.ygocByte, p.ygocOffset[0], p.ygocOffset[1], p.ygocClip[0],
                      p.ygocClip[1]);
  vision_->RVCEnable(true);
  vision_->RVCConfig(p.rvcByte[0], p.rvcByte[1], p.rvcWidth, p.rvcHeight);
  vision_->RVCRadScaleSet(p.rvcRadialScale);
  vision_->RVCRadGainMemAccess(p.inverseRadialGains, 0, kRadialGains, true);
  // The frame's own bank takes the plain curve, the other the one scaled by the exposure ratio.
  const sFrameExtraInfo* info = ExtraInfoOf(current_);
  // Without extra info, bank 0 counts as the frame's own. If the own bank is 1, the call for bank
  // 0 loads curve B and the call for bank 1 loads curve A.
  const uint32_t own = info != nullptr ? info->bank : 0;
  vision_->GlobalLutConfig(true);
  vision_->GlobalLutMemAccess(own == bank ? p.curveA : p.curveB, 0, kCurvePoints, true);
  vision_->VNFEnable(true);
  vision_->VNFConfig(p.vnfConfig[0], p.vnfConfig[1] != 0, p.vnfConfig[2] != 0, p.vnfConfig[3] != 0);
  vision_->VNFParamSet(static_cast<uint8_t>(p.vnfParams[0]), static_cast<uint8_t>(p.vnfParams[1]),
                       p.vnfParams[2], p.vnfParams[3], p.vnfParams[4], p.vnfParams[5]);
  vision_->VNFStdYLutAccess(p.vnfNoise, 0, kNoisePoints, true);
  vision_->VNFDotDetectLutAccess(p.vnfDotDetect, 0, kNoisePoints, true);
  vision_->VNFYCoeffAccess(p.vnfCoefficients, 0, kCoefficients, true);
  vision_->MMSEnable(false);
  // The resizer is off and is given equal source and output sizes, so the quarter size has to be
  // reached before it.
  resizer_->Enable(false);
  resizer_->SetSrcSize(quarterWidth, quarterHeight);
  resizer_->SetupRes(0.0f, 0.0f, static_cast<float>(quarterWidth),
                     static_cast<float>(quarterHeight), quarterWidth, quarterHeight);
}

// Runs for each vHDR frame before its banks are programmed. A black level that changes later does
// not reach the curves, because they keep the one stored when the settings were made.
void CVisionResizeWexa::GenVHDRVisPipeParam(const sMetaData& metadata) {
  sVisionResizeVHDRParams& p = *vhdr_;
  if (!vhdrInitialised_) {
    InitVHDRVisPipeParam(metadata);
    vhdrInitialised_ = true;
  }
  const sMetaStatsGen12Inputs& in = metadata.statsGen12;
  p.rvcWidth = static_cast<uint16_t>(in.rawWidth >> 2);
  p.rvcHeight = static_cast<uint16_t>(in.rawHeight >> 2);
  p.rvcByte[0] = in.rvcAxis[0] != 0 ? kRvcWide : kRvcNarrow;
  p.rvcByte[1] = in.rvcAxis[1] != 0 ? kRvcWide : kRvcNarrow;
  const float ratio = ExposureRatio(metadata);
  // Curve B depends on the ratio, so its 65 square roots are computed again when the ratio
  // differs. On the first frame the initialisation has just stored this ratio, and nothing is
  // rebuilt. The new ratio is stored first because CurveBBuild reads it.
  if (ratio != p.exposureRatio) {
    p.exposureRatio = ratio;
    CurveBBuild();
  }
  uint16_t levels[kNoisePoints];
  // Sample levels run from 0 to 1024 in steps of 32, matching the 33 entries of the noise table.
  for (unsigned i = 0; i < kNoisePoints; ++i) {
    levels[i] = static_cast<uint16_t>(32 * i);
  }
  // Zeroed so that without a noise model the table loaded into the filter is all zeros, not stack
  // contents.
  uint32_t deviation[kNoisePoints] = {};
  if (CNoiseModel* noise = CNoiseModel::instance) {
    const sNoiseTableRequest request{
        .quarterDigitalGain = in.rvcAxis[0] != 0 || in.rvcAxis[1] != 0,
        .usePrecomputed = in.noiseModelFlag != 0,
        .keyWord1 = metadata.algo.sensorMode,
        .analogGain = metadata.vhdrExposure[0].gain,
        .digitalGain = metadata.vhdrExposure[1].gain,
        .keyWord2 = in.noiseModelInput[0],
        .axisScale = in.noiseModelInput[1],
    };
    noise->GetStdTableByID(metadata.sensorId, request, levels, kNoisePoints, deviation, true);
  }
  for (unsigned i = 0; i < kNoisePoints; ++i) {
    // A sixteenth of the model's value: 800 becomes 50. Results above 65535 saturate instead of
    // wrapping.
    p.vnfNoise[i] = base::SaturatingCast<uint16_t>(static_cast<float>(deviation[i]) * 0.0625f);
  }
}

void CVisionResizeWexa::InitVHDRVisPipeParam(const sMetaData& metadata) {
  sVisionResizeVHDRParams& p = *vhdr_;
  const uint16_t black = metadata.blackLevel16;
  std::copy_n(kVHDRLuma, 3, p.lumaCoefficients);
  p.ygocByte = 0;
  // Black 4096 becomes 0x1F000, which is -4096 in 17 bits; black 0 stays 0.
  p.ygocOffset[0] = (0u - black) & 0x1FFFF;  // the 17-bit two's complement
  p.ygocOffset[1] = 0;
  p.ygocClip[0] = 0;
  p.ygocClip[1] = 0xFFFF;
  // 4.12; at a black level of full scale nothing is left to stretch, and the gain saturates.
  p.ygocGain =
      black >= 0xFFFF
          ? 0xFFFF
          : base::SaturatingCast<uint16_t>(65535.0f / static_cast<float>(65535 - black) * 4096.0f);
  p.rvcRadialScale = radialScale_;
  for (unsigned i = 0; i < kRadialGains; ++i) {
    // The inverse is 2^24 / gain in 4.12, so 4096 stays 4096 and 8192 becomes 2048. Gains of 256
    // or less would exceed 16 bits and are held at 65535, and a zero gain is taken as unity to
    // avoid dividing by it.
    const uint16_t gain = radialGains_[i];
    p.inverseRadialGains[i] =
        gain == 0 ? kUnityGain
                  : static_cast<uint16_t>(std::min<uint32_t>((uint32_t{1} << 24) / gain, 0xFFFF));
  }
  p.exposureRatio = ExposureRatio(metadata);
  blackLevel_ = black;  // before curve B is built from it
  // The black level is at most 65535, so the divisor is at least 1.
  const float scale = 65536.0f / static_cast<float>(65536 - black);
  // Points lie 1024 apart from 0 to 65536. The last one does not fit in 16 bits, hence the 64-bit
  // product. With black 4096, point 34 has level 0.5 and the entry is 2895, the fraction being cut
  // off.
  for (unsigned i = 0; i < kCurvePoints; ++i) {
    const float m = Level(scale, int64_t{1024} * i, black);
    p.curveA[i] = static_cast<uint16_t>(std::sqrt(m) * 4095.0f);
  }
  // Reads exposureRatio and blackLevel_, so both have to be set by now.
  CurveBBuild();
  std::fill_n(p.vnfConfig, 4, 1);
  const uint16_t params[6] = {0, 0, 0, 0, 0, 4095};
  std::copy_n(params, 6, p.vnfParams);
  for (unsigned i = 0; i < kNoisePoints; ++i) {
    // Integer division makes a staircase: entries 0 and 1 are 8, entry 2 is 9, and entry 32
    // reaches 16.
    p.vnfDotDetect[i] = static_cast<uint16_t>(8 + (i + 2) / 4);
  }
  for (unsigned i = 0; i < kCoefficients; ++i) {
    // Bit 31 is set on each word, including the one whose coefficient is 0: a 5 is stored as
    // 0x80000005 and the zero as 0x80000000.
    p.vnfCoefficients[i] = kCoefficientValid | kKernel[i];
  }
}

// Same points and black level as curve A, with the level multiplied by the ratio under the root.
// At ratio 4 a level of 0.0625 gives 2047 where curve A gives 1023, and from 0.25 upwards the
// minimum holds the entry at 4095, which also keeps the cast within range.
void CVisionResizeWexa::CurveBBuild() {
  sVisionResizeVHDRParams& p = *vhdr_;
  const float scale = 65536.0f / static_cast<float>(65536 - blackLevel_);
  for (unsigned i = 0; i < kCurvePoints; ++i) {
    const float m = Level(scale, int64_t{1024} * i, blackLevel_);
    p.curveB[i] = static_cast<uint16_t>(std::sqrt(std::min(p.exposureRatio * m, 1.0f)) * 4095.0f);
  }
}

// Posts both images in one message or nothing. It releases no buffer on either path;
// ProcessCompleted does that after the return.
void CVisionResizeWexa::OutputFrameVHDRResize(sVisionResizeWexaFrameDescr* descr) {
  vrm::CBuffer* const* images = descr->vhdrBuffer;
  if (images[0] == nullptr || images[1] == nullptr || Output(kOutputVHDR) == nullptr) {
    return;
  }
  const sMetaData* metadata = MetaDataOf(descr);
  const uint32_t width = metadata != nullptr ? metadata->statsGen12.rawWidth >> 2 : 0;
  const uint32_t height = metadata != nullptr ? metadata->statsGen12.rawHeight >> 2 : 0;
  for (vrm::CBuffer* image : {images[0], images[1]}) {
    image->PayloadSet(image->Stride() * height);
    image->Invalidate();
  }
  // The host metadata goes along only when its sender asked for it.
  constexpr uint64_t kHostRequestOffset = 252;
  vrm::CBuffer* host = VisionEntryBuffer(descr->entry, kVisionBufferHost);
  // The order of the tests matters: the word at offset 252 is read after the buffer is known to
  // exist, to have data and to hold at least 256 bytes.
  const bool withHost =
      host != nullptr && host->Data() != nullptr &&
      host->Size() >= kHostRequestOffset + sizeof(uint32_t) &&
      *reinterpret_cast<const uint32_t*>(host->Data<uint8_t>() + kHostRequestOffset) != 0;
  // The host buffer stands last so that a span of three leaves it out without moving the metadata
  // or the images.
  vrm::CBuffer* list[] = {VisionEntryBuffer(descr->entry, kVisionBufferMeta), images[0], images[1],
                          host};
  Post(kOutputVHDR, std::span(list, withHost ? 4 : 3), descr->frameNumber,
       static_cast<uint16_t>(width), static_cast<uint16_t>(height), true);
}

}  // namespace irisk
