#pragma once

#include <span>

#include "base/address.h"
#include "tests/images/irisk_probe/abi/commands.h"
#include "vrm/core/CObject.h"

namespace vrm {
class CController;
}
namespace irisk {
class CSystemConfigurator;
}

namespace irisk_probe {

// Priorities: a smaller number is more urgent.
inline constexpr int kPoolManagerPriority = 40;
inline constexpr int kLinkPriority = 45;
inline constexpr int kFilterPriority = 50;
inline constexpr int kControllerPriority = 56;
inline constexpr int kWorkerPriority = 60;
inline constexpr int kMainPriority = 64;
inline constexpr size_t kStackSize = 1024;

inline void Invert(uint64_t address, size_t length) {
  for (uint8_t& byte : std::span(base::ToPointer<uint8_t>(address), length)) {
    byte = ~byte;
  }
}

// These carry out one command each, and return 0 or -1.

// links.cpp
int RingEcho(Command& command);
int BusOpen(Command& command);
int BusClose(Command& command);
int BusDelete(Command& command);
int BusPing(Command& command);
int BusMalloc(Command& command);
int BusFree(Command& command);
int BusSend(Command& command);
int BusRelease(Command& command);

// buffers.cpp
int BuffersHold(Command& command);

// ransac.cpp: the transform estimation and the SVD, answered by a task of its own, which has room
// for their matrices and LAPACK's frames.
void RansacStart(vrm::CController* controller);
void RansacPut(Header* header, uint32_t length);
void BuffersStart(vrm::CObject* parent);

// capture.cpp: a task of its own runs a camera's capture for a number of frames.
void CaptureStart(vrm::CController* controller);
void CapturePut(Header* header, uint32_t length);

// isp_events.cpp: the ISP's interrupt sources and timers, for the board's task.
bool IsIspEventCommand(Id id);
int IspEventExecute(irisk::CSystemConfigurator& configurator, Command& command);

// engine_job.cpp: frame jobs through the ISP engine, and its power, for the board's task.
bool IsEngineCommand(Id id);
int EngineExecute(irisk::CSystemConfigurator& configurator, Command& command);

// neural.cpp: the neural-engine client's user, answered by a task of its own.
bool IsNeuralCommand(Id id);
void NeuralStart(vrm::CController* controller);
void NeuralPut(Header* header, uint32_t length);

// board.cpp: the board's commands, answered by a task of its own.
bool IsBoardCommand(Id id);
void BoardStart(vrm::CController* controller);
void BoardPut(Header* header, uint32_t length);

}  // namespace irisk_probe
