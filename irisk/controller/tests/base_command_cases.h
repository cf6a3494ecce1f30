// The rows of the base layer's channel commands, as plain data: each sends one message on a channel
// and names the requests that must reach the probe filter it names (their codes, and one
// request's channel and arguments at the offsets of the proxy's records), what that filter writes
// back, the reply in the message, the layer's result and the status word. The native tests run
// them against the layer alone and through the command controller; the row image runs them on the
// simulated chip, where the host judges the reply bytes and the image what reached its filters.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/commands.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/proxies/ae_commands.h"
#include "irisk/bases/proxies/af_commands.h"
#include "irisk/bases/proxies/awb_commands.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/controller/channel_info.h"
#include "irisk/controller/tests/record_pointers.h"
#include "irisk/exposure/ae_orvak_commands.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/awb_engine.h"
#include "irisk/records/capture_replies.h"
#include "irisk/whitebalance/awb_orvak_commands.h"

namespace irisk::testing {

/// A field at an offset: of the message, or of the filter's record (from byte 16, where a
/// per-channel command's arguments start).
struct sAt {
  // For `payload` and `reply` the offset counts from the start of the message, and the rows here
  // start at 0x0C or later. For `record` it counts from the first argument the probe heard, so {4,
  // 4, 5} on a property write means the second argument word. For `fill` it counts from byte 16 of
  // the record, whatever the row's `argsAt` says.
  uint32_t offset = 0;
  // In bytes, and at most 8, because both the copies in and the reads back go through one 64-bit
  // value. The rows use 1, 2, 4, 6 and 8. The 6 serves a run of three 16-bit entries, written as
  // one value and then judged as eight bytes whose upper two are expected to be zero.
  uint32_t width = 0;
  // The low `width` bytes are what is copied, lowest byte first on a little-endian target. `Bytes`
  // widens what it reads with zeros, so a negative four-byte value has to be cast to uint32_t in a
  // row: -150 written plainly would become 0xFFFFFFFFFFFFFF6A here and could not equal the
  // 0xFFFFFF6A that is read back.
  uint64_t value = 0;
};

/// A short list in a fixed room, written as a braced list. A list longer than its room does not
/// compile in a constant table.
template <typename T, size_t N>
class CFixedList {
 public:
  // Needed because `sCase` leaves its lists out of many rows: a member that a row does not name
  // becomes an empty list, which the judges read as no codes expected or no fields to compare.
  constexpr CFixedList() = default;
  // Left implicit so that a nested braced list in a row converts straight into this type. The
  // elements are copied, because the array behind an initializer list does not outlive the
  // construction, while the rows live as long as the program.
  constexpr CFixedList(std::initializer_list<T> items) {
    for (const T& item : items) {
      // The write has no run-time bound check. In a constant expression a write past `items_` is
      // an error, which is what stops an overlong list in `kRows`. A list built at run time gets
      // no such stop, so its length must stay within N.
      items_[count_++] = item;
    }
  }
  constexpr const T* begin() const { return items_; }
  // Stops after the items given, not after the room, so a loop over a row's fields does not meet
  // the zeroed slots behind them. Without that, a zero slot would count as a field of width 0.
  constexpr const T* end() const { return items_ + count_; }
  constexpr size_t size() const { return count_; }
  constexpr bool empty() const { return count_ == 0; }
  // On an empty list this returns the zeroed first slot instead of failing. A caller that compares
  // with it has to ask `empty()` first, as `AnswerAsTheRowSays` does, or a request of type 0 would
  // match a row that expects no requests.
  constexpr const T& front() const { return items_[0]; }
  // Unchecked. `JudgeAtProbe` indexes the codes only while the number heard equals the number
  // expected, which keeps `i` below `size()`.
  constexpr const T& operator[](size_t i) const { return items_[i]; }

 private:
  // The initialiser gives the unused slots a defined value, so a list that is only partly filled
  // can still be part of a constant table.
  T items_[N] = {};
  // Doubles as the write position during construction: it is raised after the item is stored, so
  // it ends as the number of items. With the eight codes of the pixel clock selection row it
  // reaches the full room of `sCodes`.
  size_t count_ = 0;
};

using sFields = CFixedList<sAt, 20>;
using sCodes = CFixedList<int64_t, 8>;

/// The probe filter that a row's commands reach.
enum class eProbe { kCapture, kExposure, kWhiteBalance, kFocus };

/// What a probe filter writes into a command's record (the whole record, head included) before it
/// acknowledges it.
using tAnswer = void (*)(uint64_t type, uint8_t* record);

// The defaults describe the plainest row: channel 2, the capture filter as probe, no requests
// expected there, result 0 and no status word of its own. A row names only what departs from that.
// Designated initialisers must follow the order of declaration, so moving a member here breaks the
// table, and a new member belongs where the rows can name it in order.
struct sCase {
  // Many rows of the exposure, white-balance and focus groups leave it empty and are then known by
  // their command id alone. A report that prints the name should print `id` as well.
  const char* name = "";
  // Several rows may share an id. They differ in payload, in channel, or in the probe they look
  // at, so the id is not a key into the table.
  uint32_t id = 0;
  // Written into the message before the command is sent. Besides the command's inputs it can plant
  // bytes that the reply must replace or leave alone: the second output's row plants 0xEEEE at
  // 0x20 and 0x24 and expects both unchanged, while the raw buffer row plants 0xFF bytes and
  // expects zeros.
  sFields payload;
  // The row judges this filter alone. A command that reaches two filters therefore takes two rows:
  // the analog gain is sent once as 0x180 and judged at the capture filter, then once as 0x181 and
  // judged at the exposure filter. A request that goes to another filter is not reported by the
  // row.
  eProbe probe = eProbe::kCapture;
  // Both the number and the order count. An empty list is a claim too: nothing may reach the named
  // probe, which is how the refused and the merely stored commands are checked.
  sCodes codes;    // the probe's commands, in order
  // A partial view of the arguments: bytes that no field names are not compared. With the pointer
  // rows the expected values are those that `DerefPointers` put in place of the pointers, not
  // addresses.
  sFields record;  // of the command at `judged`, the first unless said
  // Suits a command whose results travel inside the record itself, such as the torch currents at
  // arguments 0 and 2. Results that the record only points to need `answer` instead. A row can use
  // both, as the device NVM row does: the count through `fill` at 24, the bytes through the
  // pointer at 8.
  sFields fill;    // what the probe writes into the first command's record
  // A plain function pointer, so a lambda used here cannot capture; that also lets it sit in a
  // constant table. It runs for each request that the probe answers for the row, not just the
  // first, and must look at `type` when the requests have different argument layouts.
  tAnswer answer = nullptr;
  // Offsets are those of the message, with the head included. A field whose expected value equals
  // what the payload planted proves that the command left those bytes alone.
  sFields reply;
  // What the layer itself returns, before it is turned into a status word. The rows use 0, -1 and,
  // once, 1. `HostStatus` treats the last two alike.
  int result = 0;
  // Zero means that the command sets no status word of its own and the result decides. It can
  // disagree with `result`: capture prepare with request 2 returns 0 yet reports failure in this
  // word.
  uint16_t status = 0;
  // Compared with the low 16 bits of the channel word in the judged record. It also shows up in
  // the expected pool tags, which are the channel shifted left by five with the kind in the low
  // bits: channel 2 and kind 1 give 2 << 5 | 1, which is 65. For the register file row the word is
  // a base address and not a channel.
  uint32_t channel = 2;
  // Where the arguments start in the capture filter's record; earlier for a command without a
  // channel.
  uint32_t argsAt = 16;
  // An index into the requests heard, counted from zero. Rows with a query ahead of the real
  // command use 1, as with the search positions, where a property read comes first. `fill` still
  // goes by the first code, so a row can answer the query and judge what was made of the answer.
  size_t judged = 0;  // the command whose record is judged
  // Whether the row's algorithm probe has the channel started afterwards.
  std::optional<bool> started;
  // An event of the channel's state machine rather than a command of the layer: only the command
  // controller runs the row.
  bool machineEvent = false;
};

// This value also marks a record that carries a channel word: `JudgeAtProbe` skips the channel
// comparison when a row's `argsAt` differs from it, as in the status LED rows, whose arguments
// start at 2 or 8.
inline constexpr uint32_t kArgs = 16;
/// The room of every row's message: the largest reply fits.
inline constexpr uint32_t kMessageRoom = 0x1200;

// Reads a field of any width up to eight bytes as one number. `width` must not exceed 8, or the
// copy would run past the local value; the caller has to know that `data` has that many bytes.
inline uint64_t Bytes(const uint8_t* data, uint32_t width) {
  // Starting from zero matters: a narrow read fills the low bytes only, and the rest must be zero
  // for the comparison with an expected value. The byte 0xFF reads as 255, never as -1.
  uint64_t value = 0;
  // A copy and not a cast, because offsets such as 0x0E or 0x12 are not aligned for a four- or
  // eight-byte load.
  std::memcpy(&value, data, width);
  return value;
}

/// Writes each field into the message at its offset.
template <typename TFields>
void PutFields(uint8_t* message, const TFields& fields) {
  // Fields are written in list order, so where two overlap the later one wins. Nothing here knows
  // the room of the message: the offsets must stay inside it, which for the rows means below
  // `kMessageRoom`. Bytes that no field covers keep whatever the caller had put there.
  for (const sAt& field : fields) {
    // Copies the low bytes of the value, so {0x0C, 2, 7680} leaves 0x00 at 0x0C and 0x1E at 0x0D,
    // and does not touch 0x0E.
    std::memcpy(message + field.offset, &field.value, field.width);
  }
}

/// Puts what the pointers at `offsets` of the arguments point to in their place, so that a row can
/// judge the bytes that the filter was handed.
template <typename T>
void DerefPointers(uint8_t* record, std::initializer_list<uint32_t> offsets) {
  // The offsets count from the arguments and name pointer slots. Only slots that really hold a
  // pointer may be listed, since any other non-zero content would be followed as an address. For
  // the same reason a slot must not be listed twice: after the first pass it holds data.
  for (const uint32_t offset : offsets) {
    // Read by copy, since the record is a plain byte array with no promise about its alignment.
    const void* source = nullptr;
    std::memcpy(&source, record + kArgs + offset, sizeof source);
    // A null pointer ends as zero in the slot. A row that expects a non-zero value there then
    // reports a difference instead of the probe crashing on the read.
    uint64_t value = 0;
    if (source != nullptr) {
      // T decides how much is read from the target and must be at most eight bytes. It should also
      // be no longer than what the layer handed over: the time-of-flight rows read two bytes, the
      // LED calibration four, to match what they judge.
      std::memcpy(&value, source, sizeof(T));
    }
    // The whole eight-byte slot is replaced, not just sizeof(T), so no part of the old address
    // stays behind. After `DerefPointers<uint32_t>(r, {8})` the slot holds the four data bytes at
    // 8 and zeros from 12 to 15, and a row can judge {8, 8, value} without knowing an address.
    std::memcpy(record + kArgs + offset, &value, sizeof value);
  }
}

/// A probe's answer to one of a row's commands: the row's own answer, then, for its first code,
/// the fields it fills.
inline void AnswerAsTheRowSays(const sCase& row, uint64_t type, uint8_t* record) {
  // Runs ahead of the fill, so where both touch the same bytes the fill has the last word. An
  // answer that swaps pointers for their targets has to do its writing through those pointers
  // first, because afterwards the addresses are gone.
  if (row.answer != nullptr) {
    row.answer(type, record);
  }
  // The emptiness test comes first because `front()` of an empty list is a zero. The match is by
  // code and not by position, so in a row whose first code occurs again the later request is
  // filled as well. The pre-flash row shows the usual use: the query gets 0x11 and 0x22, and the
  // set that follows it is left as it arrived.
  if (!row.codes.empty() && static_cast<int64_t>(type) == row.codes.front()) {
    for (const sAt& field : row.fill) {
      // Always placed from byte 16, not from the row's `argsAt`, so a row whose arguments start
      // elsewhere has to use `answer`. The status LED read does so, with its pointer at byte 8.
      std::memcpy(record + kArgs + field.offset, &field.value, field.width);
    }
  }
}

/// One command that reached a probe: its code, channel word and arguments (for the capture filter
/// from the row's `argsAt`).
struct sHeard {
  // Held unsigned here and compared as signed, since the codes in the rows are signed 64-bit
  // numbers. The conversion on both sides keeps the comparison between equal types.
  uint64_t type;
  // The whole word as the filter got it. Only the low 16 bits are judged, so anything the layer
  // puts above them does not make a row fail.
  uint64_t channel;
  // Points into bytes that someone else owns, so they must stay alive until `JudgeAtProbe` has
  // run. For the rows that use `DerefPointers` they have to show the record as it stood after the
  // answer; before it the slots still hold addresses.
  const uint8_t* args;
  // Counted from `args`, not from the start of the record. It bounds the field reads, so it must
  // not be larger than what really follows `args`.
  size_t length;
};

/// The differences found, as text, one per line; empty when there are none.
class CVerdict {
 public:
  // Judged by the text: nothing written means nothing differed. A difference must therefore print
  // at least one character, or the row would count as passed.
  bool Passed() const { return length_ == 0; }
  // Ends in a zero byte even when nothing was added, because the buffer starts zeroed and
  // `snprintf` terminates what it writes. The pointer belongs to the verdict and must not outlive
  // it.
  const char* Text() const { return text_; }

  // Appends one formatted piece to the report. The values go to `snprintf` unchecked, so each must
  // match its conversion exactly: the callers cast to unsigned long long for %llu and %llx. The
  // newline is the caller's, which lets `JudgeAtProbe` build one line out of many calls.
  template <typename... Values>
  void Differs(const char* format, Values... values) {
    // Once 511 characters are in, only the terminator's place is left, and further differences are
    // dropped. The first ones stay readable, and the verdict stays failed because `length_` does
    // not shrink.
    if (length_ + 1 >= sizeof text_) {
      return;
    }
    const int written = std::snprintf(text_ + length_, sizeof text_ - length_, format, values...);
    // `snprintf` returns a negative number on an encoding error. That is left out of the sum, as
    // converting it to size_t would give a huge length.
    if (written > 0) {
      // `snprintf` returns the length it wanted, not what it wrote. With 500 characters in the
      // buffer and a 40-character line, 11 fit and the sum is 540. Held to 511, `sizeof text_ -
      // length_` stays at least 1 on a later call; without the limit it would wrap around and
      // allow writes past the buffer.
      length_ = std::min(sizeof text_ - 1, length_ + static_cast<size_t>(written));
    }
  }

