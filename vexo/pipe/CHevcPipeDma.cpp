/*
 * Programs the DMA channels that one HEVC run of the pipe reads and writes, from references and
 * source to reconstruction, entropy data and the records kept between runs. The constructor
 * condenses the common and sequence parameters into a layout, from which the shared base methods
 * take their sizes and offsets. ResetSlots puts idle values into the per-slot controls in
 * EncCommParams, which Reference and FinishReferences read back later, so the frame's own values
 * have to be filled in between. Inputs and Outputs gather the private steps for the remaining
 * channels. A reduced run skips part of the writes and leaves those registers as they were.
 */
#include "vexo/pipe/CHevcPipeDma.h"

#include "vexo/registers/motion.h"
#include "vexo/utils/buffer_check.h"

namespace vexo {
namespace {

using base::Low32;
namespace dma = reg::dma;
using dma::Window;

// One record stands for a 32x32 block. Both the buffer size and the offset where a continued run
// resumes are built from it.
constexpr uint32_t kColocatedRecordBytes = 32;

/// A picture of no more rows than the pipe works on at once has no row above to remember.
constexpr uint32_t kRowsInPipe = 4;

// Indexed by the result's place within its slot, so the slots share these two names.
constexpr const char* kResultNames[] = {"EncCommParams.low_res_results_addr[idx*2+0]",
                                        "EncCommParams.low_res_results_addr[idx*2+1]"};

// Block counts are in units of two by two macroblocks. A picture of 120 by 68 macroblocks has 60
// columns and 2040 blocks; starting at macroblock row 8, blocksDone is 60 * 4 = 240.
sPipeLayout HevcLayout(const sCommonParams& params, const HEVC_SEQUENCE_HEADER_PARAMS& sps) {
  const uint32_t columns = params.pic_width_in_mbs / 2;
  // Counted in macroblock rows, hence the halvings below. With 60 coding tree units across and row
  // 8, the co-located offset is 32 * (240 - 2) = 7616 bytes. At row 0 the subtraction wraps round,
  // which is why the layout picks 0 there.
  const uint32_t row = params.encode_row_init;
  // Rounded up, so a partly filled last column still counts. A width of 1920 gives 60 columns, a
  // plain luma stride of 30720 and 120 chroma columns.
  const uint32_t hostColumns = base::DivideRoundingUp(params.width, 32);

  // A run that continues a frame starts two records early; the pipe-done stage sorts the seam.
  const uint32_t colocatedDone = kColocatedRecordBytes * (sps.picWidthInCtbsY * (row / 2) - 2);
  // mbRowsLeftOver selects an entry of the last-tile table in CompressedReconLuma: a height of
  // 1080 has 67 whole macroblock rows and leaves 3.
  return {.lumaDepth = sps.bit_depth_luma_minus8 + 8,
          .alignment = 128,
          .blocks = columns * (params.pic_height_in_mbs / 2),
          .blocksDone = columns * ((row + 1) / 2),
          .plainLumaStride = 512 * hostColumns,
          .chromaColumns = 2 * hostColumns,
          .mbRowsLeftOver = (params.height >> 4) % 4,
          .neighbourInfoPitch = CHevcPipeDma::kNeighbourInfoBytes * sps.picWidthInCtbsY,
          .neighbourPixelsPitch = params.chroma_nbr_factor * sps.picWidthInCtbsY,
          .neighboursWrap = false,
          .colocatedBytes = CHevcPipeDma::ColocatedBytes(params.codedWidth, params.codedHeight),
          .coloDataContextOffset = row != 0 ? colocatedDone : 0,
          .overrideBytes = 0x1A0,
          .hintBytes = 0x20,
          .statsBytes = 0x270,
          .firmwareDataRounding = 64};
}

}  // namespace

// The blocks done and the co-located offset are fixed here from encode_row_init, so that parameter
// must hold this run's starting row before the object is built.
CHevcPipeDma::CHevcPipeDma(const sProgramInputs& inputs, const HEVC_SEQUENCE_HEADER_PARAMS& sps,
                           bool reduced)
    : CPipeDma(inputs, HevcLayout(inputs.EncCommParams, sps), reduced) {}

// Each dimension is rounded to the nearest multiple of 32, so a remainder below 16 gets no record.
// For 1920x1080 that is 60 * 34 = 2040 records, or 65280 bytes before alignment.
uint32_t CHevcPipeDma::ColocatedBytes(uint32_t codedWidth, uint32_t codedHeight) {
  const uint32_t records = (codedWidth + 16) / 32 * ((codedHeight + 16) / 32);
  return base::AlignUp(kColocatedRecordBytes * records, kAlignment);
}

// Static, so it takes the register block from Encoder() and needs no frame parameters.
void CHevcPipeDma::Preset(bool compressedLayout) {
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    if (compressedLayout) {
      encoder.Write(dma::read::ReferenceLuma(slot).headerWindow, dma::kHeaderWindow);
    }
    encoder.Write(dma::read::ReferenceChromaLsb(slot).secondWindow, dma::kChromaLsbWindows[slot]);
  }
  // These take window positions from 0 up. FrameWindows continues the numbering behind them for
  // HEVC, so the two sets do not share a position.
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    encoder.Write(dma::write::AvcEntropy(i).firstWindow, dma::EntropyFirstWindow(i));
    encoder.Write(dma::write::AvcEntropy(i).secondWindow, dma::EntropySecondWindow(i));
  }
}

