// What the vision resize filter's common and vHDR roads share about a frame: where its buffers lie
// in the entry, how the block reads it, and the destination of its output.
#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/drivers/frontend/CVisionStatsDrv.h"
#include "vrm/containers/CMsgQueue.h"

namespace irisk {

struct sMetaData;

// The frame's buffers as the capture filter sends them.
inline constexpr unsigned kVisionBufferMeta = 0;
inline constexpr unsigned kVisionBufferHost = 1;
inline constexpr unsigned kVisionBufferRaw = 2;

inline constexpr uint32_t kVisionDestination = 552;  // + the pipe
inline constexpr eFEPixelPackType kVisionPacked{1};
inline constexpr eDMACompandExpandType kVisionNoCompanding{0};

/// The entry's buffer at `index`, or null.
vrm::CBuffer* VisionEntryBuffer(const vrm::CMsgQueue::sEntry* entry, unsigned index);
/// The frame's size and the five fields of its mode word: bits 24-31, 16-23, 32-35, 40 and 0-7,
/// in the record's order.
sVisionDrvIOConfig VisionInputRecordOf(const sMetaData& metadata);

}  // namespace irisk
