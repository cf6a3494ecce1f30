// The HEVC controller's birth, resets and end.
#include "vexo/codec/hevc/CHEVCController.h"

#include <memory>

#include "vexo/pipe/motion_search.h"
#include "vexo/registers/transcode.h"

namespace vexo {
namespace {

namespace dma = reg::dma;

constexpr sCodecTraits kTraits = {VEXO_VIDEO_CODEC_HEVC, "CHEVCController",
                                  "CVEXOCommonController"};

}  // namespace

static_assert(sizeof(CHEVCController) <= CHEVCController::kObjectBytes);

// The empty parentheses also zero those settings and history members that have no initialiser of
// their own.
CHEVCController::CHEVCController(const char* name, CObject* parent, void* clientBuffer,
                                 int priority, int32_t clientBufferAvailableSize, bool printEnabled)
    : CVEXOCommonController(kTraits, name, parent, clientBuffer, priority,
                            clientBufferAvailableSize, printEnabled),
      sHevcSettings(),
      sHevcHistory() {
  static_assert(sizeof(H265VideoEncoderDPB) <= kDpbBytes);
  // The client buffer has to hold the task's stack with its alignment, rate control and two DPBs,
  // one for the pipe and one for the LRME.
  static_assert(kTaskStackAlignment + kTaskStackBytes + kRateControlBytes + 2 * kDpbBytes <=
                kClientBufferSize);
  VRM_ASSERT(clientBufferAvailableSize >= kClientBufferSize);
}

// The task ends before the objects it may use are released. Both calls belong in this destructor:
// once it has finished, virtual calls no longer reach this class's overrides, and its members are
// gone.
CHEVCController::~CHEVCController() {
  CmdTaskDie();
  ReleaseObjects();
}

// Keeps the pointers, not copies, so what they point to has to outlive its use here.
void CHEVCController::SetStitchingPtrAndSemas(_sStitchingTaskParamType* params,
                                              _sStitchingFlagsType* flags) {
  stitchingParams_ = params;
  stitchingFlags_ = flags;
}

// Rebuilds the two base subobjects in place, which returns each member to its initialiser, or to
// zero where it has none. Host settings therefore have to be taken after this call.
void CHEVCController::SetCodecDefaults() {
  std::construct_at<sHevcSettings>(this);
  std::construct_at<sHevcHistory>(this);
  Print("- CHEVCController::SetDefaultParameters\n");
}

void CHEVCController::FinishInit(const sInitCmdInternal& cmd) {
  if (EncCommParams.verbose != 0) {
    DebugInit(cmd);
  }
  InitPIODMA();
}

void CHEVCController::ReleaseCodecObjects() {
  memory_.Destroy(&hHevcDPB, kDpbBytes);
  memory_.Destroy(&hHevcLrmeDPB, kDpbBytes);
  rcrContextCleared = false;
  // These two statics are shared by all HEVC controllers. They are cleared only if this stream was
  // the last to hold the micro-CPU, so that no later swap goes to a released stream's buffer and
  // another stream's claim stays intact.
  if (g_LastBlkSSDClientID == EncCommParams.client_id) {
    g_LastBlkSSDClientID = kInvalidClientID;
    g_LastBlkSSDBuffer = nullptr;
  }
}

// Prepares the stream for another pass without a new init. The history starts afresh, while
// sHevcSettings is not rebuilt, because the frame type and rate control parameters kept there are
// needed again below.
void CHEVCController::OptimalReset() {
  std::construct_at<sHevcHistory>(this);
  referenceSets_ = CHevcReferenceSets(referenceSets_.Settings());
  EncCommParams.numTemporalLayers = 0;
  EncCommParams.numBTemporalLayers = 0;
  EncCommParams.cycleIndex = 0;
  EncCommParams.prev_frame_sum_of_variance = 0;
  EncCommParams.intraBlockCount = 0;

  // Both, or they would disagree on whose turn each set of LRME results is.
  for (H265VideoEncoderDPB* const dpb : {hHevcDPB, hHevcLrmeDPB}) {
    if (dpb != nullptr) {
      dpb->ResetDPB();
    }
  }
  InitFrameType(frameTypeParams, rateControlParams.adaptiveB);

  if (hRateControl != nullptr) {
    rateControlParams.mpMode = kMultiPassFinal;
    // The parameters are updated before InitRateControl() reads them, so the final pass starts
    // from the measured frame rate.
    rateControlParams.frameRate = MeasuredFrameRate();
    hRateControl->Reset(nullptr);
    InitRateControl(rateControlParams);
  }
  // A stream without rate control may have left its last frame's step behind.
  EncCommParams.LowerDeltaQP =
      EncCommParams.rc_flag != VEXO_RC_OFF && hRateControl != nullptr ? InitialLowerDeltaQp() : 0;
}

// The pointers lead into the host's command, so it has to stay valid as long as the result is
// used. The cast is unchecked: pCmd must be an HEVC encode command.
sEncodeCmd CHEVCController::MakeEncodeCmd(const sCmdInformation& info) const {
  auto* const command = static_cast<sCVexoCmdHevcEncode*>(info.pCmd);
  return {.pHevcSlice = &command->SHParams,
          .pPicParams = &command->picParams,
          .pSplit = &command->split,
          .pSliceRps = &command->sliceRps,
          .info = info};
}

void CHEVCController::ProcessPipeReset() {
  namespace md = reg::hevc::mode_decision;
  const base::RegisterBlock encoder = Encoder();
  const bool withLrme = !EncCommParams.low_res_pipe_sync_mode;
  BeginPipeReset(withLrme);
  encoder.ClearBits(reg::reset::kHolds, reg::reset::kHevcPipeHold);
  PulseReset(reg::reset::kPipe);
  FillRegisters(md::kMergeCosts, md::kMergeCostWords, md::kNeutralCost);

  // A reduced P frame or a continued intra stream relies on registers left by the frame before, so
  // only the first row is zeroed, and the LRME is pulsed if it runs with the pipe. Other runs get
  // the full ClearPipe(), which covers both of these itself. The flags in run_ must therefore be
  // settled before the reset.
  if (run_.reducedP || run_.intraContinuation) {
    encoder.Write(reg::common::kPipeFirstRow, 0);
    if (withLrme) {
      PulseReset(reg::reset::kLrme);
    }
  } else {
    ClearPipe();
  }
  Print(" - CVEXOCommonController::ProcessPipeReset\n");
}

// Clears what an earlier frame may have left in the source, reference and search registers, slot
// by slot, so that a run using fewer references does not inherit old ones.
void CHEVCController::ClearPipe() {
  const base::RegisterBlock encoder = Encoder();
  ClearMotionEstimator();
  encoder.Write(dma::read::kSourceChroma.control, 0);
  const reg::SearchEngine& first = reg::kSearchEngines[0];
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    ClearSlotReferences(slot, reg::hevc::kReferenceCopies);
    ClearReferenceReads(slot);
    encoder.Write(dma::read::ReferenceChromaLsb(slot).control, dma::kIdle);
    ClearLowResReads(slot);
    encoder.Write(reg::me::kReference[slot], 0);
    ClearSearchReference(first, slot);
    encoder.Write(first.fullPelReference[slot], 0);
    encoder.Write(first.subPelReference[slot], 0);
    encoder.Write(reg::mb_input::kReference[slot], 0);
    // The second search engine is touched only when the stream uses it.
    if (EncCommParams.bSecondBlockEnable) {
      ClearSearchReference(reg::kSearchEngines[1], slot);
    }
    encoder.Write(dma::write::AvcEntropy(slot).control, dma::kIdle);
  }
  encoder.Write(reg::common::kPipeFirstRow, 0);
  if (!EncCommParams.low_res_pipe_sync_mode) {
    ResetLrmeWithPipe();
  }
  if (EncCommParams.bLargeIntraMode) {
    StopReconstruction(true);
    StopScaledSourceForReset();
    StopLoopFilters();
  }
}

// Turns off deblocking and sample adaptive offset, the two in-loop filters of HEVC. They stay off
// until the enables are written again.
void CHEVCController::StopLoopFilters() {
  Encoder().Write(reg::hevc::bef::kDeblockEnable, 0);
  Encoder().Write(reg::hevc::bef::kSaoEnable, 0);
}

// The pulse itself is shared code; HEVC supplies its own reset bits and the byte count registers
// of engines 0 and 1.
void CHEVCController::ProcessTranscodeReset() {
  PulseTranscodeReset(reg::reset::kHevcTranscode, reg::reset::kHevcTranscodeBus,
                      {reg::transcode::Hevc(0).bytes, reg::transcode::Hevc(1).bytes});
}

}  // namespace vexo
