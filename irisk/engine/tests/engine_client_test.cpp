// The engine client against a recording stand-in for the engine server: the sections a source
// occupies per request, the requests it submits alone, in groups and for operations, its dump,
// and the completions it hands to the callbacks registered per interrupt source.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspOperationWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "vrm/abi/bundle.h"
#include "vrm/debug/CBundle.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// Hands out connections and group ids as the server does, and keeps what it is sent.
class CServerDouble final : public CIspEngineServer {
 public:
  static constexpr uint32_t kGroupIndex = 5;

  // Takes the place of the global server instance, so it has to exist before a client is
  // constructed and opens its connection.
  CServerDouble() : CIspEngineServer("ServerDouble", nullptr, 46, 2, 1, 0) {
    pGlobalInstance = this;
  }
  ~CServerDouble() override { pGlobalInstance = nullptr; }

  // A connection id is an index into connections. Entries are not removed on deletion, so a
  // deleted id is not handed out again, and a request beyond kEngineConnectionCount gets -1. Of
  // the two callbacks only the interrupt one is kept.
  int32_t CreateUserConnection(void* user, EngineCompletionCallback,
                               EngineInterruptCallback interrupt) override {
    if (connections.size() == kEngineConnectionCount) {
      return -1;
    }
    connections.push_back({user, interrupt});
    return static_cast<int32_t>(connections.size() - 1);
  }
  void DeleteUserConnection(int32_t connection) override { deleted.push_back(connection); }
  int SendUserRequest(const _sISPEngineUserRequestCmd& request) override {
    requests.push_back(request);
    return 0;
  }
  // The index goes in bits 16 and up, the member count in bits 8 to 15 and `first` in bits 0 to 7:
  // three members with first 0 give 0x00050300.
  uint32_t AllocateGroupId(uint32_t members, uint32_t first) override {
    return kGroupIndex << 16 | (members & 0xFF) << 8 | (first & 0xFF);
  }
  void FreeGroupId(uint32_t) override {}
  void SendRegisterBankUpdate(const uint8_t*, uint32_t, const uint8_t*) override {}
  void SetSectionVirtualization(uint32_t, uint32_t) override {}
  bool CheckSectionVirtualized(uint32_t) override { return false; }

  /// What the execution loop does when the request's source is done.
  void Complete(const _sISPEngineUserRequestCmd& request, uint32_t interrupt, uint32_t status) {
    // The request's own connection id finds the user, and its index and user value go back
    // unchanged. The id must be one that CreateUserConnection handed out, as it is used directly
    // as an index.
    const sConnection& c = connections[request.connectionId];
    c.interrupt(c.user, eHemrikInterruptSource{interrupt}, status, request.requestIndex,
                request.userValue);
  }

  struct sConnection {
    void* user;
    EngineInterruptCallback interrupt;
  };
  std::vector<sConnection> connections;
  std::vector<int32_t> deleted;
  std::vector<_sISPEngineUserRequestCmd> requests;
};

class EngineClient : public testing::Test {
 protected:
  static constexpr uint32_t kRequests = 2;

  // Register configurations come first because the shared request images and the client draw on
  // them: one default shadow, kRequests = 2 images and one of the client's own make 4. The server
  // double is a member, so it is already installed when this body runs.
  EngineClient() {
    // Room for the default shadow, the request images and the client's own.
    CIspHWRegConfigWexa::Init(kRequests + 2, kRequests + 2);
    CIspEngineClientWexa::InitShared(kRequests);
    client_ = new CIspEngineClientWexa("Flow", nullptr, 2, CIspEngineClientWexa::kOwnRegConfig);
  }
  // Reverse of the constructor. The client is a raw pointer so that it can go before the shared
  // state, while the members, server_ among them, are still alive.
  ~EngineClient() override {
    delete client_;
    CIspEngineClientWexa::DestroyShared();
    CIspHWRegConfigWexa::Destroy();
  }

