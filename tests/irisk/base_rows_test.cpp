// The base channel commands on the chip: the row image holds irisk's command controller with probe
// filters behind the real proxies. Every row goes over "IO" as the host sends it; the host judges
// the status and the reply bytes, the image what reached its probes (command, channel, arguments).

#include <cctype>
#include <map>
#include <string>

#include "irisk/abi/command_names.h"
#include "irisk/controller/tests/base_command_cases.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk::testing::BaseCases;
using irisk::testing::kMessageRoom;
using irisk::testing::sCase;

class IriskRows : public IriskImage {
 protected:
  IriskRows() : IriskImage("irisk_rows") {
    host_.Boot();
    chip_.RunUntil("the command controller to power on", [this] {
      channels_.DrainLogBuffer();
      return HasLogged("[ISP] CTRL READY");
    });
  }

  /// The image's verdict of each row, by its index, from the lines it logged.
  std::map<size_t, std::string> Verdicts() {
    channels_.DrainLogBuffer();
    std::map<size_t, std::string> verdicts;
    for (const std::string& line : Log()) {
      const size_t at = line.find("ROW ");
      if (at == std::string::npos || at + 4 >= line.size() || !std::isdigit(line[at + 4])) {
        continue;
      }
      size_t end = 0;
      const size_t index = std::stoul(line.substr(at + 4), &end);
      verdicts[index] = line.substr(at + 4 + end + 1);
    }
    return verdicts;
  }

  IriskCommands& commands_ = host_.commands;
};

TEST_F(IriskRows, EveryBaseRowRunsThroughTheControllerToItsProbesAndBack) {
  // Channels 0 to 3 started; their machines set them up after the answer.
  irisk::sCIspCmdStart start{};
  start.word = 0b1111 << 4 | 1;
  ASSERT_EQ(commands_.Send(irisk::CISP_CMD_START, start).header.status, irisk::kCIspCmdStatusDone);
  channels_.RunUntilQuiet();

  const std::span<const sCase> rows = BaseCases();
  for (size_t i = 0; i < rows.size(); ++i) {
    const sCase& row = rows[i];
    SCOPED_TRACE(fmt::format("row {}: {} {}", i, row.name, irisk::GetString_eCIspCmdID(row.id)));
    std::vector<uint8_t> message(kMessageRoom);
    irisk::sCIspCmdChHeader head{};
    head.header.id = static_cast<irisk::eCIspCmdID>(row.id);
    head.channel = row.channel;
    std::memcpy(message.data(), &head, sizeof head);
    irisk::testing::PutFields(message.data(), row.payload);
    const IriskCommands::Answer answer = commands_.Await(commands_.Post(message, kMessageRoom));
    EXPECT_EQ(answer.status, irisk::testing::HostStatus(row));
    ASSERT_EQ(answer.bytes.size(), kMessageRoom);
    irisk::testing::CVerdict verdict;
    irisk::testing::JudgeReply(row, answer.bytes.data(), verdict);
    EXPECT_TRUE(verdict.Passed()) << verdict.Text();
    channels_.DrainLogBuffer();  // the image's verdict of the row before, before its log fills
  }
  // The image closes a row when the next message comes.
  EXPECT_EQ(commands_.ConfigGet().header.status, irisk::kCIspCmdStatusDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);

  const std::map<size_t, std::string> verdicts = Verdicts();
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto found = verdicts.find(i);
    ASSERT_NE(found, verdicts.end()) << "no verdict for row " << i;
    EXPECT_EQ(found->second, "PASSED")
        << "row " << i << ": " << rows[i].name << " " << irisk::GetString_eCIspCmdID(rows[i].id);
  }
  EXPECT_TRUE(HasLogged(fmt::format("ROWS DONE {} 0", rows.size())));
}

}  // namespace
}  // namespace sim
