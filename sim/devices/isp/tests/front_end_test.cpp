// The front end under a virtual sensor, programmed through the same register accesses that
// firmware makes: frames at the sensor's rate land at the programmed address, stride and format,
// the events come in order, and a missed arm, a refused go, an unwired buffer, a stalled queue and
// a loss of power each show as they should. Pixels are judged by unpacking the buffer here, and
// the packings by vectors worked out on paper.

#include "sim/devices/isp/front_end.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "base/registers.h"
#include "irisk/regmap/bank_description.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The host window is 8 MiB, and the three buffers sit 1, 4 and 7 MiB into it, far enough apart
// that no test's writes run from one into the next. The addresses fit in 32 bits, which Program
// relies on when it casts them for the address register.
constexpr uint64_t kHostBase = 0x4000'0000;
constexpr uint64_t kHostSize = 0x80'0000;
constexpr uint64_t kRaw = kHostBase + 0x10'0000;
constexpr uint64_t kOther = kHostBase + 0x40'0000;
constexpr uint64_t kEmbedded = kHostBase + 0x70'0000;

constexpr uint32_t kSif0 = 0xC000, kSifSize = 0x38;
constexpr uint32_t kSifOut0 = 0x906B4;
constexpr uint32_t kFormat = 0x10, kAddress = 0x14, kStride = 0x18, kOffset = 0x1C, kSize = 0x20;
constexpr uint32_t kRegionOrigin = 0x2C, kRegionSize = 0x30;
constexpr uint32_t kGo = 0x2D4, kBusySources = 0x514, kTimer = 0x0F0;
constexpr uint32_t kUnpacked = 1u << 16;
// Higher destinations follow bit by bit, so 540 is at bit 4 + 5 = 9.
constexpr uint32_t kSifDmaDestination = 1u << 4;  // destination 535, at bit 4 of the go word
constexpr uint32_t kTimeCodePerTick = 4;          // the timer's divider is 2

// Interrupt sources.
constexpr unsigned kAxi = 1, kSif0Events = 2, kFep0Dma = 18, kFirstLine0 = 22, kSourceDone = 67,
                   kSifDma = 72, kSidebandIn0 = 8, kSidebandOut0 = 9;

// Two 16-bit halves of a register, x or width in the low one: Pair(64, 8) is 0x00080040. Neither
// half is masked, so a low value of 0x10000 or more would spill into the high one.
constexpr uint32_t Pair(uint32_t low, uint32_t high) { return high << 16 | low; }

/// The built-in pattern, as the sensor's header gives it.
uint16_t Expected(uint32_t frame, uint32_t x, uint32_t y, uint32_t bits) {
  // The sum wraps at the pixel depth: x = 1023, y = 1 in frame 0 gives 5115 + 11 = 5126, which is
  // 6 in 10 bits. The frame term makes a stale buffer from an earlier frame fail the comparison.
  return static_cast<uint16_t>((5 * x + 11 * y + 37 * frame) % (1u << bits));
}

/// Pixel x of a packed RAW10 line: the high byte of its group of five, and its two low bits from
/// the fifth byte.
uint16_t Raw10(std::span<const uint8_t> line, uint32_t x) {
  // Pixel 5 is in the second group: its high byte is byte 6 of the line, and its low bits are bits
  // 2 and 3 of byte 9.
  const uint8_t* group = line.data() + 5 * (x / 4);
  return static_cast<uint16_t>(group[x % 4] << 2 | (group[4] >> (2 * (x % 4)) & 3));
}

