// `fwsim irisk stream`: the placeholder sensor on each camera named, their preview streams, and one
// CSV row for each frame that comes back to the host, then the stop and the power-down. A row has
// the channel, the frame number of the frame's host metadata, the time on the chip's clock at
// which the buffers came back, their sizes, the metadata's exposure and gain, and the frame's
// start as the metadata gives it, on the same clock, so that the two times of a frame can be
// held side by side (the start comes first, by the pipeline's latency). With
// `--output`, each channel's previews as a Y4M film (4:2:0, planar), its NV12 chroma separated into
// its two planes, at the rate that its first two frames came. With `--sensor NAME` channel 0
// streams from that sensor model instead (the default board's IMX248, or one that the board's file
// fits), which the firmware finds on its bus, looking at the scene that the options describe; the
// host sends it the sensor's black level, and a colour camera its white-balance tuning, before the
// start.
//
// With `--faces` tensa's image runs on the same chip with the stand-in networks, the sensor's
// channel goes to scene detection, and each result that comes back becomes rows of
// `detections.csv` beside the films: the channel, the frame, the kind, the box in the pixels that
// the detector reports in, and the score. The stand-ins are told what `--place` puts in the
// picture, in pixels of the detector's picture, each thing moving by its own step a frame: as
// irisk asks tensa for anything, they learn what the frame last read out holds. An infrared
// camera's channel goes to the face and attention filters instead: `--place` draws its faces into
// the picture, and the rows come from the face and attention sections of each frame's host
// metadata.
//
// A sensor whose module has a focusing lens modelled (the IMX403 of boards 172 and 173) sees its
// scene at `--distance`, through that lens where the module's focus plant holds it frame by frame;
// its rows then also give each frame's distance, the plant's true lens position and the blur circle
// in pixels. With `--distance` the host also has it focus: it gives the channel a focus window over
// the middle quarter of the picture and asks for a focus once the channel streams, and again
// whenever the distance changes. By contrast (`--focus contrast`, the default): the focus filter's
// hint planning and a one-shot search. By phase detection alone (`--focus phase`): continuous
// focus, and a focus now that asks for phase detection with no contrast method.
//
// With `--flash` the host asks a module with a strobe for a flash capture once the stream has
// settled: the firmware's pre-flash and main flash light the scene as the strobe's model emitted
// them, and each row adds the emission that the frame took and the mean luma of its preview.
//
// With `--module-colour` the host reads the colour calibration from the memory of the sensor's
// module and gives it to the channel with its tuning's golden module before it selects the
// configuration, so that the white balance corrects by the module's difference from the golden
// one; each row adds the frame's colour temperature and the two calibration gains of its colour
// section.

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/cli/irisk/stream_flash.h"
#include "sim/cli/irisk/stream_focus.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/core/files.h"
#include "sim/devices/sensor/scene.h"
#include "sim/devices/sensor/sensor_models.h"
#include "sim/host/irisk/face_detection.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/irisk/irisk_streams.h"
#include "sim/host/irisk/module_colour.h"
#include "sim/host/irisk/module_focus.h"
#include "sim/host/irisk/module_shading.h"
#include "sim/host/irisk/scene_detection.h"
#include "sim/host/irisk_tensa/neural_engine_pair.h"

