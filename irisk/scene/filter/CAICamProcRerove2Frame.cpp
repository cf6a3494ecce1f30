// The scene filter's road of one frame: its buffers and metadata, the schedule, the detection,
// tracker and attribute stages with their network calls, and the frame's end.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/containers/CFifo.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'
constexpr uint64_t kReplaySlack = 65536;
constexpr uint32_t kNoFrame = 0xFFFFFFFF;
constexpr uint32_t kAttrOffsets[CAICamProcRerove2::kAttrSymbols] = {81920, 16384, 49152, 32768,
                                                                    98304, 65536, 0};
constexpr uint32_t kAttrSizes[CAICamProcRerove2::kAttrSymbols] = {128, 192, 192, 256,
                                                                  640, 640, 256};
constexpr uint32_t kOutputMajor = 5;

/// The CPU's cached alias of a block of the link's memory, of which the filter holds a pointer.
void* SharedAlias(uint64_t pointer) {
  return base::ToPointer<void>(
      vrm::BSP_SHARED_CACHED_VIRTUAL_VP(base::ToAddress(reinterpret_cast<const void*>(pointer))));
}

/// The CPU's cached view of a block that tensa writes, invalidated before reading.
void* CachedView(uint64_t address, uint64_t size) {
  void* view = SharedAlias(address);
  vrm::InvalidateDataCacheRange(view, size);
  return view;
}

void CleanView(uint64_t address, uint64_t size) {
  vrm::WriteBackInvalidateDataCacheRange(SharedAlias(address), size);
}

void SafeName(char (&to)[kAcTensorNameBytes + 1], const char* from) {
  std::memcpy(to, from, kAcTensorNameBytes);
  to[kAcTensorNameBytes] = 0;
  for (char& c : to) {
    if (c == '/') {
      c = '_';
    }
  }
}

}  // namespace

void CAICamProcRerove2::AppendCornerFaces(AcResult& result) {
  constexpr float kCorners[5][2] = {{0, 0}, {558, 0}, {0, 398}, {558, 398}, {279, 199}};
  const uint32_t n = std::min(result.numFaces, 5u);
  for (uint32_t k = 0; k < 5; ++k) {
    AcFace& face = result.faces[n + k];
    face.x = kCorners[k][0];
    face.y = kCorners[k][1];
    face.w = 50;
    face.h = 50;
    face.id = n + k;
    face.objectClass = kAcClassFace;
    face.confidence = 1000;
  }
  result.numFaces = n + 5;
}

bool CAICamProcRerove2::SaliencyRuns(const AcSalScheduleInfo& schedule, const ControlBlock& control,
                                     uint16_t frameRate) {
  return schedule.due != 0 && control.enableSaliencyHW != 0 && frameRate < kMaxSaliencyFrameRate;
}

void CAICamProcRerove2::ReleaseMessage(uint64_t count, vrm::CBuffer** buffers) {
  if (buffers == nullptr) {
    return;
  }
  for (uint64_t k = 0; k < count; ++k) {
    if (buffers[k] != nullptr) {
      buffers[k]->Release();
      buffers[k] = nullptr;
    }
  }
  if (CDebugUtility::instance != nullptr) {
    ++CDebugUtility::instance->framesReleased;
  }
}

