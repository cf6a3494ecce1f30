// The IMX248 model judged from its bus and its frames: registers, when they take effect, and what
// the pixels hold.

#include "sim/devices/sensor/imx248.h"

#include <gmock/gmock.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "base/registers.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace reg = irisk::imx248;
using testing::ElementsAre;

// A line at the reset line length: 1428 clocks, which is the 37.1875 us that the integration
// checks below use. The multiplication comes first so that an integer division cannot lose the
// whole value.
constexpr Time kLine = Imx248::kLineLength * kSecond / Imx248::kPixelClockHz;

// Frame n's start is starts[n] as long as the list is not cleared; last stays null until a first
// frame has ended.
class Frames final : public FrameSink {
 public:
  void FrameStart(const SensorFrame& frame) override { starts.push_back(frame.start); }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame& frame) override { last = frame.pixels; }

  std::vector<Time> starts;
  std::shared_ptr<const std::vector<uint16_t>> last;
};

/// One write as a master sends it: the address, high byte first, then the data.
void WriteTo(Imx248& sensor, uint16_t address, std::initializer_list<uint8_t> data) {
  // A sensor without power does not acknowledge, and the write is then dropped without failing the
  // test.
  if (!sensor.Start(false)) {
    return;
  }
  sensor.WriteByte(static_cast<uint8_t>(address >> 8));
  sensor.WriteByte(static_cast<uint8_t>(address));
  for (const uint8_t byte : data) {
    sensor.WriteByte(byte);
  }
  sensor.Stop();
}
void Write16To(Imx248& sensor, uint16_t address, uint16_t value) {
  WriteTo(sensor, address, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Drives the sensor's bus calls directly, so a write takes no simulated time: the clock moves only
// in RunTo or an explicit AdvanceTo. That lets a test place a write on an exact line.
class Imx248Test : public testing::Test {
 protected:
  Imx248Test() { sensor_.stream().Connect(&frames_); }

  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    WriteTo(sensor_, address, data);
  }
  void Write16(uint16_t address, uint16_t value) { Write16To(sensor_, address, value); }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    sensor_.Start(false);
    sensor_.WriteByte(static_cast<uint8_t>(address >> 8));
    sensor_.WriteByte(static_cast<uint8_t>(address));
    // A second start without a stop between turns the transfer round to reading while the sensor
    // keeps the address just sent.
    sensor_.Start(true);
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n < count; ++n) {
      bytes.push_back(sensor_.ReadByte());
    }
    sensor_.Stop();
    return bytes;
  }
  void Unlock() {
    for (const reg::sRegisterByte& code : reg::kAccessCodes) {
      Write(code.address, {code.value});
    }
  }
  /// Runs to line `line` of frame `frame`, counting from the first V-sync.
  void RunTo(uint32_t frame, uint32_t line) {
    // The sensor must be streaming, or no start arrives and this loop never ends. Stepping by a
    // line can notice a start up to a line late; the last AdvanceTo then lands on the exact line,
    // which must not be behind the clock already.
    while (frames_.starts.size() <= frame) {
      clock_.AdvanceTo(clock_.Now() + kLine);
    }
    clock_.AdvanceTo(frames_.starts[frame] + line * kLine);
  }
  /// Streams with what the registers hold and returns frame 0's pixels.
  std::vector<uint16_t> FirstFrame() {
    // Clearing the list makes index 0 the first frame after this start, so the method can be used
    // again after a stop, provided that the earlier frame has ended.
    frames_.starts.clear();
    Write(reg::kModeSelect, {1});
    // One line past the last row, by which time the frame has been read out and handed to
    // FrameEnd.
    RunTo(0, Imx248::kHeight + 1);
    return *frames_.last;
  }

  // Declared before the sensor, which is constructed with a reference to it.
  Clock clock_;
  Imx248 sensor_{clock_, "imx248"};
  Frames frames_;
};

TEST_F(Imx248Test, ItAnswersWithItsIdentityTakesBurstsAndIsSilentWithoutPower) {
  EXPECT_THAT(Read(reg::kChipId, 2), ElementsAre(reg::kChipIdHigh, reg::kChipIdLow));
  // One burst across the frame and line lengths, read back as one.
  Write(reg::kFrameLength, {0x04, 0x00, 0x06, 0x00});
  EXPECT_THAT(Read(reg::kFrameLength, 4), ElementsAre(0x04, 0x00, 0x06, 0x00));
  Write(reg::kChipId, {0x12, 0x34});
  EXPECT_THAT(Read(reg::kChipId, 2), ElementsAre(0x02, 0x48)) << "read only";

  sensor_.SetPowered(false);
  EXPECT_FALSE(sensor_.Start(false));
  EXPECT_FALSE(sensor_.Start(true));
  // The power cycle has to wipe the 0x0400 and 0x0600 written above, so the checks that follow
  // would fail if the registers merely survived.
  sensor_.SetPowered(true);
  EXPECT_EQ(sensor_.Register16(reg::kFrameLength), Imx248::kFrameLength) << "reset values";
  EXPECT_EQ(sensor_.Register16(reg::kLineLength), Imx248::kLineLength);
}

