// The generation-8 zoom, crops and statistics windows on the whole generation-12 controller,
// judged at what reaches the capture filter (its zoom records, as the filter's task sees them)
// and the statistics filter (the windows that follow the preview), and the exposure
// configuration that a pixel-clock change runs through the command table.

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "irisk/abi/global_commands.h"
#include "irisk/abi/zoom_command.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/controller/gen8/zoom_mapping.h"
#include "irisk/controller/tests/algo_control_probe.h"
#include "irisk/controller/tests/camera_control_fixture.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/stats/CFEStatWexa.h"

namespace irisk {
namespace {

/// A capture filter that copies each zoom record while its task has it: the record lives on the
/// controller's stack only until the command is acknowledged.
class CZoomCapture : public testing::CProbeCapture {
 public:
  using CProbeCapture::CProbeCapture;
  std::vector<sZoomParam> zooms;
  std::vector<std::vector<sMultiCamZoomCmdParam>> groups;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    if (type == ic_cmd::ZoomUpdate::code) {
      zooms.push_back(*ArgumentsOf<ic_cmd::ZoomUpdate>(arguments).value);
    } else if (type == ic_cmd::MultiCamZoomUpdate::code) {
      const auto& args = ArgumentsOf<ic_cmd::MultiCamZoomUpdate>(arguments);
      groups.emplace_back(args.params, args.params + args.count);
    }
    return CProbeCapture::CmdProcessor(type, length, room, arguments);
  }
};

/// The generation-12 statistics filter, keeping the zoom updates that it is called with.
class CZoomStat : public CFEStatWexa {
 public:
  CZoomStat() : CFEStatWexa("FEStat00", nullptr, testing::kPriority + 1, 16, 0) {}
  struct sUpdate {
    uint16_t width, height;
    sCFEStatZoomRect crop, tiles, histogram, thumbnail;
    uint16_t tileX, tileY, blocksX, blocksY;
  };
  std::vector<sUpdate> updates;
  // The last rectangle that each window was given, as the controller sent it.
  std::map<int, sBTRect> afWindows, aeWindows, awbWindows;
  int AFWindowSet(int window, const sBTRect* rect, bool apply) override {
    afWindows[window] = *rect;
    return CFEStatWexa::AFWindowSet(window, rect, apply);
  }
  std::vector<sCFEStatAFWindowsSet> afWindowSets;
  std::vector<std::pair<int, sBTRect>> bracketWindows;
  int AFWindowsSet(const sCFEStatAFWindowsSet* set, bool apply) override {
    afWindowSets.push_back(*set);
    return CFEStatWexa::AFWindowsSet(set, apply);
  }
  int AFWindow4BracketCaptureSet(int window, const sBTRect* rect, bool apply) override {
    bracketWindows.emplace_back(window, *rect);
    return CFEStatWexa::AFWindow4BracketCaptureSet(window, rect, apply);
  }
  int AEWindowSet(int window, const sBTRect* rect, bool apply) override {
    aeWindows[window] = *rect;
    return CFEStatWexa::AEWindowSet(window, rect, apply);
  }
  int AWBWindowSet(int window, const sBTRect* rect, bool apply) override {
    awbWindows[window] = *rect;
    return CFEStatWexa::AWBWindowSet(window, rect, apply);
  }
  std::map<int, sBTRect> regions;
  int ComponentRegionSet(eCFEStatComponent component, const sBTRect* rect, bool apply) override {
    regions[component] = *rect;
    return CFEStatWexa::ComponentRegionSet(component, rect, apply);
  }
  uint16_t thumbnailStep[2] = {};
  int ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) override {
    thumbnailStep[0] = x;
    thumbnailStep[1] = y;
    return CFEStatWexa::ThumbnailDownsampleSet(x, y, apply);
  }
  int StatZoomUpdate(uint16_t a, uint16_t b, const sCFEStatZoomRect* crop, uint16_t d, uint16_t e,
                     const sCFEStatZoomRect* tiles, const sCFEStatZoomRect*,
                     const sCFEStatZoomRect* histogram, const sCFEStatZoomRect* thumbnail,
                     uint16_t dx, uint16_t dy) override {
    updates.push_back({a, b, *crop, *tiles, *histogram, *thumbnail, d, e, dx, dy});
    return CFEStatWexa::StatZoomUpdate(a, b, crop, d, e, tiles, crop, histogram, thumbnail, dx, dy);
  }
};

