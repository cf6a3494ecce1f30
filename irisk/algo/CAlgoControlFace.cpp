// The master camera's face-detection result, converted for another camera of the synchronised
// group: each face is mapped through the field-of-view factor between the two cameras and placed in
// the slave's pixels, and the faces go to the region-of-interest service as the slave's.
#include <algorithm>
#include <cstring>

#include "base/layout.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"

// Faces are copied with memcpy at a stride of sizeof(sFaceRecord), so a change of size would
// misread each face after the first.
static_assert(irisk::kFDFaceRecordBytes == 104);

namespace irisk {
namespace {

/// One face of a result: three boxes in thousandths, the detector's fields, and, in a slave
/// result, the boxes in the slave's output pixels.
struct sFaceRecord {
  sCIspRectNormalized box[3];  // the face and its two further boxes
  uint8_t primary;
  uint8_t reserved0;
  uint16_t value;
  uint32_t values[7];
  sBTRect pixels[3];
};
// The offsets add up as 3 boxes of 8 bytes = 24, 4 bytes of fields = 28, 7 words = 56, and 3 pixel
// rectangles of 16 bytes = 104.
ASSERT_OFFSET(sFaceRecord, primary, 24);
ASSERT_OFFSET(sFaceRecord, values, 28);
ASSERT_OFFSET(sFaceRecord, pixels, 56);
ASSERT_SIZE(sFaceRecord, kFDFaceRecordBytes);

/// The 13 header words of a result.
struct sFaceHeader {
  uint32_t word[kFDHeaderWords];
};
constexpr unsigned kFaceCountWord = 6;

}  // namespace

// The factors are read from the slave's descriptor. Between cameras 1 and 4 two factors are
// multiplied, the second being the one used when camera 0 is the master: 4 to 1 is f(1, 3) * f(1,
// 1), and 0 to 1 is f(1, 1). Order matters, since 1 to 4 uses other factors than 4 to 1.
float CAlgoControl::FovScale(uint64_t master, uint64_t slave) const {
  auto f = [this](uint64_t channel, unsigned i) {
    return channel < channelCount_ ? descriptors_[channel].fovScale[i] : 0.0f;
  };
  if (master == slave && (master == 0 || master == 1 || master == 4)) {
    return 1.0f;
  }
  if (master == 4 && slave == 1)
    return f(1, 3) * f(1, 1);
  if (master == 4 && slave == 0)
    return f(0, 3);
  if (master == 1 && slave == 4)
    return f(4, 0) * f(4, 2);
  if (master == 1 && slave == 0)
    return f(0, 0);
  if (master == 0 && slave == 4)
    return f(4, 2);
  if (master == 0 && slave == 1)
    return f(1, 1);
  // A pair without a factor, such as 2 and 3, gives 0.
  return 0.0f;
}

void CAlgoControl::GenerateSlaveFDResult(uint64_t master, uint64_t slave, vrm::CBuffer* result,
                                         vrm::CBuffer* slaveBuffer,
                                         const sAlgoControlFDPayload* payload,
                                         sAlgoControlFDPayload* slavePayload) {
  const uint64_t bytes = result != nullptr && result->PlaneCount() != 0 ? result->Size() : 0;
  // A result too short for its header area ends the call before slavePayload, the region node or
  // the slave's buffer is written.
  if (bytes < kFDFacesOffset || slave >= channelCount_) {
    return;
  }
  const auto* data = result->Data<const uint8_t>();
  sFaceHeader in = {};
  std::memcpy(&in, data, sizeof(in));
  const float k = FovScale(master, slave);
  CProcWindowService* windows = CProcWindowService::instance;
  const uint32_t frame = in.word[1];
  sRectSize size1 = {};
  sRectSize size0 = {};
  // Without the window service both sizes stay 0, and so do the pixel rectangles computed from
  // them.
  if (windows != nullptr) {
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(slave), PROC_WINDOW_SIZE_FSCL_OUTPUT,
                                     &size1, frame);
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(slave), PROC_WINDOW_SIZE_SENSOR, &size0,
                                     frame);
  }
  sFaceHeader out = {};
  // Words 0 to 3 pass through unchanged; word 1 is the frame number and words 2 and 3 the time
  // stamp. The size words are replaced by the slave's, and the face count is filled in after the
  // loop.
  std::memcpy(out.word, in.word, 4 * sizeof(uint32_t));
  out.word[4] = size1.width;
  out.word[5] = size1.height;
  out.word[7] = in.word[7];
  out.word[8] = UINT32_MAX;
  out.word[9] = in.word[9];
  out.word[10] = in.word[10];
  out.word[11] = in.word[11];
  *slavePayload = {};
  slavePayload->word[0] = payload->word[0];
  slavePayload->word[1] = size1.width;
  slavePayload->word[2] = size1.height;

  // The node and the face records are members that are reused by each call, so two calls must not
  // overlap.
  _sROIInfoNode* roi = slaveFaceRoi_;
  *roi = {};
  roi->ownerChannel = static_cast<uint32_t>(master);
  roi->channel = static_cast<uint32_t>(slave);
  roi->timeStamp = uint64_t{in.word[3]} << 32 | in.word[2];
  roi->frameNumber = frame;
  roi->selectedItem = -1;
  auto* faces = static_cast<sFaceRecord*>(slaveFaceRecords_);
  const uint64_t available = (bytes - kFDFacesOffset) / sizeof(sFaceRecord);
  // The count in the header is not relied on alone: it is capped by the whole records that fit in
  // the buffer. With 250 bytes after the header area, 2 records are read even if the header says
  // 5.
  const uint64_t count = std::min<uint64_t>({in.word[kFaceCountWord], available, kFDMaxFaces * 4});
  uint32_t taken = 0;
  uint32_t largest = 0;
  // More candidates may be read than are kept, because a dropped face does not use up one of the
  // kFDMaxFaces places.
  for (uint64_t i = 0; i < count && taken < kFDMaxFaces; ++i) {
    sFaceRecord face;
    std::memcpy(&face, data + kFDFacesOffset + i * sizeof(face), sizeof(face));
    sCIspRectNormalized mapped[3] = {};
    CProcWindowService::MapRawNormalizedRect(k, &face.box[0], &mapped[0]);
    // A face left with no width or height after the mapping is dropped before it can be selected
    // or counted.
    if (mapped[0].width == 0 || mapped[0].height == 0) {
      continue;
    }
    const uint32_t area = uint32_t{face.box[0].width} * face.box[0].height;
    // The largest primary face wins, measured in the master's thousandths: 200 by 300 is 60000. On
    // a tie the earlier face stays. The index stored is the place among the kept faces, not i.
    if (face.primary != 0 && area > largest) {
      largest = area;
      roi->selectedItem = static_cast<int32_t>(taken);
    }
    CProcWindowService::MapRawNormalizedRect(k, &face.box[1], &mapped[1]);
    CProcWindowService::MapRawNormalizedRect(k, &face.box[2], &mapped[2]);
    sFaceRecord& record = faces[taken];
    // The whole record is copied first so that the detector's fields carry over; the boxes and
    // pixels are then replaced by the slave's.
    record = face;
    for (unsigned b = 0; b < 3; ++b) {
      // Thousandths become sensor pixels, rounded down: x 250 on a width of 4000 gives 1000.
      // MapAbsoluteRect then takes them on to the SCL0 domain.
      const sBTRect pixels = {mapped[b].x * size0.width / 1000, mapped[b].y * size0.height / 1000,
                              mapped[b].width * size0.width / 1000,
                              mapped[b].height * size0.height / 1000};
      record.box[b] = mapped[b];
      record.pixels[b] = pixels;
      if (windows != nullptr) {
        windows->MapAbsoluteRect(static_cast<uint8_t>(slave), PROC_WINDOW_DOMAIN_SENSOR,
                                 PROC_WINDOW_DOMAIN_SCL0, &pixels, &record.pixels[b], frame, false,
                                 true, true);
      }
    }
    if (roi->itemCount < kROIItems) {
      _sROIItem& item = roi->items[roi->itemCount++];
      item.id = face.primary != 0 ? 2 : 13;
      item.rect = {face.box[0].x / 1000.0f, face.box[0].y / 1000.0f, face.box[0].width / 1000.0f,
                   face.box[0].height / 1000.0f};
      item.score = static_cast<float>(face.value);
      item.isFace = 1;
    }
    ++taken;
  }
  out.word[kFaceCountWord] = taken;
  slavePayload->word[3] = taken;
  descriptors_[slave].faceCount = taken;
  if (CROIService::instance != nullptr) {
    CROIService::instance->AddROI(ROI_INDEX_FD, roi);
  }
  if (slaveBuffer != nullptr && slaveBuffer->PlaneCount() != 0) {
    const uint64_t room = slaveBuffer->Size();
    const uint64_t need = kFDFacesOffset + uint64_t{taken} * sizeof(sFaceRecord);
    // The result is written whole or not at all; in a buffer that is too small neither the data
    // nor the payload size changes.
    if (room >= need) {
      auto* target = slaveBuffer->Data<uint8_t>();
      // Clearing the whole header area leaves no old bytes between the header words and the first
      // face.
      std::memset(target, 0, kFDFacesOffset);
      std::memcpy(target, &out, sizeof(out));
      std::memcpy(target + kFDFacesOffset, faces, taken * sizeof(sFaceRecord));
      slaveBuffer->PayloadSet(static_cast<uint32_t>(need));
    }
  }
}

}  // namespace irisk
