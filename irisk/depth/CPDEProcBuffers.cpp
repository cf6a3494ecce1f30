// The depth filter's buffer bookkeeping: which input and output buffers each use case holds,
// the frames kept for a partner or for a calibration result, their release, and the reset of
// the filter's run state. Every buffer that the filter takes is released exactly once.

#include <cstring>
#include <utility>

#include "irisk/depth/CPDEProc.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

void ReleaseSlot(vrm::CBuffer*& slot) {
  if (slot != nullptr) {
    std::exchange(slot, nullptr)->Release();
  }
}

}  // namespace

void CPDEProc::SaveInputBuffers(eCPDEUseCase u, uint64_t pin, uint64_t count, CBuffer** buffers,
                                void* payload) {
  sInputRefs& in = inputRefs[u];
  in.count = count < kPDEMaxFrameBuffers ? count : kPDEMaxFrameBuffers;
  std::memset(in.buffers, 0, sizeof in.buffers);
  std::memcpy(in.buffers, buffers, in.count * sizeof *buffers);
  in.payload = payload;
  in.channel = pin / kPDEInputsPerChannel;
}

void CPDEProc::SaveOutputBuffers(eCPDEUseCase u, uint64_t frameValue) {
  sOutputRefs& out = outputRefs[u];
  const uint64_t c = inputRefs[u].channel;
  auto take = [&](uint64_t pool) -> CBuffer* {
    vrm::CBufferPool* p = Pool(c * kPDEPoolsPerChannel + pool);
    return p != nullptr ? p->Get(vrm::kNoWait) : nullptr;
  };
  if (u == CPDE_USECASE_SPLIT_PD) {
    if (out.pool7 != nullptr || out.pool8 != nullptr) {
      VRM_WARNING("one of the split PD outputs buffers was not released!!!\n");
    }
    // Left-over buffers are the filter's own references: forgetting them would lose them to
    // their pools for good.
    ReleaseSlot(out.pool7);
    ReleaseSlot(out.pool8);
    out.outIndexPdaf = static_cast<uint32_t>(c * kPDEOutputsPerChannel + CPDEPROC_OUTPUT_PDAF);
    out.pool7 = take(CPDEPROC_POOL_PCE_AF_DX);
    out.pool8 = take(CPDEPROC_POOL_PCE_AF_SCORE);
    return;
  }
  if (out.pool0 != nullptr || out.pool1 != nullptr || out.pool2 != nullptr ||
      out.pool3 != nullptr || out.pool4 != nullptr || out.borrowed != nullptr ||
      out.pool5 != nullptr || out.pool6 != nullptr) {
    VRM_WARNING("one of the output buffers was not released!!!\n");
  }
  for (CBuffer** slot : {&out.pool0, &out.pool1, &out.pool2, &out.pool3, &out.pool4, &out.pool5,
                         &out.pool6, &out.pool9}) {
    ReleaseSlot(*slot);
  }
  out.borrowed = nullptr;  // an input's, not ours
  const auto index = [&](uint32_t output) {
    return static_cast<uint32_t>(c * kPDEOutputsPerChannel + output);
  };
  out.outIndexFrame = index(CPDEPROC_OUTPUT_FRAME);
  out.outIndexDepth = index(CPDEPROC_OUTPUT_DEPTH);
  out.outIndexDepthNormalized = index(CPDEPROC_OUTPUT_DEPTH_NORMALIZED);
  out.outIndexAeir = index(CPDEPROC_OUTPUT_AEIR);
  out.frameValue = frameValue;
  out.pool5 = take(5);
  out.pool0 = take(0);
  out.pool1 = take(1);
  out.pool2 = take(2);
  out.pool3 = take(3);
  out.pool4 = take(4);
  out.pool6 = take(6);
  out.pool9 = take(9);
}

void CPDEProc::FreeInputRefs(eCPDEUseCase u) {
  sInputRefs& in = inputRefs[u];
  // A frame recorded as the one under process goes with its references: the record would
  // otherwise release it again, or hand it round once more, after it has gone back.
  if (underProcess.count != 0 && IsInputUnderProcessFrame(in.count, in.buffers)) {
    underProcess = {};
  }
  for (uint64_t i = 0; i < in.count; ++i) {
    ReleaseSlot(in.buffers[i]);
  }
  in.count = 0;
  if (u == CPDE_USECASE_SDOF || u == CPDE_USECASE_FRONT_STEREO) {
    FreeAdjacentBuffers(u);
  }
}

void CPDEProc::FreeOutputRefs(eCPDEUseCase u) {
  sOutputRefs& out = outputRefs[u];
  for (CBuffer** slot : {&out.pool0, &out.pool1, &out.pool2, &out.pool3, &out.pool4, &out.pool5,
                         &out.pool6, &out.pool7, &out.pool8, &out.pool9}) {
    ReleaseSlot(*slot);
  }
  out.borrowed = nullptr;
  ReleaseSlot(extraHeld);
}

