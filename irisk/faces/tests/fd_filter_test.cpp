// The face-detection filter without a neural engine: its results as they land in the frame's
// face-detection section with their check values, its property table, its frame log, and frames
// that pass on untouched while the network cannot be made ready.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {16 * 1024};
// The three sections are laid out without overlap inside the 16 KiB host buffer: the input's 760
// bytes end at 1032, before 1040; the face section's 10032 bytes end at 11072, where the projector
// starts; the check values follow at 11200. A changed size or offset has to keep this order, or
// one section's writes would alter another's check value.
constexpr uint32_t kInput = 272;
constexpr uint32_t kFd = 1040;
constexpr uint32_t kProjector = kFd + 10032;
constexpr uint32_t kCrc = kProjector + 128;

// A zeroed host metadata buffer with a section table, as the filter would find it behind a frame.
// Sections given no offset here stay at zero, and fd and crc point straight into the buffer, so
// tests see writes without copying.
struct Host {
  Host() {
    host = hosts.Get(vrm::kNoWait);
    std::memset(host->Data(), 0, host->Size());
    auto* h = host->Data<sCIspMetaDataShared>();
    h->sectionCount = kHostMetaSections;
    h->sectionOffset[kHostMetaInput] = kInput;
    h->sectionOffset[kHostMetaFaceDetection] = kFd;
    h->sectionOffset[kHostMetaProjector] = kProjector;
    h->sectionOffset[kHostMetaCheckValues] = kCrc;
    fd = reinterpret_cast<sCIspMetaDataSharedFDDCN*>(host->Data<uint8_t>() + kFd);
    crc = reinterpret_cast<sCIspMetaDataSharedCRC*>(host->Data<uint8_t>() + kCrc);
  }
  // The destructor body runs before the members are destroyed, so the buffer is back in the pool
  // while the pool still exists.
  ~Host() { host->Release(); }
  // Recomputes a check value from the bytes now in the buffer, so call it after the write under
  // test. The limit of 512 matches the length the table records for the much longer face section.
  uint16_t Check(uint32_t offset, uint32_t bytes) const {
    return CRC16Truncated(reinterpret_cast<const uint32_t*>(host->Data<uint8_t>() + offset), bytes,
                          512);
  }

  // Members are built in this order and destroyed in reverse, so the rig outlives the pool that is
  // declared after it.
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic hosts{"FdHost", nullptr, 1, 1, kHostSizes, kAlignments};
  vrm::CBuffer* host;
  sCIspMetaDataSharedFDDCN* fd;
  sCIspMetaDataSharedCRC* crc;
};

// Position, size, depth and pose values all differ from one another, so a field copied to the
// wrong place fails a comparison. Everything not set here stays zero through the value
// initialisation.
sCIspFwDetectorFDResults OneFace() {
  sCIspFwDetectorFDResults results{};
  std::strcpy(results.procName, "syn-1.0x");  // eight characters: only seven are kept
  results.numFaces = 1;
  results.numSelectable = 1;
  sCIspFwDetectorFace& face = results.faces[0];
  face.selected = 1;
  face.x = 207;
  face.y = 246;
  face.width = 552;
  face.height = 656;
  face.score = 0.995f;
  face.orientation = 3;
  face.pose[0] = 1;
  face.pose[1] = 2;
  face.pose[2] = 3;
  face.z = 300;
  face.isNew = 1;
  results.fddMeta.selectThreshold = 0.5f;
  return results;
}

