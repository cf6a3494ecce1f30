// The steps of starting a run of the pipe that both codecs take.
#include <algorithm>

#include "vexo/abi/commands.h"
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/mcpu/CVEXOPipeMcpuControllerBase.h"
#include "vexo/utils/hardware.h"

namespace vexo {

using base::Low32;

void CVEXOCommonController::RecordFrame(sStageContext* context, VEXO_PICMGMT_PARAMS* pPicParams) {
  const sPictureInfo& picture = pPicParams->sFrameInfo;
  context->frameInfo.frameNumber = picture.frameNumber;
  context->frameInfo.frameType = picture.frameType;
  context->frameInfo.pts = picture.pts;
  context->frameInfo.timeScale = picture.timeScale;
  context->frameInfo.hostTag = picture.hostTag;
  context->rcUpdate = &pPicParams->sRcUpdate;
}

void CVEXOCommonController::BeginPipeRun(const sEncodeCmd& cmd) {
  const sStageContext& previous = EncCommParams.PipeContext();
  EncCommParams.pipe_context_id = cmd.info.contextId;
  EncCommParams.result_context_id = cmd.info.secondContextId;
  frameDropped_ = false;

  sStageContext& context = EncCommParams.PipeContext();
  context.restart = EncCommParams.encode_row_init != 0;
  if (context.restart) {
    // Each run takes the other context, but the frame's references stay those of its first.
    context.frameInfo = previous.frameInfo;
    context.referenceInfo = previous.referenceInfo;
    context.force_context_stop = previous.force_context_stop;
  }
  context.restartRow = 0;
  context.runStartRow = EncCommParams.encode_row_init;
  context.codedDataHeaderAddr = Low32(cmd.pPicParams->sOutput.coded_dataHeader);
  RecordFrame(&context, cmd.pPicParams);
}

void CVEXOCommonController::BeginFrameStatistics() {
  EncCommParams.rcStatsParam.bitsFromCAVLC = 0;
  EncCommParams.rcStatsParam.complexityA = 0;
  EncCommParams.rcStatsParam.complexityB = 0;
  EncCommParams.VarSum = 0;
  EncCommParams.secondVarSum = 0;
  EncCommParams.VarMax = 0;
  EncCommParams.VarMin = EncCommParams.IsHevc() ? 0 : UINT32_MAX;
}

void CVEXOCommonController::PrintRestart() const {
  Print(
      "restart frame contextID %d encode_row_init %d force_context_stop %d context_height_in_mb %d "
      "picHeightInMb %d\n",
      EncCommParams.pipe_context_id, EncCommParams.encode_row_init,
      EncCommParams.force_context_stop, EncCommParams.context_height_in_mb,
      EncCommParams.pic_height_in_mbs);
}

sManageDPBParams CVEXOCommonController::DpbFrame(sStageContext* context,
                                                 VEXO_PICMGMT_PARAMS* pPicParams,
                                                 uint32_t encodeOrder) const {
  return {.rateControl = hRateControl,
          .frameInfo = &context->frameInfo,
          .rcUpdate = context->rcUpdate,
          .referenceInfo = &context->referenceInfo,
          .pPicParams = pPicParams,
          .intraPeriod = EncCommParams.idr_period,
          .rcWord = EncCommParams.intraBlockCount,
          .fpsFrameNumber = encodeOrder};
}

void CVEXOCommonController::CountSlices(uint32_t blocks, uint32_t blocksPerSlice,
                                        const uint8_t* map, uint32_t lastRow) {
  if (blocksPerSlice != 0) {
    EncCommParams.slices_per_frame = base::DivideRoundingUp<uint64_t>(blocks, blocksPerSlice);
    VRM_ASSERT(EncCommParams.slices_per_frame <=
               VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO);
  } else {
    VRM_ASSERT(lastRow < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO);
    EncCommParams.slices_per_frame = map[lastRow] + 1;
  }
}

void CVEXOCommonController::TakeSplit(const sContextSplitParams& split) {
  EncCommParams.context_height_in_mb = split.context_height_in_mb;
  EncCommParams.force_context_stop = split.force_context_stop;
  EncCommParams.splitHostTag = split.hostTag;
}

void CVEXOCommonController::TakeFrameBuffers(const sEncodeCmd& cmd) {
  const VEXO_PICMGMT_PARAMS& pic = *cmd.pPicParams;
  TakeSplit(*cmd.pSplit);
  EncCommParams.PipeContext().force_context_stop = EncCommParams.force_context_stop;
  EncCommParams.avgVar = pic.sRcUpdate.avgVar;

  EncCommParams.encoder_addr_dst_colo = Low32(pic.sRecon.Colocated);
  TakeNeighbourBuffers(pic.sExtraBuff.SrcNbrInfo, pic.sExtraBuff.SrcNbrPixels);
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    for (uint32_t context = 0; context < kStageContexts; ++context) {
      EncCommParams.encoder_addr_entropy[i][context] =
          Low32(pic.sExtraBuff.Cavlc[i][cmd.info.isOverlapEnabled ? context : 0]);
    }
  }
  if (EncCommParams.bEnableFwOverride || pic.sRcUpdate.bBlockHints) {
    EncCommParams.encoder_addr_fw_data = Low32(pic.sInput.FwData);
  }