// One interrupt source seen pending at one moment. Equality takes in the time as well, so a test
// that compares whole events also checks when they came; Sources drops the time and bits where
// just the order matters.
struct Event {
  Time time;
  unsigned source;
  uint32_t bits;
  bool operator==(const Event&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints events with it when a match fails.
void PrintTo(const Event& e, std::ostream* os) {
  *os << "{" << e.time << ", source " << e.source << ", 0x" << std::hex << e.bits << std::dec
      << "}";
}

// The block, host memory and a sensor on input 0, all on one virtual clock. Tests program
// registers with Program, arm with Go, run time with Advance, and read what happened with Take.
// Interrupts raised while time runs are gathered by Collect into events_, so a test must advance
// the clock before it takes the events it expects.
class FrontEndTest : public testing::Test {
 protected:
  // Events of one moment are seen in this order.
  static constexpr unsigned kWatched[] = {kAxi,          kSif0Events, kFirstLine0, kSidebandIn0,
                                          kSidebandOut0, kFep0Dma,    kSifDma,     kSourceDone};

  FrontEndTest() {
    // The registers must be on the bus before the first Set or Get below.
    isp_.Map();
    machine_.bus.Map(host_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostSize);
    sensor_.SetMode(mode_);
    sensor_.Connect(&isp_.front_end.Input(0));
    // Starts the timer that supplies the time codes, with a divider of 2: one code for each 4
    // ticks.
    Set(0, kTimer, 0x8000'0002);
    for (const unsigned source : kWatched) {
      const IspTopLevel::Source& s = IspTopLevel::kInterruptSources[source];
      // The old enable bits are read back and kept, since sources may share an enable register.
      Set(0, s.enable, Get(0, s.enable) | s.mask);
      isp_.top_level.lines[s.line - IspTopLevel::kFirstLine].OnChange([this](bool up) {
        if (up) {
          // Collection is put off to a zero-delay timer instead of running inside the line's
          // callback, so that sources raised together at one moment are gathered in one pass and
          // listed in the order of kWatched.
          collect_.Start(0);
        }
      });
    }
  }

  // Goes through the port as firmware would, unlike Collect, so an access may take simulated time.
  // Tests that need an exact moment work from the clock and not from a count of accesses.
  static void Set(unsigned n, uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(bank::kBankAddresses[n] + offset, value);
  }
  static uint32_t Get(unsigned n, uint32_t offset) {
    return base::port::Load<uint32_t>(bank::kBankAddresses[n] + offset);
  }

  /// Interface 0 at the sensor's size, and its output DMA into `address`.
  void Program(unsigned n, uint64_t address, uint32_t stride, uint32_t format = 1 << 8) {
    Set(n, kSif0, 1);
    Set(n, kSif0 + kSifSize, Pair(mode_.width, mode_.height));
    Set(n, kSifOut0 + kFormat, format);
    Set(n, kSifOut0 + kAddress, static_cast<uint32_t>(address));
    Set(n, kSifOut0 + kStride, stride);
    Set(n, kSifOut0 + kSize, Pair(mode_.width, mode_.height));
    Set(n, kSifOut0, 1);
  }
  /// Source 0 into `destinations`, on bank n; whether the interface took the go (its go bit
  /// reads back clear).
  static bool Go(unsigned n = 0, uint32_t destinations = kSifDmaDestination) {
    // Bit 0 is the go, the bank starts at bit 1 and the destinations at bit 4: Go(1) writes 0x13.
    // The go register is the one in bank 0 whichever bank is selected. A taken go arms one frame,
    // so each further frame needs another.
    Set(0, kGo, destinations | n << 1 | 1);
    return (Get(0, kGo) & 1) == 0;
  }

  /// A frame of interface 0 two lines into its capture, into a buffer of 0xEE bytes.
  void CaptureUnderWay() {
    Program(0, kRaw, 128);
    // 1024 bytes are the 8 lines of 128. The sensor's pattern would have to produce 0xEE to hide a
    // write, so a byte that still reads 0xEE was left alone.
    std::memset(Memory(kRaw, 1024).data(), 0xEE, 1024);
    // A failed assertion leaves just this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Go());
    sensor_.Start();
    // Two line times of 10 us, with six of the eight lines still to come.
    machine_.Advance(20 * kMicrosecond);
  }

  /// What an interrupt handler would see: the pending bits of every watched source, cleared.
  /// It reaches the block directly, so that it takes no time.
  void Collect() {
    IspTopLevel& top = isp_.top_level;
    for (const unsigned source : kWatched) {
      const IspTopLevel::Source& s = IspTopLevel::kInterruptSources[source];
      // A status bit counts only if its source is enabled and the bit belongs to that source,
      // since a status register may hold bits of others.
      const uint64_t pending = top.Read(s.status, 4) & top.Read(s.enable, 4) & s.mask;
      if (pending != 0) {
        events_.push_back({machine_.clock.Now(), source, static_cast<uint32_t>(pending)});
        // Writing the bits back clears them. The line callback acts on a rise, so a bit left
        // pending could hold the line up and hide the next event.
        top.Write(s.status, 4, pending);
      }
    }
  }
  // Empties the list as it returns it, so each call gives the events since the last one.
  std::vector<Event> Take() { return std::exchange(events_, {}); }
  std::vector<unsigned> Sources(const std::vector<Event>& events) {
    std::vector<unsigned> sources;
    for (const Event& e : events) {
      sources.push_back(e.source);
    }
    return sources;
  }

  std::span<uint8_t> Memory(uint64_t address, uint64_t bytes) {
    return host_.Bytes(address, bytes);
  }

  // The order of these members matters: the block, the sensor and the timer are built on the
  // machine's clock, and the sensor is destroyed before the block it feeds.
  NativeMachine machine_;
  Ram host_{kHostBase, kHostSize};
  IspHardware isp_{machine_.clock, machine_.bus};
  // The readout is 8 lines of 10 us, 80 us in a frame of 20 line times. Half a frame period
  // therefore falls after the readout and its DMA and before the next V-sync, which is where most
  // tests stop to look.
  SensorMode mode_{
      .width = 64, .height = 8, .bits = 10, .line_time = 10 * kMicrosecond, .frame_lines = 20};
  VirtualSensor sensor_{machine_.clock, "sensor"};
  std::vector<Event> events_;
  Timer collect_{machine_.clock, [this] { Collect(); }};
};

TEST_F(FrontEndTest, PackingsMatchVectorsWorkedOutByHand) {
  const uint16_t pixels[] = {0x3FF, 0x001, 0x2AA, 0x155};
  uint8_t out[8] = {};
  PixelLayout{.bits = 10, .packed = true}.Pack(pixels, out);
  // The first four bytes are the pixels shifted right by 2. The fifth gathers the low pairs 3, 1,
  // 2, 1 from bit 0 up: 3 + 4 + 32 + 64 = 0x67.
  EXPECT_THAT(std::span(out, 5), ElementsAre(0xFF, 0x00, 0xAA, 0x55, 0x67));
  const uint16_t twelve[] = {0xABC, 0x123};
  PixelLayout{.bits = 12, .packed = true}.Pack(twelve, out);
  // High bytes 0xAB and 0x12, then the low nibbles with the first pixel's at the bottom: 0xC | 0x3
  // << 4 = 0x3C.
  EXPECT_THAT(std::span(out, 3), ElementsAre(0xAB, 0x12, 0x3C));
  const uint16_t fourteen[] = {0x3FFF, 0x0001, 0x2000, 0x0041};
  PixelLayout{.bits = 14, .packed = true}.Pack(fourteen, out);
  // Low six bits 0x3F, 0x01, 0x00, 0x01 make the 24-bit word 0x04007F.
  EXPECT_THAT(std::span(out, 7), ElementsAre(0xFF, 0x00, 0x80, 0x01, 0x7F, 0x00, 0x04));
  const uint16_t wide[] = {0x3FF, 0x012};
  PixelLayout{.bits = 10, .packed = false}.Pack(wide, out);
  // Unpacked pixels take two bytes each, low byte first, with the value at the bottom of the word.
  EXPECT_THAT(std::span(out, 4), ElementsAre(0xFF, 0x03, 0x12, 0x00));
  // A group filled in part still takes its five bytes: 17 pixels are four full groups and one
  // begun, 5 x 5 = 25.
  EXPECT_EQ(PixelLayout({.bits = 10, .packed = true}).LineBytes(17), 25u);
  EXPECT_EQ(PixelLayout({.bits = 10, .packed = true}).LineBytes(16), 20u);
}

// A whole line unpacks to the pixels that were packed, in every layout, a last group that the line
// fills only in part included.
TEST_F(FrontEndTest, ALineUnpacksWholeToThePixelsPackedIntoIt) {
  for (const PixelLayout layout :
       {PixelLayout{8, false}, PixelLayout{10, true}, PixelLayout{10, false}, PixelLayout{12, true},
        PixelLayout{14, true}, PixelLayout{16, false}}) {
    SCOPED_TRACE(testing::Message() << layout.bits << " bits, packed " << layout.packed);
    // 19 is a multiple of neither 4 nor 2, so the 10- and 14-bit layouts end with three pixels of
    // a group and the 12-bit one with a single pixel of a pair.
    std::vector<uint16_t> pixels(19);
    for (size_t x = 0; x < pixels.size(); ++x) {
      // A multiplicative hash scatters the values over high and low bits alike; the mask keeps
      // them within the depth, as bits above it could not come back.
      pixels[x] = static_cast<uint16_t>((x * 2654435761u >> 7) & ((1u << layout.bits) - 1));
    }
    std::vector<uint8_t> line(layout.LineBytes(pixels.size()));
    layout.Pack(pixels, line);
    std::vector<uint16_t> unpacked(pixels.size());
    layout.Unpack(line, unpacked);
    EXPECT_EQ(unpacked, pixels);
  }
}

TEST_F(FrontEndTest, ArmedFramesLandAtTheSensorsRateInOrderOfTheirEvents) {
  constexpr uint32_t kStrideBytes = 128;  // a packed line of 64 pixels is 80 bytes
  Program(0, kRaw, kStrideBytes);
  const Time period = VirtualSensor::FramePeriod(mode_);
  const Time first = machine_.clock.Now() + period;
  // The first V-sync is put off by a period so that the go in the loop comes before it.
  sensor_.Start(period);
  for (uint32_t frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    std::memset(Memory(kRaw, 8 * kStrideBytes).data(), 0xEE, 8 * kStrideBytes);
    // Each pass arms again, as the frame before used up its arming.
    ASSERT_TRUE(Go());
    EXPECT_TRUE(isp_.front_end.IsArmed(0));
    EXPECT_EQ(Get(0, kBusySources), 1u) << "an armed source is busy";
    const Time vsync = first + frame * period;
    // Advances to an absolute moment, half a period after this V-sync, so that the time taken by
    // register accesses does not add up from frame to frame.
    machine_.Advance(vsync + period / 2 - machine_.clock.Now());

    const Time readout = vsync + mode_.height * mode_.line_time;
    // The last line of 80 bytes takes 20 ns to drain at 4096 bytes a microsecond.
    const Time done = readout + base::DivideRoundingUp<Time>(80 * kMicrosecond, 4096);
    // 0x004 is the V-sync and 0x008 the end of the readout. Events of the same moment come in the
    // order of kWatched, so the DMA's done is listed before the source's.
    EXPECT_THAT(Take(),
                ElementsAre(Event{vsync, kSif0Events, 0x004}, Event{vsync, kFirstLine0, 0x010},
                            Event{readout, kSif0Events, 0x008}, Event{done, kSifDma, 0x002},
                            Event{done, kSourceDone, 0x001}));
    EXPECT_EQ(Get(0, kGo) & 1, 0u);
    // The low word is at 0x0FC and the high one at 0x100.
    EXPECT_EQ(Get(0, kBusySources), 0u);
    // The time code latched at the V-sync.
    EXPECT_EQ(base::Join32(Get(0, 0x100), Get(0, 0x0FC)), vsync / kTick / kTimeCodePerTick);
    for (uint32_t y = 0; y < mode_.height; ++y) {
      const auto line = Memory(kRaw + y * kStrideBytes, kStrideBytes);
      for (uint32_t x = 0; x < mode_.width; ++x) {
        ASSERT_EQ(Raw10(line, x), Expected(frame, x, y, 10)) << x << ", " << y;
      }
      EXPECT_EQ(line[80], 0xEE) << "nothing past the line";
    }
    // These two registers report the size that arrived, not the size programmed.
    EXPECT_EQ(Get(0, kSif0 + 0x3C), mode_.width);
    EXPECT_EQ(Get(0, kSif0 + 0x40), mode_.height);
  }
  EXPECT_THAT(isp_.front_end.faults(), IsEmpty());
  ASSERT_EQ(isp_.front_end.captures().size(), 3u);
  EXPECT_EQ(isp_.front_end.captures()[2].frame, 2u);
  EXPECT_EQ(isp_.front_end.captures()[2].lines_written, mode_.height);
  ASSERT_EQ(isp_.front_end.written().size(), 3u);
  EXPECT_EQ(isp_.front_end.written()[2].address, kRaw);
  // The extent runs to the end of the last line's pixels and leaves out the padding after it: 7 x
  // 128 + 80 = 976 bytes.
  EXPECT_EQ(isp_.front_end.written()[2].bytes, 7 * kStrideBytes + 80);
}

TEST_F(FrontEndTest, TheChannelWritesItsRegionAtItsOffsetInItsFormat) {
  struct Case {
    uint32_t format;
    uint32_t bits;
    uint32_t bytes_per_pixel;
  };
  // The format code starts at bit 8: 4 is 16 bits, 0 is 8 bits, and 1 is 10 bits, here with the
  // flag that gives each pixel its own two bytes.
  for (const Case c : {Case{4 << 8, 16, 2}, Case{0 << 8, 8, 1}, Case{1 << 8 | kUnpacked, 10, 2}}) {
    SCOPED_TRACE(testing::Message() << "format " << std::hex << c.format);
    constexpr uint32_t kStrideBytes = 256;
    std::memset(Memory(kRaw, 16 * kStrideBytes).data(), 0, 16 * kStrideBytes);
    Program(0, kRaw, kStrideBytes, c.format);
    Set(0, kSifOut0 + kOffset, Pair(4, 2));
    Set(0, kSifOut0 + kRegionOrigin, Pair(8, 3));
    Set(0, kSifOut0 + kRegionSize, Pair(16, 4));
    ASSERT_TRUE(Go());
    sensor_.Start();
    machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
    // The current frame is let run out before the next case restarts the sensor, which then counts
    // from frame 0 again, as the expected pattern assumes.
    sensor_.Stop();
    machine_.Advance(VirtualSensor::FramePeriod(mode_));
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        const auto at = Memory(kRaw + y * kStrideBytes + x * c.bytes_per_pixel, 2);
        const uint32_t value = c.bytes_per_pixel == 1 ? at[0] : at[0] | at[1] << 8;
        // Buffer pixel (4, 2) holds sensor pixel (8, 3), whose value is 40 + 33 = 73: 73 << 6 =
        // 4672 at 16 bits, 73 >> 2 = 18 at 8 bits, and 73 unchanged at 10.
        const bool inside = y >= 2 && y < 6 && x >= 4 && x < 20;
        // The sensor's 10 bits, moved to the channel's depth.
        const uint32_t want =
            inside ? (c.bits >= 10 ? Expected(0, x - 4 + 8, y - 2 + 3, 10) << (c.bits - 10)
                                   : Expected(0, x - 4 + 8, y - 2 + 3, 10) >> (10 - c.bits))
                   : 0;
        ASSERT_EQ(value, want) << x << ", " << y;
      }
    }
  }
}

TEST_F(FrontEndTest, AFrameThatFindsNoGoIsMissedAndWritesNothing) {
  Program(0, kRaw, 128);
  std::memset(Memory(kRaw, 1024).data(), 0xEE, 1024);
  sensor_.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  const std::vector<Event> events = Take();
  // The second interface event is the end of the readout, which is reported even though nothing
  // was captured. There is no DMA or source done, because no source was armed.
  ASSERT_THAT(Sources(events), ElementsAre(kSif0Events, kFirstLine0, kSif0Events));
  EXPECT_EQ(events[0].bits, 0x104u) << "V-sync with the arm status";
  EXPECT_EQ(Memory(kRaw, 1)[0], 0xEE);
  EXPECT_THAT(isp_.front_end.captures(), IsEmpty());
}

TEST_F(FrontEndTest, AGoIsRefusedByADisabledInterfaceAndWhenToldTo) {
  Program(0, kRaw, 128);
  // Everything but the enable is in place, so the refusal is due to the enable alone.
  Set(0, kSif0, 0);
  EXPECT_FALSE(Go());
  EXPECT_EQ(Get(0, kBusySources), 0u);

  Set(0, kSif0, 1);
  // Refuses the next go only: the first Go below fails and the one after it is taken.
  isp_.front_end.RefuseGoes(0, 1);
  EXPECT_FALSE(Go());
  EXPECT_TRUE(Go());
  // A refusal drops the arming that waited: the next frame is missed, and nothing ends twice.
  isp_.front_end.RefuseGoes(0, 1);
  EXPECT_FALSE(Go());
  EXPECT_FALSE(isp_.front_end.IsArmed(0));
  sensor_.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  sensor_.Stop();
  machine_.Advance(VirtualSensor::FramePeriod(mode_));
  // The missed frame shows its usual interface events, and no source done comes for the arming
  // that the refusal dropped.
  EXPECT_THAT(Sources(Take()), ElementsAre(kSif0Events, kFirstLine0, kSif0Events));
  EXPECT_TRUE(Go());
  // Disabling and going again withdraws the arming: the source ends with its source done.
  Set(0, kSif0, 0);
  // Unlike the forced refusal above, this withdrawal is reported by a source done.
  EXPECT_FALSE(Go());
  // The source done is raised and collected as time runs, so Take would find nothing without this
  // step.
  machine_.Advance(kMicrosecond);
  EXPECT_THAT(Sources(Take()), ElementsAre(kSourceDone));
  EXPECT_FALSE(isp_.front_end.IsArmed(0));
  EXPECT_THAT(isp_.front_end.captures(), IsEmpty());
}

TEST_F(FrontEndTest, ABufferOutsideHostMemoryIsABusErrorAndNothingIsWritten) {
  // Just two lines of 128 bytes fit before the end of host memory, while the frame needs eight.
  // Even the lines that would fit are not written.
  Program(0, kHostBase + kHostSize - 256, 128);
  ASSERT_TRUE(Go());
  sensor_.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  const std::vector<Event> events = Take();
  EXPECT_THAT(Sources(events),
              ElementsAre(kSif0Events, kFirstLine0, kSif0Events, kAxi, kSifDma, kSourceDone));
  // events[4] is the output DMA's: bit 1 is done, as in a good frame, and bit 0 the error.
  EXPECT_EQ(events[4].bits, 0x3u) << "the DMA's error and done bits";
  EXPECT_EQ(Get(0, 0x024) & 1, 1u);
  ASSERT_EQ(isp_.front_end.faults().size(), 1u);
  EXPECT_EQ(isp_.front_end.faults()[0].kind, IspFrontEnd::FaultKind::kUnwired);
  EXPECT_EQ(isp_.front_end.captures()[0].lines_written, 0u);
  EXPECT_THAT(isp_.front_end.written(), IsEmpty());
  EXPECT_THAT(Memory(kHostBase + kHostSize - 256, 256), testing::Each(0));
}

TEST_F(FrontEndTest, AChannelThatCannotRunIsAFaultAndStillEndsTheFrame) {
  struct Case {
    uint32_t stride;
    uint32_t format;
    uint32_t offset;
    IspFrontEnd::FaultKind kind;
  };
  // A 64-byte stride is less than the 80 bytes of a line, a stride of 0 is reported as no size
  // instead of as short, 9 is no known format, and an offset of 2 pixels falls inside a packed
  // group of four, where no byte boundary starts a pixel group.
  for (const Case c : {Case{64, 1 << 8, 0, IspFrontEnd::FaultKind::kShortStride},
                       Case{0, 1 << 8, 0, IspFrontEnd::FaultKind::kNoSize},
                       Case{128, 9 << 8, 0, IspFrontEnd::FaultKind::kFormat},
                       Case{128, 1 << 8, 2, IspFrontEnd::FaultKind::kMisaligned}}) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind));
    isp_.front_end.ClearFaults();
    Program(0, kRaw, c.stride, c.format);
    // Written in each case, as Program would leave an earlier case's offset standing.
    Set(0, kSifOut0 + kOffset, c.offset);
    // The go is taken all the same; the fault is recorded once a frame meets the channel.
    ASSERT_TRUE(Go());
    sensor_.Start();
    machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
    sensor_.Stop();
    machine_.Advance(VirtualSensor::FramePeriod(mode_));
    ASSERT_EQ(isp_.front_end.faults().size(), 1u);
    EXPECT_EQ(isp_.front_end.faults()[0].kind, c.kind);
    // The source still ends, so software that waits for it is not left hanging by a bad channel.
    EXPECT_THAT(Sources(Take()), testing::Contains(kSourceDone));
  }
}

