// Builds a bundle (see "vrm/abi/bundle.h") for the host to read. It only grows, and does not lock.

#pragma once

#include <span>

#include "vrm/abi/bundle.h"
#include "vrm/core/CObject.h"

namespace vrm {

class CBundle : public CObject {
 public:
  /// When the host gives no memory, the bundle has room for nothing.
  CBundle(uint32_t directories, uint32_t files, uint32_t dataRoom, const char* name,
          uint32_t nameLength);
  ~CBundle() override;

  /// These return the new entry's index, or -1 when there is no room.
  int CreateDir(const char* name, uint32_t nameLength, uint32_t parent);
  int CreateFile(const char* name, uint32_t nameLength, uint32_t capacity, uint32_t directory,
                 uint32_t attribute);

  /// Writes what fits in the file's capacity; -1 for a file that does not exist.
  int WriteFile(int file, uint32_t count, const void* source, uint32_t offset, bool clean);
  void SetTag(int file, uint32_t tagIndex, uint32_t value);
  /// Makes the whole image visible to the host.
  void FlushAll() const;

  const sBundleHeader* Image() const { return header_; }
  void Info() const override {}

 private:
  uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(header_); }
  bool Exists(int file) const { return file >= 0 && static_cast<uint32_t>(file) < fileCount_; }

  sBundleHeader* header_;
  std::span<sBundleDirectory> directories_;
  std::span<sBundleFile> files_;
  uint32_t directoryCount_ = 0;
  uint32_t fileCount_ = 0;
  uint32_t size_ = 0;
  uint32_t nextDataOffset_ = 0;
};

}  // namespace vrm
