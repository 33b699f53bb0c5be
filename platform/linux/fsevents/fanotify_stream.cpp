#include "fsevents/fanotify_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fsevents/directory_tree.h"
#include "fsevents/marked_mounts.h"
#include "fsevents/outbox.h"
#include "fsevents/parked_events.h"
#include "platform/log.h"

namespace platform::fsevents::backend {
namespace {

// One read takes thousands of events, so the kernel's queue stays short.
constexpr std::size_t kReadBufferBytes = 1 << 20;
// Events read but not yet turned into records; past this the reading thread
// throws batches away and reports the loss rather than grow without end.
constexpr std::size_t kMaxPendingBytes = std::size_t{256} << 20;
// Room in the socket for several packets, so the reader rarely waits for us.
constexpr int kSocketBufferBytes = 4 << 20;

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

// A file handle as the kernel reports it, with the file system it lives on.
struct FileId {
    std::string key;  // fsid, handle type and handle bytes: unique per object
    std::string fsid;
    int handleType = 0;
    std::string handle;
};

struct Mount {
    Fd fd;
    std::string point;
    dev_t device = 0;
};

// A directory entry named by an event: its directory and its name.
struct Entry {
    FileId directory;
    std::string name;
};

struct Event {
    std::uint64_t mask = 0;
    std::int32_t pid = 0;
    std::optional<Entry> entry;     // where it happened; "." names the directory itself
    std::optional<Entry> from, to;  // renames
    std::optional<FileId> object;
};

std::string fsidBytes(const __kernel_fsid_t& fsid) {
    return std::string(reinterpret_cast<const char*>(&fsid), sizeof fsid);
}

FileId makeFileId(std::string fsid, int handleType, std::string handle) {
    FileId id{std::string(), std::move(fsid), handleType, std::move(handle)};
    id.key.reserve(id.fsid.size() + sizeof handleType + id.handle.size());
    id.key = id.fsid;
    id.key.append(reinterpret_cast<const char*>(&handleType), sizeof handleType);
    id.key += id.handle;
    return id;
}

// Reads one info record of an event; false when it is malformed.
bool readInfo(const char* info, std::size_t length, Event& event) {
    fanotify_event_info_header header;
    if (length < sizeof header) return false;
    std::memcpy(&header, info, sizeof header);
    const std::size_t handleAt = sizeof(fanotify_event_info_fid);
    if (header.len > length || header.len < handleAt + sizeof(file_handle)) return false;
    fanotify_event_info_fid fid;
    std::memcpy(&fid, info, sizeof fid);
    file_handle handle;
    std::memcpy(&handle, info + handleAt, sizeof handle);
    const std::size_t bytesAt = handleAt + sizeof(file_handle);
    if (handle.handle_bytes > header.len - bytesAt) return false;
    FileId id = makeFileId(fsidBytes(fid.fsid), handle.handle_type,
                           std::string(info + bytesAt, handle.handle_bytes));
    const char* name = info + bytesAt + handle.handle_bytes;
    const std::size_t nameRoom = header.len - bytesAt - handle.handle_bytes;
    auto entry = [&] { return Entry{std::move(id), std::string(name, strnlen(name, nameRoom))}; };
    switch (header.info_type) {
        case FAN_EVENT_INFO_TYPE_FID:
            event.object = std::move(id);
            break;
        case FAN_EVENT_INFO_TYPE_DFID_NAME:
            event.entry = entry();
            break;
        case FAN_EVENT_INFO_TYPE_DFID:
            event.entry = Entry{std::move(id), "."};
            break;
        case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
            event.from = entry();
            break;
        case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
            event.to = entry();
            break;
        default:
            break;
    }
    return true;
}

unsigned changesOf(std::uint64_t mask) {
    unsigned changes = 0;
    if (mask & FAN_CREATE) changes |= kCreated;
    if (mask & FAN_CLOSE_WRITE) changes |= kWritten;
    if (mask & FAN_ATTRIB) changes |= kAttributesChanged;
    if (mask & FAN_DELETE) changes |= kDeleted;
    return changes;
}

std::string childPath(const std::string& directory, const std::string& name) {
    if (name == ".") return directory;
    return directory.back() == '/' ? directory + name : directory + '/' + name;
}

// What the device reports as an object's mode when it cannot look: the
// notification tells directories from the rest, and the rest are taken to be
// regular files.
std::uint32_t assumedMode(bool isDirectory) { return isDirectory ? S_IFDIR : S_IFREG; }

class Stream {
  public:
    Stream(Fd group, Fd socket, Fd wake, Fd stop, std::map<std::string, Mount> mounts,
           const ReportFlags& flags, std::size_t queueDepth,
           std::shared_ptr<const std::atomic<bool>> extendedInfo)
        : group_(std::move(group)),
          socket_(std::move(socket)),
          wake_(std::move(wake)),
          stop_(std::move(stop)),
          mounts_(std::move(mounts)),
          flags_(flags),
          depth_(queueDepth),
          outbox_(queueDepth),
          extendedInfo_(std::move(extendedInfo)) {}

