/*
 * Programs the DMA channels that H.264 and HEVC runs have in common. Codec differences come mostly
 * from layout_, with a few branches on IsHevc, while addresses come from pPicParams and
 * EncCommParams. A run that starts below the top of the picture moves its per-block buffers on by
 * the blocks already done, and picks up stored progress when its pipe context is a restart.
 * FirmwareData and BlockStats report whether they programmed their channel, so that the caller can
 * idle it otherwise. Compressed luma takes a path of its own, in which references and
 * reconstruction share the same stride and size helpers.
 */
#include "vexo/pipe/CPipeDma.h"

#include "base/arithmetic.h"
#include "vexo/dpb/CVEXOCommonDPB.h"
#include "vexo/utils/buffer_check.h"

namespace vexo {
namespace {

using base::AlignUp;
using base::Low32;
namespace dma = reg::dma;
using dma::Window;

// Applies to the stride of compressed luma and, in the compressed layout, to the reconstruction
// addresses.
constexpr uint32_t kCompressedAlignment = 128;

// What an idle channel is told.
constexpr uint32_t kIdleSize = 0x40;
constexpr uint32_t kIdleRecordBytes = 0x400;

// Several of these windows lie end to end. The co-located reader's second window starts at 0x2B4
// with 3, neighbour info follows at 0x2B7 with 6, and neighbour pixels at 0x2BD. Enlarging one
// means moving those behind it.
constexpr sRegisterValue kSharedWindows[] = {
    {dma::read::kSourceLuma.firstWindow, Window(0, 0xC0)},
    {dma::read::kSourceLuma.secondWindow, Window(0, 0xC0)},
    {dma::read::kSourceChroma.firstWindow, Window(0xC0, 0x140)},
    {dma::read::kSourceChroma.secondWindow, Window(0xC0, 0xC0)},
    {dma::write::kReconChroma.firstWindow, Window(0x78, 0x70)},
    {dma::write::kReconChroma.secondWindow, Window(0x2F6, 0x28)},
    {dma::read::kColocated.firstWindow, Window(0x3A0, 0x10)},
    {dma::read::kColocated.secondWindow, Window(0x2B4, 3)},
    {dma::read::kNeighbourInfo.firstWindow, Window(0x3B0, 0x10)},
    {dma::read::kNeighbourInfo.secondWindow, Window(0x2B7, 6)},
    {dma::read::kNeighbourPixels.firstWindow, Window(0x3C0, 0x10)},
    {dma::read::kNeighbourPixels.secondWindow, Window(0x2BD, 8)},
    {dma::read::kFirmwareData.firstWindow, Window(0x3D0, 0x10)},
    {dma::read::kFirmwareData.secondWindow, Window(0x2C5, 3)},
    {dma::write::kColocated.firstWindow, Window(0x110, 8)},
    {dma::write::kColocated.secondWindow, Window(0x33C, 3)},
    {dma::write::kNeighbourInfo.firstWindow, Window(0x1A8, 8)},
    {dma::write::kNeighbourInfo.secondWindow, Window(0x363, 6)},
    {dma::write::kNeighbourPixels.firstWindow, Window(0x1B0, 0x10)},
    {dma::write::kNeighbourPixels.secondWindow, Window(0x369, 8)},
    {dma::write::kBlockStats.firstWindow, Window(0x1D0, 8)},
    {dma::write::kBlockStats.secondWindow, Window(0x379, 3)},
};

// The four adjoin as well: 0x48 + 0x14 is 0x5C, and the last ends at 0x78, where the first window
// of kReconChroma begins.
constexpr uint32_t kReconLumaWindows[] = {Window(0x48, 0x14), Window(0x5C, 0x14), Window(0x70, 4),
                                          Window(0x74, 4)};

// Indexed like encoder_addr_entropy, so the order must follow the buffers.
constexpr const char* kEntropyNames[kEntropyBuffers] = {
    "EncCommParams.encoder_addr_entropy[0][EncCommParams.pipe_context_id]",
    "EncCommParams.encoder_addr_entropy[1][EncCommParams.pipe_context_id]",
    "EncCommParams.encoder_addr_entropy[2][EncCommParams.pipe_context_id]",
    "EncCommParams.encoder_addr_entropy[3][EncCommParams.pipe_context_id]",
};

}  // namespace

void CPipeDma::SharedWindows() const {
  RunRegisterProgram(kSharedWindows);
  // Kept out of the table because CLrmeProgram::SourceFetch sets the same windows by itself.
  ScaledSourceWindows();
}

void CPipeDma::SourcePlanes() const {
  const sInputBuffers& input = pPicParams->sInput;
  const dma::SourceChannel& luma = dma::read::kSourceLuma;
  const dma::SourceChannel& chroma = dma::read::kSourceChroma;
  SourceLuma(luma);
  Control(luma.control, dma::kRunning);
  Control(luma.fetchMode, dma::source::kLumaFetchMode.Get(EncCommParams.lrmeFetchMode));

  // Monochrome input has no second plane, so address, stride, origin and both controls are
  // skipped. The chroma format register is still written at the end.
  if (EncCommParams.input_chroma_format != kChroma400) {
    const uint32_t format = EncCommParams.chroma_format;
    encoder.Write(chroma.address, VEXO_BUFFER(pPicParams->sInput.UV, kAlignment));
    // A compressed source brings its own chroma stride; a plain one uses that of the input buffer.
    encoder.Write(chroma.stride, IsSourceCompressed() ? input.chroma.stride : input.strideUV);
    // The two flags tell whether chroma is halved across and down: both hold for 4:2:0, only the
    // first for 4:2:2 and neither for 4:4:4.
    encoder.Write(
        chroma.origin,
        HasChroma() ? Origin(input.chroma, format != kChroma444, format == kChroma420) : 0);
    Control(chroma.fetchMode, dma::source::kChromaFetchMode.Get(EncCommParams.lrmeFetchMode));
    Control(chroma.control, dma::kRunning);
  }
  Control(luma.format, SourceFormat());
  Control(chroma.format, SourceFormat());
}

uint32_t CPipeDma::CompressedLumaStride() const {
  // A width of 120 macroblocks gives 3840, already a multiple of 128, while 121 gives 3872 and is
  // raised to 3968.
  return AlignUp(32 * EncCommParams.pic_width_in_mbs, kCompressedAlignment);
}

// References and reconstruction both place their end address this far behind the start, so a
// picture is read back within the bounds it was written with. Changing it for one side alone would
// break that.
uint32_t CPipeDma::CompressedLumaBytes() const {
  return CompressedPlaneBytes(EncCommParams.pic_width_in_mbs * layout_.lumaDepth *
                              (2 * EncCommParams.pic_height_in_mbs + 1));
}

/// The bytes of one row of macroblocks.
uint32_t CPipeDma::ChromaStride() const {
  const uint32_t format = EncCommParams.chroma_format;
  // With 120 chroma columns the stride is 15360 for 4:2:0, 30720 for 4:2:2 and 61440 for 4:4:4.
  // Monochrome would fall into the last case, so HasChroma has to be tested before the value is
  // used.
  return layout_.chromaColumns * (format == kChroma420 ? 128 : format == kChroma422 ? 256 : 512);
}

// The stored control decides whether the slot runs or idles; the attribute and the luma mark are
// added on top. Setting the mark again changes nothing for a value that came from ResetSlots.
uint32_t CPipeDma::LumaReferenceControl(uint32_t slot) const {
  return EncCommParams.refLumaDmaCtrl[slot] | dma::kAttribute(attributes.configAttributeB) |
         dma::kLumaReference;
}

// In the compressed layout Y_LSB carries the address of the header and Y_MSB that of the data, the
// same way round as in CompressedReconLuma. Both are written here without a check.
void CPipeDma::CompressedReference(const sSlotReference& reference, uint32_t compression) const {
  const dma::LumaReferenceChannel channel = dma::read::ReferenceLuma(reference.slot);
  const sReferenceList& planes = Planes(reference.list);
  const uint32_t address = Low32(planes.Y_MSB[reference.entry]);
  encoder.Write(channel.headerAddress, Low32(planes.Y_LSB[reference.entry]));
  encoder.Write(channel.stride, CompressedLumaStride());
  encoder.Write(channel.compressedAddress, address);
  encoder.Write(channel.compressedEnd, address + CompressedLumaBytes());
  encoder.Write(channel.layout, dma::layout::kReference | dma::layout::Compressed(compression));
}

// The address is checked with or without chroma; only the stride falls to 0 when there is none.
void CPipeDma::ChromaReference(const sSlotReference& reference) const {
  Buffer(dma::read::ReferenceChroma(reference.slot),
         VEXO_NAMED_BUFFER(Planes(reference.list).UV_MSB[reference.entry], kAlignment,
                           Names(reference.list).UV_MSB),
         HasChroma() ? ChromaStride() : 0);
}

void CPipeDma::ChromaReferenceWindows(uint32_t slots) const {
  // Without chroma the loop ends before its first slot. `slots` must not exceed the entries of the
  // window tables.
  for (uint32_t slot = 0; slot < slots && HasChroma(); ++slot) {
    encoder.Write(dma::read::ReferenceChroma(slot).secondWindow, dma::kChromaWindows[slot]);
    if (IsDeep()) {
      encoder.Write(dma::read::ReferenceChromaLsb(slot).secondWindow, dma::kChromaLsbWindows[slot]);
    }
  }
}

void CPipeDma::PrintListSizes(int32_t lastL0, int32_t lastL1) const {
  trace.Print(
      "%s COMMON:: slice->num_ref_idx_l0_active_minus1 %d slice->num_ref_idx_l1_active_minus1 %d\n",
      Tag(), lastL0, lastL1);
}

void CPipeDma::IdleResults() const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    encoder.Write(dma::read::LowResResult(i).control, dma::kIdle);
  }
  ResultWriteControls(dma::kIdle);
}