TEST_F(FrontEndTest, AStalledQueueOverrunsAndLosesTheLinesThatDoNotFit) {
  // 1024-pixel lines of 1280 bytes: the 64 KiB queue holds 51 of them.
  mode_ = {.width = 1024, .height = 80, .bits = 10, .line_time = kMicrosecond, .frame_lines = 1000};
  sensor_.SetMode(mode_);
  // Exactly one line, 1024 / 4 x 5 bytes, so the lines lie in the buffer without padding.
  constexpr uint32_t kStrideBytes = 1280;
  Program(0, kRaw, kStrideBytes);
  std::memset(Memory(kRaw, 80 * kStrideBytes).data(), 0xEE, 80 * kStrideBytes);
  ASSERT_TRUE(Go());
  sensor_.Start();
  const Time stall_end = machine_.clock.Now() + 200 * kMicrosecond;
  // The stall outlasts the whole readout of 80 lines in 80 us, so nothing drains while lines
  // arrive: 65536 / 1280 = 51.2, and 80 - 51 = 29 are lost.
  isp_.front_end.StallDma(0, 200 * kMicrosecond);
  machine_.Advance(300 * kMicrosecond);

  const std::vector<Event> events = Take();
  ASSERT_THAT(Sources(events),
              ElementsAre(kSif0Events, kFirstLine0, kSif0Events, kSifDma, kSourceDone));
  EXPECT_EQ(events[2].bits, 0x008u | 0x400u) << "readout done with the overrun";
  // Every line arrived during the stall; 51 fit, and the queue drains once it ends.
  const Time service = base::DivideRoundingUp<Time>(1280 * kMicrosecond, 4096);
  // Each line's time is rounded up by itself before being multiplied: 1280 bytes take 312.5 ns,
  // counted as 313, so 51 lines take 15963 ns.
  EXPECT_EQ(events[3].time, stall_end + 51 * service);
  EXPECT_EQ(isp_.front_end.captures()[0].lines_lost, 29u);
  for (uint32_t y = 0; y < 80; ++y) {
    const auto line = Memory(kRaw + y * kStrideBytes, kStrideBytes);
    if (y < 51) {
      // The last pixel is in the last five bytes of the line, so it shows that the line was
      // written to its end.
      EXPECT_EQ(Raw10(line, 1023), Expected(0, 1023, y, 10)) << y;
    } else {
      EXPECT_EQ(line[0], 0xEE) << "line " << y << " was lost";
    }
  }
}