namespace sim::cli {
namespace {

constexpr uint32_t kPlaceholderSensor = 0xBEEF;  // the sensor-install selector of the placeholder
constexpr Time kFrameTimeout = 2 * kSecond;      // four of the placeholder's frames
// A front camera's capture takes about a second to stop, half of it waiting for its interface to
// go idle; a pool whose buffers stay out is waited for a second and a half more.
constexpr Time kStopTimeout = 20 * kSecond;
constexpr uint32_t kWidth = 640, kHeight = 480;  // the preview: two planes, NV12
// Where CISP_CMD_CH_FES_CROP_SIZE_GET answers the processing width and height, in its reply.
constexpr size_t kFesSizeAt = 0x1C;
constexpr uint32_t kBuffersPerPool = 3;
// Ours: host-metadata buffers for a channel whose face and attention filters hold each frame's
// for as long as their networks and post-processing take.
constexpr uint32_t kFaceMetaBuffers = 12;
constexpr int64_t kDualPrimePairs = 1 << 1;  // of boot argument 16
constexpr int64_t kRearChannels[] = {0, 1, 4, 5};
constexpr uint32_t kFramesPerSecond = 2;  // the placeholder's rate
// A film of one frame cannot be timed: it takes the rate that the camera was set to, or this for
// a sensor model's own mode.
constexpr uint32_t kSensorFramesPerSecond = 30;
// Ours: the frame by which the host asks a focusing module to focus, whether or not its exposure
// has reported itself stable.
constexpr int64_t kFocusLatestFrame = 20;
// Ours: a scene is made no wider than this; it spans the picture whatever the sensor's mode.
constexpr uint32_t kMostSceneWidth = 2112;
// The scene detector's results, without the replay area.
constexpr uint32_t kSceneResultBytes = 12672;
// Its picture, 608 x 448, and the grid of its finest cells, 8 pixels square, which is also the
// saliency map's; a cell's anchor lies at its centre.
constexpr double kPictureWidth = 608, kPictureHeight = 448;
constexpr int64_t kGridWidth = 76, kGridHeight = 56;
constexpr double kCellPixels = 8, kFirstCentre = 7.5;
constexpr uint32_t kPropertyDetectionOnly = 0x1B16;
constexpr uint32_t kPropertySensorSwap = 0x5B1;
// Ours: what the infrared camera sees with --faces, a dark surround and each face a bright box of
// about the size that the face detector reports, in pixels of its picture.
constexpr double kInfraredSurround = 0.03, kInfraredFace = 0.9;
constexpr double kInfraredFaceWidth = 205, kInfraredFaceHeight = 246;

/// A thing of `--place`: where it is at frame 0 and how far it moves each frame; a face or an
/// object by its centre in pixels of the detector's picture, the salient region by its box in
/// cells of the grid.
struct Placed {
  enum Kind { kFace, kObject, kSalient } kind;
  uint32_t object_class = 0;  // the detector's class channel of an object
  double x = 0, y = 0, width = 0, height = 0;
  double dx = 0, dy = 0;
};

const char* KindName(const SceneResult::Detection& d) {
  switch (d.kind) {
    case SceneResult::Detection::kFace:
      return "face";
    case SceneResult::Detection::kObject:
      return "object";
    default:
      return "salient";
  }
}

// The time-of-flight camera: its sensor streams the sequencer's frames, and the laser that lights
// them is the host's to allow and to keep allowed.
constexpr std::string_view kTofSensor = "imx590";
constexpr size_t kOpticalCardArgument = 13;
// The start reads the module's whole calibration memory through the sensor's page window.
constexpr Time kTofStartTimeout = 5 * kSecond;
// The host's laser watchdog, in seconds, and how often it feeds it while the frames come.
constexpr uint32_t kLaserWatchdogSeconds = 1;
constexpr Time kLaserFeed = 250 * kMillisecond;
// The built-in sequence that the host asks for: the four-bank pattern, each bank its own
// frame, with the sequence's own laser intensities and bank bytes (-1 keeps each).
constexpr uint32_t kBuiltinSequence = 101;
constexpr uint32_t kKeep = UINT32_MAX;

std::vector<std::string> SensorChoices() {
  std::vector<std::string> choices = {"placeholder", std::string(kTofSensor)};
  for (const SensorModel& model : SensorModels()) {
    choices.emplace_back(model.name);
  }
  return choices;
}

class Stream : public Scenario {
  void Declare(Options& options) override {
    options.IntegerList("--channels", channels_, 0, 5,
                        "the channels to stream, comma-separated: the rear cameras 0, 1, 4 and 5, "
                        "the front ones 2 and 3; the default board wires 0 to 3. Without it, "
                        "channel 0, or the channel of the --sensor model");
    options.Integer("--board", board_, 0, UINT32_MAX,
                    "the board's number, as the host gives it: 6, 7, 8, 16, 94 and 172 to 175 "
                    "have tables of their own (172 and 173 wire all six cameras), any other "
                    "number the default ones, which wire channels 0 to 3");
    options.Integer("--frames", frames_, 1, 100000, "the frames to stream on each channel");
    options.Integer("--optical-card", optical_card_, 0, UINT32_MAX,
                    "the optical card that the host reports in boot argument 13; on board 172 "
                    "card 10 fits the time-of-flight camera (--sensor imx590)");
    options.Integer("--boot-arg16", boot_arg16_, 0, UINT32_MAX,
                    "boot argument 16; bit 1 puts the rear cameras in two dual-prime pairs (the "
                    "arguments before it are 0, but for those that the host gives the board)");
    options.OutputDirectory("--output", output_,
                            "where to write each channel's previews, as channel<N>.y4m");
    options.Choice(
        "--sensor", sensor_, SensorChoices(),
        "the placeholder on each channel, or a sensor model as its camera channel's "
        "(stream that channel alone), looking at --scene: the default board's IMX248 "
        "(no --board, channel 0), or one that the board's file fits (boards 7 and 8: "
        "the IMX229 on channel 0 and the IMX614 on channel 2; board 16: the IMX614 on channel "
        "2; board 6: the IMX514 on channel 0; board 17: the OV9762 on channel 0; boards 36 and 39: "
        "the OV7736 and the OV7739 on channel 0; board 94: the left OV6211 of the eye cameras' "
        "pair "
        "on channel 2; board 172: the "
        "IMX403 on "
        "channel 0; board 173: the IMX356 on channel 1, the VD56G2 on channel 3 and the IMX372 on "
        "channel 4; "
        "board 174: the IMX343 on "
        "channel 0, the IMX354 on channel 2; board 175: the IMX503 on channel 0 and the IMX414 on "
        "channel 2; board "
        "172 with --optical-card 10: the IMX590 time-of-flight camera on channel 5, which "
        "streams its built-in four-bank sequence with the laser allowed, its watchdog fed, "
        "and lists each emission of the laser after the frames)");
    options.Text("--scene", scene_,
                 "what the sensor sees: 'chart' (the default), or a picture file, taken as linear "
                 "reflectances");
    options.Choice("--illuminant", illuminant_, {"A", "D65", "F2"},
                   "the light on the sensor's scene (D65 when not given)");
    options.Text("--brightness-steps", brightness_steps_,
                 "FRAME:FACTOR,...: from the sensor's frame FRAME on, its scene is FACTOR (1/16 "
                 "to 16, a number or a fraction) times as bright");
    options.Text("--distance", distance_,
                 "METRES[,FRAME:METRES...]: how far the scene stands from a focusing module's "
                 "lens (the IMX403 of boards 172 and 173), in metres or 'far' (the default) for "
                 "infinity, from the sensor's frame 0 and then from each FRAME on, so that "
                 "2,40:0.5 brings it "
                 "from 2 m to 50 cm at frame 40; its frames are blurred as far as the lens is out "
                 "of focus, and each row adds distance_m, lens_um (the focus axis's true "
                 "position) and blur_px (the blur circle's diameter). Given, the host has the "
                 "camera focus as --focus says once its exposure holds still, and again at "
                 "each change, as a camera does that is told its subject moved (without it the "
                 "lens stays where its driver parks it, sharp for a far scene)");
    options.Choice("--focus", focus_method_, {"contrast", "phase"},
                   "with --distance, how the camera focuses: 'contrast' (the default), one-shot "
                   "searches of the focus scores; or 'phase', continuous focus by phase "
                   "detection alone, the host asking for a focus now without a contrast method");
    options.Integer("--seed", seed_, 0, INT64_MAX, "the seed of the sensor's shot noise");
    options.Integer("--frame-rate", frame_rate_, 0, 240,
                    "the frames a second that the host sets a sensor model's camera to once it "
                    "streams; 0, the default, keeps the mode's own rate");
    options.Flag("--faces", faces_,
                 "with a sensor model and --output: tensa on the same chip, running stand-ins "
                 "for its networks, and the sensor's channel's scene detection; each frame's "
                 "detections go to detections.csv beside the films as rows of channel, frame, "
                 "kind (face, object, salient), x, y, width, height, score and, for an object, "
                 "its class; the scene detector runs in its detection-only mode, which detects "
                 "every frame afresh. On an infrared camera (--sensor vd56g0) it is the face and "
                 "attention filters instead: rows of kind face (the detector's box in pixels of "
                 "the infrared picture, its score in thousandths) and attention (the box that "
                 "the landmarks refined the face to, and the attention score in thousandths)");
    options.Text("--place", place_,
                 "with --faces, what the stand-ins are told the picture holds (it is not drawn "
                 "in the picture), comma-separated: face:X:Y[:DX:DY], "
                 "objectN:X:Y[:DX:DY] (N 3 to 6, the detector's class channel, which the "
                 "results give as N - 2) and salient:X:Y:W:H. A face or an object is 17.92 "
                 "pixels square, X and Y its centre in pixels of the detector's 608 x 448 "
                 "picture at frame 0, DX and DY the pixels it moves each frame, stopping at the "
                 "picture's edge; the salient box stays where it is, in whole cells of 8 pixels "
                 "of the 76 x 56 saliency map. The stand-ins are told what a frame holds as "
                 "irisk asks tensa to work on it (default: a face at 247.5:167.5 and a salient "
                 "box at 30:20:12:8). On an infrared camera only faces, drawn in its picture as "
                 "bright boxes of 205 x 246 pixels on a dark surround, X and Y in pixels of its "
                 "picture (default: one face in its middle)");
    options.Flag("--flash", flash_,
                 "with a sensor model whose module has a strobe (the IMX403 of boards 172 and "
                 "173): once frame 10 has come back the host asks for a flash capture "
                 "(CISP_CMD_CH_AE_STROBE_PARAM_SET, automatic), and the strobe's light, from "
                 "its model's log of the LEDs' currents, reaches the scene 1 m away; each row "
                 "adds flash_mas (the emission, in mA s, that the frame's rows took while they "
                 "integrated, averaged over its rows) and luma (its preview's mean luma)");
    options.Flag("--module-colour", module_colour_,
                 "with a sensor model whose module's memory holds a colour calibration (board "
                 "173's IMX403, board 174's IMX343): the host reads it "
                 "(CISP_CMD_CH_NVSTORAGE_DATA_GET) and gives it, "
                 "with the golden module of its tuning, to the channel "
                 "(CISP_CMD_CH_COLOR_CAL_IDEAL_SET, CISP_CMD_CH_COLOR_CAL_ABS_OVERRIDE) before "
                 "the configuration is selected; each row adds cct (kelvin), cal_r and cal_b (the "
                 "white balance's colour-calibration gains, 16384 = 1) from the frame's colour "
                 "section");
    options.Integer("--sensor-swap", sensor_swap_, -1, 5,
                    "with a sensor model: once the cameras are set up, the host writes the "
                    "sensor's channel's sensor-swap property (0x5B1) naming this channel, and "
                    "each of the two captures installs the other's sensor, which introduces a "
                    "pair's drivers to each other (board 94: 3, the right eye camera); -1, the "
                    "default, writes none");
    options.Flag("--module-shading", module_shading_,
                 "with a sensor model whose module's memory holds a lens-shading grid (board "
                 "173's IMX403, board 174's IMX343): the host reads it "
                 "(CISP_CMD_CH_SENSOR_PERMODULE_LSC_INFO_GET, "
                 "CISP_CMD_CH_SENSOR_PERMODULE_LSC_GRID_GET), resamples it onto an even 17 x 13 "
                 "grid over the sensor's array and gives it to the channel as its lens-shading "
                 "calibration (CISP_CMD_ORVAK_CH_COLOR_LSC_TABLE_SET) before the channel starts");
    options.Flag("--tone-mapping", tone_mapping_,
                 "the host turns on the channel's local tone mapping (CISP_CMD_CH_LTM_START) "
                 "before the channel starts, which also lets the lens shading make its table");
    options.Integer("--config", config_, 0, 255,
                    "the camera configuration (the sensor's mode) that the host selects on each "
                    "channel before its start: 0, the default, is the sensor's first mode");
  }