void CPipeDma::ResultReadWindows() const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    // Buffers follow one another in steps of 0x10 and 4, so buffer 3 gets 0x2F0 and 0x288.
    Windows(dma::read::LowResResult(i), Window(0x2C0 + 0x10 * i, 0x10), Window(0x27C + 4 * i, 4));
  }
}

// When the LRME is a stage of its own, its results are already complete, and the produced count
// starts at the number of bytes it recorded. Otherwise the LRME runs along with the pipe and the
// count starts at 0.
void CPipeDma::ResultCounters() const {
  // The counts are kept in a ring by frame number, so the frame must have stored them under the
  // same remainder.
  const uint32_t* filled =
      EncCommParams.lrmeResultByteCounts[EncCommParams.frame_num % sLrmeState::kResultFrames];
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    const dma::BufferChannel channel = dma::read::LowResResult(i);
    encoder.Write(channel.produced[Context()],
                  EncCommParams.low_res_pipe_sync_mode ? filled[i] : 0);
    encoder.Write(channel.consumed[Context()], 0);
  }
}

void CPipeDma::PrintReconstruction() const {
  const sReconBuffers& recon = pPicParams->sRecon;
  trace.Print("%s COMMON:: encoder_addr_dst_luma_msb= 0x%08x lsb = 0x%08x\n", Tag(),
              Low32(recon.Y_MSB), Low32(recon.Y_LSB));
  trace.Print("%s COMMON:: encoder_addr_dst_chroma_msb = 0x%08x lsb = 0x%08x\n", Tag(),
              Low32(recon.UV_MSB), Low32(recon.UV_LSB));
}