TEST(CFDDcnProcVorn, WritesTheFacesIntoTheSectionAndRefreshesTheCheckValues) {
  Host frame;
  // Together the two parts give 0xABCF0000. The write has to keep bits 18 to 31, hence 0xABCC0000
  // in the expectation below, while the old bits 16 and 17 must not survive by themselves.
  frame.fd->header = 0xABCD0000u | (1u << 17);
  frame.fd->faces[0].flags = 0x100;  // not the detector's bit: kept
  // Starts as set so that the expected 0 proves the write resets it, rather than just finding
  // zeroed memory.
  frame.fd->records[0].refined = 1;
  const FdMetaSections meta = CFDDcnProcVorn::MetaSectionsOf(nullptr, frame.host);
  ASSERT_NE(meta.fd, nullptr);
  CFDDcnProcVorn::FdMetaWriteResults(meta, OneFace(), kFDDCNResultDone);

  // A reference to the live section, not a copy: the checks after the second write further down
  // read the new contents through it.
  const sCIspMetaDataSharedFDDCN& fd = *frame.fd;
  EXPECT_EQ(fd.header, 0xABCC0000u | kFDDCNResultsPresent | kFDDCNVersion);
  EXPECT_EQ(fd.resultFlags, kFDDCNResultDone);
  EXPECT_EQ(fd.numFaces, 1u);
  EXPECT_EQ(fd.faceCount, 1u);
  EXPECT_STREQ(fd.procName, "syn-1.0");
  const sCIspMetaDataSharedFDDCNFace& summary = fd.faces[0];
  // The orientation, 3, sits from bit 1 upwards and so adds 6 beside the selected and new bits.
  // The 0x100 placed there beforehand must still be present.
  EXPECT_EQ(summary.flags, 0x100u | kFDDCNFaceSelected | 3u << 1 | kFDDCNFaceIsNew);
  EXPECT_EQ(summary.x, 207.0f);
  EXPECT_EQ(summary.y, 246.0f);
  EXPECT_EQ(summary.width, 552.0f);
  EXPECT_EQ(summary.height, 656.0f);
  EXPECT_EQ(summary.score, 0.995f);
  EXPECT_EQ(summary.z, 300.0f);
  EXPECT_EQ(summary.pose[2], 3.0f);
  EXPECT_EQ(fd.records[0].x, 207.0f);
  EXPECT_EQ(fd.records[0].refined, 0);
  float threshold = 0;
  // The threshold is read from the first four bytes of fddMeta; copying avoids reading that
  // storage through a float pointer.
  std::memcpy(&threshold, fd.fddMeta, sizeof threshold);
  EXPECT_EQ(threshold, 0.5f);

  // Section 28 over 116 bytes, the input over 760 and the face section over its 10032.
  const auto& entry = frame.crc->entry;
  EXPECT_EQ(entry[kHostMetaFaceDetection].check, frame.Check(kFd, 10032));
  EXPECT_EQ(entry[kHostMetaFaceDetection].length, 512);
  EXPECT_EQ(entry[kHostMetaInput].check, frame.Check(kInput, 760));
  EXPECT_EQ(entry[kHostMetaProjector].check, frame.Check(kProjector, 116));

  // A depth frame's empty results mark the header as such.
  CFDDcnProcVorn::FdMetaWriteResults(meta, sCIspFwDetectorFDResults{}, kFDDCNResultDepth);
  EXPECT_NE(fd.header & kFDDCNDepthFrame, 0u);
  EXPECT_EQ(fd.numFaces, 0u);
  EXPECT_EQ(fd.resultFlags, kFDDCNResultDepth);
}

TEST(CFDDcnProcVorn, LeavesSectionsOutsideTheBufferAlone) {
  Host frame;
  auto* h = frame.host->Data<sCIspMetaDataShared>();
  // A face section that would pass the buffer's end is absent; the check-value table then only
  // covers what lies inside.
  h->sectionOffset[kHostMetaFaceDetection] = 16 * 1024 - 64;
  EXPECT_EQ(CFDDcnProcVorn::MetaSectionsOf(nullptr, frame.host).fd, nullptr);
  h->sectionOffset[kHostMetaFaceDetection] = kFd;
  // Same idea for the input section: 16320 + 760 = 17080 passes the end, while the face section is
  // back in place and must still be found.
  h->sectionOffset[kHostMetaInput] = 16 * 1024 - 64;
  const FdMetaSections meta = CFDDcnProcVorn::MetaSectionsOf(nullptr, frame.host);
  EXPECT_EQ(meta.input, nullptr);
  ASSERT_NE(meta.fd, nullptr);
  CFDDcnProcVorn::FdMetaWriteResults(meta, OneFace(), kFDDCNResultDone);
  // Host zeroed the buffer, so a length of 0 means no entry was written for the absent section.
  EXPECT_EQ(frame.crc->entry[kHostMetaInput].length, 0);
  EXPECT_EQ(frame.crc->entry[kHostMetaFaceDetection].length, 512);
}

// Fixture with a filter driven through the harness. The harness holds on to filter_ and the filter
// runs on the rig, so the declaration order matters: each is built after what it uses and
// destroyed before it.
class FdFilter : public ::testing::Test {
 protected:
  int Property(uint64_t channel, uint32_t id, uint32_t value) {
    return filter_.PropertyWrite(channel, id, value);
  }

