// The controller-wide commands' messages, as the host writes them and reads the answers. Every
// payload starts at +8, after the head; a command with no payload of its own is just the head.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

/// CISP_CMD_START and CISP_CMD_STOP.
struct sCIspCmdStart {
  sCIspCmdHeader header;
  uint32_t word;  // bits 0-3 the mode, bits 4-15 the streams; mode 0 lets the board choose
};
ASSERT_SIZE(sCIspCmdStart, 12);
constexpr uint32_t StartMode(uint32_t word) { return word & 0xF; }
constexpr uint32_t StartStreams(uint32_t word) { return word >> 4 & 0xFFF; }

/// CISP_CMD_CONFIG_GET's answer; CISP_CMD_CONFIG_GET_EXT's begins the same.
struct sCIspCmdConfigGet {
  sCIspCmdHeader header;
  uint32_t timestampFrequency;  // of the ISP's time code, in Hz
  uint32_t streams;
  uint32_t reserved8;  // always 8
  uint32_t reserved0;  // always 0
  uint32_t reserved1;  // always 1
};
ASSERT_OFFSET(sCIspCmdConfigGet, streams, 12);
ASSERT_SIZE(sCIspCmdConfigGet, 28);

struct sCIspCmdConfigGetExt {
  sCIspCmdConfigGet config;
  uint32_t lumoInterrupt;  // the motion processor's interrupt into the ISP
  uint8_t reserved[1024];
};
ASSERT_OFFSET(sCIspCmdConfigGetExt, lumoInterrupt, 28);
ASSERT_SIZE(sCIspCmdConfigGetExt, 1056);

/// A u32 argument, and on some commands the answer in its place: CISP_CMD_PRINT_ENABLE (answers
/// the previous flag), CISP_CMD_FRAME_COALESCE_FREQ_SET, CISP_CMD_SET_ISP_RPC_CHECK_CMD,
/// CISP_CMD_RPC_ENABLE, CISP_CMD_TRACE_ENABLE, CISP_CMD_POWER_DEVICE_ON and _OFF,
/// CISP_CMD_IR_RGB_STEREO_DEPTH_ENABLE, CISP_CMD_ISP_CLOCK_SET (the low byte).
struct sCIspCmdWord {
  sCIspCmdHeader header;
  uint32_t value;
};
ASSERT_SIZE(sCIspCmdWord, 12);

/// CISP_CMD_CLOCK_SET, CISP_CMD_SET_ISP_PMU_BASE.
struct sCIspCmdDoubleWord {
  sCIspCmdHeader header;
  uint64_t value;
};
ASSERT_SIZE(sCIspCmdDoubleWord, 16);

/// CISP_CMD_MIRSK2_CLOCK_SET.
struct sCIspCmdClockPair {
  sCIspCmdHeader header;
  uint64_t first;
  uint64_t second;
};
ASSERT_SIZE(sCIspCmdClockPair, 24);

/// CISP_CMD_BUILDINFO's answer: five texts, each ended by a zero within its 32 bytes.
struct sCIspCmdBuildInfo {
  sCIspCmdHeader header;
  char name[32];  // the environment's
  char linkTime[32];
  char release[32];
  char toolChainName[32];
  char toolChainVersion[32];
};
ASSERT_OFFSET(sCIspCmdBuildInfo, linkTime, 40);
ASSERT_OFFSET(sCIspCmdBuildInfo, toolChainVersion, 136);
ASSERT_SIZE(sCIspCmdBuildInfo, 168);

/// CISP_CMD_FW_RUN_MODE.
struct sCIspCmdRunMode {
  sCIspCmdHeader header;
  uint16_t mode;
  uint16_t reserved;
};
ASSERT_OFFSET(sCIspCmdRunMode, mode, 8);
ASSERT_SIZE(sCIspCmdRunMode, 12);

