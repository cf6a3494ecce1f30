// The encoder model, driven through its registers the way the firmware drives it, with the
// parameter sets and slice headers made here. A decoder must give back every picture exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/devices/vexo_encoder/coding/bit_writer.h"
#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/devices/vexo_encoder/vexo_encoder.h"
#include "vexo/registers/avc.h"
#include "vexo/registers/dma.h"
#include "vexo/registers/hevc.h"
#include "vexo/registers/mcpu.h"
#include "vexo/registers/motion.h"
#include "vexo/registers/transcode.h"

namespace sim {
namespace {

namespace reg = vexo::reg;
namespace common = reg::common;
namespace dma = reg::dma;
namespace transcode = reg::transcode;
namespace mcpu = reg::mcpu;

/// An 8-bit 4:2:0 picture, planar as a decoder writes it: a gradient and a square that moves.
struct Picture {
  // Both must be even, because each chroma plane takes half of them with integer division.
  uint32_t width, height;
  std::vector<uint8_t> bytes;

  static Picture Pattern(uint32_t width, uint32_t height, uint32_t frame) {
    // Half as many bytes again as the luma has samples: 192x128 gives 24576 + 2 * 6144 = 36864.
    Picture picture{width, height, std::vector<uint8_t>(width * height * 3 / 2)};
    for (uint32_t plane = 0; plane < 3; ++plane) {
      const uint32_t shift = plane == 0 ? 0 : 1;
      for (uint32_t y = 0; y < height >> shift; ++y) {
        for (uint32_t x = 0; x < width >> shift; ++x) {
          // The square moves 40 luma samples a frame and is halved with the plane: in frame 2 it
          // covers luma columns 80 to 103 and chroma columns 40 to 51. The background doesn't
          // depend on the frame, so blocks that the square neither leaves nor enters repeat
          // exactly and can be skipped.
          const uint32_t square = 40 * frame >> shift;
          const bool inSquare = x >= square && x < square + (24u >> shift) && y < (40u >> shift);
          picture.At(plane, x, y) =
              inSquare ? 235 - 40 * plane : static_cast<uint8_t>((x * 3 + y * 5 + 60 * plane));
        }
      }
    }
    return picture;
  }
  uint8_t& At(uint32_t plane, uint32_t x, uint32_t y) {
    // The chroma planes follow the luma without gaps, a quarter of its size each: at 200x130,
    // plane 1 starts at 26000 and plane 2 at 32500.
    const uint32_t luma = width * height;
    return plane == 0 ? bytes[y * width + x]
                      : bytes[luma + (plane - 1) * luma / 4 + y * (width / 2) + x];
  }
};

// A failed decode is reported with the decoder's log but doesn't stop the test, so the caller
// still compares whatever pictures came back.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, const char* format) {
  const DecodeResult result = DecodeStream(stream, format);
  EXPECT_TRUE(result.ok) << result.log;
  return result.pictures;
}

// The header bytes go in as they are and only the payload is escaped, so rbsp must hold unescaped
// bits that are already closed to a whole byte.
void AppendNal(std::vector<uint8_t>& stream, std::initializer_list<uint8_t> header,
               const BitWriter& rbsp) {
  stream.insert(stream.end(), {0, 0, 0, 1});
  stream.insert(stream.end(), header);
  AppendEscaped(stream, rbsp.bytes());
}

// Bit i moves to bit 7 - i, so 0x65 becomes 0xA6. Bits above the low eight are dropped.
uint8_t Reversed(uint32_t byte) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    out |= ((byte >> i) & 1) << (7 - i);
  }
  return out;
}

/// What a frame is: its type, and the frames it predicts from.
struct Frame {
  uint32_t number;     // in display order
  uint32_t sliceType;  // 0 P, 1 B, 2 I
  // These index the recons that EncodeAll collects, not display numbers: with the order I0 P2 B1,
  // index 1 is P2. A negative index leaves that list without a reference.
  int list0 = -1;      // the index in coding order of each list's first reference
  int list1 = -1;
  bool reference = true;
};