TEST_F(Imx248Test, ManufacturerRegistersOpenOnlyToTheAccessCodesInOrder) {
  constexpr uint16_t kPrivate = 0x454D;
  Write(kPrivate, {0x4B});
  EXPECT_EQ(sensor_.Register(kPrivate), 0);
  EXPECT_EQ(sensor_.refused_writes(), 1u);

  // The second code before the first opens nothing.
  Write(reg::kAccessCodes[1].address, {reg::kAccessCodes[1].value});
  Write(reg::kAccessCodes[0].address, {reg::kAccessCodes[0].value});
  Write(reg::kAccessCodes[2].address, {reg::kAccessCodes[2].value});
  EXPECT_FALSE(sensor_.manufacturer_registers_open());

  Unlock();
  EXPECT_TRUE(sensor_.manufacturer_registers_open());
  Write(kPrivate, {0x4B});
  EXPECT_EQ(sensor_.Register(kPrivate), 0x4B);
  // The log entry carries the time of the write, which equals Now() because the direct bus calls
  // do not move the clock.
  EXPECT_EQ(sensor_.writes().back(), (Imx248::Write{clock_.Now(), kPrivate, 0x4B}));

  Write(reg::kSoftwareReset, {1});
  EXPECT_FALSE(sensor_.manufacturer_registers_open());
  EXPECT_EQ(sensor_.Register(kPrivate), 0);
}

// Writes made in frame 0 latch near its end. Gain 128 and 1000 lines then act in frame 1, but
// integration 200 only in frame 2, so frame 1 still shows 100 lines at the new gain.
TEST_F(Imx248Test, TheGroupLatchesAtItsLineFrameLengthAndGainOneFrameOnIntegrationTwo) {
  Write16(reg::kCoarseIntegration, 100);
  Write(reg::kModeSelect, {1});
  RunTo(0, 10);
  const Time t0 = frames_.starts[0];
  EXPECT_EQ(t0, Imx248::kWakeTime);
  Write(reg::kAnalogGain, {128});
  Write16(reg::kCoarseIntegration, 200);
  Write16(reg::kFrameLength, 1000);
  // In frame 2 (1000 lines) a digital gain just after the latch at line 998 waits a frame; one
  // just before the latch of frame 3 makes frame 4 too.
  RunTo(2, 999);
  Write16(reg::kDigitalGain, 0x0200);
  RunTo(3, 997);
  Write16(reg::kCoarseIntegration, 300);
  RunTo(5, 1);
  Write(reg::kModeSelect, {0});

  using E = Imx248::InEffect;
  EXPECT_EQ(sensor_.InEffectFor(0), (E{100, 896, 1428, 0, 0x100}));
  EXPECT_EQ(sensor_.InEffectFor(1), (E{100, 1000, 1428, 128, 0x100}));
  EXPECT_EQ(sensor_.InEffectFor(2), (E{200, 1000, 1428, 128, 0x100}));
  EXPECT_EQ(sensor_.InEffectFor(3), (E{200, 1000, 1428, 128, 0x100}));
  EXPECT_EQ(sensor_.InEffectFor(4), (E{200, 1000, 1428, 128, 0x200}));
  EXPECT_EQ(sensor_.InEffectFor(5), (E{300, 1000, 1428, 128, 0x200}));
  EXPECT_EQ(frames_.starts[1], t0 + 896 * kLine);
  // Frame 0 keeps its 896 lines and frame 1 already has 1000, so frame 2 starts 1896 lines after
  // frame 0.
  EXPECT_EQ(frames_.starts[2], t0 + 1896 * kLine);
  EXPECT_EQ(sensor_.Register(Imx248::kFrameCounter), 5);
  // Code 128 is 2x here and code 224 is 8x in the pixel test, both of which fit 256 / (256 -
  // code).
  EXPECT_DOUBLE_EQ(sensor_.InEffectFor(1).analog_gain(), 2.0);
  EXPECT_DOUBLE_EQ(sensor_.InEffectFor(2).integration_us(), 200 * 37.1875);
}

