// The link's rings: their set-up and reset, the passes over the motion, control and Drusa rings,
// and the posting of the motion records. All of it runs on the filter's task.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/board.h"
#include "irisk/drivers/board/lumo_clock_pairing.h"
#include "irisk/motion/CMotionCaptureLUMO.h"
#include "irisk/motion/lumo_messages.h"
#include "irisk/services/CMotionService.h"
#include "platform/abi/iop_ring.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

constexpr int kNoMotionMs = 3000;
/// The other processors' registers appear in the top sixteenth of the 32-bit address space.
constexpr uint64_t kPeerWindowBits = 0xF0000000;
constexpr float kShortestInterval = 2001.0f;  // µs
constexpr float kLongestInterval = 9999.0f;
constexpr uint8_t kPocketBit = 0x10;
constexpr uint32_t kAlreadySubscribed = 0xE00002BC;
constexpr uint16_t kMirskSequenceModulo = 256;

uint64_t IspTime() { return IspTimeCodeGet(); }

uint32_t Word(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

bool CMotionCaptureLUMO::EndpointSetup(const sLumoRingBufferSet& s) {
  if (s.endPointId >= kLumoEndpoints) {
    vrm::CLogger::Print("ERR: LUMO: Endpoint %u rejected\n", s.endPointId);
    return false;
  }
  vrm::CIOPRingBuffer*& reader = pLumoRingBuffer[s.endPointId];
  vrm::CIOPRingBuffer*& writer = pLumoRingBufferWriterLoop[s.endPointId];
  if (reader != nullptr || writer != nullptr) {
    vrm::CLogger::Print("ERR: LUMO: Endpoint already set up\n");
    return false;
  }
  // The ring's extent is the host's, not the word the peer keeps in the ring's header.
  if (s.readerAddress == 0 || s.readerLength < sizeof(vrm::sIOPRingHeader)) {
    vrm::CLogger::Print("ERR: LUMO: Endpoint %u has no reader ring\n", s.endPointId);
    return false;
  }
  reader = new vrm::CIOPRingBuffer("IOPRingBufferReader", this,
                                   {.region = base::ToPointer(s.readerAddress),
                                    .size = s.readerLength,
                                    .reader = true,
                                    .create = false,
                                    .interrupt = static_cast<int>(board::kLumoInterrupt),
                                    .semaphore = endpointSignals_[s.endPointId],
                                    .regAddr = board::kLumoStatusRegister,
                                    .regValue = board::kLumoStatusValue,
                                    .timestamp = IspTime});
  reader->DiscardAllMessage();
  if (s.endPointId == CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA) {
    receivedReport = 0;
  }
  if (s.writerAddress != 0 && s.writerLength >= sizeof(vrm::sIOPRingHeader)) {
    vrm::CLogger::Print(
        "CmdLUMORingBufferSet(): create writeRingBufferLen with CmdLUMORingBufferSet = %d\n",
        initedWriteRinbBuffer ? 1 : 0);
    const uint64_t doorbell = s.doorbellAddress | kPeerWindowBits;
    writer = new vrm::CIOPRingBuffer("IOPRingBufferWriter", this,
                                     {.region = base::ToPointer(s.writerAddress),
                                      .size = s.writerLength,
                                      .reader = false,
                                      .create = initedWriteRinbBuffer,
                                      .regAddr = doorbell,
                                      .regValue = s.doorbellValue});
    vrm::CLogger::Print("Writer regAddr 0x%lx regValue 0x%x\n",
                        static_cast<unsigned long>(doorbell), s.doorbellValue);
  }
  if (s.endPointId == CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA && noMotionTimer_ != 0) {
    vrm::os::TimerStart(noMotionTimer_, kNoMotionMs, 0, timerSignal_);
  }
  endpointsReady = true;
  return true;
}

void CMotionCaptureLUMO::RingReset() {
  if (startReceiving != 0) {
    --startReceiving;
  }
  if (noMotionTimer_ != 0) {
    vrm::os::TimerStop(noMotionTimer_);
  }
  for (uint32_t i = 0; i < kLumoEndpoints; ++i) {
    vrm::CIOPRingBuffer* reader = pLumoRingBuffer[i];
    vrm::CIOPRingBuffer* writer = pLumoRingBufferWriterLoop[i];
    {
      // The requests write under these locks from their own tasks.
      const vrm::Resource lock = i == 0   ? motionWriterLock_.Id()
                                 : i == 1 ? controlWriterLock_.Id()
                                          : drusaWriterLock_.Id();
      vrm::CScopedLock guard(lock);
      pLumoRingBuffer[i] = nullptr;
      pLumoRingBufferWriterLoop[i] = nullptr;
    }
    delete reader;
    delete writer;
  }
}

bool CMotionCaptureLUMO::ReadNext(vrm::CIOPRingBuffer* ring, size_t* length, uint16_t* format) {
  while (ring->HasMessage()) {
    *length = sizeof(receiveBuffer_);
    if (ring->ReadMessage(receiveBuffer_, length, false, nullptr, nullptr, format) == 0) {
      return true;
    }
  }
  return false;
}

void CMotionCaptureLUMO::Loopback(uint32_t endpoint, size_t length) {
  if (DbgLevel() >= 20) {
    vrm::CLogger::Print("WRN: LUMO Ping Cmd for Loopback, Expected only for LUMO Testing\n");
  }
  if (length < sizeof(sLumoMsgHeader)) {
    return;
  }
  sLumoMsgHeader header;
  std::memcpy(&header, receiveBuffer_, sizeof header);
  header.msgClass = kLumoClassAnswer;
  header.msgType = kLumoAnswer;
  header.replyTime = SystemClockUs();
  std::memcpy(receiveBuffer_, &header, sizeof header);
  WriteRequest(endpoint,
               endpoint == 0   ? motionWriterLock_.Id()
               : endpoint == 1 ? controlWriterLock_.Id()
                               : drusaWriterLock_.Id(),
               receiveBuffer_, length);
}

void CMotionCaptureLUMO::ProcessMotionData() {
  const uint64_t now = IspTimeCodeGet();
  vrm::CIOPRingBuffer* reader = pLumoRingBuffer[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA];
  vrm::CIOPRingBuffer* writer =
      pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA];
  SnapshotRings(passStart_);
  bool first = true;
  size_t length = 0;
  uint16_t format = 0;
  while (ReadNext(reader, &length, &format)) {
    ++receivedFrames;
    if (!first) {
      ++detectContinousFrame;
    }
    first = false;
    if (loopBackTest && writer != nullptr) {
      vrm::CScopedLock guard(motionWriterLock_);
      writer->WriteMessage(receiveBuffer_, length);
    }
    lastMessageLength_ = static_cast<int32_t>(length);
    sLumoMessage message{};
    if (!LumoMessageSplit(receiveBuffer_, length, format, &message)) {
      if (DbgLevel() >= 10) {
        vrm::CLogger::Print("ERR: Got a bad packet here\n");
      }
      ++packetErrStat;
      continue;
    }
    lastMessageType_ = message.type;
    switch (message.type) {
      case kLumoPing:
        Loopback(CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA, length);
        break;
      case kLumoSetPropertyAnswer:
        RateAnswer(message, length, false);
        break;
      case kLumoGetPropertyAnswer:
        RateAnswer(message, length, true);
        break;
      case kLumoMotionSample:
        if ((logFlag & 2) != 0) {
          const bool old = format == kLumoRingFormatPacket;
          vrm::CLogger::Print(old ? "LUMO === Received a Mirsk %d byte Type(%d) Packet with "
                                    "Sequence(%d) here === \n"
                                  : "LUMO === Received a LUMO V2 %d byte Type(%d) Packet with "
                                    "Sequence(%d) here === \n",
                              static_cast<int>(length), 200, message.sequence);
          vrm::CLogger::Print("Current Packet Size is %zu\n", size_t{old ? 104u : 134u});
        }
        MotionSample(message, format, now);
        break;
      default:
        if (DbgLevel() >= 10) {
          vrm::CLogger::Print("ERR: Got an unknown Motion packet here type: %d\n", message.type);
        }
        ++packetErrStat;
    }
  }
  SnapshotRings(passEnd_);
}

