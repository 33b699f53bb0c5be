#include "fsevents/fanotify_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fsevents/file_system_mark.h"
#include "fsevents/marked_mounts.h"
#include "fsevents/mounted_disk.h"
#include "fsevents/notification.h"
#include "fsevents/outbox.h"
#include "fsevents/translator.h"
#include "fsevents/user_claim.h"
#include "platform/boundary.h"
#include "platform/log.h"
#include "platform/log_limit.h"
#include "platform/unique_fd.h"

namespace platform::fsevents::backend {
namespace {

using Clock = std::chrono::steady_clock;

// One read takes thousands of events, so the kernel's queue stays short.
constexpr std::size_t kReadBufferBytes = 1 << 20;
// Events read but not yet turned into records; past this the reading thread
// throws batches away and reports the loss rather than grow without end.
constexpr std::size_t kMaxPendingBytes = std::size_t{32} << 20;
// After a failure, the time before the same step is tried again: a failure
// that lasts must not make a thread spin.
constexpr auto kRetryDelay = std::chrono::milliseconds(10);
// Once the kernel's queue is empty, the time the reading thread lets events
// gather before it looks again: each look costs several system calls on
// every thread down to the reader, which a busy machine would otherwise pay
// for every few events. The kernel queues far more than come in this time.
constexpr auto kGatherDelay = std::chrono::milliseconds(2);
// Room in the socket for a few full packets (the kernel doubles this), so
// that the reader rarely waits for us, while the records held for a reader
// that does not read stay bounded by the queue depth plus this.
constexpr int kSocketBufferBytes = 512 << 10;
// Mount points named as not watched, at most: a user can make mounts without
// end in namespaces of their own, though this process sees only its own.
constexpr std::size_t kMaxNamedMounts = 4096;

// Logs a failed system call; a failure that repeats is logged once a second.
void logFailure(const std::string& what) {
    platform::logLimited(what, "fsevents: " + what + ": " + std::strerror(errno));
}

std::string fsidBytes(const void* fsid, std::size_t size) {
    return std::string(static_cast<const char*>(fsid), size);
}

std::uint64_t maskFor(const ReportFlags& flags) {
    // Creations, deletions and renames are always needed: they keep the
    // directory tree right. Each other kind costs every writer on the machine.
    std::uint64_t mask = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_ONDIR;
    // A close reports a file's content modified only after a write to it.
    if (flags[kContentModified]) mask |= FAN_MODIFY | FAN_CLOSE_WRITE;
    if (flags[kStatChanged]) mask |= FAN_ATTRIB;
    return mask;
}

// Reads one info record into the notification; false when it is malformed.
bool readInfo(const char* info, std::size_t length, Notification& notification) {
    fanotify_event_info_header header;
    constexpr std::size_t handleAt = sizeof(fanotify_event_info_fid);
    constexpr std::size_t bytesAt = handleAt + sizeof(file_handle);
    if (length < sizeof header) return false;
    std::memcpy(&header, info, sizeof header);
    if (header.len > length || header.len < sizeof header) return false;
    switch (header.info_type) {
        case FAN_EVENT_INFO_TYPE_FID:
        case FAN_EVENT_INFO_TYPE_DFID_NAME:
        case FAN_EVENT_INFO_TYPE_DFID:
        case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
        case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
            break;
        default:
            return true;  // of no use here; skipped by its length
    }
    if (header.len < bytesAt) return false;
    fanotify_event_info_fid fid;
    std::memcpy(&fid, info, sizeof fid);
    file_handle handle;
    std::memcpy(&handle, info + handleAt, sizeof handle);
    if (handle.handle_bytes > header.len - bytesAt) return false;
    FileId id = makeFileId(fsidBytes(&fid.fsid, sizeof fid.fsid), handle.handle_type,
                           std::string(info + bytesAt, handle.handle_bytes));
    const char* name = info + bytesAt + handle.handle_bytes;
    const std::size_t nameRoom = header.len - bytesAt - handle.handle_bytes;
    auto entry = [&] { return Entry{std::move(id), std::string(name, strnlen(name, nameRoom))}; };
    switch (header.info_type) {
        case FAN_EVENT_INFO_TYPE_FID:
            notification.object = std::move(id);
            break;
        case FAN_EVENT_INFO_TYPE_DFID_NAME:
            notification.entry = entry();
            break;
        case FAN_EVENT_INFO_TYPE_DFID:
            notification.entry = Entry{std::move(id), "."};
            break;
        case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
            notification.from = entry();
            break;
        case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
            notification.to = entry();
            break;
    }
    return true;
}

// The notification one event describes; nothing when it is malformed.
std::optional<Notification> readEvent(const fanotify_event_metadata& metadata, const char* info,
                                      std::size_t length) {
    Notification notification;
    const std::uint64_t mask = metadata.mask;
    if (mask & FAN_CREATE) notification.changes |= kCreated;
    if (mask & FAN_RENAME) notification.changes |= kRenamed;
    if (mask & FAN_CLOSE_WRITE) notification.changes |= kWritten;
    if (mask & FAN_MODIFY) notification.changes |= kModified;
    if (mask & FAN_ATTRIB) notification.changes |= kAttributesChanged;
    if (mask & FAN_DELETE) notification.changes |= kDeleted;
    notification.isDirectory = (mask & FAN_ONDIR) != 0;
    notification.pid = metadata.pid;
    while (length > 0) {
        if (!readInfo(info, length, notification)) return std::nullopt;
        fanotify_event_info_header header;
        std::memcpy(&header, info, sizeof header);
        info += header.len;
        length -= header.len;
    }
    return notification;
}

class Stream {
  public:
    Stream(UniqueFd claim, UniqueFd group, std::uint64_t mask, UniqueFd socket, UniqueFd wake,
           UniqueFd stop, const ReportFlags& flags, std::size_t queueDepth,
           std::shared_ptr<const std::atomic<bool>> extendedInfo)
        : claim_(std::move(claim)),
          group_(std::move(group)),
          mask_(mask),
          socket_(std::move(socket)),
          wake_(std::move(wake)),
          stop_(std::move(stop)),
          depth_(queueDepth),
          outbox_(queueDepth),
          extendedInfo_(std::move(extendedInfo)),
          translator_(flags, disk_, outbox_, *extendedInfo_) {}

