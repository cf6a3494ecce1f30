// The attention filter's passes around the network calls of one frame: the face crop and its
// normalisation into the attention network's input, the whole frame shrunk into the
// object-detection network's input, and the post-processing of both networks' outputs.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/attention/CDcnAttnVorn.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/faces/CDcnQeltMetaManager.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kCropSide = 128;
constexpr uint32_t kCropRowBytes = 256;
constexpr uint32_t kCropFormat = 4;  // 14 bits in 16
constexpr uint16_t kVisFormatPacked = 71;
constexpr uint16_t kVisFormat16 = 5;
constexpr uint32_t kRawWidth = 1104;
constexpr uint32_t kRawHeight = 1312;
constexpr uint32_t kBufsWidth = 216;
constexpr uint32_t kBufsHeight = 256;
constexpr uint32_t kPdpRegisterBase = 0x7C034;
constexpr uint32_t kPdpTableOffset = 20;
constexpr uint32_t kOdSaturation = 16384;
constexpr uint32_t kOdGridSide = 32;
constexpr uint32_t kOdRowBytes = 64;
constexpr uint32_t kOdNetRow = 128;
constexpr float kFakeAttentionScore = 0.99f;
// The nodes of the filter's profile.
enum : uint32_t {
  kNodeAdPre = 0,
  kNodeAdCrop = 1,
  kNodeAdPost = 3,
  kNodeOdPre = 6,
  kNodeOdCrop = 7,
  kNodeOdPost = 9,
  kNodeOdShift = 10,
};
// The dummy result's fields that replace the attention result: `attentive` to `glassesScore`,
// `angles` and the landmarks, and `occluded` to `occlusion`.
constexpr size_t kDummyRanges[][2] = {{28, 44}, {64, 164}, {164, 764}};

double Milliseconds(uint64_t ticks) {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency == 0 ? 0.0 : static_cast<double>(ticks) * 1000.0 / frequency;
}

template <typename T>
T* At(uint64_t address) {
  return base::ToPointer<T>(address);
}

void ProfileStart(CProfileUtility* profiler, uint32_t node, const char* name) {
  if (profiler != nullptr) {
    profiler->startNode(node, name);
  }
}

void ProfileStop(CProfileUtility* profiler, uint32_t node) {
  if (profiler != nullptr) {
    profiler->stopNode(node);
  }
}

ResizeConfig ResizeOf(uint32_t sourceWidth, uint32_t sourceHeight,
                      const FwDetectorCropResizeCfg& crop) {
  ResizeConfig resize{};
  resize.sourceWidth = static_cast<uint16_t>(sourceWidth);
  resize.sourceHeight = static_cast<uint16_t>(sourceHeight);
  resize.outputWidth = kCropSide;
  resize.outputHeight = kCropSide;
  resize.cropX = static_cast<uint32_t>(crop.srcX);
  resize.cropY = static_cast<uint32_t>(crop.srcY);
  resize.xStep = crop.stepX;
  resize.yStep = crop.stepY;
  resize.inverseXStep = crop.scaleX;
  resize.inverseYStep = crop.scaleY;
  resize.scaling[0] = crop.upscaleX;
  resize.scaling[1] = crop.upscaleY;
  return resize;
}

}  // namespace

sCIspBuffer CDcnAttnVorn::Plane(uint64_t address, uint32_t width, uint32_t height, uint32_t pitch,
                                uint16_t format) {
  return {.address = address,
          .reserved = 1,
          .width = width,
          .height = height,
          .stride = pitch,
          .format = format,
          .slot = 0,
          .padding = 0};
}

int CDcnAttnVorn::RunVisPipe(const sCIspBuffer& input, uint64_t output, uint32_t outputs) {
  Resource& res = *resource_;
  if (res.visPipe == nullptr || res.visResource == nullptr) {
    return -1;
  }
  res.visPipe->setConfig(res.visConfig);
  const sCIspBuffer list[2] = {Plane(output, kCropSide, kCropSide, kCropRowBytes, kVisFormat16),
                               res.visResource->resultBuffer};
  return res.visPipe->Operate(*res.visResource, &input, list, 1, outputs);
}

