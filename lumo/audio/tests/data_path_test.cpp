// The low-power data path: the input node's pull, the voice trigger's packets, the mailbox and its
// history, and the level meter.

#include "lumo/audio/data_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "lumo/abi/record.h"
#include "lumo/audio/tests/graph_fixture.h"

namespace lumo {
namespace {

using namespace AudioNodeStates;
namespace P = AudioNodeProperties;

/// Microphones that have as many frames ready as the test says, counting up sample by sample.
class FakeSource : TestTable, public OrvakLumoAudioNode {
 public:
  // TestTable is the first base, so the property table is constructed before the node's
  // constructor receives it.
  FakeSource(const NodeVector& managers, OrvakLumoAudioNodeBase* downstream)
      : OrvakLumoAudioNode(base::FourCc("pdm0"), base::FourCc("pdm2"), testTable, false, nullptr,
                           {.downstream = {downstream}, .clientManagers = &managers}) {}

  uint32_t _inputFramesAvailable(bool&) override { return ready; }
  // Each frame is two 16-bit samples, so frame n of the whole stream holds 2n on channel 0 and 2n
  // + 1 on channel 1. Tests work out expected samples from this. A read must not ask for more than
  // ready, or the unsigned count would wrap.
  KalpStatus _readInputFrames(void* buffer, uint32_t frames, uint64_t& timestamp,
                              uint64_t& count) override {
    auto* samples = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < frames * 2; ++i) {
      samples[i] = static_cast<int16_t>(next++);
    }
    ready -= frames;
    // The counter takes the count before the timestamp, the reverse of this method's own
    // parameters.
    advanceSampleCounter(frames, count, timestamp);
    return KALP_ST_OK;
  }

  uint32_t ready = 0;
  uint32_t next = 0;
};

// A timer without time: it keeps the callback and the period, and an event happens when a test
// calls Tick. A period of 0 means stopped.
struct ManualTicker : AudioTicker {
  KalpStatus attach(RunLoop*, void (*e)(void*), void* c) override {
    entry = e;
    context = c;
    return KALP_ST_OK;
  }
  void start(uint64_t us) override { period = us; }
  void stop() override { period = 0; }
  // Tick ignores the period, so events can also be delivered to a node that isn't running. It
  // needs attach to have been called first, as entry is null until then.
  void Tick() const { entry(context); }

  void (*entry)(void*) = nullptr;
  void* context = nullptr;
  uint64_t period = 0;
};

// The callback is registered as a plain function address, so its results go into static members.
// They outlive each test, which is why SetUp clears them.
struct Packets {
  static inline std::vector<std::vector<uint8_t>> seen;
  static inline std::vector<const void*> where;
  static KalpStatus Take(void*, const void* packet, uint32_t length, uint64_t, uint64_t) {
    const auto* bytes = static_cast<const uint8_t*>(packet);
    // The bytes are copied because the sender reuses its slots; the address is kept separately, to
    // show that reuse.
    seen.emplace_back(bytes, bytes + length);
    where.push_back(packet);
    return KALP_ST_OK;
  }
};

struct DataPath : testing::Test, AudioProvider {
  static constexpr uint32_t kLpai = base::FourCc("lpai");

  // The nodes were given a pointer to managers when they were constructed, while it was still
  // empty; it is filled here, before SetUp initialises them. The order, 'lpai' and then 'lai ', is
  // the client order.
  DataPath() {
    for (OrvakLumoAudioNodeBase* object : std::initializer_list<OrvakLumoAudioNodeBase*>{
             &lpai, &lai, &pdm0, &in0, &mbx0, &gosv, &rms}) {
      all.AddNode(object);
    }
    managers.AddNode(&lpai);
    managers.AddNode(&lai);
  }

  void SetUp() override {
    TestPort::Get().Clear();
    Packets::seen.clear();
    Packets::where.clear();
    // The two packers are set up differently: the tests below see 4 bytes a frame from history,
    // both channels, and 2 from voice, one channel.
    ASSERT_EQ(history.ReInit(4, 4, 3, 2), KALP_ST_OK);
    ASSERT_EQ(voice.ReInit(4, 2, 1, 2), KALP_ST_OK);
    // Each object must be initialised before it is started, and has to be started before a chain
    // can move it.
    for (OrvakLumoAudioNodeBase* object : all) {
      ASSERT_EQ(object->init(this, loop()), KALP_ST_OK);
      ASSERT_EQ(object->start(), KALP_ST_OK);
    }
  }

