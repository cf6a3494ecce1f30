// The rear portrait path of the depth filter: frames of the wide (channel 0), tele (channel 1) and
// superwide (channel 4) cameras are paired by frame number, the engine runs one to three passes
// on the pair (in a file of their own), and the depth outputs go to the frame output. Between
// frames one of two loops keeps the stereo calibration current: a line fitting here for tele and
// wide, or a request to the calibration task for wide and superwide. Everything runs on the
// filter's task.
#include <cstdio>
#include <cstring>
#include <utility>

#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/gms_line_fitting.h"
#include "irisk/depth/rear_portrait_shared.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace rear_portrait;

namespace {

// The byte of the frame metadata that marks a frame of a wide-superwide pair.
constexpr size_t kWideSuperwideFlagByte = 62;
// Where the raw input and the calibration go in the section of the raw input.
constexpr size_t kRawInputAt = 4;
constexpr size_t kCalibCopyAt = 1438212;
// The frame description's focal length, 16 fraction bits.
constexpr size_t kHostFocalLengthWord = 608;
constexpr uint32_t kGmsRequestPool = 4 * kPDEPoolsPerChannel + 10;
constexpr uint64_t kOutputIc = CPDEPROC_OUTPUT_IC;  // of channel 0
constexpr uint64_t kOutputPceAlgo = CPDEPROC_OUTPUT_PCE_ALGO;
constexpr uint32_t kGmsSkipThreshold = 2;

uint8_t WideSuperwideOf(const sMetaData* m) {
  return reinterpret_cast<const uint8_t*>(m)[kWideSuperwideFlagByte];
}

/// Copies `size` bytes into a section of the host's metadata where it holds them, and cleans
/// them from the data cache: the host reads them once the frame is posted.
void CopyForHost(vrm::CBuffer* host, unsigned section, size_t offset, const void* data,
                 size_t size) {
  const CHostMetaBuffer meta(host->Data<uint8_t>(0), host->Size(0));
  if (meta.Write(section, offset, data, size) == eHostMetaAccess::kDone) {
    vrm::WriteBackDataCacheRange(meta.Locate(section, offset, size), size);
  }
}

const sMetaData* MetaOf(vrm::CBuffer* b) {
  if (b == nullptr || b->PlaneCount() == 0 || b->Size(0) < sizeof(sMetaData)) {
    return nullptr;
  }
  return b->Data<sMetaData>(0);
}

}  // namespace

// Frames of one pair.

void CPDEProc::SDoFStoreInputBuffers(uint64_t channel) {
  const sMetaData* m = currMeta;
  StoreAdjacentInputBuffers(CPDE_USECASE_SDOF);
  sdofHeld = 1;
  isBusy = 0;
  sdofHeldFrame = m != nullptr ? FrameNumberOf(m) : 0;
  sdofHeldChannel = static_cast<uint32_t>(channel);
}

bool CPDEProc::SDoFCheckAndUseOutOfBoundMetaData(bool enabled, bool mp) {
  if (!enabled) {
    return true;
  }
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  if (mp) {
    CBuffer* meta = out.pool9;
    CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
    constexpr size_t kTable = 20 + 4 * kHostMetaSections;
    constexpr size_t kInputBytes = 760;
    constexpr size_t kNeeded = kTable + kInputBytes + kDepthSectionBytes;
    if (!HasData(meta) || meta->Size(0) < kNeeded) {
      VRM_ERROR_AT(DbgLevel(), "No output Depth Meta Buffer\n");
      return false;
    }
    uint8_t* copy = meta->Data<uint8_t>(0);
    // A header that lists the frame description and the depth section, nothing else: the
    // other offsets would name the frame's own buffer's layout.
    std::memset(copy, 0, kNeeded);
    if (HasData(host) && host->Size(0) >= 20) {
      std::memcpy(copy, host->Data<uint8_t>(0), 20);
      const CHostMetaBuffer from(host->Data<uint8_t>(0), host->Size(0));
      static_cast<void>(from.Read(kHostMetaInput, 0, copy + kTable, kInputBytes));
    }
    const uint32_t sections = kHostMetaSections;
    const auto input = static_cast<uint32_t>(kTable);
    const auto depth = static_cast<uint32_t>(kTable + kInputBytes);
    std::memcpy(copy + 16, &sections, 4);
    std::memcpy(copy + 20 + 4 * kHostMetaInput, &input, 4);
    std::memcpy(copy + 20 + 4 * kHostMetaDepth, &depth, 4);
    vrm::WriteBackDataCacheRange(copy, kNeeded);
    currHostMeta = copy;
    out.borrowed = meta;
  }
  // The frame's own host metadata may still be named by the path (the tele frame's is passed
  // on), so buffers 2 and 3 go back with the rest of the frame, once its outputs are posted.
  return true;
}