    // The worker: turns batches into records and hands them to the reader
    // until the reader closes its end.
    void run() {
        std::thread drainer([this] { drain(); });
        work();
        const std::uint64_t one = 1;
        if (::write(stop_.get(), &one, sizeof one) < 0) platform::log("fsevents: cannot stop");
        drainer.join();
    }

  private:
    struct Batch {
        std::vector<char> bytes;
        bool lost = false;  // events were thrown away here
        // When set, the kernel's queue was empty at that time, after these bytes.
        std::optional<ParkedEvents::Time> queueEmptyAt;
    };

    // The reading thread: only drains the kernel, as fast as it can.
    void drain() {
        std::vector<char> buffer(kReadBufferBytes);
        pollfd fds[2] = {{group_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                platform::log(std::string("fsevents: poll: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents) return;
            for (;;) {
                const ssize_t count = ::read(group_.get(), buffer.data(), buffer.size());
                if (count > 0) {
                    hand(Batch{std::vector<char>(buffer.data(), buffer.data() + count), false,
                               std::nullopt});
                    continue;
                }
                if (count < 0 && errno == EINTR) continue;
                if (count < 0 && errno != EAGAIN) {
                    platform::log(std::string("fsevents: read: ") + std::strerror(errno));
                    hand(Batch{{}, true, std::nullopt});
                }
                hand(Batch{{}, false, std::chrono::steady_clock::now()});
                break;
            }
        }
    }

    void hand(Batch batch) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pendingBytes_ + batch.bytes.size() > kMaxPendingBytes) {
                batch.bytes.clear();
                batch.lost = true;
            }
            pendingBytes_ += batch.bytes.size();
            batches_.push_back(std::move(batch));
        }
        const std::uint64_t one = 1;
        if (::write(wake_.get(), &one, sizeof one) < 0) platform::log("fsevents: cannot wake");
    }

    void work() {
        for (;;) {
            pollfd fds[2] = {{wake_.get(), POLLIN, 0},
                             {socket_.get(), static_cast<short>(outbox_.empty() ? 0 : POLLOUT), 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                platform::log(std::string("fsevents: poll: ") + std::strerror(errno));
                return;
            }
            // The reader closed its end: the stream ends with it.
            if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                if (::read(wake_.get(), &count, sizeof count) < 0 && errno != EAGAIN) return;
                std::deque<Batch> batches;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    batches.swap(batches_);
                    pendingBytes_ = 0;
                }
                for (Batch& batch : batches) {
                    if (!process(batch)) return;
                }
            }
            if (!flush()) return;
        }
    }

    bool process(const Batch& batch) {
        if (batch.lost) lose();
        const auto* data = batch.bytes.data();
        std::size_t left = batch.bytes.size();
        while (left >= sizeof(fanotify_event_metadata)) {
            fanotify_event_metadata metadata;
            std::memcpy(&metadata, data, sizeof metadata);
            if (metadata.event_len < metadata.metadata_len || metadata.event_len > left ||
                metadata.vers != FANOTIFY_METADATA_VERSION) {
                platform::log("fsevents: malformed notification");
                lose();
                break;
            }
            handle(metadata, data + metadata.metadata_len,
                   metadata.event_len - metadata.metadata_len);
            data += metadata.event_len;
            left -= metadata.event_len;
            // Hand records over while the batch is still being read, so a long
            // batch does not fill the outbox.
            if (outbox_.size() >= depth_ / 2 && !flush()) return false;
        }
        if (batch.queueEmptyAt) {
            // Every event queued before the deletions seen so far has been
            // handled: no later one can name those directories.
            tree_.removeScheduled();
            if (parked_.settle(*batch.queueEmptyAt)) outbox_.pushDropped();
        }
        return true;
    }

