// Which board this is, and how each camera channel is wired on it: the buses of its sensor,
// actuator and strobes, its sensor interface and receiver, its LPDP link, and the multi-camera
// groups whose members share a master.

#pragma once

#include <cstdint>

namespace irisk {

/// Board numbers as the host's boot-info block gives them.
enum eBoardId : uint32_t {
  kBoardYq746 = 6,
  kBoardVq57x = 7,
  kBoardVq57xB = 8,
  kBoardVq918 = 16,
  kBoardYq759 = 94,
  kBoardKq8x = 172,
  kBoardKq8xB = 173,
  kBoardKq57 = 174,
  kBoardWq218 = 175,
  kBoardI2cMapOnly = 224,  // known only to the I2C register map
  kBoardYq514 = 243,       // known only to the choice of calibration-memory probe table
};

/// The boot arguments that the board tables read.
inline constexpr uint64_t kBootArgTestEccVar = 0;
inline constexpr uint64_t kBootArgBoardRev = 12;
inline constexpr uint64_t kBootArgOpticalBoardId = 13;
inline constexpr uint64_t kBootArgSpmiCsr = 15;

struct sSensorProbe;
struct sSMBSetupRegs;

/// How one camera channel is wired; -1 marks what it does not have.
struct connectivity {
  static constexpr int kLanes = 12;
  static constexpr int kExtraLanes = 5;
  static constexpr int32_t kNoLinkTraining = -2;

  int32_t sensorI2C;
  int32_t focusI2C;
  int32_t strobeAI2C;
  int32_t strobeBI2C;
  int32_t SIF;  // sensor interface; SifInterfaceUpdate rewrites it
  int32_t MIPI;
  int32_t lpdpLink;
  int32_t lpdpPort;
  int32_t sideband;  // 0..4
  int32_t sidebandLane[2];
  int32_t lanes[kLanes];  // in link order; the entries other than -1 count the lanes
  int32_t extraLanes[kExtraLanes];
  uint32_t polaritySwapMask;  // bit n: lane n's polarity is swapped
  int32_t AUX;                // -1 none, kNoLinkTraining
  const sSensorProbe* sensorArray;
  uint32_t hsOutputLevel;  // mV, 300 to 450
  uint64_t linkRate;       // bit/s
  uint32_t phySettings[4];
  char name[32];
  /// With every bit of kPowerAliasMark set, the rails of channel (powerAlias & 0xFFF) serve this
  /// one.
  uint32_t powerAlias;
  uint32_t flagA;  // read by one sensor driver's attach probe
  uint32_t inputClockSelect;

  static constexpr uint32_t kPowerAliasMark = 0xD1AC000;
};

struct sVirtualChannel {
  uint32_t VC;     // the record's index
  int32_t MultiC;  // the channel's multi-camera group, -1 none
  irisk::connectivity connectivity;
};

/// A group of channels that share a master.
struct sMultiChannel {
  static constexpr int kMembers = 3;

  int32_t master;    // -1 none
  int32_t master3A;  // -1 none
  uint64_t memberCount;
  int32_t member[kMembers];
};

/// The setup of ISP bus 0 to 3 on this board; false for any other bus.
bool GetDeviceSMBRegisterMap(uint32_t bus, sSMBSetupRegs* regs);

}  // namespace irisk
