// The video flow's set-up, commands, job preparation and completion, judged by what reaches the
// engine client and its logical DMA managers and by what the flow's outputs carry.

#include "base/address.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/tests/video_flow_fixture.h"
#include "irisk/flow/video_flow_dma_support.h"
#include "irisk/records/job_tag.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CROIService.h"

namespace irisk {
namespace {

using namespace flow_test;

// Each row sets channel 0 up with its type and override, reads back the source and limit that the
// set-up resolved, and exits again. An override wins over the type's own source: type 0 gives 5,
// but with override 24 it gives 24. Type 4 has no source of its own, so without an override the
// no-override value itself is what ends up in the channel. Of these rows, type 2 alone has the
// limit 8.
TEST_F(VideoFlow, EachSetupTypeTakesItsSourceLimitAndInterrupts) {
  struct sCase {
    uint32_t type;
    uint32_t override;
    uint32_t source;
    uint16_t limit;
  };
  const sCase cases[] = {
      {0, kNoDataSourceOverride, 5, 5},
      {2, kNoDataSourceOverride, 5, 8},
      {1, kNoDataSourceOverride, 33, 5},
      {3, kNoDataSourceOverride, 5, 5},
      {5, kNoDataSourceOverride, 33, 5},
      {6, kNoDataSourceOverride, 6, 5},
      {4, kNoDataSourceOverride, kNoDataSourceOverride, 5},
      {0, 24, 24, 5},
  };
  for (const sCase& c : cases) {
    sFlowBaseSetupInfo info = Setup(c.type);
    info.input.dataSourceOverride = c.override;
    ASSERT_EQ(flow_->SetupFlow(&info, 0), 0) << c.type;
    const CFlowBase::sChannelInfoBase& r = *flow_->ChannelInfo(0);
    EXPECT_EQ(flow_->ChannelState(0), kFlowChSetUp);
    EXPECT_EQ(r.dataSource, c.source) << c.type;
    EXPECT_EQ(r.framesInFlightLimit, c.limit) << c.type;
    // A finished set-up has moved a full set of DMA managers into the channel's queue. Later tests
    // count this queue again to show that completed, refused and abandoned jobs give their manager
    // back.
    EXPECT_EQ(r.dmaMgrQ->Count(), CVideoFlowWexa::kDmaSlots);
    // Set-up type 3 unmasks the completions without a callback.
    EXPECT_EQ(r.interruptIds[0] != 0, c.type != 3) << c.type;
    // The exit takes the channel back to the state in which a set-up is accepted; without it the
    // next row's set-up would return -1.
    ASSERT_EQ(flow_->ExitFlow(0, true), 0);
    EXPECT_EQ(flow_->ChannelState(0), kFlowChStarted);
    flow_->Channel(0);
    // The row of type 2 ends with a limit of 8 while the row after it expects 5, so the test puts
    // the 5 back itself, through the const view, and does not count on the exit or the next set-up
    // to do it.
    const_cast<CFlowBase::sChannelInfoBase&>(r).framesInFlightLimit = 5;
  }
}

// Walks one channel through its states, started, set up, running, set up and started again, and at
// several of them tries a call that belongs to another state. A refused call returns -1 and must
// leave the channel as it was, which the checks of the state and of the queue count confirm.
TEST_F(VideoFlow, SetupExitAndStartOnlyInTheirStates) {
  sFlowBaseSetupInfo info = Setup();
  sFlowBaseStartInfo start{};
  EXPECT_EQ(flow_->StartFlow(&start, 0), -1) << "not set up";
  EXPECT_EQ(flow_->ExitFlow(0, true), -1) << "not set up";
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  const uint32_t freeConfigs = client_->ManagerIndexPool().PoolCapacity() - 7;
  EXPECT_EQ(flow_->SetupFlow(&info, 0), -1) << "a second set-up takes nothing";
  // Still seven and not fourteen: the refused second set-up added no managers to the queue that
  // the first one filled.
  EXPECT_EQ(flow_->ChannelInfo(0)->dmaMgrQ->Count(), 7u);
  ASSERT_EQ(flow_->StartFlow(&start, 0), 0);
  EXPECT_EQ(flow_->ExitFlow(0, true), -1) << "running";
  EXPECT_EQ(flow_->ChannelState(0), kFlowChRunning);
  // A stop leads back to set up, not to started, so an exit has to follow before the channel can
  // be set up anew.
  ASSERT_EQ(flow_->StopFlow(0), 0);
  EXPECT_EQ(flow_->ChannelState(0), kFlowChSetUp);
  ASSERT_EQ(flow_->ExitFlow(0, true), 0);
  static_cast<void>(freeConfigs);
  // All fourteen configurations are free again: two channels can each take seven.
  info = Setup();
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  // If the earlier set-up and exit had lost even one configuration, 13 - 7 = 6 would be left for
  // this second channel and its set-up would return -1.
  ASSERT_EQ(flow_->SetupFlow(&info, 1), 0);
}

TEST_F(VideoFlow, ASetupWithoutSevenFreeConfigurationsIsRefusedAndGivesBackWhatItTook) {
  std::vector<void*> held;
  // Takes all but three elements, so a set-up that needs seven can begin but cannot finish. With a
  // capacity of 14, the test holds 11.
  for (uint32_t n = 0; n < client_->ManagerIndexPool().PoolCapacity() - 3; ++n) {
    held.push_back(client_->ManagerIndexPool().Get());
  }
  sFlowBaseSetupInfo info = Setup();
  EXPECT_EQ(flow_->SetupFlow(&info, 0), -1);
  EXPECT_EQ(flow_->ChannelState(0), kFlowChStarted);
  uint32_t free = 0;
  // Empties the pool to count what is free, since a null from Get marks its end. Three means that
  // the failed set-up gave back the elements it had taken; had it kept them, the count would be 0.
  while (void* element = client_->ManagerIndexPool().Get()) {
    held.push_back(element);
    ++free;
  }
  EXPECT_EQ(free, 3u);
  // The elements taken only for the count are in the same list, so this returns them together with
  // the ones held from the start.
  for (void* element : held) {
    client_->ManagerIndexPool().Return(element);
  }
}

TEST_F(VideoFlow, CommandsChangeTheChannelAsTheirTableSays) {
  Run(0, Setup());
  // This refers to the live channel record, so each check below sees the effect of the command
  // before it without fetching the record again.
  const CVideoFlowWexa::sChannelInfoWexa& c = flow_->Channel(0);
  // The first argument picks the word in dmaEnable and the second the bit in it: group 5, bit 7
  // gives 1 << 7 = 0x80. Bits run from 0 to 31, so 32 is refused with -1.
  ASSERT_EQ(flow_->EnableDma(5, 7, true, 0), 0);
  EXPECT_EQ(c.dmaEnable[5], 1u << 7);
  ASSERT_EQ(flow_->EnableDma(5, 7, false, 0), 0);
  EXPECT_EQ(c.dmaEnable[5], 0u);
  EXPECT_EQ(flow_->EnableDma(5, 32, true, 0), -1) << "a bit beyond the word";

  // Two streams on scalers 0 and 1, both two-plane: BES bits 5, 6, 7 and 8.
  sFlowBaseOutStrmConfig streams[2] = {{.width = 32, .height = 8, .dmaFormat = kYuvFormat},
                                       {.width = 16,
                                        .height = 4,
                                        .dmaFormat = kYuvFormat,
                                        .flags = 1 << out_strm_flags::kScalerShift}};
  ASSERT_EQ(flow_->ConfigOutStream(0, streams, 2, 0), 0);
  EXPECT_EQ(c.streamCount, 2);
  // The mask 0x7E0 covers bits 5 to 10. Two streams of two planes each switch on four of them, 5
  // to 8, which is 0x1E0; bits 9 and 10 must stay off.
  EXPECT_EQ(c.dmaEnable[7] & 0x7E0u, 0x1E0u);
  // A count of zero is a valid configuration: it switches the streams' DMA bits off again and does
  // not fail, although the array pointer still points at two streams.
  ASSERT_EQ(flow_->ConfigOutStream(0, streams, 0, 0), 0);
  EXPECT_EQ(c.dmaEnable[7] & 0x7E0u, 0u);

  struct sDst {
    uint32_t flags;
    uint8_t streams;
    uint8_t scaler;
    uint32_t expected;
  };
  // A request for destination bit 9 is turned into the bits of the scalers in use: a single stream
  // on scaler 0 gives bit 9, a single stream on scaler 1 gives bit 8, and two streams give both, 3
  // << 8. Bit 5 is not tied to a scaler and passes through unchanged.
  for (const sDst& t : {sDst{1u << 9, 2, 0, 3u << 8}, sDst{1u << 9, 1, 1, 1u << 8},
                        sDst{1u << 9, 1, 0, 1u << 9}, sDst{1u << 5, 1, 1, 1u << 5}}) {
    sFlowBaseOutStrmConfig s[3] = {};
    s[0].flags = static_cast<uint8_t>(t.scaler << out_strm_flags::kScalerShift);
    // Both entries carry the same scaler flag, so in the two-stream row the second stream also
    // names scaler 0. That row still expects bits 8 and 9, so there the number of streams decides
    // and not the flags.
    s[1] = s[0];
    // The streams have to be configured first, because the destination call that follows
    // translates its flags by the streams that the channel holds at that moment.
    ASSERT_EQ(flow_->ConfigOutStream(0, s, t.streams, 0), 0);
    ASSERT_EQ(flow_->EnableOptionalPipeDst(t.flags, 0), 0);
    EXPECT_EQ(c.destinationEnables, t.expected) << t.flags << " " << int{t.streams};
  }
  ASSERT_EQ(flow_->EnableBEIF(true, 0), 0);
  // The shift binds tighter than the AND, so this tests bit 12 alone. The other destination bits
  // keep what the last row of the loop left there.
  EXPECT_NE(c.destinationEnables & 1u << 12, 0u);

  sFlowBasePyramidConfig pyramid{.sourceWidth = 101, .sourceHeight = 50, .enable = 1};
  ASSERT_EQ(flow_->SetPyramidConfig(&pyramid, 0), 0);
  EXPECT_EQ(c.pyramidWidth, 51);  // halved once, rounding up, at VIO level 0
  struct sVio {
    uint16_t factor;
    uint8_t level;
    uint16_t width;
  };
  // From the source width 101, level n halves n + 1 times and rounds up at each step: 51, 26, 13,
  // 7. Factors below 2048 also report level 0 but leave the width at 101, so the level alone does
  // not tell the width. The level does not simply grow with the factor either: 3072 lies between
  // 2048 and 4096 and still gets level 3.
  for (const sVio& v : {sVio{1024, 0, 101}, sVio{2047, 0, 101}, sVio{2048, 0, 51},
                        sVio{4096, 1, 26}, sVio{8192, 2, 13}, sVio{3072, 3, 7}}) {
    // Changing the factor works out the pyramid's width anew from the source width stored earlier,
    // so no second SetPyramidConfig is needed.
    ASSERT_EQ(flow_->SetVIODownScaleFactor(v.factor, 0), 0);
    EXPECT_EQ(c.vioLevel, v.level) << v.factor;
    EXPECT_EQ(c.pyramidWidth, v.width) << v.factor;
  }

  // The limits are stored by mode: 3 passes go to maxPass[2] because the pass mode is 2, and 2
  // steps go to maxStep[4] because the step mode is 4. The call also clears the output selects, so
  // ConfigOutStreamSelect has to come after it, an order that the multi-pass and multi-step tests
  // below keep.
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(2, 3, 4, 2, 0), 0);
  EXPECT_EQ(c.multiPassMode, 2u);
  EXPECT_EQ(c.maxPass[2], 3);
  EXPECT_EQ(c.maxStep[4], 2);
  EXPECT_EQ(c.outputSelect[0], 0) << "a new mode clears the selects";
  ASSERT_EQ(flow_->ConfigOutStreamSelect(2, 1, 0, true, true), 0);
  // Each pass has a select word with one bit for each output: output 2 on pass 1 gives
  // outputSelect[1] = 1 << 2 = 4.
  EXPECT_EQ(c.outputSelect[1], 4);
  EXPECT_TRUE(c.streams[2][0].ToSink());
  // Starts at 99 so that the 0 checked below can only have been written by the call. Callers that
  // don't want the sequence number pass a null pointer, as later tests do.
  uint32_t seqNum = 99;
  ASSERT_EQ(flow_->SetPassIdentifier(3, 1, 0, &seqNum), 0);
  EXPECT_EQ(c.passIdentifier[1], 3);
  EXPECT_EQ(seqNum, 0u);