/// Plays the firmware and the host: buffers, the frame's registers, the pipe's micro-CPU start,
/// the transcode start, and the interrupts that come back.
class Rig {
 public:
  Rig(bool hevc, uint32_t width, uint32_t height) : hevc_(hevc), width_(width), height_(height) {
    // The picture is padded to whole coding blocks, 16 samples for H.264 and 32 for HEVC: 200x130
    // becomes 208x144 in H.264, and 208x136 becomes 224x160 in HEVC. Crop later hides the added
    // samples from the decoder's output.
    const uint32_t block = hevc ? 32 : 16;
    paddedWidth_ = (width + block - 1) / block * block;
    paddedHeight_ = (height + block - 1) / block * block;
  }

  // Declared before the encoder, which is built with a reference to it and has to be destroyed
  // first.
  Chip chip;
  VexoEncoder encoder{chip};

  void Write(base::Register32 reg, uint32_t value) { encoder.Write(reg.offset, 4, value); }
  uint32_t Read(base::Register32 reg) { return static_cast<uint32_t>(encoder.Read(reg.offset, 4)); }

  /// The source, padded with its edges, in NV12.
  uint64_t Source(Picture& picture) {
    const uint64_t address = chip.host_allocator().Allocate(paddedWidth_ * paddedHeight_ * 3 / 2);
    for (uint32_t y = 0; y < paddedHeight_; ++y) {
      for (uint32_t x = 0; x < paddedWidth_; ++x) {
        // Clamping the coordinates repeats the last column and row into the padding. The buffer's
        // stride is therefore the padded width, while the picture's stays its own.
        chip.host_memory().Store<uint8_t>(
            address + y * paddedWidth_ + x,
            picture.At(0, std::min(x, width_ - 1), std::min(y, height_ - 1)));
      }
    }
    const uint64_t chroma = address + paddedWidth_ * paddedHeight_;
    for (uint32_t y = 0; y < paddedHeight_ / 2; ++y) {
      for (uint32_t x = 0; x < paddedWidth_ / 2; ++x) {
        // Each chroma pair lies interleaved, first plane 1 and then plane 2, so a chroma row is as
        // long in bytes as a luma row and shares its stride.
        for (uint32_t c = 0; c < 2; ++c) {
          chip.host_memory().Store<uint8_t>(
              chroma + y * paddedWidth_ + 2 * x + c,
              picture.At(1 + c, std::min(x, width_ / 2 - 1), std::min(y, height_ / 2 - 1)));
        }
      }
    }
    return address;
  }

  // Points a slot at the recon of an earlier frame. The address, stride and chroma offset must
  // agree with what Encode programmed when that recon was written.
  void Reference(uint32_t slot, uint32_t list, uint64_t picture) {
    Write(common::kReference[slot], reg::reference_word::kInUse | list);
    const dma::LumaReferenceChannel luma = dma::read::ReferenceLuma(slot);
    Write(luma.compressedAddress, static_cast<uint32_t>(picture));
    Write(luma.stride, paddedWidth_);
    Write(luma.layout, 0x02000503);
    Write(dma::read::ReferenceChroma(slot).address,
          static_cast<uint32_t>(picture + paddedWidth_ * paddedHeight_));
  }

