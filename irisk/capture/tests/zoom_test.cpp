// A camera's zoom as the sensor, the sensor interface, the processing-window service and the
// frame's metadata receive it: the readout window that the sensor is given for a sensor window,
// the sizes that the interface is programmed with a frame later, the change flags that decide
// which frame takes a part, and the split phase-detection readout that follows the output window.

#include "irisk/records/zoom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using ::testing::HasSubstr;

// One readout window as first and last column, then first and last row. The ends are inclusive: a
// full 640 by 480 picture is 0, 639, 0, 479 with height 480.
struct sReadout {
  uint16_t x0, x1, y0, y1, height;
  bool operator==(const sReadout&) const = default;
};

// A sensor with a single 640 by 480 mode. Its public fields are the answers it gives the core, and
// its vectors keep the calls it receives in order, so a test sets the first and checks the second.
class CZoomSensor : public CImageSensorDummy {
 public:
  CZoomSensor() : CImageSensorDummy("ZoomSensor", nullptr) {
    mode.width = 640;
    mode.height = 480;
    mode.pixelFormat = 1;
    mode.lineLength = 1000;
    mode.frameLength = 500;
    // With a line of 1000 and a frame of 500 lines this rate gives 15,000,000 / (1000 * 500) = 30
    // frames per second.
    mode.pixelRate = 15'000'000;
  }
  // Configuration 0 is the one that exists; another index gets null.
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override {
    return configuration == 0 ? &mode : nullptr;
  }
  void ImageDataRegionGet(uint32_t, sBTRect* rect) override { *rect = region; }
  void ReadOutOffsetGet(uint16_t* x, uint16_t* y, uint32_t configuration) override {
    // Keeps the index that the core asked with, so a test can check that it wanted the current
    // configuration and not a numbered one.
    offsetAsked = configuration;
    *x = offset[0];
    *y = offset[1];
  }
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override {
    *x = margin[0];
    *y = margin[1];
  }
  // The arguments come as both columns and then both rows, the order of sReadout. SplitPDCropSet
  // below takes corner by corner instead, so the two must not be confused.
  void ReadOutSizeSet(bool enable, uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1,
                      uint16_t height, bool) override {
    EXPECT_TRUE(enable);
    readouts.push_back({x0, x1, y0, y1, height});
  }
  int IsSifrOnGet(uint32_t) override { return sifrOn; }
  int IsSifrSeparateGet() override { return separate; }
  int SplitPDOnGet() override { return splitOn ? 1 : 0; }
  // Records the request and also changes the state that SplitPDOnGet reports. The core can
  // therefore see that the sensor is already on and leave out a second request.
  uint32_t SplitPDEnable(bool on) override {
    switches.push_back(on);
    splitOn = on;
    return 0;
  }
  // Reorders the two corners into sReadout's columns-then-rows order. This call carries no height,
  // so that member is 0.
  int SplitPDCropSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override {
    splitWindows.push_back({x0, x1, y0, y1, 0});
    return 0;
  }
  bool SplitPDInfoGet(sSensorSplitPDInfo* info) override {
    *info = splitInfo;
    return true;
  }

  sCImageSensorConfig mode{};
  sBTRect region{0, 0, 640, 480};
  uint16_t offset[2] = {};
  uint16_t margin[2] = {};
  uint32_t offsetAsked = 0;
  int sifrOn = 0;
  int separate = 0;
  bool splitOn = false;
  sSensorSplitPDInfo splitInfo{};
  std::vector<sReadout> readouts;
  std::vector<bool> switches;
  std::vector<sReadout> splitWindows;
};

/// The sensor interface's programming, one text per call.
class CRecordingInterface : public CSensorInterface {
 public:
  CRecordingInterface() : CSensorInterface("SIF", nullptr, 0, 0) {}
  void Config(uint16_t w, uint16_t h, eFEPixelFormat) override { Note("Config", w, h); }
  void ConfigFEPSrcSize(uint16_t w, uint16_t h) override { Note("FEPSrc", w, h); }
  void Crop(uint16_t x, uint16_t y, uint16_t w, uint16_t h) override {
    calls.push_back("Crop " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(w) + " " + std::to_string(h));
  }
  void BinConfig(bool on, uint16_t w, uint16_t h) override {
    Note(on ? "Bin on" : "Bin off", w, h);
  }
  // Calls in the order they arrive, so a test can compare the whole sequence or take the last
  // entry, which is the binning step.
  std::vector<std::string> calls;