/// CISP_CMD_GET_BES_PARA's answer.
struct PACKED sCIspCmdBesPara {
  sCIspCmdHeader header;
  uint32_t version;
  uint16_t parameter;
  uint8_t count;
  uint8_t reserved;
};
ASSERT_OFFSET(sCIspCmdBesPara, parameter, 12);
ASSERT_OFFSET(sCIspCmdBesPara, count, 14);
ASSERT_SIZE(sCIspCmdBesPara, 16);

/// CISP_CMD_PREVIEW_FRAME_RATE_SET.
struct sCIspCmdPreviewFrameRate {
  sCIspCmdHeader header;
  uint16_t rate;  // 8.8 frames a second
  uint16_t reserved;
  uint32_t bufferPool;  // logged only
};
ASSERT_SIZE(sCIspCmdPreviewFrameRate, 16);

/// CISP_CMD_PLATFORM_INFO's answer.
struct sCIspCmdPlatformInfo {
  sCIspCmdHeader header;
  uint32_t platform;
  uint32_t revision;
  uint8_t reserved[32];
};
ASSERT_SIZE(sCIspCmdPlatformInfo, 48);

/// A descriptor of CISP_CMD_ENRIK_CTRL_SET: where to leave a request and how to ring for it.
struct PACKED sCIspEnrikControlDescriptor {
  uint64_t scratchRegister;
  uint64_t interruptRegister;
  uint32_t interruptBit;
};
ASSERT_SIZE(sCIspEnrikControlDescriptor, 20);

struct PACKED sCIspCmdEnrikControl {
  sCIspCmdHeader header;
  sCIspEnrikControlDescriptor clock;
  sCIspEnrikControlDescriptor bandwidth;
};
ASSERT_OFFSET(sCIspCmdEnrikControl, bandwidth, 28);
ASSERT_SIZE(sCIspCmdEnrikControl, 48);

/// CISP_CMD_STATS_MASTER_SET.
struct sCIspCmdStatsMaster {
  sCIspCmdHeader header;
  uint32_t stream;
  uint32_t mode;
};
ASSERT_SIZE(sCIspCmdStatsMaster, 16);

/// CISP_CMD_IPC_ENDPOINT_SET and _UNSET: the rings that the neural engine shares with the ISP.
struct sCIspCmdIpcEndpoint {
  sCIspCmdHeader header;
  uint32_t endpoint;
  uint32_t readRing;
  uint32_t readLength;
  uint32_t writeRing;
  uint32_t writeLength;
  uint32_t notifierRegister;
  uint32_t notifierValue;
};
ASSERT_OFFSET(sCIspCmdIpcEndpoint, notifierValue, 32);
ASSERT_SIZE(sCIspCmdIpcEndpoint, 36);

/// CISP_CMD_CH_MC_LUMO_ISP_ENDPOINT_INFO_SET: one endpoint of the motion link, its rings and the
/// always-on processor's doorbell.
struct sCIspCmdLumoEndpoint {
  sCIspCmdHeader header;
  uint32_t endpoint;  // 0 motion data, 1 control, 2 Drusa
  uint32_t reserved[2];
  uint32_t readRing;
  uint32_t readLength;
  uint32_t writeRing;
  uint32_t writeLength;
  uint32_t notifierRegister;
  uint32_t notifierValue;
};
ASSERT_OFFSET(sCIspCmdLumoEndpoint, readRing, 20);
ASSERT_OFFSET(sCIspCmdLumoEndpoint, notifierValue, 40);
ASSERT_SIZE(sCIspCmdLumoEndpoint, 44);

/// CISP_CMD_CH_MC_ACCELERATE_SET: a time stamp and x, y, z in 16.16 fixed point.
struct __attribute__((packed)) sCIspCmdMotionAccelerate {
  sCIspCmdHeader header;
  uint64_t timeStamp;
  int32_t x;
  int32_t y;
  int32_t z;
};
ASSERT_SIZE(sCIspCmdMotionAccelerate, 28);

/// CISP_CMD_CH_MC_DATARATE_SET and _GET: the always-on processor's motion data rate.
struct sCIspCmdMotionRate {
  sCIspCmdHeader header;
  uint32_t rate;
};
ASSERT_SIZE(sCIspCmdMotionRate, 12);

