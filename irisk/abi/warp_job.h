// What the host gives a picture-tile warp job: the compression settings of its input and output
// pictures, the tile table with its warp matrices, and where the compressed output's final tile
// offsets go back. The firmware checks every offset and count against the buffer that holds it.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// One plane of a compressed picture.
struct sCIspCompressPlane {
  uint8_t reserved0[2];
  uint8_t headerMode;
  uint8_t reserved1;
  uint32_t planeOffset;  // bytes from the plane's address to its payload
  uint32_t stride;
  uint32_t bufferParameter;
  uint32_t headerOffset;  // bytes from the plane's address to its headers
  uint32_t headerParameter;
  uint8_t headerFlag;
  uint8_t reserved2[7];
};
ASSERT_OFFSET(sCIspCompressPlane, planeOffset, 4);
ASSERT_OFFSET(sCIspCompressPlane, headerFlag, 24);
ASSERT_SIZE(sCIspCompressPlane, 32);

struct sCIspCompressDescriptor {
  sCIspCompressPlane luma;
  sCIspCompressPlane chroma;
  uint8_t reserved[1984];
};
ASSERT_SIZE(sCIspCompressDescriptor, 2048);

struct sCIspCmdChGeneralProcessCompressConfig {
  uint8_t reserved0[12];
  uint16_t reserved1;
  uint8_t inputCompressed;
  uint8_t outputCompressed;
  uint32_t reserved2;
  sCIspCompressDescriptor input;
  sCIspCompressDescriptor output;
};
ASSERT_OFFSET(sCIspCmdChGeneralProcessCompressConfig, inputCompressed, 14);
ASSERT_OFFSET(sCIspCmdChGeneralProcessCompressConfig, input, 20);
ASSERT_OFFSET(sCIspCmdChGeneralProcessCompressConfig, output, 2068);
ASSERT_SIZE(sCIspCmdChGeneralProcessCompressConfig, 4116);

/// A job's update of the settings: it replaces them from their byte 12 on.
inline constexpr uint32_t kCompressUpdateBytes = 4104;
inline constexpr uint32_t kCompressUpdateAt = 12;

struct sCBesWarpTile {
  uint16_t inputX, inputY, inputWidth, inputHeight;
  uint16_t outputX, outputY, outputWidth, outputHeight;
  uint16_t matrixCount;  // of the table's matrices, after those of the tiles before
  uint16_t blockSize;    // lines per warp strip
};
ASSERT_SIZE(sCBesWarpTile, 20);

inline constexpr uint32_t kBesWarpTiles = 32;
inline constexpr uint32_t kBesWarpMatrixFloats = 9;

struct _sCBesWarpPicTileInfo {
  uint8_t tileCount;  // at most kBesWarpTiles
  uint8_t passMode;   // 0: two passes allowed
  uint8_t inputKind;
  uint8_t outputFormat;
  sCBesWarpTile tiles[kBesWarpTiles];
  // Then the warp matrices, nine floats each, to the end of the buffer.
};
ASSERT_OFFSET(_sCBesWarpPicTileInfo, tiles, 4);
ASSERT_SIZE(_sCBesWarpPicTileInfo, 644);

struct sCIspGeneralProcessOutputCompressedSize {
  uint32_t lumaTileOffset;
  uint32_t chromaTileOffset;
};
ASSERT_SIZE(sCIspGeneralProcessOutputCompressedSize, 8);

/// The job descriptor (the warp job's third buffer).
struct sCIspBesWarpJobDescriptor {
  uint32_t reserved0;
  uint32_t version;
  uint32_t reserved1[2];
  uint32_t tileTable;  // offset of the tile table, 0 for none
  uint32_t reserved2;
  uint32_t compressUpdate;  // offset of a settings update, 0 for none; from version 5
};
ASSERT_OFFSET(sCIspBesWarpJobDescriptor, tileTable, 16);
ASSERT_OFFSET(sCIspBesWarpJobDescriptor, compressUpdate, 24);

/// The output-size buffer (the fifth): where the compressed sizes go.
struct sCIspBesWarpSizeBuffer {
  uint32_t reserved[2];
  uint32_t compressedSize;  // offset of the record, 0 for none
};
ASSERT_OFFSET(sCIspBesWarpSizeBuffer, compressedSize, 8);

}  // namespace irisk
