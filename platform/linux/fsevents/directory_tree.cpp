#include "fsevents/directory_tree.h"

#include <utility>

namespace platform::fsevents::backend {
namespace {

// Deeper than any path the kernel accepts (PATH_MAX 4096, two bytes a level):
// a longer walk can only be a cycle left by missed events.
constexpr std::size_t kMaxDepth = 2048;
// Walked paths kept at most; past this they are forgotten and walked again.
constexpr std::size_t kMaxRememberedPaths = 4096;

}  // namespace

std::string childPath(const std::string& directory, const std::string& name) {
    if (name == ".") return directory;
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

void DirectoryTree::addRoot(const std::string& key, std::string path) {
    if (contains(key)) forgetPaths();
    nodes_[key] = Node{std::string(), std::move(path)};
}

void DirectoryTree::add(const std::string& key, const std::string& parentKey, std::string name) {
    // A new directory changes no path walked so far.
    if (contains(key)) forgetPaths();
    nodes_[key] = Node{parentKey, std::move(name)};
}

void DirectoryTree::move(const std::string& key, const std::string& newParentKey,
                         std::string newName) {
    const auto found = nodes_.find(key);
    if (found == nodes_.end()) return;
    found->second = Node{newParentKey, std::move(newName)};
    forgetPaths();
}

bool DirectoryTree::knownElsewhere(const std::string& key, const std::string& parentKey,
                                   const std::string& name) const {
    const auto found = nodes_.find(key);
    return found != nodes_.end() &&
           (found->second.parentKey != parentKey || found->second.name != name);
}

std::optional<std::string> DirectoryTree::path(const std::string& key) const {
    if (const auto walked = paths_.find(key); walked != paths_.end()) return walked->second;
    std::vector<const std::string*> names;
    const std::string* current = &key;
    for (bool atRoot = false; !atRoot;) {
        const auto found = nodes_.find(*current);
        if (found == nodes_.end() || names.size() == kMaxDepth) return std::nullopt;
        names.push_back(&found->second.name);
        atRoot = found->second.parentKey.empty();
        current = &found->second.parentKey;
    }
    std::string result = *names.back();
    for (auto name = names.rbegin() + 1; name != names.rend(); ++name) {
        if (result.empty() || result.back() != '/') result += '/';
        result += **name;
    }
    if (paths_.size() >= kMaxRememberedPaths) forgetPaths();
    paths_.emplace(key, result);
    return result;
}

void DirectoryTree::forgetFileSystem(const std::string& keyPrefix) {
    std::erase_if(nodes_, [&](const auto& node) { return node.first.starts_with(keyPrefix); });
    forgetPaths();
}

void DirectoryTree::removeScheduled() {
    if (scheduled_.empty()) return;
    for (const std::string& key : scheduled_) nodes_.erase(key);
    scheduled_.clear();
    forgetPaths();
}

void DirectoryTree::clear() {
    nodes_.clear();
    scheduled_.clear();
    forgetPaths();
}

}  // namespace platform::fsevents::backend