void CPDEProc::KeepFrameBuffers(eCPDEUseCase u) {
  sInputRefs& in = inputRefs[u];
  if (underProcess.count != 0 && IsInputUnderProcessFrame(in.count, in.buffers)) {
    underProcess = {};
  }
  in = sInputRefs{};
  adjacent[u] = sAdjacent{};
  sOutputRefs& out = outputRefs[u];
  for (CBuffer** slot : {&out.pool0, &out.pool1, &out.pool2, &out.pool3, &out.pool4, &out.pool5,
                         &out.pool6, &out.pool7, &out.pool8, &out.pool9, &out.borrowed}) {
    *slot = nullptr;
  }
  extraHeld = nullptr;
}

void CPDEProc::StoreAdjacentInputBuffers(eCPDEUseCase u) {
  FreeAdjacentBuffers(u);
  sInputRefs& in = inputRefs[u];
  sAdjacent& kept = adjacent[u];
  kept.adjacentCount = in.count;
  for (uint64_t i = 0; i < in.count; ++i) {
    kept.adjacentBuffers[i] = std::exchange(in.buffers[i], nullptr);
  }
}

void CPDEProc::FreeAdjacentBuffers(eCPDEUseCase u) {
  sAdjacent& kept = adjacent[u];
  for (uint64_t i = 0; i < kept.adjacentCount; ++i) {
    ReleaseSlot(kept.adjacentBuffers[i]);
  }
  kept.adjacentCount = 0;
}

bool CPDEProc::IsInputUnderProcessFrame(uint64_t count, CBuffer** buffers) const {
  if (count != underProcess.count) {
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != underProcess.buffers[i]) {
      return false;
    }
  }
  return true;
}

void CPDEProc::FreeInputUnderProcess(eCPDEUseCase u) {
  if (underProcess.count == 0) {
    return;
  }
  const sInputRefs& in = inputRefs[u];
  if (IsInputUnderProcessFrame(in.count, const_cast<CBuffer**>(in.buffers))) {
    // The input references own these; they release them.
    std::memset(underProcess.buffers, 0, sizeof underProcess.buffers);
  } else {
    for (uint64_t i = 0; i < underProcess.count; ++i) {
      ReleaseSlot(underProcess.buffers[i]);
    }
  }
  underProcess.pin = 0;
  underProcess.count = 0;
  underProcess.size = 0;
  underProcess.payload = nullptr;
}

void CPDEProc::ResetVars() {
  std::memset(queueWrite, 0, sizeof queueWrite);
  std::memset(queueRead, 0, sizeof queueRead);
  nextRing = 0;
  outOfBoundDepth[0] = outOfBoundDepth[1] = 0;
  currRegsType = kRegsNone;
  currFrontStereoState = 0;
  currDrusaUseCase = 0;
  reprocessFlag = 0;
  gmcMode = 0;
  nearObjectMode = 0;
  nearObjectState = -1;
  frameProbeMode = 0;
  lastFace = {};
  // The reference store: nothing selected, nothing decoded.
  selectedReference = 0xFF;
  decodedType = 0;
  decodedLength = 0;
  framesSentToPCE = 0;
  framesCompletedByPCE = 0;
  engineDonePending = 0;
  sdofFirstFrameDone = 0;
  for (unsigned u = 0; u < kPDEUseCases; ++u) {
    inputRefs[u] = sInputRefs{};
    outputRefs[u] = sOutputRefs{};
    adjacent[u] = sAdjacent{};
  }
  underProcess = {};
  extraHeld = nullptr;
  currMeta = nullptr;
  currHostMeta = nullptr;
  currHostDepthSection = nullptr;
  frontRgbHostMeta = nullptr;
  // The structured-light pass's buffers were the references just forgotten.
  drusaDepthOut = nullptr;
  for (CBuffer*& b : drusaCompanion) {
    b = nullptr;
  }
  splitPdMeta = nullptr;
  // The calibration fitting: a request the host still holds stays marked until its callback.
  scanActive = 0;
  scanStep = 0;
  faceCountdown = 0;
  lastFitTemperature = 99999.0f;
  // The rear portrait path.
  sdofHeld = 0;
  sdofHeldFrame = 0;
  sdofHeldChannel = 0;
  sdofPairOpen = 0;
  gmsPointCount = 0;
  gmsDriverScale = 0;
  gmsScaleRatio = 0;
  gmsConfigId = 0;
  sdofTimestamp = 0;
  gmsPostedFrame = 0;
  gmsDoneFrame = 0;
  gmsSkipCount = 0;
  gmsTaskFitting = 0;
  gmsTotalPpx = 0;
  gmsTotalOffset = 0;
  gmsTotalScale = 1.0;
}

}  // namespace irisk