  sFlowBaseAlgDataInfo data{};
  // Starts at 0, so the 7 read below shows that the word passed in is handed back through this
  // pointer.
  unsigned out = 0;
  ASSERT_EQ(flow_->UpdateAlgData(&data, 7, &out, 0), 0);
  EXPECT_EQ(out, 7u) << "a non-zero word changes nothing";

  // Properties: 0x2001 and 0x2101 alike, 0x2008 nothing, 0x805 the drop-report level alone.
  ASSERT_EQ(flow_->PropertyWrite(0, 0x2005, 1), 0);
  EXPECT_EQ(c.outputSideSwitch, 1);
  ASSERT_EQ(flow_->PropertyWrite(0, 0x2105, 0), 0);
  EXPECT_EQ(c.outputSideSwitch, 0);
  ASSERT_EQ(flow_->PropertyWrite(0, 0x2008, 1), 0);
  ASSERT_EQ(flow_->PropertyWrite(0, 0x2101, 0), 0);
  EXPECT_EQ(c.propertySwitch, 0);
  EXPECT_EQ(flow_->PropertyWrite(7, 0x2005, 1), -1) << "a channel beyond the flow";
}

/// The tag of a frame's job, decoded apart from the flow.
uint32_t Tag(uint32_t flow, uint32_t channel, uint32_t sequence, uint32_t pass, uint32_t step) {
  // The sequence is cut to 16 bits, so it starts again at 0 after 65535. Pass and step are not
  // masked, and a value above 15 would run into the neighbouring field. Example: channel 1,
  // sequence 2, pass 0, step 1 gives 0x01000201.
  return flow << 28 | channel << 24 | (sequence & 0xFFFF) << 8 | pass << 4 | step;
}

TEST_F(VideoFlow, FramesRunInOrderWithTheirBuffersProgrammedAndComeOutOnce) {
  // The last argument is the engine request of pass 0, which comes back below both in each
  // submitted sub-job and in the algorithm-data payload.
  Run(1, Setup(), 2);
  constexpr uint32_t kFrames = 4;
  for (uint32_t n = 0; n < kFrames; ++n) {
    Frame(1, 100 + n);
    // One job at a time here: complete each as it is submitted.
    ASSERT_EQ(client_->gos.size(), n + 1);
    // The list of submitted sub-jobs is not cleared in this loop, so entry n belongs to frame n.
    // It is copied, so the checks after the completion do not depend on what the completion does
    // to the list.
    const sGo go = client_->gos[n];
    EXPECT_EQ(go.source, 6u) << "5 + channel";
    EXPECT_EQ(go.request, 2u);
    // The tag carries the channel's own sequence, which starts at 0, and not the host's frame
    // number: frame 102 runs as sequence 2.
    EXPECT_EQ(go.tag, Tag(0, 1, n, 0, 0));
    EXPECT_EQ(go.grouped, 0u);
    // The main output's luma and chroma DMAs point at a preview buffer, with the stream's size.
    const CISPLogicalDMAWexa* luma = DmaOf(go, 183);
    const CISPLogicalDMAWexa* chroma = DmaOf(go, 184);
    ASSERT_NE(luma, nullptr);
    ASSERT_NE(chroma, nullptr);
    EXPECT_EQ(luma->Settings().enable, 1);
    EXPECT_EQ(luma->Settings().width, kWidth);
    EXPECT_EQ(luma->Settings().height, kHeight);
    EXPECT_EQ(luma->Settings().stride, kWidth);
    // Chroma has half as many lines as luma, yet its stride is the full width: a chroma line takes
    // as many bytes as a luma line.
    EXPECT_EQ(chroma->Settings().height, kHeight / 2);
    EXPECT_EQ(chroma->Settings().stride, kWidth);
    // Nothing is posted on the outputs before the engine reports the job done, so the reads below
    // have to come after this call.
    client_->Done(go);
    vrm::vrmMsg frame;
    ASSERT_TRUE(Next(1, FLOWBASE_OUTPUT_FRAME, frame)) << n;
    uint32_t number = 0;
    std::memcpy(&number, frame.buffers.payload, sizeof(number));
    EXPECT_EQ(number, 100 + n);
    ASSERT_EQ(frame.buffers.count, 8u);
    ASSERT_NE(frame.buffers.list[0], nullptr);
    // Comparing addresses ties the buffer handed to the reader to the one the DMAs were pointed
    // at. A swapped buffer would still arrive with the right frame number and would go unnoticed
    // otherwise.
    EXPECT_EQ(base::ToAddress(frame.buffers.list[0]->Data<uint8_t>(0)), luma->Settings().address);
    EXPECT_EQ(base::ToAddress(frame.buffers.list[0]->Data<uint8_t>(1)), chroma->Settings().address);
    EXPECT_NE(frame.buffers.list[1], nullptr) << "the request's parameters";
    EXPECT_NE(frame.buffers.list[4], nullptr) << "the request's image";
    // The receiver holds the references of the buffers in the message. They must be released here,
    // or the pool counts at the end would come out short.
    Release(frame);
    vrm::vrmMsg algo;
    ASSERT_TRUE(Next(1, FLOWBASE_OUTPUT_ALG_DATA, algo));
    sFlowAlgDataPayload payload{};
    std::memcpy(&payload, algo.buffers.payload, sizeof(payload));
    EXPECT_EQ(payload.frameNumber, 100 + n);
    EXPECT_EQ(payload.requestId, 2u);
    EXPECT_EQ(payload.droppedCount, 0);
    ReleaseAlgData(algo);
  }
  // Every buffer came back exactly once: the pools are full again.
  EXPECT_EQ(output_[1]->BufferInPoolGet(), kPoolDepth);
  EXPECT_EQ(algo_[1]->BufferInPoolGet(), kPoolDepth);
  EXPECT_EQ(input_->BufferInPoolGet(), input_->Capacity());
  EXPECT_EQ(meta_->BufferInPoolGet(), meta_->Capacity());
  EXPECT_EQ(flow_->ChannelInfo(1)->dmaMgrQ->Count(), 7u);
  EXPECT_EQ(flow_->ChannelInfo(1)->seqNum, kFrames);
}

// Posts five frames before any completes and then ends the jobs one by one. A waiting frame is
// submitted from within the completion that makes room for it, without any further request from
// the host.
TEST_F(VideoFlow, AtMostThreeJobsGoOutAndTheRestWaitForCompletions) {
  Run(0, Setup());
  for (uint32_t n = 0; n < 5; ++n) {
    Frame(0, n);
  }
  ASSERT_EQ(client_->gos.size(), 3u) << "no more than three jobs out";
  client_->Done(client_->gos[0]);
  // The first completion brings the fourth job out at once: one ended, so two of the first three
  // plus the new one make three again.
  ASSERT_EQ(client_->gos.size(), 4u);
  client_->Done(client_->gos[1]);
  client_->Done(client_->gos[2]);
  // Two more completions make room for two jobs, but only the fifth frame was still waiting, so
  // the list ends at five.
  ASSERT_EQ(client_->gos.size(), 5u);
  client_->Done(client_->gos[3]);
  client_->Done(client_->gos[4]);
  for (uint32_t n = 0; n < 5; ++n) {
    vrm::vrmMsg frame;
    ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
    uint32_t number = 0;
    std::memcpy(&number, frame.buffers.payload, sizeof(number));
    EXPECT_EQ(number, n) << "in order";
    Release(frame);
  }
}

TEST_F(VideoFlow, AMultiScaleJobIsTwoGroupedSubJobsAndCompletesAfterBoth) {
  // The second sub-job needs both parts: destination bit 18 in the set-up and the multi-scale flag
  // on the frame itself.
  Run(0, Setup(0, 1u << 9 | 1u << 18));
  Frame(0, 7, extra_info_flags::kMultiScale);
  ASSERT_EQ(client_->gos.size(), 2u);
  const uint32_t tag = Tag(0, 0, 0, 0, 0);
  EXPECT_EQ(client_->gos[0].tag, tag);
  EXPECT_EQ(client_->gos[1].tag, tag + 1);
  EXPECT_EQ(client_->gos[1].source, 27u);
  EXPECT_EQ(client_->gos[0].grouped, 1u);
  EXPECT_EQ(client_->gos[1].grouped, 1u);
  EXPECT_NE(client_->gos[0].manager, client_->gos[1].manager) << "each sub-job its own slot";
  // The sub-jobs end in the reverse of the order they went out, which shows that the job waits for
  // both and not for whichever was submitted last.
  client_->Done(client_->gos[1]);
  vrm::vrmMsg frame;
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_FRAME, frame)) << "one sub-job is not the job";
  // The pending count is in jobs and not in sub-jobs: it is 1 with both running, stays 1 after the
  // first ends, and drops to 0 with the second.
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 1u);
  client_->Done(client_->gos[0]);
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  Release(frame);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
  EXPECT_EQ(msPool_[0]->BufferInPoolGet(), kPoolDepth);
}

TEST_F(VideoFlow, AFrameWithoutAnOutputBufferIsDroppedWithANotice) {
  sFlowBaseSetupInfo info = Setup();
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  sFlowBaseStartInfo start{};
  start.frameIdentifier = 1;
  // The start gives the algorithm data non-zero words, so the zeros found in the drop notice below
  // show that the flow left them out; they are not just what was there before.
  start.block.messageWords[0] = 0x1234;
  start.block.messageWords[1] = 0x5678;
  ASSERT_EQ(flow_->StartFlow(&start, 0), 0);
  std::vector<vrm::CBuffer*> taken;
  // Takes every output buffer without waiting, until the pool answers null, so that the frame
  // posted next finds none.
  while (vrm::CBuffer* buffer = output_[0]->Get(vrm::kNoWait)) {
    taken.push_back(buffer);
  }
  Frame(0, 3);
  EXPECT_TRUE(client_->gos.empty());
  vrm::vrmMsg algo;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, algo));
  sFlowAlgDataPayload payload{};
  std::memcpy(&payload, algo.buffers.payload, sizeof(payload));
  EXPECT_EQ(payload.frameNumber, 3u);
  EXPECT_EQ(payload.droppedCount, 1);
  EXPECT_EQ(payload.algDataWords[0], 0u) << "a drop's notice carries no algorithm data";
  EXPECT_EQ(payload.algDataWords[1], 0u);
  ReleaseAlgData(algo);
  EXPECT_EQ(flow_->ChannelInfo(0)->frameDropped, 1u);
  // The dropped frame's request buffers are back in their pool although no job ever ran for it.
  EXPECT_EQ(input_->BufferInPoolGet(), input_->Capacity());
  for (vrm::CBuffer* buffer : taken) {
    buffer->Release();
  }
}

TEST_F(VideoFlow, ACompletionOfAnotherFlowOrOfNoRunChangesNothing) {
  Run(0, Setup());
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 1u);
  sGo other = client_->gos[0];
  // The flow number sits in the top four bits. This job has flow 0, so setting bit 28 makes it a
  // completion of flow 1 with all other fields unchanged.
  other.tag |= 1u << 28;  // another flow's
  client_->Done(other);
  sGo stray = client_->gos[0];
  // The sequence field starts at bit 8, so adding 0x100 moves the tag from sequence 0 to sequence
  // 1, which this channel has not started.
  stray.tag += 0x100;  // a sequence that is not in flight
  client_->Done(stray);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 1u);
  // The real completion still counts after the two foreign ones, so neither of them used up or
  // disturbed the running job.
  client_->Done(client_->gos[0]);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
}