// Although const, this changes EncCommParams. Calling it after the frame's slot controls are
// filled in would put them back to idle.
void CHevcPipeDma::ResetSlots() const {
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    // A reduced run keeps the mapping and the stored controls, and resets only the layout
    // register.
    if (!reduced_) {
      uMeRefIdxMapping& mapping = EncCommParams.MERefIdxMapping[slot];
      // The window lives inside the word that is cleared next, so it is saved first and put back
      // afterwards. Without global motion it becomes 0.
      const uint32_t window = EncCommParams.bGlobalMotion ? mapping.f.Window : 0;
      mapping.all = 0;
      mapping.f.Window = window;
      EncCommParams.refLumaDmaCtrl[slot] = dma::kIdle | dma::kLumaReference;
      EncCommParams.refLowResDmaCtrl[slot] = dma::kIdle;
      EncCommParams.refChromaDmaCtrl[slot] = dma::kIdle;
    }
    // CompressedReference later rewrites this with the compression bits for a slot that is in use.
    encoder.Write(dma::read::ReferenceLuma(slot).layout, dma::layout::kReference);
  }
}

void CHevcPipeDma::Results() const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    const uint32_t low_res_results_addr = EncCommParams.low_res_results_addr[i];
    trace.Print("HEVC COMMON:: low_res_results_addr[%d]:%08x\n", i, low_res_results_addr);
    // Serves the reader and, when the LRME is part of this run, the writer of the same buffer.
    const auto program = [&](const dma::BufferChannel& channel) {
      // A zero address leaves the address register as it was, while the size is still programmed.
      // SlotResults checks the address once a slot really uses the buffer.
      if (low_res_results_addr != 0) {
        encoder.Write(channel.address, VEXO_BUFFER(low_res_results_addr, kAlignment));
      }
      Control(channel.size, LowResResultBytes(EncCommParams));
    };
    program(dma::read::LowResResult(i));
    if (WithLrme()) {
      program(dma::write::LowResResult(i));
      Control(dma::write::LowResResult(i).outputState, 0);
    }
  }
}

void CHevcPipeDma::LumaReference(const sSlotReference& reference, uint32_t control) const {
  const dma::LumaReferenceChannel channel = dma::read::ReferenceLuma(reference.slot);
  Control(channel.control, control);
  if (EncCommParams.bCompressedLayout) {
    if (IsDeep()) {
      // The value is dropped because CompressedReference writes this address itself, as that of
      // the header. The macro stands here for its check.
      VEXO_NAMED_BUFFER(Planes(reference.list).Y_LSB[reference.entry], kAlignment,
                        Names(reference.list).Y_LSB);
    }
    CompressedReference(reference, dma::layout::kDefaultCompression);
    return;
  }
  encoder.Write(channel.plainAddress,
                VEXO_NAMED_BUFFER(Planes(reference.list).Y_MSB[reference.entry], kAlignment,
                                  Names(reference.list).Y_MSB));
  encoder.Write(channel.stride, layout_.plainLumaStride);
}

// Luma's extension plane is checked but no channel is programmed for it here. The chroma one gets
// its address and stride, and FinishReferences writes its control.
void CHevcPipeDma::ExtensionReference(const sSlotReference& reference) const {
  const sReferenceList& planes = Planes(reference.list);
  const sPlaneNames& names = Names(reference.list);
  VEXO_NAMED_BUFFER(planes.Y_LSB[reference.entry], kAlignment, names.Y_LSB);
  if (HasChroma()) {
    Buffer(dma::read::ReferenceChromaLsb(reference.slot),
           VEXO_NAMED_BUFFER(planes.UV_LSB[reference.entry], kAlignment, names.UV_LSB),
           ChromaLsbStride());
  }
}

