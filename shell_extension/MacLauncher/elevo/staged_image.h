#pragma once
// The copy of the update image that is verified, mounted and installed from:
// in a folder made fresh for this run that only root can reach, so that no
// other process can change the bytes between the check and their use.
#include <memory>
#include <string>

#include "digest_copy.h"
#include "platform/unique_fd.h"

class StagedImage {
  public:
    // A new folder (mode 0700) under the parent, with an empty copy in it;
    // none when either cannot be made.
    static std::unique_ptr<StagedImage> make(const std::string& parent);

    // Removes the copy and its folder; also when the tool ends through exit()
    // while the copy is there.
    ~StagedImage();
    StagedImage(const StagedImage&) = delete;
    StagedImage& operator=(const StagedImage&) = delete;

    // Whether the copy's file system has room for that many bytes besides
    // what it keeps for root.
    bool hasRoomFor(off_t size) const;

    // Copies the source's first `size` bytes into the copy and gives the MD5
    // digest text of what was copied.
    CopiedDigest fill(int source, off_t size);

    // The copy, open, through which its bytes are used after the check.
    int file() const { return copy_.get(); }

    // The copy's folder, in which nobody but root can make anything.
    const std::string& folder() const { return folder_; }

    // The copy's path.
    const std::string& path() const { return path_; }

  private:
    StagedImage(std::string folder, platform::UniqueFd folderFd, platform::UniqueFd copy);
    void remove();
    static void removeAtExit();

    std::string folder_;
    std::string path_;
    platform::UniqueFd folderFd_;
    platform::UniqueFd copy_;
    bool removed_ = false;
};