 private:
  void Note(const char* what, uint16_t w, uint16_t h) {
    calls.push_back(std::string(what) + " " + std::to_string(w) + " " + std::to_string(h));
  }
};

/// Answers the chip identity register for a chip of `generation` (chip = generation + 1).
class CChipBus : public base::port::Bus {
 public:
  static constexpr uint64_t kIdentity = 0x2'2B80'0000;
  // Remembers the bus attached so far before putting itself in its place, because it forwards to
  // that bus. The old bus is held by reference and must outlive this object.
  explicit CChipBus(uint32_t generation)
      : generation_(generation), next_(base::port::AttachedBus()) {
    base::port::AttachBus(this);
  }
  // Puts the previous bus back. Objects of this class must therefore end in the reverse order of
  // their creation, which local variables do by themselves.
  ~CChipBus() { base::port::AttachBus(&next_); }
  uint64_t Load(uint64_t address, unsigned bytes) override {
    // The generation sits from bit 16 upwards: generation 9 reads as 0x90000. Loads from other
    // addresses go on to the previous bus.
    return address == kIdentity ? uint64_t{generation_} << 16 : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    next_.Store(address, bytes, value);
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  uint32_t generation_;
  base::port::Bus& next_;
};

class CZoomCore : public CImageCaptureCoreWexa {
 public:
  CZoomCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::CaptureDataReset;
  using CImageCaptureCore::debugFlags_;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::rvsyncCount_;
  using CImageCaptureCore::sidebandFlags_;
  using CImageCaptureCore::sifrMode_;
  using CImageCaptureCore::splitPdEnabled_;
  using CImageCaptureCore::splitPdRequest_;
  using CImageCaptureCore::SplitPdSwitch;
  using CImageCaptureCore::tuning_;
  using CImageCaptureCore::UpdateZoomParam;
  using CImageCaptureCore::UpdateZoomParamForSif;
  using CImageCaptureCore::ZoomStagedApply;
  using CImageCaptureCore::zoomUpdate_;
};

// Builds a record that flags the sensor window and nothing else. The other parts stay zero, and
// since they are not flagged the core does not take those zeros as windows.
sZoomParam SensorCrop(sCIspRect crop) {
  sZoomParam zoom{};
  zoom.partChanged[kZoomPartSensorCrop] = 1;
  zoom.sensorCrop = crop;
  return zoom;
}

class Zoom : public testing::Test {
 protected:
  // Attaches the devices and the metadata before the reset, so the core has its sensor when the
  // windows go back to the whole 640 by 480 picture.
  void SetUp() override {
    core_.AttachDevice(kDeviceImageSensor, &sensor_);
    core_.AttachDevice(kDeviceSensorInterface, &interface_);
    core_.meta_ = &meta_;
    core_.CaptureDataReset();
  }
  /// The frame start of a frame after the first, which recomputes only what changed.
  void FrameStart() {
    // Increments first, so after the call `frame_` is the number of the frame just started. The
    // processing-window test passes it to the service to ask for that frame.
    core_.rvsyncCount_ = ++frame_;
    core_.UpdateZoomParam();
  }