void CPDEProc::SDoFSavePCEInputToHostMetaData() {
  sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  CBuffer* image = in.count > 0 ? in.buffers[0] : nullptr;
  CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
  if (!HasData(image) || !HasData(host)) {
    return;
  }
  // The section must hold the whole image; a shorter one gets nothing.
  CopyForHost(host, kHostMetaDepthAid, kRawInputAt, image->Data<uint8_t>(0), image->Size(0));
}

void CPDEProc::SDoFSavePCECalibToHostMetaData(CBuffer* host) {
  if (!HasData(host) || ownCalib == nullptr) {
    return;
  }
  CopyForHost(host, kHostMetaDepthAid, kCalibCopyAt, ownCalib, sizeof *ownCalib);
}

bool CPDEProc::SDoFHandleFrameWide() {
  SDoFDumpInput(0, "PDE-SDOF-%08x-Wide.raw");
  sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const sMetaData* m = currMeta;
  const uint32_t n = FrameNumberOf(m);
  const bool mp = WideSuperwideOf(m) != 0;
  const bool same = sdofHeld != 0 && sdofHeldFrame == n;
  if (mp && (sdofHeld == 0 || (same && sdofHeldChannel == 4))) {
    CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
    out.borrowed = host;
    currHostMeta = HasData(host) ? host->Data<uint8_t>(0) : nullptr;
    SDoFRearCalibrationHandler(0);
    SDoFCheckAndUseOutOfBoundMetaData(outOfBoundDepth[0] != 0, mp);
    if (sdofHeld == 0) {
      SDoFStoreInputBuffers(0);
      sdofPairOpen = 1;
      return true;
    }
    return SDoFProduceWideSuperWideDepth(0);
  }
  if (!mp && (sdofHeld == 0 || (same && sdofHeldChannel == 1))) {
    if (sdofHeld == 0) {
      SDoFStoreInputBuffers(0);
      FreeOutputRefs(CPDE_USECASE_SDOF);
      return true;
    }
    return SDoFProduceTeleWideDepth(0);
  }
  if (sdofHeld != 0 && sdofHeldChannel == 0) {
    SDoFCheckAndUseOutOfBoundMetaData(outOfBoundDepth[1] != 0, mp);
    SDoFStoreInputBuffers(0);
    return true;
  }
  VRM_WARNING_AT(DbgLevel(), "SDoF Wide frame. MP:%d, ST:%d Adjacent ST:%d CH:%d STORED:%d\n",
                 mp ? 1 : 0, n, sdofHeldFrame, sdofHeldChannel, 1);
  return false;
}

bool CPDEProc::SDoFHandleFrameTele() {
  SDoFDumpInput(1, "PDE-SDOF-%08x-Tele.raw");
  sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const sMetaData* m = currMeta;
  const uint32_t n = FrameNumberOf(m);
  const bool mp = WideSuperwideOf(m) != 0;
  CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
  out.borrowed = host;
  currHostMeta = HasData(host) ? host->Data<uint8_t>(0) : nullptr;
  SDoFCheckAndUseOutOfBoundMetaData(outOfBoundDepth[1] != 0, mp);
  if (sdofHeld != 0 && sdofHeldChannel == 0 && sdofHeldFrame == n) {
    return SDoFProduceTeleWideDepth(1);
  }
  if (sdofHeld == 0 || sdofHeldChannel == 1) {
    SDoFStoreInputBuffers(1);
    sdofPairOpen = 1;
    return true;
  }
  VRM_WARNING_AT(DbgLevel(), "SDoF Tele frame. MP:%d, ST:%d Adjacent ST:%d CH:%d STORED:%d\n",
                 mp ? 1 : 0, n, sdofHeldFrame, sdofHeldChannel, sdofHeld);
  return false;
}