TEST_F(FrontEndTest, TheInterfacePassesItsProgrammedSizeAndReportsTheRest) {
  Program(0, kRaw, 128);
  std::memset(Memory(kRaw, 8 * 128).data(), 0xEE, 8 * 128);
  // Only the interface is narrowed; the DMA channel is still programmed for 64 x 8.
  Set(0, kSif0 + kSifSize, Pair(32, 6));  // the sensor sends 64 x 8
  ASSERT_TRUE(Go());
  sensor_.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  const std::vector<Event> events = Take();
  ASSERT_THAT(Sources(events),
              ElementsAre(kSif0Events, kFirstLine0, kSif0Events, kSifDma, kSourceDone));
  EXPECT_EQ(events[2].bits, 0x008u | 0x020u | 0x800u) << "lines and frame too long";
  EXPECT_EQ(Raw10(Memory(kRaw + 5 * 128, 128), 31), Expected(0, 31, 5, 10));
  // The 32 pixels that pass fill bytes 0 to 39.
  EXPECT_EQ(Memory(kRaw + 5 * 128, 128)[40], 0xEE) << "the 33rd pixel did not pass";
  EXPECT_EQ(Memory(kRaw + 6 * 128, 1)[0], 0xEE) << "nor did the 7th line";
  EXPECT_EQ(Get(0, kSif0 + 0x3C), 64u) << "what arrived";
}