  void Run(Chip& chip) override {
    chip_ = &chip;
    if (sensor_ == kTofSensor) {
      RunTof(chip);
      return;
    }
    if (optical_card_ != 0) {
      Fail("--optical-card fits the time-of-flight camera: give --sensor {}", kTofSensor);
    }
    const bool channels_given = !channels_.empty();
    std::ranges::sort(channels_);
    if (std::ranges::adjacent_find(channels_) != channels_.end()) {
      Fail("--channels names each channel once");
    }
    const SensorModel* model = FindSensorModel(sensor_);
    const FocusingModule* module =
        model != nullptr ? FocusingModuleOf(static_cast<uint32_t>(board_), sensor_) : nullptr;
    if (focus_method_ != "contrast" && distance_.empty()) {
      Fail("--focus {} needs --distance", focus_method_);
    }
    if (!distance_.empty() && module == nullptr) {
      Fail(
          "--distance places the scene before a focusing module's lens: --board 172 or 173 "
          "--sensor imx403");
    }
    const std::vector<DistanceStep> distances =
        module != nullptr
            ? ParseDistances(distance_.empty() ? "far" : distance_, module->optics.focal_mm)
            : std::vector<DistanceStep>{};
    std::shared_ptr<Scene> sharp_scene;
    std::shared_ptr<const Scene> scene;
    IriskHost host(chip);
    if (!channels_given) {
      channels_ = {0};
    }
    if (model != nullptr) {
      const std::optional<int64_t> channel = SensorChannel(host.board, *model);
      if (!channel) {
        Fail("board {} has no {}", board_, sensor_);
      }
      sensor_channel_ = *channel;
      if (!channels_given) {
        channels_ = {sensor_channel_};
      }
      if (channels_ != std::vector<int64_t>{sensor_channel_}) {
        Fail("the {} is channel {}'s camera alone; stream --channels {}", sensor_, sensor_channel_,
             sensor_channel_);
      }
      scene = sharp_scene = MakeScene(*model);
    } else if (!scene_.empty() || !illuminant_.empty() || !brightness_steps_.empty()) {
      std::string models;
      for (const SensorModel& each : SensorModels()) {
        models += fmt::format("{}--sensor {}", models.empty() ? "" : " or ", each.name);
      }
      Fail("--scene, --illuminant and --brightness-steps describe what a sensor model sees ({})",
           models);
    }
    if (flash_ && model == nullptr) {
      Fail("--flash lights a sensor model's scene: give --sensor");
    }
    if (module_colour_ && (model == nullptr || model->infrared)) {
      Fail("--module-colour calibrates a colour sensor model's module: give --sensor");
    }
    if (sensor_swap_ >= 0 && model == nullptr) {
      Fail("--sensor-swap names a sensor model's partner: give --sensor");
    }
    if (module_shading_ && (model == nullptr || model->infrared)) {
      Fail("--module-shading calibrates a colour sensor model's module: give --sensor");
    }
    if (faces_ && model == nullptr) {
      Fail("--faces looks at a sensor model's frames: give --sensor");
    }
    if (faces_ && output_.empty()) {
      Fail("--faces writes detections.csv beside the films: give --output");
    }
    if (!place_.empty() && !faces_) {
      Fail("--place says what --faces detects");
    }
    if (faces_) {
      infrared_ = model->infrared;
      placed_ = infrared_ ? ParseInfraredPlaces(place_, *model) : ParsePlaces(place_);
      static_cast<void>(BuildStandIns(SceneAt(0)));  // a thing off the grid fails here
      if (infrared_) {
        scene = InfraredScene(0);
      }
      detections_.emplace(fmt::format("{}/detections.csv", output_));
      detections_->Write("channel,frame,kind,x,y,width,height,score,class\n");
    }
    if (!output_.empty()) {
      for (const int64_t channel : channels_) {
        films_.try_emplace(static_cast<uint32_t>(channel),
                           fmt::format("{}/channel{}.y4m", output_, channel));
      }
    }
    nominal_rate_ = model == nullptr   ? kFramesPerSecond
                    : frame_rate_ != 0 ? static_cast<uint32_t>(frame_rate_)
                                       : kSensorFramesPerSecond;
    // The firmware finds the camera as it powers on: it sees from the first frame.
    const auto look = [this, scene](RegisterSensor& sensor) {
      sensor.SetScene(scene);
      sensor.SetSeed(static_cast<uint64_t>(seed_));
    };
    look(host.board.imx248);
    if (model != nullptr) {
      host.board.on_sensor_fitted = [this, look](std::string_view fitted, RegisterSensor& sensor) {
        if (fitted == sensor_) {
          look(sensor);
        }
      };
    }
    // With --boot-arg16 the sixteen arguments before it are 0: the host fills in those that the
    // board needs.
    std::vector<uint32_t> arguments;
    if (boot_arg16_ != 0) {
      arguments.assign(17, 0);
      arguments[16] = static_cast<uint32_t>(boot_arg16_);
    }
    host.Boot({.platform_id = static_cast<uint32_t>(board_), .arguments = arguments});
    std::optional<NeuralEnginePair> pair;
    if (faces_) {
      pair.emplace(host);
      Expect(pair->Start(SceneAt(0)), "the neural engine's link");
    }
    // A channel that the board does not wire takes the placeholder and starts, but never gives a
    // frame. The rear cameras in their dual-prime pairs need no channel of the board's table.
    std::set<int64_t> wired = WiredChannels(host);
    if ((boot_arg16_ & kDualPrimePairs) != 0) {
      wired.insert(std::begin(kRearChannels), std::end(kRearChannels));
    }
    for (const int64_t channel : channels_) {
      if (!wired.contains(channel)) {
        std::string list;
        for (const int64_t each : wired) {
          list += fmt::format("{}{}", list.empty() ? "" : ",", each);
        }
        Fail("board {} does not wire channel {}: its channels are {}", board_, channel,
             list.empty() ? "none" : list);
      }
    }
    IriskStreams streams(host.channels);
    uint32_t mask = 0;
    for (const int64_t channel : channels_) {
      if (model == nullptr) {
        Expect(OnChannel(host, irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, kPlaceholderSensor),
               "the placeholder sensor's install");
      }
      mask |= 1u << channel;
    }
    Expect(StartStop(host, irisk::CISP_CMD_START, mask), "CISP_CMD_START");
    if (sensor_swap_ >= 0) {
      const uint32_t words[] = {kPropertySensorSwap, static_cast<uint32_t>(sensor_swap_)};
      std::vector<uint8_t> payload(sizeof words);
      std::memcpy(payload.data(), words, sizeof words);
      Expect(host.commands
                 .SendChannel(irisk::CISP_CMD_CH_PROPERTY_WRITE,
                              static_cast<uint32_t>(sensor_channel_), payload, 64)
                 .status,
             "the sensor-swap property");
    }
    if (module_colour_) {
      const auto channel = static_cast<uint32_t>(sensor_channel_);
      const std::optional<ColourRatios> colour = ReadModuleColour(host.commands, channel);
      if (!colour) {
        Fail("the module of board {}'s {} holds no colour calibration in its memory", board_,
             sensor_);
      }
      Expect(SendModuleColour(host.commands, channel, *colour), "the module's colour calibration");
    }
    if (module_shading_) {
      const auto channel = static_cast<uint32_t>(sensor_channel_);
      const std::optional<ModuleShading> shading = ReadModuleShading(host.commands, channel);
      if (!shading) {
        Fail("the module of board {}'s {} holds no lens-shading grid in its memory", board_,
             sensor_);
      }
      const RegisterSensor* sensor = host.board.Sensor(sensor_);
      if (sensor == nullptr) {
        Fail("board {} lost its {}", board_, sensor_);
      }
      Expect(SendModuleShading(host.commands, channel, *shading, sensor->chip().width,
                               sensor->chip().height, sensor->chip().bayer),
             "the module's lens-shading calibration");
    }
    if (tone_mapping_) {
      for (const int64_t channel : channels_) {
        Expect(OnChannel(host, irisk::CISP_CMD_CH_LTM_START, channel), "CISP_CMD_CH_LTM_START");
      }
    }
    if (pair && infrared_) {
      // The face and attention sections go into every buffer that the pool is laid out for.
      Expect(FaceDetectionEnable(host.commands, static_cast<uint32_t>(sensor_channel_)),
             "face detection's enable");
    }
    for (const int64_t channel : channels_) {
      Prepare(host, streams, static_cast<uint32_t>(channel));
    }
    streams.AwaitTaken();
    if (model != nullptr) {
      // What a host sends before it starts the camera: the sensor's black level and, for a
      // colour camera, its white-balance tuning.
      RegisterSensor* sensor = host.board.Sensor(sensor_);
      if (sensor == nullptr) {
        Fail("board {} lost its {}", board_, sensor_);
      }
      // The channel's raw format has 14 bits.
      const SensorChip& chip = sensor->chip();
      const uint32_t black_level = chip.pedestal << (14 - chip.bits);
      Expect(model->infrared ? SendSensorBlackLevel(host.commands, sensor_channel_, black_level)
                             : SendSensorTuning(host.commands, sensor_channel_, black_level),
             "the sensor's tuning");
      if (module != nullptr) {
        LensPlant* plant = ModuleLens(host.board);
        if (plant == nullptr) {
          Fail("board {} has no focus actuator beside its {}", board_, sensor_);
        }
        focus_.emplace(*module, distances, sharp_scene, *plant, sensor->chip().width);
        // The focus pixels see the same scene through the two halves of the module's pupil.
        host.board.isp.afe_proc.optics = [this](unsigned, const SensorFrame& frame) {
          return std::optional<PdafOptics>(focus_->FocusPixelOptics(frame.number));
        };
        if (!distance_.empty()) {
          FocusSetUp(host);
        }
        std::function<std::vector<uint16_t>(const SensorFrame&)>& render = sensor->stream().render;
        render = [this, previous = render](const SensorFrame& frame) {
          focus_->Look(frame.number, chip_->Now());
          return previous(frame);
        };
      }
      if (flash_) {
        LightWithStrobes(host, *sensor);
      }
      if (pair && infrared_) {
        // The picture follows the faces as they move: each frame the sensor begins sees them
        // where that frame has them.
        if (std::ranges::any_of(placed_, [](const Placed& t) { return t.dx != 0 || t.dy != 0; })) {
          std::function<std::vector<uint16_t>(const SensorFrame&)>& render =
              sensor->stream().render;
          render = [this, sensor, previous = render](const SensorFrame& frame) {
            sensor->SetScene(InfraredScene(frame.number));
            return previous(frame);
          };
        }
      } else if (pair) {
        const auto channel = static_cast<uint32_t>(sensor_channel_);
        Expect(SceneDetectionEnable(host.commands, streams, channel, kSceneResultBytes,
                                    kBuffersPerPool),
               "scene detection's enable");
        const uint32_t words[] = {kPropertyDetectionOnly, 1};
        std::vector<uint8_t> payload(sizeof words);
        std::memcpy(payload.data(), words, sizeof words);
        Expect(host.commands.SendChannel(irisk::CISP_CMD_CH_PROPERTY_WRITE, channel, payload, 64)
                   .status,
               "the scene detector's detection-only switch");
        // The frame that the detector works on is the last one read out, which the firmware
        // numbers as the sensor numbers the frame it began last. As irisk asks tensa for
        // anything, the stand-ins are told what that frame holds; no call of theirs runs then.
        std::function<std::vector<uint16_t>(const SensorFrame&)>& render = sensor->stream().render;
        render = [this, previous = render](const SensorFrame& frame) {
          sensor_frame_ = frame.number;
          return previous(frame);
        };
        pair->link.before_tensa_hears = [this, &pair] { pair->Show(SceneAt(sensor_frame_)); };
      }
    }
    if (model != nullptr) {
      // A focusing module's memory gives the codes of its lens's travel: the focus actuator's
      // window, so that the focus filter's positions span that travel alone.
      const auto channel = static_cast<uint32_t>(sensor_channel_);
      if (const std::optional<FocusLimits> limits = ReadModuleFocusLimits(host.commands, channel)) {
        if (const std::optional<uint16_t> status =
                SendModuleFocusLimits(host.commands, channel, *limits)) {
          Expect(*status, "the module's focus limits");
        }
      }
    }
    for (const int64_t channel : channels_) {
      Expect(OnChannel(host, irisk::CISP_CMD_CH_START, channel), "CISP_CMD_CH_START");
    }
    host_ = &host;
    if (model != nullptr && frame_rate_ != 0) {
      // 8.8 frames a second, in the message's first half-word.
      Expect(OnChannel(host, irisk::CISP_CMD_CH_SENSOR_FRAME_RATE_SET, sensor_channel_,
                       static_cast<uint32_t>(frame_rate_) << 8),
             "CISP_CMD_CH_SENSOR_FRAME_RATE_SET");
    }
    // The time code counts from the moment the firmware turned it on: where it stands now puts
    // the metadata's starts on the chip's clock.
    code_began_ = chip.Now() - host.board.isp.top_level.TimeCode() * kMicrosecond /
                                   IriskStreams::kTimeCodeTicksPerUs;
    fmt::print("channel,frame,time_us,sizes,exposure_us,analog_gain,start_us{}{}{}\n",
               focus_ ? ",distance_m,lens_um,blur_px" : "", flash_ ? ",flash_mas,luma" : "",
               module_colour_ ? ",cct,cal_r,cal_b" : "");
    Collect(chip.host_memory(), streams);
    for (const int64_t channel : channels_) {
      // The capture's stop waits for the open frame to end.
      Expect(OnChannel(host, irisk::CISP_CMD_CH_STOP, channel, 0, kStopTimeout),
             "CISP_CMD_CH_STOP");
      Expect(OnChannel(host, irisk::CISP_CMD_CH_BUFFER_RETURN, channel), "the buffers' return");
    }
    Expect(StartStop(host, irisk::CISP_CMD_STOP, mask, kStopTimeout), "CISP_CMD_STOP");
    if (pair) {
      Expect(pair->Stop(), "the neural engine's unlink");
    }
    if (flash_light_) {
      // What the strobes emitted, by their own logs: the judge of the driver's limits.
      for (size_t n = 0; n < host.board.flash_chips.size(); ++n) {
        const FlashChip& strobe = *host.board.flash_chips[n];
        std::string torch, flash;
        for (unsigned output = 0; output < strobe.kind().outputs; ++output) {
          torch += fmt::format(" {:.1f}", strobe.PeakMilliamps(output, LedMode::kTorch));
          flash += fmt::format(" {:.1f}", strobe.PeakMilliamps(output, LedMode::kFlash));
        }
        fmt::print(stderr, "fwsim: strobe {} ({}) peaks in mA, torch:{}, flash:{}; {} flashes\n", n,
                   strobe.kind().name, torch, flash, strobe.flashes().size());
      }
    }
    // Every buffer lent is back by now, each once.
    host.channels.RunUntilQuiet();
    streams.CheckAllBack();
    // The power-down is not answered: the firmware parks, lets its power go, and the host turns
    // the power off.
    constexpr uint16_t kPowerDown = irisk::CISP_CMD_POWER_DOWN;
    host.commands.Post(std::vector<uint8_t>{0, 0, 0, 0, kPowerDown & 0xFF, kPowerDown >> 8, 0, 0},
                       8);
    host.PowerDown();
    for (auto& [channel, film] : films_) {
      if (!film.header) {
        // Too few frames to time: the rate that the camera was set to.
        WriteHeader(film, 0);
      }
      film.file.Commit();
    }
    if (detections_) {
      detections_->Commit();
    }
  }

