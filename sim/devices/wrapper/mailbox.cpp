/*
 * Carries messages both ways between a host and the firmware through two bounded queues. Send puts
 * a message in the backlog, a timer moves it to the inbox, and the firmware pops it through
 * registers; what the firmware pushes to the outbox is taken by a second timer and handed to
 * on_message. Changes to queues, flags or masks end in Update, which sets the interrupt lines and
 * starts whichever timer has work.
 */
#include "sim/devices/wrapper/mailbox.h"

#include <algorithm>

namespace sim {

namespace regs = ulmex::mailbox;

namespace {

struct Wiring {
  uint32_t data_bit;
  uint32_t data_line;
  uint32_t empty_bit;
  uint32_t empty_line;
  uint32_t overflow_line;
  uint32_t underflow_line;
};

// The rows must be in the order of fifos_, since Update uses one index for both.
constexpr Wiring kWiring[] = {
    {regs::kInboxDataInterrupt, regs::kInboxDataLine, regs::kInboxEmptyInterrupt,
     regs::kInboxEmptyLine, regs::kInboxOverflowLine, regs::kInboxUnderflowLine},
    {regs::kOutboxDataInterrupt, regs::kOutboxDataLine, regs::kOutboxEmptyInterrupt,
     regs::kOutboxEmptyLine, regs::kOutboxOverflowLine, regs::kOutboxUnderflowLine},
};

}  // namespace

Mailbox::Mailbox(Clock& clock, Kic& kic)
    : kic_(kic),
      delivery_(clock, [this] { Deliver(); }),
      collection_(clock, [this] { Collect(); }) {
  DefineMask(registers, mask_);
  DefineMask(ap_registers, ap_mask_);
  DefineFifo(regs::kInbox);
  DefineFifo(regs::kOutbox);
  // The interrupt controller has no mask for these lines, so acknowledging one sets the mask bit
  // here and Update lowers it. Overflow and underflow lines match neither test and stay up until
  // their flags are cleared.
  kic.on_wrapper_line_acknowledged = [this](uint32_t line) {
    const uint32_t number = ulmex::kic::WrapperInterrupt(line);
    for (const Wiring& wiring : kWiring) {
      mask_ |= number == wiring.data_line ? wiring.data_bit : 0;
      mask_ |= number == wiring.empty_line ? wiring.empty_bit : 0;
    }
    Update();
  };
}

void Mailbox::DefineMask(RegisterFile& file, uint32_t& mask) {
  file.OnRead(regs::kMaskSet, [&mask] { return mask; });
  file.OnWrite(regs::kMaskSet, [this, &mask](uint32_t bits) {
    mask |= bits;
    Update();
  });
  file.OnWrite(regs::kMaskClear, [this, &mask](uint32_t bits) {
    mask &= ~bits;
    Update();
  });
}

void Mailbox::DefineFifo(uint32_t index) {
  Fifo& fifo = fifos_[index];
  for (RegisterFile* file : {&registers, &ap_registers}) {
    file->OnRead(regs::Status(index), [&fifo] { return Status(fifo); });
    file->OnWrite(regs::Status(index), [this, &fifo](uint32_t value) {
      // Any write drops the overflow and underflow flags; full and empty are worked out from the
      // entries on reading.
      fifo.flags = value & regs::kEnabled;
      Update();
    });
  }
  // A push takes two writes: the word is only staged, and the descriptor sends it. The word
  // therefore has to be written first.
  registers.OnWrite(regs::Push(index)[0], [&fifo](uint64_t word) { fifo.staged_word = word; });
  registers.OnWrite(regs::Push(index)[1], [this, &fifo](uint64_t descriptor) {
    Push(fifo, {static_cast<uint32_t>(regs::kEndpoint.Get(descriptor)), fifo.staged_word});
  });
  // Reading the word leaves the entry in place and reading the descriptor removes it, so the
  // firmware must read the word first.
  registers.OnRead(regs::Pop(index)[0],
                   [&fifo] { return fifo.entries.empty() ? 0 : fifo.entries.front().word; });
  registers.OnRead(regs::Pop(index)[1], [this, &fifo] { return PopDescriptor(fifo); });
}

uint32_t Mailbox::Status(const Fifo& fifo) {
  return fifo.flags | (fifo.entries.size() == kDepth ? regs::kFull : 0) |
         (fifo.entries.empty() ? regs::kEmpty : 0);
}

void Mailbox::Push(Fifo& fifo, Message message) {
  if (fifo.entries.size() < kDepth) {
    fifo.entries.push_back(message);
  } else {
    // The new message is lost and the queued ones stay.
    fifo.flags |= regs::kOverflow;
  }
  Update();
}

uint64_t Mailbox::PopDescriptor(Fifo& fifo) {
  uint64_t descriptor = 0;
  if (fifo.entries.empty()) {
    fifo.flags |= regs::kUnderflow;
  } else {
    // Counts what remains after this entry: 2 when three are queued.
    descriptor = regs::kEndpoint(fifo.entries.front().endpoint) |
                 regs::kEntriesBehind(fifo.entries.size() - 1);
    fifo.entries.pop_front();
  }
  Update();
  return descriptor;
}

// The backlog has no limit and waits for room in the inbox, so a burst from the host does not
// overflow it.
void Mailbox::Send(Message message) {
  backlog_.push_back(message);
  Update();
}

void Mailbox::Deliver() {
  // The backlog cannot be empty here: Update starts the timer only when it holds something, and
  // DiscardMessages cancels the timer when it clears it.
  const Message message = backlog_.front();
  backlog_.pop_front();
  Push(inbox(), message);
  if (on_delivery) {
    on_delivery();
  }
}

void Mailbox::Collect() {
  // Checked again because the host may have stalled, or the messages been discarded, while the
  // timer ran.
  if (stalled_ || outbox().entries.empty()) {
    return;
  }
  // The entry is removed before the callback runs, so a callback that sends or inspects finds the
  // queue up to date.
  const Message message = outbox().entries.front();
  outbox().entries.pop_front();
  Update();
  if (on_message) {
    on_message(message);
  }
}

void Mailbox::StallHost(bool stalled) {
  stalled_ = stalled;
  Update();
}

void Mailbox::OverflowInbox() {
  inbox().flags |= regs::kOverflow;
  Update();
}

// Masks everything and clears the flags, but keeps queued messages; DiscardMessages drops those.
void Mailbox::LosePower() {
  mask_ = UINT32_MAX;
  ap_mask_ = UINT32_MAX;
  for (Fifo& fifo : fifos_) {
    fifo.flags = 0;
  }
  Update();
}

void Mailbox::DiscardMessages() {
  backlog_.clear();
  delivery_.Cancel();
  for (Fifo& fifo : fifos_) {
    fifo.entries.clear();
  }
  Update();
}

void Mailbox::Update() {
  for (size_t index = 0; index < fifos_.size(); ++index) {
    const Fifo& fifo = fifos_[index];
    const Wiring& wiring = kWiring[index];
    const bool empty = fifo.entries.empty();
    kic_.Input(wiring.data_line).Set(!empty && (mask_ & wiring.data_bit) == 0);
    // Empty is a level too: unmasking it on an idle queue raises the line at once.
    kic_.Input(wiring.empty_line).Set(empty && (mask_ & wiring.empty_bit) == 0);
    kic_.Input(wiring.overflow_line).Set((fifo.flags & regs::kOverflow) != 0);
    kic_.Input(wiring.underflow_line).Set((fifo.flags & regs::kUnderflow) != 0);
  }
  // One message moves per kMessageTime. The IsRunning test keeps further calls from restarting a
  // timer already under way.
  if (!backlog_.empty() && inbox().entries.size() < kDepth && !delivery_.IsRunning()) {
    delivery_.Start(kMessageTime);
  }
  if (!outbox().entries.empty() && !stalled_ && !collection_.IsRunning()) {
    collection_.Start(kMessageTime);
  }
}

}  // namespace sim
