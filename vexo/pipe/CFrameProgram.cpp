/*
 * Programs the channels that the low-resolution motion estimation and the pipe share: reference
 * pictures, the scaled source, result buffers and the source luma. Most channels are set up in
 * separate steps for address and size, windows, and control word, so that a derived class can
 * start a channel after the rest is in place. The reference slots take a detour through tables in
 * `EncCommParams`: `ClaimSlot` collects run bits there, and a later control call writes them to
 * the registers. Whatever depends on the codec, such as result sizes and the form of traced
 * addresses, is decided from the same shared parameters.
 */
#include "vexo/pipe/CFrameProgram.h"

#include <cinttypes>

#include "vexo/utils/buffer_check.h"

namespace vexo {
namespace {

using base::AlignUp;
using base::DivideRoundingUp;
using base::Low32;
namespace dma = reg::dma;

// `Names` indexes this with the list's number, so the row of list 0 has to stay first.
constexpr sPlaneNames kPlaneNames[] = {
    {"pPicParams->sRef.Y_L0_MSB[me_ref_index]", "pPicParams->sRef.Y_L0_LSB[me_ref_index]",
     "pPicParams->sRef.UV_L0_MSB[me_ref_index]", "pPicParams->sRef.UV_L0_LSB[me_ref_index]",
     "pPicParams->sRef.Low_Res_Y_L0[me_ref_index]"},
    {"pPicParams->sRef.Y_L1_MSB[l1_me_ref_index]", "pPicParams->sRef.Y_L1_LSB[l1_me_ref_index]",
     "pPicParams->sRef.UV_L1_MSB[l1_me_ref_index]", "pPicParams->sRef.UV_L1_LSB[l1_me_ref_index]",
     "pPicParams->sRef.Low_Res_Y_L1[l1_me_ref_index]"},
};

// Indexed with `IsHevc()`: H.264 is 0 and HEVC is 1. Both texts describe the one calculation in
// `ScaledSource`.
constexpr const char* kScaledSourceNames[] = {
    "(pPicParams->sLowResOutput.LowResSrcLumaScaled + EncCommParams.encode_row_init/4*lr_stride)",
    "(pPicParams->sLowResOutput.LowResSrcLumaScaled + (EncCommParams.encode_row_init/4) * "
    "HEVCVIDEOENCODER_LOWRES_REF_LUMA_TILED_STRIDE(EncCommParams.width))",
};

/// Above this in both directions, an all-intra source is read in another way.
constexpr uint32_t kLargeFrameSide = 4096;

}  // namespace

const sPlaneNames& CFrameProgram::Names(eList list) { return kPlaneNames[list]; }

void CFrameProgram::ClaimSlot(const sSlotReference& reference) const {
  const uint32_t slot = reference.slot;
  uint32_t& mapping = EncCommParams.MERefIdxMapping[slot].all;
  // The old index and list must go first, because the next step only ORs: entry 2 on top of a
  // leftover entry 1 would read as 3. The word's other bits are kept.
  mapping &= ~(reg::reference_word::kIndex.Mask() | reg::reference_word::kList.Mask());
  mapping |= reference.Word();
  // ORed in, so that the flags set when the slots were reset, such as the one that marks luma,
  // survive.
  EncCommParams.refLumaDmaCtrl[slot] |= dma::kRun;
  EncCommParams.refLowResDmaCtrl[slot] |= dma::kRun;
  // Without chroma in the stream, the chroma channel keeps its reset word and does not run.
  if (EncCommParams.chroma_format != kChroma400) {
    EncCommParams.refChromaDmaCtrl[slot] |= dma::kRun;
  }
}

void CFrameProgram::PrintReference(const sSlotReference& reference) const {
  const sReferenceList& planes = Planes(reference.list);
  const auto print = [&](const char* plane, uint64_t msb, uint64_t lsb) {
    // The `*` in the format takes an `int` width. The address 0x123456780 prints as 23456780 for
    // HEVC and as 0000000123456780 for H.264.
    const int digits = PrintedDigits();
    trace.Print(
        "%s COMMON:: encoder_ref_addr_%s_msb[%d][%d] = 0x%0*" PRIx64 " lsb = 0x%0*" PRIx64 "\n",
        Tag(), plane, reference.list, reference.entry, digits, Printed(msb), digits, Printed(lsb));
  };
  print("luma", planes.Y_MSB[reference.entry], planes.Y_LSB[reference.entry]);
  print("chroma", planes.UV_MSB[reference.entry], planes.UV_LSB[reference.entry]);
}

/// The bytes of the 16 low-resolution lines that four rows of macroblocks become.
uint32_t CFrameProgram::LowResStride() const { return AlignUp(4 * EncCommParams.width, 256); }

// Each row is rounded up to 64 bytes before it is multiplied by the number of 64-line rows. At
// 1366x768, H.264 needs 24 * 86 = 2064 bytes, rounded to 2112, times 12 = 25344; HEVC needs 96 *
// 43 = 4128, rounded to 4160, times 12 = 49920.
uint32_t LowResResultBytes(const sCommonParams& params) {
  const uint32_t width = params.width;
  const uint32_t rowBytes =
      params.IsHevc() ? 96 * DivideRoundingUp(width, 32) : 24 * DivideRoundingUp(width, 16);
  return AlignUp(rowBytes, 64) * DivideRoundingUp(params.height, 64);
}

void CFrameProgram::LowResReference(const sSlotReference& reference) const {
  const uint64_t address = Planes(reference.list).Low_Res_Y[reference.entry];
  trace.Print("%s COMMON:: low_res_ref_addr_luma[%d][%d]:%0*" PRIx64 "\n", Tag(), reference.list,
              reference.entry, PrintedDigits(), Printed(address));
  const dma::BufferChannel channel = dma::read::LowResReference(reference.slot);
  encoder.Write(channel.address,
                VEXO_NAMED_BUFFER(address, kAlignment, Names(reference.list).Low_Res_Y));
  // The register takes the stride of one group of four macroblock rows, not the size of the
  // picture: 4 * 1366 = 5464 becomes 5632.
  encoder.Write(channel.size, LowResStride());
}

// The bus attribute is added only on the way to the register, so the slot table holds just the
// state bits. An unclaimed slot is written with whatever its table entry says.
void CFrameProgram::LowResReferenceControl(uint32_t slot) const {
  encoder.Write(
      dma::read::LowResReference(slot).control,
      EncCommParams.refLowResDmaCtrl[slot] | dma::kAttribute(attributes.configAttributeA));
}

void CFrameProgram::LowResReferenceWindows() const {
  constexpr uint32_t kLength = 0xF;
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    // The slots' windows follow each other without a gap: slot 0 starts at 0x240, slot 1 at 0x24F
    // and slot 2 at 0x25E. All slots get one, claimed or not.
    encoder.Write(dma::read::LowResReference(slot).secondWindow,
                  dma::Window(0x240 + kLength * slot, kLength));
  }
}

