#pragma once

#include "enrik/devices/device.h"
#include "enrik/hardware/soc_registers.h"
#include "ulmex/kernel/timer.h"

namespace enrik {

/// A level for each of up to 16 domains.
struct Levels {
  constexpr uint8_t operator[](unsigned domain) const { return Nibble(domain).Get(word); }
  constexpr void Set(unsigned domain, uint8_t level) { word = Nibble(domain).Set(word, level); }
  constexpr bool operator==(const Levels&) const = default;

  static constexpr base::Field64 Nibble(unsigned domain) {
    return {static_cast<uint8_t>(4 * domain), 4};
  }

  uint64_t word = 0;
};

/// Takes the power domains to the levels given with kSet, one level a step, in the background.
/// ULX_DEV_INIT takes the callback for the end of each step. Callbacks run with interrupts masked.
struct StateController : Device {
  using Domain = state_controller::Domain;
  using StepCallback = void (*)();

  enum class Phase { kBefore, kAfter };
  using ChangeCallback = void (*)(unsigned domain, Phase phase, uint8_t from, uint8_t to);

  struct Trace {
    ULX_device* device = nullptr;
    base::Register32 location = {};
  };

  constexpr StateController(uint64_t base, size_t size, std::span<const Domain> domains,
                            ULX_device& interrupts, Trace trace, ChangeCallback on_change = nullptr)
      : Device(kMethods<StateController>, base, size),
        domains(domains),
        interrupts_(interrupts),
        trace_(trace),
        on_change_(on_change) {}

  ULX_status Open(uintptr_t on_step);
  /// Takes every domain down to its floor before it returns.
  ULX_status Suspend(uintptr_t);
  ULX_status Resume(uintptr_t);
  ULX_status Set(uintptr_t levels, void*);

  const std::span<const Domain> domains;

 private:
  static constexpr Levels kNone{~uint64_t{0}};

  bool IsBusy(const Domain& domain) const;
  void WaitUntilIdle(const Domain& domain) const;
  void EnableLine(const Domain& domain, bool on);
  void Announce(unsigned domain, Phase phase, uint8_t from, uint8_t to);
  void WriteTrace(unsigned domain, uint8_t level, bool begins);

  Levels NextStep() const;
  void StartStep();
  void StartDomain(unsigned domain);
  void FinishDomain(unsigned domain);
  void CollectFinished(bool by_interrupt);

  ULX_device& interrupts_;
  Trace trace_;
  ChangeCallback on_change_;
  StepCallback on_step_ = nullptr;

  Levels current_;
  Levels transition_ = kNone;
  Levels requested_ = kNone;
  _ulx_timer_call poll_timer_;
};

/// What the hardware is at, and what it is heading for.
Levels enrik_domain_levels(const StateController& controller);
Levels enrik_domain_targets(const StateController& controller);

/// Replaces levels that do not exist by 0, and raises parents to what their children need.
Levels enrik_constrain(const StateController& controller, Levels levels);

}  // namespace enrik