// 2856 is twice the reset line length of 1428. Written in frame 0, it leaves that frame at 896
// normal lines and makes frame 1 last twice as long.
TEST_F(Imx248Test, ALongerLineSlowsTheFrameFromTheNextOne) {
  Write(reg::kModeSelect, {1});
  RunTo(0, 5);
  Write16(reg::kLineLength, 2856);
  RunTo(2, 0);
  EXPECT_EQ(frames_.starts[1] - frames_.starts[0], 896 * kLine);
  EXPECT_EQ(frames_.starts[2] - frames_.starts[1], 2 * 896 * kLine);
}

TEST_F(Imx248Test, ATemperatureReadingFollowsItsStart) {
  sensor_.SetTemperature(45);
  Write(reg::kTemperature, {0x80});
  EXPECT_EQ(Read(reg::kTemperature, 1)[0] & 0x7F, 0) << "under way";
  clock_.AdvanceTo(clock_.Now() + Imx248::kTemperatureTime);
  const uint8_t code = Read(reg::kTemperature, 1)[0];
  EXPECT_EQ(code, 67);  // round(55 x 127 / 105)
  // Decodes as integer arithmetic: 67 x 105 / 127 is 55.4, cut to 55, less the offset of 10 gives
  // 45. The max keeps codes that decode below 10 from giving a negative temperature.
  EXPECT_EQ(std::max(code * 105 / 127, 10) - 10, 45);
}

// Through an SMBus master at 400 kHz: a batch of three writes takes some ten lines, so one that
// begins two lines before the latch misses it and acts a frame late, as a driver's trigger that
// is refused would have foreseen.
TEST(Imx248Bus, BytesTakeBusTimeAndABatchThatEndsAfterTheLatchSlipsAFrame) {
  NativeMachine machine;
  constexpr uint64_t kBase = 0x4000'0000;
  SmbMaster master(machine.clock, 0);
  // Maps the master's registers at kBase, so the port stores in set reach it as a driver's would.
  machine.bus.Map(kBase, SmbMaster::kBytes, master);
  Imx248 sensor(machine.clock, "imx248");
  master.Attach(reg::kBusAddress, sensor);
  Frames frames;
  sensor.stream().Connect(&frames);
  constexpr uint32_t kCommands = 0x00, kClock = 0x1C, kStart = 0x100, kStop = 0x200;
  const auto set = [](uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(kBase + offset, value);
  };
  set(kClock, 18 | 0x800);  // 24 MHz / (18 x 3 + 6): 400 kHz
  // Queues one write transfer: the start flag goes with the address byte, whose low bit of 0 means
  // write, and the stop flag with the last data byte. With empty data no stop would be queued and
  // the transfer would stay open.
  const auto send = [&set](uint16_t address, std::initializer_list<uint8_t> data) {
    set(kCommands, kStart | uint32_t{reg::kBusAddress} << 1);
    set(kCommands, address >> 8);
    set(kCommands, address & 0xFF);
    size_t left = data.size();
    for (const uint8_t byte : data) {
      set(kCommands, byte | (--left == 0 ? kStop : 0));
    }
  };
  // Three transfers of 5, 4 and 5 bytes. At nine clocks a byte that is 126 clocks of 2.5 us, or
  // 315 us, about 8.5 lines before the starts and stops are counted. The frame length sent is
  // 0x0380, the 896 lines already in use, so the frames keep their spacing.
  const auto batch = [&send](uint16_t coarse, uint8_t gain) {
    send(reg::kCoarseIntegration,
         {static_cast<uint8_t>(coarse >> 8), static_cast<uint8_t>(coarse)});
    send(reg::kAnalogGain, {gain});
    send(reg::kFrameLength, {0x03, 0x80});
  };
  send(reg::kModeSelect, {1});
  // Works as the fixture's RunTo does, but advances the whole machine, since the master has to
  // move its queued bytes while time passes.
  const auto run_to = [&](uint32_t frame, uint32_t line) {
    while (frames.starts.size() <= frame) {
      machine.Advance(kLine);
    }
    machine.Advance(frames.starts[frame] + line * kLine - machine.clock.Now());
  };
  const uint32_t latch = Imx248::kFrameLength - Imx248::kLatchLines - 1;
  // Twenty lines leave room for the whole first batch before frame 0's latch, so gain 64 acts in
  // frame 1 and 200 lines in frame 2.
  run_to(0, latch - 20);
  batch(200, 64);
  // Two lines do not cover even the batch's first transfer, whose five bytes take about three. All
  // of it therefore waits for frame 2's latch: gain 128 acts in frame 3 and 300 lines in frame 4.
  run_to(1, latch - 2);
  const Time sent = machine.clock.Now();
  batch(300, 128);
  run_to(5, 0);

  EXPECT_GT(sensor.writes().back().time - sent, 2 * kLine) << "the last byte came after the latch";
  EXPECT_LT(sensor.writes().back().time - sent, 15 * kLine);
  // Gain one frame after its latch, integration two; the second batch waits for frame 2's latch.
  const uint16_t coarse[] = {836, 836, 200, 200, 300, 300};
  const uint8_t gains[] = {0, 64, 64, 128, 128, 128};
  for (uint32_t frame = 0; frame < 6; ++frame) {
    EXPECT_EQ(sensor.InEffectFor(frame).coarse_lines, coarse[frame]) << frame;
    EXPECT_EQ(sensor.InEffectFor(frame).gain_code, gains[frame]) << frame;
  }
}

