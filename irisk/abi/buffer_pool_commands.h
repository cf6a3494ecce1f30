// What the host and the controller exchange about a channel's buffer pools and outputs: which pools
// a channel needs, the layout of the buffers that the host will lend to one of them, the geometry
// of a back-end output, and the plane arithmetic of an output format.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

inline constexpr uint32_t kBufferPoolInfoEntries = 31;  // the most that a reply can carry
inline constexpr uint32_t kBufferPoolPlanes = 4;

/// One pool that the channel needs.
struct sCIspBufferPoolInfoEntry {
  uint16_t hostType;
  uint16_t poolId;  // channel x 32 + kind
  uint16_t alignment;
  uint16_t granularity;
  uint32_t size;  // bytes; 0: the host chooses
  uint32_t constant;
};
ASSERT_OFFSET(sCIspBufferPoolInfoEntry, size, 8);
ASSERT_SIZE(sCIspBufferPoolInfoEntry, 16);

/// CISP_CMD_CH_BUFFER_POOL_CONFIG_GET.
struct sCIspCmdChBufferPoolInfoGet {
  sCIspCmdChHeader header;
  uint32_t count;  // in: the entries that the host has room for; out: the entries written
  sCIspBufferPoolInfoEntry entries[kBufferPoolInfoEntries];
};
ASSERT_OFFSET(sCIspCmdChBufferPoolInfoGet, count, 12);
ASSERT_OFFSET(sCIspCmdChBufferPoolInfoGet, entries, 16);
ASSERT_SIZE(sCIspCmdChBufferPoolInfoGet, 512);

/// A plane of a pool's buffers, uncompressed.
struct sCIspBufferPlane {
  uint32_t size;
  uint32_t stride;
  uint32_t reserved[6];
};
ASSERT_SIZE(sCIspBufferPlane, 32);

/// The same plane compressed: the buffer is the three sizes together, and the eight values, in
/// order, are the compression settings that the pool keeps for its users.
struct sCIspBufferPlaneCompressed {
  uint16_t format;
  uint16_t tileMode;
  uint32_t headerSize;
  uint32_t stride;
  uint32_t payloadSize;
  uint32_t payloadStride;
  uint32_t metaSize;
  uint32_t metaStride;
  uint32_t reserved;
};
ASSERT_OFFSET(sCIspBufferPlaneCompressed, headerSize, 4);
ASSERT_OFFSET(sCIspBufferPlaneCompressed, payloadSize, 12);
ASSERT_OFFSET(sCIspBufferPlaneCompressed, metaSize, 20);
ASSERT_SIZE(sCIspBufferPlaneCompressed, 32);

union uCIspBufferPlane {
  sCIspBufferPlane plain;
  sCIspBufferPlaneCompressed compressed;
};
ASSERT_SIZE(uCIspBufferPlane, 32);

enum eCIspCompressType : uint32_t {
  CISP_COMPRESS_TYPE_NONCOMP = 0,
  CISP_COMPRESS_TYPE_COMP = 1,
};

/// CISP_CMD_CH_BUFFER_POOL_CONFIG_SET.
struct sCIspCmdChBufferPoolInfoSet {
  sCIspCmdChHeader header;
  uint16_t kind;  // a pool kind, below 30
  uint16_t reserved0;
  uCIspBufferPlane planes[kBufferPoolPlanes];
  uint32_t alignment;  // of every plane
  uint16_t planeCount;
  uint16_t reserved1;
  uint32_t compressionType;  // an eCIspCompressType
};
ASSERT_OFFSET(sCIspCmdChBufferPoolInfoSet, kind, 12);
ASSERT_OFFSET(sCIspCmdChBufferPoolInfoSet, planes, 16);
ASSERT_OFFSET(sCIspCmdChBufferPoolInfoSet, alignment, 144);
ASSERT_OFFSET(sCIspCmdChBufferPoolInfoSet, planeCount, 148);
ASSERT_OFFSET(sCIspCmdChBufferPoolInfoSet, compressionType, 152);
ASSERT_SIZE(sCIspCmdChBufferPoolInfoSet, 156);

