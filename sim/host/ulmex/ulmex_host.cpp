#include "sim/host/ulmex/ulmex_host.h"

#include <utility>

namespace sim {

namespace crashlog = ulmex::crashlog;

namespace {

constexpr uint32_t kHighestStopReason = 6;

}  // namespace

UlmexHost::UlmexHost(UlmexBoard& board)
    : UlmexLink(board),
      loader(board),
      management(*this),
      syslog(*this),
      reports(*this),
      ambrel(*this),
      bruvo(*this),
      stop_reason_address_(board.core.firmware().AddressOf("ulx_stop_reason")) {
  Attach(ULX_EP_CRASHLOG, [this](uint64_t word) { HandleCrashLogWord(word); });
}

void UlmexHost::Start(unsigned exception_level) {
  management.Forget();
  crash_.reset();
  halt_seen_ = false;
  board().wrapper.PowerOn(loader.load_address(), exception_level);
}

void UlmexHost::Boot() {
  Start();
  management.WaitForPowerState(ULX_POWER_ON);
  management.SetApPower(ULX_POWER_ON);
}

void UlmexHost::Sleep(uint32_t state) {
  management.SetPower(state);
  chip().RunUntilIdle();
  // The wrapper takes a moment to notice; a core that waits with retention keeps its power.
  chip().RunFor(Mailbox::kMessageTime);
}

void UlmexHost::Wake() { management.SetPower(ULX_POWER_ON); }

void UlmexHost::HandleCrashLogWord(uint64_t word) {
  const Buffer named = DecodeBufferWord(word);
  if (named.address == 0 ||
      !CrashLog::IsComplete(memory().Bytes(named.address, sizeof(crashlog::Header)))) {
    ServeBufferWord(ULX_EP_CRASHLOG, word, crash_buffer_);
    return;
  }
  const uint32_t used = memory().Load<crashlog::Header>(named.address).used;
  CrashLog log = CrashLog::Decode(memory().Bytes(named.address, used), core().firmware());
  if (log.type >= ULX_CRASH_SNAPSHOT) {
    snapshot_ = std::move(log);
    Send(ULX_EP_CRASHLOG, crashlog::kCommandClear);
    return;
  }
  crash_ = std::move(log);
  if (!crash_expected_) {
    Fail("{}", DescribeCrash());
  }
}

bool UlmexHost::HasHalted() {
  // The stop reason is the last thing that the firmware writes before its dead loop. That loop
  // need not look idle: an interrupt that came due after the halt, such as a timer's, stays
  // pending behind the mask and wakes the core from every WFI.
  if (!core().IsPowered()) {
    return false;
  }
  const auto reason = memory().Load<uint32_t>(loader.PhysicalAddress(stop_reason_address_));
  return reason != 0 && reason <= kHighestStopReason;
}

std::optional<CrashLog> UlmexHost::FindCrashLogInMemory() {
  std::span<const uint8_t> places[] = {
      board().ram.Bytes(loader.load_address(), loader.runtime_size()),
      crash_buffer_.address != 0 ? memory().Bytes(crash_buffer_.address, crash_buffer_.size)
                                 : std::span<uint8_t>()};
  for (std::span<const uint8_t> bytes : places) {
    for (; bytes.size() >= crashlog::kSectionAlignment;
         bytes = bytes.subspan(crashlog::kSectionAlignment)) {
      if (CrashLog::IsComplete(bytes)) {
        return CrashLog::Decode(bytes, core().firmware());
      }
    }
  }
  return std::nullopt;
}

bool UlmexHost::HasCrashed() {
  if (!crash_ && !halt_seen_ && HasHalted()) {
    halt_seen_ = true;
    crash_ = FindCrashLogInMemory();
  }
  return crash_ || halt_seen_;
}

std::string UlmexHost::DescribeCrash() const {
  return crash_ ? fmt::format("{} crashed: {}", core().name(), crash_->Describe())
                : fmt::format("{} halted without a crash log\n{}", core().name(),
                              core().Whereabouts());
}

std::optional<std::string> UlmexHost::UnexpectedStop() {
  return !crash_expected_ && HasCrashed() ? std::optional(DescribeCrash()) : std::nullopt;
}

const CrashLog& UlmexHost::WaitForCrash(Time timeout) {
  ExpectCrash();
  chip().RunUntil(
      "a crash log", [this] { return HasCrashed(); }, timeout);
  if (!crash_) {
    Fail("{}", DescribeCrash());
  }
  return *crash_;
}

const CrashLog& UlmexHost::CrashByFiq() {
  board().wrapper.kic.RequestCrashLog();
  return WaitForCrash();
}

const CrashLog& UlmexHost::CrashByMessage() {
  Send(ULX_EP_CRASHLOG, crashlog::kCommandCrash);
  return WaitForCrash();
}

CrashLog UlmexHost::Snapshot() {
  snapshot_.reset();
  Send(ULX_EP_CRASHLOG, crashlog::kCommandSnapshot);
  RunUntil("a snapshot", [this] { return snapshot_.has_value(); });
  return *snapshot_;
}

}  // namespace sim