  /// Runs the pipe and the transcode of one frame in one run, the transcode started before the
  /// pipe has finished, and waits for the transcode to finish.
  void Encode(const Frame& frame, uint64_t source, uint64_t recon,
              const std::vector<uint64_t>& recons, const std::array<uint8_t, 256>& sliceMap,
              uint32_t context) {
    // Picture sizes count 16-sample units for both codecs, even though HEVC pads to 32.
    const uint32_t wm = paddedWidth_ / 16, hm = paddedHeight_ / 16;
    Write(common::kFrameConfig,
          reg::frame_config::kHevc(hevc_) | reg::frame_config::kSliceType(frame.sliceType));
    Write(common::kPictureSize, reg::picture_size::kWidth(wm) | reg::picture_size::kHeight(hm));
    Write(common::kPipeFirstRow, 0);
    // The row count is rounded up to even while the picture size keeps the true height: 130 lines
    // pad to 144, which is 9 rows, and 10 is written here.
    Write(common::kPipeRows, (hm + 1) & ~1u);  // heights are even
    if (hevc_) {
      Write(reg::hevc::picture::kQp, 30);
    } else {
      Write(reg::avc::picture::kSlice, reg::avc::picture::kQp(30));
    }
    Write(dma::read::kSourceLuma.address, static_cast<uint32_t>(source));
    Write(dma::read::kSourceLuma.stride, paddedWidth_);
    Write(dma::read::kSourceChroma.address,
          static_cast<uint32_t>(source + paddedWidth_ * paddedHeight_));
    Write(dma::read::kSourceChroma.stride, paddedWidth_);
    const dma::LumaReconChannel out = dma::write::kReconLuma;
    Write(out.compressedAddress, static_cast<uint32_t>(recon));
    Write(out.stride, paddedWidth_);
    Write(out.layout, 0x503);
    Write(dma::write::kReconChroma.address,
          static_cast<uint32_t>(recon + paddedWidth_ * paddedHeight_));
    // Registers keep their values between frames, so the slots are emptied first. Otherwise P3,
    // which uses slot 0 alone, would still find the second reference of the B frame in slot 1.
    for (uint32_t slot = 0; slot < 4; ++slot) {
      Write(common::kReference[slot], 0);
    }
    if (frame.list0 >= 0) {
      Reference(0, 0, recons[frame.list0]);
    }
    if (frame.list1 >= 0) {
      Reference(1, 1, recons[frame.list1]);
    }
    // Four map entries go into each word, the first in the low byte, behind the first data word.
    // An entry stands for one row of coding blocks, 16 lines in H.264 and 32 in HEVC.
    for (uint32_t i = 0; i < 256; i += 4) {
      Write(mcpu::kUnits[mcpu::kMbInput].Data(4 + i),
            sliceMap[i] | sliceMap[i + 1] << 8 | sliceMap[i + 2] << 16 | sliceMap[i + 3] << 24);
    }
    // The H.264 slice header has to be in place before the micro-CPU is set running. HEVC headers
    // are built by the host after the transcode, since they need the sizes of the coded rows.
    if (!hevc_) {
      WriteAvcHeader(frame);
    }
    Write(common::kPipeRun, common::kRun | common::kPipeContext(context) | common::kWithoutLrme(1));
    // The pipe waits for the last micro-CPU of its codec, so this write, not the one before it,
    // sets the frame going.
    Write(mcpu::kUnits[hevc_ ? mcpu::kSeb5 : mcpu::kCavlc].control, mcpu::kRun);
    if (hevc_) {
      StartHevcTranscode(frame, context);
    } else {
      StartAvcTranscode(context);
    }
    // The transcode starters have already waited for this bit and leave it up, so this wait ends
    // at once. The check after it makes sure that the pipe reported its end as well.
    const uint32_t done = hevc_ ? common::kHevcTranscodeDone : common::kAvcTranscodeDone;
    chip.RunUntil(
        "the transcode", [&] { return (Read(common::kInterruptStatus) & done) != 0; },
        10 * kMillisecond);
    EXPECT_NE(
        Read(common::kInterruptStatus) & (hevc_ ? common::kHevcPipeDone : common::kAvcPipeDone),
        0u);
    // Acknowledged only after both checks. A done bit left up would satisfy the next frame's wait
    // before its data was there.
    Write(common::kInterruptStatus, ~0u);
  }

  // These go into the parameter sets, so they must be set before EncodeAll is called.
  bool cabac = false;
  bool wavefronts = false;
  std::vector<uint8_t> stream;

  /// The window of the padded picture that is shown, in chroma samples.
  void Crop(BitWriter& sps) const {
    const bool crop = paddedWidth_ != width_ || paddedHeight_ != height_;
    sps.U(crop, 1);
    if (crop) {
      // Left, right, top and bottom, in the order both standards use. The units are two luma
      // samples: 200x130 in 208x144 gives 0, 4, 0, 7.
      for (const uint32_t offset :
           {0u, (paddedWidth_ - width_) / 2, 0u, (paddedHeight_ - height_) / 2}) {
        sps.Ue(offset);
      }
    }
  }

  // H.264 -------------------------------------------------------------------------------------

