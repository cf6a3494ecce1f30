/*
 * Programs the pipe's DMA channels for one H.264 run, from a layout that is computed once from the
 * picture size and the row where the run starts. The reference slots live in tables of the shared
 * `EncCommParams`: `ResetSlots` must come before any `ClaimSlot`, which only adds bits, and
 * `ReferenceControls` after the last one, since it writes the finished words. `Results` gives the
 * low-resolution result buffers their addresses, and `Reference` starts the four that belong to
 * its slot. `Inputs` and `Outputs` cover the remaining channels, and choose for each between a
 * bound buffer and an idle channel.
 */
#include "vexo/pipe/CAvcPipeDma.h"

#include "vexo/utils/buffer_check.h"

namespace vexo {
namespace {

using base::Low32;
namespace dma = reg::dma;
using dma::Window;

// One such record belongs to each macroblock of the whole picture, not just of this run.
constexpr uint32_t kColocatedRecordBytes = 64;
constexpr uint32_t kCycleRecordBytes = 16;
constexpr uint32_t kPageBytes = 0x1000;

/// On a wide picture the four rows in the pipe are staggered, so a run that continues a frame
/// begins by reading records from before its first row.
constexpr uint32_t kColocatedLeadIn = 20 * kColocatedRecordBytes;

// Offsets count the macroblocks before the run's first row. With 120 by 68 macroblocks and a start
// at row 32, `blocks` is 8160 and `blocksDone` 3840, so the colocated data take 522240 bytes and
// this run's part starts at 245760.
sPipeLayout AvcLayout(const sCommonParams& params, const H264_SEQUENCE_HEADER_PARAMS& sps) {
  const uint32_t columns = params.pic_width_in_mbs;
  const uint32_t blocks = columns * params.pic_height_in_mbs;
  const uint32_t blocksDone = columns * params.encode_row_init;
  return {.lumaDepth = sps.bit_depth_luma_minus8 + 8,
          .alignment = 64,
          .blocks = blocks,
          .blocksDone = blocksDone,
          .plainLumaStride = 256 * columns,
          .chromaColumns = base::DivideRoundingUp(params.width, 16),
          .mbRowsLeftOver = params.pic_height_in_mbs % 4,
          .neighbourInfoPitch = 64 * columns,
          .neighbourPixelsPitch = 256 * columns,
          .neighboursWrap = true,
          .colocatedBytes = kColocatedRecordBytes * blocks,
          .coloDataContextOffset = kColocatedRecordBytes * blocksDone,
          .overrideBytes = 0x180,
          .hintBytes = 0x10,
          .statsBytes = 0x1B0,
          .firmwareDataRounding = kPageBytes};
}

}  // namespace

CAvcPipeDma::CAvcPipeDma(const sProgramInputs& inputs, const H264_SEQUENCE_HEADER_PARAMS& sps)
    : CPipeDma(inputs, AvcLayout(inputs.EncCommParams, sps), false) {}

void CAvcPipeDma::Results() const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    const uint64_t address = pPicParams->sLowResOutput.LowResResults[i];
    trace.Print("AVC COMMON:: low_res_results_saddr[%d]:%08x\n", i, Low32(address));
    ResultBuffer(dma::read::LowResResult(i), address, kResultName);
  }
  ResultCounters();
}

// Changes only the tables and no register. Plain assignment is needed here, because bits of the
// last frame would otherwise survive the OR in `ClaimSlot`.
void CAvcPipeDma::ResetSlots() const {
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    EncCommParams.MERefIdxMapping[slot].all = 0;
    EncCommParams.refLumaDmaCtrl[slot] = dma::kIdle | dma::kLumaReference;
    EncCommParams.refChromaDmaCtrl[slot] = dma::kIdle;
  }
}

