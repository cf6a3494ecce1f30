// The depth engine model on its own, driven through its registers as the driver and the PIO DMA
// reach them. Expected values come from the engine's register description: its reset list, its
// descriptor layout and its channel numbering, written out here again by hand.

#include "sim/devices/depth_engine/depth_engine.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "sim/core/error.h"
#include "sim/core/ram.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// Every address built on this base stays below 4 GiB, so the casts to 32-bit register values in
// the helpers lose nothing. Wired memory ends at 0x40400000, and the edge cases below count back
// from there.
constexpr uint64_t kHost = 0x4000'0000;
constexpr uint64_t kHostBytes = 0x40'0000;

// Read-done and write-done are separate words, and the interrupt line stays up while either still
// holds bits, so a test that expects it to fall has to clear both.
constexpr uint32_t kReadDone = 0x2C, kWriteDone = 0x1A0AC, kWriteError = 0x1A0B4;
constexpr uint32_t kGdrReadDone = 0x22C3C, kGdrWriteDone = 0x22C44, kGdrWriteError = 0x23038;
// Each main read channel has a go register of its own, while a single one starts the GDR channels.
constexpr uint32_t kGo0 = 0x3C, kGo1 = 0x40, kGoGdr = 0x22CA8;
constexpr uint32_t kWriteMask = 0x1A000;
// In a read-done word this bit marks the end of the pass, in a write-error word a pass that
// failed.
constexpr uint32_t kEnded = 1u << 31;

// Read channels 0 and 1, write channels 5 and 8 (the point list and a linear map).
constexpr uint32_t kRead0 = 0x1E040, kRead1 = 0x1E068;
// These two descriptors are 0x90 apart, three steps of 48 bytes, so channel 9's follows at
// 0x1F200, which a later test programs by hand.
constexpr uint32_t kWrite5 = 0x1F140, kWrite8 = 0x1F1D0;

// Nothing is masked, so a width must stay below 0x4000 to keep out of the line count. Size(8, 64)
// gives 0x00080040.
uint32_t Size(uint32_t lines, uint32_t width) { return lines << 16 | width; }

// GoogleTest builds a new fixture for each test, so every test begins with its own clock, memory
// and engine. Cases that loop inside one test have to reset the engine themselves.
class DepthEngineTest : public testing::Test {
 protected:
  // Goes through the bus write, so go bits and write-one-to-clear status act as they would for the
  // driver; Poke would set the register as the engine does.
  void Set(uint32_t offset, uint32_t value) { engine_.Write(offset, 4, value); }
  uint32_t Get(uint32_t offset) { return static_cast<uint32_t>(engine_.Read(offset, 4)); }

  // Address and stride must be multiples of 64, because the registers hold no lower bits. Enabling
  // first is harmless: the descriptor is only looked at when a pass starts.
  void Read(uint32_t descriptor, uint64_t address, uint32_t stride, uint32_t lines) {
    Set(descriptor, 1);
    Set(descriptor + 0x10, static_cast<uint32_t>(address));
    Set(descriptor + 0x14, stride);
    Set(descriptor + 0x1C, Size(lines, stride / 2));
  }
  // One width rule serves two units. Channel 5 counts 8-byte points, so stride 1024 gives 128
  // points, a full line of 1024 bytes. Other channels count 16-bit values, so stride 128 gives 16
  // values, a 32-byte line with a 96-byte gap after it.
  void Write(unsigned channel, uint32_t descriptor, uint64_t address, uint32_t stride,
             uint32_t lines) {
    Set(descriptor, 1);
    Set(descriptor + 0x14, static_cast<uint32_t>(address));
    Set(descriptor + 0x18, stride);
    Set(descriptor + 0x20, Size(lines, stride / 8));
    // The bit is added to those already set, so that programming a second channel does not disable
    // the first.
    Set(kWriteMask, Get(kWriteMask) | 1u << channel);
  }