void CAICamProcRerove2::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                        uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(input);
  if (channel >= kChannels || cb[channel] == nullptr) {
    ReleaseMessage(count, buffers);
    return;
  }
  FrameBoundary();
  ControlBlock& control = *cb[channel];
  CDebugUtility* debug = CDebugUtility::instance;
  if (buffers != nullptr && count > kAcBufPyrY && buffers[kAcBufPyrY] != nullptr &&
      debug != nullptr) {
    ++debug->framesReceived;
  }
  // Outside offline evaluation the second metadata buffer is not used.
  if (control.offlineEvalMode == 0 && buffers != nullptr && count > kAcBufSecondMeta &&
      buffers[kAcBufSecondMeta] != nullptr) {
    buffers[kAcBufSecondMeta]->Release();
    buffers[kAcBufSecondMeta] = nullptr;
  }
  if (control.saveInputCount != 0 && debug != nullptr && buffers != nullptr && count == 4 &&
      buffers[kAcBufPyrY] != nullptr && buffers[kAcBufPyrUV] != nullptr) {
    for (uint32_t level = 0; level < 3; ++level) {
      const vrm::CBuffer::sPlane& y = buffers[kAcBufPyrY]->Plane(level);
      const vrm::CBuffer::sPlane& c = buffers[kAcBufPyrUV]->Plane(level + 1);
      debug->fileWrite(y.address, y.size, "jolvek/fr%06d-Y%d-s%zu.raw",
                       static_cast<int>(debug->framesReceived), static_cast<int>(level),
                       static_cast<size_t>(y.stride));
      debug->fileWrite(c.address, c.size, "jolvek/fr%06d-C%d-s%zu.raw",
                       static_cast<int>(debug->framesReceived), static_cast<int>(level),
                       static_cast<size_t>(c.stride));
    }
  }
  const uint64_t now = IspTimeCodeGet();
  if (control.frameCount == 0) {
    control.firstFrameTime = now;
  }
  ++control.frameCount;
  control.lastFrameTime = now;
  if (control.bypass != 0 ||
      (control.frameDecimation != 0 && control.frameCount % control.frameDecimation == 0)) {
    ReleaseMessage(count, buffers);
    return;
  }
  if (initialized == 0) {
    Enable();
    VRM_WARNING("ZAZUD load models in BufferProcessor");
  }
  if (buffers == nullptr || count != 4) {
    VRM_ERROR("ZAZud: wrong input %zu %p", static_cast<size_t>(count), static_cast<void*>(buffers));
    VRM_ERROR("ZAZud: fr %d invalid inputs", -1);
    ReleaseMessage(count, buffers);
    return;
  }
  if (buffers[kAcBufPyrUV] == nullptr) {
    VRM_WARNING("ZAZud: got a null ZAZUD_BUF_PYRUV");
    VRM_WARNING("ZAZud frSkip BYPASS fr %d", -1);
    ReleaseMessage(count, buffers);
    return;
  }
  uint32_t frameSize = 0;
  if (payload != nullptr && length >= 2 * sizeof(uint32_t)) {
    std::memcpy(&frameSize, static_cast<const uint8_t*>(payload) + sizeof(uint32_t),
                sizeof frameSize);
  }
  Resource& res = *resource;
  AcFrameInput& frame = res.stagedInput;
  if (frame.Initialize(4, buffers, frameSize) != 0) {
    VRM_ERROR("ZAZud: fr %d invalid inputs", -1);
    ReleaseMessage(count, buffers);
    return;
  }
  // Until the networks are ready the frame has nowhere to go.
  if (initialized == 0) {
    ReleaseMessage(count, buffers);
    return;
  }
  CAICamMetaRerove2& meta = res.stagedMeta;
  meta.Reset();
  meta.Initialize(buffers[kAcBufFrameMeta], buffers[kAcBufSecondMeta],
                  static_cast<uint32_t>(DbgLevel()));
  uint8_t packing = 1;
  frame.bitDepth = 8;
  if (meta.frameMeta != nullptr) {
    frame.bitDepth = meta.frameMeta->sampleBitDepth;
    packing = meta.frameMeta->pixelPacking;
  }
  frame.pyramidInfo.format = frame.bitDepth == 10 ? 1 : 0;
  meta.AcquireJolvekMeta(Pool(PoolIndexGet(channel, 0, 0)), control.metaEnableReplay != 0);

  if (control.offlineEvalMode != 0) {
    if (res.replayBuffer == nullptr && vrm::CSharedMemory::instance != nullptr) {
      res.replayBytes = MetaDataSize() + kReplaySlack;
      res.replayBuffer = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(
          res.replayBytes, kTagMisc, this, nullptr, vrm::CSharedMemory::kCached, __FILE__));
      res.replayLength = 0;
    }
    const uint32_t debugFrame = meta.frameMeta != nullptr ? meta.frameMeta->debugFrameNumber : 0;
    uint32_t fileLength = 0;
    bool refused = res.replayBuffer == nullptr || debug == nullptr;
    if (!refused) {
      debug->fileInfo(&fileLength, "/Replay/ac-%zu.kiprin", static_cast<size_t>(debugFrame));
      // A file longer than the buffer is not read at all.
      refused = fileLength > res.replayBytes;
    }
    if (!refused && debug->fileRead(res.replayBuffer, fileLength, "/Replay/ac-%zu.kiprin",
                                    static_cast<size_t>(debugFrame)) == 0) {
      res.replayLength = fileLength;
    }
    if (refused || AcReplayLoadInput(res.replayBuffer, res.replayLength, &frame) != 0) {
      VRM_ERROR("ZAZud: replay of frame %d refused", static_cast<int>(debugFrame));
      if (meta.metaBuffer != nullptr) {
        meta.metaBuffer->Release();
      }
      ReleaseMessage(count, buffers);
      return;
    }
  }

  AcChannelControls controls{};
  AcSetFrameInfo(frame, control.testBitPerfect != 0, control.restart, meta.cameraId,
                 static_cast<uint32_t>(channel), &controls);
  res.detControl[channel] = controls.det;
  res.trkControl[channel] = controls.trk;
  res.attrControl[channel] = controls.attr;
  AcWindowInfo(static_cast<uint32_t>(channel), meta.frameNumber, DbgLevel());

  const uint64_t index =
      res.ctxPool != nullptr ? res.ctxPool->Get() : vrm::CIndexPool::invalidIndex;
  if (index == vrm::CIndexPool::invalidIndex) {
    VRM_WARNING("ZAZud frSkip noCtx fr %d", static_cast<int>(meta.frameNumber));
    if (meta.metaBuffer != nullptr) {
      meta.metaBuffer->Release();
    }
    ReleaseMessage(count, buffers);
    return;
  }
  control.lastFrameNumber = meta.frameNumber;
  ++control.processedCount;

  FrameContext& context = res.frameContext;
  context.input = frame;
  std::memcpy(context.buffers, buffers, sizeof context.buffers);
  context.input.buffers = context.buffers;
  context.channel = static_cast<uint32_t>(channel);
  context.meta = meta;
  context.buffersHeld = 1;
  context.frameNumber = meta.frameNumber;
  std::memset(&context.result, 0, sizeof context.result);
  context.doneMessage = {static_cast<uint32_t>(index), meta.frameNumber};
  const auto ctx = static_cast<uint32_t>(index);

  AcAlgorithmContainer& algo = *res.algo[channel];
  if (control.offlineEvalMode != 0 && control.skipTrkRestoreExtState == 0 &&
      res.replayLength >= uint64_t{kJolvekMetaBytes} + sizeof(sJolvekDebugHeader)) {
    const uint8_t* area = res.replayBuffer + kJolvekMetaBytes;
    sJolvekDebugHeader header;
    std::memcpy(&header, area, sizeof header);
    const uint32_t offset = header.sections[kJolvekSectionTrkState].offset;
    const uint64_t start = uint64_t{kJolvekMetaBytes} + offset;
    if (offset != 0 && start + sizeof(sCIspJolvekDebugTrkExtState) <= res.replayLength) {
      const uint64_t held = res.replayLength - start - sizeof(sCIspJolvekDebugTrkExtState);
      if (algo.TrkRestoreExtState(
              reinterpret_cast<const sCIspJolvekDebugTrkExtState*>(res.replayBuffer + start),
              held) != 0) {
        VRM_ERROR("ZAZud: tracker state of frame %d refused", static_cast<int>(meta.frameNumber));
        FailFrame(context, ctx);
        return;
      }
    }
  }

  AcTrkDetScheduleInfo detSchedule{};
  algo.TrkGetDetScheduleInfo(&detSchedule);
  AcSalScheduleInfo salSchedule{};
  algo.GetSalScheduleInfo(&salSchedule);
  context.runDet = detSchedule.runDetector != 0 && control.enableDet != 0 ? 1 : 0;
  context.runTrk = control.enableTrk;
  context.runSal = SaliencyRuns(salSchedule, control, meta.frameRate) ? 1 : 0;
  ++control.dumpFrameCount;
  (void)packing;

  if ((context.runDet != 0 || context.runSal != 0) && DetectionStage(context, ctx) != 0) {
    FailFrame(context, ctx);
    return;
  }
  if (context.runTrk != 0 && control.testBitPerfect == 0 && TrackerStage(context, ctx) != 0) {
    FailFrame(context, ctx);
    return;
  }
  if (control.enableAttr != 0 && AttributeStage(context, ctx) != 0) {
    FailFrame(context, ctx);
    return;
  }
  FrameDone(context, ctx);
}