/// CISP_CMD_CH_OUTPUT_CONFIG_SET (output 0), CISP_CMD_CH_OUTPUT_CONFIG_SCL1_SET (output 1) and
/// CISP_CMD_CH_CAPTURE_OUTPUT_CONFIG_SET (output 2).
struct sCIspCmdChOutputConfigSet {
  sCIspCmdChHeader header;
  uint32_t width;
  uint32_t height;
  uint32_t colourRange;  // outputs 0 and 1 share it
  uint32_t format;
  uint32_t strides[3];  // per plane
  uint32_t paddingRows;
  uint32_t bufferHeight;
  uint8_t compression;
  uint8_t reserved[3];
  uint32_t spare;  // stored only
};
ASSERT_OFFSET(sCIspCmdChOutputConfigSet, width, 12);
ASSERT_OFFSET(sCIspCmdChOutputConfigSet, strides, 28);
ASSERT_OFFSET(sCIspCmdChOutputConfigSet, paddingRows, 40);
ASSERT_OFFSET(sCIspCmdChOutputConfigSet, bufferHeight, 44);
ASSERT_OFFSET(sCIspCmdChOutputConfigSet, compression, 48);
ASSERT_OFFSET(sCIspCmdChOutputConfigSet, spare, 52);
ASSERT_SIZE(sCIspCmdChOutputConfigSet, 56);

/// The sample arithmetic of an output format, for the sensor's size.
struct sCIspCmdOutputBufferInfoGet {
  sCIspCmdChHeader header;
  uint32_t format;  // in
  uint16_t horizontalDivisor;
  uint16_t verticalDivisor;
  uint16_t bytesPerSample;
  uint16_t width;
  uint16_t height;
  uint16_t reserved;
  uint32_t alignment;
};
ASSERT_OFFSET(sCIspCmdOutputBufferInfoGet, format, 12);
ASSERT_OFFSET(sCIspCmdOutputBufferInfoGet, horizontalDivisor, 16);
ASSERT_OFFSET(sCIspCmdOutputBufferInfoGet, width, 22);
ASSERT_OFFSET(sCIspCmdOutputBufferInfoGet, height, 24);
ASSERT_OFFSET(sCIspCmdOutputBufferInfoGet, alignment, 28);
ASSERT_SIZE(sCIspCmdOutputBufferInfoGet, 32);

/// CISP_CMD_CH_FACE_DETECTION_CONFIG_GET.
struct sCIspCmdChFaceDetectionConfigGet {
  sCIspCmdChHeader header;
  uint32_t state;  // 0 disabled, 1 enabled, 2 started
  uint32_t maxFaces;
  uint32_t faceLimit;
  uint32_t bufferSize;  // of a face-detection result, in whole cache lines
};
ASSERT_OFFSET(sCIspCmdChFaceDetectionConfigGet, state, 12);
ASSERT_OFFSET(sCIspCmdChFaceDetectionConfigGet, bufferSize, 24);
ASSERT_SIZE(sCIspCmdChFaceDetectionConfigGet, 28);

/// The head of CISP_CMD_CH_FACE_DETECTION_CONFIG_SET; the command's handler reads what follows.
struct sCIspCmdChFaceDetectionConfigSet {
  sCIspCmdChHeader header;
  uint32_t faceLimit;
};
ASSERT_OFFSET(sCIspCmdChFaceDetectionConfigSet, faceLimit, 12);
ASSERT_SIZE(sCIspCmdChFaceDetectionConfigSet, 16);

/// A set file: two words for the capture filter, then embedded channel commands, each a u32
/// length and that many bytes of a command message.
struct sCIspSetFileHeader {
  uint32_t wordA;
  uint32_t wordB;
  uint32_t reserved[2];
  uint32_t count;
};
ASSERT_OFFSET(sCIspSetFileHeader, count, 16);
ASSERT_SIZE(sCIspSetFileHeader, 20);

}  // namespace irisk