class Generation8ZoomCommands : public testing::ChannelLifecycle {
 protected:
  Generation8ZoomCommands() {
    zoomCapture.hw = capture.hw;
    zoomCapture.configuration = capture.configuration;
    flow.capture = &zoomCapture;
    flow.statistics = &stat;
  }
  ~Generation8ZoomCommands() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      if (Info(c)->pipeReprocess != nullptr) {
        controller->ChannelTearDown(c);
      }
      Info(c)->icFilter = nullptr;
    }
    flow.statistics = nullptr;
  }

  /// A started 4K channel whose FES makes 1080p and whose preview is output 0 at 1280 x 720.
  sDSCChannelInfo* Started(uint32_t channel) {
    Configure(channel);
    sDSCChannelInfo* info = Info(channel);
    info->sensorWidth = 3840;
    info->sensorHeight = 2160;
    info->procWidth = 1920;
    info->procHeight = 1080;
    info->fullResX = 0;
    info->fullResY = 0;
    info->fullResWidth = 3840;
    info->fullResHeight = 2160;
    info->bFesZoom = 1;
    info->bZoomLimitByFullRes = 1;  // the FES may zoom to 2x, its full-resolution region's ratio
    info->zoomRefWidth = 1920;
    info->outputs[0].width = 1280;
    info->outputs[0].height = 720;
    info->bes1xCrops[0] = {0, 0, 1920, 1080};
    info->bOutputEnabled[0] = 1;
    info->previewScaler = 0;
    info->activePreviewCrop = &info->previewCrops[0];
    info->cropOption = {};
    info->bStarted = 1;
    return info;
  }
  /// Runs a channel command through the command table; its result.
  int Run(testing::sMessage& message) {
    uint32_t room = testing::sMessage::kRoom;
    uint32_t status = 0;
    return controller->ChannelCommand(message.Header(), testing::sMessage::kRoom, &room, &status,
                                      false);
  }
  int PropertyWrite(uint32_t id, uint32_t value) {
    testing::sMessage message(CISP_CMD_CH_PROPERTY_WRITE, 0);
    message.Put<uint32_t>(0x0C, id);
    message.Put<uint32_t>(0x10, value);
    return Run(message);
  }
  /// The property's value, or ~0 when the read failed.
  uint32_t PropertyRead(uint32_t id) {
    testing::sMessage message(CISP_CMD_CH_PROPERTY_READ, 0);
    message.Put<uint32_t>(0x0C, id);
    return Run(message) == 0 ? message.Get<uint32_t>(0x10) : ~0u;
  }
  int Zoom(uint32_t channelWord, uint16_t factor) {
    sCIspCmdChZoomFactorSet command{};
    command.header.channel = channelWord;
    command.factor = factor;
    return controller->ProcessZoomCommand(&command, false);
  }

  CZoomCapture zoomCapture{kChannels};
  CZoomStat stat;
};

