// Reads, writes and sizes files that live on the host, for debugging and for replay: a name is
// formatted and the transfer handed to the back channel's file procedures. The data must lie in
// memory that the host sees. Every call blocks until the host has answered; not for an interrupt
// handler. The controller, which owns the back channel, defines the class.

#pragma once

#include <cstdarg>
#include <cstdint>

#include "vrm/core/CObject.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CDebugUtility : public vrm::CObject {
 public:
  static constexpr uint32_t kNameBytes = 128;  // a formatted name holds at most 127 characters

  static inline CDebugUtility* instance = nullptr;

  CDebugUtility(const char* name, vrm::CObject* parent);
  ~CDebugUtility() override;

  /// The instance's debug level; 10 without one.
  static int InstanceDbgLevel();

  // True for success.
  bool loadDataFile(const char* name, uint32_t maximumName, void* destination, uint32_t length);
  bool saveDataFile(const char* name, uint32_t maximumName, const void* source, uint32_t length);
  /// `size` is 0 unless the host gave one.
  bool getFileSize(const char* name, uint32_t nameLength, uint32_t* size);

  /// -1 without an instance or when the write failed, else 0.
  static int saveDebugFile(const void* data, uint32_t length, const char* format, ...)
      VRM_PRINTF(3, 4);

  // 0 for success, -1 for failure. The name is formatted under the lock, which is held for the
  // whole transfer.
  int fileWrite(const void* data, uint32_t length, const char* format, ...) VRM_PRINTF(4, 5);
  int fileRead(void* buffer, uint32_t length, const char* format, ...) VRM_PRINTF(4, 5);
  int fileInfo(uint32_t* size, const char* format, ...) VRM_PRINTF(3, 4);

  /// Frames that the scene filter received and released, for the host to compare.
  uint32_t framesReceived = 0;
  uint32_t framesReleased = 0;

 private:
  /// Into the name buffer, cut to 127 characters. Under the lock.
  void NameFormat(const char* format, va_list arguments);

  vrm::CPooledResource lock_;
  uint8_t* block_ = nullptr;  // a heap block of a caller's, freed with the utility
  char name_[kNameBytes] = {};
  uint64_t reserved_ = 0;
};

}  // namespace irisk