uint32_t CPipeDma::ReconAlignment() const {
  return EncCommParams.bCompressedLayout ? kCompressedAlignment : layout_.alignment;
}

void CPipeDma::ReconLuma() const {
  const dma::LumaReconChannel& channel = dma::write::kReconLuma;
  if (EncCommParams.bCompressedLayout) {
    CompressedReconLuma();
  } else {
    encoder.Write(channel.plainAddress, VEXO_BUFFER(pPicParams->sRecon.Y_MSB, ReconAlignment()));
    encoder.Write(channel.stride, layout_.plainLumaStride);
  }
  // kRunning is what sets this apart from NoReconstruction, which writes the attribute alone.
  Control(channel.control, dma::kRunning | dma::kAttribute(attributes.configAttributeB));
}

// The header goes to Y_LSB and the data to Y_MSB, so both buffers must be there even if the
// picture has no extension bits.
void CPipeDma::CompressedReconLuma() const {
  const dma::LumaReconChannel& channel = dma::write::kReconLuma;
  encoder.Write(channel.headerAddress, VEXO_BUFFER(pPicParams->sRecon.Y_LSB, ReconAlignment()));
  encoder.Write(channel.stride, CompressedLumaStride());
  const uint32_t address = VEXO_BUFFER(pPicParams->sRecon.Y_MSB, ReconAlignment());
  encoder.Write(channel.compressedAddress, address);
  encoder.Write(channel.compressedEnd, address + CompressedLumaBytes());

  // The plane is written as two streams; the second starts where the first will end.
  constexpr uint32_t kRowsOfLastTile[] = {0, 3, 5, 4};
  // Whole groups of four macroblock rows count as they are, and the table gives the rows for a
  // partial last group. A height of 1080 has 67 rows, so 64 + 4 = 68; a height of 1056 has 66, so
  // 64 + 5 = 69.
  const uint32_t rows =
      base::AlignDown(EncCommParams.height >> 4, 4) + kRowsOfLastTile[layout_.mbRowsLeftOver];
  // For 1920x1080 at 8 bits the second stream starts at 68 * 1920 * 8 = 1044480.
  const uint32_t start[] = {0, rows * EncCommParams.width * layout_.lumaDepth};
  // A restart goes on from the saved progress of both streams. Using the fresh start values there
  // would put new data over what the earlier part of the frame wrote.
  WriteRegisters(channel.progress,
                 EncCommParams.PipeContext().restart ? EncCommParams.reconProgress : start);

  // A reduced run leaves out the default compression bits and keeps those of compressionParam.
  const uint32_t defaults = reduced_ ? 0 : dma::layout::kDefaultCompression;
  encoder.Write(channel.layout, dma::layout::Compressed(defaults | EncCommParams.compressionParam));
}

