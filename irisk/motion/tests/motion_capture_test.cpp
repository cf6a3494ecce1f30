// The motion link against a peer played by the test on the rings that the host would assign:
// lumo's reports in, the records that the consumers get out; short, hostile and non-finite
// messages counted and dropped; the I2C relay answered, timed out, and not fooled by a late or
// oversized answer.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arch/timer.h"
#include "base/address.h"
#include "irisk/board.h"
#include "irisk/drivers/board/lumo_clock_pairing.h"
#include "irisk/motion/CMotionCaptureLUMO.h"
#include "irisk/services/CMotionService.h"
#include "lumo/abi/torvi.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "sim/core/device.h"
#include "sim/native/native_machine.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using lumo::torvi::OisReport;

constexpr size_t kRingBytes = 4096;
constexpr uint64_t kDoorbell = 0x1000;

/// Lumo's report header: version 2, the body's length, the type and the sequence.
std::vector<uint8_t> Message(uint16_t type, uint16_t sequence, const void* body, size_t length,
                             uint8_t msgClass = 0) {
  std::vector<uint8_t> m(40 + length);
  m[0] = 2;
  const uint32_t payload = static_cast<uint32_t>(length);
  std::memcpy(&m[16], &payload, 4);
  m[21] = msgClass;
  std::memcpy(&m[22], &type, 2);
  std::memcpy(&m[24], &sequence, 2);
  if (length != 0) {
    std::memcpy(&m[40], body, length);
  }
  return m;
}

/// A report as lumo's stabiliser client fills it: turned a little about z, with gravity `gz` on
/// z, which the accelerometer reads as an acceleration of -gz.
OisReport Report(bool accelerometer, float gz = 1.0f) {
  OisReport r{};
  r.mode = OisReport::kNormal;
  r.length = OisReport::kSize;
  r.gyroTimestamp = 5000;
  const float attitude[4] = {0.0f, 0.0f, 0.0499792f, 0.9987503f};  // x, y, z, w
  std::memcpy(r.attitude, attitude, sizeof attitude);
  std::memcpy(r.predicted, attitude, sizeof attitude);
  const float uncertainty[3] = {0.5f, 0.6f, 0.7f};  // deg/s: never gravity
  std::memcpy(r.uncertainty, uncertainty, sizeof uncertainty);
  r.flags = accelerometer ? OisReport::kHasAccelerometer : 0;
  const float accel[3] = {0.0f, 0.0f, -gz};
  std::memcpy(r.accel, accel, sizeof accel);
  return r;
}

class MotionLink : public testing::Test {
 public:
  void Notify() { rig_.Interrupt(static_cast<int>(board::kLumoInterrupt)); }

 protected:
  MotionLink() {
    machine_.bus.Map(board::kInterruptController, 0x8000, controller_);
    machine_.bus.Map(kDoorbell | 0xF0000000, 0x1000, doorbell_);
    for (auto& ring : rings_) {
      ring = std::make_unique<uint8_t[]>(kRingBytes);
      std::memset(ring.get(), 0, kRingBytes);
    }
    service_ = new CMotionService("Motion", vrm::CRoot::Instance(), 64, 0);
    CMotionService::instance = service_;
    const uint64_t sizes[] = {sizeof(sMotionDataMeta)};
    const uint64_t alignments[] = {64};
    pool_ =
        new vrm::CBufferPoolStatic("MotionPool", vrm::CRoot::Instance(), 4, 1, sizes, alignments);
    link_ = std::make_unique<CMotionCaptureLUMO>("MotionCaptureLUMO", vrm::CRoot::Instance(), 20, 1,
                                                 false);
    link_->BindBufferPool(0, pool_);
    harness_ = std::make_unique<vrm::CFilterHarness>(*link_, 1, 1);
  }
  ~MotionLink() override {
    harness_.reset();
    link_.reset();
    for (auto& peer : peers_) {
      delete peer;
    }
    CMotionService::instance = nullptr;
  }