  // Submits the source and returns the section list of the request that was sent, discarding
  // requests recorded earlier. EXPECT is used since ASSERT needs a function returning void; at(0)
  // throws if nothing was sent. Submitting leaves the configured destinations in place, so a test
  // can call this repeatedly.
  std::vector<uint32_t> Sections(uint32_t source, uint32_t request = 0) {
    server_.requests.clear();
    EXPECT_EQ(
        client_->SourceGo(eDataSource{source}, request, client_->NoManagerIndex(), 0, 0, 0, false),
        0);
    const _sISPEngineUserRequestCmd& sent = server_.requests.at(0);
    return {sent.sections, sent.sections + sent.sectionCount};
  }

  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  CServerDouble server_;
  CIspEngineClientWexa* client_ = nullptr;
};

TEST_F(EngineClient, AFreshRequestListsEachSourcesOwnSections) {
  EXPECT_EQ(Sections(10), (std::vector<uint32_t>{16, 17}));
  EXPECT_EQ(Sections(12), std::vector<uint32_t>{});
  EXPECT_EQ(Sections(0), std::vector<uint32_t>{1});
  EXPECT_EQ(Sections(9), std::vector<uint32_t>{15});
  EXPECT_EQ(Sections(11), (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(Sections(33), std::vector<uint32_t>{36});
  EXPECT_EQ(Sections(35), std::vector<uint32_t>{52});
}

TEST_F(EngineClient, DestinationsAddTheirSectionsUntilTheSourceIsReset) {
  client_->DataDestinationConfig(eDataSource{2}, eDataDestination{574}, 1);
  EXPECT_EQ(Sections(2, 1), (std::vector<uint32_t>{5, 39, 40, 41, 42}));
  EXPECT_EQ(Sections(2, 0), std::vector<uint32_t>{5});  // another request is untouched
  // Added to the destination already there, not put in its place; section 18 appears between 5 and
  // 39 because the list is in ascending order.
  client_->DataDestinationConfig(eDataSource{2}, eDataDestination{546}, 1);
  EXPECT_EQ(Sections(2, 1), (std::vector<uint32_t>{5, 18, 39, 40, 41, 42}));
  client_->DataDestinationConfig(eDataSource{2}, kDataDestinationNone, 1);
  EXPECT_EQ(Sections(2, 1), std::vector<uint32_t>{5});

  // Each row gives the whole expected list, with source 2's own section 5 included. Section 4 of
  // destination 541 sorts before it, and the last three rows are destinations that add no section.
  const struct {
    uint32_t destination;
    std::vector<uint32_t> sections;
  } kRows[] = {
      {541, {4, 5}},
      {545, {5, 23}},
      {551, {5, 51}},
      {559, {5, 49}},
      {563, {5, 27}},
      {567, {5, 32}},
      {568, {5, 53, 54, 55, 56}},
      {573, {5, 37}},
      {575, {5, 52}},
      {556, {5}},
      {4, {5}},
      {256, {5}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.destination);
    client_->DataDestinationConfig(eDataSource{2}, eDataDestination{row.destination}, 1);
    EXPECT_EQ(Sections(2, 1), row.sections);
    client_->DataDestinationConfig(eDataSource{2}, kDataDestinationNone, 1);
  }
}

TEST_F(EngineClient, ARequestCarriesItsShadowItsManagerAndItsQueues) {
  uint32_t managerIndex = client_->ManagerIndexPool().IndexOf(client_->ManagerIndexPool().Get());
  // Of the two queue arguments, the one right after the user value, 1 here, becomes the second
  // queue selector, and the next one, 0, the first.
  ASSERT_EQ(client_->SourceGo(eDataSource{20}, 1, managerIndex, 77, 1, 0, false), 0);
  ASSERT_EQ(client_->SourceGo(eDataSource{20}, 0, client_->NoManagerIndex(), 78, 0, 0, false), 0);
  ASSERT_EQ(server_.requests.size(), 2u);
  const _sISPEngineUserRequestCmd& first = server_.requests[0];
  EXPECT_EQ(first.connectionId, client_->ConnectionId());
  EXPECT_EQ(first.requestIndex, 1u);
  EXPECT_EQ(first.userValue, 77u);
  EXPECT_EQ(first.secondQueueSelector, 1u);
  EXPECT_EQ(first.firstQueueSelector, 0u);
  EXPECT_EQ(first.groupId, kNoGroup);
  EXPECT_EQ(first.regConfig, CIspEngineClientWexa::RequestConfig(1));
  EXPECT_EQ(first.dmaManager, client_->Manager(managerIndex));
  EXPECT_EQ(first.dataSource, 20u);
  EXPECT_EQ(first.submitted, 1u);
  EXPECT_EQ(first.cmpnDmaCount, 0u);
  EXPECT_EQ(first.sectionCount, 1u);
  EXPECT_EQ(first.sections[0], 48);
  EXPECT_EQ(server_.requests[1].dmaManager, nullptr);
  EXPECT_EQ(client_->ManagerCount(), 10u);
  ASSERT_NE(client_->RegConfigGet(), nullptr);
  // The client's own configuration is named with index 9, the last of ten; managers are named with
  // their own index, as Flow_Reg3 is.
  EXPECT_STREQ(client_->RegConfigGet()->Name(), "Flow_Reg9");
  EXPECT_STREQ(client_->Manager(3)->Name(), "Flow_Reg3");
}

TEST_F(EngineClient, AGroupGoesOutBackToBackWithItsMembersNumbered) {
  const eDataSource sources[] = {eDataSource{0}, eDataSource{22}, eDataSource{14}};
  const uint32_t requests[] = {0, 1, 1};
  const uint32_t none = client_->NoManagerIndex();
  const uint32_t managers[] = {none, none, none};
  const uint32_t values[] = {10, 11, 12};
  // The last two arguments are the member count, 3, and one queue selector, which ends up in both
  // the first and the second selector of each member.
  ASSERT_EQ(client_->SourceGoGroup(sources, requests, managers, values, 3, 1), 0);
  ASSERT_EQ(server_.requests.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const _sISPEngineUserRequestCmd& member = server_.requests[i];
    EXPECT_EQ(member.groupId, 0x00050300u + i);
    EXPECT_EQ(member.groupId >> 8 & 0xFF, 3u);  // the member count
    EXPECT_EQ(member.firstQueueSelector, 1u);
    EXPECT_EQ(member.secondQueueSelector, 1u);
    EXPECT_EQ(member.requestIndex, requests[i]);
    EXPECT_EQ(member.userValue, 10 + i);
    EXPECT_EQ(member.dataSource, sources[i]);
  }
}

class COperationDouble final : public CIspOperationWexa {
 public:
  // An operation names its own source and sections, here source 18 with the one section 46, so no
  // destinations need configuring.
  COperationDouble() : CIspOperationWexa("ResKey", nullptr, memory_, sizeof(memory_)) {
    dataSource_ = 18;
    sectionCount_ = 1;
    sections_[0] = 46;
  }
  void PrepareHook() override {}
  void PrepareDMANew(CISPLogicalDMAManagerWexa*, _sBufferInfo**, uint32_t, bool) override {}
  uint32_t PrepareDMANewSupport() override { return 0; }

 private:
  uint8_t memory_[512] = {};
};

TEST_F(EngineClient, AnOperationIsItsOwnConfigurationWithItsOwnSections) {
  COperationDouble operation;
  ASSERT_EQ(
      client_->StartAnOperatoin(&operation, client_->NoManagerIndex(), 5, 0x1234, 0, 1, false), 0);
  ASSERT_EQ(server_.requests.size(), 1u);
  const _sISPEngineUserRequestCmd& sent = server_.requests[0];
  // No request image is involved, so the index is kNoRequestIndex, and the configuration sent is a
  // pointer to the operation itself: the operation has to live as long as the request is in use.
  EXPECT_EQ(sent.requestIndex, kNoRequestIndex);
  EXPECT_EQ(sent.groupId, kNoGroup);
  EXPECT_EQ(sent.regConfig, &operation);
  EXPECT_EQ(sent.readBackArgument, 0x1234u);
  EXPECT_EQ(sent.dataSource, 18u);
  EXPECT_EQ(sent.firstQueueSelector, 1u);
  ASSERT_EQ(sent.sectionCount, 1u);
  EXPECT_EQ(sent.sections[0], 46);
}

// Writes source:status:request:value, so 68:4:1:9 is source 68, status 4, request 1 and user value
// 9. userData must point to a vector of strings, as the cast is unchecked.
int Record(void* userData, uint32_t status, eHemrikInterruptSource source, uint32_t request,
           uint32_t value) {
  static_cast<std::vector<std::string>*>(userData)->push_back(
      std::to_string(source) + ":" + std::to_string(status) + ":" + std::to_string(request) + ":" +
      std::to_string(value));
  return 0;
}

int RecordOrder(void* userData, uint32_t, eHemrikInterruptSource, uint32_t, uint32_t value) {
  static_cast<std::vector<uint32_t>*>(userData)->push_back(value);
  return 0;
}

TEST_F(EngineClient, CompletionsReachTheSourcesCallbacksNewestFirstWhileEnabled) {
  std::vector<std::string> first, second;
  const eHemrikInterruptSource source{68};
  client_->InterruptRegister(source, Record, &first);
  client_->InterruptRegister(source, Record, &second);
  std::vector<uint32_t> order;
  const eHemrikInterruptSource five{5};
  client_->InterruptRegister(five, RecordOrder, &order);
  // This callback ignores all but its data pointer and records 2, whereas RecordOrder records the
  // dispatched value, 1. The later registration runs first, hence 2 before 1.
  client_->InterruptRegister(
      five,
      [](void* data, uint32_t, eHemrikInterruptSource, uint32_t, uint32_t) {
        static_cast<std::vector<uint32_t>*>(data)->push_back(2);
        return 0;
      },
      &order);
  client_->Unmask(five);
  client_->Dispatch(five, 1, 0, 1);
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 1}));
  std::vector<std::string> other;
  client_->InterruptRegister(eHemrikInterruptSource{67}, Record, &other);
  client_->SourceGo(eDataSource{24}, 1, client_->NoManagerIndex(), 9, 0, 0, false);
  const _sISPEngineUserRequestCmd request = server_.requests.at(0);

  server_.Complete(request, 68, 0x4);  // enable count 0: nobody hears
  EXPECT_TRUE(first.empty());
  client_->Unmask(source);
  server_.Complete(request, 68, 0x4);
  EXPECT_EQ(first, std::vector<std::string>{"68:4:1:9"});
  EXPECT_EQ(second, first);
  EXPECT_TRUE(other.empty());
  // One Mask undoes the one Unmask and takes the enable count back to 0; the callbacks stay
  // registered but hear nothing.
  client_->Mask(source);
  server_.Complete(request, 68, 0x4);
  EXPECT_EQ(first.size(), 1u);
}

