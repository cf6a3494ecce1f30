// The IMX303 driver's constant tables: the two mode tables, the register lists, the readout
// windows, the link rates and the readout-geometry search table. Private to the driver.
#pragma once

#include <cstdint>

#include "irisk/bases/image_sensor_records.h"

namespace irisk::imx303 {

inline constexpr uint32_t kModeCount = 8;
inline constexpr uint32_t kFirstRevisionWindows = 7;  // no window for mode 7
inline constexpr uint32_t kLaterRevisionWindows = 9;

/// A register list: {register, value} pairs, only the value's low byte sent.
struct sRegisterList {
  const uint16_t* pairs;
  uint32_t count;
};

/// A readout window: the array area read and the digital crop taken off it.
struct sReadoutWindow {
  uint16_t xStart;
  uint16_t xEnd;
  uint16_t yStart;
  uint16_t yEnd;
  uint16_t cropX;
  uint16_t cropY;
};

const sCImageSensorConfig* ModeTable(bool firstRevision);
/// Null past the revision's table.
const sReadoutWindow* ReadoutWindow(bool firstRevision, uint32_t mode);

sRegisterList InitialList(bool firstRevision);
/// The list of `mode`; an empty list for a mode the revision has no list for.
sRegisterList ModeList(bool firstRevision, uint32_t mode);
/// The list sent after the mode's (first revision only).
sRegisterList ClosingList();

// The output patch of the later revisions, in its three steps.
sRegisterList PatchAccessList();
sRegisterList PatchList();
sRegisterList PatchClosingList();

/// `IMX303_Narvo_Freq`: link-rate register values in units of 200 kHz.
extern const uint16_t IMX303_Narvo_Freq[8];

/// The registers of the readout geometry, each with its place in the 20 bytes found and the
/// value it has when no list sets it.
inline constexpr uint32_t kGeometryRegisters = 20;
extern const sRegSearchEntry kGeometrySearch[kGeometryRegisters];

}  // namespace irisk::imx303