// With two results to a slot, slot 1 starts results 2 and 3.
void CHevcPipeDma::SlotResults(uint32_t slot) const {
  for (uint32_t i = 0; i < kResultsPerSlot; ++i) {
    const uint32_t index = kResultsPerSlot * slot + i;
    // Results programs the address; only the check is wanted here.
    VEXO_NAMED_BUFFER(EncCommParams.low_res_results_addr[index], kAlignment, kResultNames[i]);
    Control(dma::read::LowResResult(index).control, dma::kRunning);
    if (WithLrme()) {
      Control(dma::write::LowResResult(index).control, dma::kRunning);
    }
  }
}

// The control values come from EncCommParams, so the slot's entries must be filled in before this
// call.
void CHevcPipeDma::Reference(const sSlotReference& reference) const {
  const uint32_t slot = reference.slot;
  PrintReference(reference);
  LumaReference(reference, LumaReferenceControl(slot));
  if (HasChroma()) {
    Control(dma::read::ReferenceChroma(slot).control, EncCommParams.refChromaDmaCtrl[slot]);
    ChromaReference(reference);
  }
  if (IsDeep()) {
    ExtensionReference(reference);
  }
  if (WithLrme()) {
    if (!reduced_) {
      LowResReferenceControl(slot);
    }
    LowResReference(reference);
  }
  // Only luma is repeated for the twin, and it gets the control value of the original slot.
  if (reference.list == kList0 && UsesTwinSlots()) {
    LumaReference(reference.Twin(), LumaReferenceControl(slot));
  }
  SlotResults(slot);
}

void CHevcPipeDma::FinishReferences(uint32_t references) const {
  // The test on `references` does not change inside the loop, so the body runs only for a frame
  // without any. No slot has started the result channels then, and they get a control of 0 along
  // with their usual size.
  for (uint32_t i = 0; i < kLowResResultBuffers && references == 0; ++i) {
    encoder.Write(dma::read::LowResResult(i).control, 0);
    encoder.Write(dma::read::LowResResult(i).size, LowResResultBytes(EncCommParams));
  }
  if (HasChroma() && IsDeep()) {
    // Written whatever the number of references. In a full run, a slot that was not filled in
    // still holds the idle value from ResetSlots.
    for (const uint32_t slot : {0, 1}) {
      encoder.Write(dma::read::ReferenceChromaLsb(slot).control,
                    EncCommParams.refChromaDmaCtrl[slot]);
    }
  }
}

void CHevcPipeDma::Source() const {
  namespace source = dma::source;
  const sInputBuffers& input = pPicParams->sInput;
  trace.Print("HEVC COMMON:: encoder_addr_src_luma:%08x\n", Low32(input.Y));
  trace.Print("HEVC COMMON:: encoder_addr_src_chroma:%08x\n", Low32(input.UV));
  trace.Print("HEVC COMMON:: stride_source_luma:%d, stride_source_chroma:%d\n", input.strideY,
              input.strideUV);
  // Sets addresses, strides and formats for both layouts; a compressed source then adds its header
  // and tile settings on top.
  SourcePlanes();
  if (IsSourceCompressed()) {
    CompressedSource(
        dma::read::kSourceLuma, input.luma, input.luma.headerAddress,
        TileBits(input.luma) | source::kCompressionDefault | source::kCompressed(true));
    // Monochrome input still has this channel programmed, but with the compressed flag off.
    CompressedSource(dma::read::kSourceChroma, input.chroma, input.chroma.headerAddress,
                     TileBits(input.chroma) | source::kCompressionDefault |
                         source::kCompressed(EncCommParams.input_chroma_format != kChroma400));
  }
  // The LRME reads the source through a channel of its own, with the fetch mode and format that
  // SourcePlanes gives to luma.
  if (WithLrme()) {
    const dma::SourceChannel& channel = dma::read::kLrmeSource;
    Control(channel.fetchMode, source::kLumaFetchMode.Get(EncCommParams.lrmeFetchMode));
    Control(channel.format, SourceFormat());
    LrmeSource(input.luma.headerAddress);
  }
}

void CHevcPipeDma::Inputs() const {
  Source();
  // FirmwareData and BlockStats return false without having touched their channel. It is idled
  // here, or it would keep what an earlier run had set.
  if (!FirmwareData()) {
    IdleFirmwareData();
  }
  if (!BlockStats()) {
    IdleChannel(dma::write::kBlockStats, dma::kIdle);
  }
}

void CHevcPipeDma::NoReconstruction(uint32_t compression) const {
  if (EncCommParams.bCompressedLayout) {
    encoder.Write(dma::write::kReconLuma.layout,
                  dma::layout::Compressed(compression | EncCommParams.compressionParam));
  }
  // Unlike ReconLuma, this leaves out kRunning, so only the attribute remains in the control
  // register.
  encoder.Write(dma::write::kReconLuma.control, dma::kAttribute(attributes.configAttributeB));
  if (HasChroma()) {
    encoder.Write(dma::write::kReconChroma.control, 0);
  }
}