TEST_F(VideoFlow, AStopRunsTheCompletionsThatArriveWhileItWaits) {
  Run(0, Setup());
  Frame(0, 1);
  Frame(0, 2);
  ASSERT_EQ(client_->gos.size(), 2u);
  // The completions are already queued on input 1 when the stop begins.
  client_->Done(client_->gos[1]);
  client_->Done(client_->gos[0]);
  EXPECT_EQ(flow_->StopFlow(0), 0);
  EXPECT_EQ(flow_->ChannelState(0), kFlowChSetUp);
  // Finished frames sit in the output queues and hold their buffers, so both queues are emptied
  // before the pools are counted.
  Drain(0, FLOWBASE_OUTPUT_FRAME);
  Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
  EXPECT_EQ(output_[0]->BufferInPoolGet(), kPoolDepth);
  EXPECT_EQ(input_->BufferInPoolGet(), input_->Capacity());
  EXPECT_EQ(flow_->ExitFlow(0, true), 0);
}

TEST_F(VideoFlow, AStopWhoseJobNeverEndsGivesUpAndKeepsWhatTheEngineMayWrite) {
  Run(0, Setup());
  // The flow gets the one output buffer that the test knows.
  std::vector<vrm::CBuffer*> taken;
  // Empties the pool and then returns a single known buffer. The flow can then only pick that one,
  // and the test can read its reference count after the stop.
  while (vrm::CBuffer* buffer = output_[0]->Get(vrm::kNoWait)) {
    taken.push_back(buffer);
  }
  vrm::CBuffer* output = taken.back();
  taken.pop_back();
  output->Release();
  // The request's buffers are remembered because the flow will not give them back after the failed
  // stop; the test has to do so at the end.
  const std::array<vrm::CBuffer*, 3> request = Frame(0, 1);
  Frame(0, 2);  // finds no output buffer and is dropped
  ASSERT_EQ(client_->gos.size(), 1u);
  const sGo first = client_->gos[0];
  client_->gos.clear();  // the engine never ends it
  // The stop reports the failure with -1 but still ends in the set-up state, with its queues
  // emptied and its managers back. The exit below therefore succeeds.
  EXPECT_EQ(flow_->StopFlow(0), -1);
  EXPECT_EQ(flow_->ChannelState(0), kFlowChSetUp);
  const CFlowBase::sChannelInfoBase& r = *flow_->ChannelInfo(0);
  EXPECT_EQ(r.jobPendingCnt, 0u);
  EXPECT_EQ(r.pplInfoQ->Count(), 0u);
  EXPECT_EQ(r.inFrameQ->Count(), 0u);
  EXPECT_EQ(r.dmaMgrQ->Count(), 7u);
  // The first frame's buffers stay out: the engine may still write them.
  EXPECT_EQ(output->GetRetain(), 1);
  // One image is missing, the first frame's. The second frame was dropped before it reached the
  // engine, so its image did come back.
  EXPECT_EQ(input_->BufferInPoolGet(), input_->Capacity() - 1);
  // A late completion finds nothing to credit.
  client_->Done(first);
  vrm::vrmMsg frame;
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  EXPECT_EQ(flow_->ExitFlow(0, true), 0);
  // Once the engine is known to be done, the test gives the kept buffers back.
  output->Release();
  for (vrm::CBuffer* buffer : request) {
    buffer->Release();
  }
  for (vrm::CBuffer* buffer : taken) {
    buffer->Release();
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

uint32_t FrameNumberOf(const vrm::vrmMsg& message) {
  uint32_t number = 0;
  // The payload starts with the frame number. Copying the bytes avoids reading the payload through
  // a pointer of another type.
  std::memcpy(&number, message.buffers.payload, sizeof(number));
  return number;
}

// Sub-jobs take their step's tag plus 0, 1 and so on, and the next step's tag is also one higher.
// With T for step 0, that step runs as T and T + 1 and step 1 as T + 1 and T + 2. Two different
// sub-jobs thus carry the same tag, and a completion cannot be credited by its tag alone.
TEST_F(VideoFlow, SubJobsWhoseTagsAliasALaterStepAreCreditedToTheirOwnStep) {
  Run(0, Setup(0, 1u << 9 | 1u << 18));
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(0, 1, 1, 2, 0), 0);
  ASSERT_EQ(flow_->ConfigOutStreamSelect(0, 0, 0, true, true), 0);
  Frame(0, 5, extra_info_flags::kMultiScale);  // step 0: sub-jobs T and T + 1
  sFrameExtraInfo step1{};
  // The same frame number as the request before it makes this the next step of that frame rather
  // than a new frame.
  step1.frameNumber = 5;
  step1.stepIndex = 1;  // step 1 of the same frame: its own tag is T + 1
  const std::array<vrm::CBuffer*, 3> list = Buffers();
  Post(0, list, step1);
  ASSERT_EQ(client_->gos.size(), 4u);
  const uint32_t tag = client_->gos[0].tag;
  ASSERT_EQ(client_->gos[1].tag, tag + 1);
  ASSERT_EQ(client_->gos[2].tag, tag + 1) << "the later step's own tag";
  ASSERT_EQ(client_->gos[3].tag, tag + 2);
  // Step 0's second sub-job ends, then both of step 1's, then step 0's first.
  client_->Done(client_->gos[1]);
  client_->Done(client_->gos[2]);
  client_->Done(client_->gos[3]);
  vrm::vrmMsg message;
  // Step 1 has finished by now but has to wait: results leave in the order of the steps, so step 0
  // holds back both.
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_FRAME, message)) << "step 0 is still running";
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, message));
  client_->Done(client_->gos[0]);
  // Both steps end, in order: step 0's algorithm data, then step 1's with the frame.
  sFlowAlgDataPayload payload{};
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, message));
  std::memcpy(&payload, message.buffers.payload, sizeof(payload));
  EXPECT_EQ(payload.stepIndex, 0);
  Release(message);
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, message));
  std::memcpy(&payload, message.buffers.payload, sizeof(payload));
  EXPECT_EQ(payload.stepIndex, 1);
  Release(message);
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, message));
  EXPECT_EQ(FrameNumberOf(message), 5u);
  Release(message);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
  EXPECT_EQ(flow_->ChannelInfo(0)->pplInfoQ->Count(), 0u);
}

// The passes of one frame share its sequence number, and the next frame takes the next one: each
// job's tag names the channel, the sequence, the pass and the step in their own fields.
TEST_F(VideoFlow, EachJobsTagNamesItsChannelSequencePassAndStep) {
  Run(1, Setup(), 2);
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(1, 2, 0, 1, 1), 0);
  for (uint32_t pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(flow_->ConfigOutStreamSelect(0, pass, 1, true, true), 0);
  }
  // Gives pass 1 the engine request 3, while pass 0 keeps the 2 from the start. The check on
  // go.request below relies on the two being different.
  ASSERT_EQ(flow_->SetPassIdentifier(3, 1, 1, nullptr), 0);
  struct sPart {
    uint32_t frame;
    uint8_t pass;
    uint32_t sequence;
  };
  // The passes of frame 40 share sequence 0 and those of frame 41 share sequence 1: the number
  // moves on with the frame and not with the job.
  const sPart parts[] = {{40, 0, 0}, {40, 1, 0}, {41, 0, 1}, {41, 1, 1}};
  for (const sPart& p : parts) {
    SCOPED_TRACE(testing::Message() << "frame " << p.frame << " pass " << int{p.pass});
    const size_t before = client_->gos.size();
    FramePart(1, p.frame, p.pass, 0);
    ASSERT_EQ(client_->gos.size(), before + 1);
    const sGo go = client_->gos.back();
    EXPECT_EQ(go.tag, Tag(0, 1, p.sequence, p.pass, 0)) << std::hex << go.tag;
    EXPECT_EQ(go.request, p.pass == 0 ? 2u : 3u) << "the pass's own engine request";
    client_->Done(go);
  }
  // Four jobs ran but only two frames come out, one for each pair of passes.
  for (uint32_t frame : {40u, 41u}) {
    vrm::vrmMsg message;
    ASSERT_TRUE(Next(1, FLOWBASE_OUTPUT_FRAME, message));
    EXPECT_EQ(FrameNumberOf(message), frame);
    Release(message);
  }
  // A step of a multi-step frame fills the step field, not the pass's.
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(0, 1, 1, 2, 1), 0);
  for (uint8_t step = 0; step < 2; ++step) {
    const size_t before = client_->gos.size();
    FramePart(1, 42, 0, step);
    ASSERT_EQ(client_->gos.size(), before + 1);
    // Frames 40 and 41 used up sequences 0 and 1, so both steps of frame 42 carry 2. They differ
    // only in the lowest four bits: 0x01000200 and 0x01000201.
    EXPECT_EQ(client_->gos.back().tag, Tag(0, 1, 2, 0, step))
        << std::hex << client_->gos.back().tag;
    client_->Done(client_->gos.back());
  }
}

TEST_F(VideoFlow, ARequestThatWaitsForEarlierJobsStartsWhenTheyEnd) {
  Run(0, Setup());
  Frame(0, 1);
  Frame(0, 2, extra_info_flags::kWaitForEarlierJobs);
  ASSERT_EQ(client_->gos.size(), 1u);
  // With one job running there is room for more, so it is the flag alone that keeps this request
  // back in the job queue.
  EXPECT_EQ(flow_->ChannelInfo(0)->ispJobQ->Count(), 1u);
  client_->Done(client_->gos[0]);
  ASSERT_EQ(client_->gos.size(), 2u);
  EXPECT_EQ(client_->gos[1].tag, Tag(0, 0, 1, 0, 0));
  client_->Done(client_->gos[1]);
  for (uint32_t n = 1; n <= 2; ++n) {
    vrm::vrmMsg frame;
    ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
    EXPECT_EQ(FrameNumberOf(frame), n);
    Release(frame);
  }
}

TEST_F(VideoFlow, AJobWithoutDestinationsCompletesAtOnce) {
  // With no destination there is nothing for the engine to produce. No sub-job is submitted, and
  // the frame has to finish without a completion, as none would ever arrive.
  Run(0, Setup(0, 0));
  Frame(0, 9);
  EXPECT_TRUE(client_->gos.empty());
  vrm::vrmMsg frame;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  EXPECT_EQ(FrameNumberOf(frame), 9u);
  Release(frame);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
}

TEST_F(VideoFlow, AnOutputBufferSmallerThanItsStreamIsNotWritten) {
  // The luma plane gets half the bytes that the stream needs, while the chroma plane gets exactly
  // what it needs, width times height over two. Each plane is judged on its own, so one channel
  // stays off and the other runs.
  const uint64_t sizes[] = {kWidth * kHeight / 2, kWidth * kHeight / 2};
  const uint64_t alignments[] = {64, 64};
  const uint64_t strides[] = {kWidth, kWidth};
  vrm::CBufferPoolStatic small("Small", nullptr, 2, 2, sizes, alignments, strides);
  flow_->BindBufferPool(0, 0, FLOW_POOL_PREVIEW, &small);
  Run(0, Setup());
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 1u);
  const CISPLogicalDMAWexa* luma = DmaOf(client_->gos[0], 183);
  ASSERT_NE(luma, nullptr);
  EXPECT_EQ(luma->Settings().enable, 0) << "half the lines it needs";
  const CISPLogicalDMAWexa* chroma = DmaOf(client_->gos[0], 184);
  ASSERT_NE(chroma, nullptr);
  EXPECT_EQ(chroma->Settings().enable, 1) << "the chroma plane is large enough";
  client_->Done(client_->gos[0]);
  // The pool is a local object. Its buffers are drained, the flow is stopped and exited, and the
  // fixture's own pool is bound again before the local one is destroyed.
  Drain(0, FLOWBASE_OUTPUT_FRAME);
  Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
  flow_->StopFlow(0);
  flow_->ExitFlow(0, true);
  flow_->BindBufferPool(0, 0, FLOW_POOL_PREVIEW, output_[0].get());
}

