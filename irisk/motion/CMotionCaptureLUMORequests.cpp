// The requests to the always-on processor, made from their callers' tasks: each takes the next
// number of its family, writes its message on its endpoint's writer ring and waits on its answer
// semaphore, which the filter's task signals only for the answer that carries that number. An
// answer that comes after its request gave up wakes nobody, and the next request starts from a
// cleared semaphore.

#include <algorithm>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/motion/CMotionCaptureLUMO.h"
#include "irisk/motion/lumo_messages.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

// The Drusa timeout message prints this number as milliseconds, so it takes a tick to be 1 ms.
constexpr int kShortWaitTicks = 5;  // an I2C read and a Drusa command
// I2C writes and both rate requests wait this long, and their callers' tasks are blocked
// meanwhile.
constexpr int kLongWaitTicks = 1000;
constexpr int64_t kSlowRequestUs = 2001;
constexpr const char* kSource = "CMotionCaptureLUMO";

// `length` is the whole message with its header, and must be no smaller than the header, or the
// subtraction wraps. Fields not set here stay 0.
sLumoMsgHeader Header(uint16_t type, uint8_t msgClass, size_t length, uint16_t sequence,
                      bool wantsReply) {
  sLumoMsgHeader header{};
  header.version = kLumoVersion;
  header.payloadLength = static_cast<uint32_t>(length - sizeof(sLumoMsgHeader));
  header.msgClass = msgClass;
  header.msgType = type;
  header.sequence = sequence;
  header.wantsReply = wantsReply ? 1 : 0;
  return header;
}

/// The ISP time code between two moments, in µs.
int64_t UsBetween(uint64_t from, uint64_t to) { return static_cast<int64_t>((to - from) / 6); }

}  // namespace

// The time runs from just before Exchange, so it includes waiting for the writer lock as well as
// for the answer. The time code counts six to the µs and the division rounds down: 12005 counts
// give 2000 µs and stay silent, 12006 give 2001 and are reported.
void CMotionCaptureLUMO::SlowReport(bool write, uint64_t started) const {
  const long long used = UsBetween(started, IspTimeCodeGet());
  if (used < kSlowRequestUs || DbgLevel() < 10) {
    return;
  }
  if (write) {
    vrm::CLogger::Print("ERR: %s I2CWrite used %lld us!\n", kSource, used);
  } else {
    vrm::CLogger::Print("ERR: %s I2CRead used %lld us!\n", kSource, used);
  }
}

// Callers that share a ring must pass the same writer lock, as I2C reads and writes do with
// controlWriterLock_. It is held for the write alone, so a request still waiting for its answer
// does not keep others off the ring.
int CMotionCaptureLUMO::WriteRequest(uint32_t endpoint, vrm::Resource writerLock,
                                     const void* message, size_t length) {
  vrm::CScopedLock guard(writerLock);
  vrm::CIOPRingBuffer* writer = pLumoRingBufferWriterLoop[endpoint];
  return writer != nullptr ? writer->WriteMessage(message, length) : -1;
}

int CMotionCaptureLUMO::AnswerWait(vrm::CPooledSemaphore& semaphore, vrm::Resource lock,
                                   sPending& pending, int ticks) {
  const bool answered = semaphore.Wait(ticks);
  // The lock is taken after the wait and not around it, so that the pending entry can be updated
  // under it while this caller sleeps.
  vrm::CScopedLock guard(lock);
  // An expired wait alone is no timeout. If the answer arrives between the expiry and the lock,
  // `waiting` is already false and the request counts as answered. Otherwise clearing it here
  // makes a later answer find nobody waiting.
  if (!answered && pending.waiting) {
    pending.waiting = false;
    return -1;
  }
  return 0;
}

// The caller must have filled `pending` and cleared the semaphore before this call. The answer can
// arrive as soon as the message is on the ring, and clearing afterwards could wipe out its signal.
int CMotionCaptureLUMO::Exchange(uint32_t endpoint, vrm::Resource writerLock, const void* message,
                                 size_t length, vrm::CPooledSemaphore& semaphore,
                                 vrm::Resource lock, sPending& pending, int ticks, bool* timedOut) {
  *timedOut = false;
  // A missing writer ring also yields -1, the same value as a timeout, which is why callers look
  // at `timedOut` and not at the result to tell them apart.
  const int written = WriteRequest(endpoint, writerLock, message, length);
  if (written != 0) {
    // A full ring: the request fails at once and nothing waits for its answer.
    vrm::CScopedLock guard(lock);
    pending.waiting = false;
    return written;
  }
  if (AnswerWait(semaphore, lock, pending, ticks) != 0) {
    *timedOut = true;
    return -1;
  }
  return 0;
}