  /// The time-of-flight camera: the host allows its laser with a watchdog, asks for the built-in
  /// sequence and starts the channel; it feeds the watchdog while the frames come, and after the
  /// stop lists what the laser emitted.
  void RunTof(Chip& chip) {
    if (!scene_.empty() || !illuminant_.empty() || !brightness_steps_.empty() || faces_ ||
        !output_.empty() || frame_rate_ != 0 || boot_arg16_ != 0 || module_colour_ ||
        module_shading_ || tone_mapping_) {
      Fail(
          "the {} streams its sequence: --scene, --illuminant, --brightness-steps, --faces, "
          "--output, --frame-rate, --boot-arg16, --module-colour, --module-shading and "
          "--tone-mapping do not apply",
          kTofSensor);
    }
    IriskHost host(chip);
    std::vector<uint32_t> arguments;
    if (optical_card_ != 0) {
      arguments.assign(kOpticalCardArgument + 1, 0);
      arguments[kOpticalCardArgument] = static_cast<uint32_t>(optical_card_);
    }
    host.Boot({.platform_id = static_cast<uint32_t>(board_), .arguments = arguments});
    if (host.board.tof_sensor == nullptr || host.board.laser == nullptr) {
      Fail("board {} with optical card {} has no {} and laser", board_, optical_card_, kTofSensor);
    }
    const std::optional<int64_t> channel = TofChannel(host.board);
    if (!channel || (!channels_.empty() && channels_ != std::vector<int64_t>{*channel})) {
      Fail("the {} is channel {}'s camera alone", kTofSensor, channel.value_or(-1));
    }
    channels_ = {*channel};
    const uint32_t mask = 1u << *channel;
    Expect(StartStop(host, irisk::CISP_CMD_START, mask, kTofStartTimeout), "CISP_CMD_START");
    IriskStreams streams(host.channels);
    Prepare(host, streams, static_cast<uint32_t>(*channel));
    streams.AwaitTaken();
    Expect(OnChannel(host, irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, *channel, kLaserWatchdogSeconds),
           "CISP_CMD_CH_PROJECTOR_WDT_SET");
    Expect(OnChannel(host, irisk::CISP_CMD_CH_PROJECTOR_ALLOW_ON, *channel),
           "CISP_CMD_CH_PROJECTOR_ALLOW_ON");
    const uint32_t sequence[] = {kBuiltinSequence, kKeep, kKeep, kKeep};
    std::vector<uint8_t> payload(sizeof sequence);
    std::memcpy(payload.data(), sequence, sizeof sequence);
    Expect(host.commands
               .SendChannel(irisk::CISP_CMD_CH_TOF_BUILTIN_SEQUENCE_SET,
                            static_cast<uint32_t>(*channel), payload)
               .status,
           "CISP_CMD_CH_TOF_BUILTIN_SEQUENCE_SET");
    Expect(OnChannel(host, irisk::CISP_CMD_CH_START, *channel), "CISP_CMD_CH_START");
    // The laser's torch control, command 0: it lights while it is allowed and its watchdog fed.
    Expect(OnChannel(host, irisk::CISP_CMD_CH_LED_TORCH_ON, *channel, 0),
           "CISP_CMD_CH_LED_TORCH_ON");
    code_began_ = chip.Now() - host.board.isp.top_level.TimeCode() * kMicrosecond /
                                   IriskStreams::kTimeCodeTicksPerUs;
    // The host feeds the watchdog as a running stream's host does, between the frames.
    Time fed = chip.Now();
    feed_ = [&] {
      if (chip.Now() - fed >= kLaserFeed) {
        fed = chip.Now();
        Expect(
            OnChannel(host, irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, *channel, kLaserWatchdogSeconds),
            "the watchdog's feed");
      }
    };
    fmt::print("channel,frame,time_us,sizes,exposure_us,analog_gain,start_us\n");
    Collect(chip.host_memory(), streams);
    feed_ = nullptr;
    Expect(OnChannel(host, irisk::CISP_CMD_CH_STOP, *channel, 0, kStopTimeout), "CISP_CMD_CH_STOP");
    Expect(OnChannel(host, irisk::CISP_CMD_CH_BUFFER_RETURN, *channel), "the buffers' return");
    Expect(StartStop(host, irisk::CISP_CMD_STOP, mask, kStopTimeout), "CISP_CMD_STOP");
    host.channels.RunUntilQuiet();
    streams.CheckAllBack();
    fmt::print("laser,start_us,end_us,code,milliamps\n");
    for (const Emission& each : host.board.emissions.During(0, kNever, "gosk")) {
      fmt::print("gosk,{:.0f},{},{},{:.0f}\n", ToSeconds(each.start) * 1e6,
                 each.Lasts() ? std::string() : fmt::format("{:.0f}", ToSeconds(each.end) * 1e6),
                 each.code, each.milliamps);
    }
    constexpr uint16_t kPowerDown = irisk::CISP_CMD_POWER_DOWN;
    host.commands.Post(std::vector<uint8_t>{0, 0, 0, 0, kPowerDown & 0xFF, kPowerDown >> 8, 0, 0},
                       8);
    host.PowerDown();
  }

