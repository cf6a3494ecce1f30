// The host's secure-boot upload: what is refused before anything is kept, how the three sections
// are converted, and how a driver finishes a section within the room it asked for.

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "irisk/drivers/sensors/CSecureBootUpload.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using Result = CSecureBootUpload::eResult;

/// A blob of three sections of {register, value} writes, each written as 3 bytes; `pad` bytes of
/// a partial record are added to a section's length and bytes.
std::vector<uint8_t> Blob(const std::vector<std::vector<std::pair<uint16_t, uint8_t>>>& sections,
                          const std::vector<uint32_t>& pad = {0, 0, 0}) {
  sSecureBootUploadHeader header{};
  std::vector<uint8_t> body;
  for (size_t s = 0; s < sections.size(); ++s) {
    for (auto [reg, value] : sections[s]) {
      body.push_back(static_cast<uint8_t>(reg >> 8));
      body.push_back(static_cast<uint8_t>(reg));
      body.push_back(value);
    }
    body.insert(body.end(), pad[s], 0xEE);
    header.sectionBytes[s] = static_cast<uint32_t>(sections[s].size() * 3 + pad[s]);
  }
  std::vector<uint8_t> blob(sizeof header);
  std::memcpy(blob.data(), &header, sizeof header);
  blob.insert(blob.end(), body.begin(), body.end());
  return blob;
}

std::vector<std::pair<uint16_t, uint16_t>> Entries(const sSensorRegisterList& list) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (uint32_t i = 0; i < list.count; ++i) {
    out.emplace_back(list.pairs[2 * i], list.pairs[2 * i + 1]);
  }
  return out;
}

using P = std::pair<uint16_t, uint16_t>;

TEST(SecureBootUpload, ThreeSectionsConvertInOrderAndPartialRecordsAreSkipped) {
  const auto blob = Blob({{{0x1210, 0x0C}, {0x1211, 0x00}}, {{0x2000, 0xA5}}, {}}, {2, 1, 2});
  CSecureBootUpload upload;
  ASSERT_EQ(upload.Load(blob.data(), static_cast<uint32_t>(blob.size()), 0, nullptr, nullptr),
            Result::kLoaded);
  EXPECT_THAT(Entries(upload.Section(0)), ElementsAre(P{0x1210, 0x0C}, P{0x1211, 0x00}));
  EXPECT_THAT(Entries(upload.Section(1)), ElementsAre(P{0x2000, 0xA5}));
  EXPECT_EQ(upload.Section(2).count, 0u);  // two bytes hold no record
  EXPECT_EQ(upload.Section(2).pairs, nullptr);
  EXPECT_EQ(upload.EntryCount(), 3u);
  EXPECT_EQ(upload.Section(3).count, 0u);

  // The first upload stays for the driver's life.
  const auto other = Blob({{{0x0100, 1}}, {}, {}});
  EXPECT_EQ(upload.Load(other.data(), static_cast<uint32_t>(other.size()), 0, nullptr, nullptr),
            Result::kAlreadyUploaded);
  EXPECT_THAT(Entries(upload.Section(0)), ElementsAre(P{0x1210, 0x0C}, P{0x1211, 0x00}));
}

TEST(SecureBootUpload, HeadersThatDoNotFitTheirBlobAreRefusedBeforeAnythingIsKept) {
  std::vector<uint8_t> blob = Blob({{{0x1000, 1}, {0x1001, 2}}, {}, {}});
  const auto size = static_cast<uint32_t>(blob.size());
  auto* header = reinterpret_cast<sSecureBootUploadHeader*>(blob.data());
  struct Case {
    const char* what;
    uint32_t lengths[3];
    uint32_t size;
  };
  for (const Case& c : {
           Case{"one byte past the blob", {7, 0, 0}, size},
           Case{"sections that wrap 32 bits", {0xFFFFFFFF, 7, 0}, size},
           Case{"three lengths of 4 GB", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, size},
           Case{"shorter than the header", {0, 0, 0}, 31},
           Case{"above the largest upload", {0, 0, 0}, CSecureBootUpload::kMaxBytes + 1},
       }) {
    std::memcpy(header->sectionBytes, c.lengths, sizeof c.lengths);
    std::vector<uint8_t> room(blob);
    room.resize(std::max<size_t>(room.size(), c.size));
    CSecureBootUpload upload;
    EXPECT_EQ(upload.Load(room.data(), c.size, 0, nullptr, nullptr), Result::kRefused) << c.what;
    EXPECT_FALSE(upload.Uploaded()) << c.what;
    EXPECT_FALSE(CSecureBootUpload::Acceptable(room.data(), c.size)) << c.what;
  }
  CSecureBootUpload upload;
  EXPECT_EQ(upload.Load(nullptr, 64, 0, nullptr, nullptr), Result::kRefused);

  // Exactly filling the blob is fine, and so is a blob longer than its sections.
  const uint32_t whole[3] = {6, 0, 0};
  std::memcpy(header->sectionBytes, whole, sizeof whole);
  EXPECT_TRUE(CSecureBootUpload::Acceptable(blob.data(), size));
  blob.resize(blob.size() + 10);
  EXPECT_EQ(upload.Load(blob.data(), size + 10, 0, nullptr, nullptr), Result::kLoaded);
}

