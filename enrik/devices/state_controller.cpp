#include "enrik/devices/state_controller.h"

#include <algorithm>

#include "ulmex/kernel/interrupt_controller.h"

namespace enrik {
namespace {

using namespace state_controller;

constexpr int64_t kFirstPollUs = 50;
constexpr int64_t kLaterPollUs = 100;

uint8_t ReadLevel(const StateController& controller, const Domain& domain, base::Field field) {
  const uint32_t code = controller.registers().Read(domain.status(), field);
  const auto level = std::find(domain.codes, domain.codes + domain.levels, code) - domain.codes;
  return level < domain.levels ? level : 0;
}

}  // namespace

Levels enrik_domain_levels(const StateController& controller) {
  Levels levels;
  for (unsigned index = 0; const Domain& domain : controller.domains) {
    levels.Set(index++, ReadLevel(controller, domain, kCode));
  }
  return levels;
}

Levels enrik_domain_targets(const StateController& controller) {
  Levels levels;
  for (unsigned index = 0; const Domain& domain : controller.domains) {
    levels.Set(index++, ReadLevel(controller, domain, domain.reports_target ? kTargetCode : kCode));
  }
  return levels;
}

Levels enrik_constrain(const StateController& controller, Levels levels) {
  for (unsigned index = 0; index < controller.domains.size(); ++index) {
    if (levels[index] >= controller.domains[index].levels) {
      levels.Set(index, 0);
    }
  }
  for (unsigned index = 0; index < controller.domains.size(); ++index) {
    if (const Domain& domain = controller.domains[index]; domain.parent != Domain::kNoParent) {
      levels.Set(domain.parent,
                 std::max(levels[domain.parent], domain.parent_minimum[levels[index]]));
    }
  }
  return levels;
}

bool StateController::IsBusy(const Domain& domain) const {
  return registers().Read(domain.status(), kBusy) != 0;
}

void StateController::WaitUntilIdle(const Domain& domain) const {
  while (IsBusy(domain)) {
  }
}

void StateController::EnableLine(const Domain& domain, bool on) {
  ulx_icu_methods(&interrupts_).enable(&interrupts_, domain.line, on);
}

void StateController::Announce(unsigned domain, Phase phase, uint8_t from, uint8_t to) {
  if (on_change_ != nullptr) {
    on_change_(domain, phase, from, to);
  }
}

void StateController::WriteTrace(unsigned domain, uint8_t level, bool begins) {
  if (trace_.device != nullptr) {
    trace_.device->registers().Write(trace_.location, kTraceDomain(domain) |
                                                          kTraceCode(domains[domain].codes[level]) |
                                                          kTraceBegins(begins));
  }
}

ULX_status StateController::Open(uintptr_t on_step) {
  const ULX_status status = ULX_dev_map_registers(this);
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  on_step_ = reinterpret_cast<StepCallback>(on_step);
  poll_timer_ = {[](void* self) { static_cast<StateController*>(self)->CollectFinished(false); },
                 this};
  for (const Domain& domain : domains) {
    if (domain.line != 0) {
      ulx_icu_methods(&interrupts_)
          .attach(
              &interrupts_, domain.line,
              [](void* self) { static_cast<StateController*>(self)->CollectFinished(true); }, this);
    }
  }
  if (trace_.device != nullptr) {
    ULX_dev_control(trace_.device, ULX_DEV_INIT);
  }
  return Resume(0);
}

ULX_status StateController::Resume(uintptr_t) {
  for (const Domain& domain : domains) {
    WaitUntilIdle(domain);
  }
  const ULX_interrupt_guard guard;
  current_ = enrik_domain_levels(*this);
  transition_ = requested_ = kNone;
  for (const Domain& domain : domains) {
    if (domain.line == 0) {
      continue;
    }
    registers().Write(domain.interrupt_enable(), 1);
    EnableLine(domain, true);
    if (!domain.handshake) {
      registers().Write(domain.interrupt(), kDone);
    }
  }
  return ULX_ST_OK;
}

ULX_status StateController::Suspend(uintptr_t) {
  {
    const ULX_interrupt_guard guard;
    ULX_timer_cancel(&poll_timer_);
    for (const Domain& domain : domains) {
      if (domain.line != 0) {
        registers().Write(domain.interrupt(), 0);
        EnableLine(domain, false);
      }
    }
  }
  for (const Domain& domain : domains) {
    WaitUntilIdle(domain);
  }
  for (const uint8_t level : {2, 1}) {
    for (unsigned index = 0; index < domains.size(); ++index) {
      const Domain& domain = domains[index];
      if (ReadLevel(*this, domain, kCode) != level || domain.suspend_floor >= level) {
        continue;
      }
      Announce(index, Phase::kBefore, level, level - 1);
      registers().Update(domain.status(), kCode, domain.codes[level - 1]);
      WaitUntilIdle(domain);
      WriteTrace(index, level - 1, false);
      Announce(index, Phase::kAfter, level, level - 1);
    }
  }
  return ULX_ST_OK;
}

ULX_status StateController::Set(uintptr_t levels, void*) {
  const ULX_interrupt_guard guard;
  requested_ = {levels};
  if (transition_ == kNone) {
    StartStep();
  }
  return ULX_ST_OK;
}

/// One level towards the request, as far as no child would then stand on too low a parent.
Levels StateController::NextStep() const {
  Levels next = current_;
  for (unsigned index = 0; index < domains.size(); ++index) {
    next.Set(index, current_[index] + (requested_[index] > current_[index]) -
                        (requested_[index] < current_[index]));
  }
  for (unsigned index = 0; index < domains.size(); ++index) {
    const Domain& domain = domains[index];
    if (domain.parent == Domain::kNoParent) {
      continue;
    }
    if (std::min(current_[domain.parent], next[domain.parent]) <
            domain.parent_minimum[next[index]] &&
        next[index] > current_[index]) {
      next.Set(index, current_[index]);
    }
    if (next[domain.parent] <
        std::min(current_[domain.parent], domain.parent_minimum[current_[index]])) {
      next.Set(domain.parent, current_[domain.parent]);
    }
  }
  return next;
}

void StateController::StartStep() {
  const Levels next = NextStep();
  if (next == current_) {
    requested_ = kNone;
    return;
  }
  transition_ = next;
  for (unsigned index = 0; index < domains.size(); ++index) {
    if (transition_[index] != current_[index]) {
      StartDomain(index);
    }
  }
}

void StateController::StartDomain(unsigned index) {
  const Domain& domain = domains[index];
  Announce(index, Phase::kBefore, current_[index], transition_[index]);
  if (domain.line != 0 && domain.handshake) {
    WaitUntilIdle(domain);
    registers().Write(domain.interrupt_enable(), 1);
    registers().Write(domain.interrupt(), kDone);
  }
  registers().Update(domain.status(), kCode, domain.codes[transition_[index]]);
  WriteTrace(index, transition_[index], true);
  if (domain.line == 0) {
    ULX_timer_call_after(&poll_timer_, kFirstPollUs);
  }
}

void StateController::FinishDomain(unsigned index) {
  const Domain& domain = domains[index];
  const uint8_t from = current_[index];
  current_.Set(index, transition_[index]);
  if (domain.handshake) {
    registers().Write(domain.interrupt(), 0);
    registers().Write(domain.interrupt_enable(), 1);
  }
  WriteTrace(index, current_[index], false);
  Announce(index, Phase::kAfter, from, current_[index]);
}

void StateController::CollectFinished(bool by_interrupt) {
  for (unsigned index = 0; index < domains.size(); ++index) {
    const Domain& domain = domains[index];
    const bool is_changing = transition_ != kNone && transition_[index] != current_[index];
    if (by_interrupt && domain.line != 0 && (registers().Read(domain.interrupt()) & kDone) != 0) {
      registers().Write(domain.interrupt(), kDone);
      if (is_changing) {
        FinishDomain(index);
      }
    } else if (!by_interrupt && domain.line == 0 && is_changing) {
      IsBusy(domain) ? ULX_timer_call_after(&poll_timer_, kLaterPollUs) : FinishDomain(index);
    }
  }
  if (transition_ == current_) {
    transition_ = kNone;
    on_step_();
    StartStep();
  }
}

}  // namespace enrik