TEST_F(FrontEndTest, LosingPowerEndsACaptureWithoutAWrite) {
  ASSERT_NO_FATAL_FAILURE(CaptureUnderWay());
  ASSERT_TRUE(isp_.front_end.IsCapturing(0));
  isp_.LosePower();
  // Drops the events from before the loss, so that the next Take shows just what follows it.
  Take();
  // The sensor keeps sending all this while, and not even a V-sync is reported.
  machine_.Advance(3 * VirtualSensor::FramePeriod(mode_));
  EXPECT_THAT(Take(), IsEmpty()) << "the interface forgot its enable";
  EXPECT_EQ(Memory(kRaw, 1)[0], 0xEE);
  EXPECT_TRUE(isp_.front_end.captures()[0].cut);
  EXPECT_FALSE(isp_.front_end.IsCapturing(0));
}

TEST_F(FrontEndTest, ADisabledInterfaceCutsItsFrameAndAResetCutsAnother) {
  ASSERT_NO_FATAL_FAILURE(CaptureUnderWay());
  // The sensor goes on sending, but the capture ends with a source done and the end of this
  // readout is not reported.
  Set(0, kSif0, 0);
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  EXPECT_THAT(Sources(Take()), ElementsAre(kSif0Events, kFirstLine0, kSourceDone));
  EXPECT_EQ(Memory(kRaw, 1)[0], 0xEE);

  Set(0, kSif0, 1);
  ASSERT_TRUE(Go());
  // This comes to about 240 us after the sensor started, some 40 us into the second frame, so the
  // reset falls in the middle of its readout.
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2 + 20 * kMicrosecond);
  isp_.front_end.ResetInterface(0);
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  const std::vector<Event> events = Take();
  ASSERT_THAT(Sources(events),
              ElementsAre(kSif0Events, kFirstLine0, kSif0Events, kSourceDone, kSif0Events));
  // 0x200 is what the interface reports for the reset; it and the source done are of one capture
  // cut short.
  EXPECT_EQ(events[2].bits, 0x200u);
  EXPECT_EQ(events[4].bits, 0x008u) << "the readout still ends, with nothing captured";
  EXPECT_EQ(Memory(kRaw, 1)[0], 0xEE);
}