/// The mean and variance of the green sites of a frame.
struct Moments {
  double mean, variance;
};
// The variance is the mean of the squares less the square of the mean, over every green site, so
// the scene must be uniform for it to measure noise alone.
Moments Green(const std::vector<uint16_t>& pixels) {
  double sum = 0, squares = 0;
  size_t count = 0;
  for (uint32_t y = 0; y < Imx248::kHeight; ++y) {
    // Green sites form a chequerboard: odd columns in even rows, where they sit beside red, and
    // even columns in odd rows, beside blue.
    for (uint32_t x = (y + 1) % 2; x < Imx248::kWidth; x += 2) {
      const double value = pixels[size_t{y} * Imx248::kWidth + x];
      sum += value;
      squares += value * value;
      ++count;
    }
  }
  const double mean = sum / count;
  return {mean, squares / count - mean * mean};
}

// One scene site for each sensor site and the same reflectance in all three channels, so sites of
// one colour differ only by noise.
std::shared_ptr<Scene> Grey(double reflectance) {
  return std::make_shared<Scene>(Imx248::kWidth, Imx248::kHeight,
                                 std::vector<Rgb>(size_t{Imx248::kWidth} * Imx248::kHeight,
                                                  Rgb{reflectance, reflectance, reflectance}),
                                 Illuminant::kD65);
}

// Each case's gain is analog times digital: code 128 with 0x180 is 2 x 1.5 = 3. Lines times gain
// come to 300, 150, 600, 900, 800 and 1600, so the last case gives the strongest signal.
TEST(Imx248Pixels, TheSignalFollowsExposureTimesGainUntilItClipsAndItsNoiseIsShotNoise) {
  const struct {
    uint16_t coarse;
    uint8_t code;
    uint16_t digital;
    double gain;
  } cases[] = {{300, 0, 0x100, 1},   {150, 0, 0x100, 1},   {300, 128, 0x100, 2},
               {300, 128, 0x180, 3}, {100, 224, 0x100, 8}, {800, 128, 0x100, 2}};
  for (const auto& c : cases) {
    Clock clock;
    Imx248 sensor(clock, "imx248");
    Frames frames;
    sensor.stream().Connect(&frames);
    sensor.SetScene(Grey(0.18));
    Write16To(sensor, reg::kCoarseIntegration, c.coarse);
    Write16To(sensor, reg::kDigitalGain, c.digital);
    WriteTo(sensor, reg::kAnalogGain, {c.code});
    WriteTo(sensor, reg::kModeSelect, {1});
    // The registers are written before streaming starts, so frame 0 already has them, and one
    // frame after the wake time is enough.
    clock.AdvanceTo(Imx248::kWakeTime + (Imx248::kHeight + 1) * kLine);
    ASSERT_NE(frames.last, nullptr);
    const Moments green = Green(*frames.last);
    const double signal = 0.18 * kWhiteRate * c.coarse * 37.1875e-6 * c.gain;
    const double headroom = Imx248::kMaxValue - Imx248::kPedestal;
    SCOPED_TRACE(testing::Message() << "coarse " << c.coarse << ", gain " << c.gain);
    // A mean within five standard deviations of the ceiling would have part of its noise cut off,
    // which shifts both moments; such a case is held to the clipped check instead.
    if (signal < headroom - 5 * std::sqrt(signal)) {
      EXPECT_NEAR(green.mean - Imx248::kPedestal, signal, signal * 0.002);
      // Shot noise of electrons a quarter DN each at 1x, and the rounding to whole DN.
      const double variance = signal * Imx248::kDnPerElectron * c.gain + 1.0 / 12;
      // With S the signal in DN and k the DN per electron after gain, S / k electrons vary by S /
      // k, which is S x k in DN squared: a signal of 400 at 2x has k = 0.5 and a variance of 200.
      // The 1/12 is that of rounding to whole steps.
      EXPECT_NEAR(green.variance, variance, variance * 0.03);
    } else {
      EXPECT_NEAR(green.mean, Imx248::kMaxValue, 0.5) << "clipped";
    }
  }
}