void CAvcPipeDma::Reference(const sSlotReference& reference) const {
  const sReferenceList& planes = Planes(reference.list);
  const sPlaneNames& names = Names(reference.list);
  PrintReference(reference);

  // In the plain layout the luma channel is given no address.
  VEXO_NAMED_BUFFER(planes.Y_MSB[reference.entry], kAlignment, names.Y_MSB);
  if (EncCommParams.bCompressedLayout) {
    VEXO_NAMED_BUFFER(planes.Y_LSB[reference.entry], kAlignment, names.Y_LSB);
    // Default compression is set for list 0 only; a list-1 reference passes 0.
    CompressedReference(reference, reference.list == kList0 ? dma::layout::kDefaultCompression : 0);
  }
  ChromaReference(reference);

  for (uint32_t i = 0; i < kResultsPerSlot; ++i) {
    // Slot 0 owns results 0 to 3 and slot 1 owns 4 to 7. Only the control word is written here, so
    // the address and size have to come from `Results`.
    const uint32_t index = kResultsPerSlot * reference.slot + i;
    VEXO_NAMED_BUFFER(pPicParams->sLowResOutput.LowResResults[index], kAlignment, kResultName);
    encoder.Write(dma::read::LowResResult(index).control, dma::kRunning);
  }
}

// Goes over both slots, claimed or not, so that an unused one gets its idle chroma word instead of
// keeping the word of an earlier run.
void CAvcPipeDma::ReferenceControls() const {
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    encoder.Write(dma::read::ReferenceLuma(slot).control, LumaReferenceControl(slot));
    if (HasChroma()) {
      const uint32_t control = EncCommParams.refChromaDmaCtrl[slot];
      encoder.Write(dma::read::ReferenceChroma(slot).control, control);
      if (IsDeep()) {
        // The low bits of deep chroma use the same word as the high bits, so that both halves run
        // or idle together.
        encoder.Write(dma::read::ReferenceChromaLsb(slot).control, control);
      }
    }
  }
}

void CAvcPipeDma::Source() const {
  SourcePlanes();
  if (IsSourceCompressed()) {
    namespace source = dma::source;
    const sInputBuffers& input = pPicParams->sInput;
    CompressedSource(dma::read::kSourceLuma, input.luma, input.Y,
                     source::kCompressed(true) | source::kLossy(true));
    // A 4:0:0 source has no chroma to decompress, so the compressed flag is off for it while the
    // other bits stay set.
    CompressedSource(dma::read::kSourceChroma, input.chroma, input.UV,
                     source::kCompressed(EncCommParams.input_chroma_format != kChroma400) |
                         source::kLossy(true) | source::kCompressionDefault);
  }
}

// `input` picks the buffer that the previous frame wrote. Frame 4 reads cycleBuffer0 and writes
// cycleBuffer1; frame 5 reads cycleBuffer1 and writes cycleBuffer0. Frame numbers must therefore
// go up by one, or a frame reads the wrong buffer.
void CAvcPipeDma::CycleBuffer(const dma::BufferChannel& channel, bool input,
                              const char* format) const {
  const bool evenFrame = EncCommParams.frame_num % 2 == 0;
  const uint32_t mbAddressCPUFWData =
      (evenFrame == input ? EncCommParams.cycleBuffer0 : EncCommParams.cycleBuffer1) +
      kCycleRecordBytes * layout_.blocksDone;
  // 8160 macroblocks need 130560 bytes, which become 131072, or 32 pages.
  const uint32_t size = base::AlignUp(kCycleRecordBytes * layout_.blocks, kPageBytes);
  Buffer(channel, VEXO_BUFFER(mbAddressCPUFWData, kAlignment), size);
  // The channel is started last, when its address and size are in place.
  encoder.Write(channel.control, dma::kRunning);
  trace.Print(format, mbAddressCPUFWData, size);
}

void CAvcPipeDma::Inputs() const {
  Source();

  // When `FirmwareData` returns false, the channel gets either a cycle buffer or the idle state,
  // so it does not go on with the setting of an earlier run.
  if (!FirmwareData()) {
    if (EncCommParams.bCycleBufferMode) {
      trace.Print("frame num = %d \n", EncCommParams.frame_num);
      encoder.Write(dma::read::kFirmwareData.recordBytes, kCycleRecordBytes);
      encoder.Write(dma::read::kFirmwareData.position, 0);
      CycleBuffer(dma::read::kFirmwareData, true, "mbAddrFWData:%08x, mbAddrFWData sz:%08x\n");
    } else {
      IdleFirmwareData();
    }
  }

  // The progress is cleared before any of the branches below can start the channel.
  encoder.Write(dma::write::kBlockStats.progress, 0);
  if (!BlockStats()) {
    if (EncCommParams.bCycleBufferMode) {
      CycleBuffer(dma::write::kBlockStats, false, "statsDMAAddr:%08x, statsDMABufferSz:%08x\n");
    } else {
      IdleChannel(dma::write::kBlockStats, dma::kIdle);
    }
  }
}