  /// The channel of the board's time-of-flight sensor, by its file.
  std::optional<int64_t> TofChannel(IriskBoard& board) const {
    const std::optional<std::vector<BoardChip>> chips =
        ReadBoardFile(board.board_directory, static_cast<uint32_t>(board_));
    for (const BoardChip& chip : chips.value_or(std::vector<BoardChip>{})) {
      if (chip.kind == BoardChip::kSensor && chip.model == kTofSensor) {
        return chip.channel;
      }
    }
    return std::nullopt;
  }

  /// One comma-separated item of `--place`: its kind, then its numbers.
  struct PlaceItem {
    std::string text;
    std::string kind;
    std::vector<double> numbers;
  };
  static std::vector<PlaceItem> PlaceItems(const std::string& text) {
    std::vector<PlaceItem> items;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find(',', start), text.size());
      PlaceItem item{.text = text.substr(start, end - start)};
      start = end + 1;
      std::vector<std::string> parts;
      for (size_t at = 0; at <= item.text.size();) {
        const size_t colon = std::min(item.text.find(':', at), item.text.size());
        parts.push_back(item.text.substr(at, colon - at));
        at = colon + 1;
      }
      item.kind = parts[0];
      for (size_t k = 1; k < parts.size(); ++k) {
        char* rest = nullptr;
        const double value = std::strtod(parts[k].c_str(), &rest);
        if (parts[k].empty() || *rest != '\0' || !std::isfinite(value)) {
          Fail("--place: '{}' is not a number in '{}'", parts[k], item.text);
        }
        item.numbers.push_back(value);
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  /// The things of `--place`, or the default ones.
  static std::vector<Placed> ParsePlaces(const std::string& text) {
    if (text.empty()) {
      return {{.kind = Placed::kFace, .x = 247.5, .y = 167.5},
              {.kind = Placed::kSalient, .x = 30, .y = 20, .width = 12, .height = 8}};
    }
    std::vector<Placed> things;
    for (const PlaceItem& each : PlaceItems(text)) {
      const std::string& item = each.text;
      const std::vector<double>& numbers = each.numbers;
      Placed thing{};
      const std::string& kind = each.kind;
      const bool salient = kind == "salient";
      if (kind == "face") {
        thing.kind = Placed::kFace;
      } else if (salient) {
        thing.kind = Placed::kSalient;
      } else if (kind.size() == 7 && kind.starts_with("object") && kind[6] >= '3' &&
                 kind[6] <= '6') {
        thing.kind = Placed::kObject;
        thing.object_class = static_cast<uint32_t>(kind[6] - '0');
      } else {
        Fail("--place: '{}' is no face, object3 to object6 or salient", kind);
      }
      if (salient ? numbers.size() != 4 : numbers.size() != 2 && numbers.size() != 4) {
        Fail("--place: {} takes {} numbers, not '{}'", kind, salient ? "4" : "2 or 4", item);
      }
      thing.x = numbers[0];
      thing.y = numbers[1];
      if (salient) {
        thing.width = numbers[2];
        thing.height = numbers[3];
      }
      if (!salient && numbers.size() == 4) {
        thing.dx = numbers[2];
        thing.dy = numbers[3];
      }
      const bool whole = std::ranges::all_of(numbers, [](double v) { return v == std::floor(v); });
      const bool inside =
          salient
              ? whole && thing.width >= 1 && thing.height >= 1 && thing.x >= 0 && thing.y >= 0 &&
                    thing.x + thing.width <= kGridWidth && thing.y + thing.height <= kGridHeight
              : thing.x >= 0 && thing.y >= 0 && thing.x < kPictureWidth && thing.y < kPictureHeight;
      if (!inside) {
        Fail("--place: '{}' does not lie in the {}", item,
             salient ? "76 x 56 map in whole cells" : "608 x 448 picture");
      }
      if (salient &&
          std::ranges::any_of(things, [](const Placed& t) { return t.kind == Placed::kSalient; })) {
        Fail("--place: the picture has one salient region");
      }
      things.push_back(thing);
    }
    return things;
  }

  /// The faces of `--place` on an infrared camera, by their centres in pixels of its picture, or
  /// one face in its middle.
  static std::vector<Placed> ParseInfraredPlaces(const std::string& text,
                                                 const SensorModel& model) {
    if (text.empty()) {
      return {{.kind = Placed::kFace, .x = model.width / 2.0, .y = model.height / 2.0}};
    }
    std::vector<Placed> things;
    for (const PlaceItem& each : PlaceItems(text)) {
      const std::string& item = each.text;
      const std::vector<double>& numbers = each.numbers;
      if (each.kind != "face") {
        Fail("--place: the infrared camera's picture holds faces alone, not '{}'", item);
      }
      if (numbers.size() != 2 && numbers.size() != 4) {
        Fail("--place: face takes 2 or 4 numbers, not '{}'", item);
      }
      Placed face{.kind = Placed::kFace, .x = numbers[0], .y = numbers[1]};
      if (numbers.size() == 4) {
        face.dx = numbers[2];
        face.dy = numbers[3];
      }
      if (face.x < 0 || face.y < 0 || face.x >= model.width || face.y >= model.height) {
        Fail("--place: '{}' does not lie in the {} x {} picture", item, model.width, model.height);
      }
      things.push_back(face);
    }
    return things;
  }

  /// What the infrared camera sees at frame `frame`: each face, moved by its steps and held inside
  /// the picture, a bright box on the dark surround. The camera is monochrome: every colour of the
  /// scene alike.
  std::shared_ptr<const Scene> InfraredScene(uint32_t frame) const {
    const SensorModel& model = *FindSensorModel(sensor_);
    const uint32_t width = model.width, height = model.height;
    std::vector<Rgb> reflectance(size_t{width} * height,
                                 Rgb{kInfraredSurround, kInfraredSurround, kInfraredSurround});
    for (const Placed& face : placed_) {
      const double x = std::clamp(face.x + face.dx * frame, 0.0, width - 1.0);
      const double y = std::clamp(face.y + face.dy * frame, 0.0, height - 1.0);
      const auto first = [](double centre, double size) {
        return static_cast<uint32_t>(std::max(0.0, std::round(centre - size / 2)));
      };
      const uint32_t x0 = first(x, kInfraredFaceWidth), y0 = first(y, kInfraredFaceHeight);
      const uint32_t x1 = std::min<uint32_t>(width, x0 + static_cast<uint32_t>(kInfraredFaceWidth));
      const uint32_t y1 =
          std::min<uint32_t>(height, y0 + static_cast<uint32_t>(kInfraredFaceHeight));
      for (uint32_t row = y0; row < y1; ++row) {
        std::fill(reflectance.begin() + size_t{row} * width + x0,
                  reflectance.begin() + size_t{row} * width + x1,
                  Rgb{kInfraredFace, kInfraredFace, kInfraredFace});
      }
    }
    auto scene = std::make_shared<Scene>(width, height, std::move(reflectance), Illuminant::kD65);
    scene->Monochrome();
    return scene;
  }

  /// What the stand-ins show for frame `frame`: each thing moved by its steps, held at the edge.
  /// A face or an object lies in the cell nearest its centre, its box shifted to the centre.
  StandInScene SceneAt(uint32_t frame) const {
    StandInScene scene;
    scene.detections.clear();
    scene.salient = {};
    // The tracker follows nothing on its own: only detections move a box.
    scene.peak_dx = scene.peak_dy = 0;
    for (const Placed& thing : placed_) {
      if (thing.kind == Placed::kSalient) {
        scene.salient = {static_cast<uint32_t>(thing.x), static_cast<uint32_t>(thing.y),
                         static_cast<uint32_t>(thing.width), static_cast<uint32_t>(thing.height)};
        continue;
      }
      const double x = std::clamp(thing.x + thing.dx * frame, 0.0, kPictureWidth - 1);
      const double y = std::clamp(thing.y + thing.dy * frame, 0.0, kPictureHeight - 1);
      const auto cell = [](double centre, int64_t cells) {
        return static_cast<uint32_t>(
            std::clamp<int64_t>(std::llround((centre - kFirstCentre) / kCellPixels), 0, cells - 1));
      };
      const uint32_t cx = cell(x, kGridWidth), cy = cell(y, kGridHeight);
      scene.detections.push_back(
          {.x = cx,
           .y = cy,
           .class_channel = thing.kind == Placed::kFace ? 1 : thing.object_class,
           .shift_x = static_cast<float>(x - (kFirstCentre + kCellPixels * cx)),
           .shift_y = static_cast<float>(y - (kFirstCentre + kCellPixels * cy))});
    }
    return scene;
  }

  /// Each result in the frame's buffers of `kind`, as `read` finds it there.
  template <typename Read, typename Use>
  static void EachResult(Ram& memory, const IriskStreams::Frame& frame, uint32_t kind, Read read,
                         Use use) {
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      if (IriskStreams::KindOf(buffer.pool) != kind || frame.returned) {
        continue;
      }
      if (const auto result = read(memory, buffer)) {
        use(*result);
      }
    }
  }