  uint8_t* Ring(uint32_t endpoint, bool toFirmware) {
    return rings_[2 * endpoint + (toFirmware ? 0 : 1)].get();
  }
  /// The peer's side of an endpoint: it formats both rings, as lumo does, and the link attaches.
  void Connect(uint32_t endpoint, uint32_t readerLength = kRingBytes) {
    peers_.push_back(new vrm::CIOPRingBuffer(
        "LumoWriter", nullptr,
        {.region = Ring(endpoint, true), .size = kRingBytes, .reader = false, .create = true}));
    toFirmware_[endpoint] = peers_.back();
    peers_.push_back(new vrm::CIOPRingBuffer(
        "LumoReader", nullptr,
        {.region = Ring(endpoint, false), .size = kRingBytes, .reader = true, .create = true}));
    fromFirmware_[endpoint] = peers_.back();
    link_->LUMORingBufferSet(base::ToAddress(Ring(endpoint, true)), readerLength,
                             base::ToAddress(Ring(endpoint, false)), kRingBytes, kDoorbell, 1,
                             endpoint);
  }
  /// The peer writes a message and rings irisk's doorbell line.
  void Send(uint32_t endpoint, const std::vector<uint8_t>& message) {
    ASSERT_EQ(toFirmware_[endpoint]->WriteMessage(message.data(), message.size()), 0);
    rig_.Interrupt(static_cast<int>(board::kLumoInterrupt));
  }
  void SendSample(uint16_t sequence, const OisReport& report, size_t length = sizeof(OisReport)) {
    Send(0, Message(200, sequence, &report, length));
  }
  /// The records that reached the output since the last call.
  std::vector<sMotionDataMeta> Posted() {
    std::vector<sMotionDataMeta> records;
    vrm::vrmMsg message;
    while (harness_->Out(0).Pend(&message, vrm::kNoWait) == 0) {
      for (vrm::CBuffer* buffer : message.BufferList()) {
        sMotionDataMeta record;
        std::memcpy(&record, buffer->Data(), sizeof record);
        records.push_back(record);
        buffer->Release();
      }
    }
    return records;
  }
  /// The next message the link wrote to the peer on `endpoint`.
  std::vector<uint8_t> Received(uint32_t endpoint) {
    std::vector<uint8_t> m(256);
    size_t length = m.size();
    if (fromFirmware_[endpoint]->ReadMessage(m.data(), &length, false) != 0) {
      return {};
    }
    m.resize(length);
    return m;
  }

  sim::NativeMachine machine_;
  sim::RegisterFile controller_;
  sim::RegisterFile doorbell_;
  vrm::CNativeRig rig_;
  std::unique_ptr<uint8_t[]> rings_[6];
  std::vector<vrm::CIOPRingBuffer*> peers_;
  vrm::CIOPRingBuffer* toFirmware_[3] = {};
  vrm::CIOPRingBuffer* fromFirmware_[3] = {};
  CMotionService* service_;
  vrm::CBufferPoolStatic* pool_;
  std::unique_ptr<CMotionCaptureLUMO> link_;
  std::unique_ptr<vrm::CFilterHarness> harness_;
};

