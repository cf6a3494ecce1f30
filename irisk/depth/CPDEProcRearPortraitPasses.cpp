// The rear portrait path's engine passes: the pass configurations and their scratch buffers, the
// start of a tele-wide or wide-superwide pair, each pass's completion and the next pass it starts,
// and the depth and shift-map outputs of the last, with their host-metadata fields.

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/address.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/gms_line_fitting.h"
#include "irisk/depth/pde_proc_shared.h"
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

using namespace pde_proc;
using namespace rear_portrait;

namespace {

constexpr unsigned kTwoPassFlag = 1u << 2;  // of the stored output configuration's flags
// The depth section's fields that this path writes.
constexpr size_t kDepthFactorA = 348;
constexpr size_t kDepthFactorB = 356;
constexpr size_t kDepthShift = 418;
constexpr int16_t kTeleWideShift = -56;
constexpr uint32_t kGmsPoolIndex = 11;  // CPDEPROC_POOL_GMS_INTERNAL
// The row strides of the CTM passes' scratch buffers, on Kq8x and on Yq746 and Wq218.
constexpr unsigned kKq8xCtmStride = 512;
constexpr unsigned kWq218CtmStride = 640;

// The engine takes bus addresses.
uint64_t AddressOf(const void* p) { return base::ToAddress(p); }

uint8_t* DepthSectionOf(vrm::CBuffer* host) {
  if (!HasData(host)) {
    return nullptr;
  }
  return CHostMetaBuffer(host->Data<uint8_t>(0), host->Size(0))
      .Locate(kHostMetaDepth, 0, kDepthSectionBytes);
}

template <typename T>
void PutAt(uint8_t* section, size_t offset, T value) {
  if (section != nullptr) {
    std::memcpy(section + offset, &value, sizeof value);
  }
}

}  // namespace

// The engine passes.

bool CPDEProc::SDoFReconfigurePDE(eCPDERegsType type, bool buildAndCache) {
  if (currRegsType == type) {
    return true;
  }
  if (ownCalib == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait has no calibration record to configure the engine\n");
    return false;
  }
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  PDEPowerUp(inputRefs[CPDE_USECASE_SDOF].channel);
  currRegsType = type;
  vrm::os::ResourceLock(calibLock);
  const unsigned result = pdeDrv->PrepareCfgWexa(*ownCalib, type, cfgVariant, out.width, out.height,
                                                 false, 0, 0, 0, 0, buildAndCache);
  vrm::os::ResourceUnlock(calibLock);
  if (result != 0) {
    // The engine holds no usable configuration: the next pass builds it again.
    currRegsType = kRegsNone;
    VRM_ERROR_AT(DbgLevel(), "rear portrait configuration %u failed (%d)\n",
                 static_cast<unsigned>(type), static_cast<int>(result));
    return false;
  }
  return true;
}

uint8_t* CPDEProc::SDoFScratch(unsigned n, unsigned* capacity) const {
  switch (n) {
    case 1:
      *capacity = kMapBytes;
      return workMaps[0];
    case 2:
      *capacity = kMapBytes;
      return workMaps[1];
    case 3:
      *capacity = kMapBytes;
      return workMaps[2];
    case 4:
      *capacity = kTiledBytes;
      return workTiledCopy;
    default:
      *capacity = kFittingBytes;
      return workFittingMap;
  }
}

bool CPDEProc::SDoFSetScratchWma(ePDEWMACh channel, unsigned scratch, unsigned stride,
                                 unsigned length) {
  unsigned capacity = 0;
  uint8_t* memory = SDoFScratch(scratch, &capacity);
  if (memory == nullptr) {
    return false;
  }
  if (scratch == 3) {
    decodedType = 0;  // the decode buffer no longer holds a reference image
  }
  // The engine's lines must fit the scratch itself, whatever the output it stands for holds.
  const unsigned room = length < capacity ? length : capacity;
  return pdeDrv->SetWMAChannelBuffer(channel, AddressOf(memory), stride, room, 0);
}