bool Same(const sCIspRect& a, const sCIspRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_F(Generation8ZoomCommands, AZoomOnAStartedChannelReachesCaptureAndStatistics) {
  sDSCChannelInfo* info = Started(0);
  zoomCapture.zooms.clear();
  const uint32_t sequence = info->zoomSequence;
  EXPECT_EQ(Zoom(0, 2048), 0);
  ASSERT_EQ(zoomCapture.zooms.size(), 1u);
  const sZoomParam& zoom = zoomCapture.zooms[0];
  EXPECT_EQ(zoom.sequence, sequence + 1);
  EXPECT_EQ(info->zoomSequence, sequence + 1);
  EXPECT_EQ(zoom.wholeRecord, 0);
  for (uint8_t part = kZoomPartFrontEndCrop; part <= kZoomPartYccCrops; ++part) {
    EXPECT_EQ(zoom.partChanged[part], 1) << int{part};
  }
  EXPECT_EQ(zoom.partChanged[kZoomPartCascadeSizes], 0);
  // The record keeps what the capture filter was sent, and the FES crop is centred in the region.
  EXPECT_TRUE(Same(zoom.fesCrop, info->fesCrop));
  EXPECT_TRUE(Same(zoom.besCrops[0], info->previewCrops[0]));
  EXPECT_EQ(zoom.fesCrop.x * 2 + zoom.fesCrop.width, 3840u);
  EXPECT_EQ(zoom.fesCrop.y * 2 + zoom.fesCrop.height, 2160u);
  EXPECT_TRUE(Same(zoom.fesCrop, {960, 540, 1920, 1080}));
  EXPECT_EQ(zoom.fesOutputWidth, 1920u);
  // The preview is the whole zoomed picture: the statistics cover the FES crop in the sensor.
  ASSERT_EQ(stat.updates.size(), 1u);
  const auto& update = stat.updates[0];
  EXPECT_EQ(update.width, 1280);
  EXPECT_EQ(update.height, 720);
  const sCIspRect& bes = info->previewCrops[0];
  EXPECT_EQ(update.crop.x, zoom.fesCrop.x + zoom.fesCrop.width * bes.x / 1920);
  EXPECT_EQ(update.crop.width, bes.width * zoom.fesCrop.width / 1920);
  EXPECT_EQ(info->bZoomApplied, 1);
}

// Without the FES zoom a crop out of the sensor moves the YCC output: the colour processing is
// told.
TEST_F(Generation8ZoomCommands, AYccOutputMovedByTheSensorCropIsToldToTheColourProcessing) {
  sDSCChannelInfo* info = Started(0);
  info->bFesZoom = 0;
  info->bZoomLimitByFullRes = 0;  // the back-end scaler takes the whole zoom, up to 3x
  info->bPreviewScaler0 = 1;
  info->maxOutSize[0].width = 3840;
  info->maxOutSize[0].height = 2160;
  info->bes1xCrops[0] = {0, 0, 3840, 2160};
  info->cropOption.enable = 1;
  info->cropOption.sensorAlignX = 2;
  info->cropOption.sensorAlignY = 2;
  info->bOutputEnabled[2] = 1;
  info->previewCrops[3] = {1280, 720, 1280, 720};
  const testing::sProbeProcessing processing(*controller, flow);
  const testing::CProbeAlgoControl& algo = processing.algo;
  EXPECT_EQ(Zoom(0, 2048), 0);
  ASSERT_EQ(zoomCapture.zooms.size(), 1u);
  ASSERT_NE(zoomCapture.zooms[0].sensorCrop.x, 0u);
  ASSERT_EQ(algo.Types(), std::vector<int32_t>{kAlgoCmdClrProcOutputZoomUpdate});
  EXPECT_EQ(algo.At<uint64_t>(0, 0), 0u);
  EXPECT_EQ(algo.At<uint8_t>(0, offsetof(sAlgoControlByteCmd, value)), 1);
}

TEST_F(Generation8ZoomCommands, AStoppedChannelKeepsTheFactorForItsStart) {
  sDSCChannelInfo* info = Started(0);
  info->bStarted = 0;
  zoomCapture.zooms.clear();
  EXPECT_EQ(Zoom(0, 3000), 0);
  EXPECT_TRUE(zoomCapture.zooms.empty());
  EXPECT_EQ(info->zoomFactors.outputs[0], 3000);
  EXPECT_EQ(info->zoomFactors.outputs[2], 3000);
  EXPECT_EQ(info->zoomFactors.bPerOutput, 0);
}

TEST_F(Generation8ZoomCommands, TheSwitchOverGivesTheSecondCameraWhatIsLeft) {
  // Switch-over at 2x: 3x on channel 0 leaves 1.5x for channel 1, and the pending factors are
  // scaled by the switch-over.
  for (uint32_t c = 0; c < 2; ++c) {
    Started(c)->bStarted = 0;
    Info(c)->procLimitWidth = 2048;
  }
  EXPECT_EQ(Zoom(0x8000'0000u, 3072), 0);
  EXPECT_EQ(Info(0)->zoomFactors.outputs[0], 3072);
  EXPECT_EQ(Info(1)->zoomFactors.outputs[0], 1536);
  EXPECT_EQ(Info(0)->zoomFactors.pending[0], Info(1)->zoomFactors.pending[0]);
  EXPECT_GT(Info(0)->zoomFactors.pending[0], 1024);

  // Below the switch-over the second camera stays at 1.0x.
  EXPECT_EQ(Zoom(0x8000'0000u, 2048), 0);
  EXPECT_EQ(Info(1)->zoomFactors.outputs[0], 1024);
}

TEST_F(Generation8ZoomCommands, AGroupZoomChangesItsCamerasInOneRecord) {
  // Channels 0 and 4 zoom together; the front camera 2 in its own group.
  for (uint32_t c : {0u, 2u, 4u}) {
    Started(c);
  }
  sCIspCmdMultiCamZoom message{};
  message.entries = 3;
  const sCIspMultiCamZoomEntry entries[] = {
      {0, 2048, 1000, 1024}, {2, 1536, 1024, 1024}, {4, 1024, 1024, 1024}};
  std::memcpy(reinterpret_cast<uint8_t*>(&message) + offsetof(sCIspCmdMultiCamZoom, entry), entries,
              sizeof entries);
  const uint8_t flags[6] = {};
  zoomCapture.groups.clear();
  EXPECT_EQ(controller->ProcessMulitCamZoomCommand(&message, flags), 0);
  ASSERT_EQ(zoomCapture.groups.size(), 2u);
  ASSERT_EQ(zoomCapture.groups[0].size(), 2u);
  EXPECT_EQ(zoomCapture.groups[0][0].channel, 0);
  EXPECT_EQ(zoomCapture.groups[0][1].channel, 4);
  ASSERT_EQ(zoomCapture.groups[1].size(), 1u);
  EXPECT_EQ(zoomCapture.groups[1][0].channel, 2);
  // The factor below 1.0x was raised in the host's message.
  sCIspMultiCamZoomEntry first{};
  std::memcpy(&first, reinterpret_cast<uint8_t*>(&message) + offsetof(sCIspCmdMultiCamZoom, entry),
              sizeof first);
  EXPECT_EQ(first.auxiliaryZoom, 1024);
  EXPECT_EQ(Info(4)->bZoomApplied, 1);
  EXPECT_EQ(stat.updates.size(), 3u);
}

TEST_F(Generation8ZoomCommands, AFifthCameraInOneGroupIsRefused) {
  sCIspCmdMultiCamZoom message{};
  message.entries = 5;
  sCIspMultiCamZoomEntry entries[5] = {};
  for (uint16_t k = 0; k < 5; ++k) {
    entries[k] = {static_cast<uint16_t>(k == 2 ? 5 : k == 3 ? 1 : k), 2048, 1024, 1024};
  }
  std::memcpy(reinterpret_cast<uint8_t*>(&message) + offsetof(sCIspCmdMultiCamZoom, entry), entries,
              sizeof entries);
  zoomCapture.groups.clear();
  EXPECT_EQ(controller->ProcessMulitCamZoomCommand(&message, nullptr), -1);
  EXPECT_TRUE(zoomCapture.groups.empty());
  EXPECT_EQ(Info(0)->multiCamZoomMark, 0);
}

TEST_F(Generation8ZoomCommands, APixelClockChangeConfiguresTheExposureOfTheBaseLayer) {
  // The generation-8 layer has no exposure configuration of its own: the command reaches the
  // exposure filter through the base layer's.
  testing::CProbeExposure ae{"ProbeAE"};
  Configure(0);
  Info(0)->aeFilter = &ae;
  testing::sMessage message(CISP_CMD_CH_CAMERA_PIX_FREQ_SELECT, 0);
  message.Put<uint32_t>(0x0C, 1);
  uint32_t room = testing::sMessage::kRoom;
  uint32_t status = 0;
  EXPECT_EQ(
      controller->ChannelCommand(message.Header(), testing::sMessage::kRoom, &room, &status, false),
      0);
  EXPECT_FALSE(ae.Of(ae_cmd::EITBoundariesSet::code).empty());
  Info(0)->aeFilter = nullptr;
}

TEST_F(Generation8ZoomCommands, ACaptureCropWithAutoAdjustSizesTheFesForTheRequestedCrop) {
  // The host asked for a 200 x 100 crop of output 0 at ratio 1: the FES makes 480 x 240 of a crop
  // grown about it, and output 0's crop is re-expressed in that output.
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  info->sensorWidth = 1920;
  info->sensorHeight = 1080;
  info->bFesZoom = 1;
  info->bFesAutoAdjust = 1;
  info->cropMapping = {.nx = 1, .dx = 1, .ny = 1, .dy = 1};
  info->bCropSet[0] = 1;
  info->requestedCrops[0] = {860, 490, 200, 100};
  zoomCapture.calls.clear();
  testing::sMessage message(CISP_CMD_CH_CAPTURE_OUTPUT_CROP_SET, 0);
  message.Put<sCIspRect>(0x0C, {0, 0, 640, 480});
  uint32_t room = testing::sMessage::kRoom;
  uint32_t status = 0;
  controller->ChannelCommand(message.Header(), testing::sMessage::kRoom, &room, &status, false);
  const auto sizes = zoomCapture.Of<ic_cmd::FSCLSizeSet>();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().width, 480);
  EXPECT_EQ(sizes.back().height, 240);
  EXPECT_TRUE(Same(sizes.back().rect, {720, 420, 480, 240}));
  EXPECT_EQ(info->procWidth, 480);
  EXPECT_EQ(info->procHeight, 240);
  EXPECT_TRUE(Same(info->fesCrop, {720, 420, 480, 240}));
  EXPECT_EQ(info->fullResWidth, 480u);
  EXPECT_TRUE(Same(info->previewCrops[0], {140, 70, 200, 100}));
  // The capture filter streamed in mode 0 while the crop changed, then in its own mode again.
  const auto modes = zoomCapture.Of<ic_cmd::StreamingModeSet>();
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].value, eStreamingMode{0});
}

// Once the host has given the FES an output size, with the automatic adjustment on, a requested
// crop of 200 x 100 sizes the FES at 480 x 240 about it, as the host then reads.
TEST_F(Generation8ZoomCommands, TheHostsCropCommandsSizeTheFesWhenItAdjustsItself) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  const testing::sProbeProcessing processing(*controller, flow);
  info->sensorWidth = 1920;
  info->sensorHeight = 1080;
  info->cropMapping = {.nx = 1, .dx = 1, .ny = 1, .dy = 1};
  testing::sMessage adjust(CISP_CMD_CH_FES_OUTPUT_SIZE_AUTO_ADJUST_ENABLE, 0);
  adjust.Put<uint8_t>(0x0C, 1);
  EXPECT_EQ(Run(adjust), 0);
  testing::sMessage size(CISP_CMD_CH_FES_OUTPUT_SIZE_SET, 0);
  size.Put<uint32_t>(0x0C, 1920);
  size.Put<uint32_t>(0x10, 1080);
  EXPECT_EQ(Run(size), 0);
  testing::sMessage crop(CISP_CMD_CH_CROP_SET, 0);
  crop.Put<sCIspRect>(0x0C, {860, 490, 200, 100});
  EXPECT_EQ(Run(crop), 0);
  EXPECT_TRUE(Same(info->fesCrop, {720, 420, 480, 240}));
  testing::sMessage read(CISP_CMD_CH_FES_CROP_SIZE_GET, 0);
  EXPECT_EQ(Run(read), 0);
  EXPECT_EQ(read.Get<uint32_t>(0x1C), 480u);
  EXPECT_EQ(read.Get<uint32_t>(0x20), 240u);
  EXPECT_TRUE(Same(info->previewCrops[0], {140, 70, 200, 100}));
}

// The secondary scaler taking output 0's picture sends a channel's zoom through the per-output
// mapping of the synchronised zoom.
TEST_F(Generation8ZoomCommands, ACascadedSecondaryScalerZoomsPerOutput) {
  sDSCChannelInfo* info = Started(0);
  const testing::sProbeProcessing processing(*controller, flow);
  testing::sMessage source(CISP_CMD_CH_SECONDARY_SCALER_SOURCE_SET, 0);
  source.Put<uint32_t>(0x0C, 1);
  EXPECT_EQ(Run(source), 0);
  EXPECT_EQ(info->scl1MaxOutSel, 1);
  zoomCapture.zooms.clear();
  zoomCapture.groups.clear();
  testing::sMessage zoom(CISP_CMD_CH_ZOOM_FACTOR_SET, 0);
  zoom.Put<uint16_t>(0x0C, 2048);
  EXPECT_EQ(Run(zoom), 0);
  EXPECT_TRUE(zoomCapture.zooms.empty());
  ASSERT_EQ(zoomCapture.groups.size(), 1u);
  ASSERT_EQ(zoomCapture.groups[0].size(), 1u);
  EXPECT_EQ(zoomCapture.groups[0][0].zoom.partChanged[kZoomPartCascadeSizes], 1);
}

TEST_F(Generation8ZoomCommands, AnUnconfiguredCropMappingChangesNoFes) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  info->bCropSet[0] = 1;
  info->requestedCrops[0] = {0, 0, 200, 100};
  const uint16_t before = info->procWidth;
  zoomCapture.calls.clear();
  EXPECT_EQ(controller->OptimizeFESSize(0), -1);
  EXPECT_EQ(info->procWidth, before);
  EXPECT_TRUE(zoomCapture.Of<ic_cmd::FSCLSizeSet>().empty());
}

