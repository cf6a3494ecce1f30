// The detection metadata manager on frames laid out by hand: the face it reads, the ROI record it
// publishes, the sections it writes and their check values, and sections that do not lie inside
// the buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/faces/CDcnQeltMetaManager.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {24 * 1024};
// The host sections lie back to back: 1040 + 10032 puts attention at 11072, its 1788 bytes put the
// check table at 12860, and 252 more put section 41 at 13112. The same lengths go into the
// expected check values below, so a changed size has to be changed there too.
constexpr uint32_t kInput = 272;
constexpr uint32_t kFd = 1040;
constexpr uint32_t kAttn = kFd + 10032;
constexpr uint32_t kCrc = kAttn + 1788;
constexpr uint32_t kSection41 = kCrc + 252;

// One frame's pair of buffers with the manager under test. The section pointers lead straight into
// the host buffer, so a test edits the very bytes that the manager reads and writes.
struct Frame {
  Frame() {
    meta = metas.Get(vrm::kNoWait);
    host = hosts.Get(vrm::kNoWait);
    // Both buffers start as zeros; later tests take a field that still reads 0 as proof that the
    // manager did not write it.
    std::memset(meta->Data(), 0, meta->Size());
    std::memset(host->Data(), 0, host->Size());
    sMetaData* m = meta->Data<sMetaData>();
    m->timestamp = 123456;
    // The three frame numbers differ (77 and 78 here, 41 in the host metadata), so that an
    // expectation shows which one the manager used.
    m->frameCount = 77;
    m->detectorFrameNumber = 78;
    m->qeltFlowType = 3;
    auto* h = host->Data<sCIspMetaDataShared>();
    h->frameCount = 41;
    h->sectionOffset[kHostMetaInput] = kInput;
    h->sectionOffset[kHostMetaFaceDetection] = kFd;
    h->sectionOffset[kHostMetaAttention] = kAttn;
    h->sectionOffset[kHostMetaCheckValues] = kCrc;
    h->sectionCount = kHostMetaSections;
    h->sectionOffset[41] = kSection41;  // only its first word is written
    fd = reinterpret_cast<sCIspMetaDataSharedFDDCN*>(host->Data<uint8_t>() + kFd);
    attn = reinterpret_cast<sCIspMetaDataSharedAttention*>(host->Data<uint8_t>() + kAttn);
    crc = reinterpret_cast<sCIspMetaDataSharedCRC*>(host->Data<uint8_t>() + kCrc);
    input = reinterpret_cast<sCIspMetaDataSharedInput*>(host->Data<uint8_t>() + kInput);
  }
  ~Frame() {
    // This body runs before the members are destroyed, so both buffers go back while their pools
    // still exist.
    meta->Release();
    host->Release();
  }
  // Call this once the section offsets are set, and again after changing one. Changes to a
  // section's contents need no second call: tests edit the face count and flags afterwards and the
  // manager sees them.
  void Init() {
    manager.reset();
    manager.initialize(meta, host);
  }
  // Declared first, the rig is constructed before the pools and destroyed after them.
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic metas{"FaceMeta", nullptr, 1, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic hosts{"FaceHost", nullptr, 1, 1, kHostSizes, kAlignments};
  vrm::CBuffer* meta;
  vrm::CBuffer* host;
  sCIspMetaDataSharedFDDCN* fd;
  sCIspMetaDataSharedAttention* attn;
  sCIspMetaDataSharedCRC* crc;
  sCIspMetaDataSharedInput* input;
  CDcnQeltMetaManager manager{nullptr};
};

/// Three faces, of which only summary 2 is the frame's.
void ThreeFaces(sCIspMetaDataSharedFDDCN* fd) {
  fd->header = kFDDCNVersion | kFDDCNResultsPresent;
  fd->numFaces = 3;
  fd->resultFlags = kFDDCNResultDone;
  sCIspMetaDataSharedFDDCNFace& f = fd->faces[2];
  // The selected flag is what singles out this summary; faces 0 and 1 stay zero although the count
  // includes them.
  f.flags = kFDDCNFaceSelected | (2u << kFDDCNFaceOrientationShift) | kFDDCNFaceIsNew;
  f.pose[0] = 1;
  f.pose[1] = 2;
  f.pose[2] = 3;
  f.z = 450;
  f.x = 552;
  f.y = 656;
  f.width = 110.4f;
  f.height = 131.2f;
  f.score = 0.9f;
  f.aux = 9;
  // The track word lies in a separate array, under the same index as the face's summary.
  fd->records[2].trackWord = 0xABCD;
}

TEST(CDcnQeltMetaManager, ReadsThePublishedFace) {
  Frame frame;
  ThreeFaces(frame.fd);
  frame.Init();
  sCIspFwDetectorFace face{};
  // 99 is no valid index, so the 2 expected below must have been written by the call.
  uint32_t index = 99;
  ASSERT_EQ(frame.manager.getOneFace(face, index), 1);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(face.x, 552.0f);
  EXPECT_EQ(face.orientation, 2u);
  EXPECT_EQ(face.isNew, 1);
  EXPECT_EQ(face.aux40, 9u);
  EXPECT_EQ(face.trackWord, 0xABCDu);
  EXPECT_EQ(face.pose[2], 3.0f);
  EXPECT_EQ(frame.manager.frameId(), 41);
  EXPECT_EQ(frame.manager.flowType(), 3);

  // A count above 16 looks at the 16 summaries only; no results, no face.
  frame.fd->numFaces = 1000;
  EXPECT_EQ(frame.manager.getOneFace(face, index), 1);
  frame.fd->header &= ~kFDDCNResultsPresent;
  EXPECT_EQ(frame.manager.getOneFace(face, index), 0);
}

TEST(CDcnQeltMetaManager, PublishesTheFaceAsAnRoi) {
  Frame frame;
  // The manager is never handed this service, yet the record that it publishes is read back from
  // here, so the service has to exist before roiAdd runs.
  CROIService roi("ROI", nullptr, 0, 0);
  ThreeFaces(frame.fd);
  frame.attn->flags = kAttnWritten | kAttnEngaged;
  frame.Init();
  // The 3 is the channel, which comes back as the record's owner. The record's time and frame
  // number are those of the frame metadata (123456 and 77), not the host's 41.
  ASSERT_EQ(frame.manager.roiAdd(3), 0);
  _sROIInfoNode node{};
  ASSERT_EQ(roi.GetNewest(ROI_INDEX_FACE_META, &node, 3), 0);
  EXPECT_EQ(node.itemCount, 1u);
  EXPECT_EQ(node.ownerChannel, 3u);
  EXPECT_EQ(node.timeStamp, 123456u);
  EXPECT_EQ(node.frameNumber, 77u);
  EXPECT_EQ(node.selectedItem, -1);
  EXPECT_EQ(node.reserved2[3], 1.0f);
  const _sROIItem& item = node.items[0];
  // Positions and sizes are published as fractions of a 1104 by 1312 image: 552 / 1104 = 0.5, 656
  // / 1312 = 0.5, and the width 110.4 / 1104 = 0.1.
  EXPECT_FLOAT_EQ(item.rect.x, 0.5f);
  EXPECT_FLOAT_EQ(item.rect.y, 0.5f);
  EXPECT_FLOAT_EQ(item.secondaryRect[0].width, 0.1f);
  EXPECT_EQ(item.reserved0[0], 1);  // engaged
  EXPECT_EQ(item.reserved0[1], 1);  // attention present
  EXPECT_EQ(item.showSecondary, 1);
  EXPECT_EQ(item.score, 0.9f);
  float angles[4];
  std::memcpy(angles, item.reserved2, sizeof angles);
  EXPECT_EQ(angles[0], 3.0f);  // in-plane first, then about x and y, then the distance
  EXPECT_EQ(angles[3], 450.0f);

  // A depth-path frame is passed over silently; an unfinished one is refused.
  frame.fd->header |= kFDDCNDepthFrame;
  EXPECT_EQ(frame.manager.roiAdd(3), -1);
  // The depth flag is cleared again, so that the next refusal can come only from the missing done
  // flag.
  frame.fd->header &= ~kFDDCNDepthFrame;
  frame.fd->resultFlags = 0;
  EXPECT_EQ(frame.manager.roiAdd(3), -1);
}

TEST(CDcnQeltMetaManager, WritesAttentionAndRefinedBoxesWithTheirCheckValues) {
  Frame frame;
  ThreeFaces(frame.fd);
  frame.Init();
  sCIspFwDetectorADResults r{};
  std::strcpy(r.procName, "attn-1");
  r.present = 1;
  r.faceId = 2;
  r.attentive = 1;
  r.glasses = 1;
  r.attentionScore = 0.8f;
  r.engaged = 1;
  r.engagementStatus = 0x20;
  r.uxStatus = 64;
  r.grid[5] = 0.5f;
  r.loStatus = 6;
  // The 64-bit argument is stored as two words, low half first: 0x100000002 gives frameFlags 2 and
  // 1.
  ASSERT_EQ(frame.manager.attnWriteResult(r, 0x100000002ull), 1);
  const sCIspMetaDataSharedAttention& a = *frame.attn;
  EXPECT_EQ(a.version, 22);
  EXPECT_EQ(a.flags, kAttnWritten | kAttnEngaged);
  EXPECT_EQ(a.faceFlags, kAttnFaceAttentive | kAttnFaceGlasses);
  EXPECT_EQ(a.grid[5], 0.5f);
  EXPECT_EQ(a.faceId, 2u);
  EXPECT_EQ(a.loStatus, 6u);
  EXPECT_EQ(a.uxStatus, 64u);
  EXPECT_EQ(a.frameFlags[0], 2u);
  EXPECT_EQ(a.frameFlags[1], 1u);
  EXPECT_STREQ(a.procName, "attn-1");
  EXPECT_STREQ(a.libVersion, "c353d3a");
  EXPECT_EQ(frame.host->Data<uint8_t>()[kSection41], 10);
  // The entry records the 512 that the check is cut off at, not the section's 1788 bytes. The
  // expected check is computed from the section as it now stands, so the manager must compute its
  // own after its last store to the bytes covered.
  EXPECT_EQ(frame.crc->entry[40].length, 512);
  EXPECT_EQ(frame.crc->entry[40].check,
            CRC16Truncated(reinterpret_cast<const uint32_t*>(frame.attn), 1788, 512));

  // The frame description's bits 5-7 hold the feedback back; a face the section does not have
  // leaves the face fields alone.
  frame.input->attentionFlags = 0x20;
  // With three faces the valid indices are 0 to 2, so 3 is the first one missing. The call still
  // returns 1, and loStatus keeps the 6 of the previous write instead of taking the 1.
  r.faceId = 3;
  r.loStatus = 1;
  // Empties the log, so that the search below sees only what the next call prints.
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(frame.manager.attnWriteResult(r, 0), 1);
  EXPECT_EQ(a.uxStatus, 0u);
  EXPECT_EQ(a.loStatus, 6u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("faceId 3, numOfFace 3 frNbr 41 78"),
            std::string::npos);

  sCIspFwDetectorOdResults od{};
  od.detected = 1;
  od.score = 0.7f;
  od.odMeta.hasInput = 1;
  std::strcpy(od.procName, "od-1");
  ASSERT_EQ(frame.manager.odWriteResult(od), 1);
  // Object detection shares the attention section and its flags word, hence the mask: only its own
  // bit is looked at.
  EXPECT_EQ(a.flags & kAttnObjectDetected, kAttnObjectDetected);
  EXPECT_EQ(a.odScore, 0.7f);
  EXPECT_EQ(a.odMeta[0], 1);
  EXPECT_STREQ(a.odProcName, "od-1");

  sCIspFwDetectorFace face{};
  face.x = 500;
  face.y = 600;
  face.width = 200;
  face.height = 220;
  // The refined box replaces summary 2's in place, the height going from 131.2 to 220. The refined
  // flag joins the done flag rather than replacing it, and the section's check value is renewed.
  ASSERT_EQ(frame.manager.updateFDWithLandmarkRegressor(face, 2), 1);
  EXPECT_EQ(frame.fd->resultFlags, kFDDCNResultDone | kFDDCNResultRefined);
  EXPECT_EQ(frame.fd->faces[2].height, 220.0f);
  EXPECT_EQ(frame.fd->records[2].refined, 1);
  EXPECT_EQ(frame.crc->entry[35].check,
            CRC16Truncated(reinterpret_cast<const uint32_t*>(frame.fd), 10032, 512));

  // The free function covers any listed section, and none that is not.
  UpdateCrcNode(frame.host->Data<sCIspMetaDataShared>(), frame.crc, 0, 100);
  // A length under the limit of 512 is recorded as it is, here 100.
  EXPECT_EQ(frame.crc->entry[0].length, 100);
  UpdateCrcNode(frame.host->Data<sCIspMetaDataShared>(), frame.crc, 44, 100);
  EXPECT_EQ(frame.crc->entry[44].length, 0);
}

TEST(CDcnQeltMetaManager, PresentZeroWritesOnlyTheHeader) {
  Frame frame;
  ThreeFaces(frame.fd);
  frame.Init();
  // Face 2 exists and the score is not zero, so only `present` can keep the score from being
  // written. The engagement status still goes out, and the call still returns 1.
  sCIspFwDetectorADResults r{};
  r.present = 0;
  r.faceId = 2;
  r.attentionScore = 0.9f;
  r.engagementStatus = 0x1;
  ASSERT_EQ(frame.manager.attnWriteResult(r, 0), 1);
  EXPECT_EQ(frame.attn->engagementStatus, 1u);
  EXPECT_EQ(frame.attn->attentionScore, 0.0f);
  EXPECT_EQ(frame.host->Data<uint8_t>()[kSection41], 0);
}

TEST(CDcnQeltMetaManager, SectionsOutsideTheBufferAreAbsent) {
  Frame frame;
  ThreeFaces(frame.fd);
  // The attention section's offset lies too near the end for its 1788 bytes; no check values.
  auto* h = frame.host->Data<sCIspMetaDataShared>();
  // The section would start inside the buffer, at 23576, but end at 25364, past its 24576 bytes;
  // testing the start alone would let it through.
  h->sectionOffset[kHostMetaAttention] = 24 * 1024 - 1000;
  h->sectionOffset[kHostMetaCheckValues] = 0;
  frame.Init();
  EXPECT_EQ(frame.manager.attn(), nullptr);
  sCIspFwDetectorADResults r{};
  EXPECT_EQ(frame.manager.attnWriteResult(r, 0), 0);  // "AD: meta data not enabled"
  EXPECT_EQ(frame.manager.odWriteResult(sCIspFwDetectorOdResults{}), 0);
  sCIspFwDetectorFace face{};
  EXPECT_EQ(frame.manager.updateFDWithLandmarkRegressor(face, 1), 1);  // no table: no check
  // 16 is one past the last of the 16 summaries, so nothing is written and 0 comes back.
  EXPECT_EQ(frame.manager.updateFDWithLandmarkRegressor(face, 16), 0);

  // An offset of 0 marks a section as absent. The manager takes up the change at the next Init,
  // after which the calls that need the face section answer -1.
  h->sectionOffset[kHostMetaFaceDetection] = 0;
  frame.Init();
  EXPECT_EQ(frame.manager.fd(), nullptr);
  EXPECT_EQ(frame.manager.outputPathUUID(), -1);
  EXPECT_EQ(frame.manager.roiAdd(3), -1);
}

}  // namespace
}  // namespace irisk
