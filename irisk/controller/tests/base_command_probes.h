// The native probes that the base rows reach, armed with a row's answers and judged by its
// expectations.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "irisk/controller/tests/base_command_cases.h"
#include "irisk/controller/tests/camera_control_fixture.h"

namespace irisk::testing {

static_assert(sMessage::kRoom == kMessageRoom);

/// The probe filters that the rows' commands reach.
struct sProbes {
  CScriptedCapture* capture;
  CProbeExposure* ae;
  CProbeWhiteBalance* awb;
  CProbeFocus* af;

  /// Clears what they heard and has each answer as the row says.
  void Arm(const sCase& row) const {
    capture->calls.clear();
    ae->calls.clear();
    awb->calls.clear();
    af->calls.clear();
    const sCase* armed = &row;
    capture->answer = [armed](uint64_t type, uint8_t* record) {
      AnswerAsTheRowSays(*armed, type, record);
    };
    // The algorithm filters hand their answer the arguments, which follow the record's head.
    const auto args = [armed](uint64_t type, uint8_t* arguments) {
      AnswerAsTheRowSays(*armed, type, arguments - kArgs);
    };
    ae->answer = awb->answer = af->answer = args;
  }
  void Disarm() const {
    capture->answer = nullptr;
    ae->answer = awb->answer = af->answer = nullptr;
  }

  /// Whether the row's algorithm probe has the row's channel started.
  bool Started(const sCase& row) const {
    return row.probe == eProbe::kExposure       ? ae->IsChannelStarted(row.channel)
           : row.probe == eProbe::kWhiteBalance ? awb->IsChannelStarted(row.channel)
                                                : af->IsChannelStarted(row.channel);
  }
};

/// Gives the rows' records to channels 2 and 3.
inline void CaseRecords(sDSCChannelInfo* channel2, sDSCChannelInfo* channel3,
                        const sProbes& probes) {
  CaseRecords(channel2, channel3, probes.capture, probes.ae, probes.awb, probes.af);
}

/// Judges what reached the row's probe and what the message holds after the answer.
inline void ExpectAtProbeAndInReply(const sCase& row, const sProbes& probes,
                                    const uint8_t* message) {
  std::vector<sHeard> heard;
  if (row.probe == eProbe::kCapture) {
    for (const sCaptureCall& call : probes.capture->calls) {
      const size_t at = std::min<size_t>(row.argsAt, call.record.size());
      heard.push_back({call.type, call.channel, call.record.data() + at, call.record.size() - at});
    }
  } else {
    const auto& calls = row.probe == eProbe::kExposure       ? probes.ae->calls
                        : row.probe == eProbe::kWhiteBalance ? probes.awb->calls
                                                             : probes.af->calls;
    for (const sFilterCall& call : calls) {
      heard.push_back({call.type, call.channel, call.args.data(), call.args.size()});
    }
  }
  CVerdict verdict;
  JudgeAtProbe(row, heard,
               row.started.has_value() ? std::optional<bool>(probes.Started(row)) : std::nullopt,
               verdict);
  JudgeReply(row, message, verdict);
  EXPECT_TRUE(verdict.Passed()) << verdict.Text();
}

}  // namespace irisk::testing