  /// Two read channels of 8 lines of 256 bytes, the point list of 1024 bytes in one line, and a
  /// map of 8 lines of 32 bytes, 128 bytes apart.
  void Program() {
    // k * 7 alone repeats every 256 bytes, which would make both 2048-byte halves identical and
    // their hashes equal. The k / 1000 term breaks that: byte 0 is 0, byte 2048 is 2.
    for (uint64_t k = 0; k < 4096; ++k) {
      host_.Store<uint8_t>(kInput + k, static_cast<uint8_t>(k * 7 + k / 1000));
    }
    Read(kRead0, kInput, 256, 8);
    Read(kRead1, kInput + 2048, 256, 8);
    Write(5, kWrite5, kPoints, 1024, 1);
    Write(8, kWrite8, kMap, 128, 8);
    // Covers the point list, the map and the bytes around them, so any byte the engine leaves
    // alone still reads 0xEE.
    host_.Fill(kPoints, 0x2000, 0xEE);
  }

  // Simulated time, far beyond the default pass time of 5 ms, so a pass that can end has ended.
  // The status is left set and the line up.
  void Settle() { clock_.AdvanceTo(clock_.Now() + 100 * kMillisecond); }

  DepthStamp StampAt(uint64_t address) { return host_.Load<DepthStamp>(address); }

  static constexpr uint64_t kInput = kHost;
  // The map starts 2048 bytes after the point list, which is 1024 bytes long, so the byte just
  // after the list belongs to neither output.
  static constexpr uint64_t kPoints = kHost + 0x10000;
  static constexpr uint64_t kMap = kHost + 0x10800;

  Clock clock_;
  Ram host_{kHost, kHostBytes};
  // An empty span tells the engine that the range is not wired, and a range only partly inside
  // memory counts as such. The clock and memory are declared first because the engine uses them
  // and must be destroyed before them.
  DepthEngine engine_{clock_, [this](uint64_t address, uint64_t bytes) {
                        return host_.Contains(address, bytes) ? host_.Bytes(address, bytes)
                                                              : std::span<uint8_t>{};
                      }};
};

TEST_F(DepthEngineTest, ItStartsFromTheDescribedResetState) {
  unsigned nonzero = 0;
  for (uint32_t offset = 0; offset < DepthEngine::kBytes; offset += 4) {
    nonzero += Get(offset) != 0 ? 1 : 0;
  }
  // The count covers all 36096 words of the window, so a reset value too many or too few shows up
  // even where the samples below do not look.
  EXPECT_EQ(nonzero, 701u);
  const struct {
    uint32_t offset;
    uint32_t value;
  } kWords[] = {
      {0x074, 0x180},
      {0x07C, 0x100},
      {0x0B0, 0x051E0450},
      {0x168, 0xFFFFFFFF},
      {0x2814, 0x00FE06FE},
      {0x8010, 0x05000000},
      {0x90B8, 0x02CF037F},
      {0x92BC, 0xFFFFFFFF},
      {0xE000, 0x100C},
      {0x1005C, 1},
      {0x16078, 0x00400000},
      {0x19014, 0x01010001},
      {0x1A150, 0xFFFFFFFF},
      {0x1D018, 0xFFFF},
      {0x1E004, 0xD53F},
      // Word 1 of each descriptor carries its place: read descriptor k, write descriptor k in
      // address order, the GDR's.
      {0x1E044, 0x20},
      {0x1E134, (12u << 16) + 0x20},
      {0x1F044, 8},
      {0x1F0DC, (6u << 16) + 8},
      {0x1F2F4, (28u << 16) + 8},
      {0x1F2F8, 0},
      {0x1F0D8 + 48, 3},
      {0x1F0A8 + 44, 3},
      {0x22094, (4u << 16) + 9},
      {0x22504, (8u << 16) + 0x10},
      {0x22C74 + 0x20 * 13, 0x051E0450},
      {0x23130, 0xFFFFFFFF},
  };
  for (const auto& word : kWords) {
    EXPECT_EQ(Get(word.offset), word.value) << std::hex << word.offset;
  }
}