// Either ring may be null; then only its heading is printed.
void CMotionCaptureLUMO::WriterDump(uint32_t endpoint, const char* text,
                                    const char* readerText) const {
  vrm::CLogger::Print("WRN: %s\n", text);
  if (pLumoRingBufferWriterLoop[endpoint] != nullptr) {
    pLumoRingBufferWriterLoop[endpoint]->Info();
  }
  vrm::CLogger::Print("WRN: %s\n", readerText != nullptr ? readerText : text);
  if (pLumoRingBuffer[endpoint] != nullptr) {
    pLumoRingBuffer[endpoint]->Info();
  }
}

sLumoI2CRequest CMotionCaptureLUMO::I2CRequest(uint32_t selector, uint8_t option, uint8_t device,
                                               uint16_t reg, uint8_t count, bool write) {
  sLumoI2CRequest request{};
  {
    // The read and the write count on one number, each under its own lock.
    vrm::CScopedLock guard(write ? i2cWriteLock_.Id() : i2cReadLock_.Id());
    const uint16_t sequence = ++i2cSequence_;
    // A read sends only the first kLumoI2CReadBytes of the structure, a write all of it. The
    // header has to state the same length that the caller later passes to Exchange.
    request.header = Header(write ? kLumoI2CWrite : kLumoI2CRead, kLumoClassRequest,
                            write ? sizeof request : kLumoI2CReadBytes, sequence, true);
    (write ? i2cWritePending_ : i2cReadPending_) = {true, sequence, 0};
    (write ? i2cWriteAnswer_ : i2cReadAnswer_).Clear();
  }
  // The selector carries two 2-bit fields, in bits 0 to 1 and bits 8 to 9, and the other bits are
  // dropped: 0x0201 gives low 1 and high 2.
  request.selectorLow = static_cast<uint8_t>(selector & 0x3);
  request.selectorHigh = static_cast<uint8_t>((selector >> 8) & 0x3);
  request.option = option;
  request.device = device;
  request.reg = reg;
  request.count = count;
  return request;
}

// The result is 0 on success, -1 when the link is not ready or the answer is late, the ring's own
// code when the write failed, and otherwise the status from the answer. `data` is written only
// when that status is 0.
int CMotionCaptureLUMO::SendI2CReadMsgToLUMO(uint32_t selector, uint8_t option,
                                             uint8_t deviceAddress, uint16_t registerAddress,
                                             uint8_t count, uint8_t* data) {
  if (!endpointsReady) {
    if (DbgLevel() >= 10) {
      vrm::CLogger::Print("ERR: LUMO: Endpoint not setup\n");
    }
    return -1;
  }
  sLumoI2CRequest request =
      I2CRequest(selector, option, deviceAddress, registerAddress, count, false);
  if (pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL] == nullptr) {
    vrm::CLogger::Print("%s : ENDPOINT_TYPE_CONTROL is NULL\n", Name());
    return -1;
  }
  const uint64_t started = IspTimeCodeGet();
  bool timedOut = false;
  const int sent = Exchange(CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL, controlWriterLock_, &request,
                            kLumoI2CReadBytes, i2cReadAnswer_, i2cReadLock_, i2cReadPending_,
                            kShortWaitTicks, &timedOut);
  // This has to come before the test of `sent`, which is -1 after a timeout too and would return
  // without the dumps.
  if (timedOut) {
    WriterDump(CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL, "[LUMO] Dump ISP Output Buffer",
               "[LUMO] Dump ISP Input Buffer");
    vrm::CLogger::Print("TimeStamps: %llu %llu \n",
                        static_cast<unsigned long long>(request.header.replyTime),
                        static_cast<unsigned long long>(request.header.headerTime));
    vrm::CLogger::Print("WRN: %s : Timeout waiting for LUMO response\n", Name());
    vrm::CLogger::Print("I2CRead used: %f ms\n",
                        static_cast<double>(UsBetween(started, IspTimeCodeGet())) / 1000.0);
    return -1;
  }
  if (sent != 0) {
    return sent;
  }
  SlowReport(false, started);
  // The status and the bytes are read under the lock that guards the pending entry. With a count
  // of 4, an answer of 6 bytes gives the caller 4, and one of 2 bytes gives 2 and leaves the rest
  // of `data` unchanged.
  vrm::CScopedLock guard(i2cReadLock_);
  const uint32_t status = i2cReadPending_.status;
  if (status == 0 && data != nullptr) {
    // No more than the caller asked for, however much the answer carried.
    std::memcpy(data, i2cData, std::min<size_t>(i2cDataLength, count));
  }
  return static_cast<int>(status);
}

