// The scene nodes' default configurations as the image carries them, each with its length, which
// the detector and attribute nodes check before they copy a blob into its record. The sources are
// made by design/node_blobs.py.
#pragma once

#include <cstdint>

namespace irisk {

extern const uint8_t kAcDetFaceNodeConfigDefaultRawData[];  // version "8.7.2"
extern const uint32_t kAcDetFaceNodeConfigDefaultRawData_len;
extern const uint8_t kAcODNodeConfigDefaultRawData[];  // version "1.5", not a detector record
extern const uint32_t kAcODNodeConfigDefaultRawData_len;
extern const uint8_t kAcSaliencyNodeConfigDefaultRawData[];  // version "4"
extern const uint32_t kAcSaliencyNodeConfigDefaultRawData_len;
extern const uint8_t kAcAttrNodeConfigDefaultRawData[];  // version "1.7.3"
extern const uint32_t kAcAttrNodeConfigDefaultRawData_len;
extern const uint8_t kAcTrkNodeConfigDefaultRawData[];  // version "3.7"
extern const uint32_t kAcTrkNodeConfigDefaultRawData_len;

}  // namespace irisk