void CPDEProc::SDoFSetScratchRma(ePDERMACh channel, unsigned scratch, unsigned stride) {
  unsigned capacity = 0;
  uint8_t* memory = SDoFScratch(scratch, &capacity);
  pdeDrv->SetRMAChannel(channel, AddressOf(memory), capacity);
  pdeDrv->SetRMAStride(channel, stride);
}

bool CPDEProc::SDoFSetGmsWma() {
  if (!HasData(extraHeld)) {
    return true;  // the pair goes on without points
  }
  return pdeDrv->SetWMAChannelBuffer(kWma5, AddressOf(extraHeld->Data<uint8_t>(0)), 0,
                                     extraHeld->Size(0), kGMSPointsHeaderBytes);
}

bool CPDEProc::SDoFSetOutputWma(ePDEWMACh channel, CBuffer* buffer) {
  return buffer == nullptr || pdeDrv->SetWMAChannel(channel, buffer, 0);
}

void CPDEProc::SDoFSetImages() {
  // Read channel 0 takes the tele image in tele-wide mode and the wide image in wide-superwide
  // mode; channel 1 the wide or the superwide image.
  const sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  const sAdjacent& held = adjacent[CPDE_USECASE_SDOF];
  CBuffer* current = in.count > 0 ? in.buffers[0] : nullptr;
  CBuffer* partner = held.adjacentCount > 0 ? held.adjacentBuffers[0] : nullptr;
  const uint64_t c = in.channel;
  const bool currentFirst = c == 1 || (c == 0 && sdofHeldChannel == 4);
  CBuffer* first = currentFirst ? current : partner;
  CBuffer* second = currentFirst ? partner : current;
  const ePDERMACh channels[2] = {kRma0, kRma1};
  CBuffer* images[2] = {first, second};
  for (unsigned i = 0; i < 2; ++i) {
    if (HasData(images[i])) {
      pdeDrv->SetRMAChannel(channels[i], AddressOf(images[i]->Data<uint8_t>(0)),
                            images[i]->Size(0));
      pdeDrv->SetRMAStride(channels[i], images[i]->Stride(0));
    } else {
      // A frame without its image: the channel must not keep an earlier frame's, which has
      // gone back. With no buffer behind it, the go is declined.
      pdeDrv->SetRMAChannel(channels[i], 0, 0);
    }
  }
}

bool CPDEProc::SDoFGo(uint32_t frameType, ePDERMACh trigger, int line) {
  pdeDrv->DMAResetStatus();
  currFrameType = frameType;
  // The engine reads the images by the calibration's camera sizes, and the later passes read
  // and write scratch memory by the sizes of the outputs that the host configured.
  if (!EngineGo(trigger, line)) {
    VRM_ERROR_AT(DbgLevel(),
                 "rear portrait pass %u: its buffers do not hold what the engine reads or writes\n",
                 frameType);
    return false;
  }
  return true;
}

void CPDEProc::SDoFWriteGmsFactors() {
  pdeDrv->SetShiftParams();
  if (currHostDepthSection != nullptr) {
    double a = 0;
    double b = 0;
    pdeDrv->GetNormalizedDxToCanoncialDisparity(&a, &b);
    PutAt(currHostDepthSection, kDepthFactorA, a);
    PutAt(currHostDepthSection, kDepthFactorB, b);
  }
}

int16_t CPDEProc::SDoFDriverShift() const {
  return static_cast<const sDepthShiftParams*>(pdeDrv->GetShiftParams())->shiftX;
}