  // Members are built in this order and destroyed in reverse. The rig is there before the devices
  // and the core, and the core goes before the sensor, interface and metadata that it has pointers
  // to.
  vrm::CNativeRig rig_;
  CZoomSensor sensor_;
  CRecordingInterface interface_;
  CZoomCore core_;
  sMetaData meta_{};
  // Starts at 4, so the first FrameStart counts 5 and is not taken for the first frame, which a
  // test marks with -1.
  int32_t frame_ = 4;
};

TEST_F(Zoom, TheSensorIsGivenTheWindowMovedByItsReadoutOffsetsAndMargins) {
  struct sCase {
    uint16_t offset[2];
    uint16_t margin[2];
    sCIspRect window;
    sBTRect region;
    sCIspRect input;  // the ISP input crop
  };
  // The first case, traced: the left edge is 8 + 100 - 2 = 106 and the right edge 8 + 100 + 320 -
  // 1 = 427; the top is 4 + 50 - 1 = 53 and the bottom 4 + 50 + 240 - 1 = 293. The margin moves
  // the start but not the end, so 322 columns are read for a window of 320.
  const sCase kCases[] = {
      // Inside the image region: the input crop is the whole window from its own origin.
      {{8, 4}, {2, 1}, {100, 50, 320, 240}, {0, 0, 640, 480}, {0, 0, 320, 240}},
      // Starting left of and above the region: cut to the region.
      {{0, 0}, {0, 0}, {0, 0, 640, 480}, {16, 8, 600, 460}, {16, 8, 600, 460}},
      // Left of the region only.
      {{0, 0}, {4, 4}, {10, 20, 300, 200}, {16, 0, 600, 480}, {6, 0, 600, 200}},
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.window.x << "," << c.window.y);
    std::memcpy(sensor_.offset, c.offset, sizeof c.offset);
    std::memcpy(sensor_.margin, c.margin, sizeof c.margin);
    sensor_.region = c.region;
    // The fixture is shared by the cases, so earlier readouts must go before the check for exactly
    // one.
    sensor_.readouts.clear();
    const sZoomParam zoom = SensorCrop(c.window);
    core_.ProcessZoomUpdate(&zoom);
    FrameStart();
    const sCIspRect& w = c.window;
    // The margin is taken off the start alone. In these cases the result does not fall below zero,
    // so the narrowing to 16 bits does not wrap; the next test covers a start that would.
    const uint16_t left = static_cast<uint16_t>(c.offset[0] + w.x - c.margin[0]);
    const uint16_t top = static_cast<uint16_t>(c.offset[1] + w.y - c.margin[1]);
    ASSERT_EQ(sensor_.readouts.size(), 1u);
    EXPECT_EQ(sensor_.readouts[0],
              (sReadout{left, static_cast<uint16_t>(c.offset[0] + w.x + w.width - 1), top,
                        static_cast<uint16_t>(c.offset[1] + w.y + w.height - 1),
                        static_cast<uint16_t>(w.height)}));
    EXPECT_EQ(sensor_.offsetAsked, 0xFFFFFFFFu) << "the sensor's current configuration";
    // The frame window: the readout's origin and the window with its margins, within the mode.
    EXPECT_EQ(meta_.ae.frameRect[0], left);
    EXPECT_EQ(meta_.ae.frameRect[1], top);
    // Window plus margin, limited to the mode's size. The widths come to 322, 640 and 304 for the
    // three cases.
    EXPECT_EQ(meta_.ae.frameRect[2], std::min<uint32_t>(640, w.width + c.margin[0]));
    EXPECT_EQ(meta_.ae.frameRect[3], std::min<uint32_t>(480, w.height + c.margin[1]));
    EXPECT_EQ(meta_.pdaf.sensorCrop[2], static_cast<int32_t>(w.width));
    // The record is the frame's that the interface will crop to the new input.
    EXPECT_EQ(meta_.algo.inputRect.x, c.input.x);
    EXPECT_EQ(meta_.algo.inputRect.y, c.input.y);
    EXPECT_EQ(meta_.algo.inputRect.width, c.input.width);
    EXPECT_EQ(meta_.algo.inputRect.height, c.input.height);
  }
}

TEST_F(Zoom, AWindowThatTheMarginsWouldMoveBeforeTheSensorOriginStartsAtIt) {
  sensor_.margin[0] = 8;
  sensor_.margin[1] = 8;
  const sZoomParam zoom = SensorCrop({2, 0, 100, 100});
  core_.ProcessZoomUpdate(&zoom);
  FrameStart();
  ASSERT_EQ(sensor_.readouts.size(), 1u);
  // The start would be 2 - 8 = -6 and 0 - 8 = -8, so both are held at 0. The ends do not move with
  // the margin: 2 + 100 - 1 = 101 and 0 + 100 - 1 = 99. The height remains that of the window,
  // 100.
  EXPECT_EQ(sensor_.readouts[0], (sReadout{0, 101, 0, 99, 100}));
}