void CDcnAttnVorn::SetPdp(const AttnFrameContext& context) {
  Resource& res = *resource_;
  const sMetaData& meta = *context.buffers[1]->Data<sMetaData>();
  const auto* pdp = base::ToPointer<const PDAF::ISP::PDP>(meta.pdpParams);
  sCIspGeneralProcessVisPipePath& path = res.visConfig.path[1];
  path.pdpEnable |= 1;
  path.pdpTableWords = kVisPipePdpTableWords;
  CISPPDPDrv* driver = res.visResource->pdp;
  if (driver != nullptr) {
    driver->PDPBypass(false);
    driver->PDPSetParams(*pdp, 0, 0);
    driver->PDPSetBlackLevel(static_cast<int16_t>(meta.blackLevel16));
  }
  if (res.visResource->requestConfig != nullptr) {
    for (uint32_t n = 0; n < kVisPipePdpRegisters; ++n) {
      res.visResource->requestConfig->ReadRegValue(kPdpRegisterBase + 4 * n, path.pdpRegisters[n]);
    }
  }
  std::memcpy(path.pdpTable, reinterpret_cast<const uint8_t*>(pdp) + kPdpTableOffset,
              sizeof path.pdpTable);
}

int CDcnAttnVorn::PreProcessor(AttnFrameContext& context) {
  Resource& res = *resource_;
  ControlBlock& control = *control_;
  QeltAttnAlgoContainer* container = res.container;
  ProfileStart(res.profiler, kNodeAdPre, "AD PRE");
  const uint64_t begin = IspTimeCodeGet();
  context.faceIndex = kNoFace;
  if (container == nullptr || container->preProc == nullptr ||
      context.metaManager->getOneFace(context.face, context.faceIndex) == 0) {
    return -1;
  }
  sCIspFwDetectorBoundingBox box{};
  std::memcpy(&box, &context.face, sizeof box);
  bool fullResolution = false;
  FwDetectorCropResizeCfg crop{};
  FwDetectorAdPreProcMmsCfg window{};
  if (!container->preProc->generateCropResizeMmsCfgs(box, fullResolution, crop, window)) {
    return -1;
  }
  const sMetaData& meta = *context.buffers[1]->Data<sMetaData>();
  const bool packed = (meta.pixelFormat & 0xF) == 0;
  vrm::CBuffer* raw = context.buffers[0];
  vrm::CBuffer* bufs = context.buffers[3];
  const sCIspBuffer input =
      fullResolution
          ? Plane(base::ToAddress(raw->Data()) + (packed ? 2 * uint64_t{raw->Stride()} : 0),
                  kRawWidth, kRawHeight, raw->Stride(), packed ? kVisFormatPacked : kVisFormat16)
          : Plane(base::ToAddress(bufs->Data()), kBufsWidth, kBufsHeight, bufs->Stride(),
                  kVisFormat16);

  ProfileStart(res.profiler, kNodeAdCrop, "AD Crop");
  CIspOperationVisPipeWexa::configReset(res.visConfig);
  CIspOperationVisPipeWexa::configRes(res.visConfig,
                                      ResizeOf(fullResolution ? kRawWidth : kBufsWidth,
                                               fullResolution ? kRawHeight : kBufsHeight, crop),
                                      true);
  const uint64_t windowWord =
      1u | uint64_t{window.x & 0xFFF} << 1 | uint64_t{window.y & 0x1FFF} << 13 |
      uint64_t{window.width & 0xFFF} << 32 | uint64_t{window.height & 0x1FFF} << 44;
  const sCIspGeneralProcessParamVisPipeMMS mms{
      {static_cast<uint32_t>(windowWord), static_cast<uint32_t>(windowWord >> 32), kAdMmsRange}};
  CIspOperationVisPipeWexa::configMms(res.visConfig, mms, true);
  // A sensor without phase-detection pixels gives the frame no PDP parameters: that frame is
  // cropped as with the correction turned off.
  if (fullResolution && control.disablePdp == 0 && meta.pdpParams != 0) {
    SetPdp(context);
  }
  const int run = RunVisPipe(input, context.cropOut, 2);
  ProfileStop(res.profiler, kNodeAdCrop);
  if (run != 0) {
    VRM_ERROR("AD: crop failed %d", run);
  }
  const int64_t path = context.metaManager->outputPathUUID();
  const auto frame = static_cast<int>(context.metaManager->frameId());
  if (control.saveIntermediateOutputs != 0 && CDebugUtility::instance != nullptr) {
    CDebugUtility::instance->fileWrite(At<const void>(context.cropOut), kImageBytes,
                                       "FD-%llu/ad-resout-%03d.raw",
                                       static_cast<unsigned long long>(path), frame);
  }
  CIspOperationVisPipeWexa::sResult statistics{};
  std::memcpy(&statistics, res.visResource->result, sizeof statistics);
  vrm::InvalidateDataCacheRange(At<void>(context.cropOut), kImageBytes);
  vrm::InvalidateDataCacheRange(At<void>(context.rotated), kImageBytes);
  vrm::InvalidateDataCacheRange(At<void>(context.netImage), kPictureBytes);
  uint32_t count = statistics.count;
  uint64_t sum = statistics.sums[0];
  uint64_t squares = statistics.sums[1];
  if (control.bitExactTest != 0 && container->adPreOutput_bin != nullptr) {
    std::memcpy(At<void>(context.cropOut), container->adPreOutput_bin, kImageBytes);
    count = 0;
    sum = 0;
    squares = 0;
    const auto* samples = At<const uint16_t>(context.cropOut);
    for (uint32_t y = window.y; y < window.y + window.height; ++y) {
      for (uint32_t x = window.x; x < window.x + window.width; ++x) {
        const uint32_t v = samples[y * kCropSide + x] >> 2;
        if (v <= 4095) {
          ++count;
          sum += v;
          squares += uint64_t{v} * v;
        }
      }
    }
  }
  float mean = 0;
  float deviation = 0;
  FwDetectorMtPreProc::computeMeanStddev(count, sum, squares, mean, deviation);
  FwDetectorAdPreProcGocCfg goc{};
  container->preProc->generateGocParam(mean, deviation, 1, goc);
  FwDetectorBuffer cropView{At<void>(context.cropOut), kCropSide, kCropSide, kCropRowBytes,
                            kCropFormat};
  FwDetectorBuffer upright{At<void>(context.rotated), kCropSide, kCropSide, kCropRowBytes,
                           kCropFormat};
  // An orientation that cannot be turned upright leaves nothing to normalise.
  if (!container->preProc->rotateUpright(cropView, context.face.orientation, upright)) {
    return -1;
  }
  auto* picture = At<uint8_t>(context.netImage);
  for (uint32_t r = 0; r < upright.height; ++r) {
    const auto* row = upright.Row<const uint16_t>(r);
    for (uint32_t c = 0; c < kCropSide; ++c) {
      // 64 bits: a gain near its ceiling overflows 32 on 16-bit samples; where 32 suffice the
      // result is the same.
      const int64_t scaled = (int64_t{row[c]} + goc.offset) * goc.gain + 2048;
      const int64_t v = goc.base + (scaled >> 12);
      picture[kCropSide * r + c] =
          static_cast<uint8_t>(std::max<int64_t>(std::min<int64_t>(v, goc.high), goc.low));
    }
  }
  if (control.bitExactTest != 0) {
    AttnReportCompare("AD", "picture", picture, container->adGocOutput_bin, kCropSide, kCropSide,
                      kCropSide);
  }
  vrm::WriteBackDataCacheRange(At<void>(context.cropOut), kImageBytes);
  vrm::WriteBackDataCacheRange(At<void>(context.rotated), kImageBytes);
  vrm::WriteBackDataCacheRange(picture, kPictureBytes);
  container->setNetInputs(At<uint8_t>(context.attentionIn), res.models[kAttentionModel].maxIoSize0,
                          context.face, picture);
  vrm::WriteBackDataCacheRange(At<void>(context.attentionIn),
                               res.models[kAttentionModel].maxIoSize0);
  ProfileStop(res.profiler, kNodeAdPre);
  control.preTicks = IspTimeCodeGet() - begin;
  return 0;
}