TEST_F(FrontEndTest, TheGoSelectsTheBankWhoseProgrammingTheFrameTakes) {
  // Bank 1 alone has the channel. Had the frame taken bank 0's programming, there would be no DMA
  // event and nothing at kOther.
  Program(1, kOther, 128);
  Set(0, kSif0, 1);  // bank 0 enabled, with no channel
  ASSERT_TRUE(Go(1));
  sensor_.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  EXPECT_THAT(Sources(Take()),
              ElementsAre(kSif0Events, kFirstLine0, kSif0Events, kSifDma, kSourceDone));
  EXPECT_EQ(Raw10(Memory(kOther + 7 * 128, 128), 63), Expected(0, 63, 7, 10));
  EXPECT_EQ(isp_.front_end.captures()[0].bank, 1u);
}

TEST_F(FrontEndTest, AGoWhileAFrameIsCapturedChangesNothing) {
  Program(0, kRaw, 128);
  ASSERT_TRUE(Go());
  sensor_.Start();
  machine_.Advance(20 * kMicrosecond);
  // The go bit reads back clear, as for a go that is taken; the recorded fault is what tells the
  // two apart.
  EXPECT_TRUE(Go());
  ASSERT_EQ(isp_.front_end.faults().size(), 1u);
  EXPECT_EQ(isp_.front_end.faults()[0].kind, IspFrontEnd::FaultKind::kGoWhileCapturing);
  machine_.Advance(2 * VirtualSensor::FramePeriod(mode_));
  // The second frame passes without a capture, so the extra go was not kept for later.
  EXPECT_EQ(isp_.front_end.captures().size(), 1u);
}

TEST_F(FrontEndTest, AFrameThatNeverEndsIsCutByDisablingTheInterfaceAndGoing) {
  ASSERT_NO_FATAL_FAILURE(CaptureUnderWay());
  // Halts in the middle of the frame, so its end never arrives. Stop, which other tests use, lets
  // the frame run out.
  sensor_.Halt();
  machine_.Advance(3 * VirtualSensor::FramePeriod(mode_));
  EXPECT_TRUE(isp_.front_end.IsCapturing(0));
  EXPECT_EQ(Get(0, kBusySources), 1u);
  Take();

  Set(0, kSif0, 0);
  // The go is refused, yet it is part of the sequence: with the interface disabled it withdraws
  // the source, and it is not recorded as a go during a capture.
  EXPECT_FALSE(Go());
  machine_.Advance(kMicrosecond);
  EXPECT_THAT(Sources(Take()), ElementsAre(kSourceDone));
  EXPECT_EQ(Get(0, kBusySources), 0u);
  EXPECT_TRUE(isp_.front_end.captures()[0].cut);
  EXPECT_EQ(Memory(kRaw, 1)[0], 0xEE);
  EXPECT_THAT(isp_.front_end.faults(), IsEmpty());
}

TEST_F(FrontEndTest, AHungDmaNeverEndsItsSource) {
  Program(0, kRaw, 128);
  // Set before the go, so that the frame meets a DMA that does not finish. The source then stays
  // busy through three frame periods.
  isp_.front_end.HangDma(0);
  ASSERT_TRUE(Go());
  sensor_.Start();
  machine_.Advance(3 * VirtualSensor::FramePeriod(mode_));
  EXPECT_THAT(Sources(Take()), testing::Not(testing::Contains(kSourceDone)));
  EXPECT_EQ(Get(0, kBusySources), 1u);
}