TEST_F(DepthEngineTest, OnlyWholeWordsReachTheRegisters) {
  // The first two cases have a wrong size at an aligned offset, the third the right size at an
  // unaligned one.
  const struct {
    uint64_t offset;
    unsigned bytes;
    const char* message;
  } kCases[] = {
      {0x1000, 1, "a 1-byte write at 0x1000 of its main window"},
      {0x1000, 2, "a 2-byte write at 0x1000"},
      {0x1002, 4, "a 4-byte write at 0x1002"},
  };
  for (const auto& c : kCases) {
    EXPECT_THAT([&] { engine_.Write(c.offset, c.bytes, 0); },
                ThrowsMessage<Error>(HasSubstr(c.message)));
  }
  // The tunable window applies the same rule under its own name, so the message tells which window
  // was misused.
  EXPECT_THAT([&] { engine_.tunables().Read(0x10, 2); },
              ThrowsMessage<Error>(HasSubstr("a 2-byte read at 0x10 of its tunable window")));
  engine_.tunables().Write(0x10, 4, 0x1234);
  EXPECT_EQ(engine_.tunables().Read(0x10, 4), 0x1234u);
}

TEST_F(DepthEngineTest, APassRunsOnceEveryEnabledReadChannelHasItsGoAndNamesItsOutput) {
  // The clock steps below, 2 ms and then 1 ms, land just before the end of the pass and exactly on
  // it.
  engine_.SetPassTime(3 * kMillisecond);
  Program();
  Set(kGo0, 1);
  EXPECT_FALSE(engine_.busy()) << "read channel 1 is enabled and has had no go";
  // Bit 8 is set along with the go bit to show that only bit 0 is dropped: the register reads back
  // 0x100.
  Set(kGo1, 0x101);
  EXPECT_TRUE(engine_.busy());
  EXPECT_EQ(Get(kGo1), 0x100u) << "the go bit does not stay";
  clock_.AdvanceTo(clock_.Now() + 2 * kMillisecond);
  EXPECT_FALSE(engine_.interrupt.IsRaised());
  EXPECT_EQ(host_.Load<uint32_t>(kPoints), 0xEEEEEEEEu) << "nothing is written before the end";
  clock_.AdvanceTo(clock_.Now() + kMillisecond);
  EXPECT_TRUE(engine_.interrupt.IsRaised());
  EXPECT_FALSE(engine_.gdr_interrupt.IsRaised());

  EXPECT_EQ(Get(kReadDone), kEnded | 0b11);
  EXPECT_EQ(Get(kWriteDone), 1u << 5 | 1u << 8);
  EXPECT_EQ(Get(kWriteError), 0u);
  EXPECT_EQ(Get(0x1A0D4 + 8 * 5), 128u) << "1024 bytes in 8-byte points";
  EXPECT_EQ(Get(0x1A0D4 + 8 * 8), 32u) << "8 lines of 32 bytes, the gaps not counted";
  EXPECT_EQ(Get(0x1A0D4 + 8 * 0), 0u);

  // Each line of an output is stamped with the pass, the channel and the line; the bytes
  // between a line and the next, and the byte after the last line, are left as they were.
  const DepthStamp points = StampAt(kPoints);
  EXPECT_EQ(points.tag, kDepthStampTag);
  EXPECT_EQ(points.pass, 1u);
  EXPECT_EQ(points.channel, 5u);
  EXPECT_EQ(points.bytes, 1024u);
  // The last word of the 1024-byte line repeats pass 1 and channel 5, 0x10005, so the fill reaches
  // the very end of the line.
  EXPECT_EQ(host_.Load<uint32_t>(kPoints + 1020), 1u << 16 | 5);
  EXPECT_EQ(host_.Load<uint8_t>(kPoints + 1024), 0xEE);
  // For each 32-byte line, offset 28 is its last word, and offsets 32 and 127 are the first and
  // last bytes of the gap before the next line.
  for (uint16_t line = 0; line < 8; ++line) {
    EXPECT_EQ(StampAt(kMap + 128 * line).line, line);
    EXPECT_EQ(StampAt(kMap + 128 * line).channel, 8u);
    EXPECT_EQ(StampAt(kMap + 128 * line).bytes, 8u * 32);
    EXPECT_EQ(host_.Load<uint32_t>(kMap + 128 * line + 28), 1u << 16 | 8);
    EXPECT_EQ(host_.Load<uint8_t>(kMap + 128 * line + 32), 0xEE) << line;
    EXPECT_EQ(host_.Load<uint8_t>(kMap + 128 * line + 127), 0xEE) << line;
  }
  EXPECT_EQ(host_.Load<uint8_t>(kMap + 8 * 128), 0xEE);

  ASSERT_EQ(engine_.passes().size(), 1u);
  // This reference is used again after the second pass is added, which holds because appending to
  // a deque does not move its elements.
  const DepthEngine::Pass& pass = engine_.passes()[0];
  EXPECT_TRUE(pass.done);
  ASSERT_EQ(pass.reads.size(), 2u);
  EXPECT_EQ(pass.reads[1].address, kInput + 2048);
  EXPECT_EQ(pass.reads[1].lines, 8u);
  EXPECT_NE(pass.reads[0].hash, pass.reads[1].hash) << "the two halves differ";
  // The engine's own words of every descriptor count its passes.
  EXPECT_EQ(Get(kRead1 + 8), 1u);
  // Program never touched this descriptor, whose word 2 resets to 0, so the count steps for
  // descriptors that took no part in the pass too.
  EXPECT_EQ(Get(0x1F2F0 + 8), 1u);
  EXPECT_EQ(Get(kRead1 + 4), (2u << 16) + 0x20) << "word 1 keeps its place";

  // Writing ones back lowers the line; the counters belong to the engine.
  Set(kReadDone, 0xFFFFFFFF);
  // Write-done still holds bits 5 and 8, which keeps the line up.
  EXPECT_TRUE(engine_.interrupt.IsRaised());
  Set(kWriteDone, 0xFFFFFFFF);
  EXPECT_FALSE(engine_.interrupt.IsRaised());
  Set(0x1A0D4 + 8 * 5, 0);
  EXPECT_EQ(Get(0x1A0D4 + 8 * 5), 128u);

  // The same input hashes the same; a second pass is pass 2.
  Set(kGo0, 1);
  Set(kGo1, 1);
  Settle();
  ASSERT_EQ(engine_.passes().size(), 2u);
  EXPECT_EQ(engine_.passes()[1].reads[0].hash, pass.reads[0].hash);
  EXPECT_EQ(StampAt(kMap).pass, 2u);
}