  void AvcParameterSets() {
    BitWriter sps;
    sps.U(77, 8);  // Main
    sps.U(0, 8);
    sps.U(40, 8);
    sps.Ue(0);
    sps.Ue(4);  // frame_num: 8 bits
    sps.Ue(0);
    sps.Ue(4);  // pic_order_cnt_lsb: 8 bits
    // Two reference frames, enough for the B frame, which needs I0 and P2 at once.
    sps.Ue(2);
    sps.U(0, 1);
    sps.Ue(paddedWidth_ / 16 - 1);
    sps.Ue(paddedHeight_ / 16 - 1);
    sps.U(1, 1);  // frame_mbs_only_flag
    sps.U(1, 1);
    Crop(sps);
    sps.U(1, 1);  // vui: only the bitstream restriction, for the reordering
    // Eight absent parts of the vui, one flag each; the bit after them announces the restriction.
    sps.U(0, 8);
    sps.U(1, 1);
    sps.U(1, 1);
    sps.Ue(0);
    sps.Ue(0);
    sps.Ue(16);
    sps.Ue(16);
    // One frame may precede another in the stream and follow it on display, as P2 does with B1,
    // and two frames are buffered. With these limits stated, the decoder needn't assume a deeper
    // reordering.
    sps.Ue(1);
    sps.Ue(2);
    sps.TrailingBits();
    AppendNal(stream, {0x67}, sps);
    BitWriter pps;
    pps.Ue(0);
    pps.Ue(0);
    pps.U(cabac, 1);
    pps.U(0, 1);
    pps.Ue(0);
    // One active reference for each list by default, which is why the slice headers never override
    // the number.
    pps.Ue(0);
    pps.Ue(0);
    pps.U(0, 3);
    pps.Ue(0);  // pic_init_qp_minus26, as se(v)
    pps.Ue(0);
    pps.Ue(0);
    pps.U(1, 1);  // deblocking_filter_control_present_flag
    pps.U(0, 2);
    pps.TrailingBits();
    AppendNal(stream, {0x68}, pps);
  }

  void WriteAvcHeader(const Frame& frame) {
    BitWriter header;
    const bool idr = frame.number == 0;
    // The header starts at the slice type. H.264 puts the slice's first macroblock before it, but
    // that differs between the slices of a frame and this one header serves them all. The type
    // numbers of Frame are those of H.264, so they go in unchanged.
    header.Ue(frame.sliceType);
    header.Ue(0);
    // This counts the reference frames coded before: I0 P2 B1 P3 get 0, 1, 2, 2, because B1 is no
    // reference and doesn't advance it. The field's width must match the 8 bits given in the
    // sequence parameter set.
    header.U(frameNum_, 8);
    if (idr) {
      header.Ue(0);
    }
    // The order count goes up by two for each frame, so 8 bits hold it without wrapping up to
    // frame 127.
    header.U(2 * frame.number, 8);
    if (frame.sliceType == 1) {
      header.U(1, 1);  // direct_spatial_mv_pred_flag
    }
    if (frame.sliceType != 2) {
      header.U(0, 1);  // num_ref_idx_active_override_flag
      header.U(0, 1);  // ref_pic_list_modification_flag_l0
      if (frame.sliceType == 1) {
        header.U(0, 1);
      }
    }
    // Reference marking is present only in reference frames: two flags in an IDR picture, one
    // otherwise. It has to agree with the NAL byte below.
    if (frame.reference) {
      header.U(0, idr ? 2 : 1);
    }
    if (cabac && frame.sliceType != 2) {
      header.Ue(0);  // cabac_init_idc
    }
    // As se(v), a positive n is coded as 2n - 1, so 4 becomes 7. Added to the initial 26 this
    // gives 30, the QP written to the picture's registers.
    header.Ue(2 * 4 - 1);  // slice_qp_delta 4, as se(v)
    header.Ue(1);          // disable_deblocking_filter_idc
    if (frame.reference) {
      ++frameNum_;
    }
    // For the CAVLC micro-CPU: the NAL byte, the length, the bytes; their bits reversed.
    const uint32_t nal = (frame.reference ? 0x60 : 0) | (idr ? 5 : 1);
    const mcpu::Unit& unit = mcpu::kUnits[mcpu::kCavlc];
    Write(unit.Data(0), Reversed(nal));
    Write(unit.Data(4), static_cast<uint32_t>(header.bits()));
    std::vector<uint8_t> bytes = header.bytes();
    // Padding to the 16 words of the data area keeps the loop's reads in range and overwrites what
    // a longer header left there.
    bytes.resize(64);
    for (uint32_t i = 0; i < 64; i += 4) {
      // With the first byte lowest and each byte's bits reversed, bit 0 of the first word is the
      // first bit of the header.
      Write(unit.Data(8 + i), Reversed(bytes[i]) | Reversed(bytes[i + 1]) << 8 |
                                  Reversed(bytes[i + 2]) << 16 | Reversed(bytes[i + 3]) << 24);
    }
  }