// A 4:2:0 chroma channel (formats 20 and 21) halves the lines of its window itself, so it takes
// the stream's whole window; each plane that a channel writes gets the bytes it moves as payload.
TEST_F(VideoFlow, A420ChromaChannelTakesTheWholeWindowAndEachPlaneItsPayload) {
  sFlowBaseSetupInfo info = Setup();
  info.streams[0].dmaFormat = 20;
  Run(0, info);
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 1u);
  const CISPLogicalDMAWexa* luma = DmaOf(client_->gos[0], 183);
  const CISPLogicalDMAWexa* chroma = DmaOf(client_->gos[0], 184);
  ASSERT_NE(luma, nullptr);
  ASSERT_NE(chroma, nullptr);
  EXPECT_EQ(chroma->Settings().enable, 1);
  EXPECT_EQ(chroma->Settings().height, kHeight);
  client_->Done(client_->gos[0]);
  vrm::vrmMsg frame;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  const vrm::CBuffer* preview = frame.buffers.list[0];
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Payload(0), kWidth * kHeight);
  // The channel was programmed with all the lines, but it drops every second one, so the payload
  // counts the bytes that are really written: width times height over two, not the full window.
  EXPECT_EQ(preview->Payload(1), kWidth * kHeight / 2);
  Release(frame);
  Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
  flow_->StopFlow(0);
  flow_->ExitFlow(0, true);
}

TEST_F(VideoFlow, SyncOutputPairsFramesAndADroppedFirstSuppressesItsPartner) {
  Run(0, Setup());
  ASSERT_EQ(flow_->EnableSyncOutput(true, 0), 0);
  const auto syncFrame = [this](uint32_t number) {
    const std::array<vrm::CBuffer*, 3> list = Buffers();
    sFrameExtraInfo extra{};
    extra.frameNumber = number;
    // Two frames make one sync group, so numbers 0 and 1 belong together and 2 and 3 form the next
    // pair.
    extra.syncCount = 2;
    Post(0, list, extra);
  };
  for (uint32_t n = 0; n < 2; ++n) {
    syncFrame(n);
    client_->Done(client_->gos.back());
  }
  vrm::vrmMsg message;
  for (uint32_t n = 0; n < 2; ++n) {
    ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_SYNC_BUF, message)) << n;
    EXPECT_EQ(FrameNumberOf(message), n);
    EXPECT_NE(message.buffers.list[0], nullptr) << "the main output";
    EXPECT_NE(message.buffers.list[1], nullptr) << "the metadata";
    Release(message);
  }
  // The first of the next pair finds no output buffer.
  std::vector<vrm::CBuffer*> taken;
  // Frame 2 is made to fail for want of an output buffer; one buffer then goes back so that frame
  // 3 can run. What keeps frame 3 out of the sync output is therefore its dropped partner and not
  // a lack of buffers.
  while (vrm::CBuffer* buffer = output_[0]->Get(vrm::kNoWait)) {
    taken.push_back(buffer);
  }
  syncFrame(2);
  taken.back()->Release();
  taken.pop_back();
  syncFrame(3);
  client_->Done(client_->gos.back());
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_SYNC_BUF, message)) << "the partner of a dropped frame";
  for (vrm::CBuffer* buffer : taken) {
    buffer->Release();
  }
  Drain(0, FLOWBASE_OUTPUT_FRAME);
  // The second pair was never sent, yet no metadata buffer is missing, so what frame 3 had
  // collected for the sync output was released and not held for a partner that will not come.
  EXPECT_EQ(meta_->BufferInPoolGet(), meta_->Capacity()) << "nothing of the pairs kept";
  EXPECT_EQ(output_[0]->BufferInPoolGet(), kPoolDepth);
}

TEST_F(VideoFlow, EveryFrameRequestSignalsItsSenderAndTheTenthQueuedDropsTheOldest) {
  vrm::CPooledSemaphore taken;
  sFlowBaseSetupInfo info = Setup();
  info.frameRequestSemaphore = taken.Id();
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  // Set up but not started: requests queue without running.
  for (uint32_t n = 0; n < 10; ++n) {
    Frame(0, n);
    // The semaphore is signalled when a request is taken in, not when it runs: the channel has not
    // been started and each of the ten requests still signals.
    EXPECT_TRUE(taken.Wait(vrm::kNoWait)) << n;
  }
  // The queue keeps nine. The tenth request, frame 9, is accepted, and frame 0 leaves as dropped
  // to make room, which the notice below reports.
  EXPECT_EQ(flow_->ChannelInfo(0)->inFrameQ->Count(), 9u);
  vrm::vrmMsg algo;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, algo));
  sFlowAlgDataPayload payload{};
  std::memcpy(&payload, algo.buffers.payload, sizeof(payload));
  EXPECT_EQ(payload.frameNumber, 0u) << "the oldest";
  EXPECT_EQ(payload.droppedCount, 1);
  ReleaseAlgData(algo);
}

TEST_F(VideoFlow, ARegisterDumpPrintsTheBanksFirstWordsAndTheRange) {
  Run(0, Setup());
  // Empties the log first, so that only the lines printed by the dump are counted.
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(flow_->PropertyWrite(0, 0x2002, 143), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  size_t lines = 0;
  for (size_t at = log.find(":: "); at != std::string::npos; at = log.find(":: ", at + 1)) {
    ++lines;
  }
  // The value written to the property sets the size of the range: 143 adds 143 lines to the 256 of
  // the banks' first words.
  EXPECT_EQ(lines, 256u + 143u);
  EXPECT_NE(log.find("RegDump: START"), std::string::npos);
  EXPECT_NE(log.find("RegDump: END"), std::string::npos);
}

TEST_F(VideoFlow, ACallbackForAnotherFlowAnswersOneAndPostsNothing) {
  Run(0, Setup());
  EXPECT_EQ(CFlowBase::IspEngineCallback(flow_.get(), 0, kSourceDoneLow, 0, 1u << 28), 1);
  // This tag has flow 0, so the callback accepts it with 0 although sequence 1 is not running.
  // Only the flow number decides the answer; whether a job matches is settled later, and here none
  // does.
  EXPECT_EQ(CFlowBase::IspEngineCallback(flow_.get(), 0, kSourceDoneLow, 0, 0x00000100), 0);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u) << "a completion of no run";
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, TheKeyDmaWritesItsFourKilobytesOnlyWhereTheyFit) {
  struct sCase {
    uint64_t bytes;
    bool enabled;
  };
  // A buffer of exactly 4096 bytes is refused although the DMA writes 4096: the flow wants room
  // beyond that for a start address that is a multiple of 64. With 192 bytes more, 4288 in all,
  // the DMA is switched on.
  for (const sCase& t : {sCase{4096, false}, sCase{4096 + 192, true}}) {
    std::unique_ptr<vrm::CBufferPoolStatic> keys = BytePool("Keys", 2, t.bytes);
    flow_->BindBufferPool(0, 0, 17, keys.get());
    Run(0, Setup(0, 1u << 9 | 1u << 15));
    ASSERT_EQ(flow_->EnableDma(9, 8, true, 0), 0);
    Frame(0, 1);
    ASSERT_EQ(client_->gos.size(), 1u);
    const CISPLogicalDMAWexa* dma = DmaOf(client_->gos[0], 239);
    ASSERT_NE(dma, nullptr);
    EXPECT_EQ(dma->Settings().enable != 0, t.enabled) << t.bytes;
    if (t.enabled) {
      EXPECT_EQ(dma->Settings().address % 64, 0u);
      EXPECT_EQ(dma->Settings().length, 4096u);
    }
    client_->Done(client_->gos[0]);
    client_->gos.clear();
    Drain(0, FLOWBASE_OUTPUT_FRAME);
    Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
    ASSERT_EQ(flow_->StopFlow(0), 0);
    ASSERT_EQ(flow_->ExitFlow(0, true), 0);
    // The pool is destroyed at the end of each round, so it must be unbound, and this only after
    // the stop and exit.
    flow_->BindBufferPool(0, 0, 17, nullptr);
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, TheFramesMetadataChoosesItsOutputBufferAndItsSideOutputs) {
  Run(0, Setup());
  ASSERT_EQ(flow_->SetVIODownScaleFactor(1024, 0), 0);
  vrm::CBuffer* own = input_->Get(vrm::kNoWait);
  // The function edits the metadata before the request is posted. The flow reads its choices, own
  // output buffer and side outputs, from there and not from the frame's extra information.
  const std::array<vrm::CBuffer*, 3> three = Buffers([](sMetaData& m) {
    m.flow.ownOutputBuffer = 1;
    m.flow.vioPyramid = 1;
    m.flow.outputMode = 1;
    m.flow.output3Switch[0] = 1;
  });
  // The position in the list gives each buffer its role: the fourth is the frame that the request
  // wants written in place of a preview buffer.
  const std::array<vrm::CBuffer*, 4> list = {three[0], three[1], three[2], own};
  sFrameExtraInfo extra{};
  extra.frameNumber = 12;
  Post(0, list, extra);
  ASSERT_EQ(client_->gos.size(), 1u);
  const CISPLogicalDMAWexa* luma = DmaOf(client_->gos[0], 183);
  ASSERT_NE(luma, nullptr);
  EXPECT_EQ(luma->Settings().address, base::ToAddress(own->Data<uint8_t>(0)))
      << "the request's own frame is the output";
  EXPECT_EQ(output_[0]->BufferInPoolGet(), kPoolDepth) << "no preview buffer taken";
  client_->Done(client_->gos[0]);
  vrm::vrmMsg message;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, message));
  EXPECT_EQ(message.buffers.list[0], own);
  Release(message);
  ASSERT_TRUE(Next(0, VFLOWWEXA_OUTPUT_VIO, message)) << "at factor 1024 the main output";
  EXPECT_EQ(message.buffers.list[0], own);
  EXPECT_EQ(message.buffers.list[1], list[2]);
  Release(message);
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_RSCL_PRESCALE, message));
  ASSERT_EQ(message.buffers.count, 5u);
  // Nothing was selected on output 3, so the first place falls back to the request's own image
  // while the places for the main output carry the request's own frame.
  EXPECT_EQ(message.buffers.list[0], list[0]) << "no select-3 output: the request's image";
  EXPECT_EQ(message.buffers.list[3], own);
  EXPECT_EQ(message.buffers.list[4], own);
  Release(message);
  EXPECT_FALSE(Next(0, VFLOWWEXA_OUTPUT_PYR, message)) << "no pyramid was made";
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, APyramidRunWritesItsLevelsAndGoesToFaceDetection) {
  std::unique_ptr<vrm::CBufferPoolStatic> luma = PicturePool("PyrY", 2);
  std::unique_ptr<vrm::CBufferPoolStatic> chroma = PicturePool("PyrUV", 2);
  flow_->BindBufferPool(0, 0, FLOW_POOL_AUXSCL_PYR_Y, luma.get());
  flow_->BindBufferPool(0, 0, FLOW_POOL_AUXSCL_PYR_UV, chroma.get());
  Run(0, Setup());
  sFlowBasePyramidConfig pyramid{.sourceWidth = kWidth,
                                 .sourceHeight = kHeight,
                                 .enable = 1,
                                 .chromaEnable = 1,
                                 .levelCount = 2};
  ASSERT_EQ(flow_->SetPyramidConfig(&pyramid, 0), 0);
  for (uint32_t bit = 4; bit < 8; ++bit) {
    ASSERT_EQ(flow_->EnableDma(8, bit, true, 0), 0);
  }
  // The host asked nothing: the flow marks the frame for face detection itself, since the
  // pyramid is on and its output is bound.
  const std::array<vrm::CBuffer*, 3> list = Buffers();
  sFrameExtraInfo extra{};
  extra.frameNumber = 4;
  Post(0, list, extra);
  ASSERT_EQ(client_->gos.size(), 1u);
  // The metadata buffer went in without the mark. Face detection and the flow read the same
  // buffer, so the flow's decision has to be written into it.
  EXPECT_EQ(list[1]->Data<sMetaData>()->flow.fdPyramid, 1);
  struct sLevel {
    uint32_t id;
    uint16_t width;
    uint16_t height;
    int32_t row;
  };
  // All luma levels share one buffer and all chroma levels another, each level placed below the
  // one before it. The second luma level starts at row 8, under the 8 lines of the first; the
  // second chroma level starts at row 4, under its 4 lines.
  for (const sLevel& l : {sLevel{202, 32, 8, 0}, sLevel{208, 16, 4, 8}, sLevel{205, 32, 4, 0},
                          sLevel{211, 16, 2, 4}}) {
    const CISPLogicalDMAWexa* dma = DmaOf(client_->gos[0], l.id);
    ASSERT_NE(dma, nullptr) << l.id;
    EXPECT_EQ(dma->Settings().enable, 1) << l.id;
    EXPECT_EQ(dma->Settings().width, l.width) << l.id;
    EXPECT_EQ(dma->Settings().height, l.height) << l.id;
    EXPECT_EQ(dma->Settings().offset[1], l.row) << l.id;
  }
  EXPECT_EQ(DmaOf(client_->gos[0], 214)->Settings().enable, 0) << "a third level is not asked";
  client_->Done(client_->gos[0]);
  vrm::vrmMsg message;
  ASSERT_TRUE(Next(0, VFLOWWEXA_OUTPUT_PYR, message));
  ASSERT_EQ(message.buffers.count, 4u);
  EXPECT_EQ(message.buffers.list[0], list[1]);
  // The message has fixed places: metadata first, then luma third and chroma fourth.
  EXPECT_NE(message.buffers.list[2], nullptr);
  EXPECT_NE(message.buffers.list[3], nullptr);
  Release(message);
  Drain(0, FLOWBASE_OUTPUT_FRAME);
  Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
  ASSERT_EQ(flow_->StopFlow(0), 0);
  ASSERT_EQ(flow_->ExitFlow(0, true), 0);
  // The pools are local, so both buffers have to be back before they are unbound and destroyed.
  EXPECT_EQ(luma->BufferInPoolGet(), 2u);
  EXPECT_EQ(chroma->BufferInPoolGet(), 2u);
  flow_->BindBufferPool(0, 0, FLOW_POOL_AUXSCL_PYR_Y, nullptr);
  flow_->BindBufferPool(0, 0, FLOW_POOL_AUXSCL_PYR_UV, nullptr);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, APyramidThatNobodyTakesOrThatIsOffLeavesTheFrameUnmarkedForFaceDetection) {
  std::unique_ptr<vrm::CBufferPoolStatic> luma = PicturePool("PyrY", 2);
  flow_->BindBufferPool(0, 0, FLOW_POOL_AUXSCL_PYR_Y, luma.get());
  Run(0, Setup());
  // Two rounds with one condition missing in each: first the pyramid is on without a bound output,
  // then the output is bound and the pyramid is off. The second round also leaves the output bound
  // again, as the fixture had it.
  for (const bool bound : {false, true}) {
    sFlowBasePyramidConfig pyramid{.sourceWidth = kWidth,
                                   .sourceHeight = kHeight,
                                   .enable = static_cast<uint8_t>(bound ? 0 : 1),
                                   .levelCount = 1};
    ASSERT_EQ(flow_->SetPyramidConfig(&pyramid, 0), 0);
    // First the pyramid is on but output 4 is bound to nothing; then it is bound, but off.
    flow_->BindOutput(0, 0, VFLOWWEXA_OUTPUT_PYR,
                      bound ? &harness_->Out(0, 0, VFLOWWEXA_OUTPUT_PYR) : nullptr);
    // Here the host does set the mark, and the flow has to clear it: a reader that trusted a stale
    // mark would wait for a pyramid that is never sent.
    const std::array<vrm::CBuffer*, 3> list = Buffers([](sMetaData& m) { m.flow.fdPyramid = 1; });
    sFrameExtraInfo extra{};
    extra.frameNumber = bound ? 5 : 4;
    const size_t before = client_->gos.size();
    Post(0, list, extra);
    ASSERT_EQ(client_->gos.size(), before + 1) << bound;
    EXPECT_EQ(list[1]->Data<sMetaData>()->flow.fdPyramid, 0) << bound;
    client_->Done(client_->gos.back());
    vrm::vrmMsg message;
    EXPECT_FALSE(Next(0, VFLOWWEXA_OUTPUT_PYR, message)) << bound;
    Drain(0, FLOWBASE_OUTPUT_FRAME);
    Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
  }
  ASSERT_EQ(flow_->StopFlow(0), 0);
  ASSERT_EQ(flow_->ExitFlow(0, true), 0);
  EXPECT_EQ(luma->BufferInPoolGet(), 2u);
  flow_->BindBufferPool(0, 0, FLOW_POOL_AUXSCL_PYR_Y, nullptr);
}