/// Renders frame `number` with 400 lines at 1x.
std::vector<uint16_t> RenderFrame(const Imx248& sensor, uint32_t number) {
  // The frame is built by hand and rendered directly, with no clock, bus or latch involved.
  // Settings not named here keep their defaults, and the number selects both the noise and the
  // scene's brightness step.
  SensorFrame frame{
      .sensor = &sensor.stream(),
      .number = number,
      .mode = {.width = Imx248::kWidth,
               .height = Imx248::kHeight,
               .pixel_clock_hz = Imx248::kPixelClockHz},
      .settings = {.frame_lines = 896, .exposure_lines = 400, .line_length = Imx248::kLineLength},
      .start = 0,
      .pixels = nullptr};
  return sensor.Render(frame);
}

TEST(Imx248Pixels, TheSameSeedGivesTheSameFrameAndTheNextFrameDrawsAnew) {
  Clock clock;
  Imx248 sensor(clock, "imx248");
  sensor.SetScene(Grey(0.5));
  // Equal pixels show that Render keeps no state from one call to the next; a running noise
  // generator would make the second call differ.
  EXPECT_EQ(RenderFrame(sensor, 3), RenderFrame(sensor, 3));
  EXPECT_NE(RenderFrame(sensor, 3), RenderFrame(sensor, 4));
}

// Frames 0 and 1 come before the first step and must agree. Each factor applies to the original
// scene, not to the step before: frame 3 is at 2x, where factors that multiplied up would give
// 1/8.
TEST(Imx248Pixels, ABrightnessStepScalesTheSignalFromItsFrame) {
  Clock clock;
  Imx248 sensor(clock, "imx248");
  const std::shared_ptr<Scene> scene = Grey(0.25);
  scene->SetBrightnessSteps({{2, 1.0 / 16}, {3, 2}});
  sensor.SetScene(scene);
  const double before = Green(RenderFrame(sensor, 1)).mean - Imx248::kPedestal;
  EXPECT_NEAR(Green(RenderFrame(sensor, 0)).mean - Imx248::kPedestal, before, 0.5);
  EXPECT_NEAR(Green(RenderFrame(sensor, 2)).mean - Imx248::kPedestal, before / 16, 0.1);
  EXPECT_NEAR(Green(RenderFrame(sensor, 3)).mean - Imx248::kPedestal, before * 2, 1);
}

TEST_F(Imx248Test, TestPatternsReplaceTheScene) {
  sensor_.SetScene(Grey(0.5));
  Write16(reg::kTestPattern, 1);
  // The burst fills four 16-bit values in the order R, Gr, B, Gb, which is not the order of the
  // sites: the second row reads Gb, 0x3FF, before B, 0x300.
  Write(Imx248::kSolidValues, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x03, 0xFF});
  const std::vector<uint16_t> solid = FirstFrame();
  EXPECT_THAT(
      (std::vector<uint16_t>{solid[0], solid[1], solid[Imx248::kWidth], solid[Imx248::kWidth + 1]}),
      ElementsAre(0x100, 0x200, 0x3FF, 0x300))
      << "R, Gr and Gb, B";
  Write(reg::kModeSelect, {0});
  // A thousand lines outlast a whole frame of 896, so the frame under way ends before the pattern
  // changes and streaming starts again.
  clock_.AdvanceTo(clock_.Now() + 1000 * kLine);
  Write16(reg::kTestPattern, 2);
  const std::vector<uint16_t> bars = FirstFrame();
  // The first bar is white, the last black; the second (yellow) has no blue.
  EXPECT_EQ(bars[0], Imx248::kMaxValue);
  // An even column in the first row is a red site, here in the last bar.
  EXPECT_EQ(bars[Imx248::kWidth - 2], 0);
  // One row down and one column into the second of eight bars, which is a blue site because the
  // bar starts at an even column.
  EXPECT_EQ(bars[Imx248::kWidth + Imx248::kWidth / 8 + 1], 0);
}

}  // namespace
}  // namespace sim
