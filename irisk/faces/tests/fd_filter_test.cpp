// The face-detection filter without a neural engine: its results as they land in the frame's
// face-detection section with their check values, its property table, its frame log, and frames
// that pass on untouched while the network cannot be made ready.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/address.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

// The address sanitizer's allocation hooks, absent from a run without it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#pragma weak __sanitizer_install_malloc_and_free_hooks

namespace irisk {

/// Marks a program as described and loaded, as tensa's two answers would.
class TensaClientTables {
 public:
  static void Ready(CTensaClient& client, uint32_t program,
                    const sTensaProgramDescription2& description) {
    for (CTensaClient::sTensaProgramItem& item : client.programs_) {
      if (item.builtinProgramId == program && item.address != nullptr) {
        item.address->description = description;
        item.flags = CTensaClient::kSlotValid | CTensaClient::kSlotLoaded;
      }
    }
  }
  /// The parameters of the call that waits first for room at tensa, or null.
  static const sTensaIpcProgramCallParam* FirstQueued(const CTensaClient& client) {
    return client.callsCount_ != 0 ? client.calls_[client.callsHead_].param : nullptr;
  }
  /// The tag of a call of `userId` that is at tensa, or -1.
  static int64_t TagAtTensa(const CTensaClient& client, uint32_t userId) {
    for (const CTensaClient::sAtTensa& place : client.atTensa_) {
      if (place.used && place.answer == kTensaProcedureDone && place.userId == userId) {
        return place.callTag;
      }
    }
    return -1;
  }
  /// The blocks of IPC shared memory that the client has lent out.
  static int Lent(const CTensaClient& client) {
    int n = 0;
    for (const CTensaClient::sSharedBuffer& buffer : client.sharedBuffers_) {
      n += buffer.address != nullptr ? 1 : 0;
    }
    return n;
  }
};

namespace {

constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {16 * 1024};
constexpr uint32_t kInput = 272;
constexpr uint32_t kFd = 1040;
constexpr uint32_t kProjector = kFd + 10032;
constexpr uint32_t kCrc = kProjector + 128;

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
  ~Host() { host->Release(); }
  uint16_t Check(uint32_t offset, uint32_t bytes) const {
    return CRC16Truncated(reinterpret_cast<const uint32_t*>(host->Data<uint8_t>() + offset), bytes,
                          512);
  }

  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic hosts{"FdHost", nullptr, 1, 1, kHostSizes, kAlignments};
  vrm::CBuffer* host;
  sCIspMetaDataSharedFDDCN* fd;
  sCIspMetaDataSharedCRC* crc;
};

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
  frame.fd->header = 0xABCD0000u | (1u << 17);
  frame.fd->faces[0].flags = 0x100;  // not the detector's bit: kept
  frame.fd->records[0].refined = 1;
  const FdMetaSections meta = CFDDcnProcVorn::MetaSectionsOf(nullptr, frame.host);
  ASSERT_NE(meta.fd, nullptr);
  CFDDcnProcVorn::FdMetaWriteResults(meta, OneFace(), kFDDCNResultDone);

