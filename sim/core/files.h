// The user's files. Every failure is an Error of one line that names the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

std::vector<uint8_t> ReadFile(const std::string& path);

/// A file that appears whole or not at all. It is written under another name, and is removed
/// unless Commit is reached.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void Write(std::span<const uint8_t> bytes);
  void Write(std::string_view text);
  /// For a library that does its own writing. It stays this object's to close.
  int descriptor() const { return descriptor_; }

  void Commit();

 private:
  std::string path_;
  std::string draft_;  // empty when writing straight to a device or a pipe
  int descriptor_;
};

}  // namespace sim
