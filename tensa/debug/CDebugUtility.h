// Saves data as files on the host through the back channel, and runs the back channel's
// self-test. One utility only.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace tensa {

class CDebugUtility : public vrm::CObject {
 public:
  static inline CDebugUtility* instance = nullptr;
  static constexpr uint32_t kNameBytes = 128;

  CDebugUtility(const char* name, vrm::CObject* parent);
  ~CDebugUtility() override;

  /// The utility's debug level, or 10 without one.
  static int InstanceDbgLevel();
  /// Writes data that lies in host-visible memory, and waits for the host. 1, or 0 without a
  /// back channel.
  static int saveDataFile(const char* name, uint32_t maxNameLength, const void* data,
                          uint32_t length);
  /// Copies the data into shared memory first. False for no data, or without a back channel.
  bool fileWrite(const void* data, uint32_t length, const char* nameFormat, ...)
      __attribute__((format(printf, 4, 5)));

 private:
  vrm::CPooledResource lock_{"mutex != (VRMMUTEX) 0"};
  char name_[kNameBytes] = {};
};

/// The back channel's self-test: 100 passes over five host files, each read whole and written
/// back under "ref<pass>/<name>". True when every step worked; a failed step is logged and ends it.
bool CDebugUtilityRPCTest();

}  // namespace tensa