  /// The rows of the results that came back with a frame.
  void Detections(Ram& memory, uint32_t channel, const IriskStreams::Frame& frame) {
    if (infrared_) {
      EachResult(memory, frame, IriskStreams::kMetaDataKind, ReadFaceResult,
                 [this, channel](const FaceResult& result) { FaceDetections(channel, result); });
      return;
    }
    EachResult(
        memory, frame, IriskStreams::kSceneKind, ReadSceneResult,
        [this, channel](const SceneResult& result) {
          for (const SceneResult::Detection& d : result.detections) {
            detections_->Write(fmt::format(
                "{},{},{},{},{},{},{},{},{}\n", channel, result.frame, KindName(d), d.box.x,
                d.box.y, d.box.width, d.box.height, d.score,
                d.kind == SceneResult::Detection::kObject ? std::to_string(d.object_class) : ""));
          }
        });
  }

  /// The rows of the face and attention sections in a frame's host metadata: boxes in pixels of
  /// the infrared picture, scores in thousandths.
  void FaceDetections(uint32_t channel, const FaceResult& result) {
    // The detector's box of each face; then the attention score, with the box that the attention
    // filter refined the frame's face to.
    std::optional<FaceResult::Box> refined;
    for (const FaceResult::Face& face : result.faces) {
      detections_->Write(fmt::format("{},{},face,{},{},{},{},{},\n", channel, result.frame,
                                     std::lround(face.box.x), std::lround(face.box.y),
                                     std::lround(face.box.width), std::lround(face.box.height),
                                     std::lround(face.score * 1000)));
      if (face.selected && face.refined) {
        refined = face.refined;
      }
    }
    if (result.attention) {
      const std::string box =
          refined ? fmt::format("{},{},{},{}", std::lround(refined->x), std::lround(refined->y),
                                std::lround(refined->width), std::lround(refined->height))
                  : std::string(",,,");
      detections_->Write(fmt::format("{},{},attention,{},{},\n", channel, result.frame, box,
                                     std::lround(result.attention->score * 1000)));
    }
  }

  /// The channels of the board's channel table, as the firmware's configurator lists them on the
  /// debug channel, one "VC (N)" line each.
  static std::set<int64_t> WiredChannels(IriskHost& host) {
    std::set<int64_t> wired;
    const std::string info = host.debug.Info("MSCSysConfigurator");
    constexpr std::string_view kMark = "VC (";
    for (size_t at = info.find(kMark); at != std::string::npos; at = info.find(kMark, at + 1)) {
      wired.insert(std::strtoll(info.c_str() + at + kMark.size(), nullptr, 10));
    }
    return wired;
  }

  /// The camera channel of the sensor on the board; none when the board has no such sensor. The
  /// IMX248 is the default board's channel 0, any other model one that the board's file fits.
  std::optional<int64_t> SensorChannel(IriskBoard& board, const SensorModel& model) const {
    const uint32_t id = static_cast<uint32_t>(board_);
    const std::optional<std::vector<BoardChip>> chips = ReadBoardFile(board.board_directory, id);
    if (!chips) {
      return std::string_view(model.name) == "imx248" ? std::optional<int64_t>(0) : std::nullopt;
    }
    for (const BoardChip& chip : *chips) {
      if (chip.kind == BoardChip::kSensor && chip.model == model.name) {
        return chip.channel;
      }
    }
    return std::nullopt;
  }

  /// The sensor's scene, at the size of its pixel array (halved until it is no wider than
  /// kMostSceneWidth); fails for a bad picture or step before anything is written.
  std::shared_ptr<Scene> MakeScene(const SensorModel& model) const {
    const Illuminant illuminant = Scene::IlluminantNamed(illuminant_.empty() ? "D65" : illuminant_);
    uint32_t width = model.width, height = model.height;
    while (width > kMostSceneWidth) {
      width /= 2;
      height /= 2;
    }
    auto scene = std::make_shared<Scene>(scene_.empty() || scene_ == "chart"
                                             ? Scene::Chart(width, height, illuminant)
                                             : Scene::Picture(scene_, width, height, illuminant));
    if (model.infrared) {
      scene->Monochrome();
    }
    if (!brightness_steps_.empty()) {
      scene->SetBrightnessSteps(Scene::ParseBrightnessSteps(brightness_steps_));
    }
    return scene;
  }

  /// The focus plant of the module whose sensor streams: the lens whose chip shares its bus.
  LensPlant* ModuleLens(IriskBoard& board) const {
    for (const IriskBoard::FittedSensor& fitted : board.fitted_sensors) {
      if (fitted.model != sensor_) {
        continue;
      }
      for (IriskBoard::Lens& lens : board.lenses) {
        if (lens.bus == fitted.bus) {
          return lens.plant.get();
        }
      }
    }
    return nullptr;
  }

  /// Focus window 0 over the middle quarter of the picture (in thousandths), the only one that
  /// weighs, and the raw path's phase-detection processing. For contrast focus, the focus
  /// filter's hint planning of its searches (which predicts the peak); for phase detection,
  /// continuous focus, which steps the lens towards each position that phase detection gives.
  void FocusSetUp(IriskHost& host) const {
    constexpr uint16_t kMiddleQuarter[4] = {250, 250, 500, 500};  // x, y, width, height
    std::vector<uint8_t> window(sizeof(uint32_t) + sizeof kMiddleQuarter, 0);
    std::memcpy(window.data() + sizeof(uint32_t), kMiddleQuarter, sizeof kMiddleQuarter);
    const auto channel = static_cast<uint32_t>(sensor_channel_);
    Expect(
        host.commands.SendChannel(irisk::CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_SET, channel, window, 64)
            .status,
        "the focus window");
    std::vector<uint8_t> weights(16, 0);
    weights[0] = 1;
    Expect(host.commands
               .SendChannel(irisk::CISP_CMD_ORVAK_CH_AF_WINDOW_WEIGHT_SET, channel, weights, 64)
               .status,
           "the focus window's weight");
    if (PhaseFocus()) {
      Expect(
          OnChannel(host, irisk::CISP_CMD_ORVAK_CH_AF_CONTINUOUS_FOCUS_ENABLE, sensor_channel_, 1),
          "continuous focus");
    } else {
      const uint8_t on[] = {1};
      Expect(host.commands.SendChannel(irisk::CISP_CMD_CH_AF_FOCUSNOWHINTFW_SET, channel, on, 64)
                 .status,
             "the focus hints");
    }
    // The raw path's phase-detection processing places the frame's phase-detection windows, so
    // that the focus pixels are measured too.
    Expect(OnChannel(host, irisk::CISP_CMD_ORVAK_CH_RAW_PDP_ENABLE, sensor_channel_, 1),
           "the phase-detection processing");
  }

  bool PhaseFocus() const { return focus_method_ == "phase"; }

  /// The host's request for a focus: a one-shot search, or a focus now by phase detection.
  void AskForFocus() {
    if (!PhaseFocus()) {
      Expect(OnChannel(*host_, irisk::CISP_CMD_CH_AF_ONE_SHOT, sensor_channel_),
             "CISP_CMD_CH_AF_ONE_SHOT");
      return;
    }
    // The focus-now request after its header: phase detection on, no waiting for the focus to
    // be done (so continuous focus goes on), no contrast method, the default mode.
    struct FocusNow {
      uint8_t phase_detection;
      uint8_t wait;
      uint8_t reserved0[2];
      uint32_t time_limit_ms;
      uint32_t object_kinds;
      uint32_t contrast_method;
      uint32_t reserved1;
      int32_t mode;
      uint32_t speed_hint;
      uint32_t request;
    };
    static_assert(sizeof(FocusNow) == 44 - sizeof(irisk::sCIspCmdChHeader));
    const FocusNow now{.phase_detection = 1, .request = ++focus_requests_};
    std::vector<uint8_t> payload(sizeof now);
    std::memcpy(payload.data(), &now, sizeof now);
    Expect(host_->commands
               .SendChannel(irisk::CISP_CMD_ORVAK_CH_AF_FOCUS_NOW,
                            static_cast<uint32_t>(sensor_channel_), payload, 64)
               .status,
           "CISP_CMD_ORVAK_CH_AF_FOCUS_NOW");
  }

  static void Expect(uint16_t status, const char* step) {
    if (status != irisk::kCIspCmdStatusDone) {
      Fail("{} was answered with status {}", step, status);
    }
  }
  static uint16_t StartStop(IriskHost& host, uint16_t id, uint32_t streams,
                            Time timeout = Chip::kDefaultTimeout) {
    const uint32_t word = streams << 4 | 1;  // mode 1: the streams named
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host.commands.Send(id, payload, 0, timeout).status;
  }
  static uint16_t OnChannel(IriskHost& host, uint16_t id, int64_t channel, uint32_t word = 0,
                            Time timeout = Chip::kDefaultTimeout) {
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host.commands.SendChannel(id, static_cast<uint32_t>(channel), payload, 64, timeout)
        .status;
  }