TEST_F(DepthEngineTest, AGoOfZeroOrOfAFewChannelsStartsNothing) {
  Program();
  Set(kGo0, 0);
  Set(kGo1, 0);
  EXPECT_FALSE(engine_.busy());
  // The colour pass enables and starts read channel 1 alone.
  Set(kRead0, 0);
  Set(kGo1, 1);
  EXPECT_TRUE(engine_.busy());
  Set(kGo1, 1);
  EXPECT_EQ(engine_.dropped_goes(), 1u) << "a go while the pass runs";
  Settle();
  ASSERT_EQ(engine_.passes().size(), 1u);
  EXPECT_EQ(engine_.passes()[0].reads.size(), 1u);
  EXPECT_EQ(engine_.passes()[0].reads[0].number, 1u);
}

TEST_F(DepthEngineTest, AWriteChannelNeedsItsBitInTheEnableMask) {
  Program();
  // Replaces the mask that Program built. Channel 8's descriptor stays enabled, so the missing
  // mask bit alone keeps it from writing.
  Set(kWriteMask, 1u << 5);
  Set(kGo0, 1);
  Set(kGo1, 1);
  Settle();
  EXPECT_EQ(Get(kWriteDone), 1u << 5);
  EXPECT_EQ(host_.Load<uint32_t>(kMap), 0xEEEEEEEEu);
  EXPECT_EQ(Get(0x1A0D4 + 8 * 8), 0u);
}

