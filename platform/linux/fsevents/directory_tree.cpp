#include "fsevents/directory_tree.h"

#include <utility>

namespace platform::fsevents::backend {
namespace {

// Deeper than any path the kernel accepts (PATH_MAX 4096, two bytes a level):
// a longer walk can only be a cycle left by missed events.
constexpr std::size_t kMaxDepth = 2048;

}  // namespace

void DirectoryTree::addRoot(const std::string& key, std::string path) {
    nodes_[key] = Node{std::string(), std::move(path)};
}

void DirectoryTree::add(const std::string& key, const std::string& parentKey, std::string name) {
    nodes_[key] = Node{parentKey, std::move(name)};
}

void DirectoryTree::move(const std::string& key, const std::string& newParentKey,
                         std::string newName) {
    const auto found = nodes_.find(key);
    if (found == nodes_.end()) return;
    found->second = Node{newParentKey, std::move(newName)};
}

bool DirectoryTree::knownElsewhere(const std::string& key, const std::string& parentKey,
                                   const std::string& name) const {
    const auto found = nodes_.find(key);
    return found != nodes_.end() &&
           (found->second.parentKey != parentKey || found->second.name != name);
}

std::optional<std::string> DirectoryTree::path(const std::string& key) const {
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
    return result;
}

void DirectoryTree::removeScheduled() {
    for (const std::string& key : scheduled_) nodes_.erase(key);
    scheduled_.clear();
}

void DirectoryTree::clear() {
    nodes_.clear();
    scheduled_.clear();
}

}  // namespace platform::fsevents::backend
