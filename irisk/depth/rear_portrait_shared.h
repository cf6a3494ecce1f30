// What the rear portrait path's frame pairing and its engine passes share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk::rear_portrait {

// The depth section's size in the host metadata.
constexpr size_t kDepthSectionBytes = 452;

inline uint32_t FrameNumberOf(const sMetaData* m) { return m->frameCountWord & 0xFFFFFF; }

inline bool HasData(vrm::CBuffer* b) { return b != nullptr && b->PlaneCount() != 0; }

}  // namespace irisk::rear_portrait