// Reports in sequence reach the motion history and, once the capture is started, the output:
// attitude w first, gravity the accelerometer's reading held between readings and never the
// bias uncertainty of bytes 42-53, the groups by the body's length. A skipped sequence is lost.
TEST_F(MotionLink, ReportsBecomeRecordsWithTheAccelerometersGravity) {
  Connect(0);
  link_->StartCapture();
  SendSample(1, Report(true, 0.8f));
  SendSample(2, Report(false));
  std::vector<sMotionDataMeta> records = Posted();
  ASSERT_EQ(records.size(), 2u);
  for (const sMotionDataMeta& r : records) {
    EXPECT_EQ(r.kind, kMotionSampleConverted);
    EXPECT_NEAR(r.attitude.w, 0.9987503, 1e-6);
    EXPECT_NEAR(r.attitude.z, 0.0499792, 1e-6);
    EXPECT_FLOAT_EQ(r.gravity.z, 0.8f);  // held from the first report's reading
    EXPECT_EQ(r.gravity.x, 0.0f);
  }
  EXPECT_EQ(link_->frameSkipped, 0u);

  // Sequence 4 after 2: one lost. A body of 82 bytes has no rotation, one of 81 no acceleration.
  OisReport report = Report(true, 0.5f);
  report.rate[0] = 3.0f;
  report.length = 82;
  SendSample(4, report, 82);
  report.length = 81;
  SendSample(5, report, 81);
  records = Posted();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(link_->frameSkipped, 1u);
  EXPECT_FLOAT_EQ(records[0].acceleration.z, -0.5f);
  EXPECT_EQ(records[0].rotation.x, 0.0f);
  EXPECT_EQ(records[1].acceleration.z, 0.0f);
  EXPECT_FLOAT_EQ(records[1].gravity.z, 0.5f);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Lost one sample here"), std::string::npos);
  uint64_t latest = 0;
  ASSERT_TRUE(service_->GetLatestIndex(latest));

  // Stopped, the history still fills and the output does not.
  link_->StopCapture();
  SendSample(6, Report(false));
  EXPECT_TRUE(Posted().empty());
  uint64_t after = 0;
  ASSERT_TRUE(service_->GetLatestIndex(after));
  EXPECT_EQ(after, latest + 1);
}

// What a peer may get wrong: a ring header that claims more than the host's region, a report
// shorter than its attitudes, a header without its body, values that are no number, an unknown
// type. Each is counted; none is posted, and nothing outside the region is read.
TEST_F(MotionLink, HostileMessagesAreCountedAndDropped) {
  Connect(0);
  link_->StartCapture();
  SendSample(1, Report(true));
  ASSERT_EQ(Posted().size(), 1u);
  const uint32_t errors = link_->packetErrStat;

  OisReport nan = Report(true);
  nan.attitude[3] = std::numeric_limits<float>::quiet_NaN();
  SendSample(2, nan);
  OisReport infinite = Report(true);
  infinite.accel[2] = std::numeric_limits<float>::infinity();
  SendSample(3, infinite);
  OisReport report = Report(false);
  SendSample(4, report, 30);             // shorter than its attitudes
  Send(0, Message(200, 5, nullptr, 0));  // a header alone
  Send(0, Message(77, 6, &report, 8));   // a type nobody sends
  EXPECT_TRUE(Posted().empty());
  EXPECT_GE(link_->packetErrStat, errors + 5);

  // A good report afterwards still flows.
  SendSample(7, Report(true));
  EXPECT_EQ(Posted().size(), 1u);
}

// The host's length bounds the reader ring, whatever the peer writes into the ring's header; an
// endpoint without a reader, or one set up twice, is refused and keeps its rings.
TEST_F(MotionLink, TheHostsRoomBoundsTheRingsAndASecondSetUpIsRefused) {
  Connect(0, 1024);
  link_->StartCapture();
  const OisReport report = Report(true);
  const std::vector<uint8_t> message = Message(200, 1, &report, sizeof report);
  ASSERT_EQ(toFirmware_[0]->WriteMessage(message.data(), message.size()), 0);
  auto* header = reinterpret_cast<vrm::sIOPRingHeader*>(Ring(0, true));
  header->dataSize = 0x7FFFFF00;  // far past the region
  header->wrptr = 0x7FFFF000;
  Notify();
  EXPECT_TRUE(Posted().empty());  // the ring reads inside the host's 1024 bytes or not at all
  link_->LUMORingBufferSet(base::ToAddress(Ring(0, true)), kRingBytes,
                           base::ToAddress(Ring(0, false)), kRingBytes, kDoorbell, 1, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("LUMO: Endpoint already set up"), std::string::npos);
  link_->LUMORingBufferSet(0, kRingBytes, 0, 0, 0, 0, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("has no reader ring"), std::string::npos);
  link_->LUMORingBufferSet(base::ToAddress(Ring(1, true)), kRingBytes, 0, 0, 0, 0, 3);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("rejected"), std::string::npos);
}