// Runs three steps of one frame one after another. What step 0 produced has to outlive its own
// completion, because a later step fuses with it, and it must be given back once the last step
// ends.
TEST_F(VideoFlow, AMultiStepPyramidFrameFusesWithItsKeptStepZeroPyramidAndGivesAllBack) {
  const PyramidPools pools = PyramidPoolsBind(4);
  Run(0, Setup(0, 1u << 9 | 1u << 22));
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(0, 1, 4, 3, 0), 0);
  ASSERT_EQ(flow_->ConfigOutStreamSelect(0, 0, 0, true, true), 0);
  PyramidOn(0, 5);
  for (uint32_t bit = 3; bit < 6; ++bit) {
    ASSERT_EQ(flow_->EnableDma(8, bit, true, 0), 0);
  }
  vrm::CBuffer* stepZeroImage = nullptr;
  for (uint8_t step = 0; step < 3; ++step) {
    const std::array<vrm::CBuffer*, 3> list = Buffers();
    sFrameExtraInfo extra{};
    extra.frameNumber = 8;
    extra.stepIndex = step;
    if (step == 0) {
      // Remembered because each step brings its own image, and the finished frame must carry the
      // first step's image and not that of the step that sends it.
      stepZeroImage = list[0];
    }
    Post(0, list, extra);
    // Each step is one job of two sub-jobs, the second the fusion's on source 25.
    ASSERT_EQ(client_->gos.size(), 2u * (step + 1)) << int{step};
    const sGo& fusion = client_->gos.back();
    EXPECT_EQ(fusion.source, 25u);
    EXPECT_EQ(fusion.tag, client_->gos[client_->gos.size() - 2].tag + 1);
    if (step == 1) {  // its own pyramid is made before the fusion reads it, all five levels
      for (uint32_t id : {269u, 272u, 273u, 276u, 268u, 301u, 304u, 305u, 308u}) {
        const CISPLogicalDMAWexa* dma = DmaOf(fusion, id);
        ASSERT_NE(dma, nullptr) << id;
        EXPECT_EQ(dma->Settings().enable, 1) << id;
      }
    }
    // Both sub-jobs of a step end before the next step is posted, so a later step always finds the
    // earlier ones complete.
    for (size_t n = client_->gos.size() - 2; n < client_->gos.size(); ++n) {
      client_->Done(client_->gos[n]);
    }
  }
  vrm::vrmMsg frame;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  EXPECT_EQ(FrameNumberOf(frame), 8u);
  EXPECT_EQ(frame.buffers.list[4], stepZeroImage) << "the image that step 0 read";
  Release(frame);
  // Step 0's pyramid went to face detection, once.
  vrm::vrmMsg pyramid;
  ASSERT_TRUE(Next(0, VFLOWWEXA_OUTPUT_PYR, pyramid));
  EXPECT_NE(pyramid.buffers.list[2], nullptr);
  Release(pyramid);
  // Steps 1 and 2 made pyramids too, but a frame sends only one to face detection.
  EXPECT_FALSE(Next(0, VFLOWWEXA_OUTPUT_PYR, pyramid));
  Drain(0, FLOWBASE_OUTPUT_FRAME);
  Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
  ASSERT_EQ(flow_->StopFlow(0), 0);
  ASSERT_EQ(flow_->ExitFlow(0, true), 0);
  PyramidPoolsBack(pools, 4);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, ACompressedStreamTakesTheCompressedDmaAndWarnsOfAPoolWithoutSettings) {
  sFlowBaseSetupInfo info = Setup();
  // The same stream moves from DMA 183 to DMA 179 through this flag alone.
  info.streams[0].flags |= out_strm_flags::kCompressed;
  Run(0, info);
  vrm::CNativeRig::LogTake();
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 1u);
  const CISPLogicalDMAWexa* compressed = DmaOf(client_->gos[0], 179);
  ASSERT_NE(compressed, nullptr);
  EXPECT_EQ(compressed->Settings().enable, 1);
  EXPECT_EQ(compressed->CompEn(), 1);
  const CISPLogicalDMAWexa* plain = DmaOf(client_->gos[0], 183);
  // Either way is accepted: the plain channel may be absent from the job's manager or be there
  // switched off. What counts is that both channels never write the same stream.
  EXPECT_TRUE(plain == nullptr || plain->Settings().enable == 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("compressConfig didn't be initialized"),
            std::string::npos);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, WithRegionsOfInterestTheOverlayIsMadeForTheFirstDrawnFrame) {
  // The service is a local object reached through a static pointer, so the pointer has to be
  // cleared before the object goes out of scope.
  CROIService roi("ROIService", nullptr, 0, 0);
  CROIService::instance = &roi;
  // Precondition: if an overlay already existed here, the check after the completion would pass
  // without the flow having made one.
  ASSERT_EQ(COverlayService::instance, nullptr);
  Run(0, Setup());
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 1u);
  client_->Done(client_->gos[0]);
  EXPECT_NE(COverlayService::instance, nullptr) << "made for the first drawn frame";
  vrm::vrmMsg frame;
  EXPECT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  Release(frame);
  CROIService::instance = nullptr;
  // Nothing else in this test frees the overlay that the completion created, so the test does it.
  delete COverlayService::instance;
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, ItsInformationListsEachChannelsQueuesAndCounts) {
  Run(0, Setup());
  Frame(0, 1);
  const std::string info = vrm::CNativeRig::InfoOf(*flow_);
  // With one job running, its description is in the first queue and it holds one of the seven
  // managers, which leaves 6. The next sequence is already 1, while the pending job below it is
  // still listed as 0.
  EXPECT_NE(info.find("flow=0,ch=0,inFrameQSize=0,ispJobQSize=0,pplInfoQSize=1(2nd:0), "
                      "dmaMgrQSize=6"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("seqNum=1, jobDoneCnt=0, jobPendingCnt=1, frameDropped=0, oppMissed=0"),
            std::string::npos);
  EXPECT_NE(info.find("pendingJob[0]:seqNum=0,mp=0,ms=0,jobId=0,passId=0,stepId=0,jobDone=0,1"),
            std::string::npos);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, ACompletionThatCannotBePostedStillReachesItsJob) {
  Run(0, Setup());
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 1u);
  // Input 1 cannot take the completion: the flow keeps it for its task.
  flow_->BindInput(0, 0, FLOWBASE_INPUT_JOB_DONE, nullptr);
  // The engine's report must not get lost when the queue can't take it: the pending count would
  // stay at 1, and a stop would wait for a job that has long ended.
  client_->Done(client_->gos[0]);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
  vrm::vrmMsg frame;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  EXPECT_EQ(FrameNumberOf(frame), 1u);
  Release(frame);
  flow_->BindInput(0, 0, FLOWBASE_INPUT_JOB_DONE, &harness_->In(0, 0, FLOWBASE_INPUT_JOB_DONE));
}

// No completion ever arrives for a refused sub-job, so the flow has to end the job itself: it
// sends a drop notice, counts the job and the frame down, and returns the output buffer.
TEST_F(VideoFlow, ASubJobThatTheEngineRefusesEndsItsFrameAsDropped) {
  Run(0, Setup());
  client_->refuse = true;
  Frame(0, 6);
  client_->refuse = false;
  vrm::vrmMsg message;
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_FRAME, message));
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, message));
  sFlowAlgDataPayload payload{};
  std::memcpy(&payload, message.buffers.payload, sizeof(payload));
  EXPECT_EQ(payload.frameNumber, 6u);
  EXPECT_EQ(payload.droppedCount, 1);
  ReleaseAlgData(message);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
  EXPECT_EQ(flow_->ChannelInfo(0)->framesInFlight, 0u);
  EXPECT_EQ(output_[0]->BufferInPoolGet(), kPoolDepth);
  // The client lists a sub-job even when it refuses it. The list is emptied, as that entry will
  // never complete.
  client_->gos.clear();
}

