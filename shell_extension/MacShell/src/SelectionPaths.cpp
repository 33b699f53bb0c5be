/*
 * Resolves the file manager's selection descriptor into POSIX paths. For each alias, the raw
 * record is copied out, resolved to a file reference and turned into a path. getFilesFromDesc
 * takes items from a list, a single alias or a descriptor coerced to an alias.
 */
#include "SelectionPaths.h"

#include <vector>

#include "platform/alias.h"

namespace mistrane {

using platform::Descriptor;
namespace desc_type = platform::desc_type;
namespace status = platform::status;

std::optional<std::string> getFileFromDesc(const Descriptor& alias) {
    std::vector<std::uint8_t> record(platform::descDataSize(alias));
    if (platform::getDescData(alias, record.data(), record.size()) != status::noErr) {
        return std::nullopt;
    }
    platform::FileReference file;
    if (platform::resolveAlias(record.data(), record.size(), file) != status::noErr) {
        return std::nullopt;
    }
    // Room for longestPath bytes plus the terminator.
    char path[longestPath + 1];
    if (platform::fileReferenceMakePath(file, path, sizeof path) != status::noErr) {
        return std::nullopt;
    }
    return std::string(path);
}

std::vector<std::string> getFilesFromDesc(const Descriptor& descriptor) {
    std::vector<std::string> paths;
    const auto add = [&paths](const Descriptor& alias) {
        if (auto path = getFileFromDesc(alias)) paths.push_back(std::move(*path));
    };
    if (descriptor.type() == desc_type::list) {
        long count = 0;
        // A list that cannot be counted is treated as empty; items are 1-based, each is requested
        // as an alias, and those that cannot be had are skipped.
        if (platform::countItems(descriptor, count) != status::noErr) count = 0;
        for (long i = 1; i <= count; ++i) {
            Descriptor item;
            if (platform::getNthDesc(descriptor, i, desc_type::alias, nullptr, item) ==
                status::noErr) {
                add(item);
                platform::disposeDesc(item);
            }
        }
    } else if (descriptor.type() == desc_type::alias) {
        add(descriptor);
    } else {
        Descriptor coerced;
        if (platform::coerceDesc(descriptor, desc_type::alias, coerced) == status::noErr &&
            coerced.type() == desc_type::alias) {
            add(coerced);
        }
        // Disposed whether or not the coercion succeeded.
        platform::disposeDesc(coerced);
    }
    return paths;
}

}  // namespace mistrane
