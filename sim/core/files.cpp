#include "sim/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/scope_exit.h"
#include "sim/core/error.h"

namespace sim {
namespace {

[[noreturn]] void FailTo(std::string_view verb, const std::string& path) {
  Fail("cannot {} {}: {}", verb, path, std::strerror(errno));
}

// The drafts being written, for the interrupt handler to remove: a run stopped by Ctrl-C or a
// kill leaves no partial file behind. Each slot holds a draft's path while its file is open.
constexpr size_t kDraftSlots = 64;
std::array<std::atomic<const char*>, kDraftSlots> drafts;

void RemoveDraftsAndDie(int signal) {
  for (std::atomic<const char*>& slot : drafts) {
    if (const char* path = slot.load()) {
      unlink(path);
    }
  }
  // The default action, so that the caller sees the run ended by this signal.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

/// Once, for the first draft: a signal that the process was told to ignore stays ignored.
void HandleInterrupts() {
  static const bool installed = [] {
    for (const int signal : {SIGINT, SIGTERM}) {
      struct sigaction action {};
      if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
        action = {};
        action.sa_handler = RemoveDraftsAndDie;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaction(signal, &action, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

void Register(const std::string& draft) {
  HandleInterrupts();
  for (std::atomic<const char*>& slot : drafts) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, draft.c_str())) {
      return;
    }
  }
}

void Unregister(const std::string& draft) {
  for (std::atomic<const char*>& slot : drafts) {
    const char* mine = draft.c_str();
    slot.compare_exchange_strong(mine, nullptr);
  }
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
  if (!draft_.empty()) {
    Register(draft_);
  }
}

OutputFile::~OutputFile() {
  close(descriptor_);
  if (!draft_.empty()) {
    unlink(draft_.c_str());
    Unregister(draft_);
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
  Unregister(draft_);
  draft_.clear();
}

}  // namespace sim
