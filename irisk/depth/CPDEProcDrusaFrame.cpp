// The structured-light frame path: the register set of a frame's projector sub-mode, the frame
// and its reference on the engine's read channels, the engine's outputs, and what follows a pass:
// the point count, the fitting step, the near-object test, the frame's depth metadata and the
// posts to the frame output and to face detection. A reprocessing request runs a frame again into
// the host's own buffer.

#include <cstdio>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/pde_proc_shared.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace pde_proc;

namespace {

constexpr uint32_t kSubModePatternless = 0x1000;
constexpr uint32_t kNoFitTemperature = 99999;
constexpr size_t kSectionBytes = sizeof(sPDEDrusaMetaSection);
constexpr uint32_t kFaceFromColour = 1000000000;
// The host metadata's section that carries a reprocessing request, and its depth kind.
constexpr unsigned kHostMetaRequest = 1;
constexpr uint16_t kRequestDepth = 9;
// The engine's output size fields hold 1 to 1024.
constexpr uint16_t kOutputMaxSide = 1024;

/// The sub-mode whose references serve a frame without the pattern, by its pattern-less source.
uint32_t PatternlessSubMode(int32_t source) {
  switch (source) {
    case 4:
      return 2;
    case 6:
      return 3;
    case 7:
      return 4;
    default:
      return 1;
  }
}

uint8_t* DataOf(vrm::CBuffer* b) {
  return b != nullptr && b->PlaneCount() != 0 ? b->Data<uint8_t>(0) : nullptr;
}

}  // namespace

int CPDEProc::DrusaReconfigurePDE(eCPDEUseCase u, eCIspProjectorSubMode subMode) {
  const sOutputRefs& out = outputRefs[u];
  const bool check = DrusaPPDRunPossible();
  const bool bit0 = (out.flags & 1) != 0;
  eCPDERegsType set = kRegsNone;
  if (subMode == 1 || subMode == 3) {
    if (check) {
      set = kRegsProjectorSwappedScaled;
    } else if ((gmcMode == 0 || gmcMode == 3) && lastFitTemperature == kNoFitTemperature) {
      set = kRegsProjectorNarrow;
    } else {
      set = bit0 ? kRegsPortraitScaled : kRegsProjectorScaled;
    }
  } else if (subMode == 2 || subMode == 4) {
    set = check ? kRegsProjectorSwapped : (bit0 ? kRegsPortrait : kRegsProjector);
  }
  // No register set serves any other sub-mode: the engine is not left on a build for none.
  if (set == kRegsNone) {
    VRM_ERROR_AT(DbgLevel(), "no register set for projector sub-mode 0x%x\n", subMode);
    return 0;
  }
  if (set == currRegsType) {
    return 1;
  }
  PDEPowerUp(inputRefs[u].channel);
  pdeDrv->SetOutputFormatFP16((out.flags & kPDEOutputHalfFloat) != 0);
  pdeDrv->SetBitExact(bitExact != 0);
  currRegsType = set;
  const sMetaData* m = currMeta;
  vrm::os::ResourceLock(calibLock);
  const unsigned r = frameCalib == nullptr
                         ? 1u
                         : pdeDrv->PrepareCfg(*frameCalib, set, cfgVariant, out.width, out.height,
                                              false, 0, 0, m->engineShiftX, m->engineShiftY);
  vrm::os::ResourceUnlock(calibLock);
  if (r != 0) {
    // Nothing was carried into the engine: the next frame tries again.
    currRegsType = kRegsNone;
    VRM_ERROR_AT(DbgLevel(), "register set %u not built (%d)\n", static_cast<unsigned>(set),
                 static_cast<int>(r));
    return 0;
  }
  return 1;
}

sCPDEProcDrusaSingleRef* CPDEProc::DrusaSelectedSlot(uint32_t subMode) {
  if (subMode >= kDrusaRefBanks || selectedReference >= kDrusaRefSlots) {
    return nullptr;
  }
  sCPDEProcDrusaSingleRef* slot = &refBanks[subMode][selectedReference];
  return slot->loaded != 0 ? slot : nullptr;
}

