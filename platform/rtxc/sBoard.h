// Where the platform finds its hardware. The image defines kBoard.

#pragma once

#include <cstdint>
#include <span>

namespace vrm {

struct sBoard {
  struct sWindow {
    uint64_t address;
    uint64_t size;
  };

  uint64_t mailboxBlock;  // the ISP timers and the doorbells
  uint64_t scratchRegisters;
  uint64_t pinConfiguration;
  uint64_t interruptController;
  uint64_t powerControl;
  uint64_t clockRegister;  // reads the system clock in MHz
  uint64_t counterBlock;
  uint64_t uart;
  std::span<const sWindow> deviceWindows;  // mapped one to one
};

extern const sBoard kBoard;

/// For the reset code: the address of the scratch register that asks for a warm resume.
extern "C" const uint64_t bsp_warm_resume_register;

}  // namespace vrm