    // Marks the file systems mounted now; false when there is none to watch.
    bool watchMounts() {
        refreshMounts(true);
        return !disk_.empty();
    }

    // Runs the stream until the reader closes its end.
    void run() {
        std::thread drainer([this] { drain(); });
        work();
        const std::uint64_t one = 1;
        while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        drainer.join();
    }

  private:
    struct Batch {
        std::vector<char> bytes;
        bool lost = false;  // events were thrown away here
        // When set, the kernel's queue was empty at that time, after these bytes.
        std::optional<Translator::Time> queueEmptyAt;
    };

    // The reading thread: only drains the kernel, as fast as it can. It ends
    // only when the stream does; a failure costs the events it loses, which
    // are reported as a loss.
    void drain() {
        std::vector<char> buffer(kReadBufferBytes);
        pollfd fds[2] = {{group_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                logFailure("poll");
                hand(Batch{{}, true, std::nullopt});
                std::this_thread::sleep_for(kRetryDelay);
                continue;
            }
            if (fds[1].revents) return;
            const bool failed = !platform::guarded("fsevents drain", false, [&] {
                readAll(buffer);
                return true;
            });
            std::this_thread::sleep_for(failed ? kRetryDelay : kGatherDelay);
        }
    }

    // Reads until the kernel's queue is empty.
    void readAll(std::vector<char>& buffer) {
        for (;;) {
            const ssize_t count = ::read(group_.get(), buffer.data(), buffer.size());
            if (count > 0) {
                hand(Batch{std::vector<char>(buffer.data(), buffer.data() + count), false,
                           std::nullopt});
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && errno != EAGAIN) {
                logFailure("read");
                hand(Batch{{}, true, std::nullopt});
                std::this_thread::sleep_for(kRetryDelay);
                return;
            }
            hand(Batch{{}, false, Clock::now()});
            return;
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
        if (::write(wake_.get(), &one, sizeof one) < 0 && errno != EAGAIN) logFailure("wake");
    }

    // The worker: turns batches into records and hands them to the reader,
    // until the reader closes its end. Nothing else ends it.
    void work() {
        for (;;) {
            const bool waiting = retryAt_ && Clock::now() < *retryAt_;
            const bool wantsRoom = !outbox_.empty() && !waiting;
            pollfd fds[3] = {{wake_.get(), POLLIN, 0},
                             {socket_.get(), static_cast<short>(wantsRoom ? POLLOUT : 0), 0},
                             {mountTable_.fd(), POLLIN, 0}};
            const int timeout = waiting ? static_cast<int>(kRetryDelay.count()) : -1;
            if (::poll(fds, 3, timeout) < 0) {
                if (errno == EINTR) continue;
                logFailure("poll");
                translator_.lost();
                retryAt_ = Clock::now() + kRetryDelay;
                std::this_thread::sleep_for(kRetryDelay);
                continue;
            }
            // The reader closed its end: the stream ends with it.
            if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
            if (fds[1].revents & POLLOUT) socketFull_ = false;
            // Mounts come and go: watch what is mounted now, where it is now.
            if (fds[2].revents) {
                mountTable_.drain();
                platform::guarded("fsevents mounts", [&] { refreshMounts(false); });
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                if (::read(wake_.get(), &count, sizeof count) < 0 && errno != EAGAIN) {
                    logFailure("wake");
                }
                std::deque<Batch> batches;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    batches.swap(batches_);
                    pendingBytes_ = 0;
                }
                for (const Batch& batch : batches) {
                    bool readerGone = false;
                    const bool done = platform::guarded("fsevents batch", false, [&] {
                        readerGone = !process(batch);
                        return true;
                    });
                    if (readerGone) return;
                    if (!done) platform::guarded("fsevents loss", [&] { translator_.lost(); });
                }
            }
            if (!flush()) return;
        }
    }

