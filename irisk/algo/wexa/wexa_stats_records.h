// The records that the statistics processing writes into the buffers it hands to the consumers:
// the head of the histogram-and-thumbnail (HITH) buffer, the trailer of a defective-pixel buffer,
// the header of a face-detection buffer, and the parts of the host's metadata that it fills (the
// miscellaneous words, the B-histogram region and the AFE region's offset table).
//
// The consumers read these by offset, so every field's place is asserted. Addresses are the
// buffers' own, as 64-bit numbers.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The statistics message's buffers, in the order of its payload.
enum eWexaStatBuffer : unsigned {
  kWexaStatHith = 0,
  kWexaStatAfeA0 = 1,
  kWexaStatDpc0 = 2,
  kWexaStatAfeA1 = 3,
  kWexaStatAfeB0 = 4,
  kWexaStatDpc1 = 5,
  kWexaStatAfeB1 = 6,
  kWexaStatFe0 = 7,
  kWexaStatFe1 = 8,
  kWexaStatFd = 9,
  kWexaStatReleasedOnly = 10,  // four buffers that are only released
  kWexaStatRetained = 14,      // kept by the channel for the multi-step kinds 2, 3 and 5
  kWexaStatBuffers = 15,
};

/// The head of a HITH buffer.
struct sWexaHithRecord {
  uint32_t windowSize;  // width << 16 | height
  uint16_t layerOn[6];
  uint16_t factorH;
  uint16_t factorV;
  uint32_t layerCount;
  uint32_t secondWindowSize;
  int16_t summaryPresent;
  int16_t constant64;  // 64
  int16_t values[4];
  uint32_t constantWord;  // 0x60008
  uint8_t value8;
  uint8_t reserved0;
  int16_t option;
  uint32_t imageSize;
  uint32_t reserved1;
  uint64_t layerData;
  uint32_t layerDataOffset;
  uint32_t layerDataSize;
  uint64_t summary;
  uint32_t summaryOffset;
  uint32_t summarySize;  // 6144
  uint64_t histogram;
  uint32_t histogramOffset;
  uint32_t optionWord;  // option << 12
};
ASSERT_OFFSET(sWexaHithRecord, layerOn, 4);
ASSERT_OFFSET(sWexaHithRecord, factorH, 16);
ASSERT_OFFSET(sWexaHithRecord, layerCount, 20);
ASSERT_OFFSET(sWexaHithRecord, secondWindowSize, 24);
ASSERT_OFFSET(sWexaHithRecord, summaryPresent, 28);
ASSERT_OFFSET(sWexaHithRecord, constant64, 30);
ASSERT_OFFSET(sWexaHithRecord, values, 32);
ASSERT_OFFSET(sWexaHithRecord, constantWord, 40);
ASSERT_OFFSET(sWexaHithRecord, value8, 44);
ASSERT_OFFSET(sWexaHithRecord, option, 46);
ASSERT_OFFSET(sWexaHithRecord, imageSize, 48);
ASSERT_OFFSET(sWexaHithRecord, layerData, 56);
ASSERT_OFFSET(sWexaHithRecord, layerDataOffset, 64);
ASSERT_OFFSET(sWexaHithRecord, layerDataSize, 68);
ASSERT_OFFSET(sWexaHithRecord, summary, 72);
ASSERT_OFFSET(sWexaHithRecord, summaryOffset, 80);
ASSERT_OFFSET(sWexaHithRecord, summarySize, 84);
ASSERT_OFFSET(sWexaHithRecord, histogram, 88);
ASSERT_OFFSET(sWexaHithRecord, histogramOffset, 96);
ASSERT_OFFSET(sWexaHithRecord, optionWord, 100);
ASSERT_SIZE(sWexaHithRecord, 104);

inline constexpr uint32_t kWexaHithSummaryBytes = 6144;
inline constexpr uint32_t kWexaHithLayerCopyLimit = 9216;  // of the host's HITH data copy
inline constexpr uint32_t kWexaHistogramWords = 1024;

/// What follows the 16,384 bytes of defect data in a defective-pixel buffer.
struct sWexaDpcTrailer {
  int16_t inputWidth;
  int16_t inputHeight;
  int16_t frameValues[2];
  uint32_t frameWords[3];
  int16_t frameHalves[4];
  uint8_t reserved0[4];
  uint32_t defectCount;  // the engine's count, at most the channel's maximum
  uint8_t frameBytes[8];
  int16_t frameValue;
  uint8_t frameByte;
  uint8_t eitherSwitch;
  uint8_t zero;
  uint8_t reserved1;
  int16_t frameValue2;
  uint32_t frameWords2[2];
};
ASSERT_OFFSET(sWexaDpcTrailer, frameValues, 4);
ASSERT_OFFSET(sWexaDpcTrailer, frameWords, 8);
ASSERT_OFFSET(sWexaDpcTrailer, frameHalves, 20);
ASSERT_OFFSET(sWexaDpcTrailer, defectCount, 32);
ASSERT_OFFSET(sWexaDpcTrailer, frameBytes, 36);
ASSERT_OFFSET(sWexaDpcTrailer, frameValue, 44);
ASSERT_OFFSET(sWexaDpcTrailer, frameByte, 46);
ASSERT_OFFSET(sWexaDpcTrailer, eitherSwitch, 47);
ASSERT_OFFSET(sWexaDpcTrailer, zero, 48);
ASSERT_OFFSET(sWexaDpcTrailer, frameValue2, 50);
ASSERT_OFFSET(sWexaDpcTrailer, frameWords2, 52);
ASSERT_SIZE(sWexaDpcTrailer, 60);

