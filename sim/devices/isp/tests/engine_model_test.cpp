// The engine model, driven as firmware drives the hardware: DMA register sets written into a bank,
// destinations named, a go word written; then the buffers and the source-done bits are read back
// and judged against the output format that the model's header gives.

#include "sim/devices/isp/engine_model.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/registers.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/isp/reference_pipeline.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;
using Kind = IspEngineModel::FaultKind;

// Register sets hold 32-bit addresses, so every buffer used here has to lie below 4 GiB; the casts
// to uint32_t in the tests would otherwise drop the upper bits.
constexpr uint64_t kHostBase = 0x4000'0000, kHostSize = 0x100'0000;
constexpr uint64_t kPrivateBase = 0x1000'0000, kPrivateSize = 0x10'0000;  // the core's own RAM
// kExtended and kGo are arrays with one word for each source, four bytes apart. kBackDone holds
// one bit for each source, counted from kFirstBackSource: source 31 is bit 31 - 22 = 9.
constexpr uint32_t kExtended = 0x124, kGo = 0x2D4, kBackDone = 0x098, kBackAxiError = 0x7F4;
constexpr unsigned kFirstBackSource = 22;

// Channels of three kinds, each the first output of its destination's section.
struct Output {
  // The DMA number goes into the buffer's header, its fill pattern and any fault; the set is the
  // offset of the channel's registers within a bank; the destination selects the bit that names it
  // in the extended word.
  uint32_t dma;
  uint32_t set;
  uint32_t destination;
};
constexpr Output kFrame52{185, 0x950FC, 573};  // section 37
constexpr Output kFrame68{84, 0x913F4, 564};   // section 29
constexpr Output kLength28{79, 0x91288, 563};  // section 27, length shift 1
constexpr Output kOther52{179, 0x94E24, 572};  // section 36
constexpr uint32_t kInput36 = 0x902D8;         // DMA 192, of source 31's section 38

// The word holds 32 destinations from 560 on, so 573 becomes 1 << 13 = 0x2000. A destination below
// 560 would give an invalid shift.
constexpr uint32_t Extended(uint32_t destination) { return 1u << (destination - 560); }
// The width must stay below 65536 or it spills into the height: Packed(200, 4) is 0x000400C8.
constexpr uint32_t Packed(uint32_t width, uint32_t height) { return height << 16 | width; }

class EngineModelTest : public testing::Test {
 protected:
  // The private RAM goes on the core's bus but is not announced to the engine port. The core can
  // reach it while the engine cannot, and the kUnwired cases rest on that difference.
  EngineModelTest() {
    isp_.Map();
    machine_.bus.Map(host_);
    machine_.bus.Map(private_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostSize);
  }

  static void Set(unsigned bank, uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(bank::kBankAddresses[bank] + offset, value);
  }
  static uint32_t Get(uint32_t offset) {
    return base::port::Load<uint32_t>(bank::kBankAddresses[0] + offset);
  }

  /// An 8-bit frame on a 52-byte output set.
  static void Frame52(unsigned bank, uint32_t set, uint64_t address, uint32_t stride,
                      uint32_t width, uint32_t height) {
    // The set is read when the go word starts the job, not when it is enabled here, so a test may
    // still overwrite the format word after this call, as the picture tests do.
    Set(bank, set + 16, 0 << 8);
    Set(bank, set + 20, static_cast<uint32_t>(address));
    Set(bank, set + 24, stride);
    Set(bank, set + 32, Packed(width, height));
    Set(bank, set, 1);
  }

  // The destinations go first because the write of the go word starts the job at once. Both words
  // are in bank 0 whichever bank the job reads; the go word carries that bank from bit 1 up, so
  // bank 1 gives 3.
  static void Go(unsigned source, unsigned bank, uint32_t extended) {
    Set(0, kExtended + 4 * source, extended);
    Set(0, kGo + 4 * source, bank << 1 | 1);
  }

  // Valid for sources from 22 up only; a lower one would make the shift count wrap. Jobs of
  // sources 5 and 6 are followed through IsRunning instead. The bit stays set until its value is
  // written back.
  bool Done(unsigned source) const { return (Get(kBackDone) >> (source - kFirstBackSource) & 1); }