TEST_F(Zoom, OnlyTheFirstFrameAChangedWindowOrANewSkipRatioRecomputeTheReadout) {
  // The count of -1 marks the first frame. UpdateZoomParam is called directly because FrameStart
  // would overwrite the count with 5.
  core_.rvsyncCount_ = -1;
  core_.UpdateZoomParam();
  EXPECT_EQ(sensor_.readouts.size(), 1u) << "the first frame";
  EXPECT_EQ(sensor_.readouts[0], (sReadout{0, 639, 0, 479, 480})) << "the whole picture";
  FrameStart();
  FrameStart();
  EXPECT_EQ(sensor_.readouts.size(), 1u) << "nothing changed";

  // A skip ratio in the frame's exposure recomputes it when the sensor keeps the readouts apart.
  sensor_.sifrOn = 1;
  // The ratio now comes from the frame's exposure metadata. While `separate` is 0 it does not
  // force a readout by itself, even though it is new.
  meta_.ae.sifrActive = 2;
  FrameStart();
  EXPECT_EQ(sensor_.readouts.size(), 1u) << "the readouts share the banks";
  // The preceding frame did not use up the ratio: it still counts as new once the readouts are
  // separate, and this frame sends the second window.
  sensor_.separate = 1;
  FrameStart();
  EXPECT_EQ(sensor_.readouts.size(), 2u);
  EXPECT_EQ(meta_.captureCore.sifrRatioFlag, 1);
  FrameStart();
  EXPECT_EQ(sensor_.readouts.size(), 2u) << "the ratio is applied";
}

TEST_F(Zoom, ASkipRatioWithoutTheSecondReadoutIsReportedAndSwitchesSifrOff) {
  struct sCase {
    uint32_t ratio;
    int sifrOn;
    uint8_t modeAfter;
    uint8_t flag;
  };
  constexpr sCase kCases[] = {{2, 0, 0, 1}, {2, 1, 1, 1}, {0, 0, 1, 0}};
  for (const sCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.ratio << " " << c.sifrOn);
    // Sets the mode and the sensor's state anew in each pass, since the first case leaves both at
    // 0 on the shared fixture.
    core_.sifrMode_ = 1;
    sensor_.sifrOn = 1;
    sensor_.separate = 1;
    // A frame with ratio 5 makes the ratio of the case a change, as 5 is neither 2 nor 0.
    meta_.ae.sifrActive = 5;
    FrameStart();
    sensor_.sifrOn = c.sifrOn;
    meta_.ae.sifrActive = c.ratio;
    // The recomputation is forced by a new window when the ratio alone cannot force it.
    const sZoomParam zoom = SensorCrop({0, 0, 640, 480});
    core_.ProcessZoomUpdate(&zoom);
    // Drops what the priming frame logged, so the text checked below comes from the case's own
    // frame.
    vrm::CNativeRig::LogTake();
    FrameStart();
    EXPECT_EQ(core_.sifrMode_, c.modeAfter);
    EXPECT_EQ(meta_.captureCore.sifrRatioFlag, c.flag);
    const std::string log = vrm::CNativeRig::LogTake();
    // The message must appear exactly when the mode is switched off. Comparing the two truths also
    // fails if a case that keeps the mode logs it.
    EXPECT_EQ(log.find("Sensor config 0 but sifrSkipRatio 2") != std::string::npos,
              c.modeAfter == 0);
  }
}

TEST_F(Zoom, TheInterfaceTakesTheNewWindowAtTheNextFrameSync) {
  const sZoomParam zoom = SensorCrop({32, 16, 256, 128});
  core_.ProcessZoomUpdate(&zoom);
  // Cleared after the record is handed over, so the assertion below shows that the frame start is
  // what raises it.
  core_.zoomUpdate_ = false;
  FrameStart();
  EXPECT_TRUE(interface_.calls.empty()) << "nothing before the frame sync";
  ASSERT_TRUE(core_.zoomUpdate_);
  // The second half of the handover: it programs the interface with the window the sensor was
  // given and clears the flag, so the same window is not programmed again.
  core_.UpdateZoomParamForSif();
  EXPECT_FALSE(core_.zoomUpdate_);
  // The crop starts at 0 0, not at 32 16, because the sensor already reads out just the window and
  // the interface counts from the window's own origin.
  EXPECT_THAT(interface_.calls, testing::ElementsAre("Config 256 128", "FEPSrc 256 128",
                                                     "Crop 0 0 256 128", "Bin off 256 128"));
}

