/*
 * Switches scene detection on for a channel and turns the buffers that come back into plain host
 * values. Enabling is a chain of steps: the first status other than done ends it and goes to the
 * caller, with the earlier steps left in force. Buffers are lent only after their pool is
 * configured. Reading checks a buffer's size, then its version, and gathers faces, objects and the
 * salient region, in that order, into one list.
 */
#include "sim/host/irisk/scene_detection.h"

#include <algorithm>
#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/scene_metadata.h"

namespace sim {
namespace {

constexpr uint32_t kGroupCommand = 1u << 31;  // of the channel word: the command names a group
constexpr uint8_t kNeuralDetector = 1;        // of CISP_CMD_CH_FACE_DETECTION_ENABLE's mask

/// The payload of a command whose record begins with a channel head.
template <typename Record>
std::span<const uint8_t> Payload(const Record& record) {
  // The span points into the record itself, so the record must outlive its use. The header is left
  // out because the channel word goes to SendChannel as an argument of its own.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return {bytes + sizeof record.header, sizeof record - sizeof record.header};
}

SceneResult::Box BoxOf(const irisk::sJolvekRect& rect) { return {rect.x, rect.y, rect.w, rect.h}; }

}  // namespace

uint16_t SceneDetectionEnable(IriskCommands& commands, IriskStreams& streams, uint32_t channel,
                              uint32_t bytes, uint32_t count) {
  // The channel leads a group of itself and one other camera, which need not stream.
  irisk::sCIspCmdChMasterSlaveParams masters{};
  masters.previewMaster = static_cast<uint8_t>(channel);
  masters.statisticsMaster = static_cast<uint8_t>(channel);
  masters.slaveCount = 1;
  // The slave must differ from the leader: channel 0 gets 1, and any other channel, say 2, gets 0.
  masters.slaves[0].channel = channel == 0 ? 1 : 0;
  masters.slaves[0].noiseReductionExcluded = 1;
  if (const uint16_t status = commands
                                  .SendChannel(irisk::CISP_CMD_CH_MULTICAM_MASTER_SLAVE_PARAMS_SET,
                                               channel | kGroupCommand, Payload(masters), 64)
                                  .status;
      status != irisk::kCIspCmdStatusDone) {
    return status;
  }
  const uint8_t mask[] = {kNeuralDetector};
  if (const uint16_t status =
          commands.SendChannel(irisk::CISP_CMD_CH_FACE_DETECTION_ENABLE, channel, mask, 64).status;
      status != irisk::kCIspCmdStatusDone) {
    return status;
  }
  // One entry for one plane; the pool and each lent buffer take the same array, so their sizes
  // agree.
  const uint32_t sizes[] = {bytes};
  if (const uint16_t status =
          streams.ConfigurePool(channel, IriskStreams::kSceneKind, sizes, sizes);
      status != irisk::kCIspCmdStatusDone) {
    return status;
  }
  for (uint32_t n = 0; n < count; ++n) {
    streams.Lend(IriskStreams::PoolId(channel, IriskStreams::kSceneKind), sizes);
  }
  streams.AwaitTaken();
  return irisk::kCIspCmdStatusDone;
}

std::optional<SceneResult> ReadSceneResult(Memory& memory, const IriskStreams::Returned& buffer) {
  // The empty checks come first, since the length test and the load below index element 0 of these
  // lists.
  if (buffer.planes.empty() || buffer.lengths.empty() ||
      buffer.lengths[0] < sizeof(irisk::sJolvekMeta)) {
    return std::nullopt;
  }
  const auto meta = memory.Load<irisk::sJolvekMeta>(buffer.planes[0]);
  if (meta.version != irisk::kJolvekMetaVersion) {
    return std::nullopt;
  }
  SceneResult result{.frame = meta.frameNumber,
                     .width = meta.outputWidth,
                     .height = meta.outputHeight,
                     .scale = meta.scale};
  using Kind = SceneResult::Detection::Kind;
  // The count comes from the buffer, so it is capped at the array's size: one more than
  // kJolvekMetaFaces still reads only kJolvekMetaFaces entries.
  for (uint32_t k = 0; k < std::min(meta.numFaces, irisk::kJolvekMetaFaces); ++k) {
    const irisk::sJolvekFace& face = meta.faces[k];
    result.detections.push_back(
        {.kind = Kind::kFace, .box = BoxOf(face.box), .score = face.confidence, .id = face.id});
  }
  for (uint32_t k = 0; k < std::min(meta.numObjects, irisk::kJolvekMetaObjects); ++k) {
    const irisk::sJolvekObject& object = meta.objects[k];
    result.detections.push_back({.kind = Kind::kObject,
                                 .box = BoxOf(object.box),
                                 .score = object.confidence,
                                 .object_class = object.objectClass,
                                 .id = object.id});
  }
  // A flag stands in place of a count here, so this adds one entry at most; its object_class stays
  // 0, as for faces.
  if (meta.salientValid != 0) {
    result.detections.push_back({.kind = Kind::kSalient,
                                 .box = BoxOf(meta.salient),
                                 .score = meta.salientScore,
                                 .id = meta.salientId});
  }
  return result;
}

}  // namespace sim