  const sCIspMetaDataSharedFDDCN& fd = *frame.fd;
  EXPECT_EQ(fd.header, 0xABCC0000u | kFDDCNResultsPresent | kFDDCNVersion);
  EXPECT_EQ(fd.resultFlags, kFDDCNResultDone);
  EXPECT_EQ(fd.numFaces, 1u);
  EXPECT_EQ(fd.faceCount, 1u);
  EXPECT_STREQ(fd.procName, "syn-1.0");
  const sCIspMetaDataSharedFDDCNFace& summary = fd.faces[0];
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
  h->sectionOffset[kHostMetaInput] = 16 * 1024 - 64;
  const FdMetaSections meta = CFDDcnProcVorn::MetaSectionsOf(nullptr, frame.host);
  EXPECT_EQ(meta.input, nullptr);
  ASSERT_NE(meta.fd, nullptr);
  CFDDcnProcVorn::FdMetaWriteResults(meta, OneFace(), kFDDCNResultDone);
  EXPECT_EQ(frame.crc->entry[kHostMetaInput].length, 0);
  EXPECT_EQ(frame.crc->entry[kHostMetaFaceDetection].length, 512);
}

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

  EXPECT_EQ(Property(3, kFdPropFovSet, 123456789), 0);
  EXPECT_EQ(control.fovCenterX, 123.0f);
  EXPECT_EQ(control.fovCenterY, 456.0f);
  EXPECT_EQ(control.fovRadius, 789.0f);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(Property(3, kFdPropFovSet, 1000000000), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FD: max supported center (999, 999), Radius (999)"),
            std::string::npos);
  EXPECT_EQ(control.fovCenterX, 123.0f);
  EXPECT_EQ(Property(0, kFdPropFovSet, 520656330), 0);
  EXPECT_EQ(control.fovCenterX, 520.0f);
  EXPECT_EQ(control.fovCenterY, 656.0f);
  EXPECT_EQ(control.fovRadius, 330.0f);

  EXPECT_EQ(Property(1, kFdPropFakeBox, 0x30308080), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FD Propertywrite only for ch. 3"), std::string::npos);
  EXPECT_EQ(control.fakeBox, 0u);

  struct Case {
    uint32_t id;
    uint32_t value;
    const char* printed;
  };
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
  EXPECT_EQ(control.testDecimation, 0xFFFFFFFFu);
  EXPECT_EQ(control.flowType, 1u);
  EXPECT_TRUE(control.singleFrameMode);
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
  EXPECT_EQ(filter_.showFrameLogs(false), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FD invalid frameLog count"), std::string::npos);

  CFDDcnProcVorn::Resource& resource = filter_.Res();
  const uint16_t frames[] = {0, 1, 1, 3, 7};
  for (uint32_t i = 0; i < 5; ++i) {
    resource.frameLog[i].frameNumber = frames[i];
  }
  resource.frameLog[3].flags = kFdLogDone | kFdLogInfrared | 2;
  resource.frameLogIndex = 4;  // the newest entry, frame 7, is not looked at
  EXPECT_EQ(filter_.showFrameLogs(false), 0);
  const std::string printed = vrm::CNativeRig::LogTake();
  EXPECT_NE(printed.find("Duplicate frame 1"), std::string::npos);
  EXPECT_NE(printed.find("Missing frame 2"), std::string::npos);
  EXPECT_EQ(printed.find("Missing frame 0"), std::string::npos);
  EXPECT_EQ(printed.find("Missing frame 3"), std::string::npos);
  EXPECT_EQ(printed.find("Fr 7"), std::string::npos);
  EXPECT_NE(printed.find("Fr 3 Done BK [  0   0:  0] I Face 2"), std::string::npos);
  filter_.ChannelStop(3);
}

TEST_F(FdFilter, ADoneMessageOfAnEarlierFrameLeavesTheContextThatReusedItsIndexWaiting) {
  CFDDcnProcVorn::Resource& res = filter_.Res();
  res.ready = true;
  filter_.Control().outputDisconnected = true;
  filter_.ChannelStart(3);
  CFDDcnProcVorn::FdNetContext& context = res.contexts[1];
  context.inUse = true;
  context.frameNumber = 40;
  vrm::CPipe* pipe = nullptr;
  for (int i = 0; i < filter_.ChildTot(); ++i) {
    if (std::strcmp(filter_.Child(i)->Name(), "PostProcPipe") == 0) {
      pipe = static_cast<vrm::CPipe*>(filter_.Child(i));
    }
  }
  ASSERT_NE(pipe, nullptr);
  // Frame 39's message, still queued when its index went to frame 40.
  const uint32_t stale[] = {1, 39};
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
  for (vrm::CBuffer*& buffer : buffers) {
    buffer = pool.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer->Data(), 0x5A, buffer->Size());
  }
  vrm::CNativeRig::LogTake();
  harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers));
  EXPECT_EQ(buffers[2]->Data<uint8_t>()[100], 0x5A);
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

// Allocations as large as a post-processor's working memory, counted while `countingBlocks` is
// set, through the address sanitizer's hooks.
std::atomic<bool> countingBlocks{false};
std::atomic<int> stateSizedBlocks{0};
void CountStateSized(const volatile void*, size_t size) {
  if (countingBlocks && size >= sizeof(FwDetectorFdPostProcState)) {
    ++stateSizedBlocks;
  }
}
void IgnoreFree(const volatile void*) {}

