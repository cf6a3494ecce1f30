#include "sim/devices/isp_smb/smb_master.h"

#include "base/bits.h"

namespace sim {
namespace {

using base::Bit;
using base::Register32;

constexpr Register32 kCommandFifo{0x00};
constexpr Register32 kReceiveFifo{0x04};
constexpr Register32 kLevels{0x08};
constexpr Register32 kTransferStatus{0x0C};
constexpr Register32 kLineSample{0x10};
constexpr Register32 kStatus{0x14};
constexpr Register32 kInterruptEnable{0x18};
constexpr Register32 kClockControl{0x1C};
constexpr Register32 kSetupWord2{0x30};

// Command words.
constexpr uint32_t kStart = Bit(8), kStop = Bit(9), kRead = Bit(10);
constexpr base::Field kByte{.shift = 0, .width = 8};

// The receive FIFO's word when it is empty.
constexpr uint32_t kReceiveEmpty = Bit(8);

constexpr base::Field kPendingLevel{.shift = 0, .width = 8};
constexpr base::Field kFillLevel{.shift = 8, .width = 8};
constexpr base::Field kMasterState{.shift = 28, .width = 4};

constexpr uint32_t kSample = Bit(31);

// Status bits. SDA, SCL and MRNE show the present; the rest latch.
constexpr uint32_t kSdaHigh = Bit(3), kSclHigh = Bit(4);
constexpr uint32_t kTransactionFault = Bit(17);  // MTF
constexpr uint32_t kReceiveNotEmpty = Bit(19);   // MRNE
constexpr uint32_t kNack = Bit(21);
constexpr uint32_t kTimedOut = Bit(23);  // MTO
constexpr uint32_t kBusJam = Bit(24);
constexpr uint32_t kTransferDone = Bit(27);
constexpr uint32_t kHalting = kTransactionFault | kNack | kTimedOut | kBusJam;

constexpr base::Field kDivider{.shift = 0, .width = 8};
constexpr uint32_t kFlushCommands = Bit(8), kFlushReceived = Bit(9), kResetMaster = Bit(10);
constexpr uint32_t kFlushes = kFlushCommands | kFlushReceived | kResetMaster;
constexpr uint32_t kClockEnable = Bit(11);

// What xfsta shows of the master (ours): 0 idle, then the kind of word on the bus, or 5 for a
// transaction that waits for its next word with the bus held.
enum MasterState : uint32_t {
  kStateIdle = 0,
  kStateAddress = 1,
  kStateTransmit = 2,
  kStateReceive = 3,
  kStateStretched = 4,
  kStateHolding = 5,
};

// Bits of a word on the wire: a start and the address byte with its acknowledge, a byte with its
// acknowledge, and the stop.
constexpr unsigned kAddressBits = 10, kByteBits = 9, kStopBits = 1;

}  // namespace

SmbMaster::SmbMaster(Clock& clock, unsigned number)
    : clock_(clock), number_(number), word_timer_(clock, [this] { Finish(); }) {
  InstallRegisters();
  LosePower();
}

void SmbMaster::InstallRegisters() {
  OnWrite(kCommandFifo, [this](uint64_t word) { Push(static_cast<uint32_t>(word)); });
  OnRead(kCommandFifo, [] { return 0; });
  OnRead(kReceiveFifo, [this] { return Pop(); });
  OnWrite(kReceiveFifo, [](uint64_t) {});
  OnRead(kLevels, [this] {
    const size_t fill = commands_.size();
    return kPendingLevel(fill + (in_flight_ ? 1 : 0)) | kFillLevel(fill);
  });
  OnWrite(kLevels, [](uint64_t) {});
  OnRead(kTransferStatus, [this] { return kMasterState(MasterState()); });
  OnWrite(kTransferStatus, [](uint64_t) {});
  OnRead(kLineSample, [] { return 0; });
  OnWrite(kLineSample, [this](uint64_t value) {
    if ((value & kSample) != 0) {
      pins_ = (sda_held_low ? 0 : kSdaHigh) | (scl_held_low ? 0 : kSclHigh);
    }
  });
  OnRead(kStatus, [this] { return Status(); });
  OnWrite(kStatus, [this](uint64_t bits) { ClearStatus(static_cast<uint32_t>(bits)); });
  AfterWrite(kInterruptEnable, [this](uint64_t) { UpdateLine(); });
  OnWrite(kClockControl, [this](uint64_t value) {
    Set(kClockControl, static_cast<uint32_t>(value) & ~kFlushes);
    Flush(static_cast<uint32_t>(value) & kFlushes);
    Kick();
  });
}

Time SmbMaster::BitTime() const {
  const uint32_t setup = Get(kSetupWord2);
  const uint32_t phases = (setup >> 20 & 0xF) + (setup >> 24 & 0xF) + (setup >> 28 & 0xF) + 3;
  const uint64_t input_periods = uint64_t{kDivider.Get(Get(kClockControl))} * phases + 6;
  // The input clock is the 24 MHz timebase.
  static_assert(kInputClockHz == kSecond / kTick);
  return input_periods * kTick;
}

bool SmbMaster::IsIdle() const {
  return mode_ == Mode::kIdle && !in_flight_ && commands_.empty() && received_.empty() &&
         (events_ & kHalting) == 0;
}

void SmbMaster::Push(uint32_t word) {
  if (commands_.size() >= kCommandEntries) {
    clock_.Trace("smb", "master {}: command 0x{:x} past the full FIFO", number_, word);
    events_ |= kTransactionFault;
    UpdateLine();
    return;
  }
  commands_.push_back(word);
  Kick();
}

uint32_t SmbMaster::Pop() {
  if (received_.empty()) {
    return kReceiveEmpty;
  }
  const uint8_t byte = received_.front();
  received_.pop_front();
  UpdateLine();
  Kick();  // a read that waited for room
  return byte;
}

bool SmbMaster::MayTake() const {
  if (in_flight_ || commands_.empty() || (events_ & kHalting) != 0 ||
      (Get(kClockControl) & kClockEnable) == 0) {
    return false;
  }
  const uint32_t word = commands_.front();
  return (word & kRead) == 0 || received_.size() + kByte.Get(word) <= kReceiveEntries;
}

void SmbMaster::Kick() {
  if (!MayTake()) {
    return;
  }
  const uint32_t word = commands_.front();
  commands_.pop_front();
  taken_.push_back(word);
  in_flight_ = word;
  // A clock held low, or stretched past the time-out, ends the word at the time-out.
  timing_out_ = scl_held_low || stall_ > kTimeout;
  word_timer_.Start(timing_out_ ? kTimeout : Duration(word) + stall_);
  stall_ = 0;
}

Time SmbMaster::Duration(uint32_t word) const {
  unsigned bits = (word & kStart) != 0  ? kAddressBits
                  : (word & kRead) != 0 ? kByteBits * kByte.Get(word)
                                        : kByteBits;
  if ((word & kStop) != 0) {
    bits += kStopBits;
  }
  return bits * BitTime();
}

void SmbMaster::Finish() {
  const uint32_t word = *in_flight_;
  in_flight_.reset();
  if (timing_out_) {
    timing_out_ = false;
    // A clock that never rose after the last stop is a jammed bus; one stretched within a
    // transaction is only a time-out.
    Abort(mode_ == Mode::kIdle && scl_held_low ? kTimedOut | kBusJam : kTimedOut);
  } else {
    Execute(word);
  }
  Kick();
}

void SmbMaster::Execute(uint32_t word) {
  const uint8_t byte = static_cast<uint8_t>(kByte.Get(word));
  if ((word & kStart) != 0) {
    if ((word & kRead) != 0) {
      return Abort(kTransactionFault);
    }
    if (!Address(byte)) {
      return Abort(kNack);
    }
    mode_ = (byte & 1) != 0 ? Mode::kRead : Mode::kWrite;
  } else if ((word & kRead) != 0) {
    if (mode_ != Mode::kRead) {
      return Abort(kTransactionFault);
    }
    ReadBytes(byte, received_);
  } else {
    if (mode_ != Mode::kWrite) {
      return Abort(kTransactionFault);
    }
    if (!SendByte(byte)) {
      return Abort(kNack);
    }
  }
  if ((word & kStop) != 0) {
    EndTransaction();
  }
  UpdateLine();
}

void SmbMaster::EndTransaction() {
  ReleaseBus();
  mode_ = Mode::kIdle;
  ++dones_;
}

void SmbMaster::Abort(uint32_t bits) {
  clock_.Trace("smb", "master {}: transaction failed, status 0x{:x}", number_, bits);
  events_ |= bits;
  // The rest of the transaction's words go; the next transaction's stay for after the error.
  while (!commands_.empty()) {
    const uint32_t word = commands_.front();
    commands_.pop_front();
    if ((word & kStop) != 0) {
      break;
    }
  }
  EndTransaction();
  UpdateLine();
}

void SmbMaster::Flush(uint32_t bits) {
  if ((bits & kFlushCommands) != 0) {
    commands_.clear();
  }
  if ((bits & kFlushReceived) != 0) {
    received_.clear();
  }
  if ((bits & kResetMaster) != 0) {
    word_timer_.Cancel();
    in_flight_.reset();
    timing_out_ = false;
    if (mode_ != Mode::kIdle) {
      ReleaseBus();
      mode_ = Mode::kIdle;
    }
    dones_ = 0;
  }
  UpdateLine();
}

void SmbMaster::ClearStatus(uint32_t bits) {
  events_ &= ~(bits & ~kTransferDone);
  if ((bits & kTransferDone) != 0 && dones_ > 0) {
    --dones_;  // the next waiting done, if any, shows at once
  }
  UpdateLine();
  Kick();  // an error cleared lets the master go on
}

uint32_t SmbMaster::Status() const {
  return events_ | pins_ | (received_.empty() ? 0 : kReceiveNotEmpty) |
         (dones_ > 0 ? kTransferDone : 0);
}

uint32_t SmbMaster::MasterState() const {
  if (in_flight_) {
    const uint32_t word = *in_flight_;
    return timing_out_            ? kStateStretched
           : (word & kStart) != 0 ? kStateAddress
           : (word & kRead) != 0  ? kStateReceive
                                  : kStateTransmit;
  }
  return mode_ != Mode::kIdle ? kStateHolding : kStateIdle;
}

void SmbMaster::UpdateLine() { interrupt.Set((Status() & Get(kInterruptEnable)) != 0); }

void SmbMaster::LosePower() {
  word_timer_.Cancel();
  ForgetRegisters();
  commands_.clear();
  received_.clear();
  in_flight_.reset();
  timing_out_ = false;
  if (mode_ != Mode::kIdle) {
    Abandon();
  }
  mode_ = Mode::kIdle;
  events_ = 0;
  dones_ = 0;
  stall_ = 0;
  pins_ = kSdaHigh | kSclHigh;
  UpdateLine();
}

}  // namespace sim