void CMotionCaptureLUMO::SnapshotRings(vrm::ringbufferInfo (&snapshot)[2]) {
  snapshot[0] = snapshot[1] = {};
  if (vrm::CIOPRingBuffer* reader = pLumoRingBuffer[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA]) {
    reader->DebugInfo(&snapshot[0]);
  }
  if (vrm::CIOPRingBuffer* writer =
          pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA]) {
    writer->DebugInfo(&snapshot[1]);
  }
}

void CMotionCaptureLUMO::SnapshotPrint(const vrm::ringbufferInfo (&snapshot)[2]) const {
  for (const vrm::ringbufferInfo& ring : snapshot) {
    vrm::CLogger::Print("count (0x%x 0x%x 0x%x)\n", ring.messagesRead, ring.messagesWritten,
                        ring.interrupts);
    vrm::CLogger::Print("Read rdptr is 0x%x and wrptr is 0x%x\n", ring.readOffset,
                        ring.writeOffset);
  }
}

void CMotionCaptureLUMO::DropDump() const {
  vrm::CLogger::Print("Read/Write buffer debug info before read : \n");
  SnapshotPrint(passStart_);
  vrm::CLogger::Print("Read/Write buffer debug info after read : \n");
  for (vrm::CIOPRingBuffer* ring :
       {pLumoRingBuffer[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA],
        pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA]}) {
    if (ring != nullptr) {
      ring->Info();
    }
  }
  Info();
  vrm::CLogger::Print("Read/Write buffer debug info after last process : \n");
  SnapshotPrint(passEnd_);
}

