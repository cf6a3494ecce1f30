/*
 * Exercises the command table against small probe layers. A Message holds a header over a
 * patterned payload, its Call hands pointers into that memory to Dispatch, and the layer's records
 * then tell which handler ran and which target was asked for. The tests pin the order of the
 * checks: whether the id has a row, whether the message or the reply room is long enough, whether
 * the target is present, and only then the handler. The last test chains two tables, so that an id
 * without a row in the upper one reaches the lower.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/controller/CCommandTable.h"
#include "vrm/core/CObject.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// A layer of three commands; it records what reached its handlers and which targets it was
/// asked for.
class CProbeLayer : public vrm::CObject {
 public:
  CProbeLayer() : CObject("PROBE", nullptr) { DbgLevelSet(vrm::kDebugLevelError); }

  /// Reads a word at +0x0C and answers it doubled at +0x10.
  int Double(const sCommandCall& call) {
    auto* words = &call.Message<sCIspCmdChHeader>() + 1;
    uint32_t value = 0;
    std::memcpy(&value, words, sizeof value);
    value *= 2;
    // The cast to bytes comes before the addition: plus 4 on the header pointer itself would move
    // four headers, 0x30 bytes, instead of reaching the word at 0x10.
    std::memcpy(reinterpret_cast<uint8_t*>(words) + 4, &value, sizeof value);
    ran.push_back(call.Id());
    return 0;
  }
  /// Refuses itself, as a handler does for a value out of range.
  int Fail(const sCommandCall& call) {
    // Recorded before the refusal, so ran shows that the handler was entered although the call
    // ends in -1.
    ran.push_back(call.Id());
    *call.status = kCIspCmdStatusNotAccepted;
    return -1;
  }
  int Capture(const sCommandCall& call) {
    ran.push_back(call.Id());
    return 0;
  }

  // Only the capture target can be present, switched by capturePresent; the focus row is therefore
  // refused even when its length passes. The question is noted before it is answered, which lets a
  // test prove that none was put.
  bool CommandTargetPresent(eCommandTarget target, const sCommandCall&) const {
    asked.push_back(target);
    return target == eCommandTarget::kCapture && capturePresent;
  }

  std::vector<uint32_t> ran;
  mutable std::vector<eCommandTarget> asked;
  bool capturePresent = true;
};

// After the handler stand the end of what the command reads and the end of what it writes, as
// offsets from the start of the message, then the target it needs. Double reads the word at 0x0C,
// so to 0x10, and writes the one at 0x10, so to 0x14. The Find check relies on the focus row
// staying at index 3.
constexpr sCommandRow<CProbeLayer> kRows[] = {
    {CISP_CMD_CH_ISO_PARAMS_SET, &CProbeLayer::Capture, 0x18, 0x18, eCommandTarget::kCapture},
    {CISP_CMD_CH_ISO_PARAMS_GET, &CProbeLayer::Double, 0x10, 0x14, eCommandTarget::kNone},
    {CISP_CMD_CH_AE_START, &CProbeLayer::Fail, 0x0C, 0x0C, eCommandTarget::kNone},
    {CISP_CMD_CH_FOCUS_LIMITS_SET, &CProbeLayer::Capture, 0x14, 0x0C, eCommandTarget::kFocus},
};
constexpr CCommandTable kTable{kRows};

/// A message in the host's memory: a pattern, then the header over it.
struct Message {
  // The pattern runs from 0xA0 to 0xDF over the 64 bytes, each value different and none zero, so a
  // stray write is likely to show. The length and room are only claims passed to the table; they
  // must stay within 0x40, the real size of the buffer.
  explicit Message(uint32_t id, uint32_t length, uint32_t room) : length(length), room(room) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(0xA0 + i);
    }
    auto& header = *reinterpret_cast<sCIspCmdChHeader*>(bytes.data());
    header.header.id = static_cast<eCIspCmdID>(id);
    header.header.status = 0;
    header.channel = 1;
    // Taken after the header is written, so Untouched also covers the id and the status inside the
    // header.
    before = bytes;
  }
  // The call points into this object, its room and its status, so the message must outlive the
  // dispatch.
  sCommandCall Call() {
    return {reinterpret_cast<sCIspCmdHeader*>(bytes.data()), length, &room, &status, false};
  }
  bool Untouched() const { return bytes == before && status == 0; }

  // A byte array has no alignment of its own, and the header is laid over it by a cast.
  alignas(8) std::array<uint8_t, 64> bytes;
  std::array<uint8_t, 64> before;
  uint32_t length;
  uint32_t room;
  uint32_t status = 0;
};

TEST(CommandTable, RunsTheRowOfTheIdAndPassesItsResult) {
  vrm::CNativeRig rig;
  CProbeLayer layer;
  // The payload ends at 0x10, inside the message, while the reply ends at 0x14 and fits only
  // thanks to the room of 0x20.
  Message message(CISP_CMD_CH_ISO_PARAMS_GET, 0x10, 0x20);
  const uint32_t value = 21;
  std::memcpy(&message.bytes[0x0C], &value, sizeof value);
  const sCommandResult answer = kTable.Dispatch(layer, message.Call());
  EXPECT_EQ(answer.outcome, eCommandOutcome::kRan);
  EXPECT_EQ(answer.result, 0);
  uint32_t reply = 0;
  std::memcpy(&reply, &message.bytes[0x10], sizeof reply);
  EXPECT_EQ(reply, 42u);
  EXPECT_TRUE(layer.asked.empty()) << "a row without a target asks for none";

  // The length equals the row's 0x0C exactly, which must pass: the limit is inclusive.
  Message failing(CISP_CMD_CH_AE_START, 0x0C, 0x0C);
  const sCommandResult failed = kTable.Dispatch(layer, failing.Call());
  EXPECT_EQ(failed.outcome, eCommandOutcome::kRan);
  EXPECT_EQ(failed.result, -1);
  EXPECT_EQ(failing.status, kCIspCmdStatusNotAccepted) << "the handler's own status stays";
  EXPECT_EQ(layer.ran, (std::vector<uint32_t>{CISP_CMD_CH_ISO_PARAMS_GET, CISP_CMD_CH_AE_START}));
}

TEST(CommandTable, AnIdWithoutARowIsNotThisLayers) {
  vrm::CNativeRig rig;
  CProbeLayer layer;
  // Before the first row, between rows, past the last, and an id that is in no list.
  for (uint32_t id : {uint32_t{CISP_CMD_CH_ISO_PARAMS_SET} - 1, uint32_t{CISP_CMD_CH_AE_STOP},
                      uint32_t{CISP_CMD_ORVAK_CH_RAW_PDP_ENABLE}, 0x0022u}) {
    // Both sizes cover the whole buffer, so a refusal here cannot come from the length check.
    Message message(id, 0x40, 0x40);
    const sCommandResult answer = kTable.Dispatch(layer, message.Call());
    EXPECT_EQ(answer.outcome, eCommandOutcome::kNotInLayer) << std::hex << id;
    EXPECT_EQ(answer.result, -1);
    EXPECT_TRUE(message.Untouched());
  }
  EXPECT_TRUE(layer.ran.empty());
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "") << "passing a command on is no error";
  EXPECT_EQ(kTable.Rows().size(), std::size(kRows));
  // Compares addresses: Find must give the row in kRows itself, not a copy.
  EXPECT_EQ(kTable.Find(CISP_CMD_CH_FOCUS_LIMITS_SET), &kRows[3]);
}

// The host's memory holds the larger of the message and the reply room; a command may use any of
// it, but nothing beyond.
TEST(CommandTable, RefusesWhatWouldPassBothTheMessageAndTheRoom) {
  vrm::CNativeRig rig;
  // The larger of length and room must reach the larger of the row's two ends. With 0x13 for both,
  // the payload's 0x10 fits but the reply's 0x14 does not, so the command is refused whole.
  const struct {
    const char* what;
    uint32_t id;
    uint32_t length;
    uint32_t room;
    bool runs;
  } cases[] = {
      // CISP_CMD_CH_ISO_PARAMS_GET reads to 0x10 and writes to 0x14.
      {"both inside the message", CISP_CMD_CH_ISO_PARAMS_GET, 0x14, 0x0C, true},
      {"both inside the room", CISP_CMD_CH_ISO_PARAMS_GET, 0x0C, 0x14, true},
      {"payload in the message, reply in the room", CISP_CMD_CH_ISO_PARAMS_GET, 0x10, 0x14, true},
      {"reply one byte past both", CISP_CMD_CH_ISO_PARAMS_GET, 0x13, 0x13, false},
      {"payload past both", CISP_CMD_CH_ISO_PARAMS_GET, 0x0C, 0x0C, false},
      {"no room and a short message", CISP_CMD_CH_ISO_PARAMS_GET, 0x08, 0, false},
      // CISP_CMD_CH_FOCUS_LIMITS_SET reads to 0x14 and answers only in its header.
      {"payload to the end of the room", CISP_CMD_CH_FOCUS_LIMITS_SET, 0x0C, 0x14, true},
      {"payload past both, reply inside", CISP_CMD_CH_FOCUS_LIMITS_SET, 0x10, 0x0C, false},
  };
  for (const auto& c : cases) {
    // A fresh layer for each case, or the handlers run by earlier cases would spoil the checks for
    // empty records.
    CProbeLayer layer;
    Message message(c.id, c.length, c.room);
    const sCommandResult answer = kTable.Dispatch(layer, message.Call());
    const std::string log = vrm::CNativeRig::LogTake();
    if (c.runs) {
      // The focus row then meets its missing target, which is the next check.
      EXPECT_NE(answer.outcome, eCommandOutcome::kTooLong) << c.what;
    } else {
      EXPECT_EQ(answer.outcome, eCommandOutcome::kTooLong) << c.what;
      EXPECT_EQ(answer.result, -1) << c.what;
      EXPECT_TRUE(message.Untouched()) << c.what;
      EXPECT_TRUE(layer.ran.empty()) << c.what;
      EXPECT_TRUE(layer.asked.empty()) << c.what << ": refused before the target is sought";
      EXPECT_NE(log.find("ERR: "), std::string::npos) << c.what;
      EXPECT_NE(log.find("[PROBE] CMD = "), std::string::npos) << log;
    }
  }
}

TEST(CommandTable, RefusesACommandWhoseTargetIsMissing) {
  vrm::CNativeRig rig;
  CProbeLayer layer;
  layer.capturePresent = false;
  for (uint32_t id :
       {uint32_t{CISP_CMD_CH_ISO_PARAMS_SET}, uint32_t{CISP_CMD_CH_FOCUS_LIMITS_SET}}) {
    // 0x18 is enough for both rows, which leaves the missing target as the only ground for
    // refusal.
    Message message(id, 0x18, 0x18);
    const sCommandResult answer = kTable.Dispatch(layer, message.Call());
    EXPECT_EQ(answer.outcome, eCommandOutcome::kNoTarget) << std::hex << id;
    EXPECT_EQ(answer.result, -1);
    EXPECT_TRUE(message.Untouched());
  }
  EXPECT_TRUE(layer.ran.empty());
  EXPECT_EQ(layer.asked, (std::vector{eCommandTarget::kCapture, eCommandTarget::kFocus}));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("[CISP_CMD_CH_ISO_PARAMS_SET]: no capture filter"), std::string::npos) << log;
  EXPECT_NE(log.find("[CISP_CMD_CH_FOCUS_LIMITS_SET]: no focus filter"), std::string::npos) << log;

  // The same layer now accepts the command, so the refusal depended on the target at the time of
  // the call and left nothing behind.
  layer.capturePresent = true;
  Message message(CISP_CMD_CH_ISO_PARAMS_SET, 0x18, 0x18);
  EXPECT_EQ(kTable.Dispatch(layer, message.Call()).outcome, eCommandOutcome::kRan);
  EXPECT_EQ(layer.ran, std::vector<uint32_t>{CISP_CMD_CH_ISO_PARAMS_SET});
}

TEST(CommandTable, RefusalsAreSilentBelowTheErrorLevel) {
  vrm::CNativeRig rig;
  CProbeLayer layer;
  layer.DbgLevelSet(vrm::kDebugLevelError - 1);
  layer.capturePresent = false;
  Message shortMessage(CISP_CMD_CH_ISO_PARAMS_GET, 0x0C, 0x0C);
  Message noTarget(CISP_CMD_CH_ISO_PARAMS_SET, 0x18, 0x18);
  EXPECT_EQ(kTable.Dispatch(layer, shortMessage.Call()).outcome, eCommandOutcome::kTooLong);
  EXPECT_EQ(kTable.Dispatch(layer, noTarget.Call()).outcome, eCommandOutcome::kNoTarget);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
}

/// A layer above the probe, as the generation layers stand over the base: it answers one command
/// itself, one through a handler of the layer below, and passes the rest down.
class CUpperLayer : public CProbeLayer {
 public:
  // The extra bit marks the id as answered by this layer's own handler, since both layers record
  // into the same list.
  int Stop(const sCommandCall& call) {
    ran.push_back(call.Id() | 0x10000);
    return 0;
  }
  int ChannelCommand(const sCommandCall& call);
};

// Double is inherited, and its pointer converts to a member pointer of the upper layer. Its id
// also has a row in kRows, but this table is asked first.
constexpr sCommandRow<CUpperLayer> kUpperRows[] = {
    {CISP_CMD_CH_ISO_PARAMS_GET, &CUpperLayer::Double, 0x10, 0x14, eCommandTarget::kNone},
    {CISP_CMD_CH_AE_STOP, &CUpperLayer::Stop, 0x0C, 0x0C, eCommandTarget::kNone},
};
constexpr CCommandTable kUpperTable{kUpperRows};

int CUpperLayer::ChannelCommand(const sCommandCall& call) {
  const sCommandResult answer = kUpperTable.Dispatch(*this, call);
  // Only a missing row passes the command down. A refusal, or a handler's own -1, is final here;
  // testing the result instead of the outcome would offer such a command to the lower table as
  // well.
  if (answer.outcome == eCommandOutcome::kNotInLayer) {
    return kTable.Dispatch(*this, call).result;
  }
  return answer.result;
}

TEST(CommandTable, LayersAnswerTheirOwnRowsAndPassTheRestDown) {
  vrm::CNativeRig rig;
  CUpperLayer layer;
  for (uint32_t id : {uint32_t{CISP_CMD_CH_AE_STOP}, uint32_t{CISP_CMD_CH_ISO_PARAMS_GET},
                      uint32_t{CISP_CMD_CH_AE_START}, uint32_t{CISP_CMD_CH_ISO_PARAMS_SET}}) {
    Message message(id, 0x18, 0x18);
    layer.ChannelCommand(message.Call());
  }
  // The id of Double appears once, so a command answered above is not run again below.
  EXPECT_EQ(layer.ran,
            (std::vector<uint32_t>{CISP_CMD_CH_AE_STOP | 0x10000, CISP_CMD_CH_ISO_PARAMS_GET,
                                   CISP_CMD_CH_AE_START, CISP_CMD_CH_ISO_PARAMS_SET}));
}

}  // namespace
}  // namespace irisk