TEST_F(Generation8ZoomCommands, StatisticsWindowsFollowThePreviewAndTheHostsWindows) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  info->sensorWidth = 4000;
  info->sensorHeight = 3000;
  info->fesCrop = {0, 0, 4000, 3000};
  info->procWidth = 2000;
  info->procHeight = 1500;
  info->previewCrops[0] = {500, 375, 1000, 750};
  info->activePreviewCrop = &info->previewCrops[0];
  info->previewScaler = 0;
  info->config.rawWidth = 1000;
  info->config.rawHeight = 800;
  sCIspRectNormalized windows[16] = {};
  windows[0] = {100, 100, 500, 250};
  windows[1] = {0, 0, 3, 3};  // disabled below
  info->afWindow = windows;
  std::memset(info->bAfWindowEnable, 0, sizeof info->bAfWindowEnable);
  info->bAfWindowEnable[0] = 1;
  info->aeWindows[4] = {250, 500, 500, 250};
  EXPECT_EQ(controller->StatWindowsSet(0, 0, &stat), 0);
  ASSERT_FALSE(stat.awbWindows.empty());
  // The thumbnails cover the tone-mapping grid of the whole sensor: blocks of 8 x floor(4000 / 68)
  // = 464 by 8 x floor(3000 / 52) = 456 pixels, sampled a quarter block apart.
  EXPECT_TRUE(Same(stat.regions[kFEStatThumbnails], {0, 0, 8 * 464, 6 * 456}));
  EXPECT_EQ(stat.thumbnailStep[0], 116);
  EXPECT_EQ(stat.thumbnailStep[1], 114);

  EXPECT_TRUE(Same(stat.afWindows[0], {100, 80, 500, 200}));
  EXPECT_TRUE(Same(stat.afWindows[1], {0, 0, 0, 0}));
  EXPECT_TRUE(Same(stat.aeWindows[4], {248, 400, 500, 200}));
  // The colour statistics cover the preview's region of the sensor.
  EXPECT_TRUE(Same(stat.awbWindows[0], {1000, 750, 2000, 1500}));
  EXPECT_TRUE(Same(stat.awbWindows[3], {1000, 750, 2000, 1500}));
  info->afWindow = nullptr;
}