  // The bytes of a job are those of its good inputs and outputs together, row padding included.
  // Multiplying before dividing keeps the part of a microsecond that a whole-number quotient would
  // lose.
  static Time Duration(uint64_t bytes) {
    return IspEngineModel::kStartTime + bytes * kMicrosecond / IspEngineModel::kBytesPerMicrosecond;
  }

  /// The buffer as the model writes it for a job.
  static std::vector<uint32_t> Expected(uint32_t job, unsigned source, const Output& output,
                                        uint32_t bytes, uint32_t stride, unsigned bank) {
    // The buffer must be at least as large as the header, or the copy below would run past the
    // vector.
    std::vector<uint32_t> words(bytes / 4);
    const EngineOutput header{EngineOutput::kMagic, job,   source, output.destination,
                              output.dma,           bytes, stride, bank};
    std::memcpy(words.data(), &header, sizeof header);
    // The pattern's index counts from the start of the buffer, so the first word after the header
    // is numbered by its place in the buffer and not from 0.
    for (uint32_t n = sizeof header / 4; n < words.size(); ++n) {
      words[n] = FillWord(job, output.dma, n);
    }
    return words;
  }
  std::vector<uint32_t> Buffer(uint64_t address, uint32_t bytes) {
    // Only whole words are compared; a length that is no multiple of four would lose its last
    // bytes.
    const auto words = host_.Array<uint32_t>(address, bytes / 4);
    return {words.begin(), words.end()};
  }

  // The order of these members matters: isp_ is built from the machine's clock and bus, so the
  // machine comes first, and isp_ is destroyed before the memories and the machine.
  NativeMachine machine_;
  Ram host_{kHostBase, kHostSize};
  Ram private_{kPrivateBase, kPrivateSize};
  IspHardware isp_{machine_.clock, machine_.bus};
};

// Three outputs of different register layouts and one input share a job. The test stops the clock
// just before the computed end and then just after it, which pins both the duration and the moment
// at which outputs and done bit appear.
TEST_F(EngineModelTest, AJobWritesEachOutputItsHeaderAndPatternThenRaisesSourceDone) {
  constexpr unsigned kSource = 31;
  constexpr uint64_t kA = kHostBase + 0x1000, kB = kHostBase + 0x8000, kC = kHostBase + 0x20000;
  // The size is stride times rows, 256 * 4 = 1024, although only 200 bytes of each row are pixels.
  Frame52(0, kFrame52.set, kA, 256, 200, 4);  // 1024 bytes
  // This kind of set has its width and height in two separate words, at 36 and 40. A row of 64
  // pixels at two bytes is 128 bytes, exactly the stride, and three rows make 384.
  Set(0, kFrame68.set + 16, 4 << 8);          // 16 bits a pixel
  Set(0, kFrame68.set + 20, static_cast<uint32_t>(kB));
  Set(0, kFrame68.set + 24, 128);
  Set(0, kFrame68.set + 36, 64);
  Set(0, kFrame68.set + 40, 3);  // 384 bytes
  Set(0, kFrame68.set, 1);
  // A set of this kind has a length in place of stride and size. The length is shifted left by
  // one, so 100 stands for 200 bytes, and the header is expected to report a stride of 0.
  Set(0, kLength28.set + 16, static_cast<uint32_t>(kC));
  Set(0, kLength28.set + 20, 100);  // 200 bytes
  Set(0, kLength28.set, 1);
  // An input of the source's own section counts towards the time, and is only read.
  Set(0, kInput36 + 16, static_cast<uint32_t>(kHostBase + 0x40000));
  // An input set has its fields four bytes earlier than a 52-byte output set: address at 16,
  // stride at 20, size at 28. Two rows of 64 bytes add 128 to the job.
  Set(0, kInput36 + 20, 64);
  Set(0, kInput36 + 28, Packed(64, 2));
  Set(0, kInput36, 1);

  const Time start = machine_.clock.Now();
  // The input is not named here, yet it becomes the fourth channel, since an enabled input in the
  // source's own section joins the job by itself.
  Go(kSource, 0, Extended(573) | Extended(564) | Extended(563));
  EXPECT_TRUE(isp_.top_level.IsRunning(kSource));
  EXPECT_THAT(isp_.engine.channels(kSource), testing::SizeIs(4));

  // The job moves 1736 bytes. Any time that has passed since the start is taken off, and one unit
  // more, so that the clock stops just short of the end.
  machine_.Advance(Duration(1024 + 384 + 200 + 128) - (machine_.clock.Now() - start) - 1);
  EXPECT_FALSE(Done(kSource));
  EXPECT_EQ(host_.Load<uint32_t>(kA), 0u) << "the output lands as the job ends";
  machine_.Advance(kTick);
  EXPECT_TRUE(Done(kSource));
  EXPECT_FALSE(isp_.top_level.IsRunning(kSource));
  EXPECT_THAT(isp_.engine.faults(), testing::IsEmpty());

  EXPECT_EQ(Buffer(kA, 1024), Expected(1, kSource, kFrame52, 1024, 256, 0));
  EXPECT_EQ(Buffer(kB, 384), Expected(1, kSource, kFrame68, 384, 128, 0));
  EXPECT_EQ(Buffer(kC, 200), Expected(1, kSource, kLength28, 200, 0, 0));
  EXPECT_EQ(host_.Load<uint32_t>(kC + 200), 0u) << "nothing past the buffer";
  EXPECT_EQ(host_.Load<uint32_t>(kHostBase + 0x40000), 0u) << "an input is not written";
}