bool CPDEProc::SDoFHandleFrameSuperWide() {
  SDoFDumpInput(7, "PDE-SDOF-%08x-SuperWide.raw");
  const sMetaData* m = currMeta;
  const uint32_t n = FrameNumberOf(m);
  const bool mp = WideSuperwideOf(m) != 0;
  SDoFSavePCEInputToHostMetaData();
  if (ownCalib != nullptr && ownCalib->cNative.nativeWidth == 0) {
    SDoFGenerateRearPceCalib(4);
  }
  SDoFUpdateRearPceCalib(4);
  SDoFCheckAndUseOutOfBoundMetaData(outOfBoundDepth[0] != 0, mp);
  if (sdofHeld != 0 && sdofHeldChannel == 0 && sdofHeldFrame == n) {
    return SDoFProduceWideSuperWideDepth(4);
  }
  if (sdofHeld == 0 || sdofHeldChannel == 4) {
    SDoFStoreInputBuffers(4);
    return true;
  }
  VRM_WARNING_AT(DbgLevel(), "SDoF SWide frame. ST:%d Adjacent ST:%d CH:%d STORED:%d\n", n,
                 sdofHeldFrame, sdofHeldChannel, sdofHeld);
  return false;
}

// The filter's own calibration record of the rear cameras: block IR is the wide camera, block C
// the superwide one.

void CPDEProc::SDoFRearCalibrationHandler(uint64_t channel) {
  SDoFGenerateRearPceCalib(channel);
  SDoFUpdateRearPceCalib(channel);
}

void CPDEProc::SDoFGenerateRearPceCalib(uint64_t channel) {
  if (ownCalib == nullptr) {
    return;
  }
  sCIspCmdChDrusaCalibration& c = *ownCalib;
  const bool wide = channel == 0;
  sDrusaNativeSize& native = wide ? c.irNative : c.cNative;
  if (native.nativeWidth != 0) {
    return;
  }
  sDrusaCameraBlock& block = wide ? c.blockIR : c.blockC;
  native.nativeWidth = wide ? 1152 : 1224;
  // No distortion up to radius 1.
  std::memset(block.idealRadius, 0, sizeof block.idealRadius);
  std::memset(block.distortedRadius, 0, sizeof block.distortedRadius);
  block.idealRadius[kDrusaRadii - 1] = 1.0;
  block.distortedRadius[kDrusaRadii - 1] = 1.0;
  c.version = 5;
  if (!wide) {
    return;
  }
  c.marginLeft = 20;
  c.marginRight = 20;
  sDistStatic poses[2] = {};
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  for (unsigned cam = 0; cam < 2; ++cam) {
    CDistDrv* driver = multi != nullptr ? multi->PairDrvGet(kLensPairWideOnly) : nullptr;
    if (driver == nullptr) {
      // Logged as the distortion multi-driver logs a pair it does not hold.
      const vrm::CObject* source =
          multi != nullptr ? static_cast<const vrm::CObject*>(multi) : this;
      VRM_ERROR_AT(source->DbgLevel(), "%s: %s: Pair %u %s not instantiated Type %u\n",
                   source->Name(), "GetDistortionStatic", 1u, "WideOnly", cam);
      continue;
    }
    vrm::os::ResourceLock(multi->Lock());
    static_cast<void>(driver->GetDistortionStatic(cam, &poses[cam]));
    vrm::os::ResourceUnlock(multi->Lock());
  }
  // The pose of the wide camera relative to the superwide one, in the engine's axes (x and y
  // turned over).
  double rRel[3][3] = {};
  double tRel[3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      for (unsigned k = 0; k < 3; ++k) {
        rRel[i][j] += poses[0].extrinsic[k][i] * poses[1].extrinsic[k][j];
      }
      tRel[i] -= poses[0].extrinsic[j][i] * (poses[0].extrinsic[j][3] - poses[1].extrinsic[j][3]);
    }
  }
  static constexpr double kFlip[3] = {-1, -1, 1};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      c.irRotation[3 * i + j] = kFlip[i] * rRel[i][j] * kFlip[j];
    }
    c.irTranslation[i] = kFlip[i] * tRel[i];
  }
}

