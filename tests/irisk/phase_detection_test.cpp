// Phase detection in the product image on board 172's rear wide camera, judged by the models: the
// IMX403 looks at a textured wall, its focus pixels see the wall through the two halves of the
// module's pupil (the thin lens of the module, the lens where its plant stands), and the
// focus-engine unit writes their plane for each frame that the capture routes to it. The
// focus-engine filter completes each frame it programs, 30 outputs a second at most, and the
// phase-detection filter's traces, decoded here, measure the defocus that the optics gave.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "sim/devices/lens/optics.h"
#include "sim/devices/pdaf_optics/pdaf_optics.h"
#include "sim/devices/sensor/imx403.h"
#include "sim/devices/sensor/scene.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 172;
constexpr uint32_t kWide = 0;
constexpr Time kFramePeriod = Time{6716} * 2532 * kSecond / 1'020'000'000;  // the first mode's
constexpr uint32_t kCellPixels = 8;  // the focus grid's columns are 8 pixels apart
// The host's phase-detection properties: run the pixel engine here, run its correlation pass on
// every update, and trace the correlation's measurement of each.
constexpr uint32_t kPropProtocol = 1920, kPropCorrelation = 1927, kPropTraces = 1929;
constexpr uint32_t kTraceCorrelation = 2;
// The module's conversion of a phase shift in pixels to lens steps, as its descriptor gives it:
// its shift gain times its two defocus factors.
constexpr double kStepsPerPixel = 2.5 * 4.9 * 1;
// The module's focus pixels are built 0.3 pixels apart in focus, as its descriptor says.
constexpr double kInFocusDisparityPixels = 0.3;

/// A grey wall of vertical stripes, some periods of 5 to 25 cells, at half the sensor's size.
std::shared_ptr<Scene> TexturedWall() {
  const uint32_t width = Imx403::kWidth / 2, height = Imx403::kHeight / 2;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> period(20, 100), phase(0, 2 * std::numbers::pi);
  struct Wave {
    double frequency, phase;
  };
  std::vector<Wave> waves;
  for (int n = 0; n < 6; ++n) {
    waves.push_back({1 / period(random), phase(random)});
  }
  std::vector<Rgb> reflectance(size_t{width} * height);
  for (uint32_t x = 0; x < width; ++x) {
    double r = 0.4;
    for (const Wave& w : waves) {
      r += 0.05 * std::sin(2 * std::numbers::pi * w.frequency * x + w.phase);
    }
    for (uint32_t y = 0; y < height; ++y) {
      reflectance[size_t{y} * width + x] = {r, r, r};
    }
  }
  return std::make_shared<Scene>(width, height, std::move(reflectance), Illuminant::kD65);
}

/// One ":pdaf:" trace record, its Base64 joined and decoded.
struct TraceRecord {
  std::vector<uint8_t> bytes;

  int16_t I16(size_t at) const {
    int16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(I16(at)); }
  /// The measurement: 0 the focus engine's, 1 the correlation's.
  uint8_t Measurement() const { return bytes[0x00C]; }
  uint16_t LensPosition() const { return U16(0x01C); }
  /// The scene's defocus of its last summary, in lens steps.
  double Defocus() const { return I16(0x3AA + 4) / 64.0; }
  uint16_t ValidTiles() const { return U16(0x39C + 2); }
};

std::vector<uint8_t> Base64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) {
      continue;  // padding
    }
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

class IriskPhaseDetection : public IriskImage {
 protected:
  IriskPhaseDetection() : lens_(ThinLens::kRearWide) {
    host_.Boot({.platform_id = kBoard});
    sensor_ = host_.board.Sensor("imx403");
    if (sensor_ != nullptr) {
      sensor_->SetScene(TexturedWall());
    }
    host_.board.isp.afe_proc.optics = [this](unsigned,
                                             const SensorFrame&) -> std::optional<PdafOptics> {
      const double per_um = lens_.PupilDisparityPerUm(distance_m_);
      return PdafOptics{.lens_position = LensUm(),
                        .focus_position = lens_.InFocusPosition(distance_m_),
                        .in_focus_disparity = kInFocusDisparityPixels / kCellPixels,
                        .disparity_per_step = per_um / kCellPixels};
    };
  }