  // The registration carries the function as a 64-bit integer, hence the cast. A test that leaves
  // this call out runs the voice trigger without a callback.
  void Register() {
    const OrvakLumoDataCallback::Registration registration{
        reinterpret_cast<uint64_t>(&Packets::Take), 0};
    ASSERT_EQ(
        gosv.setProperty(OrvakLumoDataCallback::kRegistration, &registration, sizeof registration),
        KALP_ST_OK);
  }

  // The completion fields stay zero, so the returned status is the result of the whole walk and
  // the tests can assert on it directly.
  KalpStatus Run(uint32_t state, OrvakLumoAudioChain* chain = nullptr) {
    chain = chain != nullptr ? chain : &lpai;
    ClientPowerRequest request{};
    request.chain = chain->getIdentifier();
    request.requestedState = state;
    return chain->setProperty(ChainProperties::kClientPowerRequest, &request, sizeof request);
  }

  OrvakLumoAudioNodeBase* findNode(uint32_t identifier) override { return all.find(identifier); }
  const NodeVector* clientManagers() override { return &managers; }
  KalpStatus registerForWakeHint() override { return KALP_ST_OK; }
  // Unlike sendToHost, this receives the type as an argument and the payload without a record
  // header, so offsets into published are 24 bytes smaller than those into sent.
  void publish(uint16_t type, uint32_t, uint64_t, const void* data, size_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    published.emplace_back(type, std::vector<uint8_t>(bytes, bytes + size));
  }
  // The pieces are joined in order, so a history that wraps in its ring reads as one continuous
  // run of bytes.
  KalpStatus sendToHost(uint32_t channel, uint32_t flags, const AudioPiece* pieces,
                        size_t count) override {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
      const auto* data = static_cast<const uint8_t*>(pieces[i].data);
      bytes.insert(bytes.end(), data, data + pieces[i].size);
    }
    sent.push_back({channel, flags, std::move(bytes)});
    return KALP_ST_OK;
  }
  // A made-up, non-null address. ManualTicker ignores the loop it is given; code that used it
  // would crash.
  static RunLoop* loop() { return reinterpret_cast<RunLoop*>(0x1000); }

  struct Sent {
    uint32_t channel;
    uint32_t flags;
    std::vector<uint8_t> bytes;
  };
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> published;
  std::vector<Sent> sent;

  // Members are constructed in the order declared and destroyed in reverse, so the vectors,
  // packers, buffers and tables must stay above the nodes that keep pointers to them.
  NodeVector all, managers;
  AudioDataPacker history, voice;
  ManualTicker ticker;
  // At 4 bytes a frame this holds 576 frames, and an eighth of that is the 72 frames at which an
  // event starts to move data.
  uint8_t buffer[2304] = {};
  std::vector<uint8_t> ring = std::vector<uint8_t>(128000);
  // The two numbers multiply to the 128,000 bytes of ring, and must go on doing so if either is
  // changed.
  OrvakLumoAudioLocalCircularBuffer ringBuffer{ring.data(), 128, 1000, &history};

