// What the image says about itself: two version texts and an identifier.

#include <initializer_list>

#include "base/build_stamp.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/parameters.h"

namespace {

/// A version-8 UUID from the 128-bit FNV-1a hash of the texts.
constexpr ULX_build_id make_build_id(std::initializer_list<const char*> texts) {
  using Hash = unsigned __int128;
  constexpr Hash kPrime = Hash{1} << 88 | 0x13b;
  Hash hash = Hash{0x6c62272e07bb0142} << 64 | 0x62b821756295c58d;
  for (const char* text : texts) {
    for (; *text != '\0'; ++text) {
      hash = (hash ^ static_cast<uint8_t>(*text)) * kPrime;
    }
  }
  ULX_build_id id{};
  for (uint8_t& byte : id.bytes) {
    byte = static_cast<uint8_t>(hash);
    hash >>= 8;
  }
  id.bytes[6] = (id.bytes[6] & 0x0f) | 0x80;
  id.bytes[8] = (id.bytes[8] & 0x3f) | 0x80;
  return id;
}

struct VersionText {
  char text[32];
};

}  // namespace

extern "C" {

// The link script puts the identifier into the image descriptor, along with the texts' addresses.
[[gnu::section(".ulx.build_id"), gnu::aligned(1)]] constinit const ULX_build_id ULX_image_build_id =
    make_build_id({kUlmexConfig.name, BUILD_COMMIT});

[[gnu::used]] extern constinit const VersionText _ulx_kernel_version =
    kUlmexConfig.debug_assertions ? VersionText{"Ulmex_Temra-1.0.0.debug"}
                                  : VersionText{"Ulmex_Temra-1.0.0.release"};
const char* const ULX_kernel_version_string = _ulx_kernel_version.text;

[[gnu::section(".ulx.client_version")]] char ULX_client_version_string[128] = "not set";

}  // extern "C"