// A provisioned part's patch section: its two boot triggers move behind the host key.
struct KeyFraming {
  static constexpr uint16_t kFirstTrigger = 0x1103;
  static constexpr uint16_t kSecondTrigger = 0x1113;
  uint16_t keyRegisters[4] = {0x1400, 0x1401, 0x1402, 0x1403};
  const uint8_t* key = nullptr;
  bool appended = false;

  static void Finish(void* context, uint32_t section, CSecureBootUpload::CSectionEditor& editor) {
    auto& self = *static_cast<KeyFraming*>(context);
    if (section != 1 || editor.Count() < 2) {
      return;
    }
    editor.DropLastIf(kSecondTrigger);
    editor.DropLastIf(kFirstTrigger);
    if (self.key != nullptr) {
      self.appended = editor.AppendBytes(self.keyRegisters, self.key, 4);
    }
    editor.Append(kFirstTrigger, 1);
    editor.Append(kSecondTrigger, 1);
  }
};

TEST(SecureBootUpload, ADriverFramesTheHostKeyIntoASectionWithoutDuplicates) {
  const auto blob =
      Blob({{{0x1210, 0x0C}},
            {{0x2000, 0x11}, {KeyFraming::kFirstTrigger, 1}, {KeyFraming::kSecondTrigger, 1}},
            {{0x3000, 0x22}}});
  const uint8_t key[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  KeyFraming framing;
  framing.key = key;
  CSecureBootUpload upload;
  ASSERT_EQ(upload.Load(blob.data(), static_cast<uint32_t>(blob.size()), 4 + 2, &KeyFraming::Finish,
                        &framing),
            Result::kLoaded);
  EXPECT_TRUE(framing.appended);
  EXPECT_THAT(Entries(upload.Section(1)),
              ElementsAre(P{0x2000, 0x11}, P{0x1400, 0xA0}, P{0x1401, 0xA1}, P{0x1402, 0xA2},
                          P{0x1403, 0xA3}, P{0x1103, 1}, P{0x1113, 1}));
  // The next section follows the finished one.
  EXPECT_THAT(Entries(upload.Section(2)), ElementsAre(P{0x3000, 0x22}));
  EXPECT_EQ(upload.EntryCount(), 9u);

  // Without a key nothing stands in for it: the triggers alone close the section.
  KeyFraming keyless;
  CSecureBootUpload plain;
  ASSERT_EQ(
      plain.Load(blob.data(), static_cast<uint32_t>(blob.size()), 2, &KeyFraming::Finish, &keyless),
      Result::kLoaded);
  EXPECT_THAT(Entries(plain.Section(1)), ElementsAre(P{0x2000, 0x11}, P{0x1103, 1}, P{0x1113, 1}));
}

TEST(SecureBootUpload, EditsStayWithinTheRoomAskedFor) {
  const auto blob = Blob({{}, {{0x2000, 0x11}, {0x2001, 0x12}}, {}});
  const uint8_t key[4] = {1, 2, 3, 4};
  KeyFraming framing;
  framing.key = key;
  CSecureBootUpload upload;
  // Room for the two triggers only: the key does not fit and is not half written.
  ASSERT_EQ(upload.Load(blob.data(), static_cast<uint32_t>(blob.size()), 2, &KeyFraming::Finish,
                        &framing),
            Result::kLoaded);
  EXPECT_FALSE(framing.appended);
  EXPECT_THAT(Entries(upload.Section(1)),
              ElementsAre(P{0x2000, 0x11}, P{0x2001, 0x12}, P{0x1103, 1}, P{0x1113, 1}));

  // An empty section can be given an entry of its own, as some parts end every section.
  const auto empty = Blob({{}, {}, {}});
  CSecureBootUpload terminated;
  auto terminate = [](void*, uint32_t section, CSecureBootUpload::CSectionEditor& editor) {
    if (!editor.LastIs(0x0100)) {
      EXPECT_TRUE(editor.Append(0x0100, static_cast<uint16_t>(4u << section)));
    }
  };
  ASSERT_EQ(
      terminated.Load(empty.data(), static_cast<uint32_t>(empty.size()), 3, terminate, nullptr),
      Result::kLoaded);
  EXPECT_THAT(Entries(terminated.Section(0)), ElementsAre(P{0x0100, 4}));
  EXPECT_THAT(Entries(terminated.Section(2)), ElementsAre(P{0x0100, 16}));
}

}  // namespace
}  // namespace irisk