  /// The channel's configuration, its metadata pool and preview, and the buffers lent to both.
  void Prepare(IriskHost& host, IriskStreams& streams, uint32_t channel) {
    Expect(OnChannel(host, irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel,
                     static_cast<uint32_t>(config_)),
           "CISP_CMD_CH_CAMERA_CONFIG_SELECT");
    uint16_t status = 0;
    uint32_t meta = 0;
    for (const auto& pool : streams.Pools(channel, &status)) {
      if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
        meta = pool.size;
      }
    }
    Expect(status, "CISP_CMD_CH_BUFFER_POOL_CONFIG_GET");
    if (meta < sizeof(irisk::sCIspMetaDataShared)) {
      Fail("channel {} reports {} bytes of host metadata", channel, meta);
    }
    const uint32_t meta_plane[] = {meta};
    Expect(streams.ConfigurePool(channel, IriskStreams::kMetaDataKind, meta_plane, meta_plane),
           "CISP_CMD_CH_BUFFER_POOL_CONFIG_SET");
    FrontScalerPrepare(host, channel);
    irisk::sCIspCmdChOutputConfigSet preview{};
    preview.width = kWidth;
    preview.height = kHeight;
    preview.strides[0] = preview.strides[1] = kWidth;
    preview.bufferHeight = kHeight;
    Expect(streams.ConfigureOutput(channel, 0, preview), "CISP_CMD_CH_OUTPUT_CONFIG_SET");
    const uint32_t preview_planes[] = {kWidth * kHeight, kWidth * kHeight / 2};
    for (uint32_t n = 0; n < (infrared_ ? kFaceMetaBuffers : kBuffersPerPool); ++n) {
      streams.Lend(IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind), meta_plane);
    }
    for (uint32_t n = 0; n < kBuffersPerPool; ++n) {
      streams.Lend(IriskStreams::PoolId(channel, IriskStreams::kPreviewKind), preview_planes);
    }
  }

  /// The back-end scaler reduces a picture at most four times in each direction: a frame that is
  /// larger than that against the preview has the front scaler take it, whole, to twice the
  /// preview's size first.
  void FrontScalerPrepare(IriskHost& host, uint32_t channel) {
    constexpr uint32_t kMostReduction = 4;
    const IriskCommands::Answer sizes =
        host.commands.SendChannel(irisk::CISP_CMD_CH_FES_CROP_SIZE_GET, channel, {}, 0x24);
    Expect(sizes.status, "CISP_CMD_CH_FES_CROP_SIZE_GET");
    uint32_t size[2] = {};
    if (sizes.bytes.size() < kFesSizeAt + sizeof size) {
      Fail("CISP_CMD_CH_FES_CROP_SIZE_GET answered {} bytes", sizes.bytes.size());
    }
    std::memcpy(size, sizes.bytes.data() + kFesSizeAt, sizeof size);
    if (size[0] <= kMostReduction * kWidth && size[1] <= kMostReduction * kHeight) {
      return;
    }
    const uint32_t crop[] = {0, 0, size[0], size[1]};
    std::vector<uint8_t> payload(sizeof crop);
    std::memcpy(payload.data(), crop, sizeof crop);
    Expect(host.commands.SendChannel(irisk::CISP_CMD_CH_FES_CROP_SET, channel, payload).status,
           "CISP_CMD_CH_FES_CROP_SET");
    const uint32_t output[] = {2 * kWidth, 2 * kHeight};
    payload.resize(sizeof output);
    std::memcpy(payload.data(), output, sizeof output);
    Expect(
        host.commands.SendChannel(irisk::CISP_CMD_CH_FES_OUTPUT_SIZE_SET, channel, payload).status,
        "CISP_CMD_CH_FES_OUTPUT_SIZE_SET");
  }

  /// Prints each frame as it comes and lends its buffers again, until every channel has its frames.
  void Collect(Ram& memory, IriskStreams& streams) {
    std::map<uint32_t, int64_t> left;
    for (const int64_t channel : channels_) {
      left[static_cast<uint32_t>(channel)] = frames_;
    }
    Progress progress("frames", static_cast<double>(frames_) * channels_.size());
    int64_t done = 0;
    while (std::ranges::any_of(left, [](const auto& entry) { return entry.second > 0; })) {
      if (!AwaitFrame(streams, chip_->Now() + kFrameTimeout)) {
        Fail("no frame came back in {} s", ToSeconds(kFrameTimeout));
      }
      IriskStreams::Frame frame = std::move(streams.frames().front());
      streams.frames().pop_front();
      const uint32_t channel = frame.buffers.empty() ? 0 : frame.buffers[0].pool / 32;
      // A scene result comes back on its own, and so does the host metadata of a frame whose face
      // and attention filters held it past its preview: neither is a frame of the table.
      const uint32_t alone = infrared_ ? IriskStreams::kMetaDataKind : IriskStreams::kSceneKind;
      const bool result_alone =
          !frame.buffers.empty() && std::ranges::all_of(frame.buffers, [alone](const auto& buffer) {
            return IriskStreams::KindOf(buffer.pool) == alone;
          });
      if (detections_) {
        Detections(memory, channel, frame);
      }
      if (result_alone) {
        for (const IriskStreams::Returned& buffer : frame.buffers) {
          streams.Relend(buffer);
        }
        continue;
      }
      if (focus_ && !distance_.empty()) {
        // The first focus once the exposure holds still, as a search needs steady scores; then
        // again whenever the subject moved.
        const bool settled = frame.exposure && frame.exposure->isStable != 0;
        const bool first = !focused_ && (settled || done >= kFocusLatestFrame);
        if (first || (focused_ && focus_->TakeDistanceChange())) {
          focused_ = true;
          AskForFocus();
        }
      }
      if (left[channel] > 0) {
        Print(memory, channel, frame);
        Film(memory, channel, frame);
        --left[channel];
        progress.Update(static_cast<double>(++done));
        for (const IriskStreams::Returned& buffer : frame.buffers) {
          streams.Relend(buffer);
        }
        if (flash_ && frames_ - left[channel] == StreamFlash::kRequestFrame + 1) {
          Expect(host_->commands
                     .SendChannel(irisk::CISP_CMD_CH_AE_STROBE_PARAM_SET, channel,
                                  StreamFlash::Request(), 64)
                     .status,
                 "CISP_CMD_CH_AE_STROBE_PARAM_SET");
        }
      }
    }
  }

  /// The module's strobes light the sensor's scene as their models emit.
  void LightWithStrobes(IriskHost& host, RegisterSensor& sensor) {
    std::vector<const FlashChip*> strobes;
    for (const std::unique_ptr<FlashChip>& chip : host.board.flash_chips) {
      strobes.push_back(chip.get());
    }
    if (strobes.empty()) {
      Fail("board {} has no strobe beside its {} to flash", board_, sensor_);
    }
    if (frames_ <= StreamFlash::kRequestFrame + 1) {
      Fail("--flash is asked for once frame {} is back: stream more --frames",
           StreamFlash::kRequestFrame);
    }
    flash_light_.emplace(std::move(strobes), StreamFlash::kMetres);
    sensor.SetFlash([this](Time from, Time to) { return flash_light_->Light(from, to); });
    std::function<std::vector<uint16_t>(const SensorFrame&)>& render = sensor.stream().render;
    render = [this, previous = render](const SensorFrame& frame) {
      flash_light_->FrameBegan(frame.start);
      return previous(frame);
    };
  }

