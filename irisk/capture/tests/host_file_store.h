// The host's files as a replay test serves them: named byte strings, and the names in the order
// they were read.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace irisk::testing {

struct HostFileStore {
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> reads;

  /// 0 and the file's size, or -1 when there is no such file.
  int StoredFileInfo(const char* name, uint64_t* size) const {
    const auto file = files.find(name);
    if (file == files.end()) {
      return -1;
    }
    *size = file->second.size();
    return 0;
  }

  /// Copies the first `length` bytes of the file; -1 when it is missing or shorter.
  int StoredFileRead(const char* name, void* destination, uint64_t length) {
    reads.emplace_back(name);
    const auto file = files.find(name);
    if (file == files.end() || file->second.size() < length) {
      return -1;
    }
    std::memcpy(destination, file->second.data(), length);
    return 0;
  }
};

}  // namespace irisk::testing