void CPDEProc::SDoFUpdateRearPceCalib(uint64_t channel) {
  const sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  const sMetaData* m = currMeta;
  CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
  if (ownCalib == nullptr || m == nullptr) {
    return;
  }
  sCIspCmdChDrusaCalibration& c = *ownCalib;
  const bool wide = channel == 0;
  sDrusaCameraBlock& block = wide ? c.blockIR : c.blockC;
  sDrusaNativeSize& native = wide ? c.irNative : c.cNative;
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const float aspect =
      out.height == 0 ? 0.0f : static_cast<float>(out.width) / static_cast<float>(out.height);
  native.nativeHeight = static_cast<uint16_t>((wide ? 648 : 720) + (aspect < 1.5f ? 216 : 0));
  int32_t focal = 0;
  if (HasData(host)) {
    static_cast<void>(CHostMetaBuffer(host->Data<uint8_t>(0), host->Size(0))
                          .Get(kHostMetaInput, kHostFocalLengthWord, &focal));
  }
  block.focalLength = static_cast<float>(focal) * (1.0f / 65536.0f);
  const float scale = m->pixelSizeMm;
  block.principalX = scale * (m->centre2Adj[0] - m->crop[0]);
  block.principalY = scale * (m->centre2Adj[1] - m->crop[1]);
  // A crop of no width or height leaves the pitch as it was.
  if (m->crop[2] != 0 && m->crop[3] != 0 && native.nativeWidth != 0) {
    const float w = static_cast<float>(native.nativeWidth) / m->crop[2];
    const float h = static_cast<float>(native.nativeHeight) / m->crop[3];
    block.pixelSize = (w + h) * scale / (2 * w * h);
  }
  for (unsigned i = 0; i < kDrusaRadii; ++i) {
    block.idealRadius[i] = block.pixelSize * m->idealRadius[i];
    block.distortedRadius[i] = block.pixelSize * m->distortedRadius[i];
  }
  if (wide && gmsCorrectionBypass == 0) {
    block.focalLength /= gmsTotalScale;
    block.principalX += gmsTotalPpx;
    block.principalY += gmsTotalOffset;
  }
}

// The calibration loops.

void CPDEProc::SDoFGMSLoopFitLine() {
  const sMetaData* m = currMeta;
  const sMetaData* partner = MetaOf(adjacent[CPDE_USECASE_SDOF].adjacentCount > 1
                                        ? adjacent[CPDE_USECASE_SDOF].adjacentBuffers[1]
                                        : nullptr);
  // The calibration task may be fitting in the same work areas, on a task this one preempts.
  if (gmsTaskFitting != 0) {
    return;
  }
  if (m == nullptr || partner == nullptr || m->gmsCorrectionId != gmsConfigId ||
      m->focusMovingWord != 0 || partner->focusMovingWord != 0 || !HasData(extraHeld)) {
    return;
  }
  unsigned roiX = 0;
  unsigned roiY = 0;
  pdeDrv->GetRgROI0(&roiX, &roiY);
  gmsScaleRatio = partner->crop[2] / 640.0;
  double shift = 0;
  double multiplier = 1;
  double offset = 0;
  bool shiftValid = false;
  bool multiplierValid = false;
  bool offsetValid = false;
  const auto* points =
      reinterpret_cast<const sCIspGMSPoint*>(extraHeld->Data<uint8_t>(0) + kGMSPointsHeaderBytes);
  GMSLineFittingCalcScaleOffset(static_cast<unsigned>(gmsPointCount), points, gmsScaleRatio,
                                roiX >> 16, roiY >> 16, &shift, &multiplier, &offset, &shiftValid,
                                &multiplierValid, &offsetValid);
  if (!shiftValid && !multiplierValid && !offsetValid) {
    return;
  }
  gmsConfigId = static_cast<uint16_t>(gmsConfigId == 0xFFFF ? 1 : gmsConfigId + 1);
  if (offsetValid || (!multiplierValid && !shiftValid)) {
    gmsTotalOffset += 0.6 * offset;
    gmsTotalOffset = gmsTotalOffset > 28 ? 28 : (gmsTotalOffset < -28 ? -28 : gmsTotalOffset);
  }
  if (multiplierValid) {
    gmsTotalScale *= (multiplier - 1) * 0.6 + 1;
    const double low = 0.9f;
    const double high = 1.1f;
    gmsTotalScale = gmsTotalScale > high ? high : (gmsTotalScale < low ? low : gmsTotalScale);
  }
  sPDE_GMSOutputConfig config{};
  config.offsetX = gmsTotalPpx;
  config.offsetY = gmsTotalOffset;
  if (BoardIdentityGet().board == 161) {
    config.offsetX = -gmsTotalOffset;
    config.offsetY = -gmsTotalPpx;
  }
  config.scale = gmsTotalScale;
  config.configId = gmsConfigId;
  config.frameTag = 0;
  config.fitKind = 0;
  if (Deliver(kOutputIc, vrm::vrmMsg::Data(config), vrm::kNoWait) != 0) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait correction %u not posted\n", gmsConfigId);
  }
}