  PropertyTableWith<20> lpaiTable, laiTable;
  PropertyTableWith<35> in0Table, mbx0Table, gosvTable, rmsTable;
  // Both chains are built from this list, so they share its four nodes; the null pointer ends it.
  // The level meter is left out on purpose of its own test, which starts it through in0.
  OrvakLumoAudioNodeBase* const set[5] = {&in0, &pdm0, &mbx0, &gosv, nullptr};
  FakeSource pdm0{managers, &in0};
  // The one source feeds three consumers: the mailbox, the level meter and the voice trigger. The
  // last argument becomes a ticker period of 20,000 microseconds once the node runs.
  OrvakLumoAudioTimerEventIO in0{
      base::FourCc("in0 "),
      in0Table,
      &lpai,
      {.downstream = {&mbx0, &rms, &gosv}, .upstream = {&pdm0}, .clientManagers = &managers},
      {buffer, sizeof buffer},
      ticker,
      20};
  // The last argument names the client whose run request opens the way to the host; while only
  // 'lai ' runs, the mailbox just fills its ring.
  OrvakLumoAudioOnDemandMailbox mbx0{
      base::FourCc("mbx0"), mbx0Table,   {.upstream = {&in0}, .clientManagers = &managers},
      base::FourCc("in0 "), &ringBuffer, kLpai};
  OrvakLumoDataCallback gosv{
      base::FourCc("gosv"), gosvTable, {.upstream = {&in0}, .clientManagers = &managers}, &voice};
  OrvakLumoAudioRMSDevice rms{
      base::FourCc("rms "), rmsTable, {.upstream = {&in0}, .clientManagers = &managers}};
  OrvakLumoAudioPlatformChain lpai{kLpai,
                                   lpaiTable,
                                   NodeVector(set),
                                   {base::FourCc("pdm0"), base::FourCc("in0 "),
                                    base::FourCc("mbx0"), base::FourCc("gosv"), &history, &voice}};
  OrvakLumoAudioChain lai{base::FourCc("lai "), laiTable, NodeVector(set)};
};

