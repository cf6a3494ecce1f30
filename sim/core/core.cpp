// A core's run loop. Unicorn stops for everything that the hooks (core_hooks.cpp) cannot do from
// inside it, this loop does that, and it starts again.

#include "sim/core/core.h"

#include <unicorn/unicorn.h>

#include <utility>

#include "base/scope_exit.h"
#include "sim/core/error.h"

namespace sim {
namespace {

// Unicorn's numbers for exceptions.
constexpr uint32_t kUndefinedInstruction = 1;
constexpr uint32_t kPrefetchAbort = 3;
constexpr uint32_t kDataAbort = 4;

constexpr size_t kLogLinesInError = 8;

/// A loop of WFIs with a raised line masked is a dead end, and would be very slow to simulate.
constexpr unsigned kFutileWaitsBeforeStall = 64;

/// A vector that itself faults runs no instruction, but must still reach the deadline.
constexpr Time kFaultingVectorPenalty = 100 * kMicrosecond;

/// Exception class 0x2f with the long-instruction bit, and no further syndrome.
constexpr uint64_t kSErrorSyndrome = 0xbe00'0000;

const char* NameOf(ExceptionKind interrupt) {
  return interrupt == ExceptionKind::kSError ? "SError"
         : interrupt == ExceptionKind::kFiq  ? "FIQ"
                                             : "IRQ";
}

}  // namespace

Core::Core(Chip& chip, std::string image)
    : physical_timer(chip.clock()),
      virtual_timer(chip.clock()),
      chip_(chip),
      firmware_(chip.options().firmware_directory, std::move(image)) {
  // A change on either line sends the next block through MustStopBefore, which stops the processor
  // if the interrupt can be delivered.
  irq.OnChange([this](bool) { attention_ = true; });
  fiq.OnChange([this](bool) { attention_ = true; });
  chip_.cores_.push_back(this);
}

Core::~Core() {
  if (tracker_ != nullptr) {
    tracker_->Detach();
  }
  std::erase(chip_.cores_, this);
}

void Core::Start(uint64_t entry, unsigned exception_level) {
  PowerOff();
  // The tracker is settled before TakeSpare, which rejects a processor whose block hook does not
  // match it.
  if (tracker_ == nullptr && chip_.profiler() != nullptr) {
    tracker_ = chip_.profiler()->TrackerFor(*this);
  }
  if (tracker_ != nullptr) {
    tracker_->Restart();
  }
  ++power_ons_;
  cpu_ = TakeSpare();
  if (cpu_ == nullptr) {
    // The hooks of the old processor point into this list. It can be emptied here because
    // TakeSpare has already destroyed any spare it rejected.
    holes_.clear();
    cpu_ = std::make_unique<Cpu>();
    MapMemory();
    InstallHooks();
  }
  if (exception_level == 3) {
    cpu_->PrepareEntryAtEl3(entry);
  }
  cpu_->SetPc(exception_level == 3 ? kBootRom : entry);
  clock().Trace(name(), "started at {:#x}", entry);
}

void Core::PowerOff() {
  if (cpu_ != nullptr) {
    spare_ = std::move(cpu_);
  }
  serror_pending_ = false;
  half_access_.reset();
  implementation_registers.clear();
  physical_timer.SetControl(0);
  virtual_timer.SetControl(0);
  // 480,000,000 cycles a second over 20 a tick gives 24,000,000, until the firmware writes another
  // value.
  counter_frequency_ = kSecond / kTick;
  waiting_ = event_ = false;
  futile_waits_ = 0;
}

std::unique_ptr<Cpu> Core::TakeSpare() {
  // Taken out of the member first, so a processor that fails the test below is destroyed on
  // return.
  std::unique_ptr<Cpu> spare = std::move(spare_);
  const auto same = [](const std::map<uint64_t, Bus::Window>& a,
                       const std::map<uint64_t, Bus::Window>& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
      return x.second.base == y.second.base && x.second.size == y.second.size &&
             x.second.data == y.second.data;
    });
  };
  if (spare == nullptr || profiled_hooks_ != (tracker_ != nullptr) ||
      !same(mapped_, bus.windows()) || !spare->Reset()) {
    return nullptr;
  }
  return spare;
}