int CDcnAttnVorn::OdPreProcessor(AttnFrameContext& context) {
  Resource& res = *resource_;
  ControlBlock& control = *control_;
  QeltAttnAlgoContainer* container = res.container;
  if (container == nullptr || container->odPreProc == nullptr ||
      container->odPostConfig == nullptr || container->odPostConfig->output.pixelFormat != 0) {
    return -1;
  }
  ProfileStart(res.profiler, kNodeOdPre, "OD PRE");
  FwDetectorCropResizeCfg crop{};
  if (!container->odPreProc->process(crop)) {
    VRM_ERROR("FwDetectorOdPreProc::process failed!\n");
    return -1;
  }
  ProfileStop(res.profiler, kNodeOdPre);
  ProfileStart(res.profiler, kNodeOdCrop, "OD CROP");
  CIspOperationVisPipeWexa::configReset(res.visConfig);
  CIspOperationVisPipeWexa::configRes(res.visConfig, ResizeOf(kBufsWidth, kBufsHeight, crop), true);
  vrm::CBuffer* bufs = context.buffers[3];
  const int run = RunVisPipe(
      Plane(base::ToAddress(bufs->Data()), kBufsWidth, kBufsHeight, bufs->Stride(), kVisFormat16),
      context.odCropOut, 1);
  ProfileStop(res.profiler, kNodeOdCrop);
  if (run != 0) {
    VRM_ERROR("OD: crop failed %d", run);
  }
  ProfileStart(res.profiler, kNodeOdShift, "OD SHIFT");
  vrm::InvalidateDataCacheRange(At<void>(context.odCropOut), kImageBytes);
  vrm::InvalidateDataCacheRange(At<void>(context.odNetIn), kOdBytes);
  const auto* samples = At<const uint16_t>(context.odCropOut);
  auto* input = At<uint8_t>(context.odNetIn);
  for (uint32_t y = 0; y < kCropSide; ++y) {
    for (uint32_t x = 0; x < kCropSide; ++x) {
      const uint16_t s = samples[y * (kCropRowBytes / 2) + x];
      input[y * kOdNetRow + x] = s >= kOdSaturation ? 255 : static_cast<uint8_t>(s >> 6);
    }
  }
  if (control.odBitExactTest != 0 && container->odTestInput != nullptr) {
    std::memcpy(input, container->odTestInput, kOdBytes);
  }
  vrm::WriteBackDataCacheRange(At<void>(context.odCropOut), kImageBytes);
  vrm::WriteBackDataCacheRange(input, kOdBytes);
  ProfileStop(res.profiler, kNodeOdShift);
  if (control.saveIntermediateOutputs != 0 && CDebugUtility::instance != nullptr) {
    const auto path = static_cast<unsigned long long>(context.metaManager->outputPathUUID());
    const auto frame = static_cast<int>(context.metaManager->frameId());
    CDebugUtility::instance->fileWrite(At<const void>(context.odCropOut), kImageBytes,
                                       "FD-%llu/od-resout-%03d.raw", path, frame);
    CDebugUtility::instance->fileWrite(input, kOdBytes, "FD-%llu/od-netin-%03d.raw", path, frame);
  }
  return 0;
}