TEST_F(Generation8ZoomCommands, TheBlackLevelAndSensorCropPropertiesGoWhereTheyBelong) {
  Configure(0);
  zoomCapture.calls.clear();
  // The level is held to 16 bits; the capture filter has it though the Bayer processing, which
  // is not built, makes the command fail.
  EXPECT_EQ(PropertyWrite(0x0C03, 0x12345), -1);
  EXPECT_EQ(PropertyRead(0x0C03), 0xFFFFu);
  const auto levels = zoomCapture.Of<ic_cmd::SensorBlackLevelUpdate>();
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].value, 0xFFFF);

  EXPECT_EQ(PropertyWrite(0x0C04, 7), 0);
  EXPECT_EQ(PropertyRead(0x0C04), 1u);
  EXPECT_EQ(PropertyWrite(0x0C04, 0), 0);
  EXPECT_EQ(PropertyRead(0x0C04), 0u);

  // The focus statistics' face-detection source is the statistics filter's own.
  EXPECT_EQ(PropertyWrite(0x072C, 3), 0);
  EXPECT_EQ(PropertyRead(0x072C), 3u);
  // The back-end scaler's properties have no class to reach; the zoom margin is kept.
  EXPECT_EQ(PropertyWrite(0x0802, 1), -1);
  EXPECT_EQ(Info(0)->bZoomMargin, 1);
}

/// A session-create message of one group.
sCIspCmdMultiCamSessionCreate Session(uint16_t mask, uint32_t syncType) {
  sCIspCmdMultiCamSessionCreate session{};
  session.streams = static_cast<uint16_t>(std::popcount(mask));
  session.streamMask = mask;
  session.groups = 1;
  session.group[0] = {session.streams, mask, syncType};
  return session;
}

TEST_F(Generation8ZoomCommands, ASynchronisedSessionNumbersItsCamerasAndTellsTheirFilters) {
  testing::CProbeExposure ae{"ProbeAE"};
  testing::CProbeWhiteBalance awb{"ProbeAWB"};
  for (uint32_t c = 0; c < 2; ++c) {
    Info(c)->icFilter = &zoomCapture;
    Info(c)->aeFilter = &ae;
    Info(c)->awbFilter = &awb;
  }
  const sCIspCmdMultiCamSessionCreate session = Session(0x3, 1);
  // The sessions are kept; with no frame history to take them, the command fails.
  EXPECT_EQ(controller->EnableMultiCamSession(true, &session), -1);
  EXPECT_EQ(controller->syncGroupOfChannel[0], 0);
  EXPECT_EQ(controller->syncGroupOfChannel[1], 0);
  EXPECT_EQ(controller->syncGroupOfChannel[2], 0xFF);
  EXPECT_EQ(controller->syncGroupMask[0], 0x3u);
  EXPECT_EQ(CSystemConfigurator::instance->SysConfigGet()->multiCamSessionMask & 0x3F, 0x3u);
  // Property 0x535 names the session's first camera, on that camera only.
  const auto properties = zoomCapture.Of<ic_cmd::PropertyWrite>();
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0].id, 0x535u);
  EXPECT_EQ(properties[0].value, 0u);
  const auto sessions = ae.Of(ae_cmd::MultiCamSessionSet::code);
  // Each camera as the session was numbered so far: the second sees both in session 0.
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].At<uint8_t>(1), 0xFF);
  EXPECT_EQ(sessions[1].At<uint8_t>(0), 0);
  EXPECT_EQ(sessions[1].At<uint8_t>(1), 0);
  EXPECT_EQ(sessions[1].At<uint8_t>(2), 0xFF);
  EXPECT_EQ(awb.Of(awb_cmd::MultiCamSessionSet::code).size(), 2u);

  controller->activeChMask = 0x3;
  Info(0)->bSensorPresent = 1;
  Info(1)->bSensorPresent = 1;
  EXPECT_EQ(controller->EnableMultiCamSession(false, nullptr), 0);
  EXPECT_EQ(controller->syncGroupMask[0], 0u);
  EXPECT_EQ(CSystemConfigurator::instance->SysConfigGet()->multiCamSessionMask & 0x3F, 0u);
  EXPECT_EQ(ae.Of(ae_cmd::MultiCamSessionSet::code).size(), 4u);
  for (uint32_t c = 0; c < 2; ++c) {
    Info(c)->aeFilter = nullptr;
    Info(c)->awbFilter = nullptr;
    Info(c)->icFilter = nullptr;
  }
}

