/*
 * Switches a channel's face, attention and depth metadata on through property writes, and later
 * reads the results out of a returned buffer. Reading starts at the shared header in the buffer's
 * first plane, whose table of offsets leads to each section. Every section is checked against the
 * buffer's length before it is loaded, and the sections' own flags then decide whether their
 * contents count.
 */
#include "sim/host/irisk/face_detection.h"

#include <algorithm>
#include <cstring>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_faces.h"

namespace sim {
namespace {

// Channel properties: the capture's switch of one host-metadata section, and the face detector's
// switch that takes every frame.
constexpr uint32_t kSectionSwitchProperty = 0x502;
constexpr uint32_t kAllFramesProperty = 0x1820;

// The payload is eight bytes, the property's number and then its value, each a 32-bit word.
uint16_t PropertyWrite(IriskCommands& commands, uint32_t channel, uint32_t property,
                       uint32_t value) {
  const uint32_t words[] = {property, value};
  std::vector<uint8_t> payload(sizeof words);
  std::memcpy(payload.data(), words, sizeof words);
  return commands.SendChannel(irisk::CISP_CMD_CH_PROPERTY_WRITE, channel, payload, 64).status;
}

/// Where a section lies in a buffer of `length` bytes at `at`: none when the header does not list
/// it or it does not fit.
std::optional<uint64_t> SectionAt(Memory& memory, uint64_t at, uint32_t length, unsigned section,
                                  uint32_t bytes) {
  if (length < sizeof(irisk::sCIspMetaDataShared)) {
    return std::nullopt;
  }
  const auto header = memory.Load<irisk::sCIspMetaDataShared>(at);
  const uint32_t offset = header.sectionOffset[section];
  // The offset is compared with the length first, so that the unsigned subtraction cannot wrap.
  // With a length of 1000 and an offset of 900, a section of 200 bytes is refused, because 100 are
  // left.
  if (header.sectionCount <= section || offset == 0 || offset > length || length - offset < bytes) {
    return std::nullopt;
  }
  return at + offset;
}

}  // namespace

uint16_t FaceDetectionEnable(IriskCommands& commands, uint32_t channel) {
  for (const unsigned section :
       {irisk::kHostMetaFaceDetection, irisk::kHostMetaAttention, irisk::kHostMetaDepth}) {
    // The first refusal ends the sequence and leaves the earlier sections switched. As the
    // switches toggle, sending the whole sequence again would turn those back off.
    if (const uint16_t status = PropertyWrite(commands, channel, kSectionSwitchProperty, section);
        status != irisk::kCIspCmdStatusDone) {
      return status;
    }
  }
  return PropertyWrite(commands, channel, kAllFramesProperty, 1);
}

std::optional<FaceResult> ReadFaceResult(Memory& memory, const IriskStreams::Returned& buffer) {
  if (buffer.planes.empty() || buffer.lengths.empty()) {
    return std::nullopt;
  }
  const uint64_t at = buffer.planes[0];
  const uint32_t length = buffer.lengths[0];
  const std::optional<uint64_t> fd = SectionAt(memory, at, length, irisk::kHostMetaFaceDetection,
                                               sizeof(irisk::sCIspMetaDataSharedFDDCN));
  if (!fd) {
    return std::nullopt;
  }
  const auto section = memory.Load<irisk::sCIspMetaDataSharedFDDCN>(*fd);
  // Both flags are needed: a section that is laid out but lacks either one gives no result, which
  // differs from a result with zero faces.
  if ((section.header & irisk::kFDDCNResultsPresent) == 0 ||
      (section.resultFlags & irisk::kFDDCNResultDone) == 0) {
    return std::nullopt;
  }
  FaceResult result{.frame = memory.Load<irisk::sCIspMetaDataShared>(at).frameCount};
  // The count is read from the buffer, so it is capped at the number of records before it indexes
  // the arrays.
  const uint32_t count = std::min<uint32_t>(section.numFaces, irisk::kHostMetaFaceRecords);
  for (uint32_t n = 0; n < count; ++n) {
    // The summary's box is the detector's until the attention filter refines it; the record
    // keeps the detector's.
    const irisk::sCIspMetaDataSharedFDDCNFace& face = section.faces[n];
    const irisk::sCIspMetaDataSharedFDDCNFaceRecord& record = section.records[n];
    FaceResult::Face found{.box = {record.x, record.y, record.width, record.height},
                           .score = face.score,
                           .distance_mm = face.z,
                           .selected = (face.flags & irisk::kFDDCNFaceSelected) != 0};
    // Without refinement the summary's box is still the detector's, so `refined` stays empty
    // rather than repeating `box`.
    if (record.refined != 0) {
      found.refined = FaceResult::Box{face.x, face.y, face.width, face.height};
    }
    result.faces.push_back(found);
  }
  // Attention is optional: if its section is missing or unwritten, the faces are still returned.
  if (const std::optional<uint64_t> attention =
          SectionAt(memory, at, length, irisk::kHostMetaAttention,
                    sizeof(irisk::sCIspMetaDataSharedAttention))) {
    const auto record = memory.Load<irisk::sCIspMetaDataSharedAttention>(*attention);
    if ((record.flags & irisk::kAttnWritten) != 0) {
      result.attention = FaceResult::Attention{.score = record.attentionScore,
                                               .engagement = record.engagementStatus,
                                               .face_id = record.faceId};
    }
  }
  return result;
}

}  // namespace sim