TEST_F(Zoom, TheInterfaceBinsOnlyWhenTheTuningShiftsThePicture) {
  class CShiftingTuning : public CSensorTuningParam {
   public:
    CShiftingTuning() : CSensorTuningParam("Tuning", nullptr) {}
    // Gives the same words for whatever index is asked, so the core finds the case's shifts
    // regardless of the configuration it looks up.
    const uint32_t* IspConfigurationParamGet(uint16_t) override { return words; }
    uint32_t words[3] = {};
  };
  struct sCase {
    uint32_t words[3];
    const char* bin;
  };
  // The third word is the flow mode (1 in a default tuning): it does not switch binning on.
  const sCase kCases[] = {
      {{0, 0, 1}, "Bin off 256 128"}, {{1, 1, 1}, "Bin on 128 64"}, {{1, 0, 0}, "Bin on 128 128"}};
  // Keeps the core's own tuning, because each case lends it an object that lives for one pass of
  // the loop.
  CSensorTuningParam* const own = core_.tuning_;
  for (const sCase& c : kCases) {
    CShiftingTuning tuning;
    std::memcpy(tuning.words, c.words, sizeof c.words);
    core_.tuning_ = &tuning;
    const sZoomParam zoom = SensorCrop({0, 0, 256, 128});
    core_.ProcessZoomUpdate(&zoom);
    FrameStart();
    // Cleared just before the interface is programmed, so that the last call belongs to this case.
    interface_.calls.clear();
    core_.UpdateZoomParamForSif();
    ASSERT_FALSE(interface_.calls.empty());
    EXPECT_EQ(interface_.calls.back(), c.bin);
    // Must come before the pass ends, where `tuning` is destroyed and the core's pointer to it
    // would dangle.
    core_.tuning_ = own;
  }
}

TEST_F(Zoom, PartsWaitForTheNextFrameAndAWholeRecordForTheNextStreamingStart) {
  // Lets the windows left by the reset take effect first, so the raw crop is 640 wide when the
  // parts arrive and the check before the next frame start means something.
  FrameStart();
  sZoomParam parts{};
  parts.partChanged[kZoomPartFrontEndCrop] = 1;
  parts.frontEndCrop = {4, 4, 200, 100};
  parts.partChanged[kZoomPartFesCrop] = 1;
  parts.fesCrop = {2, 2, 100, 50};
  parts.fesOutputWidth = 0;  // none: the front-end crop's size
  parts.fesOutputHeight = 0;
  parts.partChanged[kZoomPartFaceDetection] = 1;
  parts.fdWindow = {10, 20, 30, 40};
  parts.fdParams[0] = 160;
  parts.fdParams[1] = 120;
  parts.pendingOutputFactors[0] = 2048;
  parts.sequence = 9;
  parts.sensorCrop = {1, 1, 1, 1};  // not flagged: not taken
  core_.ProcessZoomUpdate(&parts);
  EXPECT_EQ(meta_.algo.rawCrop.width, 640u) << "nothing before the frame start";
  FrameStart();
  EXPECT_EQ(meta_.algo.rawCrop.width, 200u);
  EXPECT_EQ(meta_.algo.frameCrop.width, 100u);
  // Width in the low 16 bits and height in the high ones: 100 + 50 * 65536 = 3276900. The output
  // size of 0 by 0 was replaced by the size of the crop set with it.
  EXPECT_EQ(meta_.algo.frontScalerOutputSize, 100u | 50u << 16);
  EXPECT_EQ(meta_.fd.cropPresent, 1);
  EXPECT_EQ(meta_.fd.crop[3], 40);
  EXPECT_EQ(meta_.fd.preOutputWidth, 160);
  EXPECT_EQ(meta_.zoomOutputFactors[0], 2048);
  EXPECT_EQ(meta_.zoomSequence, 9u);
  // A taken part has its flag cleared, so later frame starts do not apply it again until the host
  // flags it once more.
  EXPECT_EQ(core_.ZoomRecord().partChanged[kZoomPartFaceDetection], 0) << "taken once";

  // A whole record waits for the stream start, then goes part by part.
  sZoomParam whole = SensorCrop({0, 0, 320, 240});
  // This mark sends the record to the staged slot instead of merging its flagged parts at once,
  // even though the sensor window is flagged.
  whole.wholeRecord = 1;
  whole.sequence = 10;
  core_.ProcessZoomUpdate(&whole);
  // Remembers how many windows went out so far, as the test cares about the difference and not
  // about the total.
  const size_t sent = sensor_.readouts.size();
  FrameStart();
  EXPECT_EQ(sensor_.readouts.size(), sent) << "staged";
  EXPECT_EQ(meta_.zoomSequence, 9u);
  ASSERT_NE(core_.StagedZoom(), nullptr);
  // Moves the staged record into the current one and empties the slot. It does not reach the
  // sensor here: that takes the next frame start, which sends one more window.
  core_.ZoomStagedApply();
  EXPECT_EQ(core_.StagedZoom(), nullptr);
  FrameStart();
  ASSERT_EQ(sensor_.readouts.size(), sent + 1);
  EXPECT_EQ(sensor_.readouts.back().height, 240);
  EXPECT_EQ(meta_.zoomSequence, 10u);
}