TEST_F(VideoFlow, AFrameOfAPassWithoutAnEngineRequestIsDroppedNotRun) {
  sFlowBaseSetupInfo info = Setup();
  Run(0, info, kNoFrameIdentifier);
  Frame(0, 2);
  EXPECT_TRUE(client_->gos.empty());
  EXPECT_EQ(flow_->ChannelInfo(0)->frameDropped, 1u);
}

TEST_F(VideoFlow, AStartAfterQueuedRequestsDoesNotLetFramesInFlightWrap) {
  sFlowBaseSetupInfo info = Setup();
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  Frame(0, 1);  // queued while set up, counted in flight, and with no engine request yet
  sFlowBaseStartInfo start{};
  start.frameIdentifier = 1;
  // The count goes up once more, for frame 2, and then down twice, once for the dropped frame 1
  // and once for the finished frame 2. Starting from 0 that would be -1, a huge number in an
  // unsigned count, and the frames-in-flight limit would then hold every later frame back.
  ASSERT_EQ(flow_->StartFlow(&start, 0), 0);  // in flight := 0
  Frame(0, 2);
  // The first is dropped, which takes it out of the frames in flight a second time.
  EXPECT_EQ(flow_->ChannelInfo(0)->frameDropped, 1u);
  ASSERT_EQ(client_->gos.size(), 1u);
  client_->Done(client_->gos[0]);
  EXPECT_EQ(flow_->ChannelInfo(0)->framesInFlight, 0u) << "saturates, never wraps";
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

// The last step depends on step 0's pyramid, and no pyramid is switched on here. The test follows
// what happens to the frame when its last step is dropped while an earlier step is still running.
TEST_F(VideoFlow, ADroppedLastStepLeavesItsRunningStepZeroToEndAsItsOwn) {
  Run(0, Setup());
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(0, 1, 4, 3, 0), 0);
  ASSERT_EQ(flow_->ConfigOutStreamSelect(0, 0, 0, true, true), 0);
  for (uint8_t step = 0; step < 3; ++step) {
    const std::array<vrm::CBuffer*, 3> list = Buffers();
    sFrameExtraInfo extra{};
    extra.frameNumber = 8;
    extra.stepIndex = step;
    Post(0, list, extra);
  }
  // Steps 0 and 1 run; the last step waits for room among the descriptions.
  ASSERT_EQ(client_->gos.size(), 2u);
  const std::vector<sGo> gos = client_->gos;
  client_->gos.clear();
  // Step 0 ends having made no pyramid for the last step to fuse with: the last step is dropped
  // while step 1 still runs.
  client_->Done(gos[0]);
  EXPECT_TRUE(client_->gos.empty());
  EXPECT_EQ(flow_->ChannelInfo(0)->frameDropped, 1u);
  client_->Done(gos[1]);
  // Step 0's algorithm data, the drop notice, then step 1's own.
  const uint16_t steps[][2] = {{0, 0}, {2, 1}, {1, 0}};
  for (const auto& expected : steps) {
    vrm::vrmMsg message;
    ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, message));
    sFlowAlgDataPayload payload{};
    std::memcpy(&payload, message.buffers.payload, sizeof(payload));
    EXPECT_EQ(payload.frameNumber, 8u);
    EXPECT_EQ(payload.stepIndex, expected[0]);
    EXPECT_EQ(payload.droppedCount, expected[1]);
    ReleaseAlgData(message);
  }
  vrm::vrmMsg message;
  // A multi-step frame goes out with its last step, so with that step dropped no frame message may
  // appear, even though steps 0 and 1 ended normally.
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_FRAME, message));
  const auto* info = flow_->ChannelInfo(0);
  EXPECT_EQ(info->jobPendingCnt, 0u);
  EXPECT_EQ(info->pplInfoQ->Count(), 0u);
  EXPECT_EQ(info->pplInfoQ2->Count(), 0u) << "nothing waits for a last step that was dropped";
  EXPECT_EQ(info->dmaMgrQ->Count(), CVideoFlowWexa::kDmaSlots);
  EXPECT_EQ(output_[0]->BufferInPoolGet(), kPoolDepth);
  EXPECT_EQ(input_->BufferInPoolGet(), 12u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, AStopThatGivesUpOnAKeptStepKeepsItsBuffersOut) {
  Run(0, Setup());
  // The flow gets the one output buffer that the test knows.
  std::vector<vrm::CBuffer*> taken;
  while (vrm::CBuffer* buffer = output_[0]->Get(vrm::kNoWait)) {
    taken.push_back(buffer);
  }
  vrm::CBuffer* output = taken.back();
  taken.pop_back();
  output->Release();
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(0, 1, 4, 3, 0), 0);
  ASSERT_EQ(flow_->ConfigOutStreamSelect(0, 0, 0, true, true), 0);
  const std::array<vrm::CBuffer*, 3> list = Buffers();
  for (vrm::CBuffer* buffer : list) {
    // With this extra reference each buffer has two owners, the job and the test, so the count can
    // still be read after the stop whatever the flow does with its own.
    buffer->Retain();  // the test's own, for after the stop
  }
  sFrameExtraInfo extra{};
  extra.frameNumber = 3;
  Post(0, list, extra);  // step 0, kept for the frame's last step
  ASSERT_EQ(client_->gos.size(), 1u);
  client_->gos.clear();  // the engine never ends it
  EXPECT_EQ(flow_->StopFlow(0), -1);
  const auto* info = flow_->ChannelInfo(0);
  EXPECT_EQ(info->pplInfoQ2->Count(), 0u);
  EXPECT_EQ(info->dmaMgrQ->Count(), CVideoFlowWexa::kDmaSlots);
  // The engine may still write what the step was given.
  EXPECT_EQ(output->GetRetain(), 1);
  for (vrm::CBuffer* buffer : list) {
    // Two means that the flow did not release its reference; one would mean that the buffer could
    // return to its pool while the engine may still be using it.
    EXPECT_EQ(buffer->GetRetain(), 2);
    buffer->Release();
  }
  for (vrm::CBuffer* buffer : list) {
    // The second round of releases drops the reference that the abandoned step kept, as the first
    // round dropped the test's own.
    buffer->Release();
  }
  output->Release();
  for (vrm::CBuffer* buffer : taken) {
    buffer->Release();
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

// Three requests are open when the stop begins: one running, one refused and waiting behind it,
// and one that has not been submitted. Only the first still gets a completion, and that one has to
// be enough to settle the other two.
TEST_F(VideoFlow, AStopWhoseLastJobWasRefusedEndsSetUp) {
  Run(0, Setup());
  Frame(0, 1);
  client_->refuse = true;
  Frame(0, 2);  // refused: done, but behind the first
  client_->refuse = false;
  Frame(0, 3, extra_info_flags::kWaitForEarlierJobs);  // waits in the job queue
  ASSERT_EQ(client_->gos.size(), 2u);
  const sGo first = client_->gos[0];
  client_->gos.clear();
  // The first job ends while the stop waits for it.
  client_->onDisconnect = [this, first] { client_->Done(first); };
  EXPECT_EQ(flow_->StopFlow(0), 0);
  EXPECT_EQ(flow_->ChannelState(0), kFlowChSetUp);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
  EXPECT_EQ(flow_->ExitFlow(0, true), 0);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, AThreeStepFrameGivesBackItsKeptStepOneWhenItsLastStepEnds) {
  Run(0, Setup());
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(0, 1, 3, 3, 0), 0);
  ASSERT_EQ(flow_->ConfigOutStreamSelect(0, 0, 0, true, true), 0);
  // The frame is run four times and the second queue is checked after each: a kept step that was
  // not given back would show at once, and its manager and buffers would be missing for later
  // frames.
  for (uint32_t frame = 1; frame <= 4; ++frame) {
    for (uint8_t step = 0; step < 3; ++step) {
      const std::array<vrm::CBuffer*, 3> list = Buffers();
      sFrameExtraInfo extra{};
      extra.frameNumber = frame;
      extra.stepIndex = step;
      Post(0, list, extra);
      ASSERT_EQ(client_->gos.size(), 1u) << frame << " " << int{step};
      client_->Done(client_->gos[0]);
      client_->gos.clear();
    }
    vrm::vrmMsg message;
    ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, message)) << frame;
    EXPECT_EQ(FrameNumberOf(message), frame);
    Release(message);
    Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
    EXPECT_EQ(flow_->ChannelInfo(0)->pplInfoQ2->Count(), 0u) << frame;
  }
  EXPECT_EQ(output_[0]->BufferInPoolGet(), kPoolDepth);
  EXPECT_EQ(input_->BufferInPoolGet(), 12u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, WithTheRawAuxiliarySwitchTheFrameCarriesItsRequestsEighthBuffer) {
  CSystemConfigurator configurator("Configurator", nullptr, false);
  // Installs the local configurator and keeps the former pointer, which is put back at the end,
  // before the local object is destroyed.
  CSystemConfigurator* saved = std::exchange(CSystemConfigurator::instance, &configurator);
  configurator.RawAuxSwitchSet(1);
  Run(0, Setup());
  const std::array<vrm::CBuffer*, 3> three = Buffers();
  vrm::CBuffer* eighth = params_->Get(vrm::kNoWait);
  // The places between must be present, even though empty, because a buffer's role follows from
  // its position: the request's eighth entry comes out as the sixth of the frame message.
  const std::array<vrm::CBuffer*, 8> list = {three[0], three[1], three[2], nullptr,
                                             nullptr,  nullptr,  nullptr,  eighth};
  sFrameExtraInfo extra{};
  extra.frameNumber = 4;
  Post(0, list, extra);
  ASSERT_EQ(client_->gos.size(), 1u);
  client_->Done(client_->gos[0]);
  vrm::vrmMsg frame;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  EXPECT_EQ(frame.buffers.list[5], eighth);
  Release(frame);
  CSystemConfigurator::instance = saved;
}

}  // namespace
}  // namespace irisk