 private:
  char text_[512] = {};
  // Characters in use without the terminator. It stays between 0 and 511, and the next piece
  // starts exactly on the previous terminator.
  size_t length_ = 0;
};

/// Judges what reached the row's probe: the codes in order, the judged command's channel and
/// arguments, and whether the algorithm filter has the channel started (`started`, where the row
/// asks).
inline void JudgeAtProbe(const sCase& row, std::span<const sHeard> heard,
                         std::optional<bool> started, CVerdict& verdict) {
  // The counts are compared first, and the loop below stops at the first mismatch, so
  // `row.codes[i]` is not read beyond the codes the row gave. For a row without codes one stray
  // request is already a difference.
  bool same = heard.size() == row.codes.size();
  for (size_t i = 0; same && i < heard.size(); ++i) {
    same = static_cast<int64_t>(heard[i].type) == row.codes[i];
  }
  if (!same) {
    // Both full lists go on one line, because a missing or extra request is easier to see in the
    // sequence than at a single index. The record is still judged after a mismatch, so one run can
    // report the wrong order and a wrong argument together.
    verdict.Differs("codes heard:");
    for (const sHeard& call : heard) {
      verdict.Differs(" %llu", static_cast<unsigned long long>(call.type));
    }
    verdict.Differs(", expected:");
    // Printed as signed, since the rows keep the codes signed, while the heard ones above print as
    // unsigned. A negative code would look different in the two lists although the comparison
    // treats both as the same 64 bits.
    for (const int64_t code : row.codes) {
      verdict.Differs(" %lld", static_cast<long long>(code));
    }
    verdict.Differs("\n");
  }
  // When the judged request never came there is no record to look at. That is not lost: a row that
  // expects codes has then already been reported by the comparison above. A row that expects none
  // normally ends here with nothing heard.
  if (row.judged < heard.size()) {
    const sHeard& call = heard[row.judged];
    // Compares the channel only when the arguments start at the usual place. A record without a
    // channel has other bytes there, and comparing them would make correct rows fail.
    if (row.argsAt == kArgs && (call.channel & 0xFFFF) != row.channel) {
      verdict.Differs("channel %llu, expected %u\n",
                      static_cast<unsigned long long>(call.channel & 0xFFFF), row.channel);
    }
    for (const sAt& field : row.record) {
      // Checked before the read, so that a record shorter than the row expects gives a message and
      // not a read beyond it. The remaining fields are still compared, because one that ends
      // earlier may well fit: with 8 bytes heard, {4, 4, x} is read and {8, 4, x} is reported.
      if (field.offset + field.width > call.length) {
        verdict.Differs("record field at %u past the record's %zu bytes\n", field.offset,
                        call.length);
        continue;
      }
      const uint64_t value = Bytes(call.args + field.offset, field.width);
      // Whole values are compared, so one wrong bit in any of the field's bytes is enough, and the
      // report prints both in hexadecimal.
      if (value != field.value) {
        verdict.Differs("record field at %u: 0x%llx, expected 0x%llx\n", field.offset,
                        static_cast<unsigned long long>(value),
                        static_cast<unsigned long long>(field.value));
      }
    }
  }
  // Two optionals are compared. If the row asks and the caller could not tell, the empty `started`
  // differs from either answer and is reported, so a runner that forgets to pass the state does
  // not pass by accident. Rows that do not ask skip this.
  if (row.started.has_value() && started != row.started) {
    // The text says what was found, the opposite of what was wanted: a row that expects true
    // prints "channel not started at the filter", one that expects false prints it without the
    // "not".
    verdict.Differs("channel %sstarted at the filter\n", *row.started ? "not " : "");
  }
}

/// Judges the reply fields of the message after its answer.
inline void JudgeReply(const sCase& row, const uint8_t* message, CVerdict& verdict) {
  // An empty reply list compares nothing, so a row that only cares for what reached the filter
  // passes here. The message has to be the same buffer the command was sent in, at least as long
  // as the furthest field; there is no length check as there is for the records.
  for (const sAt& field : row.reply) {
    const uint64_t value = Bytes(message + field.offset, field.width);
    // The offset is printed in hexadecimal to match how the rows write most message offsets, while
    // `JudgeAtProbe` prints record offsets in decimal.
    if (value != field.value) {
      verdict.Differs("reply field at +0x%x: 0x%llx, expected 0x%llx\n", field.offset,
                      static_cast<unsigned long long>(value),
                      static_cast<unsigned long long>(field.value));
    }
  }
}

/// What the host sees of a row's answer: 2 for a command not taken now, its own status word
/// otherwise when it set one, else 0 for success and 1 for failure.
inline constexpr uint16_t HostStatus(const sCase& row) {
  // The row's own word wins over the result in both directions. The face-detection window past the
  // frame has result 1 and still reads as not accepted rather than failed. Capture prepare with
  // request 2 has result 0 and reads as failed.
  if (row.status != 0) {
    return row.status;
  }
  // Any non-zero result counts as a failure, whatever its sign. A row with result -1 and no status
  // word therefore expects the failed status and no finer reason.
  return row.result == 0 ? kCIspCmdStatusDone : kCIspCmdStatusFailed;
}

/// The channel records that the rows expect: capture filters on channels 2 and 3, channel 2 with a
/// configuration, native focus limits, an OIS actuator and the exposure, white-balance and focus
/// probes, channel 3 without a configuration but with two outputs; metadata of 10800 bytes and a 30
/// fps configuration of 4000-pixel lines at 240 MHz, between 2 and 60 fps, whose frames are 2000 to
/// 4000 lines; a 4032 x 3024 sensor with a relative colour calibration, scaler crops and a preview
/// crop; exposure control off.
template <typename TCapture>
void CaseRecords(sDSCChannelInfo* channel2, sDSCChannelInfo* channel3, TCapture* capture,
                 CAEBase* ae, CAWBBase* awb, CAFBase* af) {
  // Chosen so that rounding shows. In steps of 64 bytes, 10800 is 168.75 steps and becomes 169 x
  // 64 = 10816, the size that the metadata row expects at 0x10 and the channel information row at
  // 0x68.
  capture->metaDataSize = 10800;
  // With the 240 MHz clock one line takes 4000 / 240 microseconds, about 16.67. The shortest
  // integration row expects 16, so that division truncates, while the current configuration's row
  // expects 16666667 at 0x74, which is the same quotient in finer units, rounded to nearest.
  capture->configuration.cfg1 = 4000;  // line length
  capture->configuration.pixelClock = 240'000'000;
  // 240,000,000 / (4000 x 2000) = 30. The frame-rate rows use the same figures the other way
  // round: 30 fps must come out as frames of 2000 lines.
  capture->configuration.frameLength = 2000;  // 30 fps
  // Frame rates are 8.8 fixed point, so 60 fps is 15360. This is the upper bound for a manual
  // rate: the row that asks for 61 << 8 reads the configuration and then fails without setting an
  // exposure.
  capture->configuration.maxFrameRate = 60 << 8;
  // 2 fps is 512 in 8.8. It bounds two rows: the longest integration is 256,000,000 / 512 =
  // 500000, and a requested minimum of 1 fps is computed as 2 fps, although the stored minimum
  // reads back as the 1 fps that was asked.
  capture->configuration.minFrameRate = 2 << 8;
  // This and the next value have no arithmetic done on them. They are distinct patterns that the
  // configuration reply must show at 0x10 and 0x14, so a swap of the two would be seen.
  capture->configuration.cfg2 = 0x2222;
  capture->configuration.cfg3 = 0x3333;
  // The row for configuration 3 expects 4166666 at 0x74, which is 1000 x 1e6 / 240 with the
  // fraction .67 cut off. The current configuration's reply has another value at the same offset,
  // so the two layouts must not be merged without changing these rows.
  capture->configuration.cfg12 = 1000;
  capture->configuration.cfg13 = 0x1313;
  capture->configuration.cfg14 = 240;
  // The value 3 is passed on as it is: the relative calibration row expects 3 at 0x0C, followed by
  // the two entries below as 16-bit values at 0x10 and 0x12.
  capture->hw.colorCalValid = 3;
  capture->hw.colorCal[0] = 0x1111;
  capture->hw.colorCal[1] = 0x2222;
  channel2->ctxSwitchConfig = 1;
  // The pair of frame lengths that a rate limit changes one at a time. Setting a maximum of 30 fps
  // must send 2000 together with the 4000 kept here; the minimum that follows sends 30000 together
  // with the 2000. Since the second row builds on the first, their order matters.
  channel2->frameLengthMin = 2000;
  channel2->frameLengthMax = 4000;
  // Width and height come back in the raw buffer row as 4032 and 3024, and as the source rectangle
  // of the scaler crops, which the line for `scalerSourceRect` repeats by hand. The two places
  // have to change together.
  channel2->sensorWidth = 4032;
  channel2->sensorHeight = 3024;
  // Left, top, width and height. The crop rows read them as two packed pairs, the first value in
  // the low half: 8 << 32 | 16 for the corner and 3000 << 32 | 4000 for the size. The values
  // differ from those of the second scaler, so an answer from the wrong scaler is noticed.
  channel2->scalerCrops[0] = {16, 8, 4000, 3000};
  channel2->scalerCrops[1] = {32, 24, 1920, 1080};
  channel2->scalerSourceRect = {0, 0, 4032, 3024};
  channel2->previewCrops[0] = {16, 12, 4000, 3000};
  // The same capture filter serves both channels, so its request records are told apart by their
  // channel word. The other three filters go to channel 2 alone.
  channel2->icFilter = capture;
  // Nothing here clears the matching pointers of channel 3. The rows that expect no exposure or
  // white-balance filter there depend on the caller handing in a record in which they are already
  // null.
  channel2->aeFilter = ae;
  channel2->awbFilter = awb;
  channel2->afFilter = af;
  // Follows the pointer, so a caller may pass null for a filter it has no probe for and the
  // channel does not claim one. `bHasFocus` is set the same way from `af`.
  channel2->bAeAttached = ae != nullptr ? 1 : 0;
  channel2->aeEnabled = 0;  // exposure control off, whatever the channel's start did
  channel2->bHasFocus = af != nullptr ? 1 : 0;
  // The rows that ask for the current configuration expect 3 in the query to the capture filter
  // and, at 0x0C, in the reply. The row that names its configuration also asks for 3.
  channel2->configNum = 3;
  channel2->prevConfigNum = 1;
  // The starting point for the bit-shift rows: 0x0123 << 4 is 0x1230 and 0x0456 << 2 is 0x1158,
  // each limit with its own shift. Shifts of 16 and 40 must leave 0 for both; in C++ a shift of a
  // 32-bit value by 40 is undefined, so the case needs handling of its own.
  channel2->focusLimitLow = 0x0123;
  channel2->focusLimitHigh = 0x0456;
  channel2->oisType = 1;
  channel3->icFilter = capture;
  // Makes channel 3 the one on which configuration-dependent commands are turned away. The sensor
  // frame rate and both face-detection window commands must answer there with the not-accepted
  // status and send nothing to the filter.
  channel3->configNum = kNoConfiguration;
  // A three-plane output whose three strides the reply must show at 0x1C, 0x20 and 0x24. The
  // buffer height of 1088 is the picture's 1080 rows plus the 8 padding rows, and the row expects
  // 8 and 1088 as separate words at 0x28 and 0x2C.
  channel3->outputs[0] = {.width = 1920,
                          .height = 1080,
                          .paddingRows = 8,
                          .format = 2,
                          .colourRange = 1,
                          .strides = {2048, 1024, 1024},
                          .spare = 0x5A,
                          .bufferHeight = 1088};
  // The strides of 7 are bait. For format 28 the reply carries one stride, so the message must
  // keep the 0xEEEE that the row planted in the other two places; a 7 there would mean that the
  // record was copied regardless of the format.
  channel3->outputs[1] = {
      .width = 640, .height = 480, .format = 28, .strides = {1280, 7, 7}, .bufferHeight = 480};
}

namespace base_rows {
using namespace ae_cmd;

// State carries over from row to row: ISO entry 13 is set early and read back much later, kept
// properties are written and then read, and the crops are read before anything moves them. Insert
// a row where its preconditions hold and check which later rows read what it changes. Rows that
// run on channel 2 between its start and stop at the end would be refused elsewhere.
inline constexpr sCase kRows[] = {
    // The scaler crops as the configuration left them, ahead of the rows that move them.
    {.name = "the main scaler's crop within its source",
     .id = CISP_CMD_CH_CROP_GET,
     .reply = {{0x0C, 8, 8ull << 32 | 16},
               {0x14, 8, 3000ull << 32 | 4000},
               {0x1C, 8, 0},
               {0x24, 8, 3024ull << 32 | 4032}}},
    {.name = "the second scaler's crop within its source",
     .id = CISP_CMD_CH_CROP_SCL1_GET,
     .reply = {{0x0C, 8, 24ull << 32 | 32},
               {0x14, 8, 1080ull << 32 | 1920},
               {0x1C, 8, 0},
               {0x24, 8, 3024ull << 32 | 4032}}},
    {.name = "the main output's configuration, three planes",
     .id = CISP_CMD_CH_OUTPUT_CONFIG_GET,
     .reply = {{0x0C, 4, 1920},
               {0x10, 4, 1080},
               {0x14, 4, 2},
               {0x18, 4, 1},
               {0x1C, 4, 2048},
               {0x20, 4, 1024},
               {0x24, 4, 1024},
               {0x28, 4, 8},
               {0x2C, 4, 1088}},
     .channel = 3},
    {.name = "the second output's configuration: format 28 replies one stride",
     .id = CISP_CMD_CH_OUTPUT_CONFIG_SCL1_GET,
     .payload = {{0x20, 4, 0xEEEE}, {0x24, 4, 0xEEEE}},
     .reply = {{0x0C, 4, 640},
               {0x10, 4, 480},
               {0x14, 4, 28},
               {0x1C, 4, 1280},
               {0x20, 4, 0xEEEE},
               {0x24, 4, 0xEEEE},
               {0x2C, 4, 480}},
     .channel = 3},
    {.name = "MIPI frequency select passes the index",
     .id = CISP_CMD_CH_CAMERA_MIPI_FREQ_SELECT,
     .payload = {{0x0C, 4, 7}},
     .codes = {ic_cmd::SensorMipiFreqSet::code},
     .record = {{0, 4, 7}}},
    {.name = "current MIPI frequency",
     .id = CISP_CMD_CH_CAMERA_MIPI_FREQ_CURRENT_GET,
     .codes = {ic_cmd::SensorCurrentMipiFreqGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs, uint32_t{1500000000}); },
     .reply = {{0x0C, 4, 1500000000}}},
    {.name = "a MIPI table entry by index",
     .id = CISP_CMD_CH_CAMERA_MIPI_FREQUENCY_GET,
     .payload = {{0x0C, 4, 3}},
     .codes = {ic_cmd::SensorMipiFrequencyGet::code},
     .record = {{0, 4, 3}},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{0xABCD}); },
     .reply = {{0x0C, 4, 3}, {0x10, 4, 0xABCD}}},
    {.name = "ISO entry 13 is stored and sent",
     .id = CISP_CMD_CH_ISO_PARAMS_SET,
     .payload = {{0x0C, 4, 13}, {0x10, 4, 0x1111}, {0x14, 4, 0x2222}},
     .codes = {ic_cmd::ISOChareterizationSet::code},
     .record = {{0, 1, 13}, {4, 4, 0x1111}, {8, 4, 0x2222}}},
    {.name = "ISO entry 14 is past the table",
     .id = CISP_CMD_CH_ISO_PARAMS_SET,
     .payload = {{0x0C, 4, 14}},
     .result = -1},
    {.name = "error count source 8",
     .id = CISP_CMD_CH_CAMERA_ERR_COUNT_GET,
     .payload = {{0x0C, 2, 8}},
     .codes = {ic_cmd::ErrorCountGet::code},
     .record = {{0, 4, 8}},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{42}); },
     .reply = {{0x10, 4, 42}}},
    {.name = "error count source 9 is refused before the filter",
     .id = CISP_CMD_CH_CAMERA_ERR_COUNT_GET,
     .payload = {{0x0C, 2, 9}},
     .result = -1},
    {.name = "binning mode 0 is type 2",
     .id = CISP_CMD_CH_SENSOR_BINNING_MODE_SET,
     .payload = {{0x0C, 2, 0}},
     .codes = {ic_cmd::SensorBinningModeSet::code},
     .record = {{0, 4, 2}}},
    {.name = "binning mode 5 is type 1",
     .id = CISP_CMD_CH_SENSOR_BINNING_MODE_SET,
     .payload = {{0x0C, 2, 5}},
     .codes = {ic_cmd::SensorBinningModeSet::code},
     .record = {{0, 4, 1}}},
    {.name = "binning mode 9 is type 4",
     .id = CISP_CMD_CH_SENSOR_BINNING_MODE_SET,
     .payload = {{0x0C, 2, 9}},
     .codes = {ic_cmd::SensorBinningModeSet::code},
     .record = {{0, 4, 4}}},
    {.name = "torch colour mode 4 changes nothing",
     .id = CISP_CMD_CH_LED_TORCH_COLOR_MODE_SET,
     .payload = {{0x0C, 2, 4}}},
    {.name = "focus position 300 replies its low byte",
     .id = CISP_CMD_CH_FOCUS_POSITION_GET,
     .codes = {ic_cmd::FocusConfigGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The first argument is a pointer to the record that the layer wants filled, so the
           // answer goes through it. The position 300 is 0x12C, and the host's field is one byte
           // wide: 0x2C, which is 44. The other members differ from it, so picking the wrong one
           // would show.
           ThroughPointer(r, kArgs, sCICFocusConfig{{10, 20}, 5, 300, 77});
         },
     .reply = {{0x0C, 1, 44}}},
    {.name = "focus limits as one word",
     .id = CISP_CMD_CH_FOCUS_LIMITS_GET,
     .codes = {ic_cmd::FocusConfigGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The same filter record as for the position, but another part of it: the pair {10, 20}
           // becomes one word with the first limit in the low half, 20 << 16 | 10, which is
           // 0x0014000A.
           ThroughPointer(r, kArgs, sCICFocusConfig{{10, 20}, 5, 300, 77});
         },
     .reply = {{0x0C, 4, 20u << 16 | 10u}}},
    {.name = "calibration bit shift moves the stored native limits",
     .id = CISP_CMD_CH_FOCUS_CAL_BITSHIFT_SET,
     .payload = {{0x0C, 1, 4}, {0x0D, 1, 2}},
     .codes = {ic_cmd::NativeFocusLimitsSet::code},
     .record = {{0, 2, 0x1230}, {2, 2, 0x1158}}},
    {.name = "a shift of 16 or more leaves nothing",
     .id = CISP_CMD_CH_FOCUS_CAL_BITSHIFT_SET,
     .payload = {{0x0C, 1, 16}, {0x0D, 1, 40}},
     .codes = {ic_cmd::NativeFocusLimitsSet::code},
     .record = {{0, 2, 0}, {2, 2, 0}}},
    {.name = "projector temperatures in the host's order, in hundredths",
     .id = CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET,
     .codes = {ic_cmd::ProjectorTemperatureGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Seven different temperatures show how the order changes. The filter's entry 1 comes
           // first (11.25 gives 1125), then entries 2, 0, 4, 5, 3 and 6. Fractions such as 15.75
           // prove that the scaling by 100 happens before the conversion to an integer, and -1.5
           // that the sign survives as -150.
           ThroughPointer(r, kArgs,
                          sCICProjectorTemp{{10.5F, 11.25F, 12.0F, 13.0F, 14.5F, 15.75F, -1.5F}});
         },
     .reply = {{0x0C, 4, 1125},
               {0x10, 4, 1200},
               {0x14, 4, 1050},
               {0x18, 4, 1450},
               {0x1C, 4, 1575},
               {0x20, 4, 1300},
               {0x24, 4, static_cast<uint32_t>(-150)}}},
    {.name = "projector temperatures that are no number or past the field saturate",
     .id = CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET,
     .codes = {ic_cmd::ProjectorTemperatureGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Times 100, 3e7 is 3e9 and passes the largest 32-bit integer, so the reply must hold
           // 0x7FFFFFFF; -3e7 gives 0x80000000 and infinity the upper limit again. NAN has to
           // become 0. The conversion must test for these first, since turning such a float into
           // an integer is undefined in C++.
           ThroughPointer(r, kArgs, sCICProjectorTemp{{NAN, 3e7F, -3e7F, INFINITY, 0, 0, 0}});
         },
     .reply = {{0x0C, 4, 0x7FFFFFFF}, {0x10, 4, 0x80000000}, {0x14, 4, 0}, {0x20, 4, 0x7FFFFFFF}}},
    {.name = "sensor frame rate before a configuration is not accepted",
     .id = CISP_CMD_CH_SENSOR_FRAME_RATE_SET,
     .payload = {{0x0C, 2, 7680}},
     .status = kCIspCmdStatusNotAccepted,
     .channel = 3},
    {.name = "NV storage of device 6 does not exist",
     .id = CISP_CMD_CH_NVSTORAGE_DATA_GET,
     .payload = {{0x0C, 4, 6}, {0x10, 4, 16}},
     .result = -1},
    {.name = "NV storage device 2 is the capture filter's device 6",
     .id = CISP_CMD_CH_NVSTORAGE_DATA_GET,
     .payload = {{0x0C, 4, 2}, {0x10, 4, 16}},
     .codes = {ic_cmd::DeviceNVMGet::code},
     .record = {{0, 4, 6}, {16, 8, 16}}},
    {.name = "NV storage set is accepted and does nothing",
     .id = CISP_CMD_CH_NVSTORAGE_DATA_SET,
     .payload = {{0x0C, 4, 2}}},
    {.name = "OIS status",
     .id = CISP_CMD_CH_OIS_STATUS_GET,
     .codes = {ic_cmd::OisStatusGet::code},
     // This record travels whole and comes back.
     .answer =
         [](uint64_t, uint8_t* r) {
           // The bytes are 1, 2, 3, 4 from the lowest address, so a reply with its bytes in
           // another order or with one missing is seen at once. The value is stored in the
           // arguments themselves; following them as a pointer would be wrong for this command.
           const uint32_t status = 0x04030201;
           std::memcpy(r + kArgs, &status, sizeof status);
         },
     .reply = {{0x0C, 4, 0x04030201}}},
    {.name = "platform selector 2 does nothing",
     .id = CISP_CMD_CH_PLATFORM_INFO_GET,
     .payload = {{0x0C, 4, 2}}},

    // Buffers, information and metadata.
    {.name = "buffer return without pools moves nothing", .id = CISP_CMD_CH_BUFFER_RETURN},
    {.name = "recycle mode empty only",
     .id = CISP_CMD_CH_BUFFER_RECYCLE_MODE_SET,
     .payload = {{0x0C, 4, 1}}},
    {.name = "recycling starts", .id = CISP_CMD_CH_BUFFER_RECYCLE_START},
    {.name = "recycling stops", .id = CISP_CMD_CH_BUFFER_RECYCLE_STOP},
    {.name = "local raw buffers",
     .id = CISP_CMD_CH_LOCAL_RAW_BUFFER_ENABLE,
     .payload = {{0x0C, 2, 1}}},
    {.name = "ISO entry 13 reads back as it was set",
     .id = CISP_CMD_CH_ISO_PARAMS_GET,
     .payload = {{0x0C, 4, 13}},
     .reply = {{0x10, 4, 0x1111}, {0x14, 4, 0x2222}}},
    {.name = "ISO entry 14 is past the table",
     .id = CISP_CMD_CH_ISO_PARAMS_GET,
     .payload = {{0x0C, 4, 14}},
     .result = -1},
    {.name = "current pixel frequency",
     .id = CISP_CMD_CH_CAMERA_PIX_FREQ_CURRENT_GET,
     .codes = {ic_cmd::SensorCurrentPixFreqGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 0, uint32_t{240000000}); },
     .reply = {{0x0C, 4, 240000000}}},
    {.name = "a pixel table entry by index",
     .id = CISP_CMD_CH_CAMERA_PIX_FREQUENCY_GET,
     .payload = {{0x0C, 4, 2}},
     .codes = {ic_cmd::SensorPixFrequencyGet::code},
     .record = {{0, 4, 2}},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{120000000}); },
     .reply = {{0x10, 4, 120000000}}},
    {.name = "metadata NVM debug with selector 0",
     .id = CISP_CMD_CH_META_DATA_DEBUG_INFO_ENABLE,
     .payload = {{0x0C, 2, 3}, {0x0E, 2, 0}},
     .codes = {ic_cmd::MetaDataNVMEnable::code},
     .record = {{0, 1, 1}}},
    {.name = "metadata NVM debug with another selector does nothing",
     .id = CISP_CMD_CH_META_DATA_DEBUG_INFO_ENABLE,
     .payload = {{0x0C, 2, 1}, {0x0E, 2, 1}}},
    {.name = "metadata field 5 switched on, with the size in 64s",
     .id = CISP_CMD_CH_META_DATA_ENABLE,
     .payload = {{0x0C, 2, 5}, {0x0E, 2, 1}},
     .codes = {ic_cmd::PropertyRead::code, ic_cmd::PropertyWrite::code,
               ic_cmd::MetaDataSizeGet::code},
     .record = {{0, 4, 0x502}, {4, 4, 5}},
     .reply = {{0x10, 4, 10816}}},  // 10800 rounded up
    {.name = "alignment calibration bytes",
     .id = CISP_CMD_CH_CAMERA_ALIGNMENT_CAL_SET,
     .payload = {{0x0C, 4, 8}, {0x10, 8, 0x0102030405060708}},
     .codes = {ic_cmd::CameraAlignmentCalSet::code},
     .record = {{0, 8, 0x0102030405060708}, {8, 8, 8}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {0}); }},
    {.name = "sensor interface format, pack type and companding written back",
     .id = CISP_CMD_CH_SIF_PIXEL_FORMAT_SET,
     .payload = {{0x0C, 1, 2}, {0x0D, 1, 1}, {0x0E, 1, 0}, {0x0F, 1, 1}},
     .codes = {ic_cmd::SensorInterfaceConfig::code},
     .record = {{0, 4, 2}, {4, 4, 1}},
     .reply = {{0x0C, 1, 2}, {0x0D, 1, 1}, {0x0E, 1, 0}, {0x0F, 1, 1}}},
    // Still capture, quadra and synchronisation.
    {.name = "capture now with option 1",
     .id = CISP_CMD_CH_CAPTURE_NOW,
     .payload = {{0x0C, 4, 1}},
     .codes = {ic_cmd::CaptureNow::code},
     .record = {{0, 4, 1}}},
    {.name = "capture prepare after the exposure has converged",
     .id = CISP_CMD_CH_COMMAND_CAPTURE_PREPARE,
     .payload = {{0x0C, 4, 1}},
     .codes = {ic_cmd::CapturePrepare::code},
     .record = {{0, 4, 0}}},
    {.name = "capture prepare of request 2 is refused",
     .id = CISP_CMD_CH_COMMAND_CAPTURE_PREPARE,
     .payload = {{0x0C, 4, 2}},
     .status = kCIspCmdStatusFailed},
    {.name = "quadra full resolution mode 2",
     .id = CISP_CMD_CH_QUDRA_FULL_RES_CAPTURE_ENABLE,
     .payload = {{0x0C, 2, 2}},
     .codes = {ic_cmd::QudraFullResCaptureEnable::code},
     .record = {{0, 4, 2}}},
    {.name = "quadra configuration as a flag",
     .id = CISP_CMD_CH_QUADRA_FULL_RES_CAPTURE_CONFIG,
     .payload = {{0x0C, 4, 5}},
     .codes = {ic_cmd::QuadraFullResCaptureConfig::code},
     .record = {{0, 1, 1}}},
    {.name = "OIS extended stroke",
     .id = CISP_CMD_CH_OIS_EXTENDED_STROKE_SET,
     .payload = {{0x0C, 1, 1}},
     .codes = {ic_cmd::CameraOisVideoExtendedStroke::code},
     .record = {{0, 1, 1}}},
    {.name = "master selection is capture property 0x536",
     .id = CISP_CMD_CH_MS_SELECT_MASTER,
     .payload = {{0x0C, 4, 1}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x536}, {4, 4, 1}}},
    {.name = "frame skipping ratio is capture property 0x509",
     .id = CISP_CMD_CH_FRAME_SKIPPING_RATIO,
     .payload = {{0x0C, 4, 3}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x509}, {4, 4, 3}}},
    {.name = "minimum-gain priority is capture property 0x53D",
     .id = CISP_CMD_CH_MS_MINIMUM_GAIN_PRIORITY_ENABLE,
     .payload = {{0x0C, 4, 1}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x53D}, {4, 4, 1}}},
    {.name = "camera control 3 is capture property 0x571",
     .id = CISP_CMD_CH_CAMERA_CONTROL,
     .payload = {{0x0C, 4, 3}, {0x10, 4, 2}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x571}, {4, 4, 2}}},
    {.name = "camera control 4 is capture property 0x574",
     .id = CISP_CMD_CH_CAMERA_CONTROL,
     .payload = {{0x0C, 4, 4}, {0x10, 4, 9}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x574}, {4, 4, 9}}},
    {.name = "camera control 5 does nothing",
     .id = CISP_CMD_CH_CAMERA_CONTROL,
     .payload = {{0x0C, 4, 5}, {0x10, 4, 9}}},
    // Sensor frequency tables.
    {.name = "MIPI frequencies of the configuration",
     .id = CISP_CMD_CH_CAMERA_MIPI_FREQUENCY_TOTAL_GET,
     .codes = {ic_cmd::SensorCurrentMipiFrequencyTotalGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 0, uint32_t{5}); },
     .reply = {{0x0C, 4, 5}}},
    {.name = "charge-pump frequencies of the configuration",
     .id = CISP_CMD_CH_CAMERA_CHARGEPUMP_FREQUENCY_TOTAL_GET,
     .codes = {ic_cmd::SensorCurrentChargePumpFrequencyTotalGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 0, uint32_t{6}); },
     .reply = {{0x0C, 4, 6}}},
    {.name = "current charge-pump frequency",
     .id = CISP_CMD_CH_CAMERA_CHARGEPUMP_FREQ_CURRENT_GET,
     .codes = {ic_cmd::SensorCurrentChargePumpFreqGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 0, uint32_t{2000000}); },
     .reply = {{0x0C, 4, 2000000}}},
    {.name = "charge-pump table entry by index",
     .id = CISP_CMD_CH_CAMERA_CHARGEPUMP_FREQUENCY_GET,
     .payload = {{0x0C, 4, 2}},
     .codes = {ic_cmd::SensorChargePumpFrequencyGet::code},
     .record = {{0, 4, 2}},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{3000000}); },
     .reply = {{0x10, 4, 3000000}}},
    {.name = "charge-pump selection by index",
     .id = CISP_CMD_CH_CAMERA_CHARGEPUMP_FREQ_SELECT,
     .payload = {{0x0C, 4, 4}},
     .codes = {ic_cmd::SensorChargePumpFreqSet::code},
     .record = {{0, 4, 4}}},
    {.name = "an explicit agile frequency array",
     .id = CISP_CMD_CH_CAMERA_AGILE_FREQ_ARRAY_CURRENT_SET,
     .payload = {{0x0C, 4, 0xFFFFFFFF},
                 {0x10, 4, 4},
                 {0x14, 8, 0x0000000200000001},
                 {0x1C, 8, 0x0000000400000003}},
     .codes = {ic_cmd::SensorCurrentAgileFreqArraySet::code},
     .record = {{0, 4, 0xFFFFFFFF}, {4, 4, 4}, {8, 8, 0x0000000200000001}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.name = "current agile frequency array",
     .id = CISP_CMD_CH_CAMERA_AGILE_FREQ_ARRAY_CURRENT_GET,
     .codes = {ic_cmd::SensorCurrentAgileFreqArrayGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 0, uint32_t{3}); },
     .reply = {{0x0C, 4, 3}}},
    {.name = "agile frequency arrays of the configuration",
     .id = CISP_CMD_CH_CAMERA_AGILE_FREQ_ARRAY_TOTAL_GET,
     .codes = {ic_cmd::SensorAgileFreqArrayTotalGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 0, uint32_t{7}); },
     .reply = {{0x0C, 4, 7}}},
    {.name = "LPDP frequency by index, 64 bits",
     .id = CISP_CMD_CH_CAMERA_LPDP_FREQUENCY_GET,
     .payload = {{0x0C, 4, 1}},
     .codes = {ic_cmd::SensorLpdpFrequencyGet::code},
     .record = {{0, 4, 1}},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint64_t{0x123456789A}); },
     .reply = {{0x10, 8, 0x123456789A}}},
    {.name = "hardware information: the presence byte widened, then the identifier",
     .id = CISP_CMD_CH_HW_INFO_GET,
     .payload = {{0x0C, 4, 0xFFFFFFFF}},
     .codes = {ic_cmd::SensorInfoGet::code},
     .answer = [](uint64_t,
                  uint8_t* r) { ThroughPointer(r, kArgs + 0, uint64_t{0x0000019000000001}); },
     .reply = {{0x0C, 4, 1}, {0x10, 4, 0x190}}},
    {.name = "module serial numbers, three entries of 28 bytes",
     .id = CISP_CMD_CH_MODULE_SERIAL_NUMBER_RELOAD,
     .codes = {ic_cmd::ModuleSerialNumReload::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Three entries of 28 bytes, built as the filter would return them: two words, 18
           // letters, and two bytes that stay zero. In the message they start at 0x0C, 0x28 and
           // 0x44, which is 0x0C plus 28 for each entry.
           uint8_t entries[84] = {};
           for (uint32_t k = 0; k < 3; ++k) {
             // Entry k holds k + 1 and ten times that, so the three entries read 1 and 10, 2 and
             // 20, 3 and 30. No two words agree, which exposes a reply that repeats one entry or
             // shifts by a word.
             const uint32_t words[2] = {k + 1, 10 * (k + 1)};
             std::memcpy(entries + 28 * k, words, sizeof words);
             // Fills bytes 8 to 25 of the entry with one letter: A, B or C. The row checks the
             // first and the last of them, 0x14 and 0x25 for the first entry and 0x5D for the end
             // of the third, so a text that is cut short would be noticed.
             std::memset(entries + 28 * k + 8, 'A' + static_cast<int>(k), 18);
           }
           // The pointer is taken out of the first argument and the three entries go there in a
           // single copy of 84 bytes. The layer has to provide that much room, and there is no
           // null check: a null pointer here stops the test.
           void* target = nullptr;
           std::memcpy(&target, r + kArgs, sizeof target);
           std::memcpy(target, entries, sizeof entries);
         },
     .reply = {{0x0C, 4, 1},
               {0x10, 4, 10},
               {0x14, 1, 'A'},
               {0x25, 1, 'A'},
               {0x28, 4, 2},
               {0x2C, 4, 20},
               {0x30, 1, 'B'},
               {0x44, 4, 3},
               {0x48, 4, 30},
               {0x5D, 1, 'C'}}},
    {.name = "image rotation correction",
     .id = CISP_CMD_CH_IMAGE_ROTATION_CORRECTION_GET,
     .codes = {ic_cmd::ImageRotationCorrectionGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // A count-like word followed by five floats. The reply is compared as bit patterns, so
           // 1.0 is expected as 0x3F800000 and -1.0 as 0xBF800000: the host must get the floats
           // unconverted and in the filter's order, from 0x10 on.
           ThroughPointer(r, kArgs + 0,
                          sImageRotationCorrection{2, {1.0F, 2.0F, 0.5F, 0.25F, -1.0F}});
         },
     .reply = {{0x0C, 4, 2},
               {0x10, 4, 0x3F800000},
               {0x14, 4, 0x40000000},
               {0x18, 4, 0x3F000000},
               {0x1C, 4, 0x3E800000},
               {0x20, 4, 0xBF800000}}},
    {.name = "device NVM of device 4 after the count",
     .id = CISP_CMD_CH_DEVICE_NVM_GET,
     .payload = {{0x0C, 4, 4}, {0x10, 4, 32}},
     .codes = {ic_cmd::DeviceNVMGet::code},
     .record = {{0, 4, 4}, {16, 8, 32}},
     .fill = {{24, 8, 3}},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{0x00CCBBAA}); },
     .reply = {{0x14, 4, 3}, {0x18, 4, 0x00CCBBAA}}},
    {.name = "device NVM of device 5 is unknown",
     .id = CISP_CMD_CH_DEVICE_NVM_GET,
     .payload = {{0x0C, 4, 5}, {0x10, 4, 32}},
     .result = -1},
    {.name = "a metadata section reset clears capture property 0x50E",
     .id = CISP_CMD_CH_META_DATA_SECTION_RESET,
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x50E}, {4, 4, 0}}},
    {.name = "replay through the sensor interface DMA",
     .id = CISP_CMD_CH_REPLAY_SIFDMA_ENABLE,
     .payload = {{0x0C, 4, 7}},
     .codes = {ic_cmd::ReplaySifDMAEn::code},
     .record = {{0, 1, 1}}},
    // System-configuration keys other than the calibrated current.
    {.name = "key 1 is the alignment calibration",
     .id = CISP_CMD_CH_SYSCFG_KEY_SET,
     .payload = {{0x0E, 2, 1}, {0x10, 4, 8}, {0x14, 8, 0x1122334455667788}},
     .codes = {ic_cmd::CameraAlignmentCalSet::code},
     .record = {{0, 8, 0x1122334455667788}, {8, 8, 8}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {0}); }},
    {.name = "key 4 is the extended stroke",
     .id = CISP_CMD_CH_SYSCFG_KEY_SET,
     .payload = {{0x0E, 2, 4}, {0x10, 4, 4}, {0x14, 4, 2}},
     .codes = {ic_cmd::CameraOisVideoExtendedStroke::code},
     .record = {{0, 1, 1}}},
    {.name = "key 6 is the LED calibration",
     .id = CISP_CMD_CH_SYSCFG_KEY_SET,
     .payload = {{0x0E, 2, 6}, {0x10, 4, 4}, {0x14, 4, 0xCAFEF00D}},
     .codes = {ic_cmd::LEDPerModuleCalibDataSet::code},
     .record = {{0, 4, 0xCAFEF00D}, {8, 8, 4}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint32_t>(r, {0}); }},
    {.name = "key 7 is unknown",
     .id = CISP_CMD_CH_SYSCFG_KEY_SET,
     .payload = {{0x0E, 2, 7}, {0x10, 4, 4}},
     .result = -1},
    // Context switch.
    {.name = "context switch mode 3 is capture property 0x532 on",
     .id = CISP_CMD_ORVAK_CH_CONTEXTSWITCH_SET,
     .payload = {{0x0C, 2, 3}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x532}, {4, 4, 1}}},
    {.name = "context switch mode 4 is capture property 0x532 off",
     .id = CISP_CMD_ORVAK_CH_CONTEXTSWITCH_SET,
     .payload = {{0x0C, 2, 4}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x532}, {4, 4, 0}}},
    {.name = "context switch mode 1 configures the exposure with 2",
     .id = CISP_CMD_ORVAK_CH_CONTEXTSWITCH_SET,
     .payload = {{0x0C, 2, 1}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ContextSwitchConfig::code},
     .record = {{0, 4, 2}}},
    {.name = "context switch mode 5 is unknown",
     .id = CISP_CMD_ORVAK_CH_CONTEXTSWITCH_SET,
     .payload = {{0x0C, 2, 5}},
     .result = -1},
    // Sensor.
    {.name = "frame rate on a configured channel, manual mode 2",
     .id = CISP_CMD_CH_SENSOR_FRAME_RATE_SET,
     .payload = {{0x0C, 2, 7680}},
     .codes = {ic_cmd::ManualFrameRateSet::code},
     .record = {{0, 2, 7680}, {4, 4, 2}}},
    {.name = "sensor NVM into the message after the count",
     .id = CISP_CMD_CH_SENSOR_NVM_GET,
     .payload = {{0x0C, 4, 64}},
     .codes = {ic_cmd::DeviceNVMGet::code},
     .record = {{0, 4, 0}, {16, 8, 64}},
     .fill = {{24, 8, 4}},  // the length it gave
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{0xA1B2C3D4}); },
     .reply = {{0x10, 4, 4}, {0x14, 4, 0xA1B2C3D4}}},
    {.name = "sensor NVM reload",
     .id = CISP_CMD_CH_SENSOR_NVM_RELOAD,
     .payload = {{0x0C, 4, 11}, {0x10, 4, 22}},
     .codes = {ic_cmd::DeviceNVMReload::code},
     .record = {{0, 4, 0}, {8, 8, 11}, {16, 8, 22}}},
    {.name = "test pattern",
     .id = CISP_CMD_CH_SENSOR_TEST_PATTERN_CONFIG,
     .payload = {{0x0C, 2, 3}, {0x0E, 2, 0x55}},
     .codes = {ic_cmd::TestPatternConfig::code},
     .record = {{0, 2, 3}, {2, 2, 0x55}}},
    {.name = "warm start-up as a flag",
     .id = CISP_CMD_CH_SENSOR_WARM_STARTUP_CONFIG,
     .payload = {{0x0C, 1, 5}},
     .codes = {ic_cmd::WarmStartupSet::code},
     .record = {{0, 1, 1}}},
    {.name = "custom settings: the count and both arrays",
     .id = CISP_CMD_CH_SENSOR_CUSTOM_SETTING_CONFIG,
     .payload = {{0x0C, 2, 2}, {0x0E, 4, 0x30023000}, {0x8E, 2, 0x3412}},
     .codes = {ic_cmd::SensorCustomSettingsSet::code},
     .record = {{0, 2, 2}, {8, 4, 0x30023000}, {16, 2, 0x3412}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The record holds the count at 0 and two pointers at 8 and 16. Both are replaced by
           // the first four bytes behind them: 0x30023000 from 0x0E in the message, and 0x3412
           // from 0x8E. The second array starts 128 bytes after the first whatever the count, so
           // an offset computed from the count of 2 would miss it.
           DerefPointers<uint32_t>(r, {8, 16});
         }},
    {.name = "sensor temperature in degrees and 1/32768",
     .id = CISP_CMD_CH_SENSOR_TEMPERATURE_GET,
     .codes = {ic_cmd::SensorTemperatureGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The fraction is a signed 16-bit number in 1/32768, so -16384 stands for -0.5. It must
           // reach the host as the bits 0xC000, next to the whole degrees, and not be added into
           // them.
           ThroughPointer(r, kArgs + 0, sCICSensorTemp{41, -16384});
         },
     .reply = {{0x0C, 4, 41}, {0x10, 2, 0xC000}}},
    {.name = "per-module shading information",
     .id = CISP_CMD_CH_SENSOR_PERMODULE_LSC_INFO_GET,
     .codes = {ic_cmd::SensorPerModuleLSCInfoGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The record carries three pointers, eight bytes apart, to targets of one, one and two
           // bytes. They land next to each other at 0x0C, 0x0D and 0x0E. Each write has the width
           // of its target, as a wider one would spill into the neighbour.
           ThroughPointer(r, kArgs, uint8_t{3});
           ThroughPointer(r, kArgs + 8, uint8_t{4});
           ThroughPointer(r, kArgs + 16, uint16_t{0x1234});
         },
     .reply = {{0x0C, 1, 3}, {0x0D, 1, 4}, {0x0E, 2, 0x1234}}},
    // The sensor fills the largest grid to its last byte, and its positions to their last.
    {.name = "per-module shading gains",
     .id = CISP_CMD_CH_SENSOR_PERMODULE_LSC_GET,
     .codes = {ic_cmd::SensorPerModuleLSCGet::code},
     .record = {{16, 8, 0}, {24, 8, 0}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // This request asks for the gains alone: the row expects null in the pointers at 16 and
           // 24, so the answer must not write through those. The presence byte goes through the
           // first pointer to 0x0C and the gains follow directly at 0x0D.
           ThroughPointer(r, kArgs, uint8_t{1});
           ThroughPointerAt(r, kArgs + 8, 0, uint8_t{0x55});
           // Writes the very last byte of the largest grid. It proves that the layer hands over
           // room for all `kPerModuleLscBytes` and that the last byte reaches the host; a buffer
           // or copy that is one short would lose the 0x66.
           ThroughPointerAt(r, kArgs + 8, kPerModuleLscBytes - 1, uint8_t{0x66});
         },
     .reply = {{0x0C, 1, 1}, {0x0D, 1, 0x55}, {0x0D + kPerModuleLscBytes - 1, 1, 0x66}}},
    {.name = "per-module shading grid",
     .id = CISP_CMD_CH_SENSOR_PERMODULE_LSC_GRID_GET,
     .codes = {ic_cmd::SensorPerModuleLSCGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The same filter command as in the row before, now with all four pointers used,
           // because the host's grid message also holds the positions. The gains therefore sit at
           // 0xA8 instead of 0x0D, behind the columns at 0x10 and the rows at 0x64.
           ThroughPointer(r, kArgs, uint8_t{1});
           ThroughPointerAt(r, kArgs + 8, 0, uint8_t{0x55});
           ThroughPointerAt(r, kArgs + 8, kPerModuleLscBytes - 1, uint8_t{0x66});
           // The last column and the last row position are written, so the row checks the ends of
           // both arrays. The columns' area has 0x64 - 0x10 = 84 bytes, room for 21 floats, and
           // the rows' area 0xA8 - 0x64 = 68 bytes, room for 17; larger grid constants would make
           // the areas overlap.
           ThroughPointerAt(r, kArgs + 16, kPerModuleLscColumns - 1, 0.99f);
           ThroughPointerAt(r, kArgs + 24, kPerModuleLscRows - 1, 0.95f);
         },
     .reply = {{0x0C, 1, 1},
               {0xA8, 1, 0x55},
               {0xA8 + kPerModuleLscBytes - 1, 1, 0x66},
               {0x10 + 4 * (kPerModuleLscColumns - 1), 4, 0x3F7D70A4},  // 0.99
               {0x64 + 4 * (kPerModuleLscRows - 1), 4, 0x3F733333}}},   // 0.95
    {.name = "black level updates suspended",
     .id = CISP_CMD_CH_SENSOR_BLC_UPDATE_SUSPEND,
     .codes = {ic_cmd::SensorBLCUpdateSuspend::code}},
    {.name = "black level updates resumed",
     .id = CISP_CMD_CH_SENSOR_BLC_UPDATE_RESUME,
     .codes = {ic_cmd::SensorBLCUpdateResume::code}},
    {.name = "sensor install by identifier",
     .id = CISP_CMD_CH_SENSOR_INSTALL,
     .payload = {{0x0C, 4, 0x190}},
     .codes = {ic_cmd::SensorInstall::code},
     .record = {{0, 4, 0x190}, {8, 8, 0}}},
    {.name = "HDR ratio",
     .id = CISP_CMD_CH_SENSOR_HDR_RATIO_SET,
     .payload = {{0x0C, 2, 0x300}},
     .codes = {ic_cmd::SensorHdrRatioSet::code},
     .record = {{0, 2, 0x300}}},
    {.name = "sideband value",
     .id = CISP_CMD_CH_SENSOR_SIDEBAND_ENABLE_SET,
     .payload = {{0x0C, 1, 3}},
     .codes = {ic_cmd::SensorEnableSideband::code},
     .record = {{0, 1, 3}}},
    {.name = "a new configuration from four values",
     .id = CISP_CMD_CH_SENSOR_CONFIGURATION_CREATE,
     .payload = {{0x0C, 1, 7}, {0x0E, 2, 640}, {0x10, 2, 480}, {0x12, 2, 30}},
     .codes = {ic_cmd::CreateNewConfig::code},
     .record = {{0, 1, 7}, {2, 2, 640}, {4, 2, 480}, {6, 2, 30}}},
    {.name = "dynamic black level as a flag",
     .id = CISP_CMD_CH_DYNAMIC_BLC_ENABLE,
     .payload = {{0x0C, 1, 2}},
     .codes = {ic_cmd::DynamicBLCEnable::code},
     .record = {{0, 1, 1}}},
    {.name = "dynamic black level configuration",
     .id = CISP_CMD_CH_DYNAMIC_BLC_CONFIG,
     .payload = {{0x0C, 1, 0}, {0x0D, 1, 9}},
     .codes = {ic_cmd::DynamicBLCConfig::code},
     .record = {{0, 1, 0}, {1, 1, 9}}},
    {.name = "black level read",
     .id = CISP_CMD_CH_SENSOR_BLC_READ_ENABLE,
     .payload = {{0x0C, 1, 1}},
     .codes = {ic_cmd::SensorBLCReadEnable::code},
     .record = {{0, 1, 1}}},
    {.name = "sensor power on",
     .id = CISP_CMD_CH_SENSOR_POWER_ON,
     .codes = {ic_cmd::SensorPowerOnCmd::code}},
    {.name = "sensor power off",
     .id = CISP_CMD_CH_SENSOR_POWER_OFF,
     .codes = {ic_cmd::SensorPowerOffCmd::code}},
    {.name = "defect table information of configuration 4",
     .id = CISP_CMD_CH_SENSOR_STATIC_DPC_INFO_GET,
     .payload = {{0x0C, 4, 4}},
     .codes = {ic_cmd::SensorDefectTableGet::code},
     .record = {{0, 4, 4}, {8, 8, 0}, {24, 8, 0}},
     .fill = {{16, 4, 77}},
     .reply = {{0x10, 4, 77}}},
    {.name = "high-speed output level",
     .id = CISP_CMD_CH_SENSOR_HS_OUTPUT_LEVEL_SET,
     .payload = {{0x0C, 2, 5}},
     .codes = {ic_cmd::SensorHsOutputLevelSet::code},
     .record = {{0, 2, 5}}},
    {.name = "FPDC read into the whole message",
     .id = CISP_CMD_CH_SENSOR_FPDC_GET,
     .codes = {ic_cmd::SensorFPDCGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Here the pointer names the start of the message and not a field in it, so the filter
           // itself skips the head and writes from 0x0C. If the layer passed the address of the
           // payload, the two words would end up 12 bytes too far and the reply would not match.
           uint8_t* message = nullptr;
           std::memcpy(&message, r + kArgs, sizeof message);
           const uint32_t fields[2] = {3, 1};  // revision, valid
           std::memcpy(message + 0x0C, fields, sizeof fields);
         },
     .reply = {{0x0C, 4, 3}, {0x10, 4, 1}}},
    {.name = "stream standby",
     .id = CISP_CMD_CH_SENSOR_STREAM_STANDBY,
     .payload = {{0x0C, 1, 1}},
     .codes = {ic_cmd::SensorStreamingStandby::code},
     .record = {{0, 1, 1}}},
    {.name = "frame count widened from its byte",
     .id = CISP_CMD_CH_SENSOR_FRAME_CNT_GET,
     .payload = {{0x0C, 4, 0xFFFFFFFF}},
     .codes = {ic_cmd::SensorFrameCntGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 0, uint8_t{9}); },
     .reply = {{0x0C, 4, 9}}},
    // The sensor's key exchange.
    {.name = "key request 0: eight random bytes back, most significant first",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 0}, {0x10, 4, 16}},
     .codes = {ic_cmd::SensorPublicKey::code},
     .record = {{0, 8, 0}, {8, 1, 1}, {9, 1, 0}, {40, 4, 8}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The random bytes go through the pointer at argument 32, whose length the row expects
           // as 8 at argument 40. The pointer is tested so that a layer that passes none fails the
           // comparison instead of stopping the test.
           uint8_t* input = nullptr;
           std::memcpy(&input, r + kArgs + 32, sizeof input);
           if (input != nullptr) {
             // Bytes 1 to 8 in rising order show the turn in the reply: the word at 0xBC must read
             // 0x01020304, with the first byte as the most significant. A plain copy on a
             // little-endian target would read 0x04030201.
             const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             std::memcpy(input, bytes, sizeof bytes);
           }
         },
     .reply = {{0xBC, 4, 0x01020304}, {0xC0, 4, 0x05060708}}},
    {.name = "key request 2 passes the parameter alone",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 2}, {0x94, 8, 0x1122334455667788}},
     .codes = {ic_cmd::SensorPublicKey::code},
     .record = {{0, 8, 0x1122334455667788},
                {8, 1, 0},
                {9, 1, 0},
                {16, 8, 0},
                {24, 8, 0},
                {32, 8, 0},
                {40, 4, 0}}},
    {.name = "key request 4: data, parameter and the 32 bytes from +0x9C",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 4},
                 {0x10, 4, 8},
                 {0x14, 8, 0xA0A1A2A3A4A5A6A7},
                 {0x94, 8, 0x99},
                 {0x9C, 8, 0xB0B1B2B3B4B5B6B7}},
     .codes = {ic_cmd::SensorPublicKey::code},
     .record =
         {{0, 8, 0x99}, {16, 8, 0xA0A1A2A3A4A5A6A7}, {32, 8, 0xB0B1B2B3B4B5B6B7}, {40, 4, 32}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Replaces the data pointer at 16 and the input pointer at 32 by the first eight bytes
           // behind each, which must be those the row planted at 0x14 and at 0x9C. The parameter
           // 0x99 at 0 and the length 32 at 40 are plain values and must not be followed.
           DerefPointers<uint64_t>(r, {16, 32});
         }},
    {.name = "key request 1: the data with its length, held to the data area",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 1}, {0x10, 4, 200}, {0x94, 8, 0x99}},
     .codes = {ic_cmd::SensorPublicKey::code},
     .record = {{0, 8, 0}, {8, 1, 0}, {9, 1, 0}, {32, 8, 0}, {40, 4, 0}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The key's first word says the length it was handed; four bytes come back.
           uint32_t* length = nullptr;
           // The length travels by pointer because it works both ways: the layer states the room,
           // the filter writes back what it used. It has to be read before the line below
           // overwrites it.
           std::memcpy(&length, r + kArgs + 24, sizeof length);
           // Returns the length that was handed in as the first word of the key, which makes it
           // visible in the reply. The host asked for 200, but the data area runs from 0x14 to
           // 0x94, so the row expects 128 there. The 4 stored afterwards must replace the 200 at
           // 0x10.
           ThroughPointer(r, kArgs + 16, *length);
           *length = 4;
         },
     .reply = {{0x10, 4, 4}, {0x14, 4, 128}}},
    {.name = "key request 3: the data, its length and the parameter",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 3}, {0x10, 4, 16}, {0x94, 8, 0x5500000066}},
     .codes = {ic_cmd::SensorPublicKey::code},
     .record = {{0, 8, 0x5500000066}, {8, 1, 0}, {9, 1, 0}, {24, 4, 16}, {32, 8, 0}, {40, 4, 0}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint32_t>(r, {24}); }},
    {.name = "key request 5: as request 4, then the second part into +0xC4",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 5}, {0x10, 4, 8}, {0x94, 8, 0x99}},
     .codes = {ic_cmd::SensorPublicKey::code, ic_cmd::SensorPublicKey::code},
     .record = {{0, 8, 0}, {8, 1, 0}, {9, 1, 1}, {24, 4, 16}, {32, 8, 0}, {40, 4, 0}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Both requests of this row have the same code, so `type` cannot tell them apart. The
           // byte at argument 9 can: it is 1 for the second part, and only that request writes the
           // marker, which must then arrive at 0xC4. Written for both, the marker would also land
           // in the first request's data.
           if (r[kArgs + 9] != 0) {
             ThroughPointer(r, kArgs + 16, uint32_t{0xEEEEEEEE});
           }
           // Runs for both requests, and the row judges the second, whose length word behind the
           // pointer at 24 must be 16. The pointer at 16 is not replaced, since the marker above
           // has already gone through it.
           DerefPointers<uint32_t>(r, {24});
         },
     .reply = {{0xC4, 4, 0xEEEEEEEE}},
     .judged = 1},
    {.name = "key request 6: the second part and its signature, its length replied",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 6}, {0x10, 4, 100}, {0x94, 8, 0x99}},
     .codes = {ic_cmd::SensorPublicKey::code},
     .record = {{0, 8, 0}, {8, 1, 1}, {9, 1, 1}, {40, 4, 32}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The length 12 goes through the pointer at 24 and must replace the 100 that the host
           // sent at 0x10. The data go through the pointer at 16 and must appear at 0xD4, a
           // different place from the 0xC4 of request 5.
           ThroughPointer(r, kArgs + 24, uint32_t{12});
           ThroughPointer(r, kArgs + 16, uint32_t{0xCAFEF00D});
         },
     .reply = {{0x10, 4, 12}, {0xD4, 4, 0xCAFEF00D}}},
    {.name = "key request 9 is unknown and changes nothing",
     .id = CISP_CMD_CH_SENSOR_PUBLIC_KEY,
     .payload = {{0x0C, 4, 9}}},
    // LED, strobe and projector.
    {.name = "torch off", .id = CISP_CMD_CH_LED_TORCH_OFF, .codes = {ic_cmd::LEDTurnOff::code}},
    {.name = "projector off", .id = CISP_CMD_CH_PROJECTOR_OFF, .codes = {ic_cmd::LEDTurnOff::code}},
    {.name = "torch on at a level",
     .id = CISP_CMD_CH_LED_TORCH_ON,
     .payload = {{0x0C, 4, 200}},
     .codes = {ic_cmd::LEDTorchSet::code},
     .record = {{0, 4, 200}}},
    {.name = "projector on at a level",
     .id = CISP_CMD_CH_PROJECTOR_ON,
     .payload = {{0x0C, 4, 201}},
     .codes = {ic_cmd::LEDTorchSet::code},
     .record = {{0, 4, 201}}},
    {.name = "torch indicator",
     .id = CISP_CMD_CH_LED_TORCH_ON_INDICATOR,
     .payload = {{0x0C, 1, 1}, {0x0D, 1, 2}, {0x0E, 1, 3}},
     .codes = {ic_cmd::LEDIndicatorSet::code},
     .record = {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}}},
    {.name = "torch manual",
     .id = CISP_CMD_CH_LED_TORCH_MANUAL_SET,
     .payload = {{0x0C, 2, 0x77}},
     .codes = {ic_cmd::LEDTorchManualSet::code},
     .record = {{0, 2, 0x77}}},
    {.name = "torch colour mode 2",
     .id = CISP_CMD_CH_LED_TORCH_COLOR_MODE_SET,
     .payload = {{0x0C, 2, 2}, {0x0E, 2, 0x99}},
     .codes = {ic_cmd::LEDTorchColorModeSet::code},
     .record = {{0, 1, 2}, {2, 2, 0x99}}},
    {.name = "torch currents",
     .id = CISP_CMD_CH_LED_TORCH_CURRENTS_GET,
     .codes = {ic_cmd::LEDTorchCurrentsGet::code},
     .fill = {{0, 2, 100}, {2, 2, 200}},
     .reply = {{0x0C, 2, 100}, {0x0E, 2, 200}}},
    {.name = "strobe NTC status",
     .id = CISP_CMD_CH_LED_NTC_STATUS_GET,
     .codes = {ic_cmd::StrobeNTCStatusGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    {.name = "strobe NTC status enabled",
     .id = CISP_CMD_CH_LED_NTC_STATUS_ENABLE,
     .payload = {{0x0C, 1, 1}},
     .codes = {ic_cmd::StrobeNTCStatusGetEnable::code},
     .record = {{0, 1, 1}}},
    {.name = "flashlight select",
     .id = CISP_CMD_CH_LED_SELECT_ON,
     .payload = {{0x0C, 4, 3}},
     .codes = {ic_cmd::LEDFlashlightSelectSet::code},
     .record = {{0, 4, 3}}},
    // The status LED's commands name no channel: the arguments follow the apply-now flag.
    {.name = "status LED brightness",
     .id = CISP_CMD_CH_STATUS_LED_MBRIGHTNESS_SET,
     .payload = {{0x0C, 2, 0x40}},
     .codes = {ic_cmd::StatusLEDBrightnessManSet::code},
     .record = {{0, 2, 0x40}},
     .argsAt = 2},
    {.name = "status LED brightness read",
     .id = CISP_CMD_CH_STATUS_LED_MBRIGHTNESS_GET,
     .codes = {ic_cmd::StatusLEDBrightnessManGet::code},
     .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, 8, uint16_t{0x41}); },
     .reply = {{0x0C, 2, 0x41}},
     .argsAt = 8},
    {.name = "status LED debug",
     .id = CISP_CMD_CH_STATUS_LED_DEBUG_SET,
     .payload = {{0x0C, 1, 1}, {0x0E, 2, 0x1111}, {0x10, 2, 0x2222}},
     .codes = {ic_cmd::StatusLEDDebugSet::code},
     .record = {{0, 1, 1}, {2, 2, 0x1111}, {4, 2, 0x2222}},
     .argsAt = 2},
    // The flash tables reach the filter in place: the pointer names the message's first record.
    {.name = "flash colour table",
     .id = CISP_CMD_CH_LED_COLOR_CONFIG_PARAMS_SET,
     .payload = {{0x0C, 2, 2500}, {0x0E, 2, 5500}, {0x10, 2, 2}, {0x12, 8, 0x1234000000000A8C}},
     .codes = {ic_cmd::LEDColorConfigParamsSet::code},
     .record = {{0, 2, 2500}, {2, 2, 5500}, {4, 2, 2}, {8, 8, 0x1234000000000A8C}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.name = "flash luminance table",
     .id = CISP_CMD_CH_LED_LUMA_CONFIG_PARAMS_SET,
     .payload = {{0x0C, 2, 1000}, {0x0E, 2, 1}, {0x10, 6, 0x03E803E803E8}},
     .codes = {ic_cmd::LEDLumaConfigParamsSet::code},
     .record = {{0, 2, 1000}, {2, 2, 1}, {8, 8, 0x03E803E803E8}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.name = "pre-flash currents of both LEDs",
     .id = CISP_CMD_CH_LED_PREFLASH_MAX_CURR_SET,
     .payload = {{0x0C, 2, 100}, {0x0E, 2, 200}},
     .codes = {ic_cmd::LEDPreFlashCurrentSet::code},
     .record = {{0, 2, 100}, {2, 2, 200}}},
    {.name = "main-flash currents",
     .id = CISP_CMD_CH_LED_MAINFLASH_MAX_CURR_SET,
     .payload = {{0x0C, 2, 101}, {0x0E, 2, 201}},
     .codes = {ic_cmd::LEDMainFlashCurrentSet::code},
     .record = {{0, 2, 101}, {2, 2, 201}}},
    {.name = "torch currents set",
     .id = CISP_CMD_CH_LED_TORCH_MAX_CURR_SET,
     .payload = {{0x0C, 2, 102}, {0x0E, 2, 202}},
     .codes = {ic_cmd::LEDTorchCurrentSet::code},
     .record = {{0, 2, 102}, {2, 2, 202}}},
    {.name = "flashlight currents",
     .id = CISP_CMD_CH_LED_FLASHLIGHT_MAX_CURR_SET,
     .payload = {{0x0C, 2, 103}, {0x0E, 2, 203}},
     .codes = {ic_cmd::LEDFlashlightCurrentSet::code},
     .record = {{0, 2, 103}, {2, 2, 203}}},
    {.name = "total strobe override",
     .id = CISP_CMD_CH_LED_TOTAL_STROBE_OVERRIDE_SET,
     .payload = {{0x0C, 4, 5}, {0x10, 4, 6}},
     .codes = {ic_cmd::LEDTotalStrobeOverrideSet::code},
     .record = {{0, 4, 5}, {4, 4, 6}}},
    {.name = "external strobe record in",
     .id = CISP_CMD_CH_LED_SET_EXT_STROBE_PARAMS,
     .payload = {{0x0C, 8, 0x0004000302010001}, {0x14, 4, 0x00060005}},
     .codes = {ic_cmd::ExternalStrobeParamSet::code},
     .record = {{0, 8, 0x0004000302010001}, {8, 4, 0x00060005}}},
    {.name = "external strobe record out",
     .id = CISP_CMD_CH_LED_GET_EXT_STROBE_PARAMS,
     .codes = {ic_cmd::ExternalStrobeParamGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Seven distinct values show the layout: in the reply the second and third are single
           // bytes and the others 16-bit words, so the first eight bytes read 0x0005000403020001
           // and the last four 0x00070006. The record is 12 bytes long without gaps.
           ThroughPointer(r, kArgs + 0, sExternalFlashParams{1, 2, 3, 4, 5, 6, 7});
         },
     .reply = {{0x0C, 8, 0x0005000403020001}, {0x14, 4, 0x00070006}}},
    // Exposure and white balance switched on and off: the filter's channel runs or stops.
    {.name = "exposure control starts the exposure filter's channel",
     .id = CISP_CMD_CH_AE_START,
     .probe = eProbe::kExposure,
     .started = true},
    {.name = "exposure control stops it again",
     .id = CISP_CMD_CH_AE_STOP,
     .probe = eProbe::kExposure,
     .started = false},
    {.name = "exposure control without an exposure filter fails",
     .id = CISP_CMD_CH_AE_START,
     .result = -1,
     .channel = 3},
    {.name = "white balance starts the white-balance filter's channel",
     .id = CISP_CMD_CH_AWB_START,
     .probe = eProbe::kWhiteBalance,
     .started = true},
    {.name = "white balance stops it again",
     .id = CISP_CMD_CH_AWB_STOP,
     .probe = eProbe::kWhiteBalance,
     .started = false},
    {.name = "white balance without a filter is only noted",
     .id = CISP_CMD_CH_AWB_START,
     .channel = 3},
    // Time machine and master-slave parameters on one channel: noted, nothing sent.
    {.name = "a time machine for one channel sends nothing",
     .id = CISP_CMD_CH_MULTICAM_TIMEMACHINE_SET,
     .payload = {{0x0C, 2, 2}}},
    {.name = "master-slave parameters for one channel send nothing",
     .id = CISP_CMD_CH_MULTICAM_MASTER_SLAVE_PARAMS_SET,
     .payload = {{0x0C, 1, 2}, {0x0D, 1, 2}, {0x14, 1, 1}}},
    // Exposure settings.
    {.id = CISP_CMD_CH_AE_BIAS_EXPOSURE_SET,
     .payload = {{0x0C, 2, 0x180}, {0x10, 4, 0xDEAD}},
     .probe = eProbe::kExposure,
     .codes = {ExposureBiasSet::code},
     .record = {{0, 2, 0x180}, {4, 4, 0xDEAD}}},
    {.id = CISP_CMD_CH_AE_CLIP_SET,
     .payload = {{0x0C, 4, 7}},
     .probe = eProbe::kExposure,
     .codes = {OutlierClipCountSet::code},
     .record = {{0, 4, 7}}},
    {.id = CISP_CMD_CH_AE_STABILITY_SET,
     .payload = {{0x0C, 4, 8}},
     .probe = eProbe::kExposure,
     .codes = {StabilityToUnstableSet::code},
     .record = {{0, 4, 8}}},
    {.id = CISP_CMD_CH_AE_STABILITY_TO_STABLE_SET,
     .payload = {{0x0C, 4, 9}},
     .probe = eProbe::kExposure,
     .codes = {StabilityToStableSet::code},
     .record = {{0, 4, 9}}},
    {.id = CISP_CMD_CH_AE_TARGET_SET,
     .payload = {{0x0C, 4, 0x1111}},
     .probe = eProbe::kExposure,
     .codes = {TargetBrightnessSet::code},
     .record = {{0, 4, 0x1111}}},
    {.id = CISP_CMD_CH_AE_GAIN_CAP_MIN_SET,
     .payload = {{0x0C, 4, 0x100}},
     .probe = eProbe::kExposure,
     .codes = {GainCapMinSet::code},
     .record = {{0, 4, 0x100}}},
    {.id = CISP_CMD_CH_AE_GAIN_CAP_MAX_WITH_EXP_SET,
     .payload = {{0x0C, 4, 0x200}},
     .probe = eProbe::kExposure,
     .codes = {GainCapInIntegrationSet::code},
     .record = {{0, 4, 0x200}}},
    {.id = CISP_CMD_CH_AE_GAIN_CAP_OFF_SET,
     .payload = {{0x0C, 4, 0x300}},
     .probe = eProbe::kExposure,
     .codes = {GainCapMinOffExpTimeSet::code},
     .record = {{0, 4, 0x300}}},
    {.id = CISP_CMD_CH_AE_EVMINUS_MINMAX_SET,
     .payload = {{0x0C, 2, 2083}, {0x0E, 2, 7692}},
     .probe = eProbe::kExposure,
     .codes = {EVMinusMinMaxSet::code},
     .record = {{0, 2, 2083}, {2, 2, 7692}}},
    {.id = CISP_CMD_CH_AE_PANO_LIMIT_SET,
     .payload = {{0x0C, 2, 3}, {0x0E, 2, 0xFFFE}},
     .probe = eProbe::kExposure,
     .codes = {PanoAELimitSet::code},
     .record = {{0, 2, 3}, {2, 2, 0xFFFE}}},
    {.id = CISP_CMD_CH_AE_PANO_MAX_EXP_ADJUSTMENT_SET,
     .payload = {{0x0C, 4, 42}},
     .probe = eProbe::kExposure,
     .codes = {PropertyWrite::code},
     .record = {{0, 4, 0x103}, {4, 4, 42}}},
    {.id = CISP_CMD_CH_AE_SLOW_SYNC_FLASH_SET,
     .payload = {{0x0C, 1, 5}},
     .probe = eProbe::kExposure,
     .codes = {SlowSyncFlashSet::code},
     .record = {{0, 1, 1}}},
    {.id = CISP_CMD_CH_AE_FDAE_WEIGHT_MULTIPLIER_SET,
     .payload = {{0x0C, 4, 0xFFFFFFFB}},
     .probe = eProbe::kExposure,
     .codes = {FdaeWeightMultiplierSet::code},
     .record = {{0, 4, 0xFFFFFFFB}}},
    {.id = CISP_CMD_CH_AE_STAGE_DETECT_ENABLE_SET,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kExposure,
     .codes = {StageDetectEnableSet::code},
     .record = {{0, 1, 1}}},
    {.id = CISP_CMD_CH_AE_LUX_CALC_PARAMS_SET,
     .payload = {{0x0C, 4, 0x1234}, {0x10, 4, 8}},
     .probe = eProbe::kExposure,
     .codes = {LuxCalcParamsSet::code},
     .record = {{0, 4, 0x1234}, {4, 4, 8}}},
    {.id = CISP_CMD_CH_AE_MANUAL_MODE_SET,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kExposure,
     .codes = {ManualModeSet::code},
     .record = {{0, 4, 1}}},
    {.id = CISP_CMD_CH_AE_MANUAL_MODE_SET,
     .payload = {{0x0C, 1, 2}},
     .probe = eProbe::kExposure,
     .codes = {ManualModeSet::code},
     .record = {{0, 4, 0}}},
    {.id = CISP_CMD_CH_AE_SPEED_SET,
     .payload = {{0x0C, 1, 9}},
     .probe = eProbe::kExposure,
     .codes = {ConvergenceSpeedSet::code},
     .record = {{0, 1, 9}, {1, 1, 9}}},
    {.id = CISP_CMD_CH_AE_2WAYSPEED_SET,
     .payload = {{0x0C, 1, 3}, {0x0D, 1, 4}},
     .probe = eProbe::kExposure,
     .codes = {ConvergenceSpeedSet::code},
     .record = {{0, 1, 3}, {1, 1, 4}}},
    {.id = CISP_CMD_CH_AE_MODE_SET,
     .payload = {{0x0C, 2, 2}},
     .probe = eProbe::kExposure,
     .codes = {OperationModeSet::code},
     .record = {{0, 4, 2}}},
    // Exposure readings.
    {.id = CISP_CMD_CH_AE_BIAS_EXPOSURE_GET,
     .probe = eProbe::kExposure,
     .codes = {ExposureBiasGet::code},
     .fill = {{0, 2, 0x1234}},
     .reply = {{0x0C, 2, 0x1234}}},
    {.id = CISP_CMD_CH_AE_CLIP_GET,
     .probe = eProbe::kExposure,
     .codes = {OutlierClipCountGet::code},
     .fill = {{0, 4, 77}},
     .reply = {{0x0C, 4, 77}}},
    {.id = CISP_CMD_CH_AE_GAIN_CAP_GET,
     .probe = eProbe::kExposure,
     .codes = {GainCapGet::code},
     .fill = {{0, 4, 78}},
     .reply = {{0x0C, 4, 78}}},
    {.id = CISP_CMD_CH_AE_INTEGRATION_TIME_MAX_GET,
     .probe = eProbe::kExposure,
     .codes = {MaxIntegrationTimeGet::code},
     .fill = {{0, 4, 79}},
     .reply = {{0x0C, 4, 79}}},
    {.id = CISP_CMD_CH_AE_STABILITY_GET,
     .probe = eProbe::kExposure,
     .codes = {StabilityToUnstableGet::code},
     .fill = {{0, 4, 80}},
     .reply = {{0x0C, 4, 80}}},
    {.id = CISP_CMD_CH_AE_TARGET_GET,
     .probe = eProbe::kExposure,
     .codes = {TargetBrightnessGet::code},
     .fill = {{0, 4, 81}},
     .reply = {{0x0C, 4, 81}}},
    {.id = CISP_CMD_CH_AE_STABILITY_TO_STABLE_GET,
     .probe = eProbe::kExposure,
     .codes = {StabilityToStableGet::code},
     .fill = {{0, 4, 82}},
     .reply = {{0x0C, 4, 82}}},
    {.id = CISP_CMD_CH_AE_GAIN_CAP_MIN_GET,
     .probe = eProbe::kExposure,
     .codes = {GainCapMinGet::code},
     .fill = {{0, 4, 83}},
     .reply = {{0x0C, 4, 83}}},
    {.id = CISP_CMD_CH_AE_GAIN_CAP_MAX_WITH_EXP_GET,
     .probe = eProbe::kExposure,
     .codes = {GainCapInIntegrationGet::code},
     .fill = {{0, 4, 84}},
     .reply = {{0x0C, 4, 84}}},
    {.id = CISP_CMD_CH_AE_GAIN_CAP_OFF_GET,
     .probe = eProbe::kExposure,
     .codes = {GainCapMinOffExpTimeGet::code},
     .fill = {{0, 4, 85}},
     .reply = {{0x0C, 4, 85}}},
    {.id = CISP_CMD_CH_AE_MODE_GET,
     .probe = eProbe::kExposure,
     .codes = {OperationModeGet::code},
     .fill = {{0, 4, 3}},
     .reply = {{0x0C, 4, 3}}},
    {.id = CISP_CMD_CH_AE_PANO_MAX_EXP_ADJUSTMENT_GET,
     .probe = eProbe::kExposure,
     .codes = {PropertyRead::code},
     .record = {{0, 4, 0x103}},
     .fill = {{4, 4, 17}},
     .reply = {{0x0C, 4, 17}}},
    {.id = CISP_CMD_CH_AE_EVMINUS_MINMAX_GET,
     .probe = eProbe::kExposure,
     .codes = {EVMinusMinMaxGet::code},
     .fill = {{0, 2, 10}, {2, 2, 20}},
     .reply = {{0x0C, 2, 10}, {0x0E, 2, 20}}},
    {.id = CISP_CMD_CH_AE_2WAYSPEED_GET,
     .probe = eProbe::kExposure,
     .codes = {ConvergenceSpeedGet::code},
     .fill = {{0, 1, 5}, {1, 1, 6}},
     .reply = {{0x0C, 1, 5}, {0x0D, 1, 6}}},
    {.id = CISP_CMD_CH_AE_SLOW_SYNC_FLASH_GET,
     .probe = eProbe::kExposure,
     .codes = {SlowSyncFlashGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    {.id = CISP_CMD_CH_AE_STAGE_DETECT_ENABLE_GET,
     .probe = eProbe::kExposure,
     .codes = {StageDetectEnableGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    {.id = CISP_CMD_CH_AE_STABLE_GET,
     .probe = eProbe::kExposure,
     .codes = {StableGet::code},
     .fill = {{0, 1, 1}, {1, 1, 0}, {2, 1, 1}},
     .reply = {{0x0C, 1, 1}, {0x0D, 1, 0}, {0x0E, 1, 1}}},
    // Capture-filter settings of the exposure group.
    {.id = CISP_CMD_CH_AE_SDGC_PARAM_SET,
     .payload = {{0x0C, 2, 0x180}},
     .probe = eProbe::kCapture,
     .codes = {ic_cmd::ManualSensorDigitalGainSet::code},
     .record = {{0, 2, 0x180}}},
    {.id = CISP_CMD_CH_AE_DGC_PARAM_SET,
     .payload = {{0x0C, 2, 0x190}},
     .probe = eProbe::kCapture,
     .codes = {ic_cmd::ManualDigitalGainSet::code},
     .record = {{0, 2, 0x190}}},
    {.id = CISP_CMD_CH_AE_MS_RATIO_SET,
     .payload = {{0x0C, 4, 0x33}},
     .probe = eProbe::kCapture,
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x534}, {4, 4, 0x33}}},
    // White balance: the filter gets the whole channel word.
    {.id = CISP_CMD_CH_AWB_CCT_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::CurrentCCTGet::code},
     .fill = {{0, 4, 5000}},
     .reply = {{0x0C, 4, 5000}}},
    {.id = CISP_CMD_CH_AWB_CCT_MANUAL,
     .payload = {{0x0C, 4, 6500}, {0x10, 4, 9}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::ManualCCTSet::code},
     .record = {{0, 4, 6500}, {4, 4, 9}}},
    {.id = CISP_CMD_CH_AWB_BRACKETING_PARAMS_SET,
     .payload = {{0x0C, 4, 3}, {0x10, 4, 11}, {0x14, 4, 12}, {0x18, 4, 13}, {0x1C, 4, 14}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::BracketingParamsSet::code},
     .record = {{0, 4, 3}, {4, 4, 11}, {8, 4, 12}, {12, 4, 13}, {16, 4, 0}}},
    {.id = CISP_CMD_CH_AWB_2ND_GAIN_MANUAL,
     .payload = {{0x0C, 4, 1}, {0x10, 4, 0x100}, {0x14, 4, 0x200}, {0x18, 4, 0x300}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::Manual2ndGainSet::code},
     .record = {{0, 4, 1}, {4, 4, 0x100}, {8, 4, 0x200}, {12, 4, 0x300}}},
    {.id = CISP_CMD_CH_AWB_2ND_GAIN_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::Current2ndGainGet::code},
     .fill = {{0, 4, 1}, {4, 4, 2}, {8, 4, 3}},
     .reply = {{0x0C, 4, 1}, {0x10, 4, 2}, {0x14, 4, 3}}},
    {.id = CISP_CMD_CH_AWB_FLASH_GAIN_SET,
     .payload = {{0x0C, 2, 0x1AA0}, {0x0E, 2, 0x1000}, {0x10, 2, 0x1940}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::GainsUnderFlashSet::code},
     .record = {{0, 2, 0x1AA0}, {2, 2, 0x1000}, {4, 2, 0x1940}}},
    {.id = CISP_CMD_CH_AWB_MANUAL_WB_GAIN_SET,
     .payload = {{0x0C, 4, 0x11}, {0x10, 4, 0x22}, {0x14, 4, 0x33}, {0x18, 4, 0x44}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::ManualWBGainSet::code},
     .record = {{0, 4, 0x11}, {4, 4, 0x22}, {8, 4, 0x33}, {12, 4, 0x44}}},
    {.id = CISP_CMD_CH_AWB_MANUAL_CCT_RANGE_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::ManualCCTRangeGet::code},
     .fill = {{0, 4, 2000}, {4, 4, 9000}},
     .reply = {{0x0C, 4, 2000}, {0x10, 4, 9000}}},
    {.id = CISP_CMD_CH_AWB_MANUAL_COLORCAL_GAIN_SET,
     .payload = {{0x0C, 4, 0x4000}, {0x10, 4, 0x3000}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::ManualColorCalGainSet::code},
     .record = {{0, 4, 0x4000}, {4, 4, 0x3000}}},
    {.id = CISP_CMD_CH_HR_UPDATE_SUSPEND,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::HRUpdateSuspend::code}},
    {.id = CISP_CMD_CH_HR_UPDATE_RESUME,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::HRUpdateResume::code}},
    // The generation's own white balance. Tables are handed over as pointers to the controller's
    // copy: the probe reads through them, so that the row judges the entries the filter got.
    {.id = CISP_CMD_ORVAK_CH_AWB_SCHEME_SET,
     .payload = {{0x0C, 1, kAWBSchemeGrayWorld}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::SchemeSet::code},
     .record = {{0, 4, kAWBSchemeGrayWorld}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_SCHEME_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::SchemeGet::code},
     .fill = {{0, 4, kAWBSchemeManual}},
     .reply = {{0x0C, 1, kAWBSchemeManual}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_WEIGHT_SET,
     .payload = {{0x0C, 1, 3}, {0x10, 2, 50}, {0x12, 1, 7}, {0x10 + 2 * 1026, 2, 900}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::HistogramWeightSet::code},
     .record = {{0, 1, 3}, {8, 2, 50}, {10, 1, 7}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.name = "histogram weights for more lux zones than the filter keeps are refused",
     .id = CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_WEIGHT_SET,
     .payload = {{0x0C, 1, 7}},
     .probe = eProbe::kWhiteBalance,
     .result = -1},
    {.id = CISP_CMD_ORVAK_CH_AWB_PROJECTION_POINT_SET,
     .payload = {{0x0C, 4, 2}, {0x10, 4, 0x00200010}, {0x14, 4, 0x00400030}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::ProjectionPointSet::code},
     .record = {{0, 4, 2}, {8, 8, 0x0040003000200010}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.name = "more projection points than six zones of five are refused",
     .id = CISP_CMD_ORVAK_CH_AWB_PROJECTION_POINT_SET,
     .payload = {{0x0C, 4, 31}},
     .probe = eProbe::kWhiteBalance,
     .result = -1},
    {.name = "lux zones that would pass the host's message are refused",
     .id = CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_WEIGHT_SET,
     .payload = {{0x0C, 1, 5}},
     .probe = eProbe::kWhiteBalance,
     .result = -1},
    {.id = CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_X_TO_CCT_LUT_SET,
     .payload = {{0x0C, 4, 1}, {0x10, 2, 0x80}, {0x12, 2, 0x90}, {0x14, 2, 5000}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::HistogramXToCCTLutSet::code},
     .record = {{0, 4, 1}, {8, 2, 0x80}, {10, 2, 0x90}, {12, 2, 5000}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_2D_CCM_SET,
     .payload = {{0x0C, 2, 0x100}, {0x1E, 2, 0x200}, {0x66, 2, 0x600}, {0x6C, 2, 0x7FF}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::CCM2DCoefficientSet::code},
     .record = {{0, 2, 0x100}, {8, 2, 0x200}, {40, 2, 0x600}, {46, 2, 0x7FF}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The six slots point to six matrices that lie 18 bytes apart in the message, nine
           // 16-bit values each: 0x0C, 0x1E and so on to 0x66. Eight bytes are taken from each,
           // the first four values, which is why the fourth value of the last matrix, sent at
           // 0x6C, is judged at 40 + 6 = 46.
           DerefPointers<uint64_t>(r, {0, 8, 16, 24, 32, 40});
         }},
    {.id = CISP_CMD_ORVAK_CH_AWB_PRE_CCM_GAIN_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::PreCCMGainGet::code},
     .fill = {{0, 4, 0x1A00}, {4, 4, 0x1000}, {8, 4, 0x1900}},
     .reply = {{0x0C, 4, 0x1A00}, {0x10, 4, 0x1000}, {0x14, 4, 0x1900}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_CCM_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::CCMGet::code},
     .fill = {{0, 4, 0x180}, {16, 4, 0xFFFFFFC0}, {32, 4, 0x140}},
     .reply = {{0x0C, 4, 0x180}, {0x1C, 4, 0xFFFFFFC0}, {0x2C, 4, 0x140}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_TEMPORAL_COHERENCE_FILTER_SET,
     .payload = {{0x0C, 4, 0x100}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::TemporalCoherenceFilterSet::code},
     .record = {{0, 1, 1}}},
    // The filter keeps this flag for the controller, which writes and reads it directly.
    {.id = CISP_CMD_ORVAK_CH_AWB_SUSPEND_UPON_AE_STABLE_SET,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kWhiteBalance},
    {.id = CISP_CMD_ORVAK_CH_AWB_SUSPEND_UPON_AE_STABLE_GET,
     .probe = eProbe::kWhiteBalance,
     .reply = {{0x0C, 1, 1}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_SUSPEND_UPON_AE_STABLE_SET,
     .payload = {{0x0C, 1, 0}},
     .probe = eProbe::kWhiteBalance},
    {.id = CISP_CMD_ORVAK_CH_AWB_POST_TINT_PARAM_SET,
     .payload = {{0x0C, 4, 2}, {0x10, 2, 0x30}, {0x12, 2, 0xFFF0}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::PostTintParamSet::code},
     .record = {{0, 4, 2}, {8, 2, 0x30}, {10, 2, 0xFFF0}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_MIX_LIGHTING_X_LOC_SET,
     .payload = {{0x0C, 2, 5}, {0x0E, 2, 15}, {0x10, 2, 25}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::MixLightingXLocSet::code},
     .record = {{0, 2, 5}, {2, 2, 15}, {4, 2, 25}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_MIX_LIGHTING_CCM_SET,
     .payload = {{0x0C, 2, 0x100}, {0x1C, 2, 0xFF80}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::MixLightingCCMSet::code},
     .record = {{0, 2, 0x100}, {16, 2, 0xFF80}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_TILE_STATS_Y_THRESHOLD_SET,
     .payload = {{0x0C, 2, 40}, {0x0E, 2, 4000}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::TileStatsYThresholdSet::code},
     .record = {{0, 2, 40}, {2, 2, 4000}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_RATIO_SPACE_2ND_GAIN_THRESHOLD_SET,
     .payload = {{0x0C, 2, 11}, {0x0E, 2, 22}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::RatioSpace2ndGainThresholdSet::code},
     .record = {{0, 2, 11}, {2, 2, 22}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_TRIM_FILTER_V_SET,
     .payload = {{0x0C, 2, 1}, {0x24, 2, 13}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::HistogramTrimFilterVSet::code},
     .record = {{0, 2, 1}, {24, 2, 13}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_TRIM_FILTER_H_SET,
     .payload = {{0x0C, 2, 3}, {0x10, 2, 9}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::HistogramTrimFilterHSet::code},
     .record = {{0, 2, 3}, {4, 2, 9}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_TRIM_SCALE_PROFILE_SET,
     .payload = {{0x0C, 2, 0x100}, {0x12, 2, 0x400}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::HistogramTrimScaleProfileSet::code},
     .record = {{0, 2, 0x100}, {6, 2, 0x400}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {0}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_CCM_LUX_CLIP_SET,
     .payload = {{0x0C, 2, 1500}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::CCMLuxClipSet::code},
     .record = {{0, 2, 1500}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_SKIN_TO_WHITE_LUT_SET,
     .payload = {{0x0C, 4, kAWBSkinToWhiteEntries}, {0x10, 2, 0x70}, {0x16, 2, 0x55}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::SkinToWhiteLutSet::code},
     .record = {{0, 4, kAWBSkinToWhiteEntries}, {8, 2, 0x70}, {14, 2, 0x55}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_CALIBRATION_MATRIX_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::CalibrationMatrixGet::code},
     .fill = {{0, 4, 2856},
              {4, 4, 6500},
              {8, 4, 0x1000},
              {40, 4, 0x2000},
              {44, 4, 0x3000},
              {76, 4, 0x4000}},
     .reply = {{0x0C, 4, 2856},
               {0x10, 4, 6500},
               {0x14, 4, 0x1000},
               {0x34, 4, 0x2000},
               {0x38, 4, 0x3000},
               {0x58, 4, 0x4000}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_FLASH_PROJECTION_CONFIG_SET,
     .payload = {{0x0C, 4, 0x10000}, {0x0C + 440, 1, 1}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::FlashProjectionConfigSet::code},
     .record = {{0, 4, 0x10000}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {0}); }},
    // Colour spaces 1 and 2 pass as they are; any other is the first.
    {.id = CISP_CMD_ORVAK_CH_AWB_RGB_COLORSPACE_SET,
     .payload = {{0x0C, 1, 2}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::RgbColorspaceSet::code},
     .record = {{0, 4, kAWBColorspaceBT2020}}},
    {.name = "colour space 5 selects the first",
     .id = CISP_CMD_ORVAK_CH_AWB_RGB_COLORSPACE_SET,
     .payload = {{0x0C, 1, 5}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::RgbColorspaceSet::code},
     .record = {{0, 4, kAWBColorspaceSRGB}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_RGB_COLORSPACE_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::RgbColorspaceGet::code},
     .fill = {{0, 4, kAWBColorspaceP3D65}},
     .reply = {{0x0C, 1, kAWBColorspaceP3D65}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_COLOR_MATCHING_MODEL_SET,
     .payload = {{0x0C, 4, 7}, {0x0C + 24, 4, 2}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::SlaveCameraColorMatchingModelSet::code},
     .record = {{0, 4, 7}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {0}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_COLOR_CONFIG_SET,
     .payload = {{0x0C, 2, 0x1234}, {0x0E, 2, 0x5678}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::SlaveCameraColorConfigSet::code},
     .record = {{0, 4, 0x56781234}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {0}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_DAYLIGHT_PROJECTION_POINT_SET,
     .payload = {{0x0C, 4, 5}, {0x10, 4, 0x00550044}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::DaylightProjectionPointSet::code},
     .record = {{0, 4, 5}, {8, 4, 0x00550044}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_SNOWSCENE_PROJECTION_POINT_SET,
     .payload = {{0x0C, 4, 5}, {0x10, 4, 0x00770066}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::SnowSceneProjectionPointSet::code},
     .record = {{0, 4, 5}, {8, 4, 0x00770066}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.id = CISP_CMD_ORVAK_CH_AWB_STABLE_GET,
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::StableGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    {.id = CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_LIST_COLOR_MATCHING_MODEL_SET,
     .payload = {{0x0C, 4, 2}, {0x10, 4, 0xAB}, {0x10 + 28, 4, 0xCD}},
     .probe = eProbe::kWhiteBalance,
     .codes = {awb_cmd::SlaveCameraListColorMatchingModelSet::code},
     .record = {{0, 4, 2}, {8, 4, 0xAB}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.name = "a colour-matching list longer than the filter keeps is refused",
     .id = CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_LIST_COLOR_MATCHING_MODEL_SET,
     .payload = {{0x0C, 4, 5}},
     .probe = eProbe::kWhiteBalance,
     .result = -1},
    // Without a white-balance filter the group is only noted, except the colour-matching list,
    // which finds no filter.
    {.name = "the generation's white balance without a filter is only noted",
     .id = CISP_CMD_ORVAK_CH_AWB_CCM_GET,
     .probe = eProbe::kWhiteBalance,
     .channel = 3},
    {.name = "the colour-matching list without a filter fails",
     .id = CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_LIST_COLOR_MATCHING_MODEL_SET,
     .payload = {{0x0C, 4, 1}},
     .probe = eProbe::kWhiteBalance,
     .result = -1,
     .channel = 3},
    // Focus.
    {.id = CISP_CMD_CH_AF_EARLYOUT_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::EarlyOutParamGet::code},
     .fill = {{0, 4, 0x04030201}},
     .reply = {{0x0C, 4, 0x04030201}}},
    {.id = CISP_CMD_CH_AF_EARLYOUT_SET,
     .payload = {{0x0C, 4, 0x0A0B0C0D}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::EarlyOutParamSet::code},
     .record = {{0, 4, 0x0A0B0C0D}}},
    {.id = CISP_CMD_CH_AF_UPDATE_SUSPEND,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::UpdateSuspend::code}},
    {.id = CISP_CMD_CH_AF_UPDATE_RESUME,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::UpdateResume::code}},
    {.id = CISP_CMD_CH_AF_FOCUSNOWHINTFW_SET,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::FocusNowHintFWParamsSet::code},
     .record = {{0, 1, 1}}},
    {.id = CISP_CMD_CH_AF_FOCUSNOWHINTFW_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::FocusNowHintFWParamsGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    {.id = CISP_CMD_CH_AF_NEWCBAFSTATS_SET,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::NewCBAFStatsParamsSet::code},
     .record = {{0, 1, 1}}},
    {.id = CISP_CMD_CH_AF_NEWCBAFSTATS_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::NewCBAFStatsParamsGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    {.id = CISP_CMD_CH_AF_FOCUS_RANGE_RESTRICTION_SET,
     .payload = {{0x0C, 1, 2}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::FocusRangeRestrictionModeSet::code},
     .record = {{0, 1, 2}}},
    {.id = CISP_CMD_CH_AF_FOCUS_RANGE_RESTRICTION_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::FocusRangeRestrictionModeGet::code},
     .fill = {{0, 1, 2}},
     .reply = {{0x0C, 1, 2}}},
    {.id = CISP_CMD_CH_AF_ZARVO_SET,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::ZarvoParamsSet::code},
     .record = {{0, 1, 1}}},
    {.id = CISP_CMD_CH_AF_ZARVO_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::ZarvoParamsGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    {.id = CISP_CMD_CH_AF_NEWCBAFSEARCH_SET,
     .payload = {{0x0C, 4, 0x01000101}, {0x10, 1, 1}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::NewCBAFSearchParamsSet::code},
     .record = {{0, 4, 0x01000101}, {4, 1, 1}}},
    {.id = CISP_CMD_CH_AF_NEWCBAFSEARCH_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::NewCBAFSearchParamsGet::code},
     .fill = {{0, 4, 0x00010001}, {4, 1, 1}},
     .reply = {{0x0C, 4, 0x00010001}, {0x10, 1, 1}}},
    {.id = CISP_CMD_ORVAK_CH_AF_PEAK_PREDICT_ENABLE_SET,
     .payload = {{0x0C, 1, 7}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PeakPredictEnable::code},
     .record = {{0, 1, 1}}},
    {.id = CISP_CMD_ORVAK_CH_AF_WINDOW_WEIGHT_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::WindowWeightGet::code},
     .fill = {{0, 8, 0x0807060504030201}, {8, 8, 0x100F0E0D0C0B0A09}},
     .reply = {{0x0C, 8, 0x0807060504030201}, {0x14, 8, 0x100F0E0D0C0B0A09}}},
    {.id = CISP_CMD_CH_AF_SOFTLANDING_SET,
     .payload = {{0x0C, 4, 1}, {0x10, 4, 2}, {0x14, 4, 3}},
     .probe = eProbe::kCapture,
     .codes = {ic_cmd::FocusSoftLandingConfigSet::code},
     .record = {{0, 4, 1}, {4, 4, 2}, {8, 4, 3}}},
    // Crops and colour.
    {.id = CISP_CMD_CH_COLOR_LSC_TABLE_SOURCE_SET,
     .payload = {{0x0C, 1, 2}},
     .probe = eProbe::kCapture,
     .codes = {ic_cmd::LSCTableSourceSet::code},
     .record = {{0, 1, 2}}},

    // Focus through the capture filter.
    {.name = "focus position through the focus group",
     .id = CISP_CMD_CH_AF_FOCUS_POS_GET,
     .codes = {ic_cmd::FocusConfigGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The same query as the plain focus position, reached by another command. 0x1FF needs
           // nine bits and the host's field has eight, so 0xFF is expected and the upper bit is
           // dropped, not saturated: the earlier row with 300 gives 44.
           ThroughPointer(r, kArgs + 0, sCICFocusConfig{{10, 20}, 5, 0x1FF, 77});
         },
     .reply = {{0x0C, 1, 0xFF}}},
    {.name = "soft landing read back",
     .id = CISP_CMD_CH_AF_SOFTLANDING_GET,
     .codes = {ic_cmd::FocusSoftLandingConfigGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Three words in a row. Unlike the soft landing set row, where they travel inside the
           // record, the query gets them through a pointer.
           ThroughPointer(r, kArgs + 0, sCICFocusSoftLandingConfig{{7, 8, 9}});
         },
     .reply = {{0x0C, 4, 7}, {0x10, 4, 8}, {0x14, 4, 9}}},
    {.name = "high-frame-rate focus, with the context switch set above",
     .id = CISP_CMD_CH_AF_HIGH_FRAMERATE_ENABLE,
     .payload = {{0x0C, 1, 1}},
     .codes = {ic_cmd::HighFPSAFConfig::code},
     .record = {{0, 2, 1}}},
    {.name = "focus limits",
     .id = CISP_CMD_CH_FOCUS_LIMITS_SET,
     .payload = {{0x0C, 2, 0x40}, {0x0E, 2, 0x3C0}},
     .codes = {ic_cmd::FocusLimitsSet::code},
     .record = {{0, 2, 0x40}, {2, 2, 0x3C0}}},
    {.name = "focus step size",
     .id = CISP_CMD_CH_FOCUS_STEP_SIZE_SET,
     .payload = {{0x0C, 1, 6}},
     .codes = {ic_cmd::FocusStepSizeSet::code},
     .record = {{0, 2, 6}}},
    {.name = "focus step size read as its low byte",
     .id = CISP_CMD_CH_FOCUS_STEP_SIZE_GET,
     .codes = {ic_cmd::FocusConfigGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The step size has a bit above the low byte on purpose: 0x105 must come back as 5. A
           // reply taken from the position member would be 44 instead.
           ThroughPointer(r, kArgs + 0, sCICFocusConfig{{10, 20}, 0x105, 300, 77});
         },
     .reply = {{0x0C, 1, 5}}},
    {.name = "focus DAC limiting as a flag",
     .id = CISP_CMD_CH_FOCUS_DAC_LIMITING_ENABLE,
     .payload = {{0x0C, 1, 4}},
     .codes = {ic_cmd::FocusDACLimitingEnable::code},
     .record = {{0, 1, 1}}},
    {.name = "focus DAC position",
     .id = CISP_CMD_CH_FOCUS_DAC_POSITION_GET,
     .codes = {ic_cmd::FocusConfigGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The DAC position is the fourth member and keeps its 16 bits in the reply, so 0x2BC
           // must arrive whole. Cut to a byte as in the position rows it would be 0xBC.
           ThroughPointer(r, kArgs + 0, sCICFocusConfig{{10, 20}, 5, 300, 0x2BC});
         },
     .reply = {{0x0C, 2, 0x2BC}}},
    {.name = "focus enable with its position and the answer word",
     .id = CISP_CMD_CH_FOCUS_ENABLE,
     .payload = {{0x0C, 2, 2}, {0x0E, 2, 0x155}},
     .codes = {ic_cmd::FocusEnable::code},
     .record = {{0, 1, 1}, {2, 2, 0x155}},
     .fill = {{4, 4, 1}},
     .reply = {{0x10, 4, 1}}},
    {.name = "native focus limits",
     .id = CISP_CMD_CH_FOCUS_NATIVE_LIMITS_SET,
     .payload = {{0x0C, 2, 0x10}, {0x0E, 2, 0x3F0}},
     .codes = {ic_cmd::NativeFocusLimitsSet::code},
     .record = {{0, 2, 0x10}, {2, 2, 0x3F0}}},
    {.name = "native focus limits and their bit count",
     .id = CISP_CMD_CH_FOCUS_NATIVE_LIMITS_GET,
     .codes = {ic_cmd::NativeFocusLimitsGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Low limit, high limit and bit count come through three separate pointers of 16-bit
           // targets, and the reply packs them at 0x0C, 0x0E and 0x10. All three differ, so
           // crossed pointers would be seen.
           ThroughPointer(r, kArgs, uint16_t{0x11});
           ThroughPointer(r, kArgs + 8, uint16_t{0x3EF});
           ThroughPointer(r, kArgs + 16, uint16_t{10});
         },
     .reply = {{0x0C, 2, 0x11}, {0x0E, 2, 0x3EF}, {0x10, 2, 10}}},
    {.name = "OIS ABWC parameters are capture properties 0x510-0x515",
     .id = CISP_CMD_CH_OIS_ABWC_PARAM_SET,
     .payload =
         {{0x0C, 4, 1}, {0x10, 4, 2}, {0x14, 4, 3}, {0x18, 4, 4}, {0x1C, 4, 5}, {0x20, 4, 6}},
     .codes = {ic_cmd::PropertyWrite::code, ic_cmd::PropertyWrite::code,
               ic_cmd::PropertyWrite::code, ic_cmd::PropertyWrite::code,
               ic_cmd::PropertyWrite::code, ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x510}, {4, 4, 1}}},
    {.name = "OIS ABWC parameters read from the same properties",
     .id = CISP_CMD_CH_OIS_ABWC_PARAM_GET,
     .codes = {ic_cmd::PropertyRead::code, ic_cmd::PropertyRead::code, ic_cmd::PropertyRead::code,
               ic_cmd::PropertyRead::code, ic_cmd::PropertyRead::code, ic_cmd::PropertyRead::code},
     .record = {{0, 4, 0x510}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // One answer serves all six reads, so the value is derived from the property asked for.
           // Property 0x510 gives 0x10 and 0x515 gives 0x15; the reply then shows which property
           // ended up in which field, although only the first request's record is judged.
           uint32_t id = 0;
           std::memcpy(&id, r + kArgs, sizeof id);
           const uint32_t value = id - 0x500;
           // The value belongs right behind the property id, in the record itself. The id at 0 is
           // left alone, because the row still judges it as 0x510.
           std::memcpy(r + kArgs + 4, &value, sizeof value);
         },
     .reply = {{0x0C, 4, 0x10},
               {0x10, 4, 0x11},
               {0x14, 4, 0x12},
               {0x18, 4, 0x13},
               {0x1C, 4, 0x14},
               {0x20, 4, 0x15}}},
    {.name = "DAC clamp is capture property 0x558",
     .id = CISP_CMD_CH_DAC_CLAMP_ENABLE_SET,
     .payload = {{0x0C, 1, 1}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x558}, {4, 4, 1}}},
    {.name = "manual APS offset is capture property 0x559",
     .id = CISP_CMD_CH_APS_OFFSET_MANUAL_SET,
     .payload = {{0x0C, 4, 0x1234}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x559}, {4, 4, 0x1234}}},
    // Exposure through the capture filter.
    {.name = "analog gain to the sensor, then to the exposure",
     .id = CISP_CMD_CH_AE_AGC_PARAM_SET,
     .payload = {{0x0C, 2, 0x180}},
     .codes = {ic_cmd::ManualAnalogGainSet::code},
     .record = {{0, 2, 0x180}}},
    {.name = "analog gain as the exposure filter hears it",
     .id = CISP_CMD_CH_AE_AGC_PARAM_SET,
     .payload = {{0x0C, 2, 0x181}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::GainSet::code},
     .record = {{0, 2, 0x181}}},
    {.name = "gain cap to the exposure",
     .id = CISP_CMD_CH_AE_GAIN_CAP_SET,
     .payload = {{0x0C, 4, 0x800}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::GainCapSet::code},
     .record = {{0, 4, 0x800}}},
    {.name = "gain cap, then capture property 0x53A",
     .id = CISP_CMD_CH_AE_GAIN_CAP_SET,
     .payload = {{0x0C, 4, 0x801}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x53A}, {4, 4, 0x801}}},
    {.name = "maximum integration to the exposure",
     .id = CISP_CMD_CH_AE_INTEGRATION_TIME_MAX_SET,
     .payload = {{0x0C, 4, 33000}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::MaxIntegrationTimeSet::code},
     .record = {{0, 4, 33000}}},
    {.name = "maximum integration, then capture property 0x53B",
     .id = CISP_CMD_CH_AE_INTEGRATION_TIME_MAX_SET,
     .payload = {{0x0C, 4, 33001}},
     .codes = {ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x53B}, {4, 4, 33001}}},
    {.name = "digital gain caps are capture properties 0x50F and 0x52F",
     .id = CISP_CMD_CH_AE_DIGITAL_GAIN_CAP_SET,
     .payload = {{0x0C, 4, 0x200}, {0x10, 4, 0x300}},
     .codes = {ic_cmd::PropertyWrite::code, ic_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x50F}, {4, 4, 0x200}}},
    {.name = "the sensor's shortest integration is one line",
     .id = CISP_CMD_CH_AE_SENSOR_INTEGRATION_TIME_MIN_GET,
     .codes = {ic_cmd::ConfigurationGet::code},
     .reply = {{0x0C, 4, 16}}},  // 4000 x 1e6 / 240e6
    {.name = "the sensor's longest integration is one frame at the slowest rate",
     .id = CISP_CMD_CH_AE_SENSOR_INTEGRATION_TIME_MAX_GET,
     .codes = {ic_cmd::ConfigurationGet::code},
     .reply = {{0x0C, 4, 500000}}},  // 256e6 / (2 << 8)
    // Colour calibration, crops and outputs kept on the channel.
    {.name = "ideal colour calibration kept",
     .id = CISP_CMD_CH_COLOR_CAL_IDEAL_SET,
     .payload = {{0x0C, 8, 0x0004000300020001}}},
    {.name = "ideal colour calibration read back as present",
     .id = CISP_CMD_CH_COLOR_CAL_IDEAL_GET,
     .reply = {{0x0C, 8, 0x0004000300020001}, {0x14, 1, 1}}},
    {.name = "absolute calibration override kept",
     .id = CISP_CMD_CH_COLOR_CAL_ABS_OVERRIDE,
     .payload = {{0x0C, 8, 0x0008000700060005}, {0x14, 1, 2}}},
    {.name = "absolute calibration answers the override",
     .id = CISP_CMD_CH_COLOR_CAL_ABS_GET,
     .codes = {ic_cmd::HwInfoGet::code},
     .reply = {{0x0C, 8, 0x0008000700060005}, {0x14, 1, 1}}},
    {.name = "relative colour calibration: its flag and the low-CCT pair",
     .id = CISP_CMD_CH_COLOR_CAL_DATA_GET,
     .codes = {ic_cmd::HwInfoGet::code},
     .record = {{8, 1, 0}},
     .reply = {{0x0C, 4, 3}, {0x10, 2, 0x1111}, {0x12, 2, 0x2222}}},
    {.name = "colour calibration data kept as inverse gains",
     .id = CISP_CMD_CH_COLOR_CAL_DATA_SET,
     .payload = {{0x0C, 2, 0x1000}, {0x0E, 2, 0}}},
    {.name = "full-resolution shading geometry kept",
     .id = CISP_CMD_CH_COLOR_FULL_RES_LSC_TABLE_SET,
     .payload = {{0x0C, 8, 0x0004000300020001}}},
    {.name = "custom tone-curve bracketing is accepted",
     .id = CISP_CMD_CH_TONE_CURVE_CUSTOM_BRACKETING_SET,
     .payload = {{0x10, 4, 1}, {0x14, 4, 2}}},
    {.name = "capture crop kept",
     .id = CISP_CMD_CH_CAPTURE_OUTPUT_CROP_SET,
     .payload = {{0x0C, 4, 8}, {0x10, 4, 16}, {0x14, 4, 1920}, {0x18, 4, 1080}}},
    {.name = "capture crop read back",
     .id = CISP_CMD_CH_CAPTURE_OUTPUT_CROP_GET,
     .reply = {{0x0C, 4, 8}, {0x10, 4, 16}, {0x14, 4, 1920}, {0x18, 4, 1080}}},
    {.name = "preview stream 2",
     .id = CISP_CMD_CH_PREVIEW_STREAM_SET,
     .payload = {{0x0C, 4, 2}},
     .codes = {ic_cmd::PreviewStreamSet::code},
     .record = {{0, 4, 2}}},
    {.name = "preview stream 7 becomes 1",
     .id = CISP_CMD_CH_PREVIEW_STREAM_SET,
     .payload = {{0x0C, 4, 7}},
     .codes = {ic_cmd::PreviewStreamSet::code},
     .record = {{0, 4, 1}}},
    {.name = "multi-camera membership",
     .id = CISP_CMD_CH_MULTI_CAM_ENABLE,
     .payload = {{0x0C, 1, 1}}},
    {.name = "streaming mode kept",
     .id = CISP_CMD_CH_DSC_STREAMING_MODE_SET,
     .payload = {{0x0C, 2, 3}}},
    // Face detection, NV storage and time of flight.
    {.name = "face-detection input kept",
     .id = CISP_CMD_CH_FACE_DETECTION_INPUT_SET,
     .payload = {{0x0C, 4, 1}, {0x10, 4, 2}}},
    {.name = "image orientation",
     .id = CISP_CMD_CH_FACE_DETECTION_IMAGE_ORIENTATION_SET,
     .payload = {{0x0C, 4, 90}},
     .codes = {ic_cmd::SetImageOrientation::code},
     .record = {{0, 4, 90}}},
    {.name = "a face-detection window past the frame is not taken",
     .id = CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_SET,
     .payload = {{0x0C, 2, 999}, {0x0E, 2, 0}, {0x10, 2, 2}, {0x12, 2, 1000}},
     .result = 1,
     .status = kCIspCmdStatusNotAccepted},
    {.name = "a face-detection window before a configuration is not taken",
     .id = CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_SET,
     .payload = {{0x0C, 2, 100}, {0x0E, 2, 200}, {0x10, 2, 500}, {0x12, 2, 400}},
     .status = kCIspCmdStatusNotAccepted,
     .channel = 3},
    {.name = "no face-detection window before a configuration",
     .id = CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_GET,
     .status = kCIspCmdStatusNotAccepted,
     .channel = 3},
    {.name = "NV storage information copied whole",
     .id = CISP_CMD_CH_NVSTORAGE_INFO_GET,
     .codes = {ic_cmd::NVStorageInfoGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           sCICNVStorageInfo info{};
           // Numbers the bytes from 1, so no byte of the information is zero and a missing stretch
           // would show. The counter is one byte wide, so this works while the array is shorter
           // than 256. The reply at 0x34 is 40 bytes in and must read 41 to 48, that is 0x29 to
           // 0x30.
           for (uint8_t i = 0; i < sizeof info.bytes; ++i) {
             info.bytes[i] = static_cast<uint8_t>(i + 1);
           }
           ThroughPointer(r, kArgs, info);
         },
     .reply = {{0x0C, 8, 0x0807060504030201}, {0x34, 8, 0x302F2E2D2C2B2A29}}},
    {.name = "NV storage set of device 6 does not exist",
     .id = CISP_CMD_CH_NVSTORAGE_DATA_SET,
     .payload = {{0x0C, 4, 6}},
     .result = -1},
    {.name = "time-of-flight preload: bank and frame from the message",
     .id = CISP_CMD_CH_TOF_PRELOAD_FRAME_SET,
     .payload = {{0x0C, 2, 0x0B0A}, {0x12, 2, 0x1312}},
     .codes = {ic_cmd::TofPreloadFrameSet::code},
     .record = {{0, 2, 0x0B0A}, {8, 2, 0x1312}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Bank and frame are handed over as two pointers into the message, at 0x0C and 0x12,
           // six bytes apart. Two bytes are read from each, since the row planted no more than
           // that.
           DerefPointers<uint16_t>(r, {0, 8});
         }},
    {.name = "time-of-flight frame with its index",
     .id = CISP_CMD_CH_TOF_FRAME_SET,
     .payload = {{0x0C, 2, 0x0C0B}, {0x12, 2, 0x1413}, {0x814, 4, 5}},
     .codes = {ic_cmd::TofFrameSet::code},
     .record = {{0, 2, 0x0C0B}, {8, 2, 0x1413}, {16, 4, 5}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // As for the preload, with the frame index added as a plain value at argument 16. It
           // comes from 0x814 in the message, behind the frame's data, and must not be followed as
           // a pointer.
           DerefPointers<uint16_t>(r, {0, 8});
         }},
    // The records reach the filter in place; the frame id after them, then the flags before.
    {.name = "time-of-flight offset frame",
     .id = CISP_CMD_CH_TOF_OFFSET_FRAME_SET,
     .payload = {{0x0C, 4, 0x23},
                 {0x10, 2, 0x1110},
                 {0x16, 2, 0x1716},
                 {0x18, 2, 0x1918},
                 {0x1A, 2, 0x1B1A},
                 {0xB2, 1, 0xB2},
                 {0xB4, 4, 41}},
     .codes = {ic_cmd::TofOffsetFrameSet::code},
     .record = {{0, 2, 0x1110},
                {8, 2, 0x1716},
                {16, 2, 0x1918},
                {24, 2, 0x1B1A},
                {32, 4, 41},
                {36, 4, 0x23}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The global record's last byte, then its first two, as the filter reads them.
           const uint8_t* global = nullptr;
           // Has to happen before `DerefPointers` replaces the slot at 24 with data. The global
           // record starts at 0x1A in the message, so its byte 152 is at 26 + 152 = 178 = 0xB2,
           // where the row planted the value 0xB2. The check proves that the record is reachable
           // in its full length and not just at its start.
           std::memcpy(&global, r + kArgs + 24, sizeof global);
           if (global != nullptr && global[152] != 0xB2) {
             return;  // the judged fields then differ
           }
           // Four records of the message, at 0x10, 0x16, 0x18 and 0x1A, become judgeable by their
           // first two bytes. The planted values repeat their own offsets, 0x1110 for the bytes at
           // 0x10 and 0x11, so a pointer that is off by some bytes names where it went.
           DerefPointers<uint16_t>(r, {0, 8, 16, 24});
         }},
    {.name = "time-of-flight compliance mode and its flag",
     .id = CISP_CMD_CH_TOF_COMPLIANCE_MODE_SET,
     .payload = {{0x0C, 4, 3}},
     .codes = {ic_cmd::TofComplianceModeSet::code},
     .record = {{0, 4, 3}, {4, 1, 1}}},
    {.name = "time-of-flight built-in sequence",
     .id = CISP_CMD_CH_TOF_BUILTIN_SEQUENCE_SET,
     .payload = {{0x0C, 4, 1}, {0x10, 4, 2}, {0x14, 4, 3}, {0x18, 4, 4}},
     .codes = {ic_cmd::TofBuiltinSequenceSet::code},
     .record = {{0, 4, 1}, {4, 4, 2}, {8, 4, 3}, {12, 4, 4}}},
    // Exposure and focus rows of their own filters.
    {.name = "EV minus is exposure property 0x104",
     .id = CISP_CMD_CH_AE_EV_MINUS_ENABLE,
     .payload = {{0x0C, 2, 1}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::PropertyWrite::code},
     .record = {{0, 4, 0x104}, {4, 4, 1}}},
    // Without an automatic-suspend mask.
    {.name = "exposure updates suspended",
     .id = CISP_CMD_CH_AE_UPDATE_SUSPEND,
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::suspendMaskGet::code, ae_cmd::UpdateSuspend::code}},
    {.name = "exposure updates resumed",
     .id = CISP_CMD_CH_AE_UPDATE_RESUME,
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::suspendMaskGet::code, ae_cmd::UpdateResume::code}},
    {.name = "context switch disabled in the exposure",
     .id = CISP_CMD_ORVAK_CH_CONTEXTSWITCH_DISABLE,
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ContextSwitchConfig::code},
     .record = {{0, 4, 0}}},
    {.name = "one-shot focus clears focus property 0x72B, then runs once",
     .id = CISP_CMD_CH_AF_ONE_SHOT,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyWrite::code, af_cmd::OneShot::code},
     .record = {{0, 4, 0x72B}, {4, 4, 0}}},
    {.name = "focus search positions into the message",
     .id = CISP_CMD_CH_AF_SEARCH_POS_GET,
     .probe = eProbe::kFocus,
     .codes = {af_cmd::SearchPositionGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The filter writes into a record of the layer's through the pointer in the first
           // argument. The layer then lays it out for the host: the count first at 0x0C and the
           // positions as bytes from 0x10, whatever the order of the members in the record.
           sAFSearchPos* search = nullptr;
           std::memcpy(&search, r + kArgs, sizeof search);
           search->positions[0] = 7;
           search->positions[1] = 8;
           search->count = 2;
         },
     .reply = {{0x0C, 4, 2}, {0x10, 1, 7}, {0x11, 1, 8}}},
    {.name = "focus search positions from +0x10, after the hints-off property",
     .id = CISP_CMD_CH_AF_SEARCH_POS_SET,
     .payload = {{0x0C, 4, 3}, {0x10, 1, 9}, {0x11, 1, 5}, {0x12, 1, 4}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyRead::code, af_cmd::SearchPositionSet::code},
     .record = {{0, 1, 9}, {1, 1, 5}, {2, 1, 4}, {8, 2, 3}},
     .answer =
         [](uint64_t type, uint8_t* r) {
           // The property read that comes first has an id in the same place, and following that as
           // an address would crash. Its record goes back unchanged. In the next row the same
           // query, for property 0x741, is answered with 1, which must keep the positions from
           // being sent at all.
           if (type == af_cmd::SearchPositionSet::code) {
             DerefPointers<uint32_t>(r, {0});  // the positions in place of their pointer
           }
         },
     .judged = 1},
    {.name = "focus search positions do nothing while hints are off",
     .id = CISP_CMD_CH_AF_SEARCH_POS_SET,
     .payload = {{0x0C, 4, 3}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyRead::code},
     .record = {{0, 4, 0x741}},
     .fill = {{4, 4, 1}}},
    {.name = "focus search positions past the message are refused",
     .id = CISP_CMD_CH_AF_SEARCH_POS_SET,
     .payload = {{0x0C, 4, kMessageRoom - 0x10 + 1}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyRead::code},
     .result = -1},
    // Configuration and channel information replies.
    {.name = "configuration 3 laid out for the host, with the channel's pool tags",
     .id = CISP_CMD_CH_CAMERA_CONFIG_GET,
     .payload = {{0x0C, 4, 3}},
     // The configuration first; the two queries that follow it answer separate fields.
     .codes = {ic_cmd::ConfigurationGet::code, ic_cmd::ISOBaseGet::code,
               ic_cmd::SensorBinningModeSupportGet::code},
     .record = {{0, 4, 3}, {4, 4, 0xFFFFFFFF}},
     .reply = {{0x10, 4, 0x2222},
               {0x14, 4, 0x3333},
               {0x20, 4, 2 << 5 | 1},
               {0x24, 4, 64},
               {0x30, 4, 64},
               {0x3C, 4, 2 << 5 | 3},
               {0x40, 4, 64},
               {0x44, 4, 64},
               {0x48, 4, 2 << 5 | 5},
               {0x60, 4, 2 << 5 | 6},
               {0x64, 4, 2 << 5 | 7},
               {0x6C, 4, 2 << 5 | 9},
               {0x70, 4, 0x1313},
               {0x74, 4, 4166666},  // 1000 x 1e6 / 240
               {0x80, 4, 2 << 5 | 0x14},
               {0x84, 4, 2 << 5 | 0x15},
               {0xAC, 4, 2 << 5 | 0x1D}}},
    {.name = "the current configuration, its index first",
     .id = CISP_CMD_CH_CAMERA_CONFIG_CURRENT_GET,
     .codes = {ic_cmd::ConfigurationGet::code, ic_cmd::ISOBaseGet::code},
     .record = {{0, 4, 3}, {4, 4, 0xFFFFFFFF}},
     .reply = {{0x0C, 4, 3},
               {0x10, 4, 0x2222},
               {0x20, 4, 2 << 5 | 1},
               {0x74, 4, 16666667}}},  // (4000 x 1e6 + 120) / 240
    {.name = "channel information with its computed fields",
     .id = CISP_CMD_CH_INFO_GET,
     .codes = {ic_cmd::HwInfoGet::code, ic_cmd::MetaDataSizeGet::code},
     .record = {{8, 1, 1}},
     .reply = {{0x58, 4, 4},
               {0x5C, 4, 16},
               {0x64, 4, 2 << 5 | 0},
               {0x68, 4, 10816},
               {0x6C, 4, 64},
               {0x70, 4, 1},
               {0x74, 4, 2 << 5 | 2},
               {0x7C, 4, 64},
               {0x80, 4, 1},
               {0xB4, 4, 2 << 5 | 8},
               {0xE8, 4, 2 << 5 | 0x1C}}},
    {.name = "context switch enabled with mode 2 stores 3",
     .id = CISP_CMD_ORVAK_CH_CONTEXTSWITCH_ENABLE,
     .payload = {{0x0C, 2, 2}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ContextSwitchConfig::code},
     .record = {{0, 4, 3}}},
    {.name = "exposure speed, both ways from one byte",
     .id = CISP_CMD_CH_AE_SPEED_GET,
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ConvergenceSpeedGet::code},
     .fill = {{0, 1, 9}, {1, 1, 9}},
     .reply = {{0x0C, 1, 9}}},
    // Frame-rate limits: 240 MHz x 256 / 4000 lines a second in 8.8, over the rate.
    {.name = "a maximum of 30 fps gives frames of at least 2000 lines",
     .id = CISP_CMD_CH_AE_FRAME_RATE_MAX_SET,
     .payload = {{0x0C, 4, 30 << 8}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ControlParamGet::code, ae_cmd::VirtualFrameSizeSet::code},
     .record = {{4, 4, 2000}, {8, 4, 4000}, {12, 4, 240'000'000}},
     .judged = 1},
    {.name = "a minimum of 1 fps is held at the slowest, 2 fps",
     .id = CISP_CMD_CH_AE_FRAME_RATE_MIN_SET,
     .payload = {{0x0C, 4, 1 << 8}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ControlParamGet::code, ae_cmd::VirtualFrameSizeSet::code},
     .record = {{4, 4, 2000}, {8, 4, 30000}, {12, 4, 240'000'000}},
     .judged = 1},
    {.name = "the stored maximum rate",
     .id = CISP_CMD_CH_AE_FRAME_RATE_MAX_GET,
     .reply = {{0x0C, 4, 30 << 8}}},
    {.name = "the stored minimum rate",
     .id = CISP_CMD_CH_AE_FRAME_RATE_MIN_GET,
     .reply = {{0x0C, 4, 1 << 8}}},
    {.name = "raw buffers: the sensor's size, the optimised fields cleared",
     .id = CISP_CMD_CH_RAW_BUFFER_COUNT_GET,
     .payload = {{0x18, 8, ~uint64_t{0}}, {0x20, 1, 0xFF}},
     .reply = {{0x10, 4, 4032}, {0x14, 4, 3024}, {0x18, 8, 0}, {0x20, 1, 0}}},
    {.name = "a slave property without the group bit only counts",
     .id = CISP_CMD_CH_MULTICAM_SLAVE_PROPERTY_SET,
     .payload = {{0x0C, 2, 2}}},
    // The noise model keeps the host's third and fourth words swapped, and reads back as sent.
    {.name = "noise model 11 set",
     .id = CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_SET,
     .payload = {{0x0C, 4, 11}, {0x10, 4, 1}, {0x14, 4, 2}, {0x18, 4, 3}, {0x1C, 4, 4}},
     .codes = {ic_cmd::SensorChareterizationSet::code},
     .record = {{0, 1, 11}, {4, 4, 1}, {8, 4, 2}, {12, 4, 4}, {16, 4, 3}}},
    {.name = "noise model 11 read back",
     .id = CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_GET,
     .payload = {{0x0C, 4, 11}},
     .reply = {{0x10, 4, 1}, {0x14, 4, 2}, {0x18, 4, 3}, {0x1C, 4, 4}}},
    {.name = "noise model 13 is past the table",
     .id = CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_SET,
     .payload = {{0x0C, 4, 13}},
     .result = -1},
    {.name = "distortion information of calibration type 2 from +0x10",
     .id = CISP_CMD_CH_DISTORTION_INFO_GET,
     .payload = {{0x0C, 4, 2}},
     .codes = {ic_cmd::DistortionInfoGet::code},
     .record = {{8, 4, 2}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // A negative second value checks that signed numbers pass unchanged. Only two values
           // are written, and the row expects 0 at 0x18, so what follows them must be cleared and
           // not left from before. The reply starts at 0x10 because the calibration type stays at
           // 0x0C.
           const int32_t values[2] = {1234567, -2};  // efl, radius
           ThroughPointer(r, kArgs, values);
         },
     .reply = {{0x10, 4, 1234567}, {0x14, 4, static_cast<uint32_t>(-2)}, {0x18, 4, 0}}},
    {.name = "distortion data of calibration type 1 into the message's three areas",
     .id = CISP_CMD_CH_DISTORTION_DATA_GET,
     .payload = {{0x0C, 4, 1}},
     .codes = {ic_cmd::DistortionDataGet::code},
     .record = {{8, 4, 1}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The argument points to a small record of pointers, one for each area of the message,
           // so there are two steps to a byte: the record first, then its area.
           sCICCmdDistortionData* areas = nullptr;
           std::memcpy(&areas, r + kArgs, sizeof areas);
           const uint32_t words[3] = {0x11, 0x22, 0x0300};
           // The three marks show which area each pointer names: calibration at 0x10, coefficients
           // at 0x878 and header at 0x6F8. The header lies between the other two in the message,
           // so an order assumed from the record's members would be wrong.
           std::memcpy(areas->calibration, &words[0], 4);
           std::memcpy(areas->coefficients, &words[1], 4);
           std::memcpy(areas->header, &words[2], 4);
         },
     .reply = {{0x10, 4, 0x11}, {0x878, 4, 0x22}, {0x6F8, 4, 0x0300}}},
    {.name = "distortion data without calibration fails, the areas cleared",
     .id = CISP_CMD_CH_DISTORTION_DATA_GET,
     .payload = {{0x0C, 4, 1}, {0x10, 4, 0xFFFFFFFF}, {0x6F8, 4, 7}, {0x878, 4, 0xFFFFFFFF}},
     .codes = {ic_cmd::DistortionDataGet::code},
     .reply = {{0x10, 4, 0}, {0x6F8, 4, 0}, {0x878, 4, 0}},
     .result = -1},
    {.name = "exposure control parameters: the first four words, the eighth and the tenth",
     .id = CISP_CMD_CH_AE_PARAM_GET,
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ControlParamGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The members are numbered 1 to 13 by position, so a reply value names its source. The
           // expected words are 1, 2, 3, 4, 8 and 10: the reply is a selection and not a copy of
           // the record's first six words.
           ThroughPointer(r, kArgs + 0, sAEControlParam{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
         },
     .reply =
         {{0x0C, 4, 1}, {0x10, 4, 2}, {0x14, 4, 3}, {0x18, 4, 4}, {0x1C, 4, 8}, {0x20, 4, 10}}},
    {.name = "the pre-flash word replaces the main flash record's first",
     .id = CISP_CMD_CH_AE_PREFLASH_PARAM_SET,
     .payload = {{0x0C, 4, 0x99}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::MainFlashParamsGet::code, ae_cmd::MainFlashParamsSet::code},
     .record = {{0, 4, 0x99}, {4, 4, 0x22}},
     .fill = {{0, 4, 0x11}, {4, 4, 0x22}},
     .judged = 1},
    // Manual exposure with exposure control off: the sensor first, then the exposure filter.
    {.name = "manual exposure reaches the sensor whole",
     .id = CISP_CMD_CH_AE_INTEGRATION_GAIN_SET,
     .payload = {{0x0C, 4, 10000},
                 {0x10, 2, 0x200},
                 {0x12, 2, 0x180},
                 {0x14, 2, 0x100},
                 {0x18, 4, 5},
                 {0x1C, 4, 0}},
     .codes = {ic_cmd::ConfigurationGet::code, ic_cmd::ManualExposureGainSet::code},
     // The proxy's record carries the digital gain ahead of the ISP gain.
     .record = {{0, 4, 10000}, {4, 2, 0x200}, {6, 2, 0x100}, {8, 2, 0x180}, {12, 4, 0}, {16, 4, 5}},
     .judged = 1},
    {.name = "manual exposure, then its time and total gain to the exposure filter",
     .id = CISP_CMD_CH_AE_INTEGRATION_GAIN_SET,
     .payload = {{0x0C, 4, 10000},
                 {0x10, 2, 0x200},
                 {0x12, 2, 0x180},
                 {0x14, 2, 0x100},
                 {0x18, 4, 5},
                 {0x1C, 4, 0}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::IntegrationTimeSet::code, ae_cmd::GainSet::code},
     .record = {{0, 2, 0x300}},  // ((0x200 x 0x180) >> 8) x 0x100 >> 8
     .judged = 1},
    {.name = "a manual frame rate above the configuration's fastest fails",
     .id = CISP_CMD_CH_AE_INTEGRATION_GAIN_SET,
     .payload = {{0x0C, 4, 10000}, {0x1C, 4, 61 << 8}},
     .codes = {ic_cmd::ConfigurationGet::code},
     .result = -1},
    // Exposure bracketing and metering, kept by the layer or asked of the exposure filter.
    {.name = "bracketing mode 5 with OIS bracketing 9 is kept",
     .id = CISP_CMD_CH_AE_BRACKETING_MODE_SET,
     .payload = {{0x0C, 2, 5}, {0x10, 4, 9}},
     .probe = eProbe::kExposure},
    {.name = "OIS bracketing mode 3 is not in the list",
     .id = CISP_CMD_CH_AE_BRACKETING_MODE_SET,
     .payload = {{0x0C, 2, 5}, {0x10, 4, 3}},
     .probe = eProbe::kExposure,
     .result = -1},
    {.name = "metering mode 2 of the exposure filter's control parameters",
     .id = CISP_CMD_ORVAK_CH_AE_METERING_MODE_GET,
     .payload = {{0x0C, 1, 0xEE}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ControlParamGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The remaining parameters are zero, so the 2 can only come from the metering mode. The
           // payload planted 0xEE at the reply's place, which must be replaced here.
           sAEControlParam control{};
           control.meteringMode = 2;
           ThroughPointer(r, kArgs, control);
         },
     .reply = {{0x0C, 1, 2}}},
    {.name = "metering mode 7 is not a mode: the byte is left as the host wrote it",
     .id = CISP_CMD_ORVAK_CH_AE_METERING_MODE_GET,
     .payload = {{0x0C, 1, 0xEE}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ControlParamGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           sAEControlParam control{};
           // Any value that is no known mode must not reach the host. The query still succeeds
           // with result 0, and the planted 0xEE staying in place is the only sign that the layer
           // dropped the 7.
           control.meteringMode = 7;
           ThroughPointer(r, kArgs, control);
         },
     .reply = {{0x0C, 1, 0xEE}}},
    {.name = "an integration table of two twelve-byte entries",
     .id = CISP_CMD_CH_AE_INTEGRATION_TABLE_SET,
     .payload = {{0x0C, 4, 4},
                 {0x10, 2, 2},
                 {0x12, 1, 1},
                 {0x14, 8, 1'000'000},
                 {0x1C, 4, 0x100},
                 {0x20, 8, 8'000'000},
                 {0x28, 4, 0x400}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ExpGainTableSet::code},
     .record = {{0, 4, 4}, {4, 2, 2}, {6, 1, 1}, {8, 8, 1'000'000}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint64_t>(r, {8}); }},
    {.name = "the exposure filter's integration table, entry by entry",
     .id = CISP_CMD_CH_AE_INTEGRATION_TABLE_GET,
     .payload = {{0x0C, 4, 4}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::ExpGainTableGet::code},
     .record = {{0, 4, 4}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Count and the byte behind it lie in the record itself, at arguments 4 and 6, while
           // the entries go through the pointer at 8. The table type at argument 0 is the
           // request's own and is left as it was, because the row judges it.
           const uint16_t count = 2;
           std::memcpy(r + kArgs + 4, &count, sizeof count);
           r[kArgs + 6] = 1;
           // Two entries with different members show the spacing in the message: the second begins
           // at 0x20, twelve bytes after the first at 0x14, with eight bytes of exposure and four
           // of gain. The reply has to be written entry by entry wherever the native entry is
           // padded to a larger size.
           const sCAEExpGainEntry entries[2] = {{.exposure = 1'000'000, .gain = 0x100},
                                                {.exposure = 8'000'000, .gain = 0x400}};
           ThroughPointer(r, kArgs + 8, entries);
         },
     .reply = {{0x10, 2, 2},
               {0x12, 1, 1},
               {0x14, 8, 1'000'000},
               {0x1C, 4, 0x100},
               {0x20, 8, 8'000'000},
               {0x28, 4, 0x400}}},
    {.name = "an integration table of type 9 is refused",
     .id = CISP_CMD_CH_AE_INTEGRATION_TABLE_SET,
     .payload = {{0x0C, 4, 9}},
     .probe = eProbe::kExposure,
     .result = -1},
    {.name = "an integration table of 17 entries is refused",
     .id = CISP_CMD_CH_AE_INTEGRATION_TABLE_SET,
     .payload = {{0x0C, 4, 4}, {0x10, 2, 17}},
     .probe = eProbe::kExposure,
     .result = -1},
    {.name = "pixel clock 1 selected, then the configuration read again for the exposure",
     .id = CISP_CMD_CH_CAMERA_PIX_FREQ_SELECT,
     .payload = {{0x0C, 4, 1}},
     .codes = {ic_cmd::SensorPixFreqSet::code, ic_cmd::ConfigurationGet::code,
               ic_cmd::ConfigurationGet::code, ic_cmd::ConfigurationGet::code,
               ic_cmd::ConfigurationGet::code, ic_cmd::ConfigurationGet::code,
               ic_cmd::ConfigurationGet::code, ic_cmd::ConfigurationGet::code},
     .record = {{0, 4, 1}}},
    {.name = "the channel's pools reported, as many as the host asks, each by channel and kind",
     .id = CISP_CMD_CH_BUFFER_POOL_CONFIG_GET,
     .payload = {{0x0C, 4, 5}},
     .codes = {ic_cmd::HwInfoGet::code, ic_cmd::MetaDataSizeGet::code,
               ic_cmd::ConfigurationGet::code},
     .reply = {{0x0C, 4, 5},
               {0x10, 2, 0},
               {0x12, 2, 64 + 0},
               {0x14, 2, 64},
               {0x1C, 4, 0x100000},
               {0x20, 2, 1},
               {0x22, 2, 64 + 1},
               {0x30, 2, 2},
               {0x32, 2, 64 + 2},
               {0x40, 2, 3},
               {0x42, 2, 64 + 3},
               {0x50, 2, 5},
               {0x52, 2, 64 + 5},
               {0x62, 2, 0}}},
    {.name = "property 0x1100 written: the layer keeps it",
     .id = CISP_CMD_CH_PROPERTY_WRITE,
     .payload = {{0x0C, 4, 0x1100}, {0x10, 4, 0x21}}},
    {.name = "a register file past the register space writes nothing",
     .id = CISP_CMD_REG_FILE_LOAD,
     .payload = {{0x0C, 4, 1}, {0x10, 4, 0xDEAD}},
     .result = -1,
     .channel = 0x0200'0000},  // the word is the file's base here
    // Properties the layer keeps itself.
    {.name = "overlay property 0x6903 written",
     .id = CISP_CMD_CH_PROPERTY_WRITE,
     .payload = {{0x0C, 4, 0x6903}, {0x10, 4, 5}}},
    {.name = "overlay property 0x6903 read back",
     .id = CISP_CMD_CH_PROPERTY_READ,
     .payload = {{0x0C, 4, 0x6903}},
     .reply = {{0x10, 4, 5}}},
    {.name = "the static defect table: counted, then written into the message",
     .id = CISP_CMD_CH_SENSOR_STATIC_DPC_GET,
     .payload = {{0x0C, 4, 4}},
     .codes = {ic_cmd::SensorDefectTableGet::code, ic_cmd::SensorDefectTableGet::code},
     .record = {{0, 4, 4}},
     .answer =
         [](uint64_t type, uint8_t* r) {
           // The arguments are read as one command's type below, which is valid for that command's
           // record only. Another request is left unanswered and then shows up as a wrong code.
           if (type != ic_cmd::SensorDefectTableGet::code) {
             return;
           }
           // The layer asks twice. The first request has no room for data and learns the count,
           // the second brings the room. The result is 3 both times, so the two answers agree and
           // the room made from the first is enough for the second.
           auto& args = ArgumentsOf<ic_cmd::SensorDefectTableGet>(r);
           args.result = 3;
           // The null test keeps the counting request from writing. Entry i gets 10 + i and 20 +
           // i, so the three read 10 and 20, 11 and 21, 12 and 22. In the message they are 10
           // bytes apart, at 0x10, 0x1A and 0x24, and the last one's second value is expected at
           // 0x26.
           for (uint16_t i = 0; args.data != nullptr && i < 3; ++i) {
             args.data[i] = {
                 static_cast<uint16_t>(10 + i), static_cast<uint16_t>(20 + i), 0, {0xFF, 0xFF}};
           }
         },
     .reply = {{0x10, 2, 10}, {0x12, 2, 20}, {0x1A, 2, 11}, {0x24, 2, 12}, {0x26, 2, 22}},
     .judged = 1},
    {.name = "the time-of-flight frame sequences, handed over where the host wrote them",
     .id = CISP_CMD_CH_TOF_FRAME_SEQUENCE_SET,
     .payload = {{0x0C, 1, 2}, {0x0D, 1, 3}, {0x0E, 2, 10}},
     .codes = {ic_cmd::TofFrameSequenceSet::code},
     .record = {{0, 4, 0x000A0302}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint32_t>(r, {0}); }},
    // The generation's own exposure commands.
    {.name = "a dynamic scene metering's ten words in order",
     .id = CISP_CMD_ORVAK_CH_AE_DYNAMIC_SCENE_METERING_CONFIG_SET,
     .payload = {{0x0C, 4, 11}, {0x1C, 4, 15}, {0x30, 4, 20}},
     .probe = eProbe::kExposure,
     .codes = {DynamicSceneMeteringConfigSet::code},
     .record = {{0, 4, 11}, {16, 4, 15}, {36, 4, 20}}},
    {.id = CISP_CMD_ORVAK_CH_AE_DYNAMIC_SCENE_METERING_START,
     .probe = eProbe::kExposure,
     .codes = {DynamicSceneMeteringStart::code}},
    {.id = CISP_CMD_ORVAK_CH_AE_DYNAMIC_SCENE_METERING_STOP,
     .probe = eProbe::kExposure,
     .codes = {DynamicSceneMeteringStop::code}},
    {.id = CISP_CMD_ORVAK_CH_AE_WINDOW_WEIGHT_SET,
     .payload = {{0x0C, 8, 0x0807060504030201}},
     .probe = eProbe::kExposure,
     .codes = {WindowWeightSet::code},
     .record = {{0, 8, 0x0807060504030201}}},
    {.name = "a metering mode below four reaches the exposure filter",
     .id = CISP_CMD_ORVAK_CH_AE_METERING_MODE_SET,
     .payload = {{0x0C, 1, 3}},
     .probe = eProbe::kExposure,
     .codes = {MeteringModeSet::code},
     .record = {{0, 4, 3}}},
    {.name = "a flicker report: the status out of range reads as none, the white balance's too",
     .id = CISP_CMD_ORVAK_CH_AE_FLICKER_FREQ_SET,
     .payload = {{0x0C, 1, 5},
                 {0x0D, 1, 2},
                 {0x0E, 2, 2},
                 {0x10, 4, 100u << 16},
                 {0x14, 4, 120u << 16},
                 {0x18, 2, 3},
                 {0x1A, 2, 4},
                 {0x1C, 2, 5},
                 {0x1E, 2, 6},
                 {0x20, 4, 7},
                 {0x24, 4, 8},
                 {0x28, 4, 2}},
     .probe = eProbe::kExposure,
     .codes = {FlickerFreqSet::code},
     .record = {{0, 4, 0},
                {4, 2, 2},
                {8, 4, 100u << 16},
                {12, 4, 120u << 16},
                {16, 2, 3},
                {18, 2, 4},
                {20, 2, 5},
                {22, 2, 6},
                {24, 1, 1}}},
    {.name = "a flicker report of three frequencies is refused, whatever the white balance says",
     .id = CISP_CMD_ORVAK_CH_AE_FLICKER_FREQ_SET,
     .payload = {{0x0C, 1, 1}, {0x0E, 2, 3}},
     .probe = eProbe::kExposure,
     .result = -1},
    {.name = "the current flicker frequency, not the photometer's",
     .id = CISP_CMD_ORVAK_CH_AE_FLICKER_FREQ_UPDATE_CURRENT_SET,
     .payload = {{0x0C, 4, 50u << 16}},
     .probe = eProbe::kExposure,
     .codes = {FlickerFreqSet::code},
     .record = {{0, 4, 1}, {4, 2, 1}, {8, 4, 50u << 16}, {16, 2, 0}, {20, 2, 0}, {24, 1, 0}}},
    {.id = CISP_CMD_ORVAK_CH_AE_MAX_FRAMERATE_GAIN_LIMIT_SET,
     .payload = {{0x0C, 4, 0x400}},
     .probe = eProbe::kExposure,
     .codes = {MaxFrameRateGainLimitSet::code},
     .record = {{0, 4, 0x400}}},
    {.id = CISP_CMD_ORVAK_CH_AE_MAX_FRAMERATE_GAIN_LIMIT_GET,
     .probe = eProbe::kExposure,
     .codes = {MaxFrameRateGainLimitGet::code},
     .fill = {{0, 4, 0x321}},
     .reply = {{0x0C, 4, 0x321}}},
    {.id = CISP_CMD_ORVAK_CH_AE_TILES_MATRIX_METADATA_ENABLE,
     .payload = {{0x0C, 4, 1}},
     .probe = eProbe::kExposure,
     .codes = {TilesMatrixMetaDataEnable::code},
     .record = {{0, 4, 1}}},
    {.id = CISP_CMD_ORVAK_CH_AE_BINNING_GAIN_LUX_THRESHOLD_SET,
     .payload = {{0x0C, 4, 300}, {0x10, 4, 900}},
     .probe = eProbe::kExposure,
     .codes = {BinningGainLuxThresholdSet::code},
     .record = {{0, 4, 300}, {4, 4, 900}}},
    {.name = "pseudo-luma weights 1, 2, 1 become shares of 4096",
     .id = CISP_CMD_ORVAK_CH_AE_PSEUDO_Y_WEIGHT_SET,
     .payload = {{0x0C, 2, 1}, {0x0E, 2, 2}, {0x10, 2, 1}},
     .probe = eProbe::kExposure,
     .codes = {PseudoYWeightSet::code},
     .record = {{0, 2, 1024}, {2, 2, 2048}, {4, 2, 1024}}},
    {.name = "pseudo-luma weights that sum to nothing stay nothing",
     .id = CISP_CMD_ORVAK_CH_AE_PSEUDO_Y_WEIGHT_SET,
     .probe = eProbe::kExposure,
     .codes = {PseudoYWeightSet::code},
     .record = {{0, 2, 0}, {2, 2, 0}, {4, 2, 0}}},
    {.id = CISP_CMD_ORVAK_CH_AE_GAIN_CONVERGENCE_NORMALIZATION_SET,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kExposure,
     .codes = {GainConvergenceNormalizationSet::code},
     .record = {{0, 1, 1}}},
    {.id = CISP_CMD_ORVAK_CH_AE_GAIN_CONVERGENCE_NORMALIZATION_GET,
     .probe = eProbe::kExposure,
     .codes = {GainConvergenceNormalizationGet::code},
     .fill = {{0, 1, 1}},
     .reply = {{0x0C, 1, 1}}},
    // The face-weighted metering's twelve parameters, first and last, in place.
    {.name = "face-weighted metering parameters set",
     .id = CISP_CMD_ORVAK_CH_AE_FD_SCENE_METERING_CONFIG_SET,
     .payload = {{0x0C, 2, 184}, {0x0E, 2, 614}, {0x22, 2, 972}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::FDMeteringConfigSet::code},
     .record = {{0, 2, 184}, {2, 2, 614}, {22, 2, 972}}},
    {.name = "face-weighted metering parameters read back",
     .id = CISP_CMD_ORVAK_CH_AE_FD_SCENE_METERING_CONFIG_GET,
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::FDMeteringConfigGet::code},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The twelve parameters are 16-bit values behind one pointer. Index 0 must come back at
           // 0x0C and index 11 at 0x0C + 22 = 0x22, so the ends of the block are checked and the
           // ten between them are not.
           ThroughPointerAt(r, kArgs, 0, int16_t{225});
           ThroughPointerAt(r, kArgs, 11, int16_t{665});
         },
     .reply = {{0x0C, 2, 225}, {0x22, 2, 665}}},
    {.name = "tile weights: two by two, the bytes from the message",
     .id = CISP_CMD_ORVAK_CH_TILE_WEIGHT_SET,
     .payload = {{0x10, 4, 2}, {0x14, 4, 2}, {0x18, 4, 0x04030201}},
     .probe = eProbe::kExposure,
     .codes = {TileWeightsSet::code},
     .record = {{0, 4, 2}, {4, 4, 2}, {8, 4, 0x04030201}},
     .answer = [](uint64_t, uint8_t* r) { DerefPointers<uint32_t>(r, {8}); }},
    {.name = "tile weights that would pass the message are refused",
     .id = CISP_CMD_ORVAK_CH_TILE_WEIGHT_SET,
     .payload = {{0x10, 4, 0x100}, {0x14, 4, 0x100}},
     .probe = eProbe::kExposure,
     .result = -1},
    // The generation's own focus commands. These reach the focus filter that the image flow
    // holds for the channel.
    {.name = "focus position override",
     .id = CISP_CMD_ORVAK_CH_AF_FOCUS_POS_OVERRIDE_SET,
     .payload = {{0x0C, 2, 300}},
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kFocusPosOverrideSet},
     .record = {{0, 2, 300}}},
    {.name = "peak tracking enabled",
     .id = CISP_CMD_ORVAK_CH_AF_PEAK_TRACKING_ENABLE,
     .payload = {{0x0C, 4, 7}},
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kPeakTrackingEnable},
     .record = {{0, 1, 1}}},
    {.name = "peak tracking started, after the multi-camera switch is cleared",
     .id = CISP_CMD_ORVAK_CH_AF_PEAK_TRACKING_START,
     .payload = {{0x0C, 4, 5}, {0x10, 4, 6}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyWrite::code, af_orvak_cmd::kPeakTrackingStart},
     .record = {{0, 4, 5}, {4, 4, 6}},
     .judged = 1},
    {.name = "focus mode set",
     .id = CISP_CMD_ORVAK_CH_AF_FOCUS_MODE_SET,
     .payload = {{0x0C, 2, 3}},
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kFocusModeSet},
     .record = {{0, 2, 3}}},
    {.name = "focus mode read back",
     .id = CISP_CMD_ORVAK_CH_AF_FOCUS_MODE_GET,
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kFocusModeGet},
     .fill = {{0, 2, 7}},
     .reply = {{0x0C, 2, 7}}},
    {.name = "matrix mode configured",
     .id = CISP_CMD_ORVAK_CH_AF_MATRIX_MODE_CONFIG_SET,
     .payload = {{0x0C, 2, 0x1111}, {0x14, 2, 0x5555}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyRead::code, af_orvak_cmd::kMatrixModeConfigSet},
     .record = {{0, 2, 0x1111}, {8, 2, 0x5555}},
     .judged = 1},
    {.name = "matrix mode does nothing while hints are off",
     .id = CISP_CMD_ORVAK_CH_AF_MATRIX_MODE_CONFIG_SET,
     .payload = {{0x0C, 2, 0x1111}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyRead::code},
     .record = {{0, 4, 0x741}},
     .fill = {{4, 4, 1}}},
    {.name = "matrix mode configuration read back",
     .id = CISP_CMD_ORVAK_CH_AF_MATRIX_MODE_CONFIG_GET,
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kMatrixModeConfigGet},
     .fill = {{0, 2, 0x0A0A}, {8, 2, 0x0E0E}},
     .reply = {{0x0C, 2, 0x0A0A}, {0x14, 2, 0x0E0E}}},
    // The first candidate, the last score and the results, where the host's record keeps them.
    {.name = "matrix mode debug record laid out in the reply",
     .id = CISP_CMD_ORVAK_CH_AF_MATRIX_MODE_DEBUG_GET,
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kMatrixModeDebugGet},
     .fill = {{40, 2, 0x4321}, {44, 2, 0x0777}},
     .answer =
         [](uint64_t, uint8_t* r) {
           // The first candidate goes through the pointer at argument 0. The row's `fill` adds the
           // two results at 40 and 44 in the record itself after this answer has run.
           ThroughPointer(r, kArgs, uint32_t{77});
           // Index 319 is the last of 320 eight-byte scores. In the reply they start at 148, so
           // this one is at 148 + 2552 = 2700 and ends exactly at 2708, where the first result
           // follows. A score block of another length would push the results out of place.
           ThroughPointerAt(r, kArgs + 32, 319, uint64_t{0x1122334455667788});
         },
     .reply = {{0x0C, 4, 77},
               {148 + 319 * 8, 8, 0x1122334455667788},
               {2708, 2, 0x4321},
               {2712, 2, 0x0777}}},
    {.name = "the scan history: count, positions and scores laid out in the reply",
     .id = CISP_CMD_ORVAK_CH_AF_SCAN_HISTORY_GET,
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kScanHistoryGet},
     .answer =
         [](uint64_t, uint8_t* r) {
           // Count, positions and scores come through three pointers, with only the first position
           // and score written. The reply keeps a fixed room of 0x210 - 0x10 = 512 bytes for the
           // 16-bit positions, enough for 256, so the scores start at 0x210 even though the count
           // is 3.
           ThroughPointer(r, kArgs, uint32_t{3});
           ThroughPointer(r, kArgs + 8, uint16_t{0x155});
           ThroughPointer(r, kArgs + 16, uint32_t{0xC0FFEE});
         },
     .reply = {{0x0C, 4, 3}, {0x10, 2, 0x155}, {0x210, 4, 0xC0FFEE}}},
    {.name = "continuous focus: enable and kind; a kind beyond two is none",
     .id = CISP_CMD_ORVAK_CH_AF_CONTINUOUS_FOCUS_ENABLE,
     .payload = {{0x0C, 1, 1}, {0x0D, 1, 7}},
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kContinuousFocusEnable},
     .record = {{0, 1, 1}, {1, 1, 0}}},
    {.id = CISP_CMD_ORVAK_CH_AF_FOCUS_PIXELS_ENABLE,
     .payload = {{0x0C, 4, 5}},
     .probe = eProbe::kFocus,
     .codes = {af_orvak_cmd::kPDAFEnable},
     .record = {{0, 1, 1}}},
    {.name = "focus tracking starts at the phase-detection filter, which is not here",
     .id = CISP_CMD_ORVAK_CH_AF_FOCUS_TRACKING_ENABLE,
     .payload = {{0x0C, 1, 1}},
     .probe = eProbe::kFocus,
     .result = -1},
    // Last, as they move the detector's sizes: a window set and read back.
    {.name = "a face-detection window sizes the capture filter's detection window",
     .id = CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_SET,
     .payload = {{0x0C, 2, 100}, {0x0E, 2, 200}, {0x10, 2, 500}, {0x12, 2, 400}},
     .codes = {ic_cmd::ProcWindowSizeSet::code},
     .record = {{0, 4, 4}}},
    {.name = "the face-detection window read back in thousandths",
     .id = CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_GET,
     .reply = {{0x0C, 2, 100}, {0x0E, 2, 200}, {0x10, 2, 500}, {0x12, 2, 400}}},
    // The commands taken only while the channel streams, between its start and its stop.
    {.name = "channel 2 streams", .id = CISP_CMD_CH_START, .machineEvent = true},
    {.name = "an integration time while streaming",
     .id = CISP_CMD_CH_AE_INTEGRATION_TIME_SET,
     .payload = {{0x0C, 4, 10000}},
     .probe = eProbe::kExposure,
     .codes = {ae_cmd::IntegrationTimeSet::code},
     .record = {{0, 4, 10000}}},
    {.name = "a focus position while streaming: single camera, then the position",
     .id = CISP_CMD_CH_FOCUS_POSITION_SET,
     .payload = {{0x0C, 1, 3}, {0x10, 4, 300}},
     .probe = eProbe::kFocus,
     .codes = {af_cmd::PropertyWrite::code, af_cmd::ManualPositionSet::code},
     .record = {{0, 2, 3}, {4, 4, 300}},
     .judged = 1},
    {.name = "channel 2 stops", .id = CISP_CMD_CH_STOP, .machineEvent = true},
};

}  // namespace base_rows

/// Every row, in the order in which they run: a row may rely on the rows before it.
inline constexpr std::span<const sCase> BaseCases() { return base_rows::kRows; }

}  // namespace irisk::testing