/// The peer's I2C service: answers each read request it finds with `data`, carrying the
/// request's sequence, or, when told, the sequence of an older request.
class CI2CPeer : public vrm::CObject {
 public:
  CI2CPeer(MotionLink& test, vrm::CIOPRingBuffer* requests, vrm::CIOPRingBuffer* answers,
           std::vector<uint8_t> data, int sequenceOffset)
      : vrm::CObject("I2CPeer", nullptr),
        test_(test),
        requests_(requests),
        answers_(answers),
        data_(std::move(data)),
        offset_(sequenceOffset) {
    vrm::CTaskPool::instance->SpawnMethod<&CI2CPeer::Run>(this, 10, 4096);
  }
  void Run() {
    while (!stop) {
      uint8_t request[256];
      size_t length = sizeof request;
      if (requests_->ReadMessage(request, &length, false) == 0 && length >= 53) {
        uint16_t sequence;
        std::memcpy(&sequence, request + 24, 2);
        std::vector<uint8_t> body(4 + data_.size(), 0);
        std::memcpy(body.data() + 4, data_.data(), data_.size());
        const std::vector<uint8_t> answer =
            Message(160, static_cast<uint16_t>(sequence - offset_), body.data(), body.size(), 0x20);
        answers_->WriteMessage(answer.data(), answer.size());
        ++answered;
        test_.Notify();
      }
      vrm::os::TaskDelay(1);
    }
    done = true;
  }
  bool stop = false;
  bool done = false;
  int answered = 0;

 private:
  MotionLink& test_;
  vrm::CIOPRingBuffer* requests_;
  vrm::CIOPRingBuffer* answers_;
  std::vector<uint8_t> data_;
  int offset_;
};

void StopPeer(CI2CPeer& peer) {
  peer.stop = true;
  while (!peer.done) {
    vrm::os::TaskDelay(1);
  }
}

// A read that nobody answers gives up after its 5 ticks; an answer that carries an older
// request's number does not end a later one; an answer with more data than the caller asked for
// fills only what it asked for.
TEST_F(MotionLink, I2CReadsTakeOnlyTheirOwnAnswerAndNoMoreThanAsked) {
  Connect(1);
  uint8_t data[4] = {0xAA, 0xAA, 0xEE, 0xEE};
  EXPECT_EQ(link_->SendI2CReadMsgToLUMO(0, 0, 0x33, 0x10, 2, data), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Timeout waiting for LUMO response"),
            std::string::npos);
  std::vector<uint8_t> request = Received(1);
  ASSERT_EQ(request.size(), 53u);
  EXPECT_EQ(request[22], 32);  // an I2C read
  EXPECT_EQ(request[49], 0x33);
  EXPECT_EQ(request[52], 2);
  {
    CI2CPeer stale(*this, fromFirmware_[1], toFirmware_[1], {1, 2}, 1);
    EXPECT_EQ(link_->SendI2CReadMsgToLUMO(0, 0, 0x33, 0x10, 2, data), -1);
    StopPeer(stale);
    EXPECT_EQ(stale.answered, 1);
  }
  EXPECT_EQ(data[0], 0xAA);
  {
    CI2CPeer peer(*this, fromFirmware_[1], toFirmware_[1], std::vector<uint8_t>(200, 0x5A), 0);
    EXPECT_EQ(link_->SendI2CReadMsgToLUMO(0, 0, 0x33, 0x10, 2, data), 0);
    StopPeer(peer);
  }
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(data[1], 0x5A);
  EXPECT_EQ(data[2], 0xEE);
  EXPECT_EQ(data[3], 0xEE);
  // Writes of more than 128 bytes never leave.
  uint8_t big[200] = {};
  EXPECT_EQ(link_->SendI2CWriteMsgToLUMO(0, 0, 0x33, 0x88, 200, big), -1);
  EXPECT_TRUE(Received(1).empty());
}