void CHevcPipeDma::Reconstruction() const {
  const dma::BufferChannel& extension = dma::write::kReconChromaLsb;
  ReconLuma();
  if (HasChroma()) {
    Buffer(dma::write::kReconChroma, VEXO_BUFFER(pPicParams->sRecon.UV_MSB, ReconAlignment()),
           ChromaStride());
    Control(dma::write::kReconChroma.control, dma::kRunning);
    // The extension's windows are set whenever there is chroma, even if the channel itself is
    // idled just below.
    Control(extension.firstWindow, Window(0xE8, 0x28));
    Control(extension.secondWindow, Window(0x31E, 0x1E));
  }
  if (!IsDeep()) {
    encoder.Write(extension.control, dma::kIdle);
    return;
  }
  // No channel is programmed for the luma extension here, so the address is checked and dropped.
  VEXO_BUFFER(pPicParams->sRecon.Y_LSB, ReconAlignment());
  if (HasChroma()) {
    Buffer(extension, VEXO_BUFFER(pPicParams->sRecon.UV_LSB, ReconAlignment()), ChromaLsbStride());
    encoder.Write(extension.control, dma::kRunning);
  }
}

// `read` governs the input only; the output is programmed in both cases.
void CHevcPipeDma::Colocated(bool read) const {
  const dma::BufferChannel& channel = dma::read::kColocated;
  const uint32_t offset = layout_.coloDataContextOffset;
  const uint64_t buffer = pPicParams->sRef.Colocated_L1[0];
  trace.Print("HEVC COMMON:: encoder_addr_src_colo:%08x\n", Low32(buffer));
  if (read) {
    // The channel runs even without a buffer; the motion estimator is told to ignore it.
    Buffer(channel, buffer != 0 ? ColocatedInput(offset) : offset, layout_.colocatedBytes - offset);
    Control(channel.control, dma::kRunning);
    Control(reg::me::kColocated, reg::me::kColocatedPresent(buffer != 0));
  } else {
    encoder.Write(channel.control, reduced_ ? 0 : dma::kIdle);
  }
  ColocatedOutput();
}

void CHevcPipeDma::FrameWindows() const {
  for (uint32_t i = 0; i < kEntropyChannels; ++i) {
    const uint32_t position = kEntropyBuffers + i;  // behind those of H.264
    Windows(dma::write::HevcEntropy(i), dma::EntropyFirstWindow(position),
            dma::EntropySecondWindow(position));
  }
  LrmeSourceWindows();
  ReconLumaWindows();
  ChromaReferenceWindows(reg::kReferenceSlots);
  ResultReadWindows();
  // Results are read whichever stage produced them, but low-resolution references and result
  // writers concern this run only when the LRME is part of it.
  if (WithLrme()) {
    LowResReferenceWindows();
    ResultWriteWindows();
  }
}

void CHevcPipeDma::Entropy() const {
  // HEVC fills the first two entropy buffers, although its windows are numbered behind those of
  // H.264.
  for (uint32_t i = 0; i < kEntropyChannels; ++i) {
    const dma::BufferChannel channel = dma::write::HevcEntropy(i);
    Control(channel.entropyState, 0);
    EntropyBuffer(channel, i);
    ClearCounters(channel, Context());
    // The reading side holds its own count of produced data, which must not survive from the
    // context's previous run.
    encoder.Write(dma::read::HevcEntropy(i).produced[Context()], 0);
  }
}

void CHevcPipeDma::Outputs(bool colocated) const {
  PrintReconstruction();
  // A large intra stream gets no reconstruction. In a reduced run its reconstruction registers are
  // not written at all.
  if (!EncCommParams.bLargeIntraMode) {
    Reconstruction();
  } else if (!reduced_) {
    NoReconstruction(dma::layout::kDefaultCompression);
  }
  if (WithLrme()) {
    trace.Print("HEVC COMMON:: low_res_scaled_luma_addr :%08x\n",
                Low32(pPicParams->sLowResOutput.LowResSrcLumaScaled));
    ScaledSource();
    if (!reduced_ && !EncCommParams.bLargeIntraMode) {
      ScaledSourceControl(true);
    }
  }
  Colocated(colocated);
  if (!reduced_) {
    FrameWindows();
  }
  // A picture 4 macroblocks high gets control 0 and one of 5 gets kRunning. Addresses and sizes
  // are programmed either way.
  Neighbours(EncCommParams.pic_height_in_mbs > kRowsInPipe ? dma::kRunning : 0);
  Entropy();
  ResultCounters();
  if (WithLrme()) {
    ClearResultWriteCounters(Context());
  }
}

}  // namespace vexo