/// The filter beside a client whose endpoint is set on rings in host memory, tensa's side of
/// which the test plays, with the face network described and loaded: the host's property makes
/// the filter ready without a message to tensa.
class FdFilterOnALink : public ::testing::Test {
 protected:
  static constexpr uint32_t kRingBytes = 64 * 1024;

  FdFilterOnALink() {
    tensaOut_ = std::make_unique<vrm::CIOPRingBuffer>(
        "TensaOut", nullptr,
        vrm::CIOPRingBuffer::sSetup{
            .region = toClient_.data(), .size = kRingBytes, .reader = false, .create = true});
    tensaIn_ = std::make_unique<vrm::CIOPRingBuffer>(
        "TensaIn", nullptr,
        vrm::CIOPRingBuffer::sSetup{
            .region = toTensa_.data(), .size = kRingBytes, .reader = true, .create = true});
    client_ = std::make_unique<CTensaClient>("TensaClient", nullptr, 50);
    EXPECT_EQ(
        client_->IpcEndpointSet(0, base::ToAddress(toClient_.data()), kRingBytes,
                                base::ToAddress(toTensa_.data()), kRingBytes, 0, 0,
                                static_cast<uint32_t>(vrm::CIOPRingBuffer::kNoInterrupt), 0, 0),
        0);
    sTensaProgramDescription2 description{};
    description.numProcedures = 1;
    description.programVersion = kTensaModelContracts::versions[CFDDcnProcVorn::ModelIndexs];
    sTensaProcedureDesc& procedure = description.procedures[0];
    procedure.numIoBuffers = 3;
    for (uint32_t kind = 0; kind < 3; ++kind) {
      procedure.buffers[kind].flags = sTensaIoBufferDesc::kValid;
      procedure.buffers[kind].type = kind;
      procedure.buffers[kind].size = kind == 2 ? 4096 : CFDDcnProcVorn::kNetBytes;
    }
    TensaClientTables::Ready(*client_, CFDDcnProcVorn::ModelIndexs, description);
  }
  ~FdFilterOnALink() override {
    harness_.reset();
    filter_.reset();
    client_->IpcEndpointUnset(0);
  }

  /// tensa's completion of a call, as the media bus hands it to the client.
  static void Complete(uint32_t userId, uint32_t program, uint32_t tag) {
    vrm::sCDMediaBusManagerRecvBufMsg message{};
    sTensaSubPacket packet{};
    packet.cmd = kTensaProcedureDone;
    packet.userId = userId;
    packet.size = sTensaSubPacket::kCallSize;
    packet.builtinProgramId = static_cast<uint16_t>(program);
    packet.callTag = tag;
    CTensaClient::SAPServiceCallBackFunc(&message, sizeof message, &packet, sizeof packet,
                                         CTensaClient::instance);
  }

  /// An infrared frame that asks for face detection, numbered `number`, in buffers of `pool`.
  void Frame(vrm::CBufferPoolStatic& pool, uint32_t number, vrm::CBuffer* (&buffers)[4]) {
    for (vrm::CBuffer*& buffer : buffers) {
      buffer = pool.Get(vrm::kNoWait);
      ASSERT_NE(buffer, nullptr);
      std::memset(buffer->Data(), 0, buffer->Size());
    }
    auto* meta = buffers[1]->Data<sMetaData>();
    meta->bracketModeWord = 0xFF;
    meta->qeltFlowType = 1;
    auto* host = buffers[2]->Data<sCIspMetaDataShared>();
    const uint64_t present = 1ull << kHostMetaInput | 1ull << kHostMetaExposure |
                             1ull << kHostMetaFaceDetection | 1ull << kHostMetaDepth |
                             1ull << kHostMetaCheckValues;
    HostMetaLayOut(present, kHostMetaSectionBytes, buffers[2]->Size(), host);
    host->frameCount = number;
    const uint32_t request = 1;
    std::memcpy(buffers[2]->Data<uint8_t>() + host->sectionOffset[kHostMetaExposure] + 5204,
                &request, sizeof request);
  }

  void MakeReady() {
    ASSERT_EQ(filter_->PropertyWrite(3, kFdPropEnableModels, 1), 0);
    ASSERT_TRUE(filter_->Initialized());
  }