TEST_F(DepthEngineTest, AChannelThatLeavesWiredMemoryFailsTheRunAtItsGo) {
  // How far each case overruns: 0xA00000 lies below wired memory altogether. The second starts 896
  // bytes before the end and needs 1024. The third starts 960 before it and needs 7 * 128 + 66 =
  // 962. The fourth starts 512 before it and needs 7 * 64 + 128 = 576, though eight strides would
  // fit.
  const struct {
    const char* what;
    uint32_t descriptor;
    uint32_t address;
    uint32_t stride;
    uint32_t lines;
    uint32_t width;
    const char* message;
  } kCases[] = {
      {"the image's placeholder", kRead0, 0xA00000, 256, 8, 4,
       "read channel 0 (descriptor 0x1e040) reaches 8 lines of 256 bytes from 0xa00000"},
      {"one line past the end", kWrite8, kHost + kHostBytes - 7 * 128, 128, 8, 64,
       "write channel 8 (descriptor 0x1f1d0) reaches 8 lines of 128 bytes from"},
      {"a short last line two bytes past the end", kWrite8, kHost + kHostBytes - 7 * 128 - 64, 128,
       8, 33, "write channel 8 (descriptor 0x1f1d0) reaches 8 lines of 66 bytes, 128 apart"},
      {"a last line longer than the stride", kWrite8, kHost + kHostBytes - 8 * 64, 64, 8, 64,
       "write channel 8 (descriptor 0x1f1d0) reaches 8 lines of 128 bytes, 64 apart"},
  };
  for (const auto& c : kCases) {
    // The previous case threw in the middle of a start, so each one begins again from the power-on
    // state.
    engine_.LosePower();
    Program();
    // Read and write descriptors keep address, stride and size at different offsets, the write
    // channel's one word later.
    Set(c.descriptor + (c.descriptor == kRead0 ? 0x10 : 0x14), c.address);
    Set(c.descriptor + (c.descriptor == kRead0 ? 0x14 : 0x18), c.stride);
    Set(c.descriptor + (c.descriptor == kRead0 ? 0x1C : 0x20), Size(c.lines, c.width));
    Set(kGo0, 1);
    // The error comes out of the register write that completes the set of goes, before any
    // simulated time passes.
    EXPECT_THAT([&] { Set(kGo1, 1); }, ThrowsMessage<Error>(HasSubstr(c.message))) << c.what;
  }
  // The low six bits of an address are not part of it; a channel of no lines reaches nothing.
  engine_.LosePower();
  Program();
  Set(kWrite8 + 0x14, static_cast<uint32_t>(kMap) | 0x3F);
  // A channel of no lines is still enabled, so the pass waits for its go as for any other.
  Set(kRead0 + 0x1C, 0);
  Set(kRead0 + 0x10, 0xA00000);
  Set(kGo0, 1);
  Set(kGo1, 1);
  Settle();
  EXPECT_EQ(StampAt(kMap).channel, 8u);
  // A last line shorter than the stride may end where the wired memory ends, and lines of no
  // width reach nothing, wherever they point.
  engine_.LosePower();
  Program();
  // The reach is 7 * 128 + 64 = 960 bytes, which ends exactly at the end of wired memory.
  const uint64_t last = kHost + kHostBytes - 7 * 128 - 64;
  Set(kWrite8 + 0x14, static_cast<uint32_t>(last));
  Set(kWrite8 + 0x20, Size(8, 32));
  Set(0x1F200, 1);
  Set(0x1F200 + 0x14, 0xA00000);
  Set(0x1F200 + 0x18, 128);
  Set(0x1F200 + 0x20, Size(8, 0));
  Set(kWriteMask, Get(kWriteMask) | 1u << 9);
  Set(kGo0, 1);
  Set(kGo1, 1);
  Settle();
  ASSERT_EQ(engine_.passes().size(), 1u);
  // Channels 5, 8 and 9 in that order: the one with no width is still listed, with a reach of 0
  // bytes.
  ASSERT_EQ(engine_.passes()[0].writes.size(), 3u);
  EXPECT_EQ(engine_.passes()[0].writes[1].bytes, 7u * 128 + 64);
  EXPECT_EQ(engine_.passes()[0].writes[2].bytes, 0u);
  EXPECT_EQ(StampAt(last + 7 * 128).line, 7u);
  EXPECT_EQ(Get(0x1A0D4 + 8 * 9), 0u);
}