TEST_F(DataPath, AnEventMovesNothingUntilAnEighthOfTheBufferIsReady) {
  Register();
  ASSERT_EQ(Run(kRunning), KALP_ST_OK);
  EXPECT_EQ(ticker.period, 20'000u);
  // 50 frames are below the limit of 72, so the event must leave them with the source. The second
  // event has exactly 72, which shows that the limit itself is enough.
  pdm0.ready = 50;
  ticker.Tick();
  EXPECT_TRUE(Packets::seen.empty());
  pdm0.ready = 72;
  ticker.Tick();
  ASSERT_EQ(Packets::seen.size(), 1u);
  uint32_t read = 0;
  ASSERT_EQ(in0.getProperty32(P::kBytesRead, read), KALP_ST_OK);
  // All 72 frames went in one read: 288 bytes, with nothing counted for the first event.
  EXPECT_EQ(read, 72u * 4);
}

TEST_F(DataPath, TheVoiceTriggerGetsChannelZeroInFourRotatingSlots) {
  Register();
  ASSERT_EQ(Run(kRunning), KALP_ST_OK);
  // Five events are one more than there are slots, so the fifth packet must land at the address of
  // the first.
  for (int event = 0; event < 5; ++event) {
    pdm0.ready = 320;
    ticker.Tick();
  }
  ASSERT_EQ(Packets::seen.size(), 5u);
  EXPECT_EQ(Packets::where[4], Packets::where[0]);
  const std::vector<uint8_t>& second = Packets::seen[1];
  AudioPacketHeader header;
  std::memcpy(&header, second.data(), sizeof header);
  EXPECT_EQ(header.identifier, base::FourCc("gosv"));
  EXPECT_EQ(header.kind, kAudioPacketData);
  // Sequence numbers start at 1, so the second packet carries 2.
  EXPECT_EQ(header.sequence, 2u);
  // The header takes 36 bytes and 320 samples of one channel take 640, which makes 676.
  EXPECT_EQ(header.totalLength, 36u + 320 * 2);
  uint32_t checksum = 0;
  for (uint32_t i = 0; i < 320; ++i) {
    int16_t sample;
    // The first event used up the values 0 to 639, so this packet begins at 640, which is 2 * 320.
    std::memcpy(&sample, second.data() + 36 + 2 * i, 2);
    // The source counts up over both channels; channel 0 takes the even values.
    EXPECT_EQ(sample, static_cast<int16_t>(2 * (320 + i))) << i;
  }
  // The checksum is the exclusive or of the payload's 32-bit words, 160 of them here; the header
  // is not part of it.
  for (size_t i = 36; i + 4 <= second.size(); i += 4) {
    uint32_t word;
    std::memcpy(&word, second.data() + i, 4);
    checksum ^= word;
  }
  EXPECT_EQ(header.checksum, checksum);
}

TEST_F(DataPath, WithoutACallbackTheFramesAreCountedAndDropped) {
  ASSERT_EQ(Run(kRunning), KALP_ST_OK);
  pdm0.ready = 320;
  ticker.Tick();
  uint32_t calls = 0;
  // The transfer is counted even though no packet was delivered, so the counter shows frames
  // arriving and not packets handed over.
  ASSERT_EQ(gosv.getProperty32(P::kTransferCalls, calls), KALP_ST_OK);
  EXPECT_EQ(calls, 1u);
  EXPECT_TRUE(Packets::seen.empty());
}

TEST_F(DataPath, ANodeThatIsNotRunningSaysSoOncePerHundredEvents) {
  // No chain was asked to run, so each event is refused. The line appears on events 1, 101 and
  // 201, which is why 201 events give three lines and 200 would give two.
  for (int event = 0; event < 201; ++event) {
    ticker.Tick();
  }
  int lines = 0;
  for (const std::string& line : TestPort::Get().lines) {
    lines += line.find("Node not in running state") != std::string::npos;
  }
  EXPECT_EQ(lines, 3);
}

TEST(AudioHistoryRing, WrapsAndGivesItsDataOldestFirst) {
  std::vector<uint8_t> ring(128000);
  OrvakLumoAudioLocalCircularBuffer buffer(ring.data(), 128, 1000, nullptr);
  ASSERT_TRUE(buffer.setUp());
  // setUp fills the storage with 0xA0, so bytes not yet written can be told from zeros.
  EXPECT_EQ(ring[5], 0xA0);
  std::vector<uint8_t> data(130000);
  std::iota(data.begin(), data.end(), uint8_t{0});
  // A single write larger than the ring is allowed. The last 2,000 of the 130,000 bytes overwrite
  // the start, which leaves the write index at 2,000.
  buffer.write(data.data(), data.size(), 5, 6);
  EXPECT_TRUE(buffer.wrapped());
  EXPECT_EQ(buffer.writeIndex(), 2000u);
  AudioPiece pieces[2];
  // After a wrap the oldest data starts at the write index, so the first piece runs from 2,000 to
  // the end, 126,000 bytes, and the second covers the 2,000 bytes before it.
  ASSERT_EQ(buffer.pieces(pieces), 2u);
  EXPECT_EQ(pieces[0].size, 126000u);
  EXPECT_EQ(pieces[1].size, 2000u);
  // The oldest byte kept is the one written at 2000 of the input.
  EXPECT_EQ(*static_cast<const uint8_t*>(pieces[0].data), data[2000]);
}

TEST_F(DataPath, TheHostGetsTheHistoryFirstAndThenLivePackets) {
  // Listening for the voice trigger alone keeps a history but sends nothing to the host.
  ASSERT_EQ(Run(kRunning, &lai), KALP_ST_OK);
  for (int event = 0; event < 3; ++event) {
    pdm0.ready = 320;
    ticker.Tick();
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(published.empty());
  // Three events of 1,280 bytes put the index at 3,840, far from wrapping, so the history below is
  // a single run.
  EXPECT_EQ(ringBuffer.writeIndex(), 3u * 320 * 4);

  // The nodes already run for 'lai ', so this request changes who is listening and not the flow of
  // frames; the history collected so far must survive it.
  ASSERT_EQ(Run(kRunning), KALP_ST_OK);
  pdm0.ready = 320;
  ticker.Tick();
  pdm0.ready = 320;
  ticker.Tick();
  // The history went first, with its marker, and then each live packet.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].flags, 0u);
  RecordHeader header;
  std::memcpy(&header, sent[0].bytes.data(), sizeof header);
  EXPECT_EQ(header.type, 32);
  // Record header 24, send header 20, packet header 36 and 3,840 bytes of frames: 3,920 in all.
  // The marker is that packet header, so it starts at 44.
  EXPECT_EQ(sent[0].bytes.size(), 24u + 20 + 36 + 3 * 320 * 4);
  AudioPacketHeader marker;
  std::memcpy(&marker, sent[0].bytes.data() + 24 + 20, sizeof marker);
  EXPECT_EQ(marker.kind, kAudioPacketHistoryMarker);
  // The history ends where the first live packet begins.
  int16_t last;
  std::memcpy(&last, sent[0].bytes.data() + sent[0].bytes.size() - 2, 2);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].first, kRecordAudio);
  int16_t first;
  std::memcpy(&first, published[0].second.data() + 20 + 36, 2);
  // The history ends with sample 1919 and the first live packet begins with 1920, so no frame is
  // lost or sent twice at the switch.
  EXPECT_EQ(first, last + 1);
  AudioSendHeader send;
  std::memcpy(&send, published[1].second.data(), sizeof send);
  // The length counts the send header itself: 20 + 36 + 1,280 = 1,336.
  EXPECT_EQ(send.length, 20u + 36 + 320 * 4);
  // The position is in bytes and marks the end of the packet: three events of history and two live
  // ones make 6,400.
  EXPECT_EQ(send.samplePosition, 5u * 320 * 4);

  // When the host's client lets go, the mailbox goes quiet again.
  ASSERT_EQ(Run(kReady), KALP_ST_OK);
  pdm0.ready = 320;
  ticker.Tick();
  EXPECT_EQ(published.size(), 2u);
}