  /// The focus axis of the wide module's lens, which its AD5842 drives.
  double LensUm() {
    for (const IriskBoard::Lens& lens : host_.board.lenses) {
      if (lens.stabiliser != nullptr) {
        return lens.plant->Now().z;
      }
    }
    return 0;
  }

  void StartWideCamera() {
    ASSERT_NE(sensor_, nullptr);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kWide), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kWide, 0), kDone);
    ASSERT_EQ(ChannelPropertyWrite(kWide, kPropProtocol, 0), kDone);
    ASSERT_EQ(ChannelPropertyWrite(kWide, kPropCorrelation, 1), kDone);
    ASSERT_EQ(ChannelPropertyWrite(kWide, kPropTraces, kTraceCorrelation), kDone);
    // The raw path's phase-detection processing, which places the frame's phase-detection windows.
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_ORVAK_CH_RAW_PDP_ENABLE, kWide, 1), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kWide), kDone);
  }

  /// The trace records logged so far, in order.
  std::vector<TraceRecord> Traces() const {
    std::vector<TraceRecord> records;
    std::string data;
    bool open = false;
    for (const std::string& line : Log()) {
      const size_t at = line.find(":pdaf:");
      if (at == std::string::npos) {
        continue;
      }
      const std::string rest = line.substr(at + 6);
      if (rest.starts_with("{")) {
        data.clear();
        open = true;
        continue;
      }
      if (!open || !rest.starts_with("..")) {
        continue;
      }
      const size_t end = rest.find("\"}");
      data += rest.substr(2, end == std::string::npos ? rest.rfind("..") - 2 : end - 2);
      if (end != std::string::npos) {
        records.push_back({Base64(data)});
        open = false;
      }
    }
    return records;
  }

  ThinLens lens_;
  double distance_m_ = ThinLens::kFar;
  RegisterSensor* sensor_ = nullptr;
};

TEST_F(IriskPhaseDetection,
       TheFocusEngineEndsEachFrameItIsGivenAndTheCorrelationMeasuresTheOpticsDefocus) {
  distance_m_ = 0.5;
  ASSERT_NO_FATAL_FAILURE(StartWideCamera());
  chip_.RunFor(30 * kFramePeriod);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kWide), kDone);

  // The unit: a plane for every other frame, none past its DMA's room, and the filter at most 30 a
  // second of them (but for the second frame: the first's time stamp lies before the stream's).
  const IspAfeProc& unit = host_.board.isp.afe_proc;
  std::vector<const IspAfeProc::Processed*> outputs;
  for (const IspAfeProc::Processed& frame : unit.processed()) {
    if (frame.dma) {
      outputs.push_back(&frame);
    }
  }
  EXPECT_GE(outputs.size(), 13u);
  for (size_t n = 2; n < outputs.size(); ++n) {
    EXPECT_GE(outputs[n]->time - outputs[n - 1]->time, kSecond / 30 - kMillisecond);
  }
  ASSERT_FALSE(unit.written().empty());
  EXPECT_THAT(unit.faults(), testing::IsEmpty());
  EXPECT_FALSE(HasLogged("input dropped"));
  EXPECT_FALSE(HasLogged("frame interrupts missing"));
  EXPECT_FALSE(HasLogged("still busy"));

  // The correlation: every trace the defocus that the pupils' disparity gives the lens, once the
  // textured tiles have come in.
  const std::vector<TraceRecord> traces = Traces();
  ASSERT_GE(traces.size(), 10u);
  const double expected = lens_.PupilDisparityPerUm(distance_m_) *
                          (lens_.InFocusPosition(distance_m_) - LensUm()) * kStepsPerPixel;
  for (const TraceRecord& t : traces) {
    EXPECT_EQ(t.Measurement(), 1);
    EXPECT_GT(t.ValidTiles(), 0u);
    EXPECT_NEAR(t.Defocus(), expected, 0.03 * expected) << t.ValidTiles() << " valid tiles";
  }
  EXPECT_GE(traces.back().ValidTiles(), 10u);
  RecordProperty("defocus", std::to_string(traces.back().Defocus()));
  RecordProperty("expected", std::to_string(expected));
}

}  // namespace
}  // namespace sim