    // False when the reader is gone.
    bool process(const Batch& batch) {
        if (batch.lost) translator_.lost();
        const char* data = batch.bytes.data();
        std::size_t left = batch.bytes.size();
        while (left >= sizeof(fanotify_event_metadata)) {
            fanotify_event_metadata metadata;
            std::memcpy(&metadata, data, sizeof metadata);
            if (metadata.vers != FANOTIFY_METADATA_VERSION ||
                metadata.metadata_len < sizeof metadata ||
                metadata.event_len < metadata.metadata_len || metadata.event_len > left) {
                platform::log("fsevents: malformed notification");
                translator_.lost();
                break;
            }
            if (metadata.mask & FAN_Q_OVERFLOW) {
                translator_.lost();
            } else if (const auto notification =
                           readEvent(metadata, data + metadata.metadata_len,
                                     metadata.event_len - metadata.metadata_len)) {
                translator_.handle(*notification);
            } else {
                outbox_.pushDropped();
            }
            data += metadata.event_len;
            left -= metadata.event_len;
            // Hand records over while the batch is still being read, so that a
            // long batch does not fill the outbox.
            if (outbox_.size() >= depth_ / 2 && !socketFull_ && !flush()) return false;
        }
        if (batch.queueEmptyAt) translator_.queueWasEmpty(*batch.queueEmptyAt);
        return true;
    }

    // Hands whole packets to the reader until the socket is full; false when
    // the reader is gone. A packet that cannot be sent for another reason is
    // replaced by a dropped-events record, tried again a little later.
    bool flush() {
        if (retryAt_) {
            if (Clock::now() < *retryAt_) return true;
            retryAt_.reset();
        }
        while (!outbox_.empty()) {
            const Outbox::Packet packet = outbox_.nextPacket(kMaxReadBytes);
            const ssize_t sent = ::send(socket_.get(), packet.bytes.data(), packet.bytes.size(),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent >= 0) {
                outbox_.consume(packet);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                socketFull_ = true;
                return true;
            }
            if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return false;
            logFailure("send");
            outbox_.consume(packet);
            outbox_.pushDropped();
            retryAt_ = Clock::now() + kRetryDelay;
            return true;
        }
        return true;
    }