void CFrameProgram::ScaledSource() const {
  // The division comes first and drops the remainder, so the address always falls on a whole group
  // of four rows. A start at row 32 with a width of 1920 skips 8 * 7680 = 61440 bytes.
  const uint64_t address = pPicParams->sLowResOutput.LowResSrcLumaScaled +
                           EncCommParams.encode_row_init / 4 * LowResStride();
  encoder.Write(dma::write::kScaledSource.address,
                VEXO_NAMED_BUFFER(address, kAlignment, kScaledSourceNames[EncCommParams.IsHevc()]));
  encoder.Write(dma::write::kScaledSource.size, LowResStride());
}

// With `run` false the attribute is still written but no run bit, and the progress register keeps
// its value.
void CFrameProgram::ScaledSourceControl(bool run) const {
  encoder.Write(dma::write::kScaledSource.control,
                dma::kAttribute(attributes.configAttributeA) | (run ? dma::kRunning : 0));
  if (run) {
    encoder.Write(dma::write::kScaledSource.progress, 0);
  }
}

void CFrameProgram::ScaledSourceWindows() const {
  Windows(dma::write::kScaledSource, dma::Window(0, 8), dma::Window(0x2D0, 6));
}

void CFrameProgram::ResultBuffer(const dma::BufferChannel& channel, uint64_t address,
                                 const char* name) const {
  // A zero address means that there is no buffer: the address register is left as it was, but the
  // size is written all the same.
  if (address != 0) {
    encoder.Write(channel.address, VEXO_NAMED_BUFFER(address, kAlignment, name));
  }
  encoder.Write(channel.size, LowResResultBytes(EncCommParams));
}

