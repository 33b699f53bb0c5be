#pragma once
// The update image that the user's process downloaded, in a folder that the
// user can write. Its folder is opened first and the file relative to it, each
// once, and everything is decided on those descriptors, so that a later swap
// of either reaches neither the bytes that are copied nor the file that is
// deleted.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"

class UserImage {
  public:
    // Accepts the image only when it is a regular file with one link, owned by
    // the user, in a folder the user owns; anything else (a symbolic link, a
    // FIFO, a device, a folder, a file of someone else's or one hard-linked
    // elsewhere) is never opened for reading. No user: nothing is accepted.
    UserImage(const char* path, std::optional<uid_t> user);

    bool accepted() const { return accepted_; }

    // The image's size when it was accepted.
    off_t size() const { return size_; }

    // The image's bytes, read from its start; -1 when it was refused, or
    // after close().
    int file() const { return file_.get(); }

    // Ends every read of the user's file.
    void close() { file_ = platform::UniqueFd(); }

    // Deletes an accepted image from the folder that was opened, when the name
    // there still names the file that was opened; nothing else is ever
    // removed.
    void remove() const;

  private:
    platform::UniqueFd folder_;
    platform::UniqueFd file_;
    std::string name_;
    bool accepted_ = false;
    off_t size_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