TEST_F(DataPath, TheLevelMeterFollowsTheSignal) {
  // The meter is in no chain: the input node's own power and I/O properties start it.
  ASSERT_EQ(in0.setProperty32(P::kPreWarmed, 1), KALP_ST_OK);
  ASSERT_EQ(in0.setProperty32(P::kIORunning, 1), KALP_ST_OK);
  EXPECT_EQ(rms.state(), kRunning);
  pdm0.ready = 320;
  ticker.Tick();
  EXPECT_GT(rms.meanSquares()[0], 0.0f);
  // Channel 1 holds the odd values, each one more than its neighbour on channel 0, so its mean
  // square must be larger. The third entry stays zero because the frames have two channels.
  EXPECT_GT(rms.meanSquares()[1], rms.meanSquares()[0]);
  EXPECT_EQ(rms.meanSquares()[2], 0.0f);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

TEST_F(DataPath, APlainMailboxSendsItsHistoryWhenTheHostWakes) {
  // The table, the storage and the ring are declared before the mailbox so that they outlive it.
  // The mailbox isn't in the fixture's list, so the test initialises and starts it by hand.
  PropertyTableWith<35> table;
  std::vector<uint8_t> storage(128000);
  OrvakLumoAudioLocalCircularBuffer kept{storage.data(), 128, 1000, &history};
  OrvakLumoAudioMailbox box{base::FourCc("mbx1"),
                            table,
                            {.upstream = {&in0}, .clientManagers = &managers},
                            base::FourCc("in0 "),
                            &kept};
  ASSERT_EQ(box.init(this, loop()), KALP_ST_OK);
  ASSERT_EQ(box.start(), KALP_ST_OK);
  ASSERT_EQ(box.setProperty32(P::kPreWarmed, 1), KALP_ST_OK);
  ASSERT_EQ(box.setProperty32(P::kIORunning, 1), KALP_ST_OK);
  // 130,000 bytes of stereo frames through a ring of 128,000: it wraps 2,000 bytes on.
  std::vector<int16_t> frames(2 * 320);
  uint32_t value = 0;
  for (uint32_t written = 0; written < 130000; written += 320 * 4) {
    // 130,000 bytes are 32,500 frames: 101 full blocks of 320 and a last one of 180, so the total
    // comes out exact.
    const uint32_t count = std::min<uint32_t>(320, (130000 - written) / 4);
    for (uint32_t i = 0; i < 2 * count; ++i) {
      frames[i] = static_cast<int16_t>(value++);
    }
    ASSERT_EQ(box.writeOutputFrames(frames.data(), count, 7, 0, false), KALP_ST_OK);
  }
  ASSERT_TRUE(kept.wrapped());
  ASSERT_EQ(kept.writeIndex(), 2000u);
  sent.clear();

  // Sleep is not wake; the wake sends the history, oldest first, without a marker.
  ASSERT_EQ(box.notificationCallback(nullptr, 2, 2, 0), KALP_ST_OK);
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(box.notificationCallback(nullptr, 2, 3, 0), KALP_ST_OK);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, 0u);
  EXPECT_EQ(sent[0].flags, 17u);
  RecordHeader header;
  std::memcpy(&header, sent[0].bytes.data(), sizeof header);
  EXPECT_EQ(header.type, kRecordAudio);
  // The record's length leaves out its own 24-byte header, so the bytes sent are 24 more. There is
  // no 36-byte packet header, as this mailbox sends no marker.
  EXPECT_EQ(header.length, 128000u + 20);
  ASSERT_EQ(sent[0].bytes.size(), 24u + 20 + 128000);
  AudioSendHeader send;
  std::memcpy(&send, sent[0].bytes.data() + 24, sizeof send);
  // The timestamp is the 7 passed with the writes.
  EXPECT_EQ(send.timestamp, 7u);
  const auto* samples = reinterpret_cast<const int16_t*>(sent[0].bytes.data() + 24 + 20);
  // The oldest kept sample is the 1,000th written, the newest the last.
  EXPECT_EQ(samples[0], 1000);
  // 65,000 samples were written, so the last is 64999, which reads as -537 in 16 bits; the same
  // cast is needed on the expected value.
  EXPECT_EQ(samples[64000 - 1], static_cast<int16_t>(value - 1));
  for (size_t i = 1; i < 64000; ++i) {
    // The difference is cast back to 16 bits so that the step from 32767 to -32768 also counts as
    // 1. The loop crosses the seam between the two pieces, where a wrong order would show.
    ASSERT_EQ(static_cast<int16_t>(samples[i] - samples[i - 1]), 1) << i;
  }
}