  void StartAvcTranscode(uint32_t context) {
    // Twice the size of the raw 4:2:0 picture, which leaves room for PCM blocks with their syntax
    // and escapes.
    const uint64_t output = chip.host_allocator().Allocate(3 * paddedWidth_ * paddedHeight_);
    Write(dma::write::kAvcOutput.address, static_cast<uint32_t>(output));
    Write(dma::write::kAvcOutput.size, 3 * paddedWidth_ * paddedHeight_);
    Write(transcode::avc::kMode, transcode::avc::kCabac(cabac) | transcode::avc::kEnable);
    Write(common::kAvcTranscodeRun, common::kContext(context) | common::kRun);
    Write(transcode::avc::kStart, reg::kGo);
    chip.RunUntil("the positions", [&] {
      return (Read(transcode::avc::kInterruptStatus) & transcode::kPositionsReady) != 0;
    });
    // The positions are replaced with each frame, so after EncodeAll they are those of the last
    // frame coded.
    positions.assign(Read(transcode::avc::kPositionCount), 0);
    for (size_t i = 0; i < positions.size(); ++i) {
      positions[i] = Read(transcode::avc::kPositions[i]);
    }
    Write(transcode::avc::kInterruptStatus, ~0u);
    chip.RunUntil("the transcode", [&] {
      return (Read(common::kInterruptStatus) & common::kAvcTranscodeDone) != 0;
    });
    // The byte count is read once the transcode is done. The output already consists of whole NAL
    // units, so it joins the stream unchanged.
    const std::span<uint8_t> bytes = chip.host_memory().Bytes(output, Read(transcode::avc::kBytes));
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }

  // HEVC --------------------------------------------------------------------------------------

  void ProfileTierLevel(BitWriter& out) {
    out.U(0, 2);
    out.U(0, 1);
    out.U(1, 5);
    // The first flag is the highest bit, so this marks profiles 1 and 2 as compatible, Main and
    // Main 10. The level below is coded as thirty times its number: 93 is 3.1.
    out.U(0x60000000, 32);
    out.U(0b1001, 4);
    out.U(0, 44);
    out.U(93, 8);
  }

