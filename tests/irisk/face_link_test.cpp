// Face detection on board 172's infrared camera, with tensa's image on the same chip: the host
// takes the neural-engine link down while the face filter post-processes a frame, and frees
// nothing that the filter still reads. The host writes over every block that irisk gives back to
// it from the moment it sends the unset, so a frame decoded out of a freed block would come back
// with boxes that are not the face's.

#include <gmock/gmock.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_faces.h"
#include "sim/core/clock.h"
#include "sim/devices/sensor/scene.h"
#include "sim/devices/sensor/sensor_models.h"
#include "sim/host/irisk/face_detection.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk_tensa/neural_engine_pair.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 172;
constexpr uint32_t kChannel = 3;  // the front infrared camera's
constexpr uint32_t kWidth = 640, kHeight = 480;
// The face and attention filters hold each frame's metadata for as long as their networks and
// post-processing take.
constexpr uint32_t kMetaBuffers = 12;
// The picture: a bright face of about the size that the detector reports, on a dark surround.
constexpr double kSurround = 0.03, kFaceLight = 0.9;
constexpr uint32_t kFaceWidth = 205, kFaceHeight = 246;
constexpr double kFaceX = 552, kFaceY = 656;  // its centre
constexpr uint8_t kPoison = 0xA5;
constexpr float kAway = -4096;  // a box's left edge, far outside the picture

class IriskFaceLink : public IriskImage {
 protected:
  IriskFaceLink() {
    const SensorModel& model = *FindSensorModel("vd56g0");
    host_.board.on_sensor_fitted = [this, &model](std::string_view fitted, RegisterSensor& sensor) {
      if (fitted == model.name) {
        sensor.SetScene(Picture(model));
        sensor_ = &sensor;
      }
    };
    host_.Boot({.platform_id = kBoard});
    streams_.emplace(host_.channels);
  }

  static std::shared_ptr<const Scene> Picture(const SensorModel& model) {
    std::vector<Rgb> reflectance(size_t{model.width} * model.height,
                                 Rgb{kSurround, kSurround, kSurround});
    const auto x0 = static_cast<uint32_t>(kFaceX - kFaceWidth / 2.0);
    const auto y0 = static_cast<uint32_t>(kFaceY - kFaceHeight / 2.0);
    for (uint32_t row = y0; row < y0 + kFaceHeight; ++row) {
      std::fill_n(reflectance.begin() + size_t{row} * model.width + x0, kFaceWidth,
                  Rgb{kFaceLight, kFaceLight, kFaceLight});
    }
    return std::make_shared<Scene>(model.width, model.height, std::move(reflectance),
                                   Illuminant::kD65);
  }