// A ping comes back as its answer on the same endpoint, and the answer and the Doppler signal
// carry this side's clock in µs: the system counter's, which the peer pairs with its own.
TEST_F(MotionLink, PingAnswersAndDopplerSignalsCarryTheSystemClockInMicroseconds) {
  Connect(0);
  Connect(2);
  machine_.Advance(sim::FromSeconds(2));
  const uint64_t before = arch::ReadCounter() / 24;
  Send(0, Message(0, 7, nullptr, 0, 0x10));
  const std::vector<uint8_t> answer = Received(0);
  ASSERT_EQ(answer.size(), 40u);
  EXPECT_EQ(answer[21], 0x20);
  EXPECT_EQ(answer[22], 128);
  EXPECT_EQ(answer[24], 7);  // the ping's own sequence
  uint64_t replyTime = 0;
  std::memcpy(&replyTime, &answer[26], sizeof replyTime);

  ASSERT_EQ(link_->SendDrusaSignalToDoppler(1, 2, 3), 0);
  const uint64_t after = arch::ReadCounter() / 24;
  const std::vector<uint8_t> signal = Received(2);
  ASSERT_EQ(signal.size(), 56u);
  uint64_t clock = 0;
  std::memcpy(&clock, &signal[40], sizeof clock);
  EXPECT_EQ(signal[50], 1);
  EXPECT_EQ(signal[51], 2);
  for (const uint64_t us : {replyTime, clock}) {
    EXPECT_GE(us, before);
    EXPECT_LE(us, after);
  }
}

// The sample log relates each sample's stamp to this side's clock once the host has paired the
// two clocks, and says that it cannot before.
TEST_F(MotionLink, TheSampleLogRelatesTheClocksOnceTheHostPairedThem) {
  Connect(0);
  link_->PropertyWrite(0x901, 2);
  SendSample(1, Report(true));
  std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("No Clock Sync Info between ISP and LUMO yet"), std::string::npos);
  EXPECT_EQ(log.find("Sync Clock ISP"), std::string::npos);

  lumoClockPairing = {.ispTime = {0, 6000}, .lumoUs = {0, 4000}, .valid = 1};
  SendSample(2, Report(true));
  lumoClockPairing = {};
  log = vrm::CNativeRig::LogTake();
  EXPECT_EQ(log.find("No Clock Sync Info"), std::string::npos);
  EXPECT_NE(log.find("Sync Clock ISP"), std::string::npos);
  // The report's stamp, 5000 µs.
  EXPECT_NE(log.find("Sample Time in LUMO Clock 0.005000 sec"), std::string::npos) << log;
}

// Without an endpoint the requests refuse at once, and the Drusa signal reports that it had no
// ring to go on.
TEST_F(MotionLink, RequestsWithoutTheirRingsRefuse) {
  uint8_t data = 0;
  EXPECT_EQ(link_->SendI2CReadMsgToLUMO(0, 0, 0x33, 0x10, 1, &data), -1);
  EXPECT_EQ(link_->SendDrusaCmdToLUMO(kDrusaSubscribeReport), -1);
  Connect(0);
  const uint32_t rate = 5000;
  EXPECT_EQ(link_->SetMotionDataRate(&rate), -1);  // its answer never comes
  std::vector<uint8_t> request = Received(0);
  ASSERT_EQ(request.size(), 52u);
  EXPECT_EQ(request[22], 4);
  uint32_t words[2];
  std::memcpy(words, &request[44], sizeof words);
  EXPECT_EQ(words[0], 213u);
  EXPECT_EQ(words[1], 5000u);
  EXPECT_EQ(link_->SendDrusaSignalToDoppler(1, 2, 3), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("LUMO Drusa EndPoint Null"), std::string::npos);
}

}  // namespace
}  // namespace irisk