int CDcnAttnVorn::AdPostProcessor(uint32_t index) {
  Resource& res = *resource_;
  ControlBlock& control = *control_;
  ProfileStart(res.profiler, kNodeAdPost, "AD POST");
  const uint64_t begin = IspTimeCodeGet();
  AttnFrameContext& context = res.contexts[index];
  if (context.inUse == 0) {
    VRM_ERROR("AD: fr %d all context should be released on ChannelStop",
              static_cast<int>(context.frameTag));
    return -1;
  }
  QeltAttnAlgoContainer* container = res.container;
  const uint64_t output = context.attentionSkipped != 0 ? 0 : context.attentionOut;
  FwDetectorMetaBuffer local{nullptr, kAdTestAttnOutBytes, {0, 0}, 1};
  FwDetectorMetaBuffer& attentionMeta = container != nullptr ? container->attentionMeta : local;
  attentionMeta.base = At<void>(output);
  const FwDetectorMetaBuffer landmarkMeta{At<void>(context.landmarkOut), kLandmarkBytes, {0, 0}, 1};
  const int64_t path = context.metaManager->outputPathUUID();
  const auto frame = static_cast<uint32_t>(context.metaManager->frameId());
  if (container != nullptr && control.saveIntermediateOutputs != 0) {
    container->saveNetIO(At<const uint8_t>(output), At<const uint8_t>(context.landmarkOut),
                         At<const uint8_t>(context.attentionIn), static_cast<uint64_t>(path),
                         frame);
  }
  if (container != nullptr && control.bitExactTest != 0) {
    container->verifyNetOutput(attentionMeta, landmarkMeta);
  }
  if (output != 0) {
    vrm::InvalidateDataCacheRange(At<void>(output), kAttentionOutputBytes);
  }
  vrm::InvalidateDataCacheRange(At<void>(context.landmarkOut), kLandmarkBytes);
  const int64_t flowType = context.metaManager->flowType();
  uint32_t frameArg = 0;
  if (context.bracketed != 0 && (flowType == 0 || flowType == 3)) {
    frameArg |= kAdFrameArgRelaxed;
  }
  if (control.retryType == 2) {
    frameArg |= kAdFrameArgTight;
  }
  if (control.bitExactTest != 0) {
    frameArg = 0;
  }
  frameArg |= control.forceUsability != 0 ? kAdFrameArgRelaxed : 0;
  context.face.isNew = 1;
  const bool processed =
      container != nullptr && container->postProc != nullptr &&
      container->postProc->process(attentionMeta, landmarkMeta, frameArg, context.faceIndex,
                                   context.face, context.adResults);
  if (!processed) {
    VRM_ERROR("Attention: post-processing failed!\n");
    FrameDone(context.channel, 4, context.buffers, context.sourceLength, context.sourcePtr, index,
              context.frameFlags | kAttnFramePostFailed);
    return -1;
  }
  sCIspFwDetectorADResults& results = context.adResults;
  vrm::CLogger::Print(
      "scores flag %d attn %.3f gaze %.3f eye %.3f bio %d\n", static_cast<int>(frameArg),
      static_cast<double>(results.attentionScore), static_cast<double>(results.gazeScore),
      static_cast<double>(results.eyesClosedScore), static_cast<int>(context.bracketed));
  context.metaManager->updateFDWithLandmarkRegressor(context.face, context.faceIndex);
  if (sCIspMetaDataSharedAttention* attention = context.metaManager->attn()) {
    attention->frameArg = frameArg;
    attention->gazeScore = results.gazeScore;
    attention->eyesClosedScore = results.eyesClosedScore;
  }
  LogFDResult(context.face, DbgLevel());
  LogADResult(results, DbgLevel());
  if (output != 0) {
    vrm::WriteBackDataCacheRange(At<void>(output), kAttentionOutputBytes);
  }
  vrm::WriteBackDataCacheRange(At<void>(context.landmarkOut), kLandmarkBytes);
  control.postTicks = IspTimeCodeGet() - begin;
  if (control.fakeAttention != 0 && control.bitExactTest == 0) {
    results.faceId = 0;
    results.attentive = 1;
    results.attentionScore = kFakeAttentionScore;
    results.engaged = 1;
    results.engagementStatus = 0;
    results.present = 1;
    results.occluded = 0;
  }
  if (control.dummyResultLoaded != 0) {
    results.faceId = 0;
    results.engaged = 1;
    results.engagementStatus = 0;
    results.present = 1;
    for (const auto& [from, to] : kDummyRanges) {
      std::memcpy(reinterpret_cast<uint8_t*>(&results) + from,
                  reinterpret_cast<const uint8_t*>(&control.dummyResult) + from, to - from);
    }
  }
  if (results.engaged != 0) {
    control.engagementSeen = 1;
  }
  if (control.bitExactTest != 0) {
    if (container == nullptr || container->attnResult == nullptr) {
      vrm::CLogger::Print("AD bit exact: result no reference\n");
    } else if (compareADResult(results, *container->attnResult, 255) != 0) {
      LogADResult(results, 255);
      LogADResult(*container->attnResult, 255);
    }
  }
  if (context.attentionSkipped != 0) {
    context.frameFlags |= kAttnFrameSkipped;
  }
  const uint64_t preTicks = control.preTicks;
  const uint64_t netTicks = control.netTicks;
  const uint64_t postTicks = control.postTicks;
  FrameDone(context.channel, 4, context.buffers, context.sourceLength, context.sourcePtr, index,
            context.frameFlags | kAttnFrameResults);
  ProfileStop(res.profiler, kNodeAdPost);
  vrm::CLogger::Print("AD pre: %.3f ms, net: %.3f ms, post: %.3f ms, total: %.3f ms, freq: %d\n",
                      Milliseconds(preTicks), Milliseconds(netTicks), Milliseconds(postTicks),
                      Milliseconds(preTicks + netTicks + postTicks),
                      static_cast<int>(IspTimestampFrequency()));
  return 0;
}