  void SetUp() override {
    ASSERT_NE(sensor_, nullptr) << "board 172 has its infrared camera";
    ASSERT_EQ(pair_.Start(), kDone);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(FaceDetectionEnable(host_.commands, kChannel), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kChannel, 0), kDone);
    uint16_t status = 0;
    const uint32_t meta_bytes = MetadataPoolBytes(*streams_, kChannel, &status);
    ASSERT_EQ(status, kDone);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes, kWidth, kHeight, kMetaBuffers));
    const SensorChip& chip = sensor_->chip();
    ASSERT_EQ(SendSensorBlackLevel(host_.commands, kChannel, chip.pedestal << (14 - chip.bits)),
              kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kChannel), kDone);
  }

  /// Takes what comes back for the next `count` previews; the face results among it are kept, by
  /// frame. Each metadata buffer is lent again as it came back, but with its first face moved off
  /// the picture, so that a result that a later frame did not write shows that box. False when a
  /// preview did not come.
  bool Stream(int count) {
    return StreamPreviews(
        *streams_, chip_, count,
        [this](const IriskStreams::Frame& frame, const IriskStreams::Returned& buffer) {
          if (IriskStreams::KindOf(buffer.pool) != IriskStreams::kMetaDataKind) {
            return;
          }
          if (!frame.returned) {
            if (std::optional<FaceResult> result = ReadFaceResult(chip_.host_memory(), buffer)) {
              results_[result->frame] = *result;
            }
          }
          MoveTheFirstFaceAway(buffer);
        });
  }
  void MoveTheFirstFaceAway(const IriskStreams::Returned& buffer) {
    if (buffer.planes.empty() || buffer.lengths[0] < sizeof(irisk::sCIspMetaDataShared)) {
      return;
    }
    Memory& memory = chip_.host_memory();
    const auto header = memory.Load<irisk::sCIspMetaDataShared>(buffer.planes[0]);
    const uint32_t offset = header.sectionOffset[irisk::kHostMetaFaceDetection];
    if (offset == 0 || buffer.lengths[0] < offset + sizeof(irisk::sCIspMetaDataSharedFDDCN)) {
      return;
    }
    const uint64_t fd = buffer.planes[0] + offset;
    memory.Store(fd + offsetof(irisk::sCIspMetaDataSharedFDDCN, faces) +
                     offsetof(irisk::sCIspMetaDataSharedFDDCNFace, x),
                 kAway);
    memory.Store(fd + offsetof(irisk::sCIspMetaDataSharedFDDCN, records) +
                     offsetof(irisk::sCIspMetaDataSharedFDDCNFaceRecord, x),
                 kAway);
  }

  /// Whether a box lies where the face was drawn, within a cell of the detector's grid.
  static bool WhereTheFaceIs(const FaceResult::Box& box) {
    constexpr double kCellWidth = 30 * 1312.0 / 256, kCellHeight = 32 * 1312.0 / 256;
    return std::abs(box.x + box.width / 2 - kFaceX) <= kCellWidth &&
           std::abs(box.y + box.height / 2 - kFaceY) <= kCellHeight;
  }
  /// Every frame's result holds the one face where it was drawn, in the detector's box and in the
  /// one that the landmarks refined it to. The infrared exposure moves the frames' brightness from
  /// one to the next, so the cells that the face lights may differ by one between frames.
  void ExpectEveryFrameShowsTheFace() const {
    ASSERT_FALSE(results_.empty());
    ASSERT_TRUE(results_.begin()->second.faces.size() == 1 &&
                results_.begin()->second.faces[0].refined.has_value());
    for (const auto& [frame, result] : results_) {
      ASSERT_EQ(result.faces.size(), 1u) << "frame " << frame;
      const FaceResult::Face& face = result.faces[0];
      EXPECT_TRUE(WhereTheFaceIs(face.box)) << "frame " << frame;
      if (face.refined) {
        EXPECT_TRUE(WhereTheFaceIs(*face.refined)) << "frame " << frame;
      }
    }
  }

  /// From now on, every block that irisk frees is written over as the host takes it back.
  void PoisonWhatIsFreed() {
    Channel& allocations = host_.channels.channel("SHAREDMALLOC");
    allocations.on_receive = [this, serve = allocations.on_receive](const Slot& slot) {
      if (slot.address != 0) {
        const auto block = host_.channels.blocks().blocks().find(slot.address);
        if (block != host_.channels.blocks().blocks().end()) {
          std::ranges::fill(chip_.host_memory().Bytes(slot.address, block->second.size), kPoison);
          ++poisoned_;
        }
      }
      serve(slot);
    };
  }

  NeuralEnginePair pair_{host_};
  std::optional<IriskStreams> streams_;
  RegisterSensor* sensor_ = nullptr;
  std::map<uint32_t, FaceResult> results_;
  int poisoned_ = 0;
};

// The unset goes out as the face filter begins to decode a frame's network output. Before the
// unset frees the link's memory, each filter's own task lets its blocks go, so the frame at work
// is finished out of memory that is still irisk's and comes back with the face; the frames after
// it come back without results, though their metadata still held an earlier frame's faces.
TEST_F(IriskFaceLink, AnUnsetWhileAFrameIsPostProcessedFreesNothingThatTheFrameReads) {
  Stream(12);
  ASSERT_GE(results_.size(), 3u);
  ExpectEveryFrameShowsTheFace();
  const size_t before = results_.size();

  Core& core = host_.board.core;
  const uint64_t decode =
      core.firmware().AddressOf("irisk::FwDetectorFdPostProcFdSimple::postProcessFaceDetection");
  irisk::sCIspCmdIpcEndpoint unset = pair_.link.IriskEndpoint();
  unset.header.id = irisk::CISP_CMD_IPC_ENDPOINT_UNSET;
  uint32_t posted = 0;
  // A command is posted between instructions, not from inside the watch.
  Timer send(chip_.clock(), [&] {
    PoisonWhatIsFreed();
    posted = host_.commands.Post(std::span(reinterpret_cast<const uint8_t*>(&unset), sizeof unset),
                                 sizeof unset);
  });
  core.Watch(decode, [&] {
    if (posted == 0 && !send.IsRunning()) {
      send.Start(0);
    }
  });
  while (posted == 0) {
    ASSERT_TRUE(Stream(1));
  }
  ASSERT_EQ(host_.commands.Await(posted).status, kDone);
  core.Unwatch(decode);
  Stream(12);

  EXPECT_GT(poisoned_, 0) << "the unset gave the link's memory back";
  EXPECT_GT(results_.size(), before) << "the frame at work came back with its result";
  ExpectEveryFrameShowsTheFace();
  const uint32_t last = results_.rbegin()->first;
  Stream(4);
  EXPECT_EQ(results_.rbegin()->first, last) << "no result without the link";
}

}  // namespace
}  // namespace sim