void CMotionCaptureLUMO::RateAnswer(const sLumoMessage& message, size_t length, bool get) {
  // Both answers are read at the current format's offsets: the status, and the get's rate after
  // it. One too short to hold what it answers is bad.
  if (length < (get ? sizeof(sLumoAnswer) : kLumoAnswerStatusEnd)) {
    ++packetErrStat;
    return;
  }
  sLumoAnswer answer{};
  std::memcpy(&answer, receiveBuffer_, std::min(length, sizeof answer));
  sPending& pending = get ? getRatePending_ : setRatePending_;
  vrm::CScopedLock guard(get ? getRateLock_.Id() : setRateLock_.Id());
  if (!pending.waiting || message.sequence != pending.sequence) {
    return;  // an answer to a request that is no longer waiting
  }
  pending.status = answer.status;
  pending.waiting = false;
  if (get && answer.status == 0) {
    rateAnswer = answer.value;
  }
  (get ? getRateAnswer_ : setRateAnswer_).Signal();
}

void CMotionCaptureLUMO::MotionSample(const sLumoMessage& message, uint32_t format, uint64_t now) {
  const uint8_t* body = message.body;
  const size_t held = message.bodyLength;
  if (held >= 26) {
    float q[4];
    std::memcpy(q, body + 10, sizeof q);
    currentAttitude_[0] = q[3];
    currentAttitude_[1] = q[0];
    currentAttitude_[2] = q[1];
    currentAttitude_[3] = q[2];
  }

  if (receivedReport == 0) {
    packetErrStat = 0;
    receivedReport = 1;
  } else {
    const uint32_t modulo = format == kLumoRingFormatPacket ? kMirskSequenceModulo : 65536u;
    const uint16_t expected = static_cast<uint16_t>((lastSequence_ + 1u) % modulo);
    if (message.sequence == expected) {
      const uint32_t ticks = static_cast<uint32_t>(now - lastTime);
      const float interval = static_cast<float>(ClockToMicroSecondConvert(ticks));
      maxInterval = interval > maxInterval ? interval : maxInterval;
      minInterval = interval < minInterval ? interval : minInterval;
      if (interval < kShortestInterval || interval > kLongestInterval) {
        ++packetErrStat;
      }
    } else {
      ++packetErrStat;
      vrm::CLogger::Print("Lost one sample here\n");
      if (DbgLevel() >= 10) {
        vrm::CLogger::Print("ERR: MC: Drop Frame : (%d  %d)\n", lastSequence_, message.sequence);
        vrm::CLogger::Print(
            "ERR: CMotionCaptureLUMO::ProcessMotionData version:%d motionData_sequencNum:%d   "
            "reportSequence: %d \n",
            static_cast<int>(format), message.sequence, lastSequence_);
        DropDump();
        vrm::CLogger::Print("Current: Attitude   ( %8.8f %8.8f %8.8f %8.8f )\n",
                            currentAttitude_[0], currentAttitude_[1], currentAttitude_[2],
                            currentAttitude_[3]);
        vrm::CLogger::Print("Previous: Attitude   ( %8.8f %8.8f %8.8f %8.8f )\n",
                            previousAttitude_[0], previousAttitude_[1], previousAttitude_[2],
                            previousAttitude_[3]);
        vrm::CLogger::Print("End of CMotionCaptureLUMO debug! \n\n\n");
      }
      ++frameSkipped;
    }
  }
  lastSequence_ = message.sequence;
  std::memcpy(previousAttitude_, currentAttitude_, sizeof previousAttitude_);

  sMotionDataMeta record{};
  bool post = true;
  if (mcOutPackType != 0) {
    // A sample too short for its attitudes, or with a value that is no number, would stay in
    // the loops that read it: it is counted and goes nowhere.
    if (!decoder_.Decode(body, held, now, &record)) {
      ++packetErrStat;
      post = false;
    } else if ((logFlag & 2) != 0) {
      SampleLog(record, body, held);
    }
  } else {
    record.ispTime = now;
    if (held >= 10) {
      std::memcpy(&record.lumoTime, body + 2, sizeof record.lumoTime);
    }
    record.kind = 0;
    std::memcpy(record.rawSample, body,
                held < sizeof record.rawSample ? held : sizeof record.rawSample);
    post = startReceiving != 0;
  }
  if (post) {
    procOutput(record);
  }
  if (noMotionTimer_ != 0) {
    vrm::os::TimerStart(noMotionTimer_, kNoMotionMs, 0, timerSignal_);
  }
  lastTime = now;
}

