#include "fsevents/marked_mounts.h"

#include <libmount/libmount.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace platform::fsevents::backend {
namespace {

bool isLocalBlockBacked(const MountEntry& entry) {
    static const char* const kImageTypes[] = {"squashfs", "iso9660", "erofs", "cramfs"};
    if (entry.type == "zfs") return true;
    if (entry.source.rfind("/dev/", 0) != 0) return false;
    if (entry.type.rfind("fuse", 0) == 0) return false;
    return std::none_of(std::begin(kImageTypes), std::end(kImageTypes),
                        [&](const char* type) { return entry.type == type; });
}

std::string text(const char* value) { return value ? value : ""; }

// Reads a table that `parse` fills; lines that do not parse are skipped
// rather than failing the table.
template <typename Parse>
std::vector<MountEntry> readTable(Parse&& parse) {
    std::vector<MountEntry> entries;
    const std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table(),
                                                                          &mnt_unref_table);
    const std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)> iterator(
        mnt_new_iter(MNT_ITER_FORWARD), &mnt_free_iter);
    if (!table || !iterator) return entries;
    mnt_table_set_parser_errcb(table.get(), [](libmnt_table*, const char*, int) { return 1; });
    if (parse(table.get()) != 0) return entries;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iterator.get(), &fs) == 0) {
        const dev_t device = mnt_fs_get_devno(fs);
        entries.push_back(MountEntry{std::to_string(major(device)) + ":" + std::to_string(minor(device)),
                                     text(mnt_fs_get_root(fs)), text(mnt_fs_get_target(fs)),
                                     text(mnt_fs_get_fstype(fs)), text(mnt_fs_get_source(fs))});
    }
    return entries;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view tableText) {
    if (tableText.empty()) return {};
    // libmount reads streams; the text is read in place.
    const std::unique_ptr<FILE, decltype(&std::fclose)> stream(
        ::fmemopen(const_cast<char*>(tableText.data()), tableText.size(), "r"), &std::fclose);
    if (!stream) return {};
    return readTable([&](libmnt_table* table) {
        return mnt_table_parse_stream(table, stream.get(), "mountinfo");
    });
}

std::vector<MountEntry> readMountTable() {
    return readTable([](libmnt_table* table) {
        return mnt_table_parse_file(table, "/proc/self/mountinfo");
    });
}

std::vector<MountEntry> mountsToWatch(const std::vector<MountEntry>& entries) {
    std::vector<MountEntry> chosen;
    for (const MountEntry& entry : entries) {
        if (!isLocalBlockBacked(entry)) continue;
        const auto same = std::find_if(chosen.begin(), chosen.end(), [&](const MountEntry& kept) {
            return kept.device == entry.device;
        });
        if (same == chosen.end()) {
            chosen.push_back(entry);
        } else if (same->root != "/" && entry.root == "/") {
            *same = entry;
        }
    }
    return chosen;
}

MountTableMonitor::MountTableMonitor() : monitor_(mnt_new_monitor()) {
    if (!monitor_ || mnt_monitor_enable_kernel(monitor_, 1) != 0) return;
    fd_ = mnt_monitor_get_fd(monitor_);
}

MountTableMonitor::~MountTableMonitor() {
    if (monitor_) mnt_unref_monitor(monitor_);
}

void MountTableMonitor::drain() {
    if (monitor_) mnt_monitor_event_cleanup(monitor_);
}

}  // namespace platform::fsevents::backend