bool CPDEProc::SDoFStartTeleWide() {
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const bool twoPasses = (out.flags & kTwoPassFlag) != 0;
  if (!SDoFReconfigurePDE(twoPasses ? kRegsRearPortraitCtmFirst : kRegsRearPortrait, false)) {
    return false;
  }
  pdeDrv->ResetWMAChannels();
  bool fits = SDoFSetGmsWma();
  if (twoPasses) {
    // The first pass writes the shift maps at their final layout into scratch memory.
    if (!HasData(out.pool0) || !HasData(out.pool1)) {
      VRM_ERROR_AT(DbgLevel(), "two-pass rear portrait needs both shift outputs\n");
      return false;
    }
    const unsigned dxStride = out.pool0->Stride(0);
    const unsigned dxLength = out.pool0->Size(0);
    fits = fits && SDoFSetScratchWma(kWma12, 1, dxStride, dxLength) &&
           SDoFSetScratchWma(kWma14, 4, dxStride / 2, dxLength / 2) &&
           SDoFSetScratchWma(kWma13, 2, out.pool1->Stride(0), out.pool1->Size(0));
  } else {
    fits = fits && SDoFSetOutputWma(kWma8, out.pool0) && SDoFSetOutputWma(kWma9, out.pool1) &&
           SDoFSetOutputWma(kWma0, out.pool3);
  }
  if (!fits) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait outputs do not hold what the engine writes\n");
    return false;
  }
  SDoFSetImages();
  return SDoFGo(twoPasses ? 7 : 1, kRma0And1, kEngineLine);
}

bool CPDEProc::SDoFStartWideSuperWide() {
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const bool bit2 = (out.flags & kTwoPassFlag) != 0;
  const uint32_t board = BoardIdentityGet().board;
  bool fits = true;
  if (board == kBoardKq8x || board == kBoardKq8xB) {
    const eCPDERegsType type = bit2 ? kRegsStereoFirstPassAlt : kRegsStereoFirstPass;
    if (!SDoFReconfigurePDE(type, sdofFirstFrameDone == 0)) {
      return false;
    }
    unsigned c1 = 0;
    unsigned c2 = 0;
    uint8_t* s1 = SDoFScratch(1, &c1);
    uint8_t* s2 = SDoFScratch(2, &c2);
    fits = s1 != nullptr && s2 != nullptr &&
           pdeDrv->setMemForOutputTileWma(kWma3, AddressOf(s1), c1) &&
           pdeDrv->setMemForOutputTileWma(kWma4, AddressOf(s2), c2);
    if (fits) {
      SDoFSetImages();
      return SDoFGo(bit2 ? 12 : 9, kRma0And1, kEngineLine);
    }
  } else if (board == kBoardYq746 || board == kBoardWq218) {
    if (!bit2) {
      currRegsType = kRegsNone;  // reprogrammed on every frame
    }
    if (!SDoFReconfigurePDE(bit2 ? kRegsWideSuperwideSip : kRegsWideSuperwide, false)) {
      return false;
    }
    SDoFWriteGmsFactors();
    pdeDrv->ResetWMAChannels();
    fits = SDoFSetGmsWma();
    if (bit2) {
      fits = fits && SDoFSetScratchWma(kWma12, 3, kWq218CtmStride, kMapBytes) &&
             SDoFSetScratchWma(kWma13, 4, kWq218CtmStride, kTiledBytes) &&
             SDoFSetScratchWma(kWma14, 5, kWq218CtmStride / 2, kFittingBytes);
    } else {
      fits = fits && SDoFSetOutputWma(kWma0, out.pool3);
    }
    if (fits) {
      SDoFSetImages();
      return SDoFGo(bit2 ? 16 : 15, kRma0And1, kEngineLine);
    }
  } else {
    // Whatever the engine was last configured for, its write channels still name the buffers
    // of an earlier frame, which are no longer ours: the pair is not run.
    VRM_ERROR_AT(DbgLevel(), "Unsupported device for Wide/SuperWide\n");
    return false;
  }
  if (!fits) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait outputs do not hold what the engine writes\n");
  }
  return fits;
}

void CPDEProc::SDoFAllocGMSBuffer(uint64_t pair) {
  if (extraHeld != nullptr) {
    return;  // the pair's buffer is taken already
  }
  const uint64_t index = pair * kPDEPoolsPerChannel + kGmsPoolIndex;
  vrm::CBufferPool* pool = Pool(index);
  if (pool == nullptr) {
    VRM_ERROR_AT(DbgLevel(),
                 "no PDE output buffer pool for CPDEPROC_POOL_GMS_INTERNAL, shifts=%d\n",
                 static_cast<int>(index));
    return;
  }
  extraHeld = pool->Get(vrm::kNoWait);
  if (extraHeld == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "buffer unavailable for SDoF GMS Loop\n");
  }
}