void CAICamProcRerove2::AcCropFromYuvPyramid(const AcCropResizeCfg& cfg,
                                             const FrameContext& context, uint64_t destination) {
  Resource& res = *resource;
  AcCvPipeJob job;
  if (AcCropJob(cfg, context.input, destination, &job) != 0 || res.cvOp == nullptr) {
    return;
  }
  res.cvConfig = job.config;
  res.cvOp->setConfig(res.cvConfig);
  const uint8_t packing =
      context.meta.frameMeta != nullptr ? context.meta.frameMeta->pixelPacking : 1;
  res.profiler->startNode(4, "CVPipe Raw");
  res.cvOp->Operate(*res.cvRunTime, job.planes, packing);
  res.profiler->stopNode(4);
  const ControlBlock& control = *cb[context.channel];
  if (control.saveIntermediateOutput != 0 && res.debug != nullptr) {
    res.debug->fileWrite(reinterpret_cast<const void*>(destination),
                         AcCropStride(cfg.dstWidth) * cfg.dstHeight, "jolvek/crop-%d-%d/%06d.raw",
                         static_cast<int>(cfg.dstWidth), static_cast<int>(cfg.dstHeight),
                         static_cast<int>(cropDumps_++));
  }
}

int CAICamProcRerove2::PreProcessor(FrameContext& context) {
  Resource& res = *resource;
  ControlBlock& control = *cb[context.channel];
  res.profiler->startNode(0, "DetPre");
  AcCvPipeJob job;
  // A pass that the hardware does not finish in time is logged by the operation; the networks
  // then run on what the buffer holds.
  const int status = AcDetInputJob(context.input, context.detInput, &job);
  if (status == 0 && res.cvOp != nullptr) {
    res.cvConfig = job.config;
    res.cvOp->setConfig(res.cvConfig);
    const uint8_t packing =
        context.meta.frameMeta != nullptr ? context.meta.frameMeta->pixelPacking : 1;
    res.profiler->startNode(4, "CVPipeOp");
    res.cvOp->Operate(*res.cvRunTime, job.planes, packing);
    res.profiler->stopNode(4);
  }
  res.profiler->stopNode(0);
  const uint32_t frame = context.frameNumber;
  CDebugUtility* debug = res.debug;
  if (control.loadExternalArgb != 0 && debug != nullptr) {
    uint32_t length = 0;
    debug->fileInfo(&length, "Replay/ac-net-input-%d.argb", static_cast<int>(frame));
    // A file longer than the detector input is not read.
    if (length <= res.detInputBytes) {
      debug->fileRead(reinterpret_cast<void*>(context.detInput), length,
                      "Replay/ac-net-input-%d.argb", static_cast<int>(frame));
    } else {
      VRM_ERROR("ZAZud: external input of %u bytes refused", length);
    }
  }
  if (control.saveInputCount != 0 && debug != nullptr) {
    --control.saveInputCount;
    const bool offline = control.offlineEvalMode != 0;
    const int name = offline ? static_cast<int>(frame) : static_cast<int>(control.dumpFrameCount);
    res.profiler->startNode(16, "RPC filewrite");
    debug->fileWrite(reinterpret_cast<const void*>(context.detInput),
                     static_cast<uint32_t>(res.models[kModelDet].maxIoSize0),
                     "jolvek/fr%06d-det-input.argb", name);
    if (offline) {
      const AcFrameInput& in = context.input;
      for (uint32_t level = 0; level < 3; ++level) {
        const uint64_t rows = in.pyramidInfo.height[level];
        const size_t last = static_cast<size_t>(rows == 0 ? 0 : in.lumaSize[level] / rows);
        debug->fileWrite(in.lumaPlane[level], static_cast<uint32_t>(in.lumaSize[level]),
                         "jolvek/fr%06d-Y%d-s%zu.raw", name, static_cast<int>(level), last);
        debug->fileWrite(in.chromaPlane[level], static_cast<uint32_t>(in.chromaSize[level]),
                         "jolvek/fr%06d-C%d-s%zu.raw", name, static_cast<int>(level), last);
      }
    }
    res.profiler->stopNode(16);
  }
  return status;
}