// A memory input's raw frame, read by the job that writes the back-end scaler's planes: those
// planes hold the reference pipeline's picture of the frame, laid out as the model's header says,
// while an output of the same job that is no plane keeps the header and the pattern.
TEST_F(EngineModelTest, AJobThatReadsARawFrameWritesItsScalerPlanesAsAPicture) {
  // This source lies below kFirstBackSource, so Done cannot be asked about it; the end is seen
  // through IsRunning.
  constexpr unsigned kSource = 5, kBank = 1;
  constexpr uint32_t kRawSet = 0x900E8, kLumaSet = 0x94EDC, kChromaSet = 0x94F10;
  constexpr uint32_t kRawWidth = 48, kRawHeight = 32, kWidth = 24, kHeight = 16, kStride = 32;
  constexpr uint64_t kRaw = kHostBase + 0x10000, kLuma = kHostBase + 0x20000;
  constexpr uint64_t kChroma = kHostBase + 0x21000, kOther = kHostBase + 0x22000;
  for (uint32_t y = 0; y < kRawHeight; ++y) {
    for (uint32_t x = 0; x < kRawWidth; ++x) {
      // The remainder keeps each sample within ten bits. The 300 added in odd columns sets
      // neighbouring columns of the mosaic apart: pixel (1, 0) is 317 where pixel (0, 0) is 0.
      const uint16_t v = static_cast<uint16_t>((x * 17 + y * 29 + (x & 1) * 300) % 1024);
      host_.Store<uint16_t>(kRaw + 2 * (y * kRawWidth + x), v);
    }
  }
  Set(kBank, kRawSet + 12, 1u << 16 | 1 << 8);  // ten bits, unpacked
  Set(kBank, kRawSet + 16, static_cast<uint32_t>(kRaw));
  Set(kBank, kRawSet + 20, 2 * kRawWidth);
  Set(kBank, kRawSet + 28, Packed(kRawWidth, kRawHeight));
  Set(kBank, kRawSet, 1);
  for (const auto& [set, address] : {std::pair{kLumaSet, kLuma}, std::pair{kChromaSet, kChroma}}) {
    Frame52(kBank, set, address, kStride, kWidth, kHeight);
    // This replaces the eight-bit format that Frame52 has just written. Both planes are given the
    // luma's size; the format alone makes the chroma plane half as high.
    Set(kBank, set + 16, 20 << 8);  // eight bits, 4:2:0
  }
  Frame52(kBank, kOther52.set, kOther, 64, 64, 1);
  // The output conversion, and a 2:1 scale.
  constexpr int16_t kConversion[9] = {1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333};
  for (unsigned n = 0; n < 9; ++n) {
    // Going through uint16_t keeps a negative coefficient within the low 16 bits: -691 is written
    // as 0xFD4D, with no sign bits above it.
    Set(kBank, 0x684E0 + 0x18 + 4 * n, static_cast<uint16_t>(kConversion[n]));
  }
  Set(kBank, 0x684E0 + 0x40, 0x8000);
  Set(kBank, 0x684E0 + 0x44, 0x8000);
  // 0x20000 is 2 with sixteen fractional bits, which takes 48 columns to 24 and 32 rows to 16.
  Set(kBank, 0x644F0, 0x20000);
  Set(kBank, 0x644F8, 0x20000);
  // A filler other than zero shows which bytes the job left alone, both in the row padding and
  // behind the planes.
  for (uint64_t a = kLuma; a < kOther; ++a) {
    host_.Store<uint8_t>(a, 0xEE);
  }

  // Only the pattern output is named. The raw input and the two scaler planes (DMA 23, 183 and
  // 184) join without being named, as the channel list at the end of the test confirms.
  Go(kSource, kBank, Extended(572));
  // The raw frame is 96 * 32 = 3072 bytes, the planes 512 + 256 = 768 and the other output 64,
  // which makes 3904.
  machine_.Advance(Duration(2 * kRawWidth * kRawHeight + kStride * kHeight * 3 / 2 + 64));
  ASSERT_FALSE(isp_.engine.IsRunning(kSource));
  EXPECT_THAT(isp_.engine.faults(), testing::IsEmpty());

  RegisterBank& bank = isp_.banks[kBank];
  // The reference reads the same bank that the engine read, so a changed register value above
  // moves both pictures and the comparison stays valid.
  const PipelineBank view{.peek = [&](uint32_t offset) { return bank.Peek(offset); },
                          .table = [&](uint32_t table, uint32_t copy) -> std::span<const uint32_t> {
                            return bank.Table(table, copy);
                          }};
  MemoryFrame frame{kRawWidth, kRawHeight, {}};
  for (uint32_t n = 0; n < kRawWidth * kRawHeight; ++n) {
    // The pipeline takes samples aligned to the top of 16 bits, so ten-bit values move up by six:
    // 1023 becomes 65472.
    frame.pixels.push_back(static_cast<uint16_t>(host_.Load<uint16_t>(kRaw + 2 * n) << 6));
  }
  const ReferencePipeline pipeline(view, 0);
  const YccPicture picture = pipeline.Run(frame, kWidth, kHeight);
  EXPECT_EQ(isp_.engine.picture_stages(kSource), pipeline.Describe());
  // Equal descriptions would also pass if both sides had skipped the conversion, so its presence
  // is checked separately.
  EXPECT_NE(pipeline.Describe().find("output conversion on"), std::string::npos);

  std::set<uint8_t> levels;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kStride; ++x) {
      const uint8_t byte = host_.Load<uint8_t>(kLuma + y * kStride + x);
      // Columns 24 to 31 are padding between the width and the stride and must keep their filler.
      EXPECT_EQ(byte, x < kWidth ? ReferencePipeline::ToByte(picture.At(0, x, y)) : 0xEE)
          << x << ", " << y;
      levels.insert(byte);
    }
  }
  // Guards against a flat picture, which would match without proving much. The filler counts as
  // one of these levels.
  EXPECT_GT(levels.size(), 10u);
  for (uint32_t r = 0; r < kHeight / 2; ++r) {
    for (uint32_t i = 0; i < kWidth / 2; ++i) {
      for (unsigned k = 1; k <= 2; ++k) {
        // A chroma sample is the mean of a 2 x 2 block, converted to a byte only after averaging.
        // For r = 1, i = 2 and k = 2 (Cr) it covers columns 4 and 5 of rows 2 and 3 and lands at
        // byte 32 + 4 + 1 = 37.
        const double mean =
            (picture.At(k, 2 * i, 2 * r) + picture.At(k, 2 * i + 1, 2 * r) +
             picture.At(k, 2 * i, 2 * r + 1) + picture.At(k, 2 * i + 1, 2 * r + 1)) /
            4;
        EXPECT_EQ(host_.Load<uint8_t>(kChroma + r * kStride + 2 * i + k - 1),
                  ReferencePipeline::ToByte(mean));
      }
    }
  }
  EXPECT_EQ(host_.Load<uint8_t>(kChroma + kWidth), 0xEE) << "nothing past a row's samples";
  EXPECT_EQ(host_.Load<uint8_t>(kChroma + kStride * kHeight / 2), 0xEE) << "nor past the plane";

  // Keyed by DMA number so that the check does not depend on the order of the channels. Only the
  // scaler planes count as pictures; the raw input and the pattern output do not.
  std::map<uint32_t, bool> pictures;
  for (const IspEngineModel::Channel& channel : isp_.engine.channels(kSource)) {
    pictures[channel.dma] = channel.picture;
  }
  EXPECT_EQ(pictures,
            (std::map<uint32_t, bool>{{23, false}, {179, false}, {183, true}, {184, true}}));
  EXPECT_EQ(Buffer(kOther, 64), Expected(1, kSource, kOther52, 64, 64, kBank));
}