bool CPDEProc::DrusaSetOutputChannels(eCPDEUseCase u) {
  const sOutputRefs& out = outputRefs[u];
  struct sChannel {
    ePDEWMACh channel;
    CBuffer* buffer;
    unsigned offset;
  };
  const sChannel channels[] = {
      {kWma1, drusaDepthOut, 0},
      {kWma0, out.pool4, 0},
      {kWma8, out.pool0, 0},
      {kWma9, out.pool1, 0},
      {kWma5, out.pool2, kGMSPointsHeaderBytes},
  };
  // The depth image is the output's size in 16-bit values, whatever the engine's size words say.
  if (CBuffer* depth = drusaDepthOut; depth != nullptr) {
    const uint64_t row = uint64_t{out.width} * 2;
    const uint64_t stride =
        depth->PlaneCount() != 0 && depth->Stride(0) != 0 ? depth->Stride(0) : row;
    const uint64_t size = depth->PlaneCount() != 0 ? depth->Size(0) : 0;
    if (stride < row || stride * out.height > size) {
      VRM_ERROR_AT(DbgLevel(), "depth output of %zu bytes cannot hold %ux%u\n",
                   static_cast<size_t>(size), static_cast<unsigned>(out.width),
                   static_cast<unsigned>(out.height));
      return false;
    }
  }
  for (const sChannel& c : channels) {
    if (c.buffer != nullptr && !pdeDrv->SetWMAChannel(c.channel, c.buffer, c.offset)) {
      VRM_ERROR_AT(DbgLevel(), "write channel %u: buffer of %zu bytes too small for the engine\n",
                   static_cast<unsigned>(c.channel),
                   static_cast<size_t>(c.buffer->PlaneCount() != 0 ? c.buffer->Size(0) : 0));
      pdeDrv->ResetWMAChannels();
      return false;
    }
  }
  return true;
}

bool CPDEProc::DrusaSetFittingChannels(eCPDEUseCase u) {
  const sOutputRefs& out = outputRefs[u];
  bool fits = workPoints != nullptr && workMaps[0] != nullptr && workMaps[1] != nullptr &&
              workFittingMap != nullptr && workTiledCopy != nullptr;
  if (fits && out.pool2 == nullptr) {
    fits = pdeDrv->SetWMAChannelBuffer(kWma5, base::ToAddress(workPoints), kPointsBytes,
                                       kPointsBytes, kGMSPointsHeaderBytes);
  }
  if (fits && out.pool0 == nullptr) {
    fits =
        pdeDrv->SetWMAChannelBuffer(kWma8, base::ToAddress(workMaps[0]), kMapStride, kMapBytes, 0);
  }
  if (fits && out.pool1 == nullptr) {
    fits =
        pdeDrv->SetWMAChannelBuffer(kWma9, base::ToAddress(workMaps[1]), kMapStride, kMapBytes, 0);
  }
  if (fits) {
    fits = pdeDrv->SetWMAChannelBuffer(kWma10, base::ToAddress(workFittingMap), kFittingStride,
                                       kFittingBytes, 0);
  }
  if (fits && gmcMode != 3) {
    fits = pdeDrv->SetWMAChannelBufferTiled(kWma3, base::ToAddress(workTiledCopy), kTiledStride,
                                            kTiledBytes, 0);
  }
  if (!fits) {
    VRM_ERROR_AT(DbgLevel(), "the fitting's work buffers do not hold what the engine writes\n");
    pdeDrv->ResetWMAChannels();
  }
  return fits;
}

void CPDEProc::DrusaDumpFrame(CBuffer* frame, uint32_t subMode) {
  const sMetaData* m = currMeta;
  const bool marked = m->flash.mainFlashFrame != 0 || m->skipMarkerA != 0 || m->skipMarkerB != 0 ||
                      m->eventMark != 0;
  CDebugUtility* files = CDebugUtility::instance;
  if (dumpOnEvent == 0 || !marked || files == nullptr || DataOf(frame) == nullptr) {
    return;
  }
  uint32_t number = 0;
  if (currHostMeta != nullptr) {
    std::memcpy(&number, currHostMeta + offsetof(sCIspMetaDataShared, frameCount), sizeof number);
  }
  char name[256];
  std::snprintf(name, sizeof name, "PDE-IR-%08x.raw", number);
  files->saveDataFile(name, sizeof name, frame->Data<uint8_t>(0),
                      static_cast<uint32_t>(frame->Size(0)));
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, "TS=%llu, Submodule=%d\n",
                    static_cast<unsigned long long>(m->timestamp), static_cast<int>(subMode));
  std::snprintf(name, sizeof name, "PDE-IR-%08x-Meta.txt", number);
  files->saveDataFile(name, sizeof name, text, static_cast<uint32_t>(length));
}

