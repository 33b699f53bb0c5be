#pragma once
// The update image that the user's process downloaded, in a folder that the
// user can write. Its folder is opened first and the file relative to it, each
// once, so that a later swap of either reaches neither the bytes that are
// copied nor the file that is deleted.
#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

class UserImage {
  public:
    // Opens the image only when it is a regular file; a symbolic link, a FIFO
    // (never waited on), a device or a folder is refused.
    explicit UserImage(const char* path);

    // The image's bytes, read from its start; -1 when it was refused or
    // missing, or after close().
    int file() const { return file_.get(); }

    // Ends every read of the user's file.
    void close() { file_ = platform::UniqueFd(); }

    // Deletes the image from the folder that was opened, when the name there
    // still names the file that was opened; nothing else is ever removed.
    void remove() const;

  private:
    platform::UniqueFd folder_;
    platform::UniqueFd file_;
    std::string name_;
    bool opened_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
