/*
 * Reads the mount table through libmount into MountEntry values, sorts each entry by file-system
 * type into ignored, unwatchable or watchable, and groups the watchable entries by device so that
 * each group holds every mount of one file system. readTable does the libmount work both for the
 * live table and for mountinfo text passed in as a string, and fileSystemsToWatch takes its
 * output. MountTableMonitor wraps a libmount monitor whose descriptor signals table changes, and
 * drain() must follow each wake-up before the table is read again.
 */
#include "fsevents/marked_mounts.h"

#include <libmount/libmount.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace platform::fsevents::backend {
namespace {

// Exact, case-sensitive match against the list; prefixes such as "fuse." are tested separately by
// the caller.
bool isOneOf(const std::string& type, std::initializer_list<std::string_view> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Matches whole comma-separated items only: in "rw,nfs_export=on" the option "nfs_export=on" is
// found but "nfs_export=o" is not, and an empty options string holds nothing.
bool hasOption(const std::string& options, std::string_view option) {
    std::string_view rest = options;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == option) return true;
        // The last item has no comma after it; without this stop, remove_prefix(npos + 1) would
        // wrap to zero and the loop would never end.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

Coverage coverageOf(const MountEntry& entry) {
    const std::string& type = entry.type;
    // Any type named in none of these lists, such as ext4, xfs or tmpfs, falls through to
    // kWatchable.
    if (isOneOf(type, {"autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs",
                       "devpts", "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs",
                       "proc", "pstore", "rpc_pipefs", "securityfs", "selinuxfs",
                       "sysfs", "tracefs", "squashfs", "iso9660", "erofs", "cramfs"})) {
        return Coverage::kIgnored;
    }
    // Changes made by another machine, or by a FUSE daemon, never reach the
    // kernel's events here.
    if (type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0 ||
        isOneOf(type, {"9p", "afs", "ceph", "cifs", "davfs", "glusterfs", "lustre", "ncpfs", "nfs",
                       "nfs4", "smb3", "smbfs", "virtiofs"})) {
        return Coverage::kUnwatchable;
    }
    // An overlay names its files to fanotify only with an exported index;
    // without it, what is seen are its upper layer's internals.
    if (type == "overlay" && !hasOption(entry.superOptions, "nfs_export=on")) {
        return Coverage::kUnwatchable;
    }
    return Coverage::kWatchable;
}

namespace {

// A null field from libmount becomes an empty string, so no null pointer reaches the std::string
// constructor.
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
    // Returning 1 for every parse error is what makes libmount skip the bad line and go on with
    // the table.
    mnt_table_set_parser_errcb(table.get(), [](libmnt_table*, const char*, int) { return 1; });
    // A failed parse yields an empty list, never a partial one.
    if (parse(table.get()) != 0) return entries;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iterator.get(), &fs) == 0) {
        const dev_t device = mnt_fs_get_devno(fs);
        // Devices are written as "major:minor", e.g. "8:1", so that every mount of one file system
        // compares equal as a string.
        entries.push_back(MountEntry{std::to_string(major(device)) + ":" + std::to_string(minor(device)),
                                     text(mnt_fs_get_root(fs)), text(mnt_fs_get_target(fs)),
                                     text(mnt_fs_get_fstype(fs)), text(mnt_fs_get_source(fs)),
                                     mnt_fs_get_id(fs), text(mnt_fs_get_fs_options(fs))});
    }
    return entries;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view tableText) {
    // Empty text returns at once, before any zero-length stream is opened.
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
        // This is the calling process's view, so only mounts in its own mount namespace are
        // listed.
        return mnt_table_parse_file(table, "/proc/self/mountinfo");
    });
}

// Groups by device string with a linear search, keeping file systems in order of first appearance
// and each one's mounts in table order; e.g. 8:1 at /, proc, then 8:1 at /home gives [[/, /home]].
std::vector<std::vector<MountEntry>> fileSystemsToWatch(const std::vector<MountEntry>& entries) {
    std::vector<std::vector<MountEntry>> fileSystems;
    for (const MountEntry& entry : entries) {
        if (coverageOf(entry) != Coverage::kWatchable) continue;
        const auto same = std::find_if(fileSystems.begin(), fileSystems.end(), [&](const auto& mounts) {
            return mounts.front().device == entry.device;
        });
        if (same == fileSystems.end()) {
            fileSystems.push_back({entry});
        } else {
            same->push_back(entry);
        }
    }
    return fileSystems;
}

MountTableMonitor::MountTableMonitor() : monitor_(mnt_new_monitor()) {
    // If the monitor cannot be made or kernel watching cannot be enabled, fd_ stays -1; a monitor
    // that was made is still released by the destructor.
    if (!monitor_ || mnt_monitor_enable_kernel(monitor_, 1) != 0) return;
    fd_ = mnt_monitor_get_fd(monitor_);
}

MountTableMonitor::~MountTableMonitor() {
    if (monitor_) mnt_unref_monitor(monitor_);
}

void MountTableMonitor::drain() {
    // Clears the pending events, so that the next poll of fd() waits for a fresh change instead of
    // waking again on the old one.
    if (monitor_) mnt_monitor_event_cleanup(monitor_);
}

}  // namespace platform::fsevents::backend