  vrm::CNativeRig rig_;
  CFDDcnProcVorn filter_{"FDDcn", nullptr, 40, 96, 6};
  vrm::CMultiFilterHarness<CFDDcnProcVorn> harness_{filter_, {6, 1, 3, 6, 1, 2}};
};

TEST_F(FdFilter, TakesItsPropertiesOnChannelThreeOrZeroOnly) {
  CFDDcnProcVorn::ControlBlock& control = filter_.Control();
  EXPECT_EQ(control.fovCenterX, 520.0f);
  EXPECT_EQ(control.flowType, 0xFFFFFFFFu);
  EXPECT_TRUE(control.skipFd3dForMatch);

  // The nine decimal digits hold three values of three digits: 123456789 gives centre 123, 456 and
  // radius 789.
  EXPECT_EQ(Property(3, kFdPropFovSet, 123456789), 0);
  EXPECT_EQ(control.fovCenterX, 123.0f);
  EXPECT_EQ(control.fovCenterY, 456.0f);
  EXPECT_EQ(control.fovRadius, 789.0f);
  // Takes the earlier log text away, so the message searched for next can only come from the write
  // that follows.
  vrm::CNativeRig::LogTake();
  // A tenth digit makes the first value 1000, above the limit of 999. The write still returns 0;
  // the refusal shows in the log and in the centre staying at 123.
  EXPECT_EQ(Property(3, kFdPropFovSet, 1000000000), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FD: max supported center (999, 999), Radius (999)"),
            std::string::npos);
  EXPECT_EQ(control.fovCenterX, 123.0f);
  EXPECT_EQ(Property(0, kFdPropFovSet, 520656330), 0);
  EXPECT_EQ(control.fovCenterX, 520.0f);
  EXPECT_EQ(control.fovCenterY, 656.0f);
  EXPECT_EQ(control.fovRadius, 330.0f);

  // A write on another channel also returns 0, so the return value does not tell whether a
  // property was taken. The unchanged fakeBox does.
  EXPECT_EQ(Property(1, kFdPropFakeBox, 0x30308080), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FD Propertywrite only for ch. 3"), std::string::npos);
  EXPECT_EQ(control.fakeBox, 0u);

  struct Case {
    uint32_t id;
    uint32_t value;
    const char* printed;
  };
  // The cases run in order on one control block, so their effects add up and are checked after the
  // loop. PCSet 0x41 is logged as 64, that is 0x40 without its lowest bit, and leaves the fake box
  // from the first case in place.
  const Case cases[] = {
      {kFdPropFakeBox, 0x30308080,
       "FD: fakeBox 30308080, (x 207.000 y 246.000 w 552.000 h 656.000) (IR scale)"},
      {kFdPropOutputConnect, 5, "FD: output disconnected"},
      {kFdPropSingleFrameMode, 1, "FD: force single frame mode True"},
      {kFdPropTestDecimation, 0xFFFFFFFF, "FD: testDecimation -1"},
      {kFdPropFlowType, 1, "FD: FlowType 1"},
      {kFdPropPcSet, 0x41, "FD PCSet: hardcode output 64"},
  };
  for (const Case& c : cases) {
    Property(3, c.id, c.value);
    EXPECT_NE(vrm::CNativeRig::LogTake().find(c.printed), std::string::npos) << c.printed;
  }
  EXPECT_EQ(control.fakeBox, 0x30308080u);
  EXPECT_FALSE(control.outputDisconnected);
  // Stored unsigned although the log shows the same bits as -1.
  EXPECT_EQ(control.testDecimation, 0xFFFFFFFFu);
  EXPECT_EQ(control.flowType, 1u);
  EXPECT_TRUE(control.singleFrameMode);
  // One PCSet value governs several settings: 0x80 turns bypassTensa on and in the same write
  // clears the fakeBox and singleFrameMode left by the cases above.
  Property(3, kFdPropPcSet, 0x80);
  EXPECT_EQ(control.fakeBox, 0u);
  EXPECT_TRUE(control.bypassTensa);
  EXPECT_FALSE(control.singleFrameMode);
  Property(3, kFdPropOutputConnect, 0);
  EXPECT_TRUE(control.outputDisconnected);
}

TEST_F(FdFilter, FrameLogFindsDuplicateAndMissingFrames) {
  harness_.Post(3, 0, 0, vrm::vrmMsg::Trigger());  // nothing to do with it
  filter_.ChannelStart(3);
  vrm::CNativeRig::LogTake();
  // Right after the start there are no entries to go through, which is reported as -1 instead of
  // an empty listing.
  EXPECT_EQ(filter_.showFrameLogs(false), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FD invalid frameLog count"), std::string::npos);

  CFDDcnProcVorn::Resource& resource = filter_.Res();
  // The second 1 is the duplicate and the step from 1 to 3 leaves out 2. The step from 3 to 7
  // would report 4 to 6 if the newest entry were examined.
  const uint16_t frames[] = {0, 1, 1, 3, 7};
  for (uint32_t i = 0; i < 5; ++i) {
    resource.frameLog[i].frameNumber = frames[i];
  }
  // The flag word also carries the number of faces, here 2, beside the done and infrared bits; the
  // line expected for frame 3 shows them together.
  resource.frameLog[3].flags = kFdLogDone | kFdLogInfrared | 2;
  resource.frameLogIndex = 4;  // the newest entry, frame 7, is not looked at
  EXPECT_EQ(filter_.showFrameLogs(false), 0);
  // Kept in a string because taking the log removes it, and six searches need the same text.
  const std::string printed = vrm::CNativeRig::LogTake();
  EXPECT_NE(printed.find("Duplicate frame 1"), std::string::npos);
  EXPECT_NE(printed.find("Missing frame 2"), std::string::npos);
  // Frames 0 and 3 bound the range: neither the first entry nor the frame after the gap may count
  // as missing.
  EXPECT_EQ(printed.find("Missing frame 0"), std::string::npos);
  EXPECT_EQ(printed.find("Missing frame 3"), std::string::npos);
  EXPECT_EQ(printed.find("Fr 7"), std::string::npos);
  EXPECT_NE(printed.find("Fr 3 Done BK [  0   0:  0] I Face 2"), std::string::npos);
  filter_.ChannelStop(3);
}

TEST_F(FdFilter, ADoneMessageOfAnEarlierFrameLeavesTheContextThatReusedItsIndexWaiting) {
  CFDDcnProcVorn::Resource& res = filter_.Res();
  // Set by hand, as no network exists in this test, and taken back before the channel stops.
  res.ready = true;
  filter_.Control().outputDisconnected = true;
  filter_.ChannelStart(3);
  CFDDcnProcVorn::FdNetContext& context = res.contexts[1];
  context.inUse = true;
  context.frameNumber = 40;
  vrm::CPipe* pipe = nullptr;
  // The pipe is reached as a child of the filter by its name. The cast is unchecked, so it relies
  // on the child of that name being a CPipe.
  for (int i = 0; i < filter_.ChildTot(); ++i) {
    if (std::strcmp(filter_.Child(i)->Name(), "PostProcPipe") == 0) {
      pipe = static_cast<vrm::CPipe*>(filter_.Child(i));
    }
  }
  ASSERT_NE(pipe, nullptr);
  // Frame 39's message, still queued when its index went to frame 40.
  const uint32_t stale[] = {1, 39};
  // The message holds a context index and a frame number. Index 1 matches but 39 is not the
  // context's 40, so the message is dropped without an error: Post returns 0 and the context stays
  // in use.
  ASSERT_EQ(pipe->Post(vrm::vrmMsg::Data(stale)), 0);
  EXPECT_TRUE(context.inUse);
  const uint32_t current[] = {1, 40};
  ASSERT_EQ(pipe->Post(vrm::vrmMsg::Data(current)), 0);
  EXPECT_FALSE(context.inUse) << "post-processed and given back";
  res.ready = false;
  filter_.ChannelStop(3);
}

TEST_F(FdFilter, FramesPassOnUntouchedWhileTheNetworkCannotBeMadeReady) {
  constexpr uint64_t kSizes[] = {4096};
  vrm::CBufferPoolStatic pool{"Frames", nullptr, 4, 1, kSizes, kAlignments};
  filter_.ChannelStart(3);
  vrm::CBuffer* buffers[4];
  // Iterating by reference to the pointer fills the array itself; the four buffers are the whole
  // pool.
  for (vrm::CBuffer*& buffer : buffers) {
    buffer = pool.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer->Data(), 0x5A, buffer->Size());
  }
  vrm::CNativeRig::LogTake();
  harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers));
  EXPECT_EQ(buffers[2]->Data<uint8_t>()[100], 0x5A);
  // The test gives up its own references before the pool is counted, so a count of 4 shows that
  // the filter kept none.
  for (vrm::CBuffer* buffer : buffers) {
    buffer->Release();
  }
  const std::string logged = vrm::CNativeRig::LogTake();
  EXPECT_NE(logged.find("[TensaIpc] tensaclient not initialized"), std::string::npos);
  EXPECT_NE(logged.find("FDDCN: initialize at first frame -1"), std::string::npos);
  EXPECT_FALSE(filter_.Initialized());
  // The frame went back to its pool unwritten.
  EXPECT_EQ(pool.BufferInPoolGet(), 4u);
  filter_.ChannelStop(3);
}