    void handle(const fanotify_event_metadata& metadata, const char* info, std::size_t length) {
        if (metadata.mask & FAN_Q_OVERFLOW) {
            lose();
            return;
        }
        Event event;
        event.mask = metadata.mask;
        event.pid = metadata.pid;
        while (length > 0) {
            fanotify_event_info_header header;
            if (length < sizeof header || !readInfo(info, length, event)) {
                outbox_.pushDropped();
                return;
            }
            std::memcpy(&header, info, sizeof header);
            info += header.len;
            length -= header.len;
        }
        if (event.mask & FAN_RENAME) {
            handleRename(event);
        } else {
            handleChange(event);
        }
    }

    void handleChange(const Event& event) {
        const unsigned changes = changesOf(event.mask);
        if (!event.entry) {
            // Only the object: a link-count change, caused by a link, unlink or
            // rename that is reported with its own names.
            if (changes != kAttributesChanged) outbox_.pushDropped();
            return;
        }
        const bool isDirectory = (event.mask & FAN_ONDIR) != 0;
        const Entry& entry = *event.entry;
        const std::optional<std::string> directory = directoryPath(entry.directory);
        const std::string deletedDirectory =
            isDirectory && event.object && entry.name != "." && (changes & kDeleted)
                ? event.object->key
                : std::string();
        if (isDirectory && event.object && entry.name != ".") {
            if (changes & kCreated) tree_.add(event.object->key, entry.directory.key, entry.name);
            if (changes & kDeleted) tree_.scheduleRemoval(event.object->key);
        }
        if (!directory) {
            park(entry.directory, deletedDirectory);
            return;
        }
        if (!deletedDirectory.empty()) parked_.covered(deletedDirectory);
        Record record;
        record.pid = event.pid;
        record.path = childPath(*directory, entry.name);
        record.mode =
            (changes & kDeleted) ? assumedMode(isDirectory) : modeOf(record.path, isDirectory);
        const bool extendedInfo = extendedInfo_->load(std::memory_order_relaxed);
        for (const EventType type : recordTypes(changes, isDirectory, flags_)) {
            record.type = type;
            outbox_.push(record, extendedInfo);
        }
    }

    void handleRename(const Event& event) {
        if (!event.from || !event.to) {
            outbox_.pushDropped();
            return;
        }
        const bool isDirectory = (event.mask & FAN_ONDIR) != 0;
        const std::optional<std::string> from = directoryPath(event.from->directory);
        const std::optional<std::string> to = directoryPath(event.to->directory);
        // A directory looked up on the disk after this rename: records since
        // then may carry its new path for events that happened at the old one.
        const bool learnedTooLate =
            isDirectory && event.object &&
            tree_.knownElsewhere(event.object->key, event.from->directory.key, event.from->name);
        if (isDirectory && event.object) {
            tree_.move(event.object->key, event.to->directory.key, event.to->name);
        }
        if (!from || !to) {
            // One side is in a directory that is gone: the other side is
            // reported as a creation or deletion, and the gone side waits
            // for its directory's deletion to cover it.
            if (!from) park(event.from->directory, std::string());
            if (!to)
                park(event.to->directory, isDirectory && event.object ? event.object->key : "");
            if (from || to) {
                Record record;
                record.pid = event.pid;
                record.path =
                    from ? childPath(*from, event.from->name) : childPath(*to, event.to->name);
                record.mode = from ? assumedMode(isDirectory) : modeOf(record.path, isDirectory);
                const unsigned change = from ? kDeleted : kCreated;
                for (const EventType type : recordTypes(change, isDirectory, flags_)) {
                    record.type = type;
                    outbox_.push(record, extendedInfo_->load(std::memory_order_relaxed));
                }
            }
            return;
        }
        Record record;
        record.type = kRename;
        record.pid = event.pid;
        record.path = childPath(*from, event.from->name);
        record.secondPath = childPath(*to, event.to->name);
        record.hasSecond = true;
        record.mode = record.secondMode = modeOf(record.secondPath, isDirectory);
        const bool extendedInfo = extendedInfo_->load(std::memory_order_relaxed);
        if (flags_[kRename]) outbox_.push(record, extendedInfo);
        if (learnedTooLate) {
            Record rescan;
            rescan.type = kStatChanged;
            rescan.pid = event.pid;
            rescan.path = record.secondPath;
            rescan.mode = record.mode;
            rescan.combined = true;
            outbox_.push(rescan, extendedInfo);
        }
    }