TEST_F(DepthEngineTest, AWriteChannelWritesEachLineWholeThoughItsStrideIsShorter) {
  Program();
  // 8 lines of 64 16-bit values, 64 bytes apart: each line runs into the next, the last one
  // 64 bytes past 8 strides.
  Set(kWrite8 + 0x18, 64);
  Set(kWrite8 + 0x20, Size(8, 64));
  Set(kGo0, 1);
  Set(kGo1, 1);
  Settle();
  ASSERT_EQ(engine_.passes().size(), 1u);
  const auto& writes = engine_.passes()[0].writes;
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].number, 8u);
  EXPECT_EQ(writes[1].bytes, 7u * 64 + 128);
  EXPECT_EQ(writes[0].bytes, 1024u) << "the point list: 128 points of 8 bytes";
  EXPECT_EQ(StampAt(kMap + 7 * 64).line, 7u);
  EXPECT_EQ(host_.Load<uint32_t>(kMap + 7 * 64 + 124), 1u << 16 | 8);
  EXPECT_EQ(host_.Load<uint8_t>(kMap + 7 * 64 + 128), 0xEE);
}

TEST_F(DepthEngineTest, ItCanBeToldToHangOrToFail) {
  Program();
  engine_.SetFault(DepthEngine::Fault::kError);
  Set(kGo0, 1);
  Set(kGo1, 1);
  Settle();
  // A failed pass still ends and raises the line; only the status words tell it from a good one.
  EXPECT_TRUE(engine_.interrupt.IsRaised());
  EXPECT_EQ(Get(kWriteError), kEnded | 1u << 5 | 1u << 8);
  EXPECT_EQ(Get(kWriteDone), 0u);
  EXPECT_EQ(Get(0x1A0D4 + 8 * 5), 0u);
  EXPECT_EQ(host_.Load<uint32_t>(kPoints), 0xEEEEEEEEu) << "a failed pass writes nothing";
  // The read channels ran even though the pass failed, so read-done needs clearing as well as the
  // error word.
  Set(kReadDone, ~0u);
  Set(kWriteError, ~0u);
  EXPECT_FALSE(engine_.interrupt.IsRaised());

  engine_.SetFault(DepthEngine::Fault::kHang);
  Set(kGo0, 1);
  Set(kGo1, 1);
  // This is 2000 times the default pass time, so a pass that was merely slow would have ended.
  clock_.AdvanceTo(clock_.Now() + 10 * kSecond);
  EXPECT_FALSE(engine_.interrupt.IsRaised());
  EXPECT_TRUE(engine_.busy());
  // Only a power cycle ends a hung pass; the engine comes back in its reset state.
  engine_.SetFault(DepthEngine::Fault::kNone);
  engine_.SetPower(false);
  engine_.SetPower(true);
  EXPECT_FALSE(engine_.busy());
  // The power cycle drops the running pass but keeps its record, which stays marked as not done.
  EXPECT_FALSE(engine_.passes().back().done);
  EXPECT_EQ(Get(kRead0 + 0x10), 0x80000000u);
}