  const uint32_t context = EncCommParams.pipe_context_id;
  EncCommParams.perMbStats[0] = IsPerMbStatsLumaVarEnForCurFrame(EncCommParams.selStats1, context);
  EncCommParams.perMbStats[1] = IsPerMbStatsLumaVarEnForCurFrame(EncCommParams.selStats27, context);
  if (EncCommParams.perMbStats[0] || EncCommParams.perMbStats[1]) {
    EncCommParams.encoder_addr_mb_stats = Low32(pic.sInput.MbStats);
  }
}

bool CVEXOCommonController::IsPerMbStatsLumaVarEnForCurFrame(bool force, uint32_t context) const {
  const sStageContext& frame = EncCommParams.contexts[context];
  const bool selected =
      EncCommParams.selStats4 || (EncCommParams.selStats5 && !frame.referenceInfo.nonReference);
  return force || (selected && !IsIOrIdrFrame(frame.frameInfo.frameType));
}

bool CVEXOCommonController::FindReferenceBuffers(
    const VEXO_PICMGMT_PARAMS& pic, uint32_t (&indices)[CWeightedPrediction::kRefSlots]) const {
  const uint64_t* const list0 = pic.sRef.lists[kList0].Y_MSB;
  const uint64_t* const list1 = pic.sRef.lists[kList1].Y_MSB;
  const uint64_t wanted[CWeightedPrediction::kRefSlots] = {list0[0], list0[1], list1[0]};
  bool found = false;
  for (uint32_t buffer = 0; buffer < kMaxFrameBuffers; ++buffer) {
    const uint64_t address = EncCommParams.p_apsReconPictures[buffer][0];
    if (address == 0) {
      continue;
    }
    for (uint32_t i = 0; i < kMaxListReferences; ++i) {
      found |= list0[i] == address || list1[i] == address;
    }
    for (uint32_t i = 0; i < CWeightedPrediction::kRefSlots; ++i) {
      if (wanted[i] == address) {
        indices[i] = buffer;
      }
    }
  }
  return found;
}

uint32_t CVEXOCommonController::PpsIndexOf(uint32_t id) const {
  return ::vexo::PpsIndexOf(EncCommParams.ppsIdList, id);
}

void CVEXOCommonController::ResetPipeWithMcpusHalted() {
  // HEVC holds its micro-CPUs around the reset even when the stream does not start them.
  const bool holds =
      EncCommParams.IsHevc() ? !EncCommParams.fastSimFlags.for_fastSim : DrivesMcpus();
  const auto control = [this, holds](uint32_t word) {
    if (holds) {
      VRM_ASSERT(hMcpuCtrl);
      hMcpuCtrl->WriteMCPUCtrl(!EncCommParams.IsHevc(), word);
    }
  };
  control(reg::mcpu::kHalt);
  ProcessPipeReset();
  control(reg::mcpu::kHold);
}

void CVEXOCommonController::StartMcpus(bool variant) {
  if (DrivesMcpus()) {
    VRM_ASSERT(hMcpuCtrl);
    hMcpuCtrl->Start(!EncCommParams.IsHevc(), variant, EncCommParams.bSecondBlockAux);
  }
}

void CVEXOCommonController::RunMcpusDirectly(std::initializer_list<reg::mcpu::Kind> kinds) {
  for (const reg::mcpu::Kind kind : kinds) {
    Encoder().Write(reg::mcpu::kUnits[kind].control, reg::mcpu::kRun);
  }
}

}  // namespace vexo
