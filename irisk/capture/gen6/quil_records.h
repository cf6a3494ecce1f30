// The small records and roles that the generation-6 capture filter and its state share: the wait
// signals, the stream-pause and task states, the frame in flight and the delayed focus moves.

#pragma once

#include <cstdint>

#include "vrm/port/kernel.h"

namespace irisk {

struct sMetaData;

/// Frame periods that a stop waits for the stream to end before it gives up.
inline constexpr uint16_t kQuilWatchdogMultiplier = 4;
/// The words of the host metadata's report table.
inline constexpr int kQuilHostMetaReportEntries = 64;

/// A focus position that must reach the frame being captured.
struct sTimeSensitiveUpdate {
  uint16_t position;
  uint16_t reserved;
};

/// The roles of the filter's 31 wait signals, in the order in which SignalProcessor tests them.
/// The entries from kQuilSignalGeneration12 on are raised only by the generation-12 filter.
enum eQuilSignal : uint32_t {
  kQuilSignalFallingVsync = 0,
  kQuilSignalSifSecondDone,  // the sensor interface's second completion: ignored
  kQuilSignalFrameDone,
  kQuilSignalRisingVsync,
  kQuilSignalSifArmCheck,
  kQuilSignalMipiError,
  kQuilSignalFlash,
  kQuilSignalFocusTimer,
  kQuilSignalOisTimer,
  kQuilSignalOisDevice,
  kQuilSignalApsTimer,
  kQuilSignalApsDevice,
  kQuilSignalSifError,
  kQuilSignalFrameDoneTimeout,
  kQuilSignalAxiError,
  kQuilSignalAckReady,
  kQuilSignalOisLoopRate,
  kQuilSignalCapturePrepDone,
  kQuilSignalSensorBootDone,
  kQuilSignalProjector,
  kQuilSignalSifrFrame,
  kQuilSignalGeneration12,
  kQuilSignals = 31,
};

/// The stream-pause state that the exposure control word drives.
enum eQuilPauseState : uint8_t {
  kPauseStreaming = 0,
  kPauseRequested = 1,
  kPauseCountdown1 = 2,
  kPauseCountdown2 = 3,
  kPausePaused = 4,
};

/// The capture-preparation task and the sensor boot.
enum eQuilTaskState : uint8_t { kQuilTaskIdle = 0, kQuilTaskRunning = 1, kQuilTaskDone = 2 };

/// What the frame in flight tells the sensor-interface path: the record, the frame's number and
/// size, and the signals that its arming and the next frame raise.
struct sQuilFrameDescriptor {
  sMetaData* record;
  uint32_t frameNumber;
  uint16_t width;
  uint16_t height;
  vrm::Semaphore ackReady;
  vrm::Semaphore next;
};

/// A delayed focus move: applied to the metadata when its frame countdown runs out.
struct sQuilDelayedFocus {
  uint16_t countdown;  // frames
  uint16_t position;
  uint16_t frameNumber;  // of the focus result that asked for the move
  uint8_t sensitive;
  uint8_t focusMode;
};

}  // namespace irisk