  /// The mean luma of the frame's preview; none without one.
  static std::optional<double> PreviewLuma(Ram& memory, const IriskStreams::Frame& frame) {
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      if (IriskStreams::KindOf(buffer.pool) == IriskStreams::kPreviewKind &&
          !buffer.planes.empty() && buffer.lengths[0] >= kWidth * kHeight) {
        const std::span<uint8_t> luma = memory.Bytes(buffer.planes[0], kWidth * kHeight);
        return std::accumulate(luma.begin(), luma.end(), 0.0) / luma.size();
      }
    }
    return std::nullopt;
  }

  /// Runs the chip until a frame waits at the head of the list, or `deadline` passes. Buffers
  /// that the firmware gives back unused meanwhile hold no frame: they go out again at once,
  /// unlisted, and do not put the deadline off.
  bool AwaitFrame(IriskStreams& streams, Time deadline) {
    for (;;) {
      std::deque<IriskStreams::Frame>& frames = streams.frames();
      while (!frames.empty() && frames.front().returned) {
        const IriskStreams::Frame unused = std::move(frames.front());
        frames.pop_front();
        for (const IriskStreams::Returned& buffer : unused.buffers) {
          streams.Relend(buffer);
        }
      }
      if (!frames.empty()) {
        return true;
      }
      if (chip_->Now() >= deadline) {
        return false;
      }
      if (feed_) {
        feed_();
      }
      chip_->RunFor(std::min<Time>(kMillisecond, deadline - chip_->Now()));
    }
  }

  void Print(Ram& memory, uint32_t channel, const IriskStreams::Frame& frame) const {
    std::string sizes;
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      for (const uint32_t length : buffer.lengths) {
        sizes += fmt::format("{}{}", sizes.empty() ? "" : " ", length);
      }
    }
    // A frame whose host metadata comes back apart has no number here.
    const std::string number = frame.meta ? std::to_string(frame.meta->frameCount) : "";
    // An exposure that the frame never had is an empty field, not the marker's number.
    std::string exposure = ",";
    if (frame.exposure) {
      const uint32_t us = frame.exposure->exposureTimeUs;
      exposure = fmt::format(
          "{},{}", us == irisk::sCIspMetaDataSharedAE::kExposureUnset ? "" : std::to_string(us),
          frame.exposure->analogGain);
    }
    std::string start, focus = focus_ ? ",,," : "", flash = flash_ ? ",," : "";
    std::string colour = module_colour_ ? ",,," : "";
    if (module_colour_ && frame.colour) {
      colour = fmt::format(",{},{},{}", frame.colour->cct, frame.colour->calR, frame.colour->calB);
    }
    if (const std::optional<uint64_t> code = frame.StartCode()) {
      const Time at = code_began_ + *code * kMicrosecond / IriskStreams::kTimeCodeTicksPerUs;
      start = fmt::format("{:.0f}", ToSeconds(at) * 1e6);
      if (const FocusedScene::Seen* seen = focus_ ? focus_->At(at) : nullptr) {
        focus = fmt::format(",{},{:.2f},{:.2f}",
                            std::isinf(seen->metres) ? "far" : fmt::format("{:g}", seen->metres),
                            seen->lens_um, seen->blur_px);
      }
      if (flash_light_) {
        const std::optional<double> seen = flash_light_->SeenAt(at);
        const std::optional<double> luma = PreviewLuma(memory, frame);
        flash = fmt::format(",{},{}", seen ? fmt::format("{:.4f}", *seen) : "",
                            luma ? fmt::format("{:.2f}", *luma) : "");
      }
    }
    fmt::print("{},{},{:.0f},{},{},{}{}{}{}\n", channel, number, ToSeconds(frame.arrived) * 1e6,
               sizes, exposure, start, focus, flash, colour);
  }

  /// Adds the frame's preview to the channel's film: its luma plane, then the two chroma planes
  /// that NV12 interleaves.
  void Film(Ram& memory, uint32_t channel, const IriskStreams::Frame& frame) {
    const auto film = films_.find(channel);
    if (film == films_.end()) {
      return;
    }
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      if (IriskStreams::KindOf(buffer.pool) != IriskStreams::kPreviewKind ||
          buffer.planes.size() < 2) {
        continue;
      }
      constexpr uint32_t kLuma = kWidth * kHeight, kChroma = kLuma / 2;
      if (buffer.lengths[0] < kLuma || buffer.lengths[1] < kChroma) {
        Fail("channel {}'s preview came back with {} and {} bytes", channel, buffer.lengths[0],
             buffer.lengths[1]);
      }
      const std::span<uint8_t> luma = memory.Bytes(buffer.planes[0], kLuma);
      const std::span<uint8_t> chroma = memory.Bytes(buffer.planes[1], kChroma);
      std::vector<uint8_t> picture;
      picture.reserve(6 + kLuma + kChroma);
      for (const char c : std::string_view("FRAME\n")) {
        picture.push_back(static_cast<uint8_t>(c));
      }
      picture.insert(picture.end(), luma.begin(), luma.end());
      picture.resize(picture.size() + kChroma);
      uint8_t* planar = picture.data() + 6 + kLuma;
      for (uint32_t n = 0; n < kChroma / 2; ++n) {
        planar[n] = chroma[2 * n];
        planar[kChroma / 2 + n] = chroma[2 * n + 1];
      }
      AddPicture(channel, film->second, FrameStart(frame), std::move(picture));
    }
  }

  /// When the frame started on the chip's clock, by its metadata, or else when it came back.
  Time FrameStart(const IriskStreams::Frame& frame) const {
    if (const std::optional<uint64_t> code = frame.StartCode()) {
      return code_began_ + *code * kMicrosecond / IriskStreams::kTimeCodeTicksPerUs;
    }
    return frame.arrived;
  }

  struct FilmFile {
    explicit FilmFile(std::string path) : file(std::move(path)) {}
    OutputFile file;
    bool header = false;
    std::vector<std::vector<uint8_t>> held;  // the first pictures, until their steps agree
    Time last_start = 0;
    Time last_step = 0;
    Time step = 0;  // between two frames, as the header gives it
    int64_t pictures = 0;
    bool told = false;  // that the frames' rate changed
  };

  /// Two steps between frames that agree to a hundredth.
  static bool Agree(Time a, Time b) { return a * 100 >= b * 99 && a * 100 <= b * 101; }

  /// The header, at the rate of frames `step` apart (the camera's own rate for 0), and the
  /// pictures held until then.
  void WriteHeader(FilmFile& film, Time step) {
    // In thousandths of a frame a second, as a fraction in lowest terms.
    const uint64_t milli =
        step == 0 ? uint64_t{nominal_rate_} * 1000
                  : static_cast<uint64_t>(1000.0 * static_cast<double>(kSecond) / step + 0.5);
    const uint64_t common = std::gcd(milli, uint64_t{1000});
    film.file.Write(fmt::format("YUV4MPEG2 W{} H{} F{}:{} Ip A1:1 C420jpeg\n", kWidth, kHeight,
                                milli / common, 1000 / common));
    film.header = true;
    film.step = step;
    for (const std::vector<uint8_t>& picture : film.held) {
      film.file.Write(picture);
    }
    film.held.clear();
  }

  /// The film plays at the rate that its frames settle to at the start: the first two steps
  /// between them that agree (a first frame often comes late), or the last of the first few.
  /// Where a later frame comes at another rate the film cannot follow: stderr says so once, and
  /// the table's times are the true ones.
  void AddPicture(uint32_t channel, FilmFile& film, Time start, std::vector<uint8_t> picture) {
    constexpr size_t kMostHeld = 8;
    const Time step = film.pictures > 0 && start > film.last_start ? start - film.last_start : 0;
    ++film.pictures;
    film.last_start = start;
    if (film.header) {
      if (!film.told && film.step != 0 && !Agree(step, film.step)) {
        film.told = true;
        fmt::print(stderr,
                   "fwsim: channel {}'s frames came at {:.3g} a second from its picture {} on, "
                   "and its film plays at {:.3g}: the table gives each frame's time\n",
                   channel, step == 0 ? 0.0 : kSecond / static_cast<double>(step),
                   film.pictures - 1, kSecond / static_cast<double>(film.step));
      }
      film.file.Write(picture);
      return;
    }
    film.held.push_back(std::move(picture));
    if (film.held.size() >= 3 && (Agree(step, film.last_step) || film.held.size() == kMostHeld)) {
      WriteHeader(film, step);
    }
    film.last_step = step;
  }

  std::vector<int64_t> channels_;  // none given: see Run
  int64_t frames_ = 10;
  int64_t board_ = 0;
  int64_t optical_card_ = 0;
  std::function<void()> feed_;  // the host's work between two frames, if any
  int64_t boot_arg16_ = 0;
  std::string output_;
  std::string sensor_ = "placeholder";
  std::string scene_;
  std::string illuminant_;
  std::string brightness_steps_;
  std::string distance_;
  std::string focus_method_ = "contrast";
  uint32_t focus_requests_ = 0;        // the focus nows asked for
  std::optional<FocusedScene> focus_;  // a focusing module's sensor
  int64_t seed_ = 1;
  int64_t config_ = 0;
  int64_t sensor_swap_ = -1;  // the channel whose sensor the host swaps with the model's
  int64_t sensor_channel_ = 0;
  int64_t frame_rate_ = 0;
  bool faces_ = false;
  bool flash_ = false;
  bool module_colour_ = false;   // the host gives the channel its module's colour calibration
  bool module_shading_ = false;  // and its module's lens-shading grid
  bool tone_mapping_ = false;    // the host turns on the channel's local tone mapping
  std::optional<StreamFlash> flash_light_;  // with --flash, once the sensor streams
  bool infrared_ = false;  // --faces on an infrared camera: face detection and attention
  std::string place_;
  std::vector<Placed> placed_;
  std::optional<OutputFile> detections_;
  uint32_t sensor_frame_ = 0;  // the last that the sensor began
  std::map<uint32_t, FilmFile> films_;
  uint32_t nominal_rate_ = kFramesPerSecond;
  Time code_began_ = 0;  // on the chip's clock, the ISP's time code at 0
  Chip* chip_ = nullptr;
  IriskHost* host_ = nullptr;  // while the frames are collected
  bool focused_ = false;       // the host has asked for a focus
};

const RegisterScenario kStream("irisk", "stream",
                               "stream cameras' previews and list each returned frame",
                               Make<Stream>);

}  // namespace
}  // namespace sim::cli