void CMotionCaptureLUMO::SampleLog(const sMotionDataMeta& r, const uint8_t* body, size_t held) {
  const _sQuaternion& a = r.attitude;
  const _sQuaternion& p = r.predictedAttitude;
  vrm::CLogger::Print("Attitude   ( %8.8f %8.8f %8.8f %8.8f )\n", a.x, a.y, a.z, a.w);
  vrm::CLogger::Print("Predicted  ( %8.8f %8.8f %8.8f %8.8f )\n", p.x, p.y, p.z, p.w);
  vrm::CLogger::Print("Gravity    ( %8.8f %8.8f %8.8f       )\n", static_cast<double>(r.gravity.x),
                      static_cast<double>(r.gravity.y), static_cast<double>(r.gravity.z));
  ClockRelationLog(r);
  uint64_t stamp = 0;
  if (held >= 66) {
    std::memcpy(&stamp, body + 58, sizeof stamp);
  }
  vrm::CLogger::Print("Acceleration TS %f ns Flag %d\n", static_cast<double>(stamp),
                      r.accelerationFlag);
  vrm::CLogger::Print("Acceleration    ( %8.8f %8.8f %8.8f       )\n",
                      static_cast<double>(r.acceleration.x), static_cast<double>(r.acceleration.y),
                      static_cast<double>(r.acceleration.z));
  if (held >= kLumoSampleAcceleration) {
    vrm::CLogger::Print("Bias is %f\n", static_cast<double>(r.bias));
  }
  if (held >= kLumoSampleRotation) {
    vrm::CLogger::Print("Rotaion is %f, %f, %f\n", static_cast<double>(r.rotation.x),
                        static_cast<double>(r.rotation.y), static_cast<double>(r.rotation.z));
  }
}