void CPipeDma::ReconLumaWindows() const {
  WriteRegisters(dma::write::kReconLuma.window, kReconLumaWindows);
}

uint32_t CPipeDma::ColocatedInput(uint32_t coloDataContextOffset) const {
  return VEXO_BUFFER((pPicParams->sRef.Colocated_L1[0] + coloDataContextOffset), kAlignment);
}

void CPipeDma::ColocatedOutput() const {
  const dma::BufferChannel& channel = dma::write::kColocated;
  const uint32_t coloDataContextOffset = layout_.coloDataContextOffset;
  trace.Print("%s COMMON:: encoder_addr_dst_colo:%08x\n", Tag(),
              EncCommParams.encoder_addr_dst_colo);
  // H.264 clears the start offset even when there is no buffer, HEVC only when there is one.
  const bool hevc = EncCommParams.IsHevc();
  if (!hevc) {
    Control(channel.startOffset, 0);
  }
  // No output buffer means that the vectors are not kept; the channel then gets the idle size and
  // a control of 0.
  if (EncCommParams.encoder_addr_dst_colo == 0) {
    IdleChannel(channel, 0);
    return;
  }
  // The address moves on and the size shrinks by the same offset, so the end of the buffer stays
  // put. With 65536 bytes and an offset of 7616, 57920 remain.
  Buffer(channel,
         VEXO_BUFFER((EncCommParams.encoder_addr_dst_colo + coloDataContextOffset), kAlignment),
         layout_.colocatedBytes - coloDataContextOffset);
  Control(channel.control, dma::kRunning);
  if (hevc) {
    Control(channel.startOffset, 0);
  }
}