TEST_F(FrontEndTest, EmbeddedDataGoesThroughTheSidebandToItsOutputOncePerArming) {
  mode_.embedded_lines = 2;
  mode_.embedded_bytes = 100;
  sensor_.SetMode(mode_);
  Program(0, kRaw, 128);
  constexpr uint32_t kInput0 = 0x1C19C, kOutput0 = 0x1C140, kOutputDma0 = 0x90744;
  constexpr uint32_t kDestination0 = 0x48C;
  Set(0, kInput0, 1);
  // Bit 0 enables the slot, the output number starts at bit 3 and the stream id to match at bit 6.
  Set(0, kInput0 + 4, 1 | 0 << 3 | 0x12 << 6);  // slot 0: embedded data to output 0
  Set(0, kDestination0, 1 << 4 | 1);            // output 0, armed
  // In units of 16 bytes: the packet's 100 bytes round up to 7 units.
  Set(0, kOutput0 + 0x2C, 7);                   // a stream of 112 bytes
  Set(0, kOutputDma0 + 0x10, static_cast<uint32_t>(kEmbedded));
  // In units of 8 bytes. The DMA is limited to 96 bytes, short of the packet's 100, so that the
  // cut at its limit can be seen below.
  Set(0, kOutputDma0 + 0x14, 96 / 8);
  Set(0, kOutputDma0, 1);
  isp_.front_end.ConnectSideband(0, 0);
  std::memset(Memory(kEmbedded, 128).data(), 0xEE, 128);
  const Time start = machine_.clock.Now();
  sensor_.Start();
  // Stops 1 us short of the next V-sync, so that just frame 0's events are in the list.
  machine_.Advance(VirtualSensor::FramePeriod(mode_) - kMicrosecond);

  std::vector<Event> sideband;
  for (const Event& e : Take()) {
    if (e.source == kSidebandIn0 || e.source == kSidebandOut0) {
      sideband.push_back(e);
    }
  }
  const Time embedded = start + 2 * mode_.line_time;
  // The output marks the V-sync with 0x1. The packet arrives after the two embedded lines, 20 us
  // in, and is written 2 us later; 0x8 comes with 0x2 because the packet was longer than the DMA's
  // 96 bytes.
  EXPECT_THAT(sideband,
              ElementsAre(Event{start, kSidebandOut0, 0x1}, Event{embedded, kSidebandIn0, 0x2},
                          Event{embedded + 2 * kMicrosecond, kSidebandOut0, 0x2 | 0x8}));
  EXPECT_EQ(Get(0, kDestination0), 1u << 4) << "the arming is spent";
  // The register that held the stream's size now reads back the units written, 96 / 16, so the
  // size must be set again before the next arming.
  EXPECT_EQ(Get(0, kOutput0 + 0x2C), 6u) << "six 16-byte units written";
  EXPECT_EQ(Get(0, kOutput0 + 0x30), 0u) << "of frame 0";
  EmbeddedHeader header;
  std::memcpy(&header, Memory(kEmbedded, sizeof header).data(), sizeof header);
  EXPECT_EQ(header.magic, EmbeddedHeader::kMagic);
  EXPECT_EQ(header.bytes, 100u);
  // The payload after the header counts up from 0, so its byte values are their offset less the
  // header's size. The header still gives the full 100 bytes.
  EXPECT_EQ(Memory(kEmbedded, 96)[95], 95 - sizeof(EmbeddedHeader));
  EXPECT_EQ(Memory(kEmbedded, 97)[96], 0xEE);

  // Not armed again: the next frame's packet is dropped.
  machine_.Advance(VirtualSensor::FramePeriod(mode_));
  std::vector<Event> next;
  for (const Event& e : Take()) {
    if (e.source == kSidebandIn0) {
      next.push_back(e);
    }
  }
  ASSERT_THAT(Sources(next), ElementsAre(kSidebandIn0));
  // 0x4 marks a dropped packet, where frame 0's accepted one gave 0x2.
  EXPECT_EQ(next[0].bits, 0x4u);

  // With the interface disabled, the sideband still runs: frame timing and data alike.
  Set(0, kSif0, 0);
  // Both the arming and the size are set again, since frame 0 used up the one and overwrote the
  // other.
  Set(0, kDestination0, 1 << 4 | 1);
  Set(0, kOutput0 + 0x2C, 7);
  machine_.Advance(VirtualSensor::FramePeriod(mode_));
  EXPECT_THAT(Sources(Take()), ElementsAre(kSidebandOut0, kSidebandIn0, kSidebandOut0));
  EXPECT_EQ(Get(0, kOutput0 + 0x30), 2u) << "frame 2's packet";
}

