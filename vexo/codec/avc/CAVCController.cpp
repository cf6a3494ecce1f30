// The H.264 controller's birth, resets and end.
#include "vexo/codec/avc/CAVCController.h"

#include <memory>

#include "vexo/pipe/motion_search.h"
#include "vexo/registers/avc.h"
#include "vexo/registers/dma.h"

namespace vexo {
namespace {

// Builds, resets and ends the H.264 side of a stream on top of the common controller.
// SetCodecDefaults returns the codec state to its starting values, MakeEncodeCmd turns a host
// command into the view that the stages work from, and the two reset methods bring the pipe and
// the transcode to a known state. The picture buffers live in client memory and go back through
// ReleaseCodecObjects.
constexpr sCodecTraits kTraits = {VEXO_VIDEO_CODEC_AVC, "CAVCController", "CAVCommonController"};

}  // namespace

static_assert(sizeof(CAVCController) <= CAVCController::kObjectBytes);

CAVCController::CAVCController(const char* name, CObject* parent, void* clientBuffer, int priority,
                               int32_t clientBufferAvailableSize, bool printEnabled)
    : CVEXOCommonController(kTraits, name, parent, clientBuffer, priority,
                            clientBufferAvailableSize, printEnabled),
      sAvcState() {
  static_assert(sizeof(H264VideoEncoderDPB) <= kDpbBytes);
  // The two picture buffers take 6720 of the 37160 bytes, so the aligned task stack and rate
  // control must fit in 30440.
  static_assert(kTaskStackAlignment + kTaskStackBytes + kRateControlBytes + 2 * kDpbBytes <=
                kClientBufferSize);
  VRM_ASSERT(clientBufferAvailableSize >= kClientBufferSize);
}

CAVCController::~CAVCController() {
  // The task ends first, as it could still be using the objects. Both calls belong in this
  // destructor: once the base's runs, virtual calls no longer reach this class's overrides.
  CmdTaskDie();
  ReleaseObjects();
}

void CAVCController::SetCodecDefaults() {
  // Value-initialises the whole state in place, so the table's defaults must come after it. The
  // parameter sets and the picture-buffer pointers lie outside sAvcState and are kept.
  std::construct_at<sAvcState>(this);
  modeDecisionTable.SetDefaults();
  EncCommParams.skip_coeff_cancel = 0xFFFF;  // follow the skip mode
  Print("- CAVCommonController::SetDefaultParameters\n");
}

void CAVCController::FinishInit(const sInitCmdInternal&) { DebugInit(); }

void CAVCController::ReleaseCodecObjects() {
  memory_.Destroy(&hAvcDPB, kDpbBytes);
  memory_.Destroy(&hAvcLrmeDPB, kDpbBytes);
  // It points into a command, and bit accounting takes null as a P slice.
  currSliceHeaderSlot = nullptr;
}

/// Rate control, the frame-type decision and the picture buffers go on as the first pass left them.
void CAVCController::OptimalReset() {
  if (hRateControl != nullptr) {
    hRateControl->getNeededRCParamsByMultipass();
  }
}

sEncodeCmd CAVCController::MakeEncodeCmd(const sCmdInformation& info) const {
  // The result points into the command instead of copying it, so the command must outlive its use.
  auto* const command = static_cast<sCVexoCmdAvcEncode*>(info.pCmd);
  return {.pAvcSlice = &command->SHParams,
          .pPicParams = &command->picParams,
          .pSplit = &command->split,
          .pSliceRps = nullptr,
          .info = info};
}

void CAVCController::ProcessPipeReset() {
  namespace md = reg::avc::mode_decision;
  namespace dma = reg::dma;
  const base::RegisterBlock encoder = Encoder();
  BeginPipeReset(true);
  PulseReset(reg::reset::kPipe);
  encoder.Write(dma::read::kSourceChroma.control, 0);
  ClearMotionEstimator();
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    ClearSlotReferences(slot, reg::avc::kReferenceCopies);
    ClearLowResReads(slot);
    ClearReferenceReads(slot);
    encoder.Write(reg::me::kReference[slot], 0);
    for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
      ClearSearchReference(engine, slot);
    }
  }
  FillRegisters(md::kModes[md::kFirstPartition], md::kModeCount - md::kFirstPartition,
                md::kNeutralMode);
  encoder.Write(reg::common::kPipeFirstRow, 0);

  // An LRME that runs in step with the pipe is left alone here; otherwise it is reset along with
  // the pipe.
  if (!EncCommParams.low_res_pipe_sync_mode) {
    ResetLrmeWithPipe();
    if (EncCommParams.bLargeIntraMode) {
      StopReconstruction(!EncCommParams.bCompressedLayout);
      encoder.Write(dma::read::kLrmeSource.control, dma::kIdle);
      StopScaledSourceForReset();
      encoder.Write(reg::avc::deblock::kEnable, 0);
    }
  }
  Print(" - CAVCommonController::ProcessPipeReset\n");
}

void CAVCController::ProcessTranscodeReset() {
  // PrepareTranscodeRun calls this before it stores the new context id, so `transcode_context_id`
  // is not yet the coming run's.
  PulseTranscodeReset(reg::reset::kAvcTranscode, reg::reset::kAvcTranscodeBus,
                      {reg::transcode::avc::kBytes});
}

}  // namespace vexo