int CAICamProcRerove2::DetectionStage(FrameContext& context, uint32_t index) {
  Resource& res = *resource;
  ControlBlock& control = *cb[context.channel];
  const bool replay = control.metaEnableReplay != 0;
  if (PreProcessor(context) != 0) {
    // No pyramid level is narrow enough: the networks have no input on this frame.
    context.runDet = 0;
    context.runSal = 0;
  }
  if (replay) {
    context.meta.Snapshot(0, context.result);
  }
  // Both networks read the detector input; each writes its own output.
  struct Net {
    uint8_t& run;
    eModel model;
    uint64_t output;
    uint64_t scratch;
    const char* timeout;
  };
  const Net nets[] = {
      {context.runDet, kModelDet, context.detOutput, res.detScratch, "detNet timeout %d"},
      {context.runSal, kModelSal, context.salOutput, res.salScratch, "salNet timeout %d"},
  };
  for (const Net& net : nets) {
    if (net.run == 0) {
      continue;
    }
    context.net.kind0Buf[0] = context.detInput;
    context.net.kind1Buf[0] = net.output;
    context.net.kind2Buf = net.scratch;
    const int status = CallAndWait(net.model, index, net.timeout, nullptr);
    if (status == -2) {
      return -1;
    }
    net.run = status == 0 ? 1 : 0;
  }
  DetPostProcessor2(context);
  if (replay) {
    context.meta.Snapshot(1, context.result);
  }
  return 0;
}