/// CISP_CMD_SPMI_READ and _WRITE. Addresses and data go on the bus most significant byte first;
/// a read answers left-aligned, its first byte in bits 31-24.
struct sCIspCmdSpmi {
  sCIspCmdHeader header;
  uint16_t bus;
  uint8_t slave;
  uint8_t reserved0;
  uint16_t address;
  uint8_t addressLength;  // at most 2
  uint8_t reserved1;
  uint32_t data;
  uint8_t dataLength;  // at most 4
  uint8_t reserved2[3];
  uint32_t result;  // the controller's; 1 when there is none or the lengths do not fit
};
ASSERT_OFFSET(sCIspCmdSpmi, address, 12);
ASSERT_OFFSET(sCIspCmdSpmi, addressLength, 14);
ASSERT_OFFSET(sCIspCmdSpmi, data, 16);
ASSERT_OFFSET(sCIspCmdSpmi, dataLength, 20);
ASSERT_OFFSET(sCIspCmdSpmi, result, 24);
ASSERT_SIZE(sCIspCmdSpmi, 28);

/// CISP_CMD_SET_ISP_SPMI_BASE; printed only.
struct PACKED sCIspCmdSpmiBase {
  sCIspCmdHeader header;
  uint64_t configurationBase;
  uint32_t reserved0;
  uint8_t buses;
  uint8_t reserved1[3];
  uint64_t busBase[1];  // `buses` of them
};
ASSERT_OFFSET(sCIspCmdSpmiBase, buses, 20);
ASSERT_OFFSET(sCIspCmdSpmiBase, busBase, 24);

/// CISP_CMD_SET_DSID_CLR_REG_BASE.
struct sCIspCmdDsidClear {
  sCIspCmdHeader header;
  uint32_t words[4];
  uint8_t reserved[16];
};
ASSERT_SIZE(sCIspCmdDsidClear, 40);

/// A group of CISP_CMD_MULTICAM_SESSION_CREATE.
struct sCIspMultiCamGroup {
  uint16_t streams;
  uint16_t streamMask;
  uint32_t syncType;
};
ASSERT_SIZE(sCIspMultiCamGroup, 8);

struct sCIspCmdMultiCamSessionCreate {
  static constexpr uint32_t kMaxGroups = 3;
  static constexpr uint32_t kStreams = 6;

  sCIspCmdHeader header;
  uint16_t streams;
  uint16_t streamMask;               // bit n: stream n
  uint32_t ownStatistics[kStreams];  // 1: the stream asks for a real-time statistics block
  uint16_t groups;                   // at most 3
  uint16_t reserved;
  sCIspMultiCamGroup group[kMaxGroups];
};
ASSERT_OFFSET(sCIspCmdMultiCamSessionCreate, ownStatistics, 12);
ASSERT_OFFSET(sCIspCmdMultiCamSessionCreate, groups, 36);
ASSERT_OFFSET(sCIspCmdMultiCamSessionCreate, group, 40);
ASSERT_SIZE(sCIspCmdMultiCamSessionCreate, 64);

/// An entry of CISP_CMD_MULTICAM_ZOOM; zooms in 1/1024.
struct sCIspMultiCamZoomEntry {
  uint16_t stream;
  uint16_t backEndZoom;
  uint16_t auxiliaryZoom;
  uint16_t yccZoom;
};
ASSERT_SIZE(sCIspMultiCamZoomEntry, 8);

struct PACKED sCIspCmdMultiCamZoom {
  static constexpr uint32_t kMaxEntries = 6;

  sCIspCmdHeader header;
  uint16_t entries;
  sCIspMultiCamZoomEntry entry[kMaxEntries];
};
ASSERT_OFFSET(sCIspCmdMultiCamZoom, entry, 10);
ASSERT_SIZE(sCIspCmdMultiCamZoom, 58);

}  // namespace irisk