TEST_F(Generation8ZoomCommands, TheFrontPairAndSessionsPastTheChannels) {
  const sCIspCmdMultiCamSessionCreate pair = Session(0xC, 2);
  controller->EnableMultiCamSession(true, &pair);
  EXPECT_EQ(CSystemConfigurator::instance->SysConfigGet()->frontPairSync, 1);
  EXPECT_EQ(controller->syncGroupOfChannel[2], 0xFF);  // no synchronised indices
  EXPECT_EQ(controller->syncGroupMask[0], 0u);
  controller->EnableMultiCamSession(false, nullptr);
  EXPECT_EQ(CSystemConfigurator::instance->SysConfigGet()->frontPairSync, 0);

  // A session that names channel 6 of six is refused and changes nothing.
  const sCIspCmdMultiCamSessionCreate past = Session(0x41, 1);
  EXPECT_EQ(controller->EnableMultiCamSession(true, &past), -1);
  EXPECT_EQ(controller->bMultiCamSession, 0);
  EXPECT_EQ(controller->syncGroupOfChannel[0], 0);
}

TEST_F(Generation8ZoomCommands, RawReprocessingSwitchesTheChannelThroughTheMachine) {
  MachinePath();
  Configure(0);
  testing::sMessage start(CISP_CMD_CH_RAW_FRAME_PROCESS_START, 0);
  flow.calls.clear();
  Run(start);
  EXPECT_EQ(Info(0)->rawReprocessMode, 1u);
  EXPECT_EQ(controller->State(), kDSCSlot0Raw);
  EXPECT_EQ(Asked("ChannelStart 0 5"), 1);
  // A second start is not taken in that state: nothing changes.
  flow.calls.clear();
  testing::sMessage again(CISP_CMD_CH_RAW_FRAME_PROCESS_START, 0);
  EXPECT_EQ(Run(again), -1);
  EXPECT_TRUE(flow.calls.empty());

  testing::sMessage stop(CISP_CMD_CH_RAW_FRAME_PROCESS_STOP, 0);
  Run(stop);
  EXPECT_EQ(Info(0)->rawReprocessMode, 0u);
  EXPECT_EQ(controller->State(), kDSCIdle);
  EXPECT_EQ(Asked("RestoreFlowConnection 0 " + std::to_string(Info(0)->flowMode)), 1);
}

// On the direct event path the machine stays idle while a channel streams; a switch of that
// channel to raw reprocessing is refused as the machine's table refuses it for a slot that streams,
// and touches neither the flow nor the capture.
TEST_F(Generation8ZoomCommands, RawReprocessingOfAStreamingChannelIsRefused) {
  Started(1);
  flow.calls.clear();
  capture.calls.clear();
  testing::sMessage start(CISP_CMD_CH_RAW_FRAME_PROCESS_START, 1);
  EXPECT_EQ(Run(start), -1);
  EXPECT_EQ(Info(1)->rawReprocessMode, 0u);
  EXPECT_EQ(controller->State(), kDSCIdle);
  EXPECT_TRUE(flow.calls.empty());
  EXPECT_TRUE(capture.calls.empty());
  // Stopped, the same channel takes the switch.
  Info(1)->bStarted = 0;
  testing::sMessage again(CISP_CMD_CH_RAW_FRAME_PROCESS_START, 1);
  Run(again);
  EXPECT_EQ(Info(1)->rawReprocessMode, 1u);
  EXPECT_EQ(Asked("ChannelStart 1 5"), 1);
}

TEST_F(Generation8ZoomCommands, FocusWindowWeightsEnableTheWindowsThatHaveThem) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  info->config.rawWidth = 1000;
  info->config.rawHeight = 800;
  sCIspRectNormalized windows[16] = {};
  windows[0] = {100, 100, 500, 250};
  windows[1] = {0, 0, 100, 100};
  info->afWindow = windows;
  info->afWindowsPending = 105;
  uint8_t message[28] = {};
  message[12] = 3;  // window 0 weighted; window 1 present but 0; window 2 weighted but empty
  message[14] = 1;
  stat.afWindowSets.clear();
  controller->ProcessAFWindowWeightSet(info, message);
  ASSERT_EQ(stat.afWindowSets.size(), 1u);
  const sCFEStatAFWindowsSet& set = stat.afWindowSets[0];
  EXPECT_EQ(set.enable[0], 1);
  EXPECT_EQ(set.enable[1], 0);
  EXPECT_EQ(set.enable[2], 0);
  EXPECT_TRUE(Same(set.rect[0], {100, 80, 500, 200}));
  EXPECT_EQ(set.mode, 105u);
  EXPECT_EQ(info->afWindowsPending, 0u);
  EXPECT_EQ(info->bAfWindowEnable[0], 3);

  // All weights 0: every window off, and the set still goes to the filter.
  uint8_t none[28] = {};
  controller->ProcessAFWindowWeightSet(info, none);
  ASSERT_EQ(stat.afWindowSets.size(), 2u);
  for (uint8_t on : stat.afWindowSets[1].enable) {
    EXPECT_EQ(on, 0);
  }
  info->afWindow = nullptr;
}