bool CPDEProc::SDoFProduceTeleWideDepth(uint64_t pair) {
  sdofHeld = 0;
  sdofPairOpen = 0;
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const sAdjacent& held = adjacent[CPDE_USECASE_SDOF];
  const sMetaData* heldMeta = held.adjacentCount > 1 && HasData(held.adjacentBuffers[1]) &&
                                      held.adjacentBuffers[1]->Size(0) >= sizeof(sMetaData)
                                  ? held.adjacentBuffers[1]->Data<sMetaData>(0)
                                  : nullptr;
  if (pair == 0) {
    SDoFDumpPairText(currMeta, heldMeta);
  } else {
    SDoFDumpPairText(heldMeta, currMeta);
  }
  SDoFAllocGMSBuffer(pair);
  currHostDepthSection = DepthSectionOf(out.borrowed);
  if (out.configValid != 0 &&
      (out.pool0 != nullptr || out.pool1 != nullptr || out.pool3 != nullptr)) {
    sdofTimestamp = IspTimeCodeGet();
    if (currHostDepthSection != nullptr) {
      std::memset(currHostDepthSection + kDepthFactorA, 0, 16);
    }
    return SDoFStartTeleWide();
  }
  return false;
}

bool CPDEProc::SDoFProduceWideSuperWideDepth(uint64_t pair) {
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  sAdjacent& held = adjacent[CPDE_USECASE_SDOF];
  sdofTimestamp = IspTimeCodeGet();
  SDoFAllocGMSBuffer(pair);
  const bool bit2 = (out.flags & kTwoPassFlag) != 0;
  const bool outputs = bit2 ? (out.pool0 != nullptr || out.pool1 != nullptr) : out.pool3 != nullptr;
  const bool partner = held.adjacentCount > 0 && held.adjacentBuffers[0] != nullptr;
  sdofHeld = 0;
  sdofPairOpen = 0;
  if (partner && out.configValid != 0 && outputs) {
    CBuffer* wideHost = nullptr;
    if (pair == 0) {
      wideHost = in.count > 2 ? in.buffers[2] : nullptr;
    } else {
      wideHost = held.adjacentCount > 2 ? held.adjacentBuffers[2] : nullptr;
    }
    SDoFSavePCECalibToHostMetaData(wideHost);
    currHostDepthSection = DepthSectionOf(out.borrowed);
    return SDoFStartWideSuperWide();
  }
  VRM_ERROR_AT(DbgLevel(), "No output Buffers or no references\n");
  return false;
}

void CPDEProc::SdoFUpdateGMSData() {
  gmsPointCount = pdeDrv->GetWMADataCounter(kWma5);
  if (!HasData(extraHeld)) {
    return;
  }
  uint8_t* points = extraHeld->Data<uint8_t>(0);
  const uint64_t size = extraHeld->Size(0);
  if (size < kGMSPointsHeaderBytes) {
    return;
  }
  // The count the engine reports is kept to what the buffer holds.
  const uint64_t room = (size - kGMSPointsHeaderBytes) / 8;
  if (gmsPointCount > room) {
    gmsPointCount = room;
  }
  const auto count = static_cast<uint16_t>(gmsPointCount);
  std::memcpy(points, &count, sizeof count);
  vrm::WriteBackDataCacheRange(points, kGMSPointsHeaderBytes);
  const uint64_t bytes = gmsPointCount * 8 + kGMSPointsHeaderBytes;
  vrm::InvalidateDataCacheRange(points, bytes);
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  if (HasData(out.pool2)) {
    const uint64_t copy = bytes < out.pool2->Size(0) ? bytes : out.pool2->Size(0);
    std::memcpy(out.pool2->Data<uint8_t>(0), points, copy);
    vrm::WriteBackDataCacheRange(out.pool2->Data<uint8_t>(0), copy);  // the host reads it
  }
}