    // Events lost: the reader rescans, and what the tree knew may be stale.
    void lose() {
        outbox_.pushDropped();
        tree_.clear();
        parked_.clear();
    }

    void park(const FileId& directory, const std::string& deletedDirectory) {
        // Past this many, waiting costs more than the rescan a loss asks for.
        constexpr std::size_t kMaxParked = 100000;
        if (parked_.size() >= kMaxParked) {
            parked_.clear();
            outbox_.pushDropped();
        }
        parked_.park(directory.key, deletedDirectory, std::chrono::steady_clock::now());
    }

    static std::uint32_t modeOf(const std::string& path, bool isDirectory) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode) != isDirectory) {
            return assumedMode(isDirectory);
        }
        return status.st_mode;
    }

    std::optional<std::string> directoryPath(const FileId& directory) {
        if (std::optional<std::string> known = tree_.path(directory.key)) return known;
        if (!learn(directory)) return std::nullopt;
        return tree_.path(directory.key);
    }

    // Looks a directory the tree does not know up on the disk, and enters it
    // with its ancestors up to its mount point, so that a later rename of any
    // of them is followed.
    bool learn(const FileId& directory) {
        const auto mount = mounts_.find(directory.fsid);
        if (mount == mounts_.end()) return false;
        std::optional<std::string> path = openedPath(mount->second, directory);
        if (!path) return false;
        std::string key = directory.key;
        while (*path != mount->second.point) {
            const std::size_t slash = path->rfind('/');
            const std::string parentPath = slash == 0 ? "/" : path->substr(0, slash);
            const std::optional<FileId> parent =
                idOfPath(mount->second, directory.fsid, parentPath);
            if (!parent) break;
            tree_.add(key, parent->key, path->substr(slash + 1));
            if (tree_.contains(parent->key)) return true;
            key = parent->key;
            *path = parentPath;
        }
        tree_.addRoot(key, *path);
        return true;
    }

    static std::optional<std::string> openedPath(const Mount& mount, const FileId& id) {
        std::vector<char> storage(sizeof(file_handle) + id.handle.size());
        auto* handle = reinterpret_cast<file_handle*>(storage.data());
        handle->handle_bytes = static_cast<unsigned>(id.handle.size());
        handle->handle_type = id.handleType;
        std::memcpy(storage.data() + sizeof(file_handle), id.handle.data(), id.handle.size());
        const Fd opened(::open_by_handle_at(mount.fd.get(), handle, O_PATH | O_CLOEXEC));
        if (opened.get() < 0) return std::nullopt;
        char path[PATH_MAX + 16];
        const std::string link = "/proc/self/fd/" + std::to_string(opened.get());
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
        if (length <= 0 || path[0] != '/') return std::nullopt;
        const std::string result(path, static_cast<std::size_t>(length));
        static const std::string kDeleted = " (deleted)";
        if (result.size() > kDeleted.size() &&
            result.compare(result.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
            return std::nullopt;
        }
        return result;
    }

    // The handle of a directory on the mount's file system, or nothing when
    // the path leaves it.
    static std::optional<FileId> idOfPath(const Mount& mount, const std::string& fsid,
                                          const std::string& path) {
        struct stat status;
        if (::stat(path.c_str(), &status) != 0 || status.st_dev != mount.device) {
            return std::nullopt;
        }
        std::vector<char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
        auto* handle = reinterpret_cast<file_handle*>(storage.data());
        handle->handle_bytes = MAX_HANDLE_SZ;
        int mountId = 0;
        if (::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mountId, 0) != 0) {
            return std::nullopt;
        }
        return makeFileId(fsid, handle->handle_type,
                          std::string(storage.data() + sizeof(file_handle), handle->handle_bytes));
    }

    // Hands whole packets to the reader until the socket is full; false when
    // the reader is gone.
    bool flush() {
        while (!outbox_.empty()) {
            const Outbox::Packet packet = outbox_.nextPacket(kMaxPacketBytes);
            const ssize_t sent = ::send(socket_.get(), packet.bytes.data(), packet.bytes.size(),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN;
            }
            outbox_.consume(packet);
        }
        return true;
    }

    Fd group_;
    Fd socket_;
    Fd wake_;
    Fd stop_;
    std::map<std::string, Mount> mounts_;  // by fsid
    ReportFlags flags_;
    std::size_t depth_;
    Outbox outbox_;
    std::shared_ptr<const std::atomic<bool>> extendedInfo_;
    DirectoryTree tree_;
    ParkedEvents parked_;

    std::mutex mutex_;
    std::deque<Batch> batches_;
    std::size_t pendingBytes_ = 0;
};