  void HevcParameterSets() {
    BitWriter vps;
    vps.U(0, 4);
    vps.U(3, 2);
    vps.U(0, 6);
    vps.U(0, 3);
    vps.U(1, 1);
    vps.U(0xFFFF, 16);
    ProfileTierLevel(vps);
    vps.U(1, 1);
    // Two pictures in the buffer, the current one and its reference, with no reordering. The
    // sequence parameter set repeats the same three values.
    vps.Ue(1);
    vps.Ue(0);
    vps.Ue(0);
    vps.U(0, 6);
    vps.Ue(0);
    vps.U(0, 1);
    vps.U(0, 1);
    vps.TrailingBits();
    AppendNal(stream, {0x40, 0x01}, vps);

    BitWriter sps;
    sps.U(0, 4);
    sps.U(0, 3);
    sps.U(1, 1);
    ProfileTierLevel(sps);
    sps.Ue(0);
    sps.Ue(1);
    sps.Ue(paddedWidth_);
    sps.Ue(paddedHeight_);
    Crop(sps);
    sps.Ue(0);
    sps.Ue(0);
    sps.Ue(4);  // pic_order_cnt_lsb: 8 bits
    sps.U(1, 1);
    sps.Ue(1);
    sps.Ue(0);
    sps.Ue(0);
    sps.Ue(0);  // coding blocks of 8 to 32
    sps.Ue(2);
    sps.Ue(0);  // transform blocks of 4 to 32
    sps.Ue(3);
    sps.Ue(0);
    sps.Ue(0);
    sps.U(0, 3);  // scaling lists, AMP, SAO
    sps.U(1, 1);  // PCM: 8 bits, 8x8 to 32x32, unfiltered
    sps.U(7, 4);
    sps.U(7, 4);
    sps.Ue(0);
    sps.Ue(2);
    sps.U(1, 1);
    // The only reference set holds the picture whose order count is one lower. HEVC frames must
    // therefore be coded in display order, each P frame predicting from the one just before it.
    sps.Ue(1);  // one set: the picture before
    sps.Ue(1);
    sps.Ue(0);
    sps.Ue(0);
    sps.U(1, 1);
    sps.U(0, 5);  // long-term, temporal MVP, strong smoothing, VUI, extension
    sps.TrailingBits();
    AppendNal(stream, {0x42, 0x01}, sps);

    BitWriter pps;
    pps.Ue(0);
    pps.Ue(0);
    // A feature switched off here also keeps its fields out of the slice header. Turning one on
    // means adding the field in StartHevcTranscode, or the decoder misreads what follows.
    pps.U(0, 7);  // dependent slices, output flag, 3 extra bits, sign hiding, cabac_init_present
    pps.Ue(0);
    pps.Ue(0);
    pps.Ue(0);    // init_qp_minus26
    pps.U(0, 3);  // constrained intra, transform skip, cu_qp_delta
    pps.Ue(0);
    pps.Ue(0);
    pps.U(0, 5);  // chroma offsets, weighted prediction twice, transquant bypass, tiles
    pps.U(wavefronts, 1);
    pps.U(0, 1);  // loop filter across slices
    pps.U(1, 1);  // deblocking control: not overridden, disabled
    pps.U(0, 1);
    pps.U(1, 1);
    pps.U(0, 2);
    pps.Ue(0);
    pps.U(0, 2);
    pps.TrailingBits();
    AppendNal(stream, {0x44, 0x01}, pps);
  }