// A front-end size that the host sets without a crop scales the whole input: the frame's crop
// stays the whole ISP input, as before any front-end set.
TEST_F(Zoom, AFrontEndSizeWithoutACropLeavesTheFrameCropTheWholeInput) {
  FrameStart();
  // A copy, not a reference, because the next frame start writes this field again and the
  // comparison needs the old value.
  const sCIspRect whole = meta_.algo.frameCrop;
  ASSERT_NE(whole.width, 0u);
  sZoomParam size{};
  // The part is flagged while `fesCrop` stays all zero. An empty crop here stands for the whole
  // input and not for a window of no size.
  size.partChanged[kZoomPartFesCrop] = 1;
  size.fesOutputWidth = 320;
  size.fesOutputHeight = 240;
  core_.ProcessZoomUpdate(&size);
  FrameStart();
  EXPECT_EQ(std::vector<uint32_t>({meta_.algo.frameCrop.x, meta_.algo.frameCrop.y,
                                   meta_.algo.frameCrop.width, meta_.algo.frameCrop.height}),
            (std::vector<uint32_t>{whole.x, whole.y, whole.width, whole.height}));
  // The host's size is used as given, with the width low and the height high: 320 + 240 * 65536 =
  // 15728960.
  EXPECT_EQ(meta_.algo.frontScalerOutputSize, 320u | 240u << 16);
}