int CMotionCaptureLUMO::SendI2CWriteMsgToLUMO(uint32_t selector, uint8_t option,
                                              uint8_t deviceAddress, uint16_t registerAddress,
                                              uint8_t count, uint8_t* data) {
  // The count is checked before a number is taken and before the copy below, which would otherwise
  // run past the request's data.
  if (count > kLumoI2CDataLimit) {
    return -1;
  }
  sLumoI2CRequest request =
      I2CRequest(selector, option, deviceAddress, registerAddress, count, true);
  // With no data the request still goes out, carrying `count` bytes of zero.
  if (data != nullptr) {
    std::memcpy(request.data, data, count);
  }
  if (pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL] == nullptr) {
    vrm::CLogger::Print(
        "%s : pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL] is NULL\n", Name());
    return -1;
  }
  const uint64_t started = IspTimeCodeGet();
  bool timedOut = false;
  // The whole structure is sent whatever the count; the bytes of `data` beyond it are 0.
  const int sent =
      Exchange(CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL, controlWriterLock_, &request, sizeof request,
               i2cWriteAnswer_, i2cWriteLock_, i2cWritePending_, kLongWaitTicks, &timedOut);
  if (timedOut) {
    WriterDump(CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL, "Dump ISP Output Buffer");
    vrm::CLogger::Print("WRN: Timeout waiting for LUMO response\n");
    return -1;
  }
  if (sent != 0) {
    return sent;
  }
  SlowReport(true, started);
  vrm::CScopedLock guard(i2cWriteLock_);
  return static_cast<int>(i2cWritePending_.status);
}

// The command is added to kLumoRequest to form the message type, so command 3 goes out as
// kLumoRequest + 3. The message is a header followed by zeros.
int CMotionCaptureLUMO::SendDrusaCmdToLUMO(uint32_t command) {
  if (!endpointsReady) {
    return -1;
  }
  uint8_t message[kLumoDrusaCommandBytes] = {};
  {
    // This lock guards the number and the pending entry, and drusaWriterLock_ guards the ring. It
    // is released before Exchange, which takes both in turn and never one inside the other.
    vrm::CScopedLock guard(drusaCommandLock_);
    const uint16_t sequence = ++drusaCommandSequence_;
    const sLumoMsgHeader header = Header(static_cast<uint16_t>(kLumoRequest + command),
                                         kLumoClassRequest, sizeof message, sequence, true);
    std::memcpy(message, &header, sizeof header);
    drusaPending_ = {true, sequence, 0};
    drusaAnswer_.Clear();
  }
  if (pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA] == nullptr) {
    if (DbgLevel() >= 40) {
      vrm::CLogger::Print("LUMO DRUSA pLumoRingBufferWriterLoop[ENDPOINT_DRUSA] NULL\n");
    }
    return -1;
  }
  bool timedOut = false;
  const int sent =
      Exchange(CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA, drusaWriterLock_, message, sizeof message,
               drusaAnswer_, drusaCommandLock_, drusaPending_, kShortWaitTicks, &timedOut);
  // A timeout is only logged here; `sent` is already -1 then, and the next test returns it.
  if (timedOut && DbgLevel() >= 20) {
    vrm::CLogger::Print("WRN: LUMO Response time out after %d ms\n", kShortWaitTicks);
  }
  if (sent != 0) {
    return sent;
  }
  vrm::CScopedLock guard(drusaCommandLock_);
  return static_cast<int>(drusaPending_.status);
}