// Reading starts one record row above the place of writing. Starting at macroblock row 8, `row` is
// 2, so the readers begin at record row 1 and the writers at 2; with an info pitch of 11520 that
// is 11520 and 23040 bytes.
void CPipeDma::NeighbourRows() const {
  // The pipe works on four rows of macroblocks at a time, and keeps one record row for each four.
  const uint32_t row = EncCommParams.encode_row_init / 4;
  const auto place = [&](const dma::BufferChannel& channel, uint32_t pitch, uint32_t at,
                         uint32_t size) {
    const bool restart = EncCommParams.PipeContext().restart;
    // Only a layout whose neighbours wrap passes the buffer size, which folds the offset back into
    // the buffer. HEVC passes 0. For a start at row 0, `row - 1` wraps round, but the offset
    // reaches the register only on a restart.
    const uint32_t offset = base::RemainderOrSelf(pitch * at, layout_.neighboursWrap ? size : 0);
    encoder.Write(channel.rowPitch, restart ? pitch : 0);
    encoder.Write(channel.startOffset, restart ? offset : 0);
  };
  const uint32_t infoSize = EncCommParams.nbr_info_ctx_size;
  const uint32_t pixelsSize = EncCommParams.nbr_pixels_ctx_size;
  place(dma::read::kNeighbourInfo, layout_.neighbourInfoPitch, row - 1, infoSize);
  place(dma::read::kNeighbourPixels, layout_.neighbourPixelsPitch, row - 1, pixelsSize);
  place(dma::write::kNeighbourInfo, layout_.neighbourInfoPitch, row, infoSize);
  place(dma::write::kNeighbourPixels, layout_.neighbourPixelsPitch, row, pixelsSize);
}

void CPipeDma::Neighbours(uint32_t control) const {
  // The row above is read from buffers that must be there; the one for the next row is not checked.
  const auto program = [&](const dma::BufferChannel& channel, const char* name, uint32_t address,
                           uint32_t size, const sBufferCheck* check) {
    trace.Print("%s COMMON:: encoder_addr_%s:%08x\n", Tag(), name, address);
    // A null `check` marks a buffer that goes in unchecked. Where there is one, it is made
    // whatever `control` says.
    Buffer(channel, check != nullptr ? check->Present(address) : address, size);
    Control(channel.control, control);
  };
  const uint32_t infoSize = EncCommParams.nbr_info_ctx_size;
  const uint32_t pixelsSize = EncCommParams.nbr_pixels_ctx_size;
  const sBufferCheck info{VRM_SOURCE, __LINE__, "EncCommParams.encoder_addr_src_nbr_info",
                          layout_.alignment};
  const sBufferCheck pixels{VRM_SOURCE, __LINE__, "EncCommParams.encoder_addr_src_nbr_pixels",
                            layout_.alignment};
  program(dma::read::kNeighbourInfo, "src_nbr_info", EncCommParams.encoder_addr_src_nbr_info,
          infoSize, &info);
  program(dma::read::kNeighbourPixels, "src_nbr_pixels", EncCommParams.encoder_addr_src_nbr_pixels,
          pixelsSize, &pixels);
  program(dma::write::kNeighbourInfo, "dst_nbr_info", EncCommParams.encoder_addr_dst_nbr_info,
          infoSize, nullptr);
  program(dma::write::kNeighbourPixels, "dst_nbr_pixels", EncCommParams.encoder_addr_dst_nbr_pixels,
          pixelsSize, nullptr);
}