TEST_F(EngineClient, SixteenCallbacksASourceAndAFreedIdComesBack) {
  std::vector<std::string> calls;
  const eHemrikInterruptSource source{67};
  std::vector<uint32_t> ids;
  for (uint32_t n = 0; n < 16; ++n) {
    ids.push_back(client_->InterruptRegister(source, Record, &calls));
    // An id is source * 256 + slot + 1: for source 67 the ids run from 17153 to 17168. The added 1
    // keeps 0 free as the answer when no slot is left.
    EXPECT_EQ(ids.back(), 67 * 256 + n + 1);
  }
  EXPECT_EQ(client_->InterruptRegister(source, Record, &calls), 0u);
  // This would be slot 39 of source 67, beyond its sixteen, so no slot is freed and the next
  // registration still gets 0.
  client_->InterruptUnregister(67 * 256 + 40);  // not an id of the source: nothing changes
  EXPECT_EQ(client_->InterruptRegister(source, Record, &calls), 0u);
  client_->InterruptUnregister(ids[6]);
  EXPECT_EQ(client_->InterruptRegister(source, Record, &calls), ids[6]);
  client_->Unmask(source);
  client_->Dispatch(source, 1, 0, 0);
  EXPECT_EQ(calls.size(), 16u);
}

TEST_F(EngineClient, AClientWithoutAConnectionSubmitsNothing) {
  std::vector<CIspEngineClientWexa*> more;
  for (uint32_t n = 1; n < kEngineConnectionCount; ++n) {
    more.push_back(new CIspEngineClientWexa("More", nullptr, 0, 0));
  }
  // Drops the log text collected so far, so that the message found below comes from the spare
  // client.
  vrm::CNativeRig::LogTake();
  CIspEngineClientWexa spare("Spare", nullptr, 0, 0);
  EXPECT_EQ(spare.ConnectionId(), -1);
  EXPECT_EQ(spare.RegConfigGet(), nullptr);
  server_.requests.clear();
  EXPECT_EQ(spare.SourceGo(eDataSource{3}, 0, spare.NoManagerIndex(), 0, 0, 0, false), -1);
  EXPECT_TRUE(server_.requests.empty());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no connection"), std::string::npos);
  for (CIspEngineClientWexa* client : more) {
    delete client;
  }
  // The fixture's client is still alive and the spare never had a connection, so only the clients
  // deleted above count.
  EXPECT_EQ(server_.deleted.size(), kEngineConnectionCount - 1);
}

