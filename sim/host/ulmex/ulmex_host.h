#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/host/ulmex/ambrel_reader.h"
#include "sim/host/ulmex/bruvo_reader.h"
#include "sim/host/ulmex/crash_log.h"
#include "sim/host/ulmex/link.h"
#include "sim/host/ulmex/loader.h"
#include "sim/host/ulmex/management.h"
#include "sim/host/ulmex/report_reader.h"
#include "sim/host/ulmex/syslog_reader.h"

namespace sim {

/// The host driver of an Ulmex image. It serves all the kernel's endpoints by itself; an image's
/// driver derives from it and adds its own.
///
///     Chip chip;
///     UlmexBoard board(chip, {.image = "example"});
///     UlmexHost host(board);
///     host.loader.SetParameter(ULX_TAG_SOC_REVISION, 0x10);
///     host.Boot();
///
/// A crash that nobody is waiting for fails the run, with the decoded log as the message.
class UlmexHost : public UlmexLink {
 public:
  struct StackUse {
    std::string name;
    uint64_t used;
    uint64_t size;
    uint64_t base;  // the image's address of its lowest byte
  };

  /// Loads the image, but does not start it.
  explicit UlmexHost(UlmexBoard& board);

  /// Releases the core from reset. Enough for an image without the power thread.
  void Start(unsigned exception_level = 1);
  /// Starts, answers the greeting and reports the host as on: the kernel's services then run.
  virtual void Boot();

  /// Asks for a low-power state, and waits until the core has stopped.
  void Sleep(uint32_t state = ULX_POWER_SLEEP);
  /// Waits until the image has greeted the host again and is on.
  void Wake();

  /// From now on a crash is kept for WaitForCrash, and does not fail the run.
  void ExpectCrash() { crash_expected_ = true; }
  bool HasCrashed();
  /// Also finds the log of an image that has no crash-log endpoint, in its memory.
  const CrashLog& WaitForCrash(Time timeout = Chip::kDefaultTimeout);
  /// Stop the image, and return its log.
  const CrashLog& CrashByFiq();
  const CrashLog& CrashByMessage();
  /// A log of the running image, which goes on.
  CrashLog Snapshot();

  /// Of every thread and of the interrupt stack. Read from memory, as a debugger would, so the
  /// image may be running, asleep or stopped.
  std::vector<StackUse> Stacks();
  /// Fails if any stack is more than three quarters used.
  void CheckStacks();
  /// The bytes of the kernel heap's pools that are not on its free list: its blocks in use and
  /// the end of each pool. Read from memory as the stacks are; 0 before the heap's first use.
  uint64_t HeapBytesInUse();

  ImageLoader loader;
  Management management;
  SyslogReader syslog;
  ReportReader reports;
  AmbrelReader ambrel;
  BruvoReader bruvo;

 private:
  std::optional<std::string> UnexpectedStop() override;
  void HandleCrashLogWord(uint64_t word);
  bool HasHalted();
  std::optional<CrashLog> FindCrashLogInMemory();
  std::string DescribeCrash() const;

  Buffer crash_buffer_;
  uint64_t stop_reason_address_;
  bool crash_expected_ = false;
  bool halt_seen_ = false;
  std::optional<CrashLog> crash_;
  std::optional<CrashLog> snapshot_;
};

}  // namespace sim