// Scaler 1's chroma plane in each layout: 4:2:0 or 4:2:2 by its format, bytes or 16-bit words by
// its depth; Cb and Cr interleaved whether or not the scaler's word 0 marks a planar output, which
// is the two-plane output that a host reads as luma and interleaved chroma.
struct ChromaCase {
  const char* name;
  uint32_t format;
  bool planar;
  uint32_t lines;  // of the picture in a chroma row
};

class EngineChromaTest : public EngineModelTest, public testing::WithParamInterface<ChromaCase> {};

TEST_P(EngineChromaTest, TheChromaPlaneFollowsItsFormatWithCbAndCrInterleaved) {
  const ChromaCase& c = GetParam();
  constexpr unsigned kSource = 6, kBank = 0;
  constexpr uint32_t kRawSet = 0x90130, kChromaSet = 0x951E8;  // DMA 25 in, 190 out
  constexpr uint32_t kRawWidth = 16, kRawHeight = 12, kWidth = 16, kHeight = 12, kStride = 64;
  constexpr uint64_t kRaw = kHostBase + 0x10000, kChroma = kHostBase + 0x20000;
  for (uint32_t n = 0; n < kRawWidth * kRawHeight; ++n) {
    // 251 is prime and there are only 192 pixels, so no two of them have the same value.
    host_.Store<uint8_t>(kRaw + n, static_cast<uint8_t>(n * 37 % 251));
  }
  Set(kBank, kRawSet + 12, 0);  // eight bits
  Set(kBank, kRawSet + 16, static_cast<uint32_t>(kRaw));
  Set(kBank, kRawSet + 20, kRawWidth);
  Set(kBank, kRawSet + 28, Packed(kRawWidth, kRawHeight));
  Set(kBank, kRawSet, 1);
  Frame52(kBank, kChromaSet, kChroma, kStride, kWidth, kHeight);
  Set(kBank, kChromaSet + 16, c.format << 8);
  Set(kBank, 0x70000, c.planar ? 2 : 0);
  Go(kSource, kBank, Extended(573));
  // Counts all twelve rows of the chroma plane. That is exact for 4:2:2 and longer than needed for
  // 4:2:0, which has six, so one wait serves every layout.
  machine_.Advance(Duration(kRawWidth * kRawHeight + kStride * kHeight));
  ASSERT_FALSE(isp_.engine.IsRunning(kSource));
  EXPECT_THAT(isp_.engine.faults(), testing::IsEmpty());

  RegisterBank& bank = isp_.banks[kBank];
  const PipelineBank view{.peek = [&](uint32_t offset) { return bank.Peek(offset); },
                          .table = [](uint32_t, uint32_t) { return std::span<const uint32_t>(); }};
  MemoryFrame frame{kRawWidth, kRawHeight, {}};
  for (uint32_t n = 0; n < kRawWidth * kRawHeight; ++n) {
    // Eight-bit samples move up by eight to the same 16-bit alignment that ten-bit ones reach with
    // six.
    frame.pixels.push_back(static_cast<uint16_t>(host_.Load<uint8_t>(kRaw + n) << 8));
  }
  const YccPicture picture = ReferencePipeline(view, 1).Run(frame, kWidth, kHeight);
  const bool wide = IspEngineModel::BitsPerPixel(c.format) > 8;
  for (uint32_t r = 0; r < kHeight / c.lines; ++r) {
    for (uint32_t i = 0; i < kWidth / 2; ++i) {
      for (unsigned k = 1; k <= 2; ++k) {
        double mean = 0;
        for (uint32_t y = r * c.lines; y < (r + 1) * c.lines; ++y) {
          // Each term is already divided by the number of samples in the block, four for 4:2:0 and
          // two for 4:2:2, so the sum is the mean.
          mean += (picture.At(k, 2 * i, y) + picture.At(k, 2 * i + 1, y)) / (2 * c.lines);
        }
        // Sample 2 * i + k - 1 counts Cb and Cr in turn, and the factor turns samples into bytes:
        // with 16-bit words, r = 1, i = 3 and k = 2 give 64 + 7 * 2 = 78.
        const uint64_t at = kChroma + r * kStride + (2 * i + k - 1) * (wide ? 2 : 1);
        if (wide) {
          // Wide samples keep the full 16-bit scale and are only rounded, whereas ToByte also
          // brings them down to eight bits.
          EXPECT_EQ(host_.Load<uint16_t>(at), static_cast<uint16_t>(std::lround(mean)));
        } else {
          EXPECT_EQ(host_.Load<uint8_t>(at), ReferencePipeline::ToByte(mean)) << r << ", " << i;
        }
      }
    }
  }
  EXPECT_TRUE(isp_.engine.channels(kSource).back().picture);
}