int CDcnAttnVorn::OdPostProcessor(uint32_t index) {
  Resource& res = *resource_;
  ControlBlock& control = *control_;
  AttnFrameContext& context = res.contexts[index];
  QeltAttnAlgoContainer* container = res.container;
  auto* output = At<uint8_t>(context.odNetOut);
  if (control.odBitExactTest != 0) {
    AttnReportCompare("OD", "output", output,
                      container != nullptr ? container->odExpectedOutput : nullptr, kOdGridSide,
                      kOdGridSide, kOdRowBytes);
  }
  ProfileStart(res.profiler, kNodeOdPost, "OD POST");
  vrm::InvalidateDataCacheRange(output, kOdOutputBytes);
  const FwDetectorBuffer view{output, kOdGridSide, kOdGridSide, kOdRowBytes, 0};
  int result = -1;
  if (container != nullptr && container->odPostProc != nullptr &&
      container->odPostProc->process(view, IspTimeCodeGet(), context.odResults)) {
    vrm::WriteBackDataCacheRange(output, kOdOutputBytes);
    ProfileStop(res.profiler, kNodeOdPost);
    LogODResult(context.odResults, DbgLevel() > 29 ? 50 : 0);
    if (control.odBitExactTest != 0) {
      if (container->odExpectedResult == nullptr) {
        vrm::CLogger::Print("OD bit exact: result no reference\n");
      } else {
        compareODResult(context.odResults, *container->odExpectedResult, 255);
      }
    }
    if (control.saveIntermediateOutputs != 0 && CDebugUtility::instance != nullptr) {
      CDebugUtility::instance->fileWrite(
          output, kOdOutputBytes, "FD-%llu/od-netout-%03d.raw",
          static_cast<unsigned long long>(context.metaManager->outputPathUUID()),
          static_cast<int>(context.metaManager->frameId()));
    }
    context.frameFlags |= kAttnFrameOd;
    result = 0;
  } else {
    VRM_ERROR("OD: post-processing failed!\n");
    context.frameFlags |= kAttnFrameOdPostFailed;
  }
  FrameDone(context.channel, 4, context.buffers, context.sourceLength, context.sourcePtr, index,
            context.frameFlags);
  return result;
}

}  // namespace irisk