void CMotionCaptureLUMO::ClockRelationLog(const sMotionDataMeta& r) const {
  const sLumoClockPairing pairing = lumoClockPairing;
  if (pairing.valid != 0 && pairing.valid != 1) {
    vrm::CLogger::Print("No Clock Sync Info between ISP and LUMO yet\n");
    return;
  }
  const sLumoClockRelation c =
      LumoClockRelate(pairing.ispTime[pairing.valid], pairing.lumoUs[pairing.valid],
                      IspTimestampFrequency(), r.lumoTime, r.ispTime);
  vrm::CLogger::Print("Sync Clock ISP %f LUMO %f ms\n", c.pairedIspMs, c.pairedLumoMs);
  vrm::CLogger::Print(
      "Sample Time in LUMO Clock %f sec, in ISP Clock %f sec, now %f, Delay by ISP %f ms\n",
      c.sampleLumoS, c.sampleIspS, c.nowS, c.delayMs);
}

void CMotionCaptureLUMO::procOutput(const sMotionDataMeta& record) {
  if (CMotionService::instance != nullptr) {
    CMotionService::instance->AddMotionData(&record);
  }
  if (startReceiving == 0 || paused_) {
    return;
  }
  vrm::CBufferPool* pool = Pool(0);
  vrm::CBuffer* buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (buffer == nullptr || buffer->Size() < sizeof(sMotionDataMeta)) {
    if (buffer != nullptr) {
      buffer->Release();
    }
    for (uint32_t& failed : failedSendReport) {
      ++failed;
    }
    return;
  }
  sMotionDataMeta copy = record;
  copy.packetErrCount = packetErrStat;
  std::memcpy(buffer->Data(), &copy, sizeof copy);
  buffer->PayloadSet(static_cast<uint32_t>(sizeof copy));
  vrm::WriteBackDataCacheRange(buffer->Data(), sizeof copy);
  const size_t outputs = failedSendReport.size();
  for (size_t output = 0; output < outputs; ++output) {
    if (Output(output) == nullptr) {
      continue;
    }
    if ((logFlag & 8) != 0 && lastSequence_ % 16 == 0) {
      vrm::CLogger::Print("%s: %s Sending out the pool %i type %u\n", Name(), "procOutput",
                          static_cast<int>(mcOutPackType), static_cast<unsigned>(output));
    }
    vrm::CBuffer* const list[] = {buffer};
    if (Deliver(output, vrm::vrmMsg::Buffers(list), vrm::kNoWait) != 0) {
      ++failedSendReport[output];
      const bool onlyCounted = outputs >= 4 && output >= outputs - 4;
      if (!onlyCounted && DbgLevel() >= 20) {
        vrm::CLogger::Print("WRN: %s: %s Failed Post: %u", Name(), "procOutput",
                            static_cast<unsigned>(output));
      }
    }
  }
  buffer->Release();
}