bool CPDEProc::DrusaHandleFrame(eCPDEUseCase u) {
  sInputRefs& in = inputRefs[u];
  const sOutputRefs& out = outputRefs[u];
  const sMetaData* m = currMeta;
  if (m == nullptr) {
    return false;
  }
  CBuffer* frame = in.count > 0 ? in.buffers[0] : nullptr;
  uint32_t subMode = m->projectorSubMode;
  frameProbeMode = m->probeMode;
  const float temperature = m->projectorTemperature;
  frameStartTime = IspTimeCodeGet();
  drusaDepthOut = out.pool3;
  for (unsigned k = 0; k < 3; ++k) {
    drusaCompanion[k] = in.count > k ? in.buffers[k] : nullptr;
  }

  if (subMode == 0 || subMode == kSubModePatternless) {
    subMode = PatternlessSubMode(m->ae.patternlessSource);
    DrusaSelectRefIndex(subMode, temperature);
    DrusaHandleFrameDoneMetaData(u, true, 0, false);
    if (patternlessFrames == 0) {
      return false;
    }
  }

  const uint64_t format = m->formatWord;
  const bool formatOk =
      DataOf(frame) != nullptr &&
      pdeDrv->SetInputFormat(static_cast<unsigned>((format >> 16) & 0xFF),
                             static_cast<unsigned>((format >> 32) & 0xF), frame->Stride(0));
  const bool anyOutput = drusaDepthOut != nullptr || out.pool0 != nullptr || out.pool1 != nullptr ||
                         out.pool2 != nullptr || out.pool4 != nullptr;
  if (out.configValid == 0 || frameCalib == nullptr || !formatOk || !anyOutput) {
    return false;
  }

  const auto state = static_cast<int32_t>(m->ae.projector.firstWord);
  const uint8_t kind = m->captureKind;
  if ((kind == 18 || kind == 13) && gmcMode != 3) {
    gmcMode = 0;
  }
  if (((state == 0 && kind != 13) || (state == 3 && kind == 11)) && skipFaceSend == 0) {
    DrusaSelectRefIndex(subMode, temperature);
    DrusaFPDNotifySafety(true);
    DrusaHandleFrameDoneMetaData(u, true, 0, false);
    vrm::os::TaskDelay(1);
    DrusaSendToFD(u);
    if (patternlessFrames == 0) {
      return false;
    }
  }

  if (DrusaReconfigurePDE(u, subMode) == 0) {
    return false;
  }
  DrusaGMCColorRun();
  vrm::os::ResourceLock(calibLock);
  const unsigned scaled =
      frameCalib == nullptr
          ? 1u
          : pdeDrv->SetDepthScaleCrop(*frameCalib, currRegsType, out.width, out.height, false, 0, 0,
                                      m->engineShiftX, m->engineShiftY);
  vrm::os::ResourceUnlock(calibLock);
  if (scaled != 0) {
    VRM_ERROR_AT(DbgLevel(), "depth scale and crop of %ux%u refused (%d)\n",
                 static_cast<unsigned>(out.width), static_cast<unsigned>(out.height),
                 static_cast<int>(scaled));
    return false;
  }
  DrusaSelectRefIndex(subMode, temperature);
  DrusaDumpFrame(frame, subMode);

  pdeDrv->ResetWMAChannels();
  if (!DrusaSetOutputChannels(u)) {
    return false;
  }
  if (state == -1 && faceCountdown != 0) {
    DrusaGetLastFace(&lastFace, m->colourReading != 0);
    if (lastFace.valid != 0 && faceCountdown <= 24) {
      faceCountdown = 0;
      gmcMode = 0;
    } else {
      --faceCountdown;
    }
  }
  if ((gmcMode == 0 || gmcMode == 3) && DrusaGMCRunPossible()) {
    if (!DrusaSetFittingChannels(u)) {
      return false;
    }
    if (DbgLevel() >= kLogLevel) {
      vrm::CLogger::Log("GMC Frame Processing Start! SM: %d G: %d\n", static_cast<int>(subMode),
                        static_cast<int>(gmcMode));
    }
  }
  const uint64_t frameAddress = base::ToAddress(frame->Data<uint8_t>(0));
  const auto frameLength = static_cast<unsigned>(frame->Size(0));
  if (DrusaPPDRunPossible()) {
    bool fits = true;
    if (out.pool0 == nullptr && workMaps[0] != nullptr) {
      fits = pdeDrv->SetWMAChannelBuffer(kWma8, base::ToAddress(workMaps[0]), kMapStride, kMapBytes,
                                         0);
    }
    if (fits && out.pool1 == nullptr && workMaps[1] != nullptr) {
      fits = pdeDrv->SetWMAChannelBuffer(kWma9, base::ToAddress(workMaps[1]), kMapStride, kMapBytes,
                                         0);
    }
    if (!fits) {
      VRM_ERROR_AT(DbgLevel(), "the shift maps do not hold what the engine writes\n");
      pdeDrv->ResetWMAChannels();
      return false;
    }
    pdeDrv->SetRMAChannel(kRma0, frameAddress, frameLength);
  } else if (currDrusaUseCase != 1 && gmcMode == 3) {
    // A scan step fits the same captured frame again.
    if (!pdeDrv->SetRMAChannelDR(kRma0, base::ToAddress(workTiledCopy), kTiledBytes,
                                 kFittingStride)) {
      pdeDrv->ResetWMAChannels();
      return false;
    }
  } else {
    pdeDrv->SetRMAChannel(kRma0, frameAddress, frameLength);
  }
  // Without a reference the engine would read whatever the channel last pointed at.
  if (!DrusaSetSmartRef(kRma1, DrusaSelectedSlot(subMode))) {
    VRM_ERROR_AT(DbgLevel(), "no reference for projector sub-mode %u: frame not processed\n",
                 subMode);
    pdeDrv->ResetWMAChannels();
    return false;
  }
  if (currHostDepthSection != nullptr) {
    const auto word = static_cast<uint16_t>(currRegsType + cfgVariant * 1000);
    std::memcpy(currHostDepthSection + offsetof(sPDEDrusaMetaSection, regsType), &word,
                sizeof word);
  }
  pdeDrv->DMAResetStatus();
  currFrameType = 0;
  // The frame and the reference come from the host: the engine reads each by the calibration's
  // sizes, never past the buffer.
  if (!EngineGo(kRma0And1, kEngineLine)) {
    VRM_ERROR_AT(DbgLevel(), "the frame or the reference does not hold what the engine reads\n");
    return false;
  }
  return true;
}