void CPDEProc::SDoFTriggerGMSLoopWSW() {
  if (gmsPostedFrame != gmsDoneFrame) {
    ++gmsSkipCount;
    if (gmsSkipCount >= kGmsSkipThreshold) {
      VRM_ERROR_AT(DbgLevel(), "GMS LOOP did not run for %u consecutive frames\n",
                   kGmsSkipThreshold);
    }
    return;
  }
  gmsSkipCount = 0;
  const sMetaData* m = currMeta;
  // The wide frame is the current one when it completed the pair, else the held one.
  const sMetaData* wide = inputRefs[CPDE_USECASE_SDOF].channel == 0
                              ? m
                              : MetaOf(adjacent[CPDE_USECASE_SDOF].adjacentCount > 1
                                           ? adjacent[CPDE_USECASE_SDOF].adjacentBuffers[1]
                                           : nullptr);
  if (wide == nullptr || wide->focusMovingWord != 0) {
    return;
  }
  vrm::CBufferPool* pool = Pool(kGmsRequestPool);
  if (pool == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "no PDE output buffer pool for CPDEPROC_POOL_GMS_LOOP_IN, shifts=%d\n",
                 static_cast<int>(kGmsRequestPool));
    return;
  }
  CBuffer* request = pool->Get(vrm::kNoWait);
  if (request == nullptr || request->PlaneCount() == 0 ||
      request->Size(0) < sizeof(sPCEAlgoRequest)) {
    VRM_ERROR_AT(DbgLevel(), "buffer unavailable for PCEAlgo GMS Loop\n");
    if (request != nullptr) {
      request->Release();
    }
    return;
  }
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  auto* r = request->Data<sPCEAlgoRequest>(0);
  std::memset(r, 0, sizeof *r);
  r->frameNumber = FrameNumberOf(wide);
  r->sensorScale = gmsDriverScale;
  const float aspect =
      out.height == 0 ? 0.0f : static_cast<float>(out.width) / static_cast<float>(out.height);
  r->rotatedWidth = aspect < 1.5f ? 480 : 360;
  r->dxOffset = SDoFDriverShift();
  if (ownCalib != nullptr) {
    r->calibration = *ownCalib;
  }
  r->dumpFlags = SDoFDumpDue(false) ? dumpMask : 0;
  vrm::WriteBackDataCacheRange(r, sizeof *r);
  gmsPostedFrame = r->frameNumber;
  const uint64_t output = 4 * kPDEOutputsPerChannel + kOutputPceAlgo;
  if (Output(output) != nullptr) {
    CBuffer* list[2] = {request, extraHeld};
    vrm::vrmMsg message = vrm::vrmMsg::Buffers(list);
    message.header = vrm::sMsgHeader::Make(vrm::eMsgKind::kBuffers, 0, 0x78);
    if (Deliver(output, message, vrm::kNoWait) != 0) {
      VRM_ERROR_AT(DbgLevel(), "PDE2PCEAlgo full\n");
    } else {
      gmsTaskFitting = 1;
    }
  }
  request->Release();
  // The superwide frame is the other of the pair.
  const sMetaData* superwide = wide == m
                                   ? MetaOf(adjacent[CPDE_USECASE_SDOF].adjacentCount > 1
                                                ? adjacent[CPDE_USECASE_SDOF].adjacentBuffers[1]
                                                : nullptr)
                                   : m;
  SDoFDumpGmsText(wide, superwide);
}

void CPDEProc::SDoFUpdateGMSLoopResults(sPDE_GMSOutputConfig* config) {
  if (config->configId != gmsConfigId) {
    gmsConfigId = config->configId;
    gmsTotalPpx = config->offsetX;
    gmsTotalOffset = config->offsetY;
    gmsTotalScale = config->scale != 0 ? 1 / config->scale : gmsTotalScale;
  }
  gmsDoneFrame = config->frameTag;
  gmsTaskFitting = 0;
}

}  // namespace irisk