std::uint64_t maskFor(const ReportFlags& flags) {
    // Creations, deletions and renames are always needed: they keep the
    // directory tree right. Each other kind costs every writer on the machine.
    std::uint64_t mask = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_ONDIR;
    if (flags[kContentModified]) mask |= FAN_CLOSE_WRITE;
    if (flags[kStatChanged]) mask |= FAN_ATTRIB;
    return mask;
}

std::string readFile(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Marks every watched file system; the mounts by fsid, for resolving handles.
std::map<std::string, Mount> markFileSystems(int group, std::uint64_t mask) {
    std::map<std::string, Mount> mounts;
    for (const MountEntry& entry :
         mountsToWatch(parseMountInfo(readFile("/proc/self/mountinfo")))) {
        Fd fd(::open(entry.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct statfs fileSystem;
        struct stat status;
        if (fd.get() < 0 || ::fstatfs(fd.get(), &fileSystem) != 0 ||
            ::fstat(fd.get(), &status) != 0 ||
            ::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, fd.get(), nullptr) !=
                0) {
            platform::log("fsevents: cannot watch " + entry.mountPoint + ": " +
                          std::strerror(errno));
            continue;
        }
        std::string fsid(reinterpret_cast<const char*>(&fileSystem.f_fsid),
                         sizeof fileSystem.f_fsid);
        mounts.emplace(std::move(fsid), Mount{std::move(fd), entry.mountPoint, status.st_dev});
    }
    return mounts;
}

}  // namespace

int startStream(const ReportFlags& flags, std::size_t queueDepth,
                std::shared_ptr<const std::atomic<bool>> extendedInfo) {
    Fd group(::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME_TARGET | FAN_UNLIMITED_QUEUE |
                                 FAN_NONBLOCK | FAN_CLOEXEC,
                             O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (group.get() < 0) return -1;
    std::map<std::string, Mount> mounts = markFileSystems(group.get(), maskFor(flags));
    if (mounts.empty()) {
        errno = ENODEV;
        return -1;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    Fd reader(pair[0]), writer(pair[1]);
    // Beyond the system's limit needs privilege, which the device's caller has.
    if (::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUFFORCE, &kSocketBufferBytes,
                     sizeof kSocketBufferBytes) != 0) {
        ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes,
                     sizeof kSocketBufferBytes);
    }
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    Fd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0 || stop.get() < 0) return -1;
    auto stream = std::make_unique<Stream>(std::move(group), std::move(writer), std::move(wake),
                                           std::move(stop), std::move(mounts), flags, queueDepth,
                                           std::move(extendedInfo));
    std::thread([stream = std::move(stream)] { stream->run(); }).detach();
    return reader.release();
}

}  // namespace platform::fsevents::backend
