#pragma once
// A folder of the caller's own under TMPDIR (else /tmp), made with mode 0700,
// for what a confined helper reads or writes; removed with what is in it.
#include <string>

namespace platform::confined {

class PrivateFolder {
  public:
    // `prefix` starts the folder's name ("thumbnail", "pac"...).
    explicit PrivateFolder(const std::string& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // The path of a file of that name in the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace platform::confined
