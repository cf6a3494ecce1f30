// The tunable manager's mode tables on the bench: a mode change writes the table into both banks
// and into the default register shadow, so that every later copy of the shadow agrees with the
// tunables.

#include <gtest/gtest.h>

#include <map>

#include "irisk/drivers/board/TunableManager.h"
#include "irisk/engine/tests/register_image_fixture.h"

namespace irisk {
namespace {

/// Plain storage for the registers around the banks that the manager sets up too.
class CSurroundings final : public base::port::Bus {
 public:
  CSurroundings() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CSurroundings() { base::port::AttachBus(&next_); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    return Mine(address) ? words_[address] : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (Mine(address)) {
      words_[address] = value;
    } else {
      next_.Store(address, bytes, value);
    }
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  static bool Mine(uint64_t address) {
    const bool banks = address >= 0x2'2B80'0000 && address < 0x2'2BA0'0000;
    const bool engines = address >= 0x2'2BAC'4000 && address < 0x2'2BAC'7000;
    return address >= 0x2'2A00'0000 && address < 0x2'2C00'0000 && !banks && !engines;
  }

  base::port::Bus& next_;
  std::map<uint64_t, uint64_t> words_;
};

constexpr uint32_t kRegister = 0x90004;
constexpr uint32_t kDefault[] = {kRegister, 0x7FF07FF, 0x12};
constexpr uint32_t kStats0[] = {kRegister, 0x7FF07FF, 0x7};

class TunableShadow : public RegisterImage {
 protected:
  TunableShadow() {
    using M = WexaTunableManager;
    saved_[0] = {M::mTunableTableDefault, M::mTunableTableDefaultSize};
    saved_[1] = {M::mTunableTableM2MStats0, M::mTunableTableM2MStats0Size};
    M::mTunableTableDefault = kDefault;
    M::mTunableTableDefaultSize = sizeof(kDefault);
    M::mTunableTableM2MStats0 = kStats0;
    M::mTunableTableM2MStats0Size = sizeof(kStats0);
  }
  ~TunableShadow() override {
    delete TunableManager::GetInstance();
    using M = WexaTunableManager;
    M::mTunableTableDefault = saved_[0].table;
    M::mTunableTableDefaultSize = saved_[0].bytes;
    M::mTunableTableM2MStats0 = saved_[1].table;
    M::mTunableTableM2MStats0Size = saved_[1].bytes;
  }

  struct sSaved {
    const uint32_t* table;
    uint32_t bytes;
  } saved_[2];
  CSurroundings surroundings_;
};

TEST_F(TunableShadow, AModeChangeReachesBothBanksAndTheDefaultShadow) {
  ASSERT_FALSE(IsPort(kRegister));
  ASSERT_FALSE(IsExcluded(kRegister));
  CIspHWRegConfig& shadow = *CIspHWRegConfig::pDefaultHWRegValue;
  shadow.WriteRegValue(kRegister, 0xFFFFFFFF);

  TunableManager* manager = TunableManager::Create(12, 2, nullptr);
  ASSERT_NE(manager, nullptr);
  for (uint32_t n = 0; n < 2; ++n) {
    EXPECT_EQ(bench_.bank[n].words[kRegister / 4], 0x12u) << n;
  }
  // Mode 0 was the mode already: the shadow is the engine's to set from the same table.
  EXPECT_EQ(Read(shadow, kRegister), 0xFFFFFFFFu);

  manager->LoadTunables(0, eTunableMode{7});
  manager->LoadTunables(1, eTunableMode{7});
  EXPECT_EQ(Read(shadow, kRegister), 0xF800F807u);
  for (uint32_t n = 0; n < 2; ++n) {
    EXPECT_EQ(bench_.bank[n].words[kRegister / 4], 0x7u) << n;
  }
}

}  // namespace
}  // namespace irisk