void CAICamProcRerove2::DetPostProcessor2(FrameContext& context) {
  Resource& res = *resource;
  const uint32_t channel = context.channel;
  ControlBlock& control = *cb[channel];
  sCIspSymbolBuffer& det = *res.detSym[channel];
  sCIspSymbolBuffer& sal = *res.salSym[channel];
  det.address = context.runDet != 0
                    ? reinterpret_cast<uintptr_t>(CachedView(context.detOutput, det.size))
                    : 0;
  sal.address = context.runSal != 0
                    ? reinterpret_cast<uintptr_t>(CachedView(context.salOutput, sal.size))
                    : 0;
  res.profiler->startNode(7, "Det Post");
  res.algo[channel]->DetPostProcess(res.detControl[channel], &context.result, det, sal,
                                    control.enableSaliency);
  res.profiler->stopNode(7);
  if (context.runDet != 0) {
    CleanView(context.detOutput, det.size);
  }
  if (context.runSal != 0) {
    CleanView(context.salOutput, sal.size);
  }
  res.profiler->updateNode(6, "SSD Net Full", context.net.doneTime - context.net.startTime);
  if (control.appendCornerFaces != 0) {
    AppendCornerFaces(context.result);
  }
  if (control.saveIntermediateOutput != 0) {
    DumpIntermediate(context, context.runDet != 0, context.runSal != 0);
  }
  if (control.appendCornerFaces != 0) {
    AppendCornerFaces(context.result);
  }
  det.address = context.detOutput;
  sal.address = context.salOutput;
}