void CAvcPipeDma::Reconstruction() const {
  ReconLuma();
  if (!HasChroma()) {
    return;
  }
  const dma::BufferChannel& chroma = dma::write::kReconChroma;
  const dma::BufferChannel& extension = dma::write::kReconChromaLsb;
  const uint32_t address = VEXO_BUFFER(pPicParams->sRecon.UV_MSB, ReconAlignment());
  // The channel for the low chroma bits stays idle in both layouts; only its windows differ.
  encoder.Write(extension.control, dma::kIdle);
  if (EncCommParams.bCompressedLayout) {
    Windows(extension, Window(0xE8, 0x28), Window(0x31E, 0x1E));
    Buffer(chroma, address, ChromaStride());
    encoder.Write(chroma.control, dma::kRunning);
  } else {
    Windows(extension, Window(0x126, 0x28), Window(0x488, 0x1E));
    Buffer(chroma, address, 2 * EncCommParams.pic_width_in_mbs * EncCommParams.mb_chroma_stride);
    encoder.Write(chroma.control, dma::kRun);
  }
}

// `read` decides whether the channel runs. The size is written in both cases, and
// `ColocatedOutput` is called in both.
void CAvcPipeDma::Colocated(bool read) const {
  const dma::BufferChannel& channel = dma::read::kColocated;
  trace.Print("AVC COMMON:: encoder_addr_src_colo:%08x\n", Low32(pPicParams->sRef.Colocated_L1[0]));
  uint32_t offset = layout_.coloDataContextOffset;
  if (read) {
    if (EncCommParams.bWidthAtLeast192 && EncCommParams.PipeContext().restart) {
      // The offset is unsigned, so at least 20 macroblocks must precede the run or it wraps. At 12
      // columns, two finished rows already give 24. In the example of `AvcLayout`, 245760 becomes
      // 244480.
      offset -= kColocatedLeadIn;
    }
    encoder.Write(channel.address, ColocatedInput(offset));
  }
  // Covers everything from the reading point to the picture's end, so the lead-in makes it longer:
  // 522240 - 244480 = 277760.
  encoder.Write(channel.size, layout_.colocatedBytes - offset);
  encoder.Write(channel.control, read ? dma::kRunning : dma::kIdle);
  ColocatedOutput();
}

// The first loop sets the windows and clears the state of all the channels before the second binds
// any buffer. Only the counters of the current context are cleared, which leaves those of other
// contexts alone.
void CAvcPipeDma::Entropy() const {
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    const dma::BufferChannel channel = dma::write::AvcEntropy(i);
    Windows(channel, dma::EntropyFirstWindow(i), dma::EntropySecondWindow(i));
    encoder.Write(channel.entropyState, 0);
    ClearCounters(channel, Context());
  }
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    EntropyBuffer(dma::write::AvcEntropy(i), i);
    encoder.Write(dma::read::AvcEntropy(i).produced[Context()], 0);
  }
}

void CAvcPipeDma::Outputs(bool colocated) const {
  PrintReconstruction();
  LrmeSourceWindows();
  if (!EncCommParams.bLargeIntraMode) {
    Reconstruction();
  }
  ResultReadWindows();
  Colocated(colocated);
  Neighbours(dma::kRunning);
  encoder.Write(dma::write::kNeighbourInfo.neighbourState, 0);
  encoder.Write(dma::write::kNeighbourPixels.neighbourState, 0);
  Entropy();

  // The layout flag is part of the loop condition, so in the plain layout the loop ends at once
  // and no header window is written.
  for (uint32_t slot = 0; slot < kSlots && EncCommParams.bCompressedLayout; ++slot) {
    encoder.Write(dma::read::ReferenceLuma(slot).headerWindow, dma::kHeaderWindow);
  }
  ReconLumaWindows();
  ChromaReferenceWindows(kSlots);
}

}  // namespace vexo
