// What the board support asks of the ISP engine, which stands above it: the system configurator
// creates the engine and deletes it, and keeps copies of the live register banks across a loss of
// power; the tunable manager writes a mode's tunables into the default register values. The engine
// defines these functions; the board sees it only through them, and holds a copy of a bank only by
// its pointer. None of them may be called from an interrupt handler.

#pragma once

#include <cstdint>

namespace irisk {

class CIspHWRegConfigWexa;

namespace isp_engine {

/// Makes the register shadows and the face-detection shadows for `images` register images, the
/// engine's server (with its execution loop and the back end's micro-controller lock) unless one
/// exists, and the clients' shared request images unless they exist.
void Create(uint32_t images);
/// Deletes the clients' shared request images, the engine's server and the face-detection shadows.
/// The register shadows stay until ShadowsDestroy, so that copies of banks can be deleted first.
void Delete();
void ShadowsDestroy();

/// A copy of live bank `bank` (0 or 1), named `name` and without a parent; it starts empty.
CIspHWRegConfigWexa* BankCopyCreate(const char* name, uint32_t bank);
void BankCopyDelete(CIspHWRegConfigWexa* copy);
/// Whether both live register banks exist.
bool LiveBanksExist();
/// Copies the whole of section `section` of live bank `bank` into `copy`, every table included.
void BankSectionSave(CIspHWRegConfigWexa* copy, uint32_t bank, uint32_t section);
/// Copies section `section` of `copy` back into live bank `bank`.
void BankSectionRestore(uint32_t bank, CIspHWRegConfigWexa* copy, uint32_t section);

/// Whether the default register values exist.
bool DefaultValuesExist();
/// Sets the bits `mask` of the default value of the register at `offset` to those of `value`.
void DefaultValueMerge(uint32_t offset, uint32_t mask, uint32_t value);

}  // namespace isp_engine
}  // namespace irisk
