// What each stage of a frame contributes to the frame's multi-pass record, which travels to the
// host in the coded-data header of the frame's context.
#include <cstring>

#include "vexo/abi/coded_data.h"
#include "vexo/codec/sCommonParams.h"
#include "vexo/mcpu/mcpu_memory.h"
#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/registers/mcpu.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {

// Fills just two fields of the record and leaves the others as they were, so the other collectors
// can add theirs to the same header.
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
  // Transcoding keeps its own frame count. It applies when bUseCAVLCBits is off and the frame sits
  // in the transcode context; in the other cases frame_num is the count.
  const bool atTranscode = !params->bUseCAVLCBits && ctx == params->transcode_context_id;
  const uint32_t frames = atTranscode ? params->transcode_frame_num : params->frame_num;
  const uint32_t frameRate = params->ui32ExpectedFrameRate;
  record.width = width;
  record.height = height;
  // A rate of zero or kNotGiven is recorded as 30 frames per second, so the record doesn't pass on
  // an unset rate.
  record.frameRate = frameRate == 0 || frameRate == kNotGiven ? 30.0f : frameRate;
  record.blockSizeCode = params->bit_depth;
  record.displayOrder = frame.frameNumber;
  // The index is one below the count: a frame counted as 1 gets index 0.
  record.frameIndex = frames - 1;
  record.sliceType = sliceType;
  record.nonReference = context.referenceInfo.nonReference;
  record.frameType = frame.frameType;
  record.pts = frame.pts;
  record.timeScale = frame.timeScale;
  // rcUpdate may be null, so it is tested first. Whatever non-zero value the hint has, the record
  // only learns that there was one.
  record.typeHint = context.rcUpdate != nullptr && context.rcUpdate->frameTypeHint != 0;
  // Runs last, so that it finds the fields above already filled in.
  DescribeFrame(&record);
}

}  // namespace vexo

namespace vexo {
namespace {

namespace mcpu = reg::mcpu;

uint32_t McpuWord(mcpu::Kind kind, uint32_t offset) {
  return ReadWord(mcpu::kUnits[kind].Data(offset));
}

// Reads eight bytes straight into the integer, so on a little-endian host the word at the offset
// becomes the low half: for sumA, 0x498 gives the low word and 0x49C the high one.
uint64_t McpuPair(mcpu::Kind kind, uint32_t offset) {
  uint64_t pair;
  ReadWords(mcpu::kUnits[kind].Data(offset), &pair, sizeof(pair));
  return pair;
}

}  // namespace

// The caller supplies the reference distances here, whereas the AVC counterpart works them out
// from picture orders.
void CMultiPassControl::CollectMultiPassStats_MCPUs_HEVC(const sCommonParams* params,
                                                         uint32_t l0Distance, uint32_t l1Distance,
                                                         uint32_t ctx) const {
  const MappedRecord<CODED_DATA_HDR> header(params->contexts[ctx].codedDataHeaderAddr);
  _S_VEXO_MultiPassStats& record = header->multiPass;
  record.inputWord = McpuWord(mcpu::kMbInput, 0x494);
  record.sumA = McpuPair(mcpu::kMbInput, 0x498);
  record.varianceSum = McpuPair(mcpu::kMbInput, 0x4A0);
  // The reconstruction micro-CPU keeps both lists' motion, the entropy one its counts, each in the
  // record's own layout.
  static_assert(sizeof(record.lists) == 32 && sizeof(record.entropy) == 24);
  // This read covers both lists whole, their distance fields included. The distances must
  // therefore be set after it, or they would be overwritten.
  ReadWords(mcpu::kUnits[mcpu::kRcr5].Data(0x44), record.lists, sizeof(record.lists));
  ReadWords(mcpu::kUnits[mcpu::kSeb5].Data(0x80), &record.entropy, sizeof(record.entropy));
  // A list that no block used gets distance 0, whatever the caller passed. The block count tested
  // is the one just read from the micro-CPU.
  record.lists[0].distance = record.lists[0].blocks != 0 ? l0Distance : 0;
  record.lists[1].distance = record.lists[1].blocks != 0 ? l1Distance : 0;
}

void CMultiPassControl::CollectMultiPassStats_MCPUs_AVC(const sCommonParams* params,
                                                        uint32_t ctx) const {
  const MappedRecord<CODED_DATA_HDR> header(params->contexts[ctx].codedDataHeaderAddr);
  _S_VEXO_MultiPassStats& record = header->multiPass;
  record.inputWord = McpuWord(mcpu::kMbInput, 0x284);
  record.sumA = McpuPair(mcpu::kMbInput, 0x288);
  record.varianceSum = McpuPair(mcpu::kMbInput, 0x290);
  // Each list's block count is followed by its X and Y sums, so list 1 is read from 0x48, 0x4C and
  // 0x50.
  constexpr uint32_t kListOffsets[2] = {0x1C, 0x48};
  for (uint32_t list = 0; list < 2; ++list) {
    sListMotion& motion = record.lists[list];
    motion.blocks = McpuWord(mcpu::kReconChroma, kListOffsets[list]);
    // Motion sums are signed but registers are read as unsigned words: 0xFFFFFFFF has to become
    // -1.
    motion.sumX = static_cast<int32_t>(McpuWord(mcpu::kReconChroma, kListOffsets[list] + 4));
    motion.sumY = static_cast<int32_t>(McpuWord(mcpu::kReconChroma, kListOffsets[list] + 8));
  }
  const sStageContext& context = params->contexts[ctx];
  const uint32_t order = context.frameInfo.frameNumber;
  const uint32_t l0 = context.referenceInfo.lists[0][0].pictureOrder;
  const uint32_t l1 = context.referenceInfo.lists[1][0].pictureOrder;
  // Only the first reference of each list counts, list 0 measured backwards and list 1 forwards. A
  // frame of order 4 with references 2 and 8 gets distances 2 and 4, provided blocks used those
  // lists.
  record.lists[0].distance = record.lists[0].blocks != 0 ? order - l0 : 0;
  record.lists[1].distance = record.lists[1].blocks != 0 ? l1 - order : 0;
  record.entropy.headerCount = McpuWord(mcpu::kCavlc, 0x48);
  record.entropy.residualCount = McpuWord(mcpu::kCavlc, 0x4C);
  record.entropy.shareBlocks = McpuWord(mcpu::kCavlc, 0x70);
  record.entropy.words[0] = McpuWord(mcpu::kCavlc, 0x58);
  // Only one of the two words has a source here, so the other is cleared rather than left with old
  // contents.
  record.entropy.words[1] = 0;
  // Computed from the picture size in macroblocks instead of being read: 120 by 68 gives 8160.
  record.entropy.pictureBlocks = params->pic_width_in_mbs * params->pic_height_in_mbs;
}

}  // namespace vexo