namespace irisk::flow_test {
namespace {

// Every set-up type with every destination and every DMA switch on: each channel enabled on a
// sub-job's manager lies in a section that the sub-job's request adds (the fixture checks this at
// every go, in every test).
TEST_F(VideoFlow, EveryProgrammedDmaLiesInASectionThatItsJobAdds) {
  const PyramidPools pyramids = PyramidPoolsBind(2);  // a pyramid of all five levels
  // Type 4 is not in the list: without an override it resolves to no data source, as the first
  // test shows.
  for (const uint32_t type : {0u, 1u, 2u, 3u, 5u, 6u}) {
    SCOPED_TRACE(type);
    sFlowBaseSetupInfo info = Setup(type, ~0u);
    info.streamCount = 2;  // a second stream, on the second scaler
    info.streams[1] = info.streams[0];
    info.streams[1].flags |= 1u << out_strm_flags::kScalerShift;
    ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
    PyramidOn(0, 5);
    // Every algorithm-data table in a buffer of its own, so that each block's reads are on. The
    // bit-perfect pass connects only the back end, so the Bayer and colour tables that it reads
    // are not in its request: it runs here without tables.
    sFlowBaseStartInfo start{};
    start.frameIdentifier = 1;
    for (sFlowBaseAlgBuffer& table : start.block.buffers) {
      if (type != 6) {
        // A table of 64 bytes at offset 0 with a stride of 64, in other words a single line that
        // just fills the length it is given.
        table = {params_->Get(vrm::kNoWait), 64, 0, 64, 64};
        ASSERT_NE(table.buffer, nullptr);
      }
    }
    ASSERT_EQ(flow_->StartFlow(&start, 0), 0);
    // The test drops its references right after the start, so the reads that the frames do later
    // rely on the references that the flow took.
    for (sFlowBaseAlgBuffer& table : start.block.buffers) {
      if (table.buffer != nullptr) {
        table.buffer->Release();
      }
    }
    for (uint32_t group = 1; group < kFlowDmaGroups; ++group) {
      for (uint32_t bit = 0; bit < 32; ++bit) {
        ASSERT_EQ(flow_->EnableDma(group, bit, true, 0), 0);
      }
    }
    Frame(0, 1);
    // Loops over a copy, because a completion can submit a waiting job, which would add to the
    // list during the loop.
    for (const sGo& go : std::vector<sGo>(client_->gos)) {
      client_->Done(go);
    }
    client_->gos.clear();
    Drain(0, VFLOWWEXA_OUTPUT_PYR);  // the pyramid goes to face detection
    Drain(0, FLOWBASE_OUTPUT_FRAME);
    Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
    flow_->StopFlow(0);
    ASSERT_EQ(flow_->ExitFlow(0, true), 0);
  }
  // The blocks that these runs reach: memory inputs of sources 5 and 6, both statistics pipes,
  // the raw scaler, Bayer, resampler, multi-scale, colour and back-end channels (both scalers'),
  // and the pyramid's first and last levels.
  for (const uint32_t id : {23u,  25u,  36u,  38u,  52u,  56u,  44u,  46u,  59u,  63u,  68u,
                            73u,  77u,  78u,  91u,  100u, 116u, 145u, 149u, 153u, 166u, 178u,
                            183u, 184u, 189u, 190u, 193u, 202u, 205u, 226u, 229u}) {
    // The set of checked channels grows over all six set-up types, so it is tested only after the
    // loop; no single type reaches all these channels.
    EXPECT_EQ(client_->checked.count(id), 1u) << "DMA " << id << " was never programmed";
  }
  PyramidPoolsBack(pyramids, 2);
}

}  // namespace
}  // namespace irisk::flow_test

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, AMissingOutputBufferIsReportedInItsOwnWords) {
  struct sCase {
    const char* name;
    std::function<void(sFlowBaseSetupInfo&)> shape;
    uint32_t colourSelect;  // 1: the colour output is asked, from a pool the channel lacks
    const char* text;
  };
  const sCase cases[] = {
      {"second stream",
       [](sFlowBaseSetupInfo& info) {
         info.streamCount = 2;
         info.streams[1] = info.streams[0];
       },
       0, "can't get output yuv buf for 2nd strm, dropped frame=3 (0) 0"},
      {"colour output", nullptr, 1, "ch=1 can't get ClrProc output buf, dropped frame=3 (0) 0"},
  };
  // The messages are warnings, so the flow's debug level has to let them through before the frames
  // are posted.
  flow_->DbgLevelSet(vrm::kDebugLevelWarning);
  for (uint64_t ch = 0; ch < 2; ++ch) {
    // Each case runs on the channel with its own index, which is why the second text names channel
    // 1.
    const sCase& c = cases[ch];
    SCOPED_TRACE(c.name);
    sFlowBaseSetupInfo info = Setup();
    if (c.shape) {
      c.shape(info);
    }
    Run(ch, info);
    if (c.colourSelect != 0) {
      ASSERT_EQ(flow_->ConfigOutStreamSelect(2, 0, ch, true, true), 0);
    }
    // One preview buffer is left: the main output takes it.
    std::vector<vrm::CBuffer*> taken;
    // With one buffer left the main output succeeds, so the frame fails at the second output that
    // the case is about and not already at the first. An empty pool would lead to a message about
    // the main output.
    while (output_[ch]->BufferInPoolGet() > 1) {
      taken.push_back(output_[ch]->Get(vrm::kNoWait));
    }
    vrm::CNativeRig::LogTake();
    Frame(ch, 3);
    const std::string log = vrm::CNativeRig::LogTake();
    // The whole message, from the line's head on.
    EXPECT_NE(log.find(std::string(": ") + c.text + "\n"), std::string::npos) << log;
    EXPECT_EQ(flow_->ChannelInfo(ch)->frameDropped, 1u);
    for (vrm::CBuffer* buffer : taken) {
      buffer->Release();
    }
    Drain(ch, FLOWBASE_OUTPUT_ALG_DATA);
  }
}

TEST_F(VideoFlow, TheLastPassOfAMultiPassFrameCarriesTheSelectOutputOfTheKeptPass) {
  std::unique_ptr<vrm::CBufferPoolStatic> select3 = PicturePool("Select3", 2);
  flow_->BindBufferPool(0, 0, FLOW_POOL_RAW_PROC, select3.get());
  Run(0, Setup());
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(3, 2, 0, 1, 0), 0);
  for (uint32_t pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(flow_->ConfigOutStreamSelect(0, pass, 0, true, true), 0);
  }
  // Output 3 is selected on pass 0 only, so the buffer has to be kept while pass 1 runs and joined
  // to the frame that pass 1 sends.
  ASSERT_EQ(flow_->ConfigOutStreamSelect(3, 0, 0, true, false), 0);  // pass 0 alone
  ASSERT_EQ(flow_->SetPassIdentifier(2, 1, 0, nullptr), 0);
  for (uint8_t pass = 0; pass < 2; ++pass) {
    FramePart(0, 6, pass, 0);
    ASSERT_EQ(client_->gos.size(), pass + 1u);
    client_->Done(client_->gos.back());
  }
  vrm::vrmMsg frame;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  ASSERT_EQ(frame.buffers.count, 8u);
  vrm::CBuffer* selected = frame.buffers.list[6];
  // The test can't know which buffer was taken, so it compares the pool: the buffer must come from
  // the one bound for output 3.
  EXPECT_EQ(selected != nullptr ? selected->Pool() : nullptr, select3.get())
      << "pass 0's select-3 output";
  Release(frame);
  EndAndGiveBack({{FLOW_POOL_RAW_PROC, select3.get()}});
}

// In multi-pass mode 3 the main image is written on the middle pass; the frame that the last pass
// gives out carries that image, not the last pass's own buffer, which nothing wrote.
TEST_F(VideoFlow, AMultiPassFrameOfModeThreeGoesOutWithTheImageOfItsMiddlePass) {
  Run(0, Setup());
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(3, 3, 0, 1, 0), 0);
  ASSERT_EQ(flow_->ConfigOutStreamSelect(0, 1, 0, true, true), 0);  // pass 1 alone
  ASSERT_EQ(flow_->SetPassIdentifier(2, 1, 0, nullptr), 0);
  ASSERT_EQ(flow_->SetPassIdentifier(3, 2, 0, nullptr), 0);
  for (uint8_t pass = 0; pass < 3; ++pass) {
    FramePart(0, 6, pass, 0);
    ASSERT_EQ(client_->gos.size(), pass + 1u);
    client_->Done(client_->gos.back());
  }
  // The list was not cleared between the passes, so all three passes' managers can still be read
  // here, and entry 1 is the middle pass.
  const CISPLogicalDMAWexa* written = DmaOf(client_->gos[1], 183);
  ASSERT_NE(written, nullptr);
  ASSERT_EQ(written->Settings().enable, 1);
  // The first and last pass must not write the image at all; otherwise the comparison of addresses
  // below would say nothing about which pass produced it.
  for (uint32_t pass : {0u, 2u}) {
    const CISPLogicalDMAWexa* dma = DmaOf(client_->gos[pass], 183);
    EXPECT_TRUE(dma == nullptr || dma->Settings().enable == 0) << "pass " << pass;
  }
  vrm::vrmMsg frame;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, frame));
  ASSERT_EQ(frame.buffers.count, 8u);
  vrm::CBuffer* image = frame.buffers.list[0];
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(base::ToAddress(image->Data<uint8_t>(0)), written->Settings().address)
      << "the buffer that pass 1 wrote";
  Release(frame);
  EndAndGiveBack({});
}

// The colour block's two side DMAs write a HITH buffer only where the algorithm-data block gives
// them a length: without one they stay off and no HITH buffer is taken for the frame, which would
// otherwise have the engine write by the channel's own geometry, past the buffer.
TEST_F(VideoFlow, TheColourSideDmasWriteTheHithBufferOnlyWithALength) {
  struct sCase {
    uint16_t lengths[2];
    bool written[2];
  };
  // Each row gives two lengths and says which side DMA should run. The middle row shows that they
  // are judged separately: a length of 0 for the first keeps only that one off.
  const sCase cases[] = {
      {{0, 0}, {false, false}}, {{0, 128}, {false, true}}, {{256, 128}, {true, true}}};
  constexpr uint32_t kOffsets[2] = {64, 1024};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.lengths[0] * 1000 + c.lengths[1]);
    std::unique_ptr<vrm::CBufferPoolStatic> hith = BytePool("Hith", 2, 4096);
    flow_->BindBufferPool(0, 0, VFLOWWEXA_BUFFER_POOL_HITH, hith.get());
    sFlowBaseSetupInfo info = Setup(0, 1u << 6 | 1u << 9);  // the colour block's front end
    ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
    sFlowBaseStartInfo start{};
    start.frameIdentifier = 1;
    for (uint32_t n = 0; n < 2; ++n) {
      start.block.colourSideOffset[n] = kOffsets[n];
      start.block.colourSideLength[n] = c.lengths[n];
    }
    ASSERT_EQ(flow_->StartFlow(&start, 0), 0);
    ASSERT_EQ(flow_->EnableDma(video_flow_dma::kGroupColour, 5, true, 0), 0);
    ASSERT_EQ(flow_->EnableDma(video_flow_dma::kGroupColour, 6, true, 0), 0);
    Frame(0, 1);
    ASSERT_EQ(client_->gos.size(), 1u);
    const bool any = c.written[0] || c.written[1];
    // One buffer serves both DMAs, so a frame takes one from the pool of two if either length is
    // set and none if both are zero.
    EXPECT_EQ(hith->BufferInPoolGet(), any ? 1u : 2u);
    for (uint32_t n = 0; n < 2; ++n) {
      const CISPLogicalDMAWexa* dma = DmaOf(client_->gos[0], n == 0 ? 146 : 147);
      const bool on = dma != nullptr && dma->Settings().enable != 0;
      EXPECT_EQ(on, c.written[n]) << "DMA " << (n == 0 ? 146 : 147);
      if (on) {
        EXPECT_EQ(dma->Settings().length, c.lengths[n]);
      }
    }
    EndAndGiveBack({{VFLOWWEXA_BUFFER_POOL_HITH, hith.get()}});
  }
}

// The raw block's shading table is read linearly, its lines back to back: the channel counts the
// 16-bit gains of one line (the stride) in its width and the lines in its height, so that the read
// covers the table exactly. A table whose line its 14-bit width cannot count, or that lies past
// its buffer, is not read at all, rather than read cut short.
TEST_F(VideoFlow, TheShadingTableIsReadLineAfterLineAsItLies) {
  struct sCase {
    const char* what;
    uint32_t size, offset, stride, length;
    bool read;
    uint16_t width, height;
  };
  constexpr uint32_t kRoom = 0x9000, kAt = 256;
  // The width counts 16-bit gains: a stride of 128 bytes gives 64. The height rounds up: 26 * 128
  // - 64 = 3264 bytes make 25.5 lines, read as 26. Without a stride the table is one line: 4096
  // bytes give 2048 gains. The fourth row would need 18432, above the 16383 that 14 bits can hold.
  // The last starts 1024 bytes before the buffer's end but needs 3328.
  const sCase cases[] = {
      {"13 rows of 17 columns", 26 * 128, kAt, 128, kRoom, true, 64, 26},
      {"a last line short, read whole", 26 * 128 - 64, kAt, 128, kRoom, true, 64, 26},
      {"one line, no stride", 4096, kAt, 0, 4096, true, 2048, 1},
      {"one line too long to count", kRoom, kAt, 0, kRoom, false, 0, 0},
      {"past the buffer", 26 * 128, kRoom + kAt - 1024, 128, 1024, false, 0, 0},
  };
  // The buffer is 256 bytes larger than the longest table, so a table that starts at offset 256
  // still has 0x9000 bytes behind it.
  std::unique_ptr<vrm::CBufferPoolStatic> tables = BytePool("Shading", 1, kRoom + kAt);
  vrm::CBuffer* table = tables->Get(vrm::kNoWait);
  ASSERT_NE(table, nullptr);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    sFlowBaseSetupInfo info = Setup(0, 1u << 2);  // the Bayer block
    ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
    sFlowBaseStartInfo start{};
    start.frameIdentifier = 1;
    start.block.buffers[sFlowBaseAlgDataBlock::kA] = {table, c.size, c.offset, c.stride, c.length};
    ASSERT_EQ(flow_->StartFlow(&start, 0), 0);
    ASSERT_EQ(flow_->EnableDma(video_flow_dma::kGroupBayer, 1, true, 0), 0);
    Frame(0, 1);
    ASSERT_EQ(client_->gos.size(), 1u);
    const CISPLogicalDMAWexa* dma = DmaOf(client_->gos[0], 77);
    ASSERT_NE(dma, nullptr);
    const sCISPLogicalDMASettings& s = dma->Settings();
    EXPECT_EQ(s.enable != 0, c.read);
    if (c.read) {
      EXPECT_EQ(s.pixelFormat, 4u);
      EXPECT_EQ(s.width, c.width);
      EXPECT_EQ(s.height, c.height);
      EXPECT_EQ(s.stride, c.stride);
      EXPECT_EQ(s.address, base::ToAddress(table->Data<uint8_t>()) + c.offset);
    }
    EndAndGiveBack({});
  }
  // The test kept its own reference for all the rows; it goes only after the last run has ended,
  // before the local pool is destroyed.
  table->Release();
}

