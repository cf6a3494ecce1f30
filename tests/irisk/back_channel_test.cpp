// The back channel to the host, "IO_T2H": trace pages, the remote-procedure test of the product
// image, and the file procedures through the debug file utility of the probe image.

#include "irisk/abi/back_channel.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "irisk/abi/pdaf_context.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::HasSubstr;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kCallTag = 0x52504343;    // "RPCC"
constexpr uint32_t kBufferTag = 0x52504342;  // "RPCB"

class IriskBackChannelTest : public IriskImage {
 protected:
  IriskBackChannelTest() { host_.Boot(); }

  uint16_t Word(uint16_t id, uint32_t value) {
    const irisk::sCIspCmdWord answer = commands_.Send(id, irisk::sCIspCmdWord{.value = value});
    return answer.header.status;
  }
  bool HoldsBlock(uint32_t tag) const {
    for (const auto& [address, block] : channels_.blocks().blocks()) {
      if (block.tag == tag) {
        return true;
      }
    }
    return false;
  }

  IriskCommands& commands_ = host_.commands;
  IriskBackChannel& back_ = host_.back_channel;
};

// A page goes when the 65th mark comes; the rest when no mark has come for 10 ms. The switches
// themselves are not traced: each is marked before it takes effect.
TEST_F(IriskBackChannelTest, CommandsReachTheHostAsTracePagesInOrder) {
  EXPECT_EQ(Word(irisk::CISP_CMD_RPC_ENABLE, 1), kDone);
  const irisk::sCIspCmdWord trace =
      commands_.Send(irisk::CISP_CMD_TRACE_ENABLE, irisk::sCIspCmdWord{.value = 0x200});
  EXPECT_EQ(trace.header.status, kDone);

  const std::vector<uint8_t> payload(8);
  for (uint16_t k = 0; k < 70; ++k) {
    commands_.SendChannel(0x0200 + k, 7, payload);  // no such stream: refused at once
    if (k == 63) {
      chip_.RunFor(kMillisecond);
      EXPECT_TRUE(back_.trace_groups.empty()) << "a page went before it was full";
    }
  }
  const Time last_command = chip_.Now();
  chip_.RunFor(kMillisecond);
  ASSERT_EQ(back_.trace_groups.size(), 1u);
  EXPECT_EQ(back_.trace_groups[0].records.size(), 64u);
  chip_.RunFor(20 * kMillisecond);
  ASSERT_EQ(back_.trace_groups.size(), 2u);
  EXPECT_EQ(back_.trace_groups[1].records.size(), 6u);
  EXPECT_GE(back_.trace_groups[1].arrived - last_command, 9 * kMillisecond);
  EXPECT_LE(back_.trace_groups[1].arrived - last_command, 12 * kMillisecond);

  const std::vector<irisk::sCIspTraceRecord> records = back_.TraceRecords();
  for (uint16_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].id, irisk::CISP_CMD_CH_SIGNPOST_NOTIFICATION);
    EXPECT_EQ(records[k].classType, 8 << 8 | 9);
    EXPECT_EQ(records[k].code, 0x0200u + k);
    if (k > 0) {
      EXPECT_GE(records[k].microseconds, records[k - 1].microseconds);
    }
  }
  EXPECT_GT(records.back().microseconds, records.front().microseconds);

  // With the mask cleared nothing more is traced.
  EXPECT_EQ(Word(irisk::CISP_CMD_TRACE_ENABLE, 0), kDone);
  commands_.ConfigGet();
  chip_.RunFor(20 * kMillisecond);
  EXPECT_EQ(back_.TraceRecords().size(), 71u);  // the switch itself was still traced
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// While the host sits on the first page the client cannot take the others; once both are full,
// marks are dropped, but no page is lost, and tracing goes on when the host answers.
TEST_F(IriskBackChannelTest, BothPagesFullDropsMarksButLosesNoPage) {
  EXPECT_EQ(Word(irisk::CISP_CMD_RPC_ENABLE, 1), kDone);
  EXPECT_EQ(Word(irisk::CISP_CMD_TRACE_ENABLE, 0x200), kDone);
  back_.hold = true;
  for (int k = 0; k < 64 * 3 + 10; ++k) {
    commands_.ConfigGet();
  }
  EXPECT_TRUE(HasLogged("Both ping and pong trace buffer is full!"));
  ASSERT_EQ(back_.trace_groups.size(), 1u);
  back_.Release();
  chip_.RunFor(kMillisecond);
  ASSERT_EQ(back_.trace_groups.size(), 3u);
  for (const IriskBackChannel::TraceGroup& group : back_.trace_groups) {
    EXPECT_EQ(group.records.size(), 64u);
  }
  commands_.ConfigGet();
  chip_.RunFor(20 * kMillisecond);
  ASSERT_EQ(back_.trace_groups.size(), 4u) << "tracing stopped";
  EXPECT_EQ(back_.trace_groups[3].records.size(), 1u);
}