void CMotionCaptureLUMO::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                         uint64_t, void*) {
  vrm::CBuffer* first = count > 0 ? buffers[0] : nullptr;
  if (input == 0 && first != nullptr && first->Payload() >= sizeof(sMotionDataMeta)) {
    sMotionDataMeta record;
    std::memcpy(&record, first->Data(), sizeof record);
    if (record.kind == kMotionSampleConverted) {
      if (record.ispTime > lastTsOfInputMotion) {
        procOutput(record);
        lastTsOfInputMotion = record.ispTime;
      }
    } else {
      vrm::CScopedLock guard(motionWriterLock_);
      if (vrm::CIOPRingBuffer* writer =
              pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA]) {
        writer->WriteMessage(record.rawSample, sizeof record.rawSample);
      }
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

bool CMotionCaptureLUMO::ReadAnswerRing(uint32_t endpoint, size_t* length, sLumoMessage* message) {
  uint16_t format = 0;
  while (ReadNext(pLumoRingBuffer[endpoint], length, &format)) {
    lastMessageLength_ = static_cast<int32_t>(*length);
    if (LumoMessageSplit(receiveBuffer_, *length, kLumoRingFormat, message)) {
      lastMessageType_ = message->type;
      return true;
    }
    ++packetErrStat;
  }
  return false;
}

void CMotionCaptureLUMO::ProcessControlData() {
  size_t length = 0;
  sLumoMessage message{};
  while (ReadAnswerRing(CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL, &length, &message)) {
    const bool read = message.type == kLumoI2CReadAnswer;
    if (message.type == kLumoPing) {
      Loopback(CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL, length);
    } else if (read || message.type == kLumoI2CWriteAnswer) {
      if (length < kLumoAnswerStatusEnd) {
        ++packetErrStat;
        continue;
      }
      sPending& pending = read ? i2cReadPending_ : i2cWritePending_;
      vrm::CScopedLock guard(read ? i2cReadLock_.Id() : i2cWriteLock_.Id());
      if (!pending.waiting || message.sequence != pending.sequence) {
        continue;
      }
      const uint32_t status = Word(receiveBuffer_ + 40);
      pending.status = status;
      pending.waiting = false;
      i2cStatus = status;
      if (read && status == 0) {
        // The data are what the message holds of the length it claims, and never less than
        // nothing: a length below the status word's is refused.
        sLumoMsgHeader header;
        std::memcpy(&header, receiveBuffer_, sizeof header);
        const size_t held = length - kLumoI2CAnswerData;
        if (header.payloadLength < 4) {
          ++packetErrStat;
          pending.status = 0xFFFFFFFF;
          i2cDataLength = 0;
        } else {
          i2cDataLength = static_cast<uint32_t>(std::min<size_t>(header.payloadLength - 4, held));
          std::memcpy(i2cData, receiveBuffer_ + kLumoI2CAnswerData, i2cDataLength);
        }
      }
      (read ? i2cReadAnswer_ : i2cWriteAnswer_).Signal();
    } else if (DbgLevel() >= 10) {
      vrm::CLogger::Print("ERR: Got an unknown Control packet here type: %d\n", message.type);
    }
  }
}

void CMotionCaptureLUMO::PocketLog(uint64_t started) {
  if ((latestDopplerState.flags & kPocketBit) != 0) {
    const uint64_t took = IspTimeCodeGet() - started;
    vrm::CLogger::Print("%s: pocket state detected %d\n", Name(),
                        static_cast<int>(ClockToMicroSecondConvert(static_cast<uint32_t>(took))));
  }
}

void CMotionCaptureLUMO::DrusaAnswer(uint16_t type, size_t length) {
  const uint32_t status = Word(receiveBuffer_ + 40);
  const uint16_t command = static_cast<uint16_t>(type - kLumoAnswer - kLumoRequest);
  sLumoMsgHeader header;
  std::memcpy(&header, receiveBuffer_, sizeof header);
  {
    vrm::CScopedLock guard(drusaCommandLock_);
    if (!drusaPending_.waiting || header.sequence != drusaPending_.sequence) {
      return;
    }
  }
  lastDrusaStatus = status;
  const bool subscribe =
      command == kDrusaSubscribeReport || command == kDrusaSubscribeDetectionMode;
  const bool report = command <= kDrusaUnsubscribeReport;
  if (subscribe && status == kAlreadySubscribed) {
    // Nothing changes; the waiter still gets the status.
  } else if (subscribe && status != 0) {
    if (DbgLevel() >= 40) {
      vrm::CLogger::Print(
          report ? "ERR: LUMO Sub. to Proximity %s %x\n" : "ERR: LUMO Sub. Detection Mode %s %x\n",
          "\33[31mFail\33[39m", status);
    }
  } else if (subscribe && report) {
    reportSubscribed = true;
  } else if (subscribe) {
    // The detection-mode answer carries the present state, which must be one of that kind.
    if (length < kLumoDrusaAnswerState + sizeof(sDopplerState)) {
      ++packetErrStat;
    } else {
      sDopplerState state;
      std::memcpy(&state, receiveBuffer_ + kLumoDrusaAnswerState, sizeof state);
      if (state.kind != kDopplerDetectionMode) {
        if (DbgLevel() >= 10) {
          vrm::CLogger::Print("ERR: LUMO: expect message type to be DETECTION_MODE (1)\n");
        }
        state.kind = kDopplerDetectionMode;
      }
      const uint64_t started = IspTimeCodeGet();
      if (CMotionService::instance != nullptr) {
        CMotionService::instance->AddDopplerState(&state);
        CMotionService::instance->GetLatestDopplerState(&latestDopplerState, kDopplerDetectionMode);
      }
      detectionModeSubscribed = true;
      PocketLog(started);
    }
  } else if (status == 0) {
    (report ? reportSubscribed : detectionModeSubscribed) = false;
  } else if (DbgLevel() >= 40) {
    vrm::CLogger::Print(
        report ? "LUMO Unsub. Proximity Fail %x\n" : "LUMO Unsub. Detection Mode Fail %x\n",
        status);
  }
  vrm::CScopedLock guard(drusaCommandLock_);
  drusaPending_.status = status;
  drusaPending_.waiting = false;
  drusaAnswer_.Signal();
}

void CMotionCaptureLUMO::DopplerState(size_t length) {
  if (length < kLumoDopplerStateAt + sizeof(sDopplerState)) {
    ++packetErrStat;
    return;
  }
  sDopplerState state;
  std::memcpy(&state, receiveBuffer_ + kLumoDopplerStateAt, sizeof state);
  if (state.kind >= 2) {
    if (DbgLevel() >= 10) {
      vrm::CLogger::Print("ERR: Unrecognized Doppler message type\n");
    }
    state.kind = kDopplerReport;
  }
  CMotionService* service = CMotionService::instance;
  if (service == nullptr) {
    if (DbgLevel() >= 10) {
      vrm::CLogger::Print("ERR: LUMO ISP motion service not available\n");
    }
    return;
  }
  const uint64_t started = IspTimeCodeGet();
  service->DbgLevelSet(DbgLevel());
  service->AddDopplerState(&state);
  service->GetLatestDopplerState(&latestDopplerState,
                                 static_cast<eMotionCaptureDopplerMessageType>(state.kind));
  PocketLog(started);
}

void CMotionCaptureLUMO::ProcessDrusaData() {
  size_t length = 0;
  sLumoMessage message{};
  while (ReadAnswerRing(CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA, &length, &message)) {
    if (drusaTrackerArmed_) {
      if (message.sequence != static_cast<uint16_t>(drusaLastSequence_ + 1) && DbgLevel() >= 20) {
        vrm::CLogger::Print("WRN: LUMO Drusa: discontinuous packet from LUMO\n");
      }
    } else {
      drusaTrackerArmed_ = true;
    }
    drusaLastSequence_ = message.sequence;
    if ((message.type & kLumoAnswer) != 0) {
      drusaTrackerArmed_ = false;
    }
    const uint16_t type = message.type;
    if (type >= kLumoAnswer + kLumoRequest && type <= kLumoAnswer + kLumoRequest + 3) {
      if (length < kLumoAnswerStatusEnd) {
        ++packetErrStat;
        continue;
      }
      DrusaAnswer(type, length);
    } else if (type == kLumoPing) {
      Loopback(CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA, length);
    } else if (type == kLumoDopplerState) {
      DopplerState(length);
    } else if (DbgLevel() >= 40) {
      vrm::CLogger::Print("LUMO Rec an unknown Drusa packet here type: %d\n", type);
    }
  }
}

}  // namespace irisk