void CAICamProcRerove2::DumpIntermediate(const FrameContext& context, bool det, bool sal) {
  Resource& res = *resource;
  if (res.debug == nullptr) {
    return;
  }
  const AcAlgorithmContainer& algo = *res.algo[context.channel];
  char name[kAcTensorNameBytes + 1];
  if (det) {
    const sCIspSymbolBuffer& symbols = *res.detSym[context.channel];
    for (uint32_t k = 0; k < symbols.count; ++k) {
      SafeName(name, algo.detParams.outputNames[0][k]);
      res.debug->fileWrite(
          reinterpret_cast<const uint8_t*>(context.detOutput) + symbols.symbols[k].offset,
          symbols.symbols[k].size, "jolvek/fr%06d-%s.output", static_cast<int>(context.frameNumber),
          name);
    }
  }
  if (sal) {
    const sCIspSymbolBuffer& symbols = *res.salSym[context.channel];
    for (uint32_t k = 0; k < symbols.count; ++k) {
      SafeName(name, algo.detParams.outputNames[2][k]);
      res.debug->fileWrite(
          reinterpret_cast<const uint8_t*>(context.salOutput) + symbols.symbols[k].offset,
          symbols.symbols[k].size, "jolvek/sal%06d-%s.output",
          static_cast<int>(context.frameNumber), name);
    }
  }
}

int CAICamProcRerove2::TrkPreProcessor(FrameContext& context, AcTrkNetInputCropControls* crops) {
  Resource& res = *resource;
  const uint32_t channel = context.channel;
  AcAlgorithmContainer& algo = *res.algo[channel];
  res.profiler->startNode(8, "TrkPre");
  if (cb[channel]->metaEnableReplay != 0) {
    if (uint8_t* section = context.meta.DebugSection(kJolvekSectionTrkState)) {
      algo.TrkSaveExtState(reinterpret_cast<sCIspJolvekDebugTrkExtState*>(section));
    }
  }
  const int status = algo.TrkPreProcess(res.trkControl[channel], &context.result, crops);
  res.profiler->stopNode(8);
  return status;
}

void CAICamProcRerove2::TrkPostProcessor(FrameContext& context) {
  Resource& res = *resource;
  const uint32_t channel = context.channel;
  AcAlgorithmContainer& algo = *res.algo[channel];
  res.profiler->startNode(11, "TrkPost");
  AcTrkNetBufferPointers& buffers = algo.trkBufferPointers;
  const uint64_t device = buffers.scoreMaps.base;
  buffers.scoreMaps.base = reinterpret_cast<uintptr_t>(CachedView(device, buffers.scoreMaps.size));
  algo.TrkPostProcess(res.trkControl[channel], &context.result);
  CleanView(device, buffers.scoreMaps.size);
  buffers.scoreMaps.base = device;
  res.profiler->stopNode(11);
  if (cb[channel]->saveIntermediateOutput != 0 && res.debug != nullptr) {
    res.debug->fileWrite(reinterpret_cast<const void*>(device), buffers.scoreMaps.size,
                         "jolvek/trk_x%06d.output", static_cast<int>(context.frameNumber));
  }
}