TEST_F(Zoom, EachFrameGetsItsWindowsInTheProcessingWindowService) {
  CProcWindowService service("Svc", nullptr, 6, [] { return 10u; });
  // One record carries many parts so that a single frame start publishes them together. The
  // numbers differ from window to window, so a mix-up of two windows shows in the results.
  sZoomParam zoom = SensorCrop({64, 32, 512, 384});
  zoom.partChanged[kZoomPartFrontEndCrop] = 1;
  zoom.frontEndCrop = {0, 0, 512, 384};
  zoom.partChanged[kZoomPartFesCrop] = 1;
  zoom.fesCrop = {8, 8, 496, 368};
  zoom.fesOutputWidth = 1920;
  zoom.fesOutputHeight = 1080;
  zoom.partChanged[kZoomPartBesCrops] = 1;
  zoom.besCrops[0] = {1, 2, 3, 4};
  zoom.previewCrop2 = {5, 6, 7, 8};
  zoom.partChanged[kZoomPartYccCrops] = 1;
  zoom.yccCrop = {9, 10, 11, 12};
  // Output 1 gets two candidate sizes, 1280 by 720 here and 800 by 600 in the cascade sizes below.
  // Which of them the service reports depends on `splitPdZoom`, which is still 0 in this record.
  zoom.residualCrops[1] = {0, 0, 1280, 720};
  zoom.partChanged[kZoomPartCascadeSizes] = 1;
  zoom.cascadeScaledSizes[1] = {800, 600};
  core_.ProcessZoomUpdate(&zoom);
  FrameStart();
  // Asks with `frame_` at the time of the call. The same helper therefore reads the later frame
  // after the second FrameStart.
  const auto crop = [&](eProcWindowCrop which) {
    sBTRect r{};
    service.ProcWindowAbsoluteCropGet(0, which, &r, static_cast<uint32_t>(frame_));
    return std::vector<uint32_t>{r.x, r.y, r.width, r.height};
  };
  const auto size = [&](eProcWindowSize which) {
    sRectSize s{};
    service.ProcWindowOutputSizeGet(0, which, &s, static_cast<uint32_t>(frame_));
    return std::vector<uint32_t>{s.width, s.height};
  };
  // The raw crop is absolute: the front-end crop's origin 0, 0 is moved by the sensor window's
  // origin to 64, 32. The FES crop below comes back with the numbers it was set to.
  EXPECT_EQ(crop(PROC_WINDOW_CROP_RAW), (std::vector<uint32_t>{64, 32, 512, 384}));
  EXPECT_EQ(crop(PROC_WINDOW_CROP_FES), (std::vector<uint32_t>{8, 8, 496, 368}));
  EXPECT_EQ(crop(PROC_WINDOW_CROP_SCL0), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(crop(PROC_WINDOW_CROP_CAPTURE), (std::vector<uint32_t>{5, 6, 7, 8}));
  EXPECT_EQ(crop(PROC_WINDOW_CROP_YCC0), (std::vector<uint32_t>{9, 10, 11, 12}));
  EXPECT_EQ(size(PROC_WINDOW_SIZE_SENSOR), (std::vector<uint32_t>{640, 480}));
  EXPECT_EQ(size(PROC_WINDOW_SIZE_FSCL_OUTPUT), (std::vector<uint32_t>{1920, 1080}));
  EXPECT_EQ(size(PROC_WINDOW_SIZE_SCL1), (std::vector<uint32_t>{1280, 720})) << "its own size";
  // With the cascade, output 1's size is the cascade's.
  const CChipBus chip(9);  // chip 10: the split-PD window does not size the output
  // Flags no part, so the windows of the first record stay in force. That is why the front-scaler
  // output still reads 1920 by 1080 at the end.
  sZoomParam cascade{};
  cascade.splitPdZoom = 1;
  core_.ProcessZoomUpdate(&cascade);
  FrameStart();
  EXPECT_EQ(size(PROC_WINDOW_SIZE_SCL1), (std::vector<uint32_t>{800, 600}));
  EXPECT_EQ(size(PROC_WINDOW_SIZE_FSCL_OUTPUT), (std::vector<uint32_t>{1920, 1080}));
}

TEST_F(Zoom, OnChipNineTheSplitPdWindowSizesTheOutput) {
  for (const uint32_t generation : {8u, 9u}) {
    SCOPED_TRACE(generation);
    // Lives for one pass, so the previous bus is attached again before the next generation is
    // tried.
    const CChipBus chip(generation);
    meta_.splitPdRoi[2] = 400;
    meta_.splitPdRoi[3] = 300;
    sZoomParam zoom{};
    zoom.splitPdZoom = 1;
    zoom.partChanged[kZoomPartFesCrop] = 1;
    zoom.fesCrop = {0, 0, 640, 480};
    zoom.fesOutputWidth = 1280;
    zoom.fesOutputHeight = 960;
    core_.ProcessZoomUpdate(&zoom);
    FrameStart();
    // Generation 8, which is chip 9, takes 400 by 300 from the split-PD window in the metadata.
    // Generation 9 ignores that window and keeps the 1280 by 960 that the host set.
    EXPECT_EQ(meta_.algo.frontScalerOutputSize,
              generation == 8 ? 400u | 300u << 16 : 1280u | 960u << 16);
  }
}

TEST_F(Zoom, ANewOutputWindowMovesTheSplitPdWindowAndTheSensorDescribesIt) {
  core_.sidebandFlags_ = CImageCaptureCore::kSidebandSplitPdEnabled | 0x4;
  core_.splitPdEnabled_ = true;
  // The corners are inclusive: columns 100 to 419 make 320 and rows 50 to 289 make 240, the width
  // and height expected in the metadata below.
  sensor_.splitInfo = {.mode = 3, .flags = 0x11, .x0 = 100, .y0 = 50, .x1 = 419, .y1 = 289};
  sensor_.splitInfo.values[0] = 640;
  // The metadata window goes both ways. Its entries are first passed to the sensor, 7 as x0 and 9
  // as y1, and are then overwritten with the window that the sensor reports back. The last two
  // entries are corner values on the way out and a width and a height afterwards.
  meta_.splitPdRoi[0] = 7;
  meta_.splitPdRoi[3] = 9;
  core_.debugFlags_ |= 1u << 20;
  vrm::CNativeRig::LogTake();
  sZoomParam zoom{};
  zoom.partChanged[kZoomPartFrontEndCrop] = 1;
  zoom.frontEndCrop = {0, 0, 320, 240};
  core_.ProcessZoomUpdate(&zoom);
  FrameStart();
  ASSERT_EQ(sensor_.splitWindows.size(), 1u);
  EXPECT_EQ(sensor_.splitWindows[0].x0, 7);
  EXPECT_EQ(sensor_.splitWindows[0].y1, 9);
  // The sensor started off while the core had split PD enabled, so a single switch-on is due.
  EXPECT_THAT(sensor_.switches, testing::ElementsAre(true));
  EXPECT_EQ(meta_.splitPdRoi[0], 100u);
  EXPECT_EQ(meta_.splitPdRoi[2], 320u);
  EXPECT_EQ(meta_.splitPdRoi[3], 240u);
  EXPECT_EQ(meta_.splitPdStride, 640u);
  EXPECT_EQ(meta_.splitPdDense[0], 3);
  EXPECT_EQ(meta_.splitPdFactor, 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IC0 SplitPD zoom: Frame["));

  // The same window: only the sensor's own state is corrected.
  FrameStart();
  EXPECT_EQ(sensor_.splitWindows.size(), 1u);
  EXPECT_EQ(sensor_.switches.size(), 1u) << "already on";
  // Now the core says off and the sensor still says on. The next frame start settles this with a
  // switch-off, although no window has changed.
  core_.splitPdEnabled_ = false;
  FrameStart();
  EXPECT_THAT(sensor_.switches, testing::ElementsAre(true, false));
  // Without a split-PD flag besides sideband streaming nothing is touched.
  core_.sidebandFlags_ = CImageCaptureCore::kSidebandStreaming;
  // The same disagreement as before, sensor on and core off, but with only the streaming flag set
  // the core leaves the sensor alone and the count stays at 2.
  sensor_.splitOn = true;
  FrameStart();
  EXPECT_EQ(sensor_.switches.size(), 2u);
}

TEST_F(Zoom, TheSplitPdRequestIsCarriedOutAtFrameDone) {
  core_.sidebandFlags_ = 0x4;
  // The property write only files the request. The state, the sideband flag and the sensor change
  // in SplitPdSwitch, which the test calls itself in place of a frame's end.
  ASSERT_EQ(core_.PropertyAccess(0x580, 1, true), 0u);
  vrm::CNativeRig::LogTake();
  core_.SplitPdSwitch();
  EXPECT_TRUE(core_.splitPdEnabled_);
  // The request is not simply cleared: it rests at 2 after an enable and goes to 0 after a
  // disable.
  EXPECT_EQ(core_.splitPdRequest_, 2);
  EXPECT_NE(core_.sidebandFlags_ & CImageCaptureCore::kSidebandSplitPdEnabled, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Enable SplitPD: 0 @"));
  ASSERT_EQ(core_.PropertyAccess(0x580, 0, true), 0u);
  core_.SplitPdSwitch();
  EXPECT_FALSE(core_.splitPdEnabled_);
  EXPECT_EQ(core_.splitPdRequest_, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Disable SplitPD: 0 @"));
  // Each request reaches the sensor once, in the order in which they were carried out.
  EXPECT_THAT(sensor_.switches, testing::ElementsAre(true, false));
}

TEST_F(Zoom, AResetReturnsEveryWindowToTheWholePicture) {
  sZoomParam zoom = SensorCrop({10, 10, 100, 100});
  zoom.partChanged[kZoomPartBesCrops] = 1;
  zoom.besCrops[1] = {1, 1, 1, 1};
  core_.ProcessZoomUpdate(&zoom);
  // The windows above were accepted but no frame start has run, so the reset has to replace parts
  // that are still waiting to be applied.
  core_.CaptureDataReset();
  const sZoomParam& record = core_.ZoomRecord();
  // The reset leaves the sensor part flagged. Without that flag the next frame start would see
  // nothing new and the sensor would not be given the whole picture.
  EXPECT_EQ(record.partChanged[kZoomPartSensorCrop], 1);
  for (const sCIspRect& crop : {record.sensorCrop, record.besCrops[0], record.besCrops[1],
                                record.previewCrop2, record.yccCrop, record.residualCrops[2]}) {
    EXPECT_EQ(crop.width, 640u);
    EXPECT_EQ(crop.height, 480u);
  }
  EXPECT_EQ(record.cascadeScaledSizes[2].width, 640u);
  FrameStart();
  ASSERT_FALSE(sensor_.readouts.empty());
  EXPECT_EQ(sensor_.readouts.back(), (sReadout{0, 639, 0, 479, 480}));
}

}  // namespace
}  // namespace irisk
