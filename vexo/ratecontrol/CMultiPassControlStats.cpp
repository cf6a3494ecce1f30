// What each stage of a frame contributes to the frame's multi-pass record, which travels to the
// host in the coded-data header of the frame's context.
#include <cstring>

#include "vexo/abi/coded_data.h"
#include "vexo/codec/sCommonParams.h"
#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {

void CMultiPassControl::CollectMultiPassStats_LRME(const sCommonParams* params,
                                                   uint32_t ctx) const {
  const MappedRecord<CODED_DATA_HDR> header(params->contexts[ctx].codedDataHeaderAddr);
  _S_VEXO_MultiPassStats& record = header->multiPass;
  const LowResMeStats& stats = params->lowResMeStats;
  // The two words carry the zero-motion SAD sums of the four slots, two to a word.
  static_assert(sizeof(record.lrmeWords) == sizeof(stats.SadSumZero));
  std::memcpy(record.lrmeWords, stats.SadSumZero, sizeof(record.lrmeWords));
  // The snapshot has a bin for each 8-bit luma value, which is the block's own layout.
  static_assert(sizeof(record.lumaHistogram) == sizeof(stats.HistBinCount));
  std::memcpy(record.lumaHistogram, stats.HistBinCount, sizeof(record.lumaHistogram));
}

void CMultiPassControl::CollectMultiPassStats_RC(const sCommonParams* params, SliceType sliceType,
                                                 uint32_t width, uint32_t height,
                                                 uint32_t ctx) const {
  const sStageContext& context = params->contexts[ctx];
  const _sVEXOFrameInfo& frame = context.frameInfo;
  const MappedRecord<CODED_DATA_HDR> header(context.codedDataHeaderAddr);
  _S_VEXO_MultiPassStats& record = header->multiPass;
  const bool atTranscode = !params->bUseCAVLCBits && ctx == params->transcode_context_id;
  const uint32_t frames = atTranscode ? params->transcode_frame_num : params->frame_num;
  record.width = width;
  record.height = height;
  record.blockSizeCode = params->bit_depth;
  record.displayOrder = frame.frameNumber;
  record.frameIndex = frames - 1;
  record.sliceType = sliceType;
  record.nonReference = context.referenceInfo.nonReference;
  record.frameType = frame.frameType;
  record.pts = frame.pts;
  record.timeScale = frame.timeScale;
  record.typeHint = context.rcUpdate != nullptr && context.rcUpdate->frameTypeHint != 0;
  DescribeFrame(&record);
}

}  // namespace vexo