int CAICamProcRerove2::TrackerStage(FrameContext& context, uint32_t index) {
  Resource& res = *resource;
  const uint32_t channel = context.channel;
  ControlBlock& control = *cb[channel];
  AcAlgorithmContainer& algo = *res.algo[channel];
  const bool replay = control.metaEnableReplay != 0;
  if (context.runDet == 0) {
    context.result.numFaces = 0;
    context.result.numObjects = 0;
  }
  AcTrkNetInputCropControls crops{};
  // After a failed pre-processing the crop jobs and views are not this frame's: no crops, no
  // networks and no post-processing, and the tracks stay where they were.
  const bool prepared = TrkPreProcessor(context, &crops) == 0;
  // A network that could not be called leaves its kernels or score maps as an earlier frame
  // left them: the post-processing would follow the tracks through stale maps.
  bool networksRan = true;
  if (prepared && control.enableDaOnly != 1) {
    const AcTrkNetBufferPointers& buffers = algo.trkBufferPointers;
    const AcTrkNetBuffers& views = *algo.trkNetBuffers;
    res.profiler->startNode(9, "TrkCrop");
    const uint32_t exemplars = std::min(crops.exemplarCount, kAcTrkMaxTracks);
    const uint32_t instances = std::min(crops.instanceCount, kAcTrkMaxTracks);
    for (uint32_t k = 0; k < exemplars; ++k) {
      AcCropFromYuvPyramid(crops.exemplarCfgs[k], context, views.exemplarImages[k].data);
    }
    for (uint32_t k = 0; k < instances; ++k) {
      AcCropFromYuvPyramid(crops.instanceCfgs[k], context, views.instanceImages[k].data);
    }
    res.profiler->stopNode(9);
    res.profiler->startNode(10, "TrkNet");
    const uint64_t scratch[] = {res.scratch};
    if (exemplars != 0) {
      const uint64_t in[] = {buffers.exemplarImages.base};
      const uint64_t out[] = {buffers.kernels.base};
      const uint32_t p = ProcedureChoice(exemplars, control.trkMpEn);
      const sNetCall call{scratch, 1, in, 1, out, 1, &context.callParams[0], p};
      const int status = CallAndWait(kModelExemplar, index, "trkNet timeout Ex %d", &call);
      if (status == -2) {
        res.profiler->stopNode(10);
        algo.TrkAbandonFrame();
        return -1;
      }
      networksRan = networksRan && status == 0;
    }
    if (instances != 0) {
      const uint64_t in[] = {buffers.kernels.base, buffers.instanceImages.base};
      const uint64_t out[] = {buffers.scoreMaps.base};
      const uint32_t p = ProcedureChoice(instances, control.trkMpEn);
      const sNetCall call{scratch, 1, in, 2, out, 1, &context.callParams[1], p};
      const int status = CallAndWait(kModelXcorr, index, "trkNet timeout xcorr %d", &call);
      if (status == -2) {
        res.profiler->stopNode(10);
        algo.TrkAbandonFrame();
        return -1;
      }
      networksRan = networksRan && status == 0;
    }
    res.profiler->stopNode(10);
  }
  if (replay) {
    context.meta.Snapshot(2, context.result);
  }
  if (context.runDet == 0) {
    context.result.modelInfo.numModels = 0;
  }
  if (prepared && networksRan) {
    TrkPostProcessor(context);
  } else if (prepared) {
    algo.TrkAbandonFrame();
  }
  if (replay) {
    context.meta.Snapshot(3, context.result);
  }
  return 0;
}

uint32_t CAICamProcRerove2::AttrSetNetOutputSym(uint32_t numFaces, uint32_t channel) {
  Resource& res = *resource;
  const uint32_t p = ProcedureChoice(numFaces, cb[channel]->attrMpEn);
  sCIspSymbolBuffer& symbols = *res.attrSym[channel];
  std::memset(&symbols, 0, sizeof symbols);
  for (uint32_t k = 0; k < kAttrSymbols; ++k) {
    symbols.symbols[k] = {nullptr, (p + 1) * kAttrSizes[k], kAttrOffsets[k]};
  }
  symbols.size = static_cast<uint32_t>(res.models[kModelAttr].maxIoSize1);
  symbols.count = kAttrSymbols;
  res.algo[channel]->AttrSetOffset(symbols);
  return p;
}

void CAICamProcRerove2::AttrPostProcessor(FrameContext& context) {
  Resource& res = *resource;
  AcAlgorithmContainer& algo = *res.algo[context.channel];
  res.profiler->startNode(15, "AttrPost");
  algo.attrPointers.batchLayout = kOutputMajor;
  const uint64_t device = algo.attrPointers.outputBase;
  const auto size = static_cast<uint64_t>(algo.attrPointers.outputSize);
  algo.attrPointers.outputBase = reinterpret_cast<uintptr_t>(CachedView(device, size));
  algo.AttrPostProcess(res.attrControl[context.channel], &context.result);
  CleanView(device, size);
  algo.attrPointers.outputBase = device;
  res.profiler->stopNode(15);
}