void CPDEProc::SDoFPassFailed() {
  // A pass that cannot start ends the frame: nothing will complete it.
  FreeOutputRefs(CPDE_USECASE_SDOF);
  FreeInputRefs(CPDE_USECASE_SDOF);
  isBusy = 0;
}

void CPDEProc::SDoFHandleFramesSIP0Done() {
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const unsigned stride = HasData(out.pool0) ? out.pool0->Stride(0) : 0;
  static constexpr unsigned kScratch[3] = {1, 2, 4};
  SDoFRunShiftMapPass(kRegsRearPortraitCtmSecond, false, kScratch, stride, 8);
}

void CPDEProc::SDoFHandleFramesFistPassDone() {
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  if (!SDoFReconfigurePDE(kRegsCurrent9, false)) {
    SDoFPassFailed();
    return;
  }
  pdeDrv->ResetWMAChannels();
  if (!SDoFSetOutputWma(kWma8, out.pool0) || !SDoFSetOutputWma(kWma0, out.pool3) ||
      !SDoFSetGmsWma()) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait outputs do not hold what the engine writes\n");
    SDoFPassFailed();
    return;
  }
  const unsigned stride = HasData(out.pool0) ? out.pool0->Stride(0) : 0;
  SDoFSetScratchRma(kRma0, 1, stride);
  SDoFSetScratchRma(kRma1, 2, stride);
  if (!SDoFGo(1, kRma0And1, kEngineLine)) {
    SDoFPassFailed();
  }
}

void CPDEProc::SDoFHandleDiagonalFirstPassDone() {
  SDoFDumpScratch(8, "PDE-SDOF-%08x-DR0.raw", 1, 153600);
  SDoFDumpScratch(9, "PDE-SDOF-%08x-DR1.raw", 2, 181632);
  gmsDriverScale = pdeDrv->DepthConfig().sensorScale;
  const bool bit2 = (outputRefs[CPDE_USECASE_SDOF].flags & kTwoPassFlag) != 0;
  if (!SDoFReconfigurePDE(bit2 ? kRegsStereoSip : kRegsStereo, false)) {
    SDoFPassFailed();
    return;
  }
  SDoFWriteGmsFactors();
  pdeDrv->ResetWMAChannels();
  bool fits = SDoFSetGmsWma();
  if (bit2) {
    fits = fits && SDoFSetScratchWma(kWma12, 3, kKq8xCtmStride, kMapBytes) &&
           SDoFSetScratchWma(kWma13, 4, kKq8xCtmStride, kTiledBytes) &&
           SDoFSetScratchWma(kWma14, 5, kKq8xCtmStride / 2, kFittingBytes);
  } else {
    unsigned capacity = 0;
    uint8_t* s4 = SDoFScratch(4, &capacity);
    fits = fits && pdeDrv->setMemForOutputTileWma(kWma0, AddressOf(s4), capacity);
  }
  if (!fits) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait scratch does not hold what the engine writes\n");
    SDoFPassFailed();
    return;
  }
  SDoFSetScratchRma(kRma0, 1, 0);
  SDoFSetScratchRma(kRma1, 2, 0);
  if (!SDoFGo(bit2 ? 13 : 10, kRma0And1, kEngineLine)) {
    SDoFPassFailed();
  }
}