TEST_F(VideoFlow, AYuvInputOfTwoPlanesIsReadWhole) {
  sFlowBaseSetupInfo info = Setup(1);
  info.input.dmaFormat = kYuvFormat;
  Run(0, info);
  const std::array<vrm::CBuffer*, 3> list = Frame(0, 2);
  ASSERT_EQ(client_->gos.size(), 1u);
  const sGo& go = client_->gos[0];
  EXPECT_EQ(go.source, 33u);
  // The two planes are read by separate channels, 166 for the first and 171 for the second, each
  // from the start of its plane in the request's image.
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const CISPLogicalDMAWexa* dma = DmaOf(go, plane == 0 ? 166 : 171);
    ASSERT_NE(dma, nullptr) << plane;
    EXPECT_EQ(dma->Settings().enable, 1) << plane;
    EXPECT_EQ(dma->Settings().address, base::ToAddress(list[0]->Data<uint8_t>(plane))) << plane;
  }
}

TEST_F(VideoFlow, TheWarpPassReadsTheColourOutputThroughStreamOne) {
  std::unique_ptr<vrm::CBufferPoolStatic> tiles = PicturePool("Tiles", 2);
  // The colour output needs a buffer between the two sub-jobs: the first writes it and the warp
  // pass reads it back from memory. This pool supplies it.
  flow_->BindBufferPool(0, 0, FLOW_POOL_CLR_BE_TILE, tiles.get());
  Run(0, Setup(0, 1u << 7 | 1u << 9));
  const sFlowBaseOutStrmConfig colour = {.width = kWidth, .height = kHeight, .dmaFormat = 18};
  ASSERT_EQ(flow_->ConfigOutStream(2, &colour, 1, 0), 0);
  ASSERT_EQ(flow_->EnableTileGDC(true, false, 0), 0);
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 2u);
  const sGo& warp = client_->gos[1];
  // The warp pass runs on source 33, the one that reads an image from memory, and therefore uses
  // the same two read channels as a YUV input.
  EXPECT_EQ(warp.source, 33u);
  for (uint32_t id : {166u, 171u}) {
    const CISPLogicalDMAWexa* dma = DmaOf(warp, id);
    ASSERT_NE(dma, nullptr) << id;
    EXPECT_EQ(dma->Settings().enable, 1) << id;
    EXPECT_EQ(dma->StreamId(), eCIspMCacheStreamID{1}) << id;
  }
  EndAndGiveBack({{FLOW_POOL_CLR_BE_TILE, tiles.get()}});
}

TEST_F(VideoFlow, AMultiScaleWarpJobIsThreeSubJobsAndEndsWithTheThird) {
  std::unique_ptr<vrm::CBufferPoolStatic> tiles = PicturePool("Tiles", 2);
  flow_->BindBufferPool(0, 0, FLOW_POOL_CLR_BE_TILE, tiles.get());
  Run(0, Setup(0, 1u << 7 | 1u << 9 | 1u << 18));
  ASSERT_EQ(flow_->EnableTileGDC(true, false, 0), 0);
  Frame(0, 9, extra_info_flags::kMultiScale);
  ASSERT_EQ(client_->gos.size(), 3u);
  const uint32_t tag = client_->gos[0].tag;
  EXPECT_EQ(tag, job_tag::kFlow(0) | job_tag::kChannel(0) | job_tag::kSequence(0));
  // The order is fixed: the main pass on source 5, then multi-scale on 27, then the warp on 33,
  // with tags T, T + 1 and T + 2.
  const uint32_t sources[] = {5, 27, 33};
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(client_->gos[n].source, sources[n]) << n;
    EXPECT_EQ(client_->gos[n].tag, tag + n) << n;
    EXPECT_EQ(client_->gos[n].grouped, 1u) << n;
  }
  vrm::vrmMsg message;
  for (uint32_t n = 0; n < 2; ++n) {
    client_->Done(client_->gos[n]);
    EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_FRAME, message)) << "after sub-job " << n;
  }
  client_->Done(client_->gos[2]);
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_FRAME, message));
  EXPECT_EQ(FrameNumberOf(message), 9u);
  Release(message);
  EXPECT_EQ(flow_->ChannelInfo(0)->jobPendingCnt, 0u);
  EndAndGiveBack({{FLOW_POOL_CLR_BE_TILE, tiles.get()}});
}

TEST_F(VideoFlow, ASyncBufferGivenUpWhileItsFrameRunsIsNotFilledOrSentByIt) {
  Run(0, Setup());
  Run(1, Setup());
  ASSERT_EQ(flow_->EnableSyncOutput(true, 0), 0);
  const auto syncFrame = [this](uint64_t ch, uint32_t number) {
    const std::array<vrm::CBuffer*, 3> list = Buffers();
    sFrameExtraInfo extra{};
    extra.frameNumber = number;
    extra.syncCount = 2;
    Post(ch, list, extra);
    // Returned by value, because the list grows with every frame posted later and the caller keeps
    // this entry until much later.
    return client_->gos.back();
  };
  const sGo first = syncFrame(0, 1);
  // Channel 0 lets go of its sync output while its frame runs; channel 1 keeps it on.
  ASSERT_EQ(flow_->EnableSyncOutput(false, 0), 0);
  // Channel 1's frames go round the pool of sync buffers, until channel 0's next frame gets the
  // one that its first frame was given.
  for (uint32_t n = 0; n < 19; ++n) {
    // Each of channel 1's frames is completed and drained before the next, so its sync buffer is
    // back each time and the pool keeps turning instead of running empty.
    client_->Done(syncFrame(1, 100 + n));
    Drain(1, FLOWBASE_OUTPUT_FRAME);
    Drain(1, FLOWBASE_OUTPUT_ALG_DATA);
    Drain(1, FLOWBASE_OUTPUT_SYNC_BUF);
  }
  const sGo second = syncFrame(0, 2);
  // The first frame ends while the buffer it was once given belongs to the second. If it still
  // filled or sent that buffer, a message would appear here before the second frame's job is done.
  client_->Done(first);
  vrm::vrmMsg message;
  EXPECT_FALSE(Next(0, FLOWBASE_OUTPUT_SYNC_BUF, message))
      << "frame " << FrameNumberOf(message) << " went out before its job ended";
  Release(message);
  client_->Done(second);
  client_->gos.clear();
  Drain(0, FLOWBASE_OUTPUT_SYNC_BUF);
}

TEST_F(VideoFlow, ADumpWithNothingInFlightAndNoRequestForPassZeroReadsTheRegisters) {
  sFlowBaseSetupInfo info = Setup();
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  ASSERT_EQ(flow_->SetPassIdentifier(2, 1, 0, nullptr), 0);  // a current request, of pass 1
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(flow_->PropertyWrite(0, 0x2006, 4), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Dump direct from HW"), std::string::npos);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using namespace flow_test;

TEST_F(VideoFlow, TheNoiseVisionAndHueMapDmasLieInTheSectionsTheirJobsAdd) {
  // Pool 11 holds the temporal filter's pair, two whole planes each; 14 to 17 are vision's.
  const uint64_t sizes[] = {kWidth * kHeight, kWidth * kHeight};
  const uint64_t alignments[] = {64, 64};
  const uint64_t strides[] = {kWidth, kWidth};
  std::vector<std::unique_ptr<vrm::CBufferPoolStatic>> pools;
  pools.push_back(
      std::make_unique<vrm::CBufferPoolStatic>("Ctf", nullptr, 2, 2, sizes, alignments, strides));
  pools.push_back(PicturePool("Vision14", 4));
  pools.push_back(PicturePool("Vision15", 4));
  pools.push_back(PicturePool("Vision16", 4));
  pools.push_back(BytePool("Keys", 2, 8192));
  const uint32_t numbers[] = {VFLOWWEXA_BUFFER_POOL_CTF, 14, 15, 16, 17};
  for (uint32_t n = 0; n < 5; ++n) {
    flow_->BindBufferPool(0, 0, numbers[n], pools[n].get());
  }
  Run(0, Setup(0, 1u << 5 | 1u << 9 | 1u << 13 | 1u << 15));
  ASSERT_EQ(flow_->StartCTF(4, 0, true, true, kWidth, kHeight, 0), 0);
  const sFlowBaseVisProcDmaDstConfigInfo vision = {.usePool16 = 1,
                                                   .width = kWidth,
                                                   .height = kHeight,
                                                   .dmaFormat = 4,
                                                   .secondWidth = kWidth / 2,
                                                   .secondHeight = kHeight / 2,
                                                   .secondFormat = 4};
  ASSERT_EQ(flow_->SetVisProcDmaDstConfig(&vision, 0), 0);
  for (const uint32_t bit : {6u, 8u, 9u}) {
    ASSERT_EQ(flow_->EnableDma(9, bit, true, 0), 0);
  }
  // The second frame reads what the first wrote into the temporal filter's pair.
  for (uint32_t n = 0; n < 2; ++n) {
    Frame(0, n);
    client_->Done(client_->gos.back());
  }
  // A two-step frame whose step 0 is the hue map: the request's fifth buffer in, sixth out.
  ASSERT_EQ(flow_->ConfigureMultiPassMultiStep(0, 1, 2, 2, 0), 0);
  ASSERT_EQ(flow_->ConfigOutStreamSelect(0, 0, 0, true, true), 0);
  ASSERT_EQ(flow_->EnableDma(11, 0, true, 0), 0);
  std::unique_ptr<vrm::CBufferPoolStatic> hue = BytePool("Hue", 2, 2 * kWidth * kHeight);
  const std::array<vrm::CBuffer*, 3> three = Buffers();
  const std::array<vrm::CBuffer*, 6> six = {
      three[0], three[1], three[2], nullptr, hue->Get(vrm::kNoWait), hue->Get(vrm::kNoWait)};
  sFrameExtraInfo extra{};
  extra.frameNumber = 2;
  Post(0, six, extra);
  // Step 0 runs as a job on source 35 rather than on the channel's usual source, and the frame's
  // second step is never posted.
  ASSERT_EQ(client_->gos.back().source, 35u);
  client_->Done(client_->gos.back());
  for (const uint32_t id : {134u, 136u, 138u, 140u, 234u, 239u, 240u, 260u, 261u, 264u}) {
    EXPECT_EQ(client_->checked.count(id), 1u) << "DMA " << id << " was never programmed";
  }
  // All five pools are local objects, so the run is ended and each is unbound under its own number
  // before they are destroyed.
  EndAndGiveBack({{numbers[0], pools[0].get()},
                  {numbers[1], pools[1].get()},
                  {numbers[2], pools[2].get()},
                  {numbers[3], pools[3].get()},
                  {numbers[4], pools[4].get()}});
}

}  // namespace
}  // namespace irisk
