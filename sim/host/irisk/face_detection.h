// The host's side of face detection and attention on the infrared camera's channel: what it sends
// the channel after CISP_CMD_START and before it lays out its pools, so that each frame's host
// metadata carries the face, attention and depth sections and every frame is detected, and its
// reading of those sections in the host metadata that comes back with each frame.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/core/ram.h"
#include "sim/host/irisk/irisk_commands.h"
#include "sim/host/irisk/irisk_streams.h"

namespace sim {

/// Switches on the channel's face-detection (35), attention (40) and depth (44) sections of the
/// host metadata, which the capture lays out in each buffer, and asks the face detector to take
/// every frame, not only those whose exposure requests it. The first status that is not done, or
/// done. Send it once: the sections' switches toggle.
uint16_t FaceDetectionEnable(IriskCommands& commands, uint32_t channel);

/// A frame's faces and attention, as the host reads them from its host metadata: boxes in pixels
/// of the infrared picture.
struct FaceResult {
  struct Box {
    float x, y, width, height;
  };
  struct Face {
    Box box;  // as the face detector found it
    float score;
    float distance_mm;
    bool selected;  // the frame's face
    /// The box that the attention filter's landmarks refined it to, when they did.
    std::optional<Box> refined;
  };
  uint32_t frame = 0;
  std::vector<Face> faces;
  /// The attention section, when the attention filter wrote it.
  struct Attention {
    float score;
    uint32_t engagement;
    uint32_t face_id;
  };
  std::optional<Attention> attention;
};

/// The faces in the host-metadata buffer of a frame; none when the buffer lists no face section
/// inside itself, or the face detector did not write it.
std::optional<FaceResult> ReadFaceResult(Memory& memory, const IriskStreams::Returned& buffer);

}  // namespace sim