TEST_F(DepthEngineTest, WithoutPowerItForgetsItsRegistersAndIgnoresGoes) {
  Program();
  engine_.tunables().Write(0x100, 4, 7);
  engine_.SetPower(false);
  EXPECT_EQ(Get(0x90B8), 0u);
  EXPECT_EQ(engine_.tunables().Read(0x100, 4), 0u);
  Set(kGo1, 1);
  Set(0x90B8, 5);
  EXPECT_FALSE(engine_.busy());
  // The go and the write to 0x90B8 are counted; the reads made while power was off are not.
  EXPECT_EQ(engine_.writes_unpowered(), 2u);
  engine_.SetPower(true);
  EXPECT_EQ(Get(0x90B8), 0x02CF037Fu);
  EXPECT_EQ(Get(kRead1), 0x08000000u) << "the programmed channel is gone";
  EXPECT_EQ(engine_.tunables().Read(0x100, 4), 0u);
}

TEST_F(DepthEngineTest, TheGdrChannelsRunTheirOwnPassOnTheirOwnLine) {
  host_.Fill(kMap, 0x1000, 0xEE);
  // GDR read channel 0 behind address register 0x220A0, write channel 3 behind 0x22514.
  Set(0x22090, 1);
  Set(0x220A0, static_cast<uint32_t>(kInput));
  Set(0x22090 + 0x14, 64);
  Set(0x22090 + 0x1C, Size(4, 32));
  // No bit is set in the mask at 0x1A000 here, as only the main write channels need one.
  Set(0x22500, 1);
  Set(0x22514, static_cast<uint32_t>(kMap));
  Set(0x22500 + 0x18, 64);
  // Two lines of 8 values are 16 bytes each, just room for a stamp, so bytes 16 and 80 are the
  // first ones past each line.
  Set(0x22500 + 0x20, Size(2, 8));
  Set(kGoGdr, 1);
  Settle();
  EXPECT_TRUE(engine_.gdr_interrupt.IsRaised());
  EXPECT_FALSE(engine_.interrupt.IsRaised());
  EXPECT_EQ(Get(kGdrReadDone), kEnded | 1);
  EXPECT_EQ(Get(kGdrWriteDone), 1u << 3);
  // Bit 15 marks a GDR channel, and the low bits hold channel number 3.
  EXPECT_EQ(StampAt(kMap + 64).channel, 0x8003u);
  EXPECT_EQ(StampAt(kMap + 64).line, 1u);
  EXPECT_EQ(host_.Load<uint8_t>(kMap + 16), 0xEE) << "8 values of 2 bytes a line";
  EXPECT_EQ(host_.Load<uint8_t>(kMap + 80), 0xEE);
  EXPECT_EQ(Get(0x22090 + 8), 1u);
  EXPECT_EQ(Get(kRead0 + 8), 0u) << "the main engine's descriptors did not run";
  Set(kGdrReadDone, ~0u);
  Set(kGdrWriteDone, ~0u);
  Set(kGdrWriteError, ~0u);
  EXPECT_FALSE(engine_.gdr_interrupt.IsRaised());
}

TEST_F(DepthEngineTest, ASceneFillsTheOutputsAndItsRegisters) {
  Program();
  // The scene replaces the stamps for the whole pass, so what it does not fill stays as it was,
  // including the rest of channel 5's line.
  engine_.scene = [this](const DepthEngine::Pass& pass, std::span<DepthEngine::Output> outputs) {
    EXPECT_FALSE(pass.gdr);
    for (DepthEngine::Output& output : outputs) {
      if (output.channel.number == 5) {
        std::memset(output.bytes.data(), 0x5A, 8 * 3);
        // Overrides the counter that would otherwise be 128 for the whole 1024-byte line: 24 bytes
        // are three points.
        output.channel.counter = 3;
      }
    }
    engine_.Poke(0x8050, 10001);
  };
  Set(kGo0, 1);
  Set(kGo1, 1);
  Settle();
  EXPECT_EQ(Get(0x1A0D4 + 8 * 5), 3u);
  EXPECT_EQ(host_.Load<uint8_t>(kPoints + 23), 0x5A);
  // The first byte after the scene's three points is untouched, so no stamp or repeated word was
  // laid under its data.
  EXPECT_EQ(host_.Load<uint8_t>(kPoints + 24), 0xEE);
  EXPECT_EQ(Get(0x8050), 10001u);
}

}  // namespace
}  // namespace sim