// A serial link's secondary data takes the embedded packet's road under its own stream id: it
// arrives after the readout, with the interface disabled, and its SDP comes from the output.
TEST_F(FrontEndTest, ASerialLinksSecondaryDataComesAfterTheReadoutUnderItsStreamId) {
  std::vector<uint8_t> data(200);
  // The bytes run from 1 to 200 without wrapping, so a shifted or repeated piece would show.
  std::iota(data.begin(), data.end(), uint8_t{1});
  // The callback holds data by reference, so the vector must outlive the frames that the sensor
  // sends.
  sensor_.secondary = [&](const SensorFrame&) {
    return std::optional<VirtualSensor::Secondary>({.stream_id = 9, .bytes = data});
  };
  constexpr uint32_t kInput0 = 0x1C19C, kOutput0 = 0x1C140, kOutputDma0 = 0x90744;
  constexpr uint32_t kDestination0 = 0x48C;
  Set(0, kSif0, 0);
  Set(0, kInput0, 1);
  // A slot for another stream comes first, which shows that the id picks the slot and not its
  // position.
  Set(0, kInput0 + 4, 1 | 0 << 3 | 8 << 6);  // slot 0: stream 8, not this one
  Set(0, kInput0 + 8, 1 | 0 << 3 | 9 << 6);  // slot 1: stream 9 to output 0
  Set(0, kDestination0, 1 << 4 | 1);         // output 0, armed
  // 200 bytes round up to 208, the next multiple of 16, or 13 units.
  Set(0, kOutput0 + 0x2C, 208 / 16);         // the stream's size
  Set(0, kOutputDma0 + 0x10, static_cast<uint32_t>(kEmbedded));
  Set(0, kOutputDma0 + 0x14, 200 / 8);
  Set(0, kOutputDma0, 1);
  isp_.front_end.ConnectSideband(0, 0);
  const Time start = machine_.clock.Now();
  sensor_.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode_) - kMicrosecond);

  const Time end = start + mode_.height * mode_.line_time;
  // The packet arrives as the 80 us readout ends. There is no 0x8 this time, as the DMA's 25 units
  // of 8 bytes hold all 200, and no event of the disabled interface.
  EXPECT_THAT(Take(), ElementsAre(Event{start, kSidebandOut0, 0x1}, Event{end, kSidebandIn0, 0x2},
                                  Event{end + 2 * kMicrosecond, kSidebandOut0, 0x2}));
  EXPECT_EQ(Get(0, kOutput0 + 0x2C), 13u) << "13 16-byte units written";
  const std::span<uint8_t> written = Memory(kEmbedded, data.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
}

TEST_F(FrontEndTest, AFepCropsBinsAndMakesAThumbnailForItsChannels) {
  constexpr uint32_t kFep0 = 0x10000, kThumbnailDma0 = 0x90680, kFepDma0 = 0x90710;
  constexpr uint64_t kFepOut = kOther, kThumbnail = kOther + 0x1000;
  Program(0, kRaw, 128);
  Set(0, kFep0, 0x2 | 0xC);  // crop, bin
  Set(0, kFep0 + 0x08, Pair(8, 2));
  Set(0, kFep0 + 0x0C, Pair(32, 4));
  // The thumbnail takes the 32 x 4 crop and makes 4 x 2 of it.
  Set(0, kFep0 + 0xF8, 1);
  Set(0, kFep0 + 0xFC, Pair(32, 4));
  Set(0, kFep0 + 0x100, Pair(4, 2));
  // The binned picture is half the crop each way, 16 x 2. The two outputs are 0x1000 bytes apart
  // and write 128 bytes each at most, so they do not meet.
  for (const auto& [set, address, width, height] :
       {std::tuple{kFepDma0, kFepOut, 16u, 2u}, std::tuple{kThumbnailDma0, kThumbnail, 4u, 2u}}) {
    Set(0, set + kFormat, 4 << 8);
    Set(0, set + kAddress, static_cast<uint32_t>(address));
    Set(0, set + kStride, 64);
    Set(0, set + kSize, Pair(width, height));
    Set(0, set, 1);
  }
  ASSERT_TRUE(Go(0, kSifDmaDestination | 1u << (4 + 5)));  // destinations 535 and 540
  sensor_.Start();
  machine_.Advance(VirtualSensor::FramePeriod(mode_) / 2);
  EXPECT_THAT(Sources(Take()),
              ElementsAre(kSif0Events, kFirstLine0, kSif0Events, kFep0Dma, kSifDma, kSourceDone));
  EXPECT_THAT(isp_.front_end.faults(), IsEmpty());

  const auto word = [&](uint64_t address, uint32_t x, uint32_t y) {
    const auto at = Memory(address + y * 64 + 2 * x, 2);
    return static_cast<uint32_t>(at[0] | at[1] << 8);
  };
  // The crop starts at (8, 2); a binned pixel is the mean of the four of its colour in its 4 x 4
  // block, two apart, moved to 16 bits. The crop's 4 lines hold one block down.
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      uint32_t sum = 0;
      for (uint32_t n = 0; n < 4; ++n) {
        sum += Expected(0, 8 + 4 * (x / 2) + x % 2 + 2 * (n % 2), 2 + y + 2 * (n / 2), 10);
      }
      EXPECT_EQ(word(kFepOut, x, y), sum / 4 << 6) << x << ", " << y;
    }
  }
  // Each thumbnail pixel averages a box of 8 x 2 of the cropped picture.
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      uint32_t sum = 0;
      for (uint32_t py = 0; py < 2; ++py) {
        for (uint32_t px = 0; px < 8; ++px) {
          sum += Expected(0, 8 + 8 * x + px, 2 + 2 * y + py, 10);
        }
      }
      EXPECT_EQ(word(kThumbnail, x, y), sum / 16 << 6) << x << ", " << y;
    }
  }
}

TEST_F(FrontEndTest, ItsWriteChannelsAreTheRegisterMapsSets) {
  namespace fe = front_end;
  std::vector<fe::DmaSet> sets;
  // Two loops, because the pointers in one braced list must share a type and the arrays' types
  // differ between the pairs.
  for (const auto* table : {&fe::kSifDma, &fe::kSidebandDma}) {
    sets.insert(sets.end(), std::begin(*table), std::end(*table));
  }
  for (const auto* table : {&fe::kThumbnailDma, &fe::kFepDma}) {
    sets.insert(sets.end(), std::begin(*table), std::end(*table));
  }
  for (const fe::DmaSet& set : sets) {
    // Looks the set up by its DMA number, so the order of the register map's rows does not matter;
    // the assertion below guards the use of row.
    const auto row =
        std::ranges::find(bank::kRegisters, static_cast<int32_t>(set.dma), &bank::Registers::dma);
    ASSERT_NE(row, std::end(bank::kRegisters)) << set.dma;
    EXPECT_EQ(row->start, set.set) << set.dma;
    // A row marked as input would be a channel that reads memory, not one that writes it.
    EXPECT_FALSE(row->input) << set.dma;
  }
}

}  // namespace
}  // namespace sim