int CMotionCaptureLUMO::SendDrusaMsgToLUMO(const sCMotionCaptureLUMODrusaMsg* message) {
  if (!endpointsReady) {
    return -1;
  }
  // The lock is held from taking the number to the end of the write, so signals reach the ring in
  // the order of their numbers: 8 cannot overtake 7. The writer lock is taken inside it, and code
  // holding the writer lock must therefore not ask for this one.
  vrm::CScopedLock guard(drusaMessageLock_);
  sLumoDrusaSignal signal{};
  signal.header = Header(kLumoDrusaSignal, kLumoClassNotification, sizeof signal,
                         ++drusaSignalSequence_, false);
  if (pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA] == nullptr) {
    if (DbgLevel() >= 10) {
      vrm::CLogger::Print(
          "ERR: LUMO Drusa EndPoint Null. Query validEndpoint(.) before sending message\n");
    }
    return 0;
  }
  // The clock is read with the message lock already held, so time spent waiting for an earlier
  // signal is not hidden in the stamp.
  signal.clock = SystemClockUs();
  signal.kind = 2;
  signal.signal = message->signal;
  signal.signalType = message->signalType;
  signal.value = message->value;
  // A notification asks for no reply, so there is no pending entry and the result tells only
  // whether the ring took the message.
  return WriteRequest(CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA, drusaWriterLock_, &signal,
                      sizeof signal);
}

int CMotionCaptureLUMO::SendDrusaSignalToDoppler(uint32_t signal, uint32_t signalType,
                                                 uint32_t value) {
  sCMotionCaptureLUMODrusaMsg message{};
  // The signal and its type are cut to one byte each, so 0x1FF becomes 0xFF, while the value is
  // passed on unmasked.
  message.signal = static_cast<uint8_t>(signal & 0xFF);
  message.signalType = static_cast<uint8_t>(signalType & 0xFF);
  message.value = value;
  return SendDrusaMsgToLUMO(&message);
}

// Set and get share this code but not their pending entry, semaphore and lock, so the answer to
// one does not wake the other.
int CMotionCaptureLUMO::RateRequest(bool get, uint32_t value, uint32_t* answer) {
  sPending& pending = get ? getRatePending_ : setRatePending_;
  vrm::CPooledSemaphore& semaphore = get ? getRateAnswer_ : setRateAnswer_;
  const vrm::Resource lock = get ? getRateLock_.Id() : setRateLock_.Id();
  sLumoPropertyRequest request{};
  {
    vrm::CScopedLock guard(lock);
    // The rate requests of both kinds count on one number.
    const uint16_t sequence = ++rateSequence_;
    request.header = Header(get ? kLumoGetProperty : kLumoSetProperty, kLumoClassRequest,
                            sizeof request, sequence, true);
    // This replaces the length that Header derived and so must follow it. The whole structure is
    // written either way, but a get declares 8 bytes and a set 12, the four more being the value.
    request.header.payloadLength = get ? 8 : 12;  // always written whole
    pending = {true, sequence, 0};
    semaphore.Clear();
  }
  request.property = kLumoMotionRateProperty;
  request.value = get ? 0 : value;
  if (pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA] == nullptr) {
    vrm::CLogger::Print(
        "%s : pLumoRingBufferWriterLoop[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA] is NULL\n",
        Name());
    return -1;
  }
  bool timedOut = false;
  const int sent = Exchange(CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA, motionWriterLock_, &request,
                            sizeof request, semaphore, lock, pending, kLongWaitTicks, &timedOut);
  if (timedOut) {
    WriterDump(CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA, "Dump ISP Output Buffer");
    vrm::CLogger::Print("WRN: Timeout waiting for LUMO response\n");
    return -1;
  }
  if (sent != 0) {
    return sent;
  }
  vrm::CScopedLock guard(lock);
  // The caller's word is written only for a successful get; in every other case it keeps what it
  // held.
  if (get && pending.status == 0 && answer != nullptr) {
    *answer = rateAnswer;
  }
  return static_cast<int>(pending.status);
}

// This blocks for up to kLongWaitTicks and must not run in the filter's task, which delivers the
// answer. `rate` must not be null.
int CMotionCaptureLUMO::SetMotionDataRate(const uint32_t* rate) {
  return RateRequest(false, *rate, nullptr);
}

// A null `rate` is accepted here, and the caller then learns only the status.
int CMotionCaptureLUMO::GetMotionDataRate(uint32_t* rate) { return RateRequest(true, 0, rate); }

}  // namespace irisk