void Core::RaiseSError() {
  serror_pending_ = true;
  attention_ = true;
}

void Core::Watch(uint64_t address, std::function<void()> action) {
  watches_[address] = std::move(action);
  MarkWatchedSlots();
}

void Core::Unwatch(uint64_t address) {
  watches_.erase(address);
  MarkWatchedSlots();
}

void Core::MarkWatchedSlots() {
  // Rebuilt from nothing, since several addresses can share a bit. 0x1004 and 0x5004 both take
  // slot 1025, which is bit 1 of word 16, so removing one watch must not clear it for the other.
  watched_slots_.fill(0);
  for (const auto& [address, action] : watches_) {
    const uint64_t slot = WatchSlotOf(address);
    watched_slots_[slot / 64] |= uint64_t{1} << (slot % 64);
  }
}

Time Core::Run(Time start, Time end) {
  slice_ = {.now = start, .end = end};
  clock().BeginSlice(slice_);
  // The clock holds a pointer to the slice, so the turn must also end when an error is thrown.
  const base::ScopeExit end_slice([this] { clock().EndSlice(); });
  try {
    // The end is read anew on each pass, because a timer started during the turn can bring it
    // forward.
    while (slice_.now < slice_.end && !IsIdle()) {
      waiting_ = false;
      if (const auto interrupt = DeliverableInterrupt()) {
        clock().Trace(name(), "{}", NameOf(*interrupt));
        if (interrupt == ExceptionKind::kSError) {
          serror_pending_ = false;
          cpu_->Write(system_register::kEsr, kSErrorSyndrome);
        }
        Enter(*interrupt);
      }
      Execute();
    }
  } catch (const Error& error) {
    Fail("{}\n{}", error.what(), Whereabouts());
  }
  return slice_.now;
}

void Core::Execute() {
  // Unicorn returns by itself only from a WFI. The hooks give every other reason.
  stop_ = Stop::kWait;
  // Forces the first block through MustStopBefore, which looks at the deadline, interrupts and
  // watches before anything runs.
  attention_ = true;
  const int result = cpu_->Run();
  // The program counter is put right before any code below reads or changes it.
  if (resume_at_) {
    cpu_->SetPc(*std::exchange(resume_at_, std::nullopt));
  }
  // Cleared as it is thrown, because Guarded skips every action while an error is held.
  if (error_) {
    std::rethrow_exception(std::exchange(error_, nullptr));
  }
  CheckUnicorn(result);
  // A lower half still waiting for its upper half is written now, before an exception or a wait is
  // handled.
  FinishHalfAccess();

  switch (stop_) {
    case Stop::kWait:
      Wait();
      break;
    case Stop::kException:
      TakeSynchronousException();
      break;
    case Stop::kSpinning:
      Stall();
      break;
    case Stop::kRequested:
      break;
  }
}

void Core::Wait() {
  waiting_ = true;
  // With the wait flag just set, this is true only if no line is raised and no SError is pending.
  // Otherwise the wait ends at once, and the 65th such wait in a row with nothing deliverable
  // gives up the rest of the turn. Later ones do the same until the core really idles or enters an
  // exception.
  if (IsIdle()) {
    futile_waits_ = 0;
  } else if (++futile_waits_ > kFutileWaitsBeforeStall && !DeliverableInterrupt()) {
    Stall();
  }
}