// Block hints and the override share one channel. If both are wanted, the hints win and decide the
// record size.
bool CPipeDma::FirmwareData() const {
  const bool hints = EncCommParams.PipeContext().rcUpdate->bBlockHints;
  if (!hints && !EncCommParams.bEnableFwOverride) {
    return false;
  }
  const dma::BufferChannel& channel = dma::read::kFirmwareData;
  const uint32_t unit = hints ? layout_.hintBytes : layout_.overrideBytes;
  // Records of blocks above the starting row are skipped: 240 blocks done with HEVC hints of 0x20
  // bytes move the address on by 7680.
  const uint32_t address =
      VEXO_NAMED_BUFFER(EncCommParams.encoder_addr_fw_data + layout_.blocksDone * unit,
                        layout_.alignment, "EncCommParams.encoder_addr_fw_data");
  const uint32_t size = AlignUp(layout_.blocks * unit, layout_.firmwareDataRounding);
  encoder.Write(channel.recordBytes, unit);
  Buffer(channel, address, size);
  encoder.Write(channel.control, dma::kRunning);

  trace.Print("%s COMMON:: encoder_addr_fw_data:%08x\n", Tag(), address);
  if (EncCommParams.IsHevc()) {
    trace.Print("HEVC COMMON:: encoder_addr_fw_data sz:%08x struct size %d\n", size, unit);
  } else {
    trace.Print("AVC COMMON:: encoder_addr_fw_data sz:%08x\n", size);
  }
  return true;
}

bool CPipeDma::BlockStats() const {
  // Either of the two flags is enough to turn the statistics on.
  if (!EncCommParams.perMbStats[0] && !EncCommParams.perMbStats[1]) {
    return false;
  }
  // Statistics land behind those of the blocks already done, so a continued run does not overwrite
  // them. For HEVC, 240 blocks of 0x270 bytes make 149760.
  const uint32_t stats_DMA_addr =
      EncCommParams.encoder_addr_mb_stats + layout_.blocksDone * layout_.statsBytes;
  const uint32_t size = AlignUp(layout_.blocks * layout_.statsBytes, kAlignment);
  Buffer(dma::write::kBlockStats, VEXO_BUFFER(stats_DMA_addr, kAlignment), size);
  encoder.Write(dma::write::kBlockStats.control, dma::kRunning);
  trace.Print("%s COMMON:: stats_DMA_addr:%08x\n", Tag(), stats_DMA_addr);
  trace.Print("%s COMMON:: statsDMABufferSz:%08x\n", Tag(), size);
  return true;
}

// The address register keeps its old value. The caller picks the control, since some channels are
// stopped with 0 and others with kIdle.
void CPipeDma::IdleChannel(const dma::BufferChannel& channel, uint32_t control) const {
  encoder.Write(channel.size, kIdleSize);
  encoder.Write(channel.control, control);
}

void CPipeDma::IdleFirmwareData() const {
  // The record size belongs to this channel alone, so it is set here before the common idle steps.
  encoder.Write(dma::read::kFirmwareData.recordBytes, kIdleRecordBytes);
  IdleChannel(dma::read::kFirmwareData, dma::kIdle);
}

// Address and size are both picked by buffer and pipe context, so runs in different contexts use
// their own entries. `index` must stay below kEntropyBuffers, the length of the name table.
void CPipeDma::EntropyBuffer(const dma::BufferChannel& channel, uint32_t index) const {
  const uint32_t address = EncCommParams.encoder_addr_entropy[index][Context()];
  trace.Print("%s COMMON:: encoder_addr_entropy[%d][%d]:%08x\n", Tag(), index, Context(), address);
  Buffer(channel, VEXO_NAMED_BUFFER(address, layout_.alignment, kEntropyNames[index]),
         EncCommParams.p_apsCavlcSize[index][Context()]);
  Control(channel.control, dma::kRunning);
}

}  // namespace vexo