// An answer that comes after its exchange gave up is dropped, and is not taken for the next one.
TEST_F(IriskBackChannelTest, ALateAnswerIsNotTakenForTheNextOne) {
  EXPECT_EQ(Word(irisk::CISP_CMD_RPC_ENABLE, 1), kDone);
  EXPECT_EQ(Word(irisk::CISP_CMD_TRACE_ENABLE, 0x200), kDone);
  back_.hold = true;
  commands_.ConfigGet();
  chip_.RunFor(501 * 1000 * kMillisecond);  // past the exchange's 500000 ticks of 1 ms
  EXPECT_TRUE(HasLogged("the host did not answer message 0xe05"));
  back_.Release();
  channels_.RunUntilQuiet();
  commands_.ConfigGet();
  chip_.RunFor(20 * kMillisecond);
  ASSERT_EQ(back_.trace_groups.size(), 2u);
  EXPECT_THAT(host_.debug.Info("RPCDaemon"),
              HasSubstr("answers dropped 1, exchanges unanswered 1"));
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
}

TEST_F(IriskBackChannelTest, NothingIsTracedWhileTheBackChannelIsOff) {
  EXPECT_EQ(Word(irisk::CISP_CMD_TRACE_ENABLE, 0x200), kDone);
  for (int k = 0; k < 70; ++k) {
    commands_.ConfigGet();
  }
  chip_.RunFor(20 * kMillisecond);
  EXPECT_TRUE(back_.trace_groups.empty());
}

