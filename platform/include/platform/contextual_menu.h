#pragma once
// The contextual-menu plug-in type: its identifiers and the interface table
// that a file manager calls through. The instance pointer a plug-in hands out
// points to a pointer to this table.
#include <cstdint>

#include "platform/descriptor.h"
#include "platform/uuid.h"

namespace platform {

inline constexpr Uuid contextualMenuTypeId = uuidLiteral("2F6522E9-3E66-11D5-80A7-003065B300BC");
inline constexpr Uuid contextualMenuInterfaceId =
    uuidLiteral("32997B62-3E66-11D5-BEAB-003065B300BC");

using HResult = std::int32_t;
inline constexpr HResult resultOk = 0;
inline constexpr HResult resultNoInterface = static_cast<HResult>(0x80000004u);

// Slot order is fixed: a host calls by position.
struct ContextualMenuInterface {
    void* reserved;
    HResult (*queryInterface)(void* self, Uuid interfaceId, void** out);
    std::uint32_t (*addRef)(void* self);
    std::uint32_t (*release)(void* self);
    Status (*examineContext)(void* self, const Descriptor* context, Descriptor* commandList);
    Status (*handleSelection)(void* self, const Descriptor* context, std::int32_t commandId);
    void (*postMenuCleanup)(void* self);
};

}  // namespace platform
