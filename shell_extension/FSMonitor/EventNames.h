#pragma once
// The names the monitor gives kernel event types and vnode types, indexed by
// the kernel's codes, and the map from a mode's file-type nibble to a vnode type.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/fsevents.h"

namespace fsmonitor {

inline constexpr std::array<std::string_view, platform::fsevents::kEventTypeCount> kfseNames = {
    "FSE_CREATE_FILE",
    "FSE_DELETE",
    "FSE_STAT_CHANGED",
    "FSE_RENAME",
    "FSE_CONTENT_MODIFIED",
    "FSE_EXCHANGE",
    "FSE_FINDER_INFO_CHANGED",
    "FSE_CREATE_DIR",
    "FSE_CHOWN",
    "FSE_XATTR_MODIFIED",
    "FSE_XATTR_REMOVED",
};

// The type of an event whose record says that the kernel lost or merged events.
inline constexpr std::string_view kScanEventName = "FSE_SCAN";

inline constexpr std::array<std::string_view, 11> vtypeNames = {
    "VNON", "VREG", "VDIR", "VBLK", "VCHR", "VLNK", "VSOCK", "VFIFO", "VBAD", "VSTR", "VCPLX",
};

inline constexpr std::array<std::uint8_t, 16> iftovt_tab = {0, 7, 4, 0, 2, 0, 3, 0,
                                                            1, 0, 5, 0, 6, 0, 0, 8};

// The vtypeNames index of a mode word: only its file-type nibble (bits 12 to 15) counts.
constexpr std::size_t vnodeTypeIndex(std::uint32_t mode) { return iftovt_tab[(mode >> 12) & 0xF]; }

}  // namespace fsmonitor