TEST_F(Generation8ZoomCommands, CropsAndSizesReachTheAlgorithmControl) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  // Without the processing blocks every step still runs and the command fails.
  EXPECT_EQ(controller->ProcessFESCropCommand(0, {8, 4, 1920, 1080}), -1);
  EXPECT_EQ(info->fesCrop.width, 1920u);

  auto algo = std::make_unique<testing::CTestAlgoControl>(kChannels, 4);
  CAlgoControlBayerProc bayer("AlgoCtrlBayerProc", nullptr, 1, kAlgoControlMappingShared);
  CAlgoControlBESProc bes("AlgoCtrlBESProc", nullptr, 1, kAlgoControlMappingShared);
  bayer.InitHandle(0, algo.get(), nullptr);
  bes.InitHandle(0, algo.get(), nullptr);
  flow.bayerProc = &bayer;
  flow.besProc = &bes;
  const auto same = [](const sBTRect& a, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return a.x == x && a.y == y && a.width == w && a.height == h;
  };
  const sAlgoControlChDescr& d = *algo->DescriptorGet(0);

  controller->ProcessFESCropCommand(0, {16, 8, 1280, 960});
  EXPECT_TRUE(same(d.params.fsclCrop, 16, 8, 1280, 960));

  info->bCropSet[0] = 0;
  info->bCropSet[1] = 1;
  controller->ProcessFESSizeCommand(0, 640, 480);
  EXPECT_EQ(d.params.fsclOutputSize[0], 640);
  EXPECT_EQ(d.params.fsclOutputSize[1], 480);
  EXPECT_EQ(d.params.zoom1xCrop[0].width, 640u);  // output 0 had no crop of its own
  EXPECT_EQ(d.params.zoom1xCrop[0].height, 480u);
  EXPECT_EQ(d.params.zoom1xCrop[1].width, 0u);

  info->bStarted = 0;
  controller->ProcessBESCropCommand(0, {4, 2, 320, 240}, 1);
  EXPECT_TRUE(same(d.params.zoom1xCrop[1], 4, 2, 320, 240));
  EXPECT_TRUE(same(d.bes[1].scalerCrop, 4, 2, 320, 240));  // not started: the scaler too

  info->previewCrops[0] = {0, 0, 600, 400};
  info->previewCrops[1] = {10, 10, 300, 200};
  controller->Set1xZoomFactor(0);
  EXPECT_TRUE(same(d.params.zoom1xCrop[0], 0, 0, 600, 400));
  EXPECT_TRUE(same(d.params.zoom1xCrop[1], 10, 10, 300, 200));
  flow.bayerProc = nullptr;
  flow.besProc = nullptr;
}

TEST_F(Generation8ZoomCommands, ProcessingRegionsAreTheSensorsAndTheFrontEndsPictures) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  info->sensorWidth = 4000;
  info->sensorHeight = 3000;
  info->procWidth = 2000;
  info->procHeight = 1500;
  info->bSbsStill = 0;
  EXPECT_EQ(controller->CDSControllerSule::ProcWindowRegionSet(0, 0), -1);  // no blocks

  auto algo = std::make_unique<testing::CTestAlgoControl>(kChannels, 4);
  CAlgoControlBayerProc bayer("AlgoCtrlBayerProc", nullptr, 1, kAlgoControlMappingShared);
  CAlgoControlNoiClrProc noiClr("AlgoCtrlNoiClrProc", nullptr, 1, kAlgoControlMappingShared);
  bayer.InitHandle(0, algo.get(), nullptr);
  noiClr.InitHandle(0, algo.get(), nullptr);
  flow.bayerProc = &bayer;
  flow.noiClrProc = &noiClr;
  // The generation-8 layer's own regions, beneath the generation-12 layer's.
  controller->CDSControllerSule::ProcWindowRegionSet(0, 0);
  std::vector<std::string> regions;
  for (const std::string& call : algo->calls) {
    if (call.rfind("SetComponentRegion", 0) == 0) {
      regions.push_back(call);
    }
  }
  // Bayer blocks 0, 6, 5, 3, 4 (the filter's 4, 12, 11, 5, 8) get the sensor; noise/colour
  // blocks 4, 8, 12 (24, 28, 32) the front end's output.
  const std::vector<std::string> expected = {
      "SetComponentRegion0:4:4000",  "SetComponentRegion0:12:4000", "SetComponentRegion0:11:4000",
      "SetComponentRegion0:5:4000",  "SetComponentRegion0:8:4000",  "SetComponentRegion0:24:2000",
      "SetComponentRegion0:28:2000", "SetComponentRegion0:32:2000"};
  EXPECT_EQ(regions, expected);
  flow.bayerProc = nullptr;
  flow.noiClrProc = nullptr;
}