  void StartHevcTranscode(const Frame& frame, uint32_t context) {
    // Each engine gets a buffer as large as the whole raw picture, though it codes only every
    // other row of tree blocks.
    const uint32_t half = 3 * paddedWidth_ * paddedHeight_ / 2;
    uint64_t work[2];
    for (uint32_t e = 0; e < 2; ++e) {
      const transcode::HevcEngine engine = transcode::Hevc(e);
      work[e] = chip.host_allocator().Allocate(half, 128);
      Write(dma::write::HevcOutput(e).address, static_cast<uint32_t>(work[e]));
      Write(dma::write::HevcOutput(e).size, half);
      Write(engine.pps, reg::hevc::pps_word::kWavefronts(wavefronts));
      Write(engine.sps, reg::hevc::sps_word::kPcm(1));
      // Both values are repeated in the slice headers below, as a QP delta of 4 on 26 and as one
      // merge candidate. If they differ, the decoder reads the slice data wrongly.
      Write(engine.slice,
            transcode::hevc_slice::kQp(30) | transcode::hevc_slice::kMergeCandidates(1));
    }
    Write(common::kHevcTranscodeRun, common::kContext(context) | common::kRun);
    Write(transcode::Hevc(0).start, reg::kGo);
    Write(transcode::Hevc(1).start, reg::kGo);
    chip.RunUntil("the transcode", [&] {
      return (Read(common::kInterruptStatus) & common::kHevcTranscodeDone) != 0;
    });
    // The pieces, rejoined: even rows from engine 0, odd rows from engine 1.
    std::vector<uint32_t> sizes[2];
    for (uint32_t e = 0; e < 2; ++e) {
      const transcode::HevcEngine engine = transcode::Hevc(e);
      for (uint32_t i = 0; i < Read(engine.sizeCount); ++i) {
        sizes[e].push_back(Read(engine.sizes[i]));
      }
    }
    const uint32_t rows = static_cast<uint32_t>(sizes[0].size() + sizes[1].size());
    EXPECT_EQ(rows, paddedHeight_ / 32);
    std::vector<uint32_t> rowSizes;
    std::vector<uint8_t> data;
    uint64_t at[2] = {work[0], work[1]};
    for (uint32_t row = 0; row < rows; ++row) {
      // Row 3 is the second piece of engine 1. Pieces lie back to back in each engine's buffer, so
      // a position for each engine moves on by the size just read.
      const uint32_t size = sizes[row & 1][row / 2];
      const std::span<uint8_t> piece = chip.host_memory().Bytes(at[row & 1], size);
      data.insert(data.end(), piece.begin(), piece.end());
      at[row & 1] += size;
      rowSizes.push_back(size);
    }
    // A slice for each run of equal map entries.
    const uint32_t ctbs = paddedWidth_ / 32 * (paddedHeight_ / 32);
    uint32_t offset = 0;
    for (uint32_t row = 0; row < rows;) {
      uint32_t end = row + 1;
      // This reads the member, while the registers were filled from Encode's argument. The two
      // must be the same map, or the headers won't match the slices that were coded.
      while (end < rows && sliceMap_[end] == sliceMap_[row]) {
        ++end;
      }
      BitWriter header;
      header.U(row == 0, 1);
      const bool idr = frame.number == 0;
      if (idr) {
        header.U(0, 1);
      }
      header.Ue(0);
      if (row != 0) {
        // The address is the slice's first tree block, in just enough bits for the picture's last
        // one: 224x160 has 35 blocks, so 6 bits, and a slice from row 2 starts at 14. The count
        // must be above one, since __builtin_clz is undefined for zero.
        header.U(row * paddedWidth_ / 32, 32 - __builtin_clz(ctbs - 1));
      }
      header.Ue(frame.sliceType == 2 ? 2 : frame.sliceType == 0 ? 1 : 0);
      if (!idr) {
        header.U(frame.number & 0xFF, 8);
        header.U(1, 1);  // the set of the sequence
      }
      if (frame.sliceType != 2) {
        header.U(0, 1);
        header.Ue(4);  // one merge candidate
      }
      header.Ue(2 * 4 - 1);  // slice_qp_delta 4
      uint32_t length = 0;
      for (uint32_t r = row; r < end; ++r) {
        length += rowSizes[r];
      }
      if (wavefronts) {
        // With wavefronts the decoder needs to find each row's start, so the size of each row but
        // the last is listed, less one. Sizes include the escape bytes, as the standard counts
        // them. For rows of 300, 700 and 500 bytes the largest value is 699, so both entries take
        // 10 bits.
        header.Ue(end - row - 1);
        if (end - row > 1) {
          uint32_t largest = 0;
          for (uint32_t r = row; r + 1 < end; ++r) {
            largest = std::max(largest, rowSizes[r] - 1);
          }
          // Setting the lowest bit keeps the argument of __builtin_clz from being zero when the
          // rows are one byte long.
          const uint32_t bits = std::max(1, 32 - __builtin_clz(largest | 1));
          header.Ue(bits - 1);
          for (uint32_t r = row; r + 1 < end; ++r) {
            header.U(rowSizes[r] - 1, bits);
          }
        }
      }
      header.TrailingBits();
      // The NAL type sits one bit up in the first byte: 19 for the IDR picture gives 0x26, and 1
      // for the others gives 0x02.
      AppendNal(stream, {static_cast<uint8_t>((idr ? 19 : 1) << 1), 0x01}, header);
      // The row data is already escaped and goes in raw; escaping it again would corrupt it. The
      // header's closing one bit makes its last byte nonzero, so no run of zeros crosses the join.
      stream.insert(stream.end(), data.begin() + offset, data.begin() + offset + length);
      offset += length;
      row = end;
    }
  }

  std::vector<uint32_t> positions;
  std::array<uint8_t, 256> sliceMap_{};

  /// Codes the frames in the given order and decodes the stream.
  std::vector<uint8_t> EncodeAll(std::vector<Picture>& pictures, const std::vector<Frame>& order) {
    if (hevc_) {
      HevcParameterSets();
    } else {
      AvcParameterSets();
    }
    std::vector<uint64_t> recons;
    for (size_t i = 0; i < order.size(); ++i) {
      const uint64_t source = Source(pictures[order[i].number]);
      // The recon is added before the frame is coded, so its index is the frame's place in coding
      // order. All of them stay allocated for later frames to predict from.
      recons.push_back(chip.host_allocator().Allocate(2 * paddedWidth_ * paddedHeight_));
      // Frames take contexts 0 and 1 in turn, and the pipe and the transcode of a frame are given
      // the same one.
      Encode(order[i], source, recons.back(), recons, sliceMap_, static_cast<uint32_t>(i & 1));
    }
    return Decode(stream, hevc_ ? "hevc" : "h264");
  }