int CAICamProcRerove2::AttributeStage(FrameContext& context, uint32_t index) {
  Resource& res = *resource;
  const uint32_t channel = context.channel;
  ControlBlock& control = *cb[channel];
  AcAlgorithmContainer& algo = *res.algo[channel];
  const bool replay = control.metaEnableReplay != 0;
  const uint32_t p = AttrSetNetOutputSym(context.result.numFaces, channel);
  res.profiler->startNode(13, "AttrPre");
  AcAttrNetInputCropControls crops{};
  const bool prepared = algo.AttrPreProcess(res.attrControl[channel], &context.result, &crops) == 0;
  res.profiler->stopNode(13);
  if (prepared) {
    res.profiler->startNode(14, "AttrCrop");
    const uint32_t faces = std::min(crops.count, kAcAttrMaxFaces);
    for (uint32_t k = 0; k < faces; ++k) {
      AcCropFromYuvPyramid(crops.cropCfg[k], context, algo.attrNetBuffers->input[k].data);
    }
    res.profiler->stopNode(14);
    res.profiler->startNode(12, "AttrNet");
    const uint64_t scratch[] = {res.attrScratch};
    const uint64_t in[] = {algo.attrPointers.inputBase};
    const uint64_t out[] = {algo.attrPointers.outputBase};
    const sNetCall call{scratch, 1, in, 1, out, 1, &context.callParams[2], p};
    const int status = CallAndWait(kModelAttr, index, "attrNet timeout Ex %d", &call);
    if (status == -2) {
      res.profiler->stopNode(12);
      return -1;
    }
    const bool ran = status == 0;
    res.profiler->stopNode(12);
    if (replay) {
      context.meta.Snapshot(4, context.result);
    }
    if (ran) {
      AttrPostProcessor(context);
    }
  }
  if (replay) {
    context.meta.Snapshot(5, context.result);
  }
  return 0;
}

void CAICamProcRerove2::FailFrame(FrameContext& context, uint32_t index) {
  Resource& res = *resource;
  if (context.meta.metaBuffer != nullptr) {
    context.meta.metaBuffer->Release();
    context.meta.metaBuffer = nullptr;
  }
  if (context.buffersHeld != 0) {
    ReleaseMessage(4, context.buffers);
    context.buffersHeld = 0;
  }
  if (res.ctxPool != nullptr) {
    res.ctxPool->Return(index);
  }
}

void CAICamProcRerove2::FrameDone(FrameContext& context, uint32_t index) {
  Resource& res = *resource;
  const uint32_t channel = context.channel;
  ControlBlock& control = *cb[channel];
  CAICamMetaRerove2& meta = context.meta;
  if (control.testBitPerfect == 0) {
    meta.ReportROI(context.result, channel);
  }
  CAICamMetaRerove2::AcPrintResult(context.result, static_cast<uint32_t>(DbgLevel()));
  res.profiler->startNode(17, "MetaWrite");
  if (vrm::CBuffer* out = meta.metaBuffer) {
    sCIspFDProcMsgExtraInfo extra{};
    meta.WriteResult(context.result, &extra, channel);
    if (control.metaEnableReplay != 0) {
      meta.WriteReplayData(context.input, res.trkControl[channel].pyramidInfo);
    }
    // The payload follows channel 0's replay flag, but never passes the buffer.
    out->PayloadSet(static_cast<uint32_t>(std::min<uint64_t>(MetaDataSize(), out->Size())));
    if (out->IsCached()) {
      out->WriteBackRequest();
    }
    if (control.offlineEvalMode != 0 && res.debug != nullptr) {
      res.debug->fileWrite(out->Data(), out->Payload(), "replay-output-%d.kiprin",
                           static_cast<int>(context.frameNumber));
    }
    if (control.testBitPerfect == 0) {
      vrm::CBuffer* const list[] = {out};
      const int posted = Deliver(OutputIndexGet(channel, 0, 0),
                                 vrm::vrmMsg::Buffers(list, &extra, sizeof extra), kMetaPostMs);
      if (posted != 0) {
        VRM_WARNING("JOLVEK: meta post failed, wait[%d]", kMetaPostMs);
      }
    }
    out->Release();
    meta.metaBuffer = nullptr;
  }
  res.profiler->stopNode(17);
  if (context.buffersHeld != 0) {
    ReleaseMessage(4, context.buffers);
    context.buffersHeld = 0;
  }
  if (res.ctxPool != nullptr) {
    res.ctxPool->Return(index);
  }
}

}  // namespace irisk
