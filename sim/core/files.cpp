#include "sim/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/scope_exit.h"
#include "sim/core/error.h"

namespace sim {
namespace {

[[noreturn]] void FailTo(std::string_view verb, const std::string& path) {
  Fail("cannot {} {}: {}", verb, path, std::strerror(errno));
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    FailTo("read", path);
  }
  const base::ScopeExit close_file([&] { close(descriptor); });

  std::vector<uint8_t> bytes;
  std::vector<uint8_t> piece(1 << 20);
  while (const ssize_t count = read(descriptor, piece.data(), piece.size())) {
    if (count < 0) {
      FailTo("read", path);
    }
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + count);
  }
  return bytes;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  struct stat status;
  if (stat(path_.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
    draft_ = fmt::format("{}.{}.partial", path_, getpid());
  }
  descriptor_ = draft_.empty() ? open(path_.c_str(), O_WRONLY | O_CLOEXEC)
                               : open(draft_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor_ < 0) {
    FailTo("write", path_);
  }
}

OutputFile::~OutputFile() {
  close(descriptor_);
  if (!draft_.empty()) {
    unlink(draft_.c_str());
  }
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(descriptor_, bytes.data(), bytes.size());
    if (count < 0) {
      FailTo("write", path_);
    }
    bytes = bytes.subspan(count);
  }
}

void OutputFile::Write(std::string_view text) {
  Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void OutputFile::Commit() {
  if (!draft_.empty() && rename(draft_.c_str(), path_.c_str()) != 0) {
    FailTo("write", path_);
  }
  draft_.clear();
}

}  // namespace sim