 private:
  bool hevc_;
  uint32_t width_, height_, paddedWidth_ = 0, paddedHeight_ = 0;
  uint32_t frameNum_ = 0;
};

// Pictures are joined in display order, the order in which the decoder returns them even when B1
// is coded after P2.
std::vector<uint8_t> Concatenated(const std::vector<Picture>& pictures) {
  std::vector<uint8_t> all;
  for (const Picture& picture : pictures) {
    all.insert(all.end(), picture.bytes.begin(), picture.bytes.end());
  }
  return all;
}

std::vector<Picture> Pictures(uint32_t width, uint32_t height, uint32_t count) {
  std::vector<Picture> pictures;
  for (uint32_t i = 0; i < count; ++i) {
    pictures.push_back(Picture::Pattern(width, height, i));
  }
  return pictures;
}

// The 200x130 cases bring in padding, cropping and an odd number of macroblock rows; the 192x128
// ones need none of these.
struct AvcCase {
  bool cabac;
  uint32_t width, height;
};

class AvcModel : public testing::TestWithParam<AvcCase> {};

TEST_P(AvcModel, IPAndBFramesDecodeToTheSource) {
  const AvcCase c = GetParam();
  Rig rig(false, c.width, c.height);
  rig.cabac = c.cabac;
  std::vector<Picture> pictures = Pictures(c.width, c.height, 4);
  // I0 P2 B1 P3, in that order.
  const std::vector<Frame> order = {{0, 2}, {2, 0, 0}, {1, 1, 0, 1, false}, {3, 0, 1}};
  EXPECT_EQ(rig.EncodeAll(pictures, order), Concatenated(pictures));
  // A stream of PCM blocks alone would also decode exactly, so this shows that prediction was
  // really used.
  EXPECT_GT(rig.encoder.counts().skippedBlocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Entropy, AvcModel,
                         testing::Values(AvcCase{false, 192, 128}, AvcCase{true, 192, 128},
                                         AvcCase{false, 200, 130}, AvcCase{true, 200, 130}));

TEST(AvcModel, EachRunOfTheSliceMapIsASliceAtItsPosition) {
  Rig rig(false, 192, 128);
  rig.cabac = true;
  rig.sliceMap_ = {0, 0, 0, 1, 1, 2, 2, 2};
  std::vector<Picture> pictures = Pictures(192, 128, 2);
  EXPECT_EQ(rig.EncodeAll(pictures, {{0, 2}, {1, 0, 0}}), Concatenated(pictures));
  // Fatal on a mismatch, because the lines below index the positions. They belong to the second
  // frame, the P frame.
  ASSERT_EQ(rig.positions.size(), 3u);
  EXPECT_EQ(rig.positions[0], 0u);
  EXPECT_LT(rig.positions[1], rig.positions[2]);
}

struct HevcCase {
  bool wavefronts;
  uint32_t width, height;
  // One entry for each row of 32 lines. Neighbouring equal entries form one slice, so {0, 0, 1, 1,
  // 1} makes slices of two and three rows.
  std::array<uint8_t, 256> sliceMap;
};

class HevcModel : public testing::TestWithParam<HevcCase> {};

TEST_P(HevcModel, IAndPFramesDecodeToTheSource) {
  const HevcCase c = GetParam();
  Rig rig(true, c.width, c.height);
  rig.wavefronts = c.wavefronts;
  rig.sliceMap_ = c.sliceMap;
  std::vector<Picture> pictures = Pictures(c.width, c.height, 3);
  // Each P frame names the frame coded just before it, as the single reference set in the sequence
  // parameter set requires.
  EXPECT_EQ(rig.EncodeAll(pictures, {{0, 2}, {1, 0, 0}, {2, 0, 1}}), Concatenated(pictures));
  EXPECT_GT(rig.encoder.counts().skippedBlocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, HevcModel,
                         testing::Values(HevcCase{false, 192, 128, {}},
                                         HevcCase{true, 192, 128, {}},
                                         HevcCase{true, 208, 136, {0, 0, 1, 1, 1}},
                                         HevcCase{false, 256, 160, {0, 1, 1, 2, 2}}));

}  // namespace
}  // namespace sim