void CPDEProc::SDoFHandleDiagonalSecondPassDone() {
  SDoFDumpScratch(10, "PDE-SDOF-%08x-WSW_NORMDX.raw", 4, 153600);
  SdoFUpdateGMSData();
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  if (!SDoFReconfigurePDE(kRegsStereoThirdPass, sdofFirstFrameDone == 0)) {
    SDoFPassFailed();
    return;
  }
  if (!HasData(out.pool3)) {
    SDoFPassFailed();
    return;
  }
  // The main engine's channels of the pass before write nothing while the GDR unit runs.
  pdeDrv->ResetWMAChannels();
  unsigned capacity = 0;
  uint8_t* s4 = SDoFScratch(4, &capacity);
  pdeDrv->GDRSetWMAChannel(static_cast<eGDRWMACh>(3), AddressOf(out.pool3->Data<uint8_t>(0)),
                           out.pool3->Size(0));
  pdeDrv->GDRSetRMAChannel(kGdrRmaFirst, AddressOf(s4), capacity);
  if (!SDoFGo(11, kRmaGdr, kGdrLine)) {
    SDoFPassFailed();
  }
}

void CPDEProc::SDoFRunShiftMapPass(eCPDERegsType type, bool buildAndCache,
                                   const unsigned (&scratch)[3], unsigned stride,
                                   uint32_t frameType) {
  SdoFUpdateGMSData();
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  if (!SDoFReconfigurePDE(type, buildAndCache)) {
    SDoFPassFailed();
    return;
  }
  pdeDrv->ResetWMAChannels();
  if (!SDoFSetOutputWma(kWma12, out.pool0) || !SDoFSetOutputWma(kWma13, out.pool1)) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait outputs do not hold what the engine writes\n");
    SDoFPassFailed();
    return;
  }
  SDoFSetScratchRma(kRma2, scratch[0], stride);
  SDoFSetScratchRma(kRma3, scratch[1], stride);
  SDoFSetScratchRma(kRma4, scratch[2], stride / 2);
  if (!SDoFGo(frameType, kRma2To4, kEngineLine)) {
    SDoFPassFailed();
  }
}

// The passes that write the two shift maps from three scratch buffers of the pass before.
constexpr unsigned kCtmScratch[3] = {3, 4, 5};

void CPDEProc::SDoFHandleDiagonalSecondPassCTMDone() {
  SDoFRunShiftMapPass(kRegsStereoThirdPassCtm, sdofFirstFrameDone == 0, kCtmScratch, kKq8xCtmStride,
                      14);
}

void CPDEProc::SDoFHandleWq218FirstdPassCTMDone() {
  gmsDriverScale = pdeDrv->DepthConfig().sensorScale;
  SDoFRunShiftMapPass(kRegsWideSuperwideCtm, false, kCtmScratch, kWq218CtmStride, 17);
}

void CPDEProc::SDoFHandleFramesDone() {
  sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  const uint32_t type = currFrameType;
  if (type == 15) {
    gmsDriverScale = pdeDrv->DepthConfig().sensorScale;
  }
  if (type == 1 || type == 15) {
    SdoFUpdateGMSData();
  }
  if (type == 1 || type == 8) {
    PutAt(currHostDepthSection, kDepthShift, kTeleWideShift);
  } else {
    PutAt(currHostDepthSection, kDepthShift, SDoFDriverShift());
  }
  if (currHostDepthSection != nullptr) {
    vrm::WriteBackDataCacheRange(currHostDepthSection, kDepthSectionBytes);
  }
  SDoFDumpResults();
  CBuffer* list[7] = {out.borrowed, out.pool0, out.pool1, out.pool2,
                      out.pool3,    out.pool4, out.pool9};
  vrm::vrmMsg message = vrm::vrmMsg::Buffers(list);
  message.header = vrm::sMsgHeader::Make(vrm::eMsgKind::kBuffers, 0,
                                         static_cast<uint8_t>((out.frameValue & 0xFF) + 120));
  if (Deliver(out.outIndexFrame, message, vrm::kNoWait) != 0) {
    VRM_ERROR_AT(DbgLevel(), "rear portrait frame output full; frame %u dropped\n",
                 currMeta != nullptr ? FrameNumberOf(currMeta) : 0);
  }
  sdofFirstFrameDone = 1;
  if (type == 1 || type == 8) {
    SDoFGMSLoopFitLine();
  } else {
    SDoFTriggerGMSLoopWSW();
  }
  ++sdofFrameCount;
}

}  // namespace irisk