std::optional<ExceptionKind> Core::DeliverableInterrupt() const {
  // Returns early so that the processor state is read only when something is pending. Below,
  // SError goes before FIQ and FIQ before IRQ.
  if (!irq.IsRaised() && !fiq.IsRaised() && !serror_pending_) {
    return std::nullopt;
  }
  const uint32_t state = cpu_->Pstate();
  if (serror_pending_ && (state & pstate::kSErrorMasked) == 0) {
    return ExceptionKind::kSError;
  }
  if (fiq.IsRaised() && (state & pstate::kFiqMasked) == 0) {
    return ExceptionKind::kFiq;
  }
  if (irq.IsRaised() && (state & pstate::kIrqMasked) == 0) {
    return ExceptionKind::kIrq;
  }
  return std::nullopt;
}

void Core::TakeSynchronousException() {
  const uint64_t pc = cpu_->Pc();
  if (exception_number_ == kUndefinedInstruction && on_undefined_instruction) {
    const std::optional<uint32_t> instruction = firmware_.InstructionAt(pc);
    if (instruction && on_undefined_instruction(*instruction)) {
      // The handler has already moved the program counter, so the firmware sees no exception.
      return;
    }
  }
  const Cpu::Syndrome syndrome = cpu_->LastSyndrome();
  cpu_->Write(system_register::kEsr, syndrome.esr);
  if (exception_number_ == kPrefetchAbort || exception_number_ == kDataAbort) {
    cpu_->Write(system_register::kFar, syndrome.address);
  }
  Enter(ExceptionKind::kSynchronous);
  // An unchanged program counter means that the vector itself faulted. No block was counted, so
  // time is added by hand; 100 us is longer than the longest slice of 50 us, which ends the turn.
  if (cpu_->Pc() == pc) {
    slice_.now += kFaultingVectorPenalty;
  }
}

void Core::Enter(ExceptionKind kind) {
  const auto override = vector_base_override ? vector_base_override() : std::nullopt;
  if (tracker_ != nullptr) {
    // Told before the entry below, while the program counter and stack pointer are still those of
    // the interrupted code.
    tracker_->Enter(cpu_->Pc(), cpu_->Sp());
  }
  cpu_->EnterException(kind, override ? *override : cpu_->Read(system_register::kVbar));
  event_ = true;  // as the handler's return will set it
  futile_waits_ = 0;
}

void Core::Log(std::string_view line) {
  while (line.ends_with('\n') || line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  log_.emplace_back(line);
  ++logged_;
  // The oldest half goes at once, so that each line costs the same however long the run.
  if (const size_t keep = chip_.log_lines(); keep != 0 && log_.size() >= 2 * keep) {
    // With 100 lines to keep, the log grows to 200 and is then cut to the latest 100.
    log_.erase(log_.begin(), log_.end() - static_cast<ptrdiff_t>(keep));
  }
  if (chip_.options().echo_log) {
    fmt::print(stderr, "[{:12.6f}] {}| {}\n", ToSeconds(clock().Now()), name(), line);
  }
}

std::span<const std::string> Core::LogSince(uint64_t mark) const {
  // After 250 lines with 150 kept, the first kept is number 100, and a mark of 120 skips 20 of
  // them. A mark equal to the total gives an empty span.
  const uint64_t first_kept = logged_ - log_.size();
  if (mark < first_kept || mark > logged_) {
    Fail("{} keeps its log from line {} to {}, not from line {}", name(), first_kept, logged_,
         mark);
  }
  return std::span(log_).subspan(mark - first_kept);
}

bool Core::HasLogged(std::string_view text) const {
  return std::ranges::any_of(
      log_, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string Core::Whereabouts() const {
  std::string text =
      IsPowered() ? fmt::format("  {} is {} {} (LR {})", name(), waiting_ ? "waiting in" : "at",
                                firmware_.Describe(block_), firmware_.Describe(cpu_->X(30)))
                  : fmt::format("  {} has no power", name());
  // The smaller of the two counts is subtracted, so a log of fewer than eight lines starts at 0
  // and does not wrap.
  for (size_t i = log_.size() - std::min(log_.size(), kLogLinesInError); i < log_.size(); ++i) {
    text += "\n    | " + log_[i];
  }
  return text;
}

}  // namespace sim
