// The faces of a frame as the face-detection output hands them to the exposure and tone-mapping
// filters: one descriptor, then one record per face.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sCIspFDProcDescr {
  uint32_t reserved0;
  uint32_t nodeValue;     // the face record's frame number
  uint32_t nodeStamp[2];  // its time stamp, low half first
  uint32_t width;         // the processing window's size of kind 1
  uint32_t height;
  int32_t faceCount;
  uint32_t reserved1;
  int32_t largest;  // the record of the largest face; -1 for none
  uint32_t reserved2[3];
  uint32_t faceSize;  // the infrared filter's: the size of the face it took, else 0
};
ASSERT_OFFSET(sCIspFDProcDescr, width, 16);
ASSERT_OFFSET(sCIspFDProcDescr, height, 20);
ASSERT_OFFSET(sCIspFDProcDescr, faceCount, 24);
ASSERT_OFFSET(sCIspFDProcDescr, largest, 32);
ASSERT_OFFSET(sCIspFDProcDescr, faceSize, 48);
ASSERT_SIZE(sCIspFDProcDescr, 52);

struct sCIspFDProcFaceDescr {
  int32_t x;  // pixels of the processing window's domain 4
  int32_t y;
  uint32_t width;
  uint32_t height;
  uint16_t presence;
  uint16_t reserved0;
  uint32_t attribute;
  uint32_t identifier;
  uint8_t reserved1[76];
};
ASSERT_OFFSET(sCIspFDProcFaceDescr, presence, 16);
ASSERT_OFFSET(sCIspFDProcFaceDescr, attribute, 20);
ASSERT_SIZE(sCIspFDProcFaceDescr, 104);

}  // namespace irisk
