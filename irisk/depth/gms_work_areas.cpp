/*
 * GMSLoopInit fills one table of pointers, GMSWorkArea reads it and GMSLoopDeInit frees and clears
 * it, so outside that span a lookup gives null.
 */
#include "irisk/depth/gms_work_areas.h"

#include <utility>

#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kSharedTag = 0x4D495343;
void* gAreas[kGmsWorkAreas] = {};

}  // namespace

void GMSLoopInit() {
  vrm::CSharedMemory* memory = vrm::CSharedMemory::instance;
  if (memory == nullptr) {
    return;
  }
  for (unsigned n = 0; n < kGmsWorkAreas; ++n) {
    gAreas[n] = memory->Malloc(kGmsWorkAreaBytes[n], kSharedTag, nullptr, nullptr,
                               vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__);
  }
}

void GMSLoopDeInit() {
  for (void*& area : gAreas) {
    if (area != nullptr && vrm::CSharedMemory::instance != nullptr) {
      vrm::CSharedMemory::instance->Free(area);
    }
    // Cleared even when nothing was freed, so a repeated call frees no block twice.
    area = nullptr;
  }
}

void* GMSWorkArea(unsigned n) { return n < kGmsWorkAreas ? gAreas[n] : nullptr; }

}  // namespace irisk
