// The components' results as records for the host. Each listener's callback reads the newest value
// of its channel and lays it out as the host's record; the offsets are the host's.

#include <cstring>

#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

/// Moves `count` bytes from `from` at `source` to `to` at `target`.
struct Move {
  uint8_t target;
  uint8_t source;
  uint8_t count;
};

template <size_t kOut, size_t kIn, size_t kMoves>
void Lay(uint8_t (&out)[kOut], const uint8_t (&in)[kIn], const Move (&moves)[kMoves]) {
  for (const Move& move : moves) {
    std::memcpy(out + move.target, in + move.source, move.count);
  }
}

// Record 3, from the 120-byte activity record.
constexpr Move kActivityMoves[] = {
    {1, 12, 2},  {3, 14, 1},  {4, 8, 4},    {8, 15, 2},   {10, 17, 1},  {11, 19, 1},  {24, 24, 8},
    {32, 32, 4}, {36, 37, 2}, {38, 108, 1}, {39, 112, 1}, {40, 80, 16}, {56, 96, 8},  {64, 104, 4},
    {68, 40, 8}, {76, 48, 4}, {80, 56, 16}, {96, 52, 4},  {100, 39, 1}, {101, 72, 4},
};

// Record 4, from the 64-byte step-count record.
constexpr Move kStepMoves[] = {{1, 4, 2}, {4, 0, 4}, {28, 8, 8}, {37, 20, 2}, {40, 56, 4}};

template <typename T>
T At(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

template <typename T>
void Put(uint8_t* bytes, size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

}  // namespace

void VorpelKalpService::onActivity() {
  uint8_t value[120];
  activity_.readInto(value);
  sendActivity(value);
}

void VorpelKalpService::sendActivity(const uint8_t (&value)[120]) {
  uint8_t record[105] = {motion::kRecordActivity};
  Lay(record, value, kActivityMoves);
  VORPEL_LOG("onActivity: %08x", At<uint32_t>(value, 8));
  Put(record, 12, activitySequence++);
  Put(record, 16, Kalp_get_current_timestamp());
  sendRecord(Bytes(record, sizeof record));
  sentFlags |= kSentActivity;
}

void VorpelKalpService::onStepCount() {
  uint8_t value[64];
  stepCount_.readInto(value);
  sendStepCount(value);
}

void VorpelKalpService::sendStepCount(const uint8_t (&value)[64]) {
  uint8_t record[65] = {motion::kRecordStepCount};
  Lay(record, value, kStepMoves);
  VORPEL_LOG("onStepCount: %08x", At<uint32_t>(value, 0));
  std::memcpy(record + 8, stepContext_.floorsAndElevation, sizeof stepContext_.floorsAndElevation);
  Put(record, 24, stepSequence++);
  const uint32_t count19 = At<uint32_t>(value, 16);
  record[36] = count19 < 256 ? static_cast<uint8_t>(count19) : 0;
  const uint64_t since = At<uint64_t>(value, 32);
  Put(record, 44,
      since != 0 ? static_cast<uint32_t>(Kalp_get_current_timestamp() - since) : uint32_t{0});
  record[48] = stepContext_.floorState;
  Put(record, 49, stepContext_.elevationFlags);
  Put(record, 51, stepContext_.temperature);
  Put(record, 53, stepContext_.largestSpread);
  Put(record, 57, stepContext_.meanPressure);
  sendRecord(Bytes(record, sizeof record));
  sentFlags |= kSentStepCount;
}

void VorpelKalpService::onStepContext() {
  uint8_t value[32];
  stepHistory_.readInto(value);
  std::memcpy(stepContext_.floorsAndElevation, value, sizeof stepContext_.floorsAndElevation);
  stepContext_.floorState = value[20];
  stepContext_.elevationFlags = At<uint16_t>(value, 22);
  stepContext_.largestSpread = At<float>(value, 16);
  stepContext_.temperature = At<int16_t>(value, 24);
  stepContext_.meanPressure = At<float>(value, 28);
}

void VorpelKalpService::onOneByteState() {
  const auto value = oneByteState_.read<uint8_t>();
  if (value != lastState28) {
    lastState28 = value;
    sendOneByteState(value);
  }
}

void VorpelKalpService::sendOneByteState(uint8_t value) {
  const uint8_t record[8] = {motion::kRecordOneByteState, value};
  sendRecord(Bytes(record, sizeof record));
}

void VorpelKalpService::onOnBody() {
  uint8_t value[8];
  onBody_.readInto(value);
  sendOnBody(value);
}

void VorpelKalpService::sendOnBody(const uint8_t (&value)[8]) {
  const uint8_t record[8] = {motion::kRecordOnBody, value[0], value[4]};
  sendRecord(Bytes(record, sizeof record));
  sentFlags |= kSentOnBody;
}

void VorpelKalpService::sendStateRecord() {
  uint8_t record[48] = {motion::kRecordState};
  record[1] = stateRecord[1];
  std::memcpy(record + 2, stateRecord + 2, 4);
  std::memcpy(record + 8, stateRecord + 8, 32);
  std::memcpy(record + 40, stateRecord + 40, 4);
  std::memcpy(record + 44, stateRecord + 52, 4);
  sendRecord(Bytes(record, sizeof record));
}

void VorpelKalpService::onCompassCalibration() {
  uint8_t m[128];
  compassCalibration_.readInto(m);
  uint8_t record[77] = {motion::kRecordCompassCalibration, m[33], m[100], m[32], m[102]};
  // The centre is the fit's linear terms over its diagonal.
  for (size_t axis = 0; axis < 3; ++axis) {
    const float linear = At<float>(m, 84 + 4 * axis);
    const float diagonal = At<float>(m, 48 + 16 * axis);
    Put(record, 5 + 4 * axis, -linear / diagonal);
  }
  std::memcpy(record + 17, m + 48, 4);
  std::memcpy(record + 21, m + 64, 4);
  std::memcpy(record + 25, m + 80, 4);
  std::memcpy(record + 29, m + 36, 8);
  std::memcpy(record + 37, m + 44, 4);
  std::memcpy(record + 41, m + 0, 4);
  std::memcpy(record + 45, m + 12, 4);
  std::memcpy(record + 49, m + (m[33] == 2 ? 16 : 20), 4);
  std::memcpy(record + 53, m + 8, 4);
  std::memcpy(record + 57, m + 28, 4);
  std::memcpy(record + 61, m + 112, 16);
  sendRecord(Bytes(record, sizeof record));
}

void VorpelKalpService::onThreeWords() {
  const auto words = threeWords_.read<std::array<uint32_t, 3>>();
  const KalpBroadcast event{.kind = KalpBroadcast::kMotionValues, .data = Bytes::Of(words)};
  Kalp_service_broadcast_op261(event, KalpClient(entry()));
}

void VorpelKalpService::onActivityClass() {
  uint8_t value[80];
  activityClass_.readInto(value);
  sideband_.onActivityClass(value[12] != 0, At<uint32_t>(value, 8));
}

}  // namespace lumo::wistra