void CPDEProc::DrusaHandleFrameDone(eCPDEUseCase u) {
  const sOutputRefs& out = outputRefs[u];
  if (uint8_t* points = DataOf(out.pool2); points != nullptr && out.pool2->Size(0) >= 2) {
    const auto count = static_cast<uint16_t>(pdeDrv->GetWMADataCounter(kWma5));
    std::memcpy(points, &count, sizeof count);
    vrm::WriteBackDataCacheRange(points, kGMSPointsHeaderBytes);
  }
  switch (gmcMode) {
    case 0:
      if (IsChannelStarted(3)) {
        DrusaGMCRun(u);
      } else {
        DrusaGMCCheckReRun();
      }
      break;
    case 3:
      DrusaGMCRun(u);
      break;
    case 4:
      break;
    default:
      DrusaGMCCheckReRun();
      break;
  }
  const uint32_t bin0 = pdeDrv->GetPSBDepthBin0();
  const sMetaData* m = currMeta;
  const bool nearObject = DrusaFPDRun(m != nullptr ? m->projectorSubMode : 0, bin0);
  DrusaFPDNotifySafety(nearObject);
  DrusaHandleFrameDoneMetaData(u, false, bin0, nearObject);
  if (!(Holding(gmcMode) && currDrusaUseCase == 1)) {
    DrusaPostOutputs(u);
    DrusaSendToFD(u);
  }
}

void CPDEProc::DrusaPostOutputs(eCPDEUseCase u) {
  const sOutputRefs& out = outputRefs[u];
  CBuffer* list[6] = {drusaCompanion[2], out.pool0, out.pool1, out.pool2, out.pool4, drusaDepthOut};
  vrm::vrmMsg message = vrm::vrmMsg::Buffers(list);
  message.header = vrm::sMsgHeader::Make(vrm::eMsgKind::kBuffers, 0,
                                         static_cast<uint8_t>((out.frameValue + 0x78) & 0xFF));
  if (Deliver(out.outIndexFrame, message, vrm::kNoWait) != 0) {
    VRM_ERROR_AT(DbgLevel(), "depth frame output full; frame %u dropped\n",
                 currMeta != nullptr ? currMeta->frameCount : 0);
  }
}