/// A node whose registers are four words, to see what reaches them.
class RegisterNode : TestTable, public OrvakLumoAudioNode {
 public:
  explicit RegisterNode(const NodeVector& managers)
      : OrvakLumoAudioNode(base::FourCc("regs"), base::FourCc("test"), testTable, false, nullptr,
                           {.clientManagers = &managers}) {}

  // Word 0 starts with a pattern in which each hex digit differs, so a changed digit shows where
  // the mask let it through.
  uint32_t words[4] = {0x12345678, 0, 0, 0};

 protected:
  KalpStatus _readRegister(size_t addressSize, const void* address, size_t size,
                           void* out) override {
    // The address arrives as raw bytes of the given size. Starting from zero keeps the upper bytes
    // clear when it is shorter than 64 bits.
    uint64_t offset = 0;
    std::memcpy(&offset, address, addressSize);
    // Registers are read as whole 32-bit words, and the offset is in bytes; 16, just past the four
    // words, is the first one refused.
    if (size != 4 || offset >= sizeof words) {
      return KALP_ST_BAD_ARGUMENT;
    }
    std::memcpy(out, reinterpret_cast<uint8_t*>(words) + offset, 4);
    return KALP_ST_OK;
  }
  // The write applies the same test as the read, so both refuse the same addresses.
  KalpStatus _writeRegister(size_t addressSize, const void* address, size_t size,
                            const void* data) override {
    uint64_t offset = 0;
    std::memcpy(&offset, address, addressSize);
    if (size != 4 || offset >= sizeof words) {
      return KALP_ST_BAD_ARGUMENT;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(words) + offset, data, 4);
    return KALP_ST_OK;
  }
};

TEST_F(DataPath, AMaskedWriteChangesOnlyTheMaskedBits) {
  RegisterNode node{managers};
  ASSERT_EQ(node.maskedRegisterWrite(0, 0x00FF00F0, 0xABCDEF01), KALP_ST_OK);
  // Outside the mask 0x12345678 keeps 0x12005608, and inside it 0xABCDEF01 gives 0x00CD0000;
  // together they make 0x12CD5608.
  EXPECT_EQ(node.words[0], 0x12CD5608u);
  // A register the node refuses to read is not written either.
  EXPECT_EQ(node.maskedRegisterWrite(16, 0xFFFFFFFF, 1), KALP_ST_BAD_ARGUMENT);
  // A node without registers has none to change.
  EXPECT_EQ(in0.maskedRegisterWrite(0, 1, 1), KALP_ST_UNSUPPORTED);
}

}  // namespace
}  // namespace lumo