  vrm::CNativeRig rig_{{.channels = true}};
  std::vector<uint64_t> toClient_ = std::vector<uint64_t>(kRingBytes / 8);
  std::vector<uint64_t> toTensa_ = std::vector<uint64_t>(kRingBytes / 8);
  std::unique_ptr<vrm::CIOPRingBuffer> tensaOut_;
  std::unique_ptr<vrm::CIOPRingBuffer> tensaIn_;
  std::unique_ptr<CTensaClient> client_;
  std::unique_ptr<CFDDcnProcVorn> filter_ =
      std::make_unique<CFDDcnProcVorn>("FDDcn", nullptr, 40, 96, 6);
  std::unique_ptr<vrm::CMultiFilterHarness<CFDDcnProcVorn>> harness_ =
      std::make_unique<vrm::CMultiFilterHarness<CFDDcnProcVorn>>(*filter_,
                                                                 vrm::sMultiPins{6, 1, 3, 6, 1, 2});
};

// Made ready, the filter holds one block of the link's memory for its network buffers, and its
// post-processor's working memory on the heap; taken down, it gives both back.
TEST_F(FdFilterOnALink, ATakenDownFilterGivesBackItsMemory) {
  MakeReady();
  EXPECT_EQ(TensaClientTables::Lent(*client_), 1);
  ASSERT_NE(filter_->Res().postProcessorState, nullptr);
  harness_.reset();
  filter_.reset();
  EXPECT_EQ(TensaClientTables::Lent(*client_), 0);
  // What is left on the heap the leak check at the end of the run finds.
}