// The host lends a metadata buffer again as it came back, with the faces of the frame that last
// used it. A frame that passes on unprocessed, here because the network cannot be made ready, no
// longer says that the section holds results; one that resumes from a checkpoint keeps the rest.
TEST_F(FdFilter, AFrameThatPassesOnUnprocessedNoLongerShowsAnEarlierFramesFaces) {
  constexpr uint64_t kRawSizes[] = {4096};
  constexpr uint32_t kResumeWord = 648;
  // The pools hold exactly what one pass takes. The second pass gets its buffers without waiting,
  // so a buffer still held after the first would fail the null check.
  vrm::CBufferPoolStatic raws{"Raws", nullptr, 2, 1, kRawSizes, kAlignments};
  vrm::CBufferPoolStatic metas{"Metas", nullptr, 1, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic hosts{"Hosts", nullptr, 1, 1, kHostSizes, kAlignments};
  filter_.ChannelStart(3);
  for (const uint32_t resume : {0u, 2u}) {
    vrm::CBuffer* buffers[4] = {raws.Get(vrm::kNoWait), metas.Get(vrm::kNoWait),
                                hosts.Get(vrm::kNoWait), raws.Get(vrm::kNoWait)};
    for (vrm::CBuffer* buffer : buffers) {
      ASSERT_NE(buffer, nullptr);
      std::memset(buffer->Data(), 0, buffer->Size());
    }
    auto* h = buffers[2]->Data<sCIspMetaDataShared>();
    h->sectionCount = kHostMetaSections;
    h->sectionOffset[kHostMetaInput] = kInput;
    h->sectionOffset[kHostMetaFaceDetection] = kFd;
    // The resume word is at byte 272 + 648 = 920 of the host buffer, within the input section. It
    // is written after the zeroing, which would otherwise wipe it.
    std::memcpy(buffers[2]->Data<uint8_t>() + kInput + kResumeWord, &resume, sizeof resume);
    const FdMetaSections meta = CFDDcnProcVorn::MetaSectionsOf(buffers[1], buffers[2]);
    ASSERT_NE(meta.fd, nullptr);
    // Plays the earlier frame: the section now claims results and holds a face at x = 207 before
    // the new frame is posted.
    CFDDcnProcVorn::FdMetaWriteResults(meta, OneFace(), kFDDCNResultDone);
    const sCIspMetaDataSharedFDDCN& fd = *meta.fd;

    harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers));
    EXPECT_FALSE(filter_.Initialized());
    // Equality with the bare version shows the results mark is gone in both passes. The face data
    // differs: resume 0 clears x to 0, resume 2 leaves 207.
    EXPECT_EQ(fd.header, kFDDCNVersion) << "resume word " << resume;
    const float kept = resume == 2 ? 207.0f : 0.0f;
    EXPECT_EQ(fd.faces[0].x, kept) << "resume word " << resume;
    EXPECT_EQ(fd.records[0].x, kept) << "resume word " << resume;
    // Released only after the checks, since fd points into the host buffer.
    for (vrm::CBuffer* buffer : buffers) {
      buffer->Release();
    }
  }
  EXPECT_EQ(hosts.BufferInPoolGet(), 1u);
  EXPECT_EQ(raws.BufferInPoolGet(), 2u);
  filter_.ChannelStop(3);
}

}  // namespace
}  // namespace irisk