void CFrameProgram::ResultWriteWindows() const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    // These windows begin where those of the scaled source end: at 0 + 8 = 8 for the first and
    // 0x2D0 + 6 = 0x2D6 for the second. If `ScaledSourceWindows` changes, these starts must move
    // with it.
    Windows(dma::write::LowResResult(i), dma::Window(8 + 8 * i, 8), dma::Window(0x2D6 + 4 * i, 4));
  }
}

void CFrameProgram::ResultWriteControls(uint32_t control) const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    encoder.Write(dma::write::LowResResult(i).control, control);
  }
}

// Both counters are cleared together, since resetting one alone would leave a false difference
// between them. Other contexts are not touched.
void CFrameProgram::ClearCounters(const dma::BufferChannel& channel, uint32_t context) const {
  encoder.Write(channel.produced[context], 0);
  encoder.Write(channel.consumed[context], 0);
}

void CFrameProgram::ClearResultWriteCounters(uint32_t context) const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    ClearCounters(dma::write::LowResResult(i), context);
  }
}

uint32_t CFrameProgram::SourceFormat() const {
  return dma::source::kPacking(EncCommParams.pix_pck) |
         dma::source::kFormatCode(EncCommParams.source_format_code);
}

// Only the picture's origin is in luma samples and gets shifted; the plane's offset is already in
// its own samples. With originX 34, shiftX 1 and offsetX 4, the result is 17 + 4 = 21.
uint32_t CFrameProgram::Origin(const sSourcePlane& plane, uint32_t shiftX, uint32_t shiftY) const {
  const sInputBuffers& input = pPicParams->sInput;
  return dma::source::kOriginX((input.originX >> shiftX) + plane.offsetX) |
         dma::source::kOriginY((input.originY >> shiftY) + plane.offsetY);
}

void CFrameProgram::SourceLuma(const dma::SourceChannel& channel) const {
  const sInputBuffers& input = pPicParams->sInput;
  encoder.Write(channel.address, VEXO_BUFFER(pPicParams->sInput.Y, kAlignment));
  // The compressed layout has a stride of its own, kept with the plane; `strideY` holds for the
  // plain layout only.
  encoder.Write(channel.stride, IsSourceCompressed() ? input.luma.stride : input.strideY);
  encoder.Write(channel.origin, Origin(input.luma, 0, 0));
}

uint32_t CFrameProgram::TileBits(const sSourcePlane& plane) const {
  // Both sides must exceed the limit: 8192x4320 counts as large, while 8192x4096 does not.
  const bool large = EncCommParams.IsHevc() && EncCommParams.idr_period == 1 &&
                     EncCommParams.width > kLargeFrameSide &&
                     EncCommParams.height > kLargeFrameSide;
  return dma::source::kTileFormat(plane.tileFormat) | dma::source::kLossy(plane.lossy) |
         dma::source::kLargeFrame(large);
}

void CFrameProgram::CompressedSource(const dma::SourceChannel& channel, const sSourcePlane& plane,
                                     uint64_t dataBase, uint32_t compression) const {
  encoder.Write(channel.headerAddress, Low32(plane.headerAddress));
  // The offset is added in 64 bits before the sum is cut to its low half. The header address is
  // already complete and takes no base.
  encoder.Write(channel.dataAddress, Low32(dataBase + plane.dataOffset));
  encoder.Write(channel.compression, compression);
}

void CFrameProgram::LrmeSource(uint64_t dataBase) const {
  const sSourcePlane& luma = pPicParams->sInput.luma;
  SourceLuma(dma::read::kLrmeSource);
  if (IsSourceCompressed()) {
    CompressedSource(dma::read::kLrmeSource, luma, dataBase,
                     TileBits(luma) | dma::source::kCompressed(true));
  } else {
    // Clears the compression word, or a plain source that follows a compressed one would still be
    // read as compressed.
    encoder.Write(dma::read::kLrmeSource.compression, 0);
  }
}

void CFrameProgram::LrmeSourceWindows() const {
  // The second window ends at 0x180 + 0xC0 = 0x240, exactly where `LowResReferenceWindows` begins,
  // so neither can grow alone.
  Windows(dma::read::kLrmeSource, dma::Window(0x200, 0xC0), dma::Window(0x180, 0xC0));
}

}  // namespace vexo