TEST_F(FdFilterOnALink, ItsChannelsStopPrintsTheFrameLogWhenAsked) {
  MakeReady();
  for (const bool asked : {false, true}) {
    ASSERT_EQ(filter_->PropertyWrite(3, kFdPropFrameLogsAtStop, asked ? 1 : 0), 0);
    filter_->ChannelStart(3);
    CFDDcnProcVorn::Resource& resource = filter_->Res();
    const uint16_t frames[] = {0, 2, 9};
    for (uint32_t i = 0; i < 3; ++i) {
      resource.frameLog[i].frameNumber = frames[i];
      resource.frameLog[i].flags = kFdLogDone | kFdLogInfrared;
    }
    resource.frameLogIndex = 2;
    vrm::CNativeRig::LogTake();
    filter_->ChannelStop(3);
    const std::string printed = vrm::CNativeRig::LogTake();
    EXPECT_NE(printed.find("FD ChannelStopped 3"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("FD frameLogs 2") != std::string::npos, asked) << printed;
    EXPECT_EQ(printed.find("Fr 2 Done") != std::string::npos, asked) << printed;
    EXPECT_EQ(printed.find("Missing frame 1") != std::string::npos, asked) << printed;
  }
}

// With the repeated post-processing test asked for, every post-processed frame runs it three
// times on a post-processor of its own, made in a block of its own with its own working memory,
// and the frame goes on as before.
TEST_F(FdFilterOnALink, TheRepeatedPostProcessingTestRunsAfterEveryFrameWhenAsked) {
  if (__sanitizer_install_malloc_and_free_hooks == nullptr) {
    GTEST_SKIP() << "the allocations are counted through the address sanitizer";
  }
  static const int installed =
      __sanitizer_install_malloc_and_free_hooks(&CountStateSized, &IgnoreFree);
  ASSERT_NE(installed, 0);
  MakeReady();
  filter_->Control().outputDisconnected = true;
  filter_->ChannelStart(3);
  vrm::CPipe* pipe = nullptr;
  for (int i = 0; i < filter_->ChildTot(); ++i) {
    if (std::strcmp(filter_->Child(i)->Name(), "PostProcPipe") == 0) {
      pipe = static_cast<vrm::CPipe*>(filter_->Child(i));
    }
  }
  ASSERT_NE(pipe, nullptr);
  CFDDcnProcVorn::Resource& res = filter_->Res();
  for (const bool asked : {false, true}) {
    ASSERT_EQ(filter_->PropertyWrite(3, kFdPropTestRepeatedPostProc, asked ? 1 : 0), 0);
    const uint32_t index = static_cast<uint32_t>(res.contextPool->Get());
    ASSERT_LT(index, CFDDcnProcVorn::kContexts);
    CFDDcnProcVorn::FdNetContext& context = res.contexts[index];
    context.inUse = true;
    context.frameNumber = asked ? 8 : 7;
    stateSizedBlocks = 0;
    countingBlocks = true;
    const uint32_t done[] = {index, context.frameNumber};
    ASSERT_EQ(pipe->Post(vrm::vrmMsg::Data(done)), 0);
    countingBlocks = false;
    EXPECT_FALSE(context.inUse) << "post-processed and given back";
    EXPECT_EQ(stateSizedBlocks, asked ? 1 : 0);
  }
  filter_->ChannelStop(3);
}

// A call that finds tensa's room taken waits in the client, which keeps only a pointer to its
// parameters: they must be the frame's own, not a copy that is gone once the call is made.
TEST_F(FdFilterOnALink, ACallThatWaitsForRoomAtTensaGoesOutAsTheFrameMadeIt) {
  constexpr uint32_t kOther = 1;  // another network, whose calls take the room first
  constexpr uint32_t kOtherUser = 7;
  TensaClientTables::Ready(*client_, kOther, {});
  struct Other {
    static void Done(sTensaIpcProgramCallParam*, uint32_t, void*) {}
  };
  ASSERT_EQ(client_->RegIpcSapCallBack(kOtherUser, 0, &Other::Done, this, nullptr), 0);
  sTensaIpcProgramCallParam others[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    auto& packet = *reinterpret_cast<sTensaSubPacket*>(others[i].subPacket);
    packet.size = sTensaSubPacket::kCallSize;
    packet.builtinProgramId = kOther;
    packet.callTag = 0x100 + i;
    others[i].bufNbr = 1;
    ASSERT_EQ(client_->CallProcedure(kOtherUser, 0, kOther, &others[i]), 0);
  }
  MakeReady();
  filter_->Control().outputDisconnected = true;
  filter_->ChannelStart(3);
  constexpr uint64_t kSizes[] = {64 * 1024};
  constexpr uint64_t kReferenceSizes[] = {CFDDcnProcVorn::kMaxReferenceBytes};
  vrm::CBufferPoolStatic pool{"Frames", nullptr, 4, 1, kSizes, kAlignments};
  vrm::CBufferPoolStatic references{"References", nullptr, 1, 1, kReferenceSizes, kAlignments};
  vrm::CBuffer* buffers[4];
  Frame(pool, 41, buffers);
  buffers[3]->Release();
  buffers[3] = references.Get(vrm::kNoWait);
  ASSERT_NE(buffers[3], nullptr);
  harness_->Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers));
  for (vrm::CBuffer* buffer : buffers) {
    buffer->Release();
  }

  // The frame's context took the first index; its call waits behind the four.
  CFDDcnProcVorn::FdNetContext& context = filter_->Res().contexts[0];
  ASSERT_TRUE(context.inUse);
  const auto* queued = TensaClientTables::FirstQueued(*client_);
  ASSERT_NE(queued, nullptr);
  const auto* begin = reinterpret_cast<const uint8_t*>(&context);
  const auto* at = reinterpret_cast<const uint8_t*>(queued);
  EXPECT_TRUE(at >= begin && at < begin + sizeof context) << "the parameters lie outside the frame";
  // Other work of the filter's task between the call and its sending.
  ASSERT_EQ(filter_->PropertyWrite(3, kFdPropFloatPrintTest, 0), 0);
  Complete(kOtherUser, kOther, 0x100);
  EXPECT_EQ(TensaClientTables::TagAtTensa(*client_, CFDDcnProcVorn::kUserId), 41);
  Complete(CFDDcnProcVorn::kUserId, CFDDcnProcVorn::ModelIndexs, 41);
  EXPECT_FALSE(context.inUse) << "post-processed and given back";
  for (uint32_t tag : {0x101u, 0x102u, 0x103u}) {
    Complete(kOtherUser, kOther, tag);
  }
  filter_->ChannelStop(3);
  EXPECT_EQ(pool.BufferInPoolGet(), 4u);
  EXPECT_EQ(references.BufferInPoolGet(), 1u);
  client_->UnRegIpcSapCallBack(this);
}

}  // namespace
}  // namespace irisk
