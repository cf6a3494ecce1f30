/*
 * Reduces timers, mailboxes and hardware lines to one output signal and one event number. A change
 * of an input, a mask or the configuration ends in Update, which asks NextEvent for the most
 * urgent event without taking it and sets the output accordingly. A read of the event register
 * takes that event, which masks its source until the firmware unmasks it. Peer doorbells are
 * latches that raise ordinary hardware lines.
 */
#include "sim/devices/event_controller/event_controller.h"

#include <algorithm>
#include <bit>

namespace sim {

using namespace interrupt_controller;

EventController::EventController() {
  InstallLines();
  InstallTimers();
  InstallMailboxes();
  AfterWrite(kConfiguration0, [this](uint64_t) { Update(); });
  AfterWrite(kConfiguration1, [this](uint64_t) { Update(); });
  OnRead(kEvent, [this] {
    const uint32_t event = NextEvent(true);
    // The source just taken is now masked, so the output falls unless another event waits.
    Update();
    return event;
  });
  OnRead(kPeerDoorbells, [this] {
    uint32_t bits = 0;
    for (const PeerDoorbell& peer : peers_) {
      bits |= peer.latched ? peer.bit : 0;
    }
    return bits;
  });
  OnWrite(kPeerDoorbells, [this](uint64_t bits) {
    AcknowledgePeers(static_cast<uint32_t>(bits));
    if (on_peer_acknowledge) {
      on_peer_acknowledge(static_cast<uint32_t>(bits));
    }
  });
  // Runs after the handlers are installed and gives a new controller the same masked and held
  // state as a power loss.
  LosePower();
}

void EventController::AddPeerDoorbell(unsigned line, uint32_t bit) {
  peers_.push_back({.line = line, .bit = bit, .latched = false});
}

void EventController::RingPeer(unsigned line) {
  // Every doorbell registered for the line is latched, since the search does not stop at the
  // first.
  for (PeerDoorbell& peer : peers_) {
    if (peer.line == line) {
      peer.latched = true;
      lines.at(line).Raise();
    }
  }
}

bool EventController::PeerLatched(unsigned line) const {
  return std::ranges::any_of(peers_,
                             [line](const PeerDoorbell& p) { return p.line == line && p.latched; });
}

void EventController::AcknowledgePeers(uint32_t bits) {
  for (PeerDoorbell& peer : peers_) {
    // All bits of the doorbell's mask must be written. Lines of doorbells that are not latched are
    // left alone, as something else may hold them up.
    if (peer.latched && (bits & peer.bit) == peer.bit) {
      peer.latched = false;
      lines.at(peer.line).Lower();
    }
  }
}

void EventController::LosePower() {
  ForgetRegisters();
  // Must follow ForgetRegisters, which would wipe it. NextEvent then reports nothing until the
  // firmware writes this register without the hold bit.
  Set(kConfiguration0, kHoldEvents);
  masks_.fill(UINT32_MAX);
  timer_masked_.fill(true);
  mailbox_mask_ = UINT32_MAX;
  // Only the doorbells' own lines are lowered. The other inputs belong to their devices, so
  // raised_ keeps following them through a power loss.
  AcknowledgePeers(UINT32_MAX);
  Update();
}

void EventController::InstallLines() {
  for (unsigned line = 0; line < lines.size(); ++line) {
    lines[line].OnChange([this, line](bool level) {
      const base::Field bit{.shift = static_cast<uint8_t>(line % 32)};
      raised_[line / 32] = bit.Set(raised_[line / 32], level);
      Update();
    });
  }
  for (unsigned group = 0; group < kGroups; ++group) {
    OnRead(kMaskSet[group], [this, group] { return masks_[group]; });
    OnWrite(kMaskSet[group], [this, group](uint32_t bits) {
      masks_[group] |= bits;
      Update();
    });
    OnWrite(kMaskClear[group], [this, group](uint32_t bits) {
      masks_[group] &= ~bits;
      Update();
    });
  }
}

void EventController::InstallTimers() {
  for (unsigned timer = 0; timer < timers.size(); ++timer) {
    timers[timer].OnChange([this](bool) { Update(); });
    AfterWrite(kTimerConfiguration[timer], [this](uint64_t) { Update(); });
    for (const bool masked : {true, false}) {
      OnWrite((masked ? kTimerMask : kTimerUnmask)[timer], [this, timer, masked](uint32_t bits) {
        // Writes without the timer's event bit change nothing.
        if ((bits & kTimerEventBit) != 0) {
          timer_masked_[timer] = masked;
          Update();
        }
      });
    }
  }
}

void EventController::InstallMailboxes() {
  for (Signal& mailbox : mailboxes) {
    mailbox.OnChange([this](bool) { Update(); });
  }
  OnWrite(kMailboxMask, [this](uint32_t bits) {
    mailbox_mask_ |= bits;
    Update();
  });
  OnWrite(kMailboxUnmask, [this](uint32_t bits) {
    mailbox_mask_ &= ~bits;
    Update();
  });
}

// The order of the three loops is the order of urgency, and the first match returns, so a take
// masks one source and leaves the rest pending. A result of 0 means no event.
uint32_t EventController::NextEvent(bool take) {
  if ((Get(kConfiguration0) & kHoldEvents) != 0 ||
      (Get(kConfiguration1) & kDeliverEvents) != kDeliverEvents) {
    return 0;
  }
  for (unsigned timer = 0; timer < timers.size(); ++timer) {
    if (timers[timer].IsRaised() && !timer_masked_[timer] &&
        Get(kTimerConfiguration[timer], kTimerRouting) == kTimerRoutedToIrq) {
      // The timer is known to be unmasked at this point, so a peek, with take false, leaves it as
      // it was.
      timer_masked_[timer] = take;
      return kEventKind(kTimerEvent) | (timer == 0 ? kPhysicalTimerEvent : kVirtualTimerEvent);
    }
  }
  for (unsigned mailbox = 0; mailbox < mailboxes.size(); ++mailbox) {
    if (mailboxes[mailbox].IsRaised() && (mailbox_mask_ & kMailboxEventBits[mailbox]) == 0) {
      mailbox_mask_ |= take ? kMailboxEventBits[mailbox] : 0;
      return kEventKind(kMailboxEvent) | mailbox;
    }
  }
  for (unsigned group = 0; group < kGroups; ++group) {
    if (const uint32_t pending = raised_[group] & ~masks_[group]) {
      const unsigned line = std::countr_zero(pending);
      masks_[group] |= take ? base::Bit(line) : 0;
      return kEventKind(kHardwareEvent) | (group * 32 + line);
    }
  }
  return 0;
}

}  // namespace sim