    // Marks every watched file system: again on each change of the mount
    // table, since an unmount drops the kernel's marks with the file system,
    // and a mark made twice is one mark. One file system that fails never
    // keeps the others from being followed.
    void refreshMounts(bool atStart) {
        const std::vector<MountEntry> table = readMountTable();
        // A table that cannot be read is no sign that file systems are gone.
        if (table.empty()) return;
        nameUnwatchable(table);
        std::set<std::string> present;  // fsids
        for (const std::vector<MountEntry>& mounts : fileSystemsToWatch(table)) {
            std::optional<MarkedFileSystem> marked = markFileSystem(group_.get(), mask_, mounts);
            if (!marked || marked->fsid.empty()) {
                const int error = errno;
                // Looked at again at the next change; meanwhile what was
                // known of it stays.
                if (std::string known = knownFsid(mounts.front().device); !known.empty()) {
                    present.insert(std::move(known));
                }
                nameOnce(mounts.front().mountPoint, std::strerror(error));
                continue;
            }
            present.insert(marked->fsid);
            const MountedDisk::FileSystem* known = disk_.find(marked->fsid);
            if (!atStart) {
                for (const UserMount& mount : marked->fileSystem.mounts) {
                    const bool seenBefore =
                        known && std::any_of(known->mounts.begin(), known->mounts.end(),
                                             [&](const UserMount& m) { return m.point == mount.point; });
                    if (!seenBefore) translator_.mounted(mount.point);
                }
            }
            disk_.add(marked->fsid, std::move(marked->fileSystem));
        }
        // The kernel's table, read while mounts change, may miss a line: a
        // file system is gone only when a second reading misses it too.
        std::optional<std::vector<MountEntry>> again;
        for (const std::string& fsid : disk_.fileSystems()) {
            if (present.count(fsid) != 0) continue;
            if (!again) again = readMountTable();
            const std::string& device = disk_.find(fsid)->device;
            if (again->empty() || std::any_of(again->begin(), again->end(), [&](const MountEntry& e) {
                    return e.device == device;
                })) {
                continue;
            }
            translator_.unmounted(fsid);
            disk_.remove(fsid);
        }
        // Named again if it comes back after going.
        std::erase_if(named_, [&](const std::string& point) {
            return std::none_of(table.begin(), table.end(),
                                [&](const MountEntry& entry) { return entry.mountPoint == point; });
        });
    }

    std::string knownFsid(const std::string& device) const {
        for (const std::string& fsid : disk_.fileSystems()) {
            if (disk_.find(fsid)->device == device) return fsid;
        }
        return std::string();
    }

    // What cannot be watched is named once, with its mount point.
    void nameUnwatchable(const std::vector<MountEntry>& table) {
        for (const MountEntry& entry : table) {
            if (coverageOf(entry) == Coverage::kUnwatchable) {
                nameOnce(entry.mountPoint, entry.type + " file system, changes there may not be seen");
            }
        }
    }

    void nameOnce(const std::string& mountPoint, const std::string& why) {
        if (named_.size() >= kMaxNamedMounts || !named_.insert(mountPoint).second) return;
        platform::log("fsevents: cannot watch " + mountPoint + ": " + why);
    }

    UniqueFd claim_;  // the real user's one stream, when that user is not root
    UniqueFd group_;
    std::uint64_t mask_;
    MountTableMonitor mountTable_;
    UniqueFd socket_;
    UniqueFd wake_;
    UniqueFd stop_;
    MountedDisk disk_;
    std::set<std::string> named_;  // mount points that could not be watched
    std::size_t depth_;
    Outbox outbox_;
    std::shared_ptr<const std::atomic<bool>> extendedInfo_;
    Translator translator_;
    // Until the socket has room again, only the loop's end tries to send.
    bool socketFull_ = false;
    // After a failed send, nothing is sent before this time.
    std::optional<Clock::time_point> retryAt_;

    std::mutex mutex_;
    std::deque<Batch> batches_;
    std::size_t pendingBytes_ = 0;
};

}  // namespace

int startStream(const ReportFlags& flags, std::size_t queueDepth,
                std::shared_ptr<const std::atomic<bool>> extendedInfo) {
    // Taken first: an older stream of the user gives its group back before
    // this one makes its own.
    std::optional<UniqueFd> claim = claimStream();
    if (!claim) return -1;
    // The kernel's queue keeps its default bound: a reader that stops (even
    // by SIGSTOP) costs an overflow, which is reported, not kernel memory.
    UniqueFd group(::fanotify_init(
        FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME_TARGET | FAN_NONBLOCK | FAN_CLOEXEC,
        O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (group.get() < 0) return -1;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    UniqueFd reader(pair[0]), writer(pair[1]);
    // Beyond the system's limit needs privilege, which the device's caller has.
    if (::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUFFORCE, &kSocketBufferBytes,
                     sizeof kSocketBufferBytes) != 0) {
        ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes,
                     sizeof kSocketBufferBytes);
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0 || stop.get() < 0) return -1;
    auto stream =
        std::make_unique<Stream>(std::move(*claim), std::move(group), maskFor(flags), std::move(writer),
                                 std::move(wake), std::move(stop), flags, queueDepth,
                                 std::move(extendedInfo));
    if (!stream->watchMounts()) {
        errno = ENODEV;
        return -1;
    }
    // The stream owns itself: it ends when the reader closes its end.
    std::thread([stream = std::move(stream)] { stream->run(); }).detach();
    return reader.release();
}

}  // namespace platform::fsevents::backend
