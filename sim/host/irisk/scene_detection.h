// The host's side of scene detection on a channel: what it sends a configured channel before its
// start so that the frames go to the scene detector, and its reading of the results that come back
// in the channel's scene pool, one buffer for each frame that the detector ran on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/core/ram.h"
#include "sim/host/irisk/irisk_commands.h"
#include "sim/host/irisk/irisk_streams.h"

namespace sim {

/// Names the channel the preview master of its group (the back end makes its pyramid only for a
/// preview master's frames), switches the neural face detector on, which binds the scene detector
/// to the channel's pyramid, and lends `count` result buffers of `bytes` to the scene pool. The
/// first status that is not done, or done.
uint16_t SceneDetectionEnable(IriskCommands& commands, IriskStreams& streams, uint32_t channel,
                              uint32_t bytes, uint32_t count);

/// One frame's result, as the host reads it from the buffer: boxes in the pixels of the output that
/// the detector reports in (`width` x `height`), scores as it gives them.
struct SceneResult {
  struct Box {
    int32_t x, y;
    uint32_t width, height;
    bool operator==(const Box&) const = default;
  };
  struct Detection {
    enum Kind { kFace, kObject, kSalient } kind;
    Box box;
    uint32_t score;
    uint32_t object_class = 0;  // objects: 1 to 5
    uint32_t id = 0;
  };
  uint32_t frame = 0;
  uint32_t width = 0, height = 0;
  float scale = 0;  // output pixels per pixel of the detector's 608 x 448 picture
  std::vector<Detection> detections;
};

/// The result in a buffer of the scene pool; none when the buffer is too short to hold one or does
/// not carry the record's version.
std::optional<SceneResult> ReadSceneResult(Memory& memory, const IriskStreams::Returned& buffer);

}  // namespace sim
