/*
 * Runs batches of SPMI commands from one queue against the attached slaves. Push collects request
 * words and starts the batch timer once the command marked as last has all its data; RunBatch then
 * empties the queue, and RunCommand leaves the answers in responses_ for the processor to read.
 * Interrupt bits sit in banks, one of them holding the batch's done bit, and SetPending merges
 * them all into one line.
 */
#include "sim/devices/spmi/spmi_block.h"

#include "sim/core/error.h"

namespace sim {

using namespace ulmex::spmi;

namespace {

constexpr Time kWordTime = 2 * kMicrosecond;

struct Command {
  enum Kind { kNoData, kRead, kWrite, kInlineWrite } kind;
  unsigned bytes;
  uint16_t address;
};

// Tests run from the highest codes down, so most need just a lower bound. The extended codes hold
// the byte count less one in their low bits: a low part of 3 means 4 bytes.
Command Decode(uint32_t word) {
  const uint32_t code = request::kCode.Get(word);
  const uint16_t address = request::kAddress.Get(word);
  if (code >= kRegister0Write || base::AlignDown(code, 0x20) == kRegisterWrite) {
    return {Command::kInlineWrite, 1, static_cast<uint16_t>(request::kShortAddress.Get(word))};
  }
  if (code >= kRegisterRead) {
    return {Command::kRead, 1, address};
  }
  if (code >= kExtendedWriteLong) {
    return {code >= kExtendedReadLong ? Command::kRead : Command::kWrite, code % 8 + 1, address};
  }
  if (code >= kExtendedRead || code < kExtendedWrite + 16) {
    return {code >= kExtendedRead ? Command::kRead : Command::kWrite, code % 16 + 1, address};
  }
  return {Command::kNoData, 0, 0};
}

}  // namespace

SpmiBlock::SpmiBlock(Clock& clock, uint32_t queue)
    : queue_{queue}, batch_timer_(clock, [this] { RunBatch(); }) {
  OnWrite(queue_.reset(), [this](uint64_t) {
    // Without this the timer could still finish a batch whose words are gone.
    batch_timer_.Cancel();
    requests_.clear();
    responses_.clear();
    data_words_due_ = 0;
  });
  OnRead(queue_.status(), [this] {
    return (requests_.empty() ? queue_status::kRequestsEmpty : 0) |
           (responses_.empty() ? queue_status::kResponsesEmpty : 0);
  });
  OnWrite(queue_.request(), [this](uint64_t word) { Push(word); });
  OnRead(queue_.response(), [this] {
    // Reading too far is an error in the simulated driver, so it fails instead of returning zero.
    if (responses_.empty()) {
      Fail("read of the empty SPMI response FIFO");
    }
    const uint32_t word = responses_.front();
    responses_.pop_front();
    return word;
  });
  for (unsigned bank = 0; bank < kBanks; ++bank) {
    OnWrite(queue_.interrupt_status(bank),
            [this, bank](uint64_t bits) { SetPending(bank, bits, false); });
    AfterWrite(queue_.interrupt_enable(bank),
               [this, bank](uint64_t) { SetPending(bank, 0, false); });
  }
}

void SpmiBlock::RaiseSlaveInterrupt(unsigned vector) {
  const unsigned bank = vector / 32;
  // Slave vectors step over kOwnBank, so banks from there on move up by one. Vector 70 is bit 6 of
  // the third slave bank.
  SetPending(bank < kOwnBank ? bank : bank + 1, base::Bit(vector % 32), true);
}

void SpmiBlock::Push(uint32_t word) {
  requests_.push_back(word);
  // Data words are counted, not decoded, since their bits could look like a command. A write of 6
  // bytes is followed by 2 of them.
  if (data_words_due_ > 0) {
    --data_words_due_;
  } else {
    const Command command = Decode(word);
    data_words_due_ =
        command.kind == Command::kWrite ? base::DivideRoundingUp(command.bytes, 4) : 0;
    batch_is_closed_ = request::kLast.Get(word) != 0;
  }
  // Each push restarts the timer for the whole queue: three words take 6 us. An open batch waits
  // with the timer off.
  if (batch_is_closed_ && data_words_due_ == 0 && fault != Fault::kNeverCompletes) {
    batch_timer_.Start(kWordTime * requests_.size());
  } else {
    batch_timer_.Cancel();
  }
}

uint32_t SpmiBlock::TakeRequest() {
  const uint32_t word = requests_.front();
  requests_.pop_front();
  return word;
}

void SpmiBlock::RunBatch() {
  while (!requests_.empty()) {
    RunCommand(TakeRequest());
  }
  ++batches_;
  SetPending(queue_.done_bank(), kDoneBit, true);
}

void SpmiBlock::RunCommand(uint32_t word) {
  const Command command = Decode(word);
  const auto found = slaves_.find(request::kSlave.Get(word));
  SpmiSlave* slave = found != slaves_.end() ? found->second : nullptr;
  // The wrong-echo fault XORs a slave number of 1 into the echo.
  const uint32_t echo = response::kEcho.Get(word) ^ request::kSlave(fault == Fault::kWrongEcho);

  if (command.kind == Command::kRead) {
    const bool checks = slave != nullptr && fault != Fault::kBadCheckBits;
    // One check bit for each byte: a read of 3 sets 0b111. The data words follow, lowest byte
    // first, so 6 bytes make two.
    responses_.push_back(echo | response::kByteChecks(checks ? base::LowBits(command.bytes) : 0));
    for (unsigned i = 0; i < command.bytes; ++i) {
      if (i % 4 == 0) {
        responses_.push_back(0);
      }
      responses_.back() |=
          uint32_t{slave != nullptr ? slave->ReadRegister(command.address + i) : uint8_t{0}}
          << 8 * (i % 4);
    }
    return;
  }

  uint32_t data = request::kData.Get(word);
  for (unsigned i = 0; i < command.bytes; ++i, data >>= 8) {
    // Data words are taken even when no slave is there; otherwise the next command would be read
    // from this one's data.
    if (command.kind == Command::kWrite && i % 4 == 0) {
      data = TakeRequest();
    }
    if (slave != nullptr) {
      slave->WriteRegister(command.address + i, data);
    }
  }
  responses_.push_back(echo | response::kAcknowledged(slave != nullptr));
}

void SpmiBlock::SetPending(unsigned bank, uint32_t bits, bool on) {
  uint32_t& status = Word(queue_.interrupt_status(bank));
  status = on ? status | bits : status & ~bits;
  uint32_t pending = 0;
  // The line depends on all banks, so clearing one bank does not lower it while another has an
  // enabled bit.
  for (unsigned each = 0; each < kBanks; ++each) {
    pending |= Get(queue_.interrupt_status(each)) & Get(queue_.interrupt_enable(each));
  }
  interrupt.Set(pending != 0);
}

}  // namespace sim