inline constexpr uint32_t kWexaDpcDataBytes = 16384;
inline constexpr uint32_t kWexaDpcBufferBytes = kWexaDpcDataBytes + sizeof(sWexaDpcTrailer);
/// The defects of 32 bits each that the engine's data area holds: a count beyond it would send
/// the consumer past the data into the trailer.
inline constexpr uint32_t kWexaDpcMaxDefects = kWexaDpcDataBytes / 4;

/// The head of a face-detection buffer.
struct sWexaFdHeader {
  uint32_t flowChannel;
  uint32_t frameNumber;
  uint64_t timestamp;
  uint8_t reserved0[4];
  uint16_t inputSize[2];
  uint16_t cropParameter;
  uint8_t reserved1[2];
  uint32_t fvar;  // the face-detection driver's GetFVAR
  uint8_t reserved2[16];
  uint16_t mapSize[2];
  uint32_t secondMapSize[2];
  uint32_t preMapSize;
  uint16_t cropOrigin[2];
  uint32_t cropWord;
  uint8_t halfWidth;
  uint8_t reserved3;
  uint16_t scale;  // the metadata's float, truncated
  uint8_t zero;
  uint8_t reserved4[3];
  uint64_t image[6];
  uint64_t result;
  uint64_t zero2[2];
  uint64_t extra;
};
ASSERT_OFFSET(sWexaFdHeader, timestamp, 8);
ASSERT_OFFSET(sWexaFdHeader, inputSize, 20);
ASSERT_OFFSET(sWexaFdHeader, cropParameter, 24);
ASSERT_OFFSET(sWexaFdHeader, fvar, 28);
ASSERT_OFFSET(sWexaFdHeader, mapSize, 48);
ASSERT_OFFSET(sWexaFdHeader, secondMapSize, 52);
ASSERT_OFFSET(sWexaFdHeader, preMapSize, 60);
ASSERT_OFFSET(sWexaFdHeader, cropOrigin, 64);
ASSERT_OFFSET(sWexaFdHeader, cropWord, 68);
ASSERT_OFFSET(sWexaFdHeader, halfWidth, 72);
ASSERT_OFFSET(sWexaFdHeader, scale, 74);
ASSERT_OFFSET(sWexaFdHeader, zero, 76);
ASSERT_OFFSET(sWexaFdHeader, image, 80);
ASSERT_OFFSET(sWexaFdHeader, result, 128);
ASSERT_OFFSET(sWexaFdHeader, zero2, 136);
ASSERT_OFFSET(sWexaFdHeader, extra, 152);
ASSERT_SIZE(sWexaFdHeader, 160);

inline constexpr uint32_t kWexaFdPayloadExtra = 192;

/// Words of the host's miscellaneous region.
namespace wexa_misc {
inline constexpr unsigned kHistogramTag = 2;  // 0x01000101 once the RGB histogram is placed
inline constexpr uint32_t kHistogramTagValue = 0x01000101;
inline constexpr unsigned kHistogram = 3;           // 1024 words
inline constexpr unsigned kCompressedSizes = 1060;  // six words
inline constexpr unsigned kHdrScore = 1067;         // float
inline constexpr unsigned kHdrShadowScore = 1068;
inline constexpr unsigned kWords = 1069;
inline constexpr uint32_t kMotionDoneOffset = 4116;  // bytes; a 16-bit flag
}  // namespace wexa_misc

/// The head of the host's B-histogram region; 256 bins follow it.
struct sWexaBHistHeader {
  uint32_t tag;  // 0x01000001
  uint16_t startX;
  uint16_t startY;
  uint16_t endX;
  uint16_t endY;
};
ASSERT_SIZE(sWexaBHistHeader, 12);
inline constexpr uint32_t kWexaBHistTag = 0x01000001;
inline constexpr unsigned kWexaBHistBins = 256;

/// The AFE region of the host's metadata: word pairs (offset, length) of A0, B0, A1 and B1, and
/// where the copies begin.
inline constexpr unsigned kWexaAfeOffsetWords[4] = {4096, 4164, 8328, 8396};
inline constexpr uint32_t kWexaAfeDataStart = 33856;

}  // namespace irisk
