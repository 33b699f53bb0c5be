#include "platform/alias.h"

#include <sys/stat.h>

#include <cstring>

#include "curl_url_parts.h"

namespace platform {
namespace {

// Record layout: device and inode (8 bytes each, host order), then the path.
constexpr std::size_t headerSize = 2 * sizeof(std::uint64_t);

}  // namespace

std::optional<std::vector<std::uint8_t>> newAliasRecord(const std::string& path) {
    struct stat info {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const std::uint64_t device = info.st_dev;
    const std::uint64_t inode = info.st_ino;
    std::vector<std::uint8_t> record(headerSize + path.size());
    std::memcpy(record.data(), &device, sizeof device);
    std::memcpy(record.data() + sizeof device, &inode, sizeof inode);
    std::memcpy(record.data() + headerSize, path.data(), path.size());
    return record;
}

std::optional<std::string> pathOfFileUrl(const std::string& url) {
    const CurlUrl parsed(curl_url());
    // Only "localhost" may stand as the host of a file URL; libcurl refuses others.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (curlUrlPart(parsed.get(), CURLUPART_SCHEME) != "file") return std::nullopt;
    // Decoding refuses an escaped NUL, which would cut the path short.
    return curlUrlPart(parsed.get(), CURLUPART_PATH, CURLU_URLDECODE);
}

std::optional<Descriptor> aliasDescriptor(const std::string& path) {
    const auto record = newAliasRecord(path);
    if (!record) return std::nullopt;
    return makeDescriptor(desc_type::alias, record->data(), record->size());
}

Status resolveAlias(const void* record, std::size_t size, FileReference& out) {
    if (record == nullptr || size <= headerSize) return status::paramErr;
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    FileReference file;
    std::memcpy(&file.device, bytes, sizeof file.device);
    std::memcpy(&file.inode, bytes + sizeof file.device, sizeof file.inode);
    file.path.assign(reinterpret_cast<const char*>(bytes + headerSize), size - headerSize);
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0 || info.st_dev != file.device ||
        info.st_ino != file.inode) {
        return status::fileNotFound;
    }
    out = std::move(file);
    return status::noErr;
}

Status fileReferenceMakePath(const FileReference& file, char* buffer, std::size_t maximum) {
    if (file.path.size() + 1 > maximum) return status::pathBufferTooSmall;
    std::memcpy(buffer, file.path.c_str(), file.path.size() + 1);
    return status::noErr;
}

}  // namespace platform