// The answer comes first; then the call with its own message and a cleared buffer of 1024 bytes,
// both in shared memory, which are given back after the host's answer.
TEST_F(IriskBackChannelTest, TheRemoteProcedureCheckCallsTheHostAfterItsReply) {
  EXPECT_EQ(Word(irisk::CISP_CMD_RPC_ENABLE, 1), kDone);
  EXPECT_EQ(Word(irisk::CISP_CMD_SET_ISP_RPC_CHECK_CMD, 1), kDone);
  channels_.RunUntilQuiet();
  EXPECT_TRUE(back_.calls.empty());

  EXPECT_EQ(Word(irisk::CISP_CMD_SET_ISP_RPC_CHECK_CMD, 2), kDone);
  EXPECT_TRUE(back_.calls.empty()) << "called before the reply";
  channels_.RunUntilQuiet();
  ASSERT_EQ(back_.calls.size(), 1u);
  const IriskBackChannel::Call& call = back_.calls[0];
  EXPECT_EQ(call.message.header.id, irisk::CISP_CMD_BACK_CHANNEL_RPC);
  EXPECT_EQ(call.message.one, 1u);
  EXPECT_EQ(call.message.procedure, 2u);
  ASSERT_EQ(call.message.bufferCount, 1u);
  EXPECT_EQ(call.message.buffers[0].length, 1024u);
  EXPECT_EQ(call.message.buffers[0].zero, 0u);
  const SharedBlocks::Block& buffer = call.blocks.at(call.message.buffers[0].address);
  EXPECT_EQ(buffer.tag, kBufferTag);
  EXPECT_GE(buffer.size, 1024u);
  // The test's own record, beside the one that the client sends.
  int records = 0;
  for (const auto& [address, block] : call.blocks) {
    records += block.tag == kCallTag && address != call.address ? 1 : 0;
  }
  EXPECT_EQ(records, 1);
  EXPECT_EQ(call.blocks.at(call.address).tag, kCallTag);
  EXPECT_FALSE(HoldsBlock(kBufferTag)) << "the buffer was not given back";
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// The pixel-engine procedures are served by the host's own engine: a call of procedure 14 whose one
// buffer is no job record is answered as a bad parameter, not taken for a job done.
TEST_F(IriskBackChannelTest, APixelEngineCallWithoutAJobIsRefused) {
  EXPECT_EQ(Word(irisk::CISP_CMD_RPC_ENABLE, 1), kDone);
  EXPECT_EQ(Word(irisk::CISP_CMD_SET_ISP_RPC_CHECK_CMD, 14), kDone);
  channels_.RunUntilQuiet();
  ASSERT_EQ(back_.calls.size(), 1u);
  EXPECT_EQ(back_.calls[0].message.procedure, 14u);
  EXPECT_EQ(back_.calls[0].message.result, irisk::PDAF::PixelEngine::kRemoteParameter);
  EXPECT_FALSE(HoldsBlock(kBufferTag));
}

// Before CISP_CMD_RPC_ENABLE the call ends at once instead of waiting for an answer that no one
// would send; the controller goes on answering.
TEST_F(IriskBackChannelTest, ACallBeforeTheBackChannelIsOnEndsAtOnce) {
  EXPECT_EQ(Word(irisk::CISP_CMD_SET_ISP_RPC_CHECK_CMD, 2), kDone);
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
  channels_.RunUntilQuiet();
  EXPECT_TRUE(back_.calls.empty());
  EXPECT_TRUE(HasLogged("remote procedure 0x2 not called: the back channel is off"));
  EXPECT_FALSE(HoldsBlock(kBufferTag));
  EXPECT_THAT(host_.debug.Info("RPCDaemon"), HasSubstr("enabled 0"));
}

// A suspend sends what the page holds before it answers.
TEST_F(IriskBackChannelTest, SuspendFlushesTheTracePageBeforeItsReply) {
  EXPECT_EQ(Word(irisk::CISP_CMD_RPC_ENABLE, 1), kDone);
  EXPECT_EQ(Word(irisk::CISP_CMD_TRACE_ENABLE, 0x200), kDone);
  commands_.ConfigGet();
  const uint32_t suspend =
      commands_.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(commands_.Await(suspend).status, kDone);
  ASSERT_EQ(back_.trace_groups.size(), 1u);
  ASSERT_EQ(back_.trace_groups[0].records.size(), 2u);
  EXPECT_EQ(back_.trace_groups[0].records[1].code, irisk::CISP_CMD_SUSPEND);
  host_.PowerDown();
  host_.Resume();
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
}

class IriskProbeFiles : public IriskProbe {
 protected:
  IriskProbeFiles() {
    std::string pattern = ::testing::TempDir() + "irisk_files_XXXXXX";
    folder_ = mkdtemp(pattern.data());
    host_.back_channel.folder = folder_;
    block_ = Do(Id::kMalloc, {0x4000, 0x46494C45}).words[0];
  }
  ~IriskProbeFiles() override { std::filesystem::remove_all(folder_); }

  void Name(const std::string& name) {
    std::vector<uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    chip_.host_memory().CopyIn(block_, bytes);
  }
  std::span<uint8_t> Data(size_t length) {
    return chip_.host_memory().Bytes(block_ + irisk_probe::kFileDataOffset, length);
  }

  std::filesystem::path folder_;
  uint64_t block_ = 0;
};

// Procedures 6, 4 and 5: a file written, sized and read back through the host's folder.
TEST_F(IriskProbeFiles, AFileRoundTripsThroughTheHost) {
  Do(Id::kBackChannel, {1});
  const std::vector<uint8_t> bytes = RandomBytes(3000);
  Name("dumps/frame.bin");
  std::ranges::copy(bytes, Data(bytes.size()).begin());
  Do(Id::kFileWrite, {block_, bytes.size()});
  std::ifstream written(folder_ / "dumps/frame.bin", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(written), {}), bytes);

  EXPECT_EQ(Do(Id::kFileInfo, {block_}).words[0], bytes.size());
  std::ranges::fill(Data(bytes.size()), 0);
  Do(Id::kFileRead, {block_, bytes.size()});
  const std::span<uint8_t> read = Data(bytes.size());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin()));

  std::vector<uint32_t> procedures;
  for (const IriskBackChannel::Call& call : host_.back_channel.calls) {
    procedures.push_back(call.message.procedure);
  }
  EXPECT_EQ(procedures, (std::vector<uint32_t>{6, 4, 5}));
}

// A file the host does not have, a name that would leave the folder, a transfer of nothing, and
// every procedure while the back channel is off: each fails, and nothing is written.
TEST_F(IriskProbeFiles, FileProceduresFailCleanly) {
  Do(Id::kBackChannel, {1});
  Name("missing.bin");
  EXPECT_FALSE(Succeeds(Id::kFileInfo, {block_}));
  EXPECT_FALSE(Succeeds(Id::kFileRead, {block_, 16}));
  Name("../escaped.bin");
  EXPECT_FALSE(Succeeds(Id::kFileWrite, {block_, 16}));
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "escaped.bin"));
  Name("empty.bin");
  EXPECT_FALSE(Succeeds(Id::kFileWrite, {block_, 0}));
  EXPECT_TRUE(HasLogged("FileWrite invalid file %s"));
  const size_t calls = host_.back_channel.calls.size();
  EXPECT_EQ(calls, 3u);

  Do(Id::kBackChannel, {0});
  Name("off.bin");
  EXPECT_FALSE(Succeeds(Id::kFileWrite, {block_, 16}));
  EXPECT_FALSE(Succeeds(Id::kFileInfo, {block_}));
  EXPECT_FALSE(Succeeds(Id::kFileRead, {block_, 16}));
  EXPECT_EQ(host_.back_channel.calls.size(), calls);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "off.bin"));
}

}  // namespace
}  // namespace sim