// Offsets in the image count bytes from its start, header included. Names are compared by their
// stored length, with no reliance on a terminator. The result points into the bundle's image, so
// it is valid only as long as the bundle; a missing name gives nullptr.
const vrm::sBundleFile* FileNamed(const vrm::CBundle& bundle, const char* name) {
  const auto* image = reinterpret_cast<const uint8_t*>(bundle.Image());
  const auto& header = *bundle.Image();
  const auto* files = reinterpret_cast<const vrm::sBundleFile*>(image + header.fileTable);
  for (uint32_t f = 0; f < header.files; ++f) {
    if (std::string(files[f].name.text, files[f].name.length) == name) {
      return &files[f];
    }
  }
  return nullptr;
}

TEST_F(EngineClient, ADumpNamesTheSourceItsSectionsAndTheirDestinationBits) {
  const uint32_t managerIndex =
      client_->ManagerIndexPool().IndexOf(client_->ManagerIndexPool().Get());
  client_->DataDestinationConfig(eDataSource{2}, eDataDestination{574}, 0);
  ASSERT_EQ(client_->SourceGo(eDataSource{2}, 0, managerIndex, 0, 0, 0, true), 0);
  const vrm::CBundle* bundle = client_->DumpBundle();
  ASSERT_NE(bundle, nullptr);
  const auto* image = reinterpret_cast<const uint8_t*>(bundle->Image());
  const vrm::sBundleFile* text = FileNamed(*bundle, "SourceGo.py");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + text->dataOffset), text->length),
            "source = 2\ndst = [5, 39, 40, 41, 42, ]\n");
  const vrm::sBundleFile* binary = FileNamed(*bundle, "SourceGo.bin");
  ASSERT_NE(binary, nullptr);
  // Three words for five sections: the source, then one bit number for each distinct destination.
  // Sections 39 to 42 share destination 574, whose 39 becomes bit 39 - 32 = 7.
  ASSERT_EQ(binary->length, 12u);
  uint32_t words[3];
  std::memcpy(words, image + binary->dataOffset, sizeof(words));
  // Section 5 has no destination (bit 9); 574 - 535 is 39, bit 7.
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 7u);
  EXPECT_EQ(words[2], 9u);
  EXPECT_NE(FileNamed(*bundle, "Action"), nullptr);

  // A dump without a manager only drops the one before.
  ASSERT_EQ(client_->SourceGo(eDataSource{2}, 0, client_->NoManagerIndex(), 0, 0, 0, true), 0);
  // The first bundle is gone by now, so bundle, image and the file pointers taken from it must not
  // be used from here on.
  EXPECT_EQ(client_->DumpBundle(), nullptr);
}

}  // namespace
}  // namespace irisk
