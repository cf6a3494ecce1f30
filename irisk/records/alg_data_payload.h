// The payload of a flow's algorithm-data message: one per engine run, posted to algorithm control
// as the frame's statistics (or with the dropped count set when the engine did not process it).
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sFlowAlgDataPayload {
  uint32_t frameNumber;
  uint32_t reserved0;
  uint32_t requestId;    // the engine request slot by which algorithm control finds the frame
  uint8_t droppedCount;  // non-zero: the engine did not process the frame
  uint8_t reserved1[3];
  uint32_t multiPassMode;
  uint32_t multiStepMode;
  uint8_t passIndex;
  uint8_t stepIndex;
  uint16_t reserved2;
  // Two words of the run's algorithm-data block; placed here by this record.
  uint32_t algDataWords[2];
  uint32_t reserved3;
};
ASSERT_OFFSET(sFlowAlgDataPayload, requestId, 8);
ASSERT_OFFSET(sFlowAlgDataPayload, droppedCount, 12);
ASSERT_OFFSET(sFlowAlgDataPayload, multiPassMode, 16);
ASSERT_OFFSET(sFlowAlgDataPayload, multiStepMode, 20);
ASSERT_OFFSET(sFlowAlgDataPayload, passIndex, 24);
ASSERT_OFFSET(sFlowAlgDataPayload, stepIndex, 25);
ASSERT_SIZE(sFlowAlgDataPayload, 40);  // a buffers message's extra data

}  // namespace irisk