/// The face-detection message of the frame: the frame, its two metadata buffers and its depth,
/// with the output's size in the extra block.
int CPDEProc::DrusaPostToFD(eCPDEUseCase u) {
  const sOutputRefs& out = outputRefs[u];
  CBuffer* list[4] = {drusaCompanion[0], drusaCompanion[1], drusaCompanion[2], drusaDepthOut};
  uint8_t extra[40] = {};
  std::memcpy(extra + 4, &out.width, sizeof out.width);
  std::memcpy(extra + 6, &out.height, sizeof out.height);
  return Deliver(out.outIndexDepth, vrm::vrmMsg::Buffers(list, extra, sizeof extra), vrm::kNoWait);
}

void CPDEProc::DrusaSendToFD(eCPDEUseCase u) {
  const sMetaData* m = currMeta;
  if (Output(outputRefs[u].outIndexDepth) == nullptr || drusaDepthOut == nullptr || m == nullptr ||
      m->projectorSubMode == kSubModePatternless) {
    return;
  }
  if (DrusaPostToFD(u) != 0) {
    const uint64_t now = IspTimeCodeGet();
    const uint32_t frequency = IspTimestampFrequency();
    const float ms = frequency == 0 ? 0.0f
                                    : static_cast<float>(now - m->timestamp) /
                                          static_cast<float>(frequency) * 1000.0f;
    VRM_ERROR_AT(DbgLevel(), "PDE2FDDcn full, ic %llx now %llx %.3fms!\n",
                 static_cast<unsigned long long>(m->timestamp),
                 static_cast<unsigned long long>(now), static_cast<double>(ms));
  }
}

bool CPDEProc::DrusaHandleReprocessFrame(eCPDEUseCase u) {
  sInputRefs& in = inputRefs[u];
  sOutputRefs& out = outputRefs[u];
  const sMetaData* m = currMeta;
  CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
  if (m == nullptr || DataOf(host) == nullptr) {
    return false;
  }
  const CHostMetaBuffer hostMeta(host->Data<uint8_t>(0), host->Size(0));
  uint16_t request[4] = {};
  if (hostMeta.Read(kHostMetaRequest, 0, request, sizeof request) != eHostMetaAccess::kDone ||
      request[1] != kRequestDepth) {
    return false;
  }
  const uint16_t width = request[2];
  const uint16_t height = request[3];
  vrm::CLogger::Print("pDepthCBuf ??? %p\n", static_cast<void*>(drusaDepthOut));
  // The host asks for the size, as with an output configuration: one that the engine's size
  // fields cannot hold would wrap in them, so the output keeps the size it has.
  if (width == 0 || height == 0 || width > kOutputMaxSide || height > kOutputMaxSide) {
    VRM_ERROR_AT(DbgLevel(), "reprocessing request for a %ux%u depth refused\n",
                 static_cast<unsigned>(width), static_cast<unsigned>(height));
    return false;
  }
  out.configValid = 1;
  gmcMode = 1;
  drusaDepthOut = in.count > 3 ? in.buffers[3] : nullptr;
  for (unsigned k = 0; k < 3; ++k) {
    drusaCompanion[k] = in.buffers[k];
  }
  out.width = width;
  out.height = height;
  frameProbeMode = m->probeMode;
  currRegsType = kRegsNone;
  const size_t size =
      drusaDepthOut != nullptr && drusaDepthOut->PlaneCount() != 0 ? drusaDepthOut->Size(0) : 0;
  vrm::CLogger::Print("%s %d w %d h %d, size %zu\n", "DrusaHandleReprocessFrame", __LINE__,
                      static_cast<int>(width), static_cast<int>(height), size);
  const uint32_t subMode = m->projectorSubMode;
  vrm::CLogger::Print("submode %d probe mode %d\n", static_cast<int>(subMode),
                      static_cast<int>(frameProbeMode));
  // The depth goes into the host's fourth buffer: without one that holds it, nothing runs.
  CBuffer* frame = in.count > 0 ? in.buffers[0] : nullptr;
  if (size == 0 || DataOf(frame) == nullptr || subMode >= kDrusaRefBanks) {
    VRM_ERROR_AT(DbgLevel(), "reprocessing request without its buffers or of sub-mode 0x%x\n",
                 subMode);
    return false;
  }
  const uint64_t format = m->formatWord;
  if (!pdeDrv->SetInputFormat(static_cast<unsigned>((format >> 16) & 0xFF),
                              static_cast<unsigned>((format >> 32) & 0xF), frame->Stride(0)) ||
      DrusaReconfigurePDE(u, subMode) == 0) {
    return false;
  }
  vrm::os::ResourceLock(calibLock);
  const unsigned scaled =
      frameCalib == nullptr
          ? 1u
          : pdeDrv->SetDepthScaleCrop(*frameCalib, currRegsType, width, height, false, 0, 0, 0, 0);
  vrm::os::ResourceUnlock(calibLock);
  if (scaled != 0) {
    return false;
  }
  DrusaSelectRefIndex(subMode, m->projectorTemperature);
  pdeDrv->ResetWMAChannels();
  if (!DrusaSetOutputChannels(u)) {
    return false;
  }
  const uint64_t frameAddress = base::ToAddress(frame->Data<uint8_t>(0));
  const auto frameLength = static_cast<unsigned>(frame->Size(0));
  sCPDEProcDrusaSingleRef* slot = DrusaSelectedSlot(subMode);
  bool referenced = false;
  if (!DrusaPPDRunPossible()) {
    pdeDrv->SetRMAChannel(kRma0, frameAddress, frameLength);
    referenced = DrusaSetSmartRef(kRma1, slot);
  } else {
    referenced = DrusaSetSmartRef(kRma0, slot);
    pdeDrv->SetRMAChannel(kRma1, frameAddress, frameLength);
  }
  if (!referenced) {
    VRM_ERROR_AT(DbgLevel(), "no reference for projector sub-mode %u: request not run\n", subMode);
    pdeDrv->ResetWMAChannels();
    return false;
  }
  pdeDrv->DMAResetStatus();
  currFrameType = 3;
  if (!EngineGo(kRma0And1, kEngineLine)) {
    VRM_ERROR_AT(DbgLevel(), "the frame or the reference does not hold what the engine reads\n");
    return false;
  }
  return true;
}

