// Starting the H.264 entropy engine on a run: the frame's output, the picture words that the run
// had, the neighbour data of the row above and the pipe's four entropy buffers.
#include "vexo/codec/avc/CAVCController.h"
#include "vexo/codec/transcode_channels.h"
#include "vexo/registers/dma.h"
#include "vexo/registers/transcode.h"

namespace vexo {
namespace {

namespace channels = reg::transcode::avc_channels;
namespace xc = reg::transcode::avc;
using reg::dma::BufferChannel;
using namespace transcode_channels;

// Sizes the window table and bounds both loops over the entropy channels, so the three stay in
// step.
constexpr uint32_t kEntropyInputs = 4;
// The row's total is rounded up to 64 bytes when the channels are armed: 45 macroblocks take 2520
// bytes and get 2560.
constexpr uint32_t kNeighbourBytesPerMb = 56;

// SetTranscode writes these again for every run, before it arms the channels they belong to.
constexpr sChannelWindows kWindows[] = {
    {channels::kNeighbourRead, 0x03E00010, 0x02C80004},
    {channels::kOutput, 0x01780010, 0x03570004},
    {channels::kNeighbourWrite, 0x01C00008, 0x03710004},
};
constexpr sChannelWindows kEntropyWindows[kEntropyInputs] = {
    {channels::EntropyInput(0), 0x03400010, 0x029C0004},
    {channels::EntropyInput(1), 0x03500010, 0x02A00004},
    {channels::EntropyInput(2), 0x03600010, 0x02A40004},
    {channels::EntropyInput(3), 0x03700010, 0x02A80004},
};

void EnableClocks(const base::RegisterBlock& encoder) {
  encoder.Write(xc::kClockEnable[0], 1);
  encoder.Write(xc::kClockEnable[1], 1);
}

}  // namespace

// Only the preparation sees the command. SetTranscode takes its input from the members, so it has
// to come second.
void CAVCController::ProcessTranscodeStart(const sEncodeCmd& cmd) {
  Print(" + CAVCController::ProcessTranscodeStart thread:%p contextID %d\n", ThreadId(),
        cmd.info.contextId);
  PrepareTranscodeRun(cmd);
  SetTranscode();
  Print(" - CAVCController::ProcessTranscodeStart\n");
}

// Programs one run from the current transcode context. Clocks come first, then windows, picture
// words and channels, then mode and interrupts; the write to kStart must stay last, since the
// engine works from all that was set before it.
void CAVCController::SetTranscode() {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t context = EncCommParams.transcode_context_id;
  const bool continued = EncCommParams.TranscodeContext().restart;
  Print("+ CAVCController::SetTranscode\n");
  EnableClocks(encoder);

  const uint32_t height = EncCommParams.pic_height_in_mbs;
  const uint32_t first = EncCommParams.encode_row_init;
  // If fewer than six rows would remain after this context's share, the run takes them too. With
  // 68 rows, a start at 0 and a share of 64, the 4 left over are included and rows is 68; with a
  // share of 34 it stays 34.
  uint32_t rows = height - first - EncCommParams.context_height_in_mb < 6
                      ? height - first
                      : EncCommParams.context_height_in_mb;
  // Rounds up to a multiple of four, so 34 becomes 36.
  rows = (rows + 3) & ~3u;
  // A rounded count of 4 is written as 6. The mask keeps bits 17 to 24, so the lowest bit of the
  // count is dropped; that loses nothing, as 6 and the multiples of four are even.
  encoder.Write(xc::kRows, ((rows < 8 ? 6 : rows) << 16) & 0x1FE0000);
  for (const sChannelWindows& windows : kWindows) {
    WriteWindows(windows);
  }
  // The transcode flag turns logging on for this call only; the old setting is put back at the
  // end, so a return added in between would have to restore it too.
  const bool wasVerbose = verbose;
  verbose = wasVerbose || (EncCommParams.verbose & VEXO_VERBOSE_TRANSCODE) != 0;

  // The run's picture words, two to a store.
  for (uint32_t j = 0; j < xc::kPictureWordCount / 2; ++j) {
    // The even word goes in the low half and the odd one in the high half, so on a little-endian
    // bus each lands at its own offset.
    encoder.Write(base::Register64{xc::kPictureWords[2 * j].offset},
                  uint64_t{pictureWords[context][2 * j + 1]} << 32 | pictureWords[context][2 * j]);
  }
  SetTranscodeNeighbours(continued);
  SetTranscodeEntropyInputs();

  Print("AVC:: curr_bitstream_addr_dst:%08x\n", EncCommParams.curr_bitstream_addr_dst);
  const BufferChannel output{channels::kOutput};
  // Cleared on every run, before the output channel is armed with its new address and room.
  encoder.Write(output.outputState, 0);
  VRM_ASSERT_TEXT(EncCommParams.curr_bitstream_addr_dst != 0,
                  "EncCommParams.curr_bitstream_addr_dst != 0");
  // A later run of the frame writes behind the earlier ones, into what is left of the buffer.
  ArmBuffer(channels::kOutput, EncCommParams.curr_bitstream_addr_dst, OutputRoom());
  const bool cabac = avc_pps.entropy_coding_mode_flag != 0;
  // The neighbour channels were set up above whatever the coding mode, so their run bits have to
  // be cleared after that call, not before.
  if (!cabac) {
    // CAVLC needs no neighbour data.
    for (uint64_t at : {channels::kNeighbourRead, channels::kNeighbourWrite}) {
      encoder.ClearBits(BufferChannel{at}.control, reg::dma::kRun);
    }
  }
  Print("AVC:: enc_params->entropy_coding_mode %d\n", avc_pps.entropy_coding_mode_flag);
  // Works on the channels that SetTranscodeEntropyInputs has armed, so it can't move ahead of that
  // call.
  for (uint32_t i = 0; i < kEntropyInputs; ++i) {
    TrimConsumed(channels::EntropyInput(i), context);
  }
  // Enabled ahead of the start, so that even a very short run can't finish before its interrupt is
  // on.
  encoder.SetBits(reg::common::kInterruptEnable, reg::common::kAvcTranscodeDone);
  encoder.Write(xc::kMode, xc::kCabac(cabac) | xc::kEnable);
  encoder.SetBits(xc::kInterruptEnable, reg::transcode::kPositionsReady);
  if (!EncCommParams.fastSimFlags.for_fastSim) {
    EnableClocks(encoder);
  }
  // The context's low bit is in place before bit 0 is set.
  encoder.Update(reg::common::kAvcTranscodeRun, base::Field{1}, context & 1);
  encoder.SetBits(reg::common::kAvcTranscodeRun, base::Bit(0));
  encoder.Write(xc::kStart, reg::kGo);
  Print("AVC:: Transcode SourceGo.all %d\n", reg::kGo);
  verbose = wasVerbose;
  Print("- CAVCController::SetTranscode\n");
}

// Both channels get the same byte count and row width. The address read from must be set and
// aligned to 64 bytes.
void CAVCController::SetTranscodeNeighbours(bool continued) {
  VRM_ASSERT_TEXT(EncCommParams.encoder_addr_src_nbr_data != 0,
                  "EncCommParams.encoder_addr_src_nbr_data != 0");
  VRM_ASSERT_TEXT((EncCommParams.encoder_addr_src_nbr_data & 63) == 0,
                  "(EncCommParams.encoder_addr_src_nbr_data & 63) == 0");
  const uint32_t width = EncCommParams.pic_width_in_mbs;
  const uint32_t bytes = (width * kNeighbourBytesPerMb + 63) & ~63u;
  ArmNeighbourChannel(channels::kNeighbourRead, EncCommParams.encoder_addr_src_nbr_data, bytes,
                      continued, width << 6);
  ArmNeighbourChannel(channels::kNeighbourWrite, EncCommParams.encoder_addr_dst_nbr_data, bytes,
                      continued, width << 6);
}

// Each input has one buffer per context, and its address and size are picked by the same pair of
// indices. An address must be non-zero and aligned to 64 bytes.
void CAVCController::SetTranscodeEntropyInputs() {
  const uint32_t context = EncCommParams.transcode_context_id;
  for (const sChannelWindows& windows : kEntropyWindows) {
    WriteWindows(windows);
  }
  for (uint32_t i = 0; i < kEntropyInputs; ++i) {
    const uint32_t address = EncCommParams.encoder_addr_entropy[i][context];
    Print("AVC:: encoder_addr_entropy[%d][%d]:%08x\n", i, context, address);
    VRM_ASSERT_TEXT(
        address != 0,
        "EncCommParams.encoder_addr_entropy[i][EncCommParams.transcode_context_id] != 0");
    VRM_ASSERT_TEXT((address & 63) == 0,
                    "(EncCommParams.encoder_addr_entropy[i][EncCommParams.transcode_context_id] & "
                    "63) == 0");
    ArmBuffer(channels::EntropyInput(i), address, EncCommParams.p_apsCavlcSize[i][context]);
  }
}

}  // namespace vexo