TEST_F(Generation8ZoomCommands, BracketAndTimeMachineCountsAreHeldToTheirTables) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  const sCIspAFBracketCaptureRect outside[1] = {{16, {0, 0, 100, 100}}};
  stat.bracketWindows.clear();
  EXPECT_EQ(controller->BracketingCaptureFocusHelper(1, outside, info), -1);
  EXPECT_EQ(controller->BracketingCaptureFocusHelper(17, outside, info), -1);
  EXPECT_TRUE(stat.bracketWindows.empty());
  const sCIspAFBracketCaptureRect inside[1] = {{15, {0, 0, 1000, 1000}}};
  controller->BracketingCaptureFocusHelper(1, inside, info);
  ASSERT_EQ(stat.bracketWindows.size(), 1u);
  EXPECT_EQ(stat.bracketWindows[0].first, 15);

  // Nine frames of a table of eight: refused before the capture filter hears of it.
  uint8_t capture[64] = {};
  capture[14] = 9;
  zoomCapture.calls.clear();
  EXPECT_EQ(controller->TimeMachineCapture(info, 0x0005'0000, capture), -1);
  EXPECT_TRUE(zoomCapture.Of<ic_cmd::PropertyWrite>().empty());
  // No frames: the capture tag still reaches the capture filter; with no frame history it fails.
  capture[14] = 0;
  EXPECT_EQ(controller->TimeMachineCapture(info, 0x0005'0000, capture), -1);
  const auto tags = zoomCapture.Of<ic_cmd::PropertyWrite>();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].id, 0x5A6u);
  EXPECT_EQ(tags[0].value, 5u);
}

TEST(Generation8TemporalFilter, ReferenceRowsAreRoundedTo64BytesAfter32More) {
  struct {
    uint32_t bits, width, stride;
  } const cases[] = {
      {14, 4032, 7104},  // 7056 + 95 = 7151, down to 64
      {16, 4032, 8128},  // the generation-12 depth
      {16, 4224, 8512},
      {14, 0, 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CDSControllerSule::TemporalFilterStride(c.bits, c.width), c.stride) << c.width;
  }
}

TEST_F(Generation8ZoomCommands, TheTemporalFilterHoldsItsBufferUntilItsStop) {
  Configure(0);
  // The buffer is had with the generation-12 depth; the filter that would take it is not built.
  EXPECT_EQ(controller->TemporalFilterStart(0, 4032, 3024, false), -1);
  EXPECT_EQ(controller->SuleInfoGet(0)->tfReferenceStride, 8128u);
  EXPECT_EQ(controller->TemporalFilterStop(0, 4032, 3024), 0);
  EXPECT_EQ(controller->SuleInfoGet(0)->tfReferenceStride, 0u);
}

TEST_F(Generation8ZoomCommands, TheTemporalFilterGivesItsBuffersToTheNoiseProcessing) {
  Configure(0);
  auto algo = std::make_unique<testing::CTestAlgoControl>(kChannels, 4);
  CAlgoControlNoiClrProc noiClr("AlgoCtrlNoiClrProc", nullptr, 1, kAlgoControlMappingShared);
  noiClr.InitHandle(0, algo.get(), nullptr);
  flow.noiClrProc = &noiClr;
  const sAlgoControlChDescr& d = *algo->DescriptorGet(0);
  const sDSCChannelInfoSule* sule = controller->SuleInfoGet(0);

  EXPECT_EQ(controller->TemporalFilterStart(0, 4032, 3024, false), 0);
  EXPECT_EQ(sule->tfState, 2u);
  EXPECT_EQ(d.CTFPixFmt, 3);  // the buffers' running mode
  EXPECT_EQ(d.params.tfSize[0], sule->temporalFilterParams[0]);
  EXPECT_EQ(d.params.tfSize[1], sule->temporalFilterParams[1]);
  EXPECT_EQ(d.params.tfSwitch, sule->temporalFilterFlag);

  // Only an enabled filter is switched off and has its buffers taken back.
  EXPECT_EQ(controller->TemporalFilterStop(0, 4032, 3024), 0);
  EXPECT_EQ(d.CTFPixFmt, 3);
  controller->TemporalFilterStart(0, 4032, 3024, false);
  const_cast<sDSCChannelInfoSule*>(sule)->bTemporalFilter = 1;
  EXPECT_EQ(controller->TemporalFilterStop(0, 4032, 3024), 0);
  EXPECT_EQ(d.CTFPixFmt, 1);
  EXPECT_EQ(sule->tfReferenceStride, 0u);
  EXPECT_EQ(sule->tfState, 0u);
  flow.noiClrProc = nullptr;
}

TEST_F(Generation8ZoomCommands, AReprocessedFramesMetadataGivesItsGeometry) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  struct {
    uint16_t version;
    const char* build;
    uint16_t fesX;  // after the fix-up: 100 less the 40 that old firmware counted twice, or not
  } const cases[] = {
      {1046, "", 60},
      {1047, "TambISP-14.64.00", 60},
      {1047, "TambISP-14.65.00", 100},
      {1048, "TambISP-14.64.00", 100},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> metadata(2048);
    constexpr uint32_t kSection = 100;
    auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(&metadata[kSection + at], &v, 2); };
    std::memcpy(&metadata[0], &c.version, 2);
    const uint32_t section = kSection;
    std::memcpy(&metadata[20], &section, 4);
    std::memcpy(&metadata[kSection + 96], c.build, std::strlen(c.build));
    put16(404, 100);
    put16(508, 40);
    put16(408, 1920);
    put16(410, 1080);
    put16(412, 960);  // the FES output: a size that differs from the record's forces the update
    put16(414, 540);
    put16(52 + 4, 640);
    put16(52 + 6, 360);
    put16(628, 4032);
    put16(630, 3024);
    // The crops are applied, but the Bayer processing that takes the FES crop is not built.
    EXPECT_EQ(controller->RawReprocessConfigurationUpdate(
                  info, metadata.data(), static_cast<uint32_t>(metadata.size()), false),
              -1)
        << c.version;
    EXPECT_EQ(info->fesCrop.x, c.fesX) << c.version << c.build;
    EXPECT_EQ(info->procWidth, 960) << c.version;
    EXPECT_TRUE(Same(info->sensorCrop, {0, 0, 4032, 3024}));
    EXPECT_TRUE(Same(info->previewCrops[0], {0, 0, 640, 360}));
  }
  // A capture section that the buffer does not hold is not read.
  std::vector<uint8_t> small(600);
  const uint32_t section = 100;
  std::memcpy(&small[20], &section, 4);
  info->procWidth = 7;
  EXPECT_EQ(controller->RawReprocessConfigurationUpdate(info, small.data(), 600, true), -1);
  EXPECT_EQ(info->procWidth, 7);
}

}  // namespace
}  // namespace irisk