void CPDEProc::DrusaHandleReprocessFrameDone(eCPDEUseCase u) {
  if (Output(outputRefs[u].outIndexDepth) == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "No output pipe! skipping post!\n");
  } else {
    vrm::CLogger::Print("DrusaHandleReprocessFrameDone\n");
    if (DrusaPostToFD(u) != 0) {
      VRM_ERROR_AT(DbgLevel(), "reprocessed depth not posted\n");
    }
  }
  drusaDepthOut = nullptr;
}

void CPDEProc::DrusaHandleFrameDoneMetaData(eCPDEUseCase u, bool clear, uint32_t depthBin0,
                                            bool nearObject) {
  uint8_t* at = currHostDepthSection;
  if (at == nullptr) {
    return;
  }
  // The section lies wherever the host put it: it is changed in a copy and written back whole.
  sPDEDrusaMetaSection s;
  if (clear) {
    std::memset(&s, 0, sizeof s);
  } else {
    std::memcpy(&s, at, sizeof s);
  }
  s.zero = 0;
  s.tag = kPDEDrusaSectionTag;
  s.referenceSelection =
      static_cast<uint16_t>(referenceLock * 1000 + static_cast<int8_t>(selectedReference));
  // With nothing selected there is no reference to name.
  s.referenceType = selectedSubMode < kDrusaRefBanks && selectedReference < kDrusaRefSlots
                        ? refBanks[selectedSubMode][selectedReference].dataFileType
                        : 0;
  if (const sCIspCmdChDrusaCalibration* c = frameCalib; c != nullptr) {
    s.cFocalLength = c->blockC.focalLength;
    s.cPrincipalX = c->blockC.principalX / c->blockC.pixelSize;
    s.cPrincipalY = c->blockC.principalY / c->blockC.pixelSize;
    s.irFocalLength = c->blockIR.focalLength;
    s.irPrincipalX = c->blockIR.principalX / c->blockIR.pixelSize;
    s.irPrincipalY = c->blockIR.principalY / c->blockIR.pixelSize;
    std::memcpy(s.irRotation, c->irRotation, sizeof s.irRotation);
    std::memcpy(s.irTranslation, c->irTranslation, sizeof s.irTranslation);
    std::memcpy(s.relayRotation, c->relayRotation, sizeof s.relayRotation);
    std::memcpy(s.relayPosition, c->relayPosition, sizeof s.relayPosition);
  }
  if (!clear) {
    uint16_t rgWidth = 0;
    uint16_t rgHeight = 0;
    pdeDrv->GetRGSize(&rgWidth, &rgHeight);
    s.rgWidth = rgWidth;
    s.rgHeight = rgHeight;
    s.depthScale = static_cast<float>(pdeDrv->DepthConfig().sensorScale);
    if (reprocessFlag != 2) {
      sPDECalibFitResult result;
      std::memcpy(&result, fitResults[0], sizeof result);
      const double pixel = frameCalib != nullptr ? frameCalib->blockP.pixelSize : 0;
      s.fitOutcome = static_cast<int16_t>(lastFitOutcome);
      s.fitResult = base::SaturatingCast<int16_t>(result.resultValue);
      std::memcpy(s.fitDetail, result.resultDetail, sizeof s.fitDetail);
      s.fitLengthA = result.resultLengthA / pixel;
      s.fitLengthB = result.resultLengthB / pixel;
      s.fitControllerStatus = base::SaturatingCast<int16_t>(result.controllerStatus);
    }
    s.fitHostStatus = static_cast<int16_t>(fitHostStatus);
    double offset = 0;
    double gain = 0;
    pdeDrv->GetNormalizedDxToCanoncialDisparity(&offset, &gain);
    s.dxToDisparity[0] = offset;
    s.dxToDisparity[1] = gain;
    s.psbBin0 = depthBin0;
    s.nearObject = nearObject ? 1 : 0;
    s.complete = 1;
    s.probeRan = 0;
    s.probePassed = 0;
    if (DrusaPPDRunPossible()) {
      const sOutputRefs& out = outputRefs[u];
      uint16_t frameWidth = 0;
      uint16_t frameHeight = 0;
      pdeDrv->GetRMASize(kRma1, &frameWidth, &frameHeight);
      struct sMap {
        void* data;
        uint64_t stride;
        uint64_t length;
      };
      auto map = [](CBuffer* host, uint8_t* work) -> sMap {
        if (DataOf(host) != nullptr) {
          vrm::InvalidateDataCacheRange(host->Data<uint8_t>(0), host->Size(0));
          return {host->Data<uint8_t>(0), host->Stride(0), host->Size(0)};
        }
        if (work != nullptr) {
          vrm::InvalidateDataCacheRange(work, kMapBytes);
        }
        return {work, kMapStride, work != nullptr ? kMapBytes : 0};
      };
      const sMap h = map(out.pool0, workMaps[0]);
      const sMap v = map(out.pool1, workMaps[1]);
      // The maps are read no further than their buffers hold.
      uint64_t mapHeight = s.rgHeight;
      for (const sMap& m : {h, v}) {
        const uint64_t rows = m.stride != 0 ? m.length / m.stride : 0;
        mapHeight = rows < mapHeight ? rows : mapHeight;
      }
      PCEDepthConfig config = pdeDrv->DepthConfig();
      uint16_t passed = 0;
      s.probeRan = 1;
      s.probeStatus = static_cast<uint16_t>(
          DrusaPPDRun(drusaCompanion[0], frameWidth, frameHeight, h.data, v.data,
                      static_cast<uint16_t>(h.stride), static_cast<uint16_t>(v.stride), s.rgWidth,
                      static_cast<uint16_t>(mapHeight), frameCalib, &config, selectedSubMode,
                      selectedReference, frameProbeMode, passed));
      s.probePassed = passed;
    }
    s.faceValid = lastFace.valid;
    if (lastFace.valid != 0) {
      s.faceX = lastFace.x;
      s.faceY = lastFace.y;
      s.faceWidth = lastFace.width;
      s.faceHeight = lastFace.height;
      s.faceValue = lastFace.fromColourCamera != 0 ? kFaceFromColour : lastFace.value;
    }
  }
  std::memcpy(at, &s, kSectionBytes);
  vrm::WriteBackDataCacheRange(at, kSectionBytes);
}

}  // namespace irisk