// The planar case expects the same bytes as the first one; only the scaler's word 0 differs
// between them.
INSTANTIATE_TEST_SUITE_P(Layouts, EngineChromaTest,
                         testing::Values(ChromaCase{"Interleaved420", 20, false, 2},
                                         ChromaCase{"Interleaved422", 0, false, 1},
                                         ChromaCase{"Planar420", 20, true, 2},
                                         ChromaCase{"SixteenBits422", 4, false, 1}),
                         [](const testing::TestParamInfo<ChromaCase>& info) {
                           return info.param.name;
                         });

struct FaultCase {
  const char* name;
  uint64_t address;
  uint32_t stride, width, height;
  Kind kind;
  // The register that the fault should point at, counted from the start of the set, so that each
  // case proves the right field was blamed.
  uint32_t register_offset;  // in the set
  uint32_t axi_error;
};

class EngineModelFaultTest : public EngineModelTest,
                             public testing::WithParamInterface<FaultCase> {};

// The faults are checked before the clock moves, because channels are examined when the go word is
// written and not when the job ends.
TEST_P(EngineModelFaultTest, ABadChannelIsRecordedAndLeftOutAndTheJobStillEnds) {
  const FaultCase& c = GetParam();
  constexpr unsigned kSource = 30;
  Frame52(1, kFrame52.set, c.address, c.stride, c.width, c.height);
  // A good channel beside it still gets its output.
  constexpr uint64_t kGood = kHostBase + 0x80000;
  Frame52(1, kOther52.set, kGood, 64, 64, 1);
  Go(kSource, 1, Extended(573) | Extended(572));

  ASSERT_THAT(isp_.engine.faults(), testing::SizeIs(1));
  const IspEngineModel::Fault& fault = isp_.engine.faults()[0];
  EXPECT_EQ(fault.kind, c.kind);
  EXPECT_EQ(fault.dma, static_cast<int32_t>(kFrame52.dma));
  EXPECT_EQ(fault.offset, kFrame52.set + c.register_offset) << fault.text;
  EXPECT_EQ(fault.bank, 1u);
  EXPECT_EQ(fault.source, kSource);
  EXPECT_EQ(Get(kBackAxiError), c.axi_error);

  // Enough for the good channel's 64 bytes alone: the rejected one must add nothing to the
  // duration.
  machine_.Advance(Duration(64));
  EXPECT_TRUE(Done(kSource));
  EXPECT_EQ(Buffer(kGood, 64), Expected(1, kSource, kOther52, 64, 64, 1));
  // Some cases point outside host memory, where there is nothing to load. The one that begins
  // inside and runs past the end is checked here: even the part that would fit stays unwritten.
  if (host_.Contains(c.address, 4)) {
    EXPECT_EQ(host_.Load<uint32_t>(c.address), 0u) << "a bad channel writes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EngineModelFaultTest,
    testing::Values(FaultCase{"ZeroWidth", kHostBase, 256, 0, 4, Kind::kZeroSize, 32, 0},
                    FaultCase{"ZeroHeight", kHostBase, 256, 200, 0, Kind::kZeroSize, 32, 0},
                    FaultCase{"ZeroStride", kHostBase, 0, 200, 4, Kind::kZeroSize, 24, 0},
                    FaultCase{"ShortStride", kHostBase, 192, 200, 4, Kind::kShortStride, 24, 0},
                    FaultCase{"CoreMemory", kPrivateBase, 256, 200, 4, Kind::kUnwired, 20, 1},
                    FaultCase{"NoMemory", 0x2000'0000, 256, 200, 4, Kind::kUnwired, 20, 1},
                    FaultCase{"PastHostMemory", kHostBase + kHostSize - 512, 256, 200, 4,
                              Kind::kUnwired, 20, 1}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(EngineModelTest, AZeroLengthAndAnUnwiredInputAreFaultsToo) {
  constexpr unsigned kSource = 31;
  Set(0, kLength28.set + 16, static_cast<uint32_t>(kHostBase));
  Set(0, kLength28.set, 1);  // length 0
  Set(0, kInput36 + 16, static_cast<uint32_t>(kPrivateBase));
  Set(0, kInput36 + 20, 64);
  Set(0, kInput36 + 28, Packed(64, 2));
  Set(0, kInput36, 1);
  Go(kSource, 0, Extended(563));

  // The input's fault comes first in the list although its set was programmed second.
  ASSERT_THAT(isp_.engine.faults(), testing::SizeIs(2));
  EXPECT_EQ(isp_.engine.faults()[0].kind, Kind::kUnwired);
  EXPECT_EQ(isp_.engine.faults()[0].offset, kInput36 + 16);
  EXPECT_EQ(isp_.engine.faults()[1].kind, Kind::kZeroSize);
  EXPECT_EQ(isp_.engine.faults()[1].offset, kLength28.set + 20);
  // A failed read sets bit 1 and a failed write bit 0. The zero length adds no bit, as it never
  // becomes a memory access.
  EXPECT_EQ(Get(kBackAxiError), 2u) << "a read error";
  // Neither channel is left, so the job lasts just its fixed start time.
  machine_.Advance(IspEngineModel::kStartTime);
  EXPECT_TRUE(Done(kSource));
}

// Destination 573 belongs to section 37. The test hands a separate engine a register table in
// which one set claims section 36, and expects that alone to stop the output.
TEST_F(EngineModelTest, AChannelWhoseRegistersLieOutsideItsSectionIsAFault) {
  // A map in which the channel's set, or its compression block (DMA 186, after it), has moved.
  struct Moved {
    int32_t dma;
    uint32_t offset;
  };
  // The compression block follows the 52 bytes of the channel's own set. Either one out of place
  // is enough to reject the channel, and the fault names the one that moved.
  for (const Moved moved : {Moved{185, kFrame52.set}, Moved{186, kFrame52.set + 52}}) {
    SCOPED_TRACE(moved.dma);
    // The table is copied so that the shared one stays as it is for other tests, and it is
    // declared before the engine so that it outlives it.
    std::vector<bank::Registers> sets(std::begin(bank::kRegisters), std::end(bank::kRegisters));
    for (bank::Registers& set : sets) {
      if (set.dma == moved.dma) {
        set.section = 36;
      }
    }
    IspEngineModel engine(machine_.clock, isp_.engine_port, sets);
    // Go words now reach this local engine instead of the one inside isp_. The callback holds a
    // reference to it, so it must be removed before the round ends.
    isp_.top_level.on_start = [&](unsigned source, uint32_t go) {
      engine.Start(source, go, isp_.top_level.Destinations(source),
                   isp_.top_level.ExtendedDestinations(source));
    };
    Frame52(0, kFrame52.set, kHostBase, 256, 200, 4);
    // Clears the done bit that the first round left; without this, the check after the second
    // start would pass before that job had ended.
    Set(0, kBackDone, Get(kBackDone));
    Go(30, 0, Extended(573));

    ASSERT_THAT(engine.faults(), testing::SizeIs(1));
    EXPECT_EQ(engine.faults()[0].kind, Kind::kOutsideSection);
    EXPECT_EQ(engine.faults()[0].offset, moved.offset);
    EXPECT_THAT(engine.faults()[0].text, testing::HasSubstr("section"));
    machine_.Advance(IspEngineModel::kStartTime);
    EXPECT_TRUE(Done(30));
    EXPECT_EQ(host_.Load<uint32_t>(kHostBase), 0u);
    isp_.top_level.on_start = nullptr;  // before this engine goes
  }
}

// The large job starts first and the small one a microsecond later, so an engine that finished
// jobs in the order of their starts would fail here.
TEST_F(EngineModelTest, TwoJobsEndInTheOrderThatTheirSizesGive) {
  constexpr uint64_t kLarge = kHostBase, kSmall = kHostBase + 0x80000;
  Frame52(0, kFrame52.set, kLarge, 4096, 4096, 64);  // 256 KiB on bank 0
  Frame52(1, kOther52.set, kSmall, 64, 64, 4);       // 256 bytes on bank 1
  std::vector<unsigned> ends;
  const Time start = machine_.clock.Now();
  Go(30, 0, Extended(573));
  machine_.Advance(kMicrosecond);
  Go(32, 1, Extended(572));
  // The limit of one second turns a job that never ends into a failed check and not an endless
  // loop.
  while (ends.size() < 2 && machine_.clock.Now() - start < kSecond) {
    machine_.Advance(kMicrosecond);
    for (const unsigned source : {30u, 32u}) {
      // Done bits are not cleared here, so a source is recorded only the first time it is seen.
      // Source 30 is looked at first, so both ending within one step could not produce the
      // expected order by chance.
      if (Done(source) && std::ranges::find(ends, source) == ends.end()) {
        ends.push_back(source);
      }
    }
  }
  EXPECT_THAT(ends, testing::ElementsAre(32, 30));
  // Job numbers follow the order of the starts, not of the ends, so the job that finishes first
  // carries number 2.
  EXPECT_EQ(Buffer(kSmall, 256), Expected(2, 32, kOther52, 256, 64, 1));
  EXPECT_EQ(Buffer(kLarge, 256 * 1024), Expected(1, 30, kFrame52, 256 * 1024, 4096, 0));
}

TEST_F(EngineModelTest, AStartDuringAJobReplacesItAndEndsOnce) {
  Frame52(0, kFrame52.set, kHostBase, 256, 200, 4);
  Go(30, 0, Extended(573));
  machine_.Advance(kMicrosecond);
  Go(30, 0, Extended(573));
  ASSERT_THAT(isp_.engine.faults(), testing::SizeIs(1));
  EXPECT_EQ(isp_.engine.faults()[0].kind, Kind::kRestarted);
  // The fault is booked on the job that does the replacing, not on the one that was cut off.
  EXPECT_EQ(isp_.engine.faults()[0].job, 2u);
  // A full duration counted from the second go word, since the replacement starts afresh and gains
  // nothing from the microsecond already spent.
  machine_.Advance(Duration(1024));
  EXPECT_TRUE(Done(30));
  EXPECT_EQ(host_.Load<uint32_t>(kHostBase + 4), 2u) << "the second job's output";
  // Writing the bit back clears it, so a further end during the wait below would show up as a
  // newly set bit.
  Set(0, kBackDone, Get(kBackDone));
  machine_.Advance(kMillisecond);
  EXPECT_EQ(Get(kBackDone), 0u) << "the first job never ends on its own";
}

// Power goes while the job is under way. Waiting on afterwards shows that its pending end is
// dropped: no output is written and no done bit rises.
TEST_F(EngineModelTest, LosingPowerEndsNoJob) {
  Frame52(0, kFrame52.set, kHostBase, 256, 200, 4);
  Go(30, 0, Extended(573));
  isp_.LosePower();
  machine_.Advance(kMillisecond);
  EXPECT_FALSE(isp_.engine.IsRunning(30));
  EXPECT_EQ(Get(kBackDone), 0u);
  EXPECT_EQ(host_.Load<uint32_t>(kHostBase), 0u);
}

}  // namespace
}  // namespace sim
