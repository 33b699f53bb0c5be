/*
 * Keeps each directory as a (parent key, name) node in a hash map and rebuilds an absolute path by
 * walking parent keys up to a root, whose name is already absolute. Walked paths are cached until
 * something that can change an existing path happens: a known key added again, a move, a removal
 * or a forgotten file system then drops the whole cache. Every insertion goes through put and
 * every single removal through erase, so bytes_ follows the nodes present. Free helpers join names
 * and clip paths to kMaxPathBytes.
 */
#include "fsevents/directory_tree.h"

#include <iterator>
#include <utility>

namespace platform::fsevents::backend {
namespace {

// Walked paths kept at most, in bytes; past this they are forgotten and
// walked again.
constexpr std::size_t kMaxRememberedPathBytes = std::size_t{4} << 20;
// What a directory costs beside its strings: map node, hashes, allocations.
constexpr std::size_t kNodeOverhead = 96;

}  // namespace

// The slash is not doubled: childPath("/", "a") gives "/a", and childPath("/x", "a") gives "/x/a".
std::string childPath(const std::string& directory, const std::string& name) {
    if (name == ".") return directory;
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string tooLong(std::string path) {
    // Pads to exactly kMaxPathBytes + 1 bytes, so the result is always over the limit; a longer
    // path is left as it is.
    if (path.size() <= kMaxPathBytes) path.append(kMaxPathBytes + 1 - path.size(), '*');
    return path;
}

std::string nearestFittingFolder(const std::string& path) {
    if (path.size() <= kMaxPathBytes) return path;
    // Searching back from index kMaxPathBytes finds the last slash whose prefix is at most
    // kMaxPathBytes long; when only the leading slash qualifies, the root stands in.
    const std::size_t slash = path.rfind('/', kMaxPathBytes);
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

void DirectoryTree::put(const std::string& key, Node node) {
    const auto found = nodes_.find(key);
    if (found != nodes_.end()) erase(found);
    // This sum must match the one erase subtracts, so that bytes_ returns to zero once every node
    // is gone.
    bytes_ += 2 * key.size() + node.parentKey.size() + node.name.size() + kNodeOverhead;
    nodes_.emplace(key, std::move(node));
}

DirectoryTree::Nodes::iterator DirectoryTree::erase(Nodes::iterator node) {
    bytes_ -= 2 * node->first.size() + node->second.parentKey.size() + node->second.name.size() +
              kNodeOverhead;
    return nodes_.erase(node);
}

void DirectoryTree::addRoot(const std::string& key, std::string path) {
    // A key added again may move its own path and every path below it.
    if (contains(key)) forgetPaths();
    put(key, Node{std::string(), std::move(path)});
}

void DirectoryTree::add(const std::string& key, const std::string& parentKey, std::string name) {
    // A new directory changes no path walked so far.
    if (contains(key)) forgetPaths();
    put(key, Node{parentKey, std::move(name)});
}

void DirectoryTree::move(const std::string& key, const std::string& newParentKey,
                         std::string newName) {
    if (!contains(key)) return;
    put(key, Node{newParentKey, std::move(newName)});
    // Every cached path below the moved directory is now stale.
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
        // A walk longer than the tree can only be a cycle left by missed events.
        if (found == nodes_.end() || names.size() == nodes_.size()) return std::nullopt;
        // These pointers into nodes_ stay valid because the map is not changed during the walk.
        names.push_back(&found->second.name);
        atRoot = found->second.parentKey.empty();
        current = &found->second.parentKey;
    }
    // names runs from the start up to the root, so building from the back gives "/", then "/a",
    // then "/a/b".
    std::string result = *names.back();
    for (auto name = names.rbegin() + 1; name != names.rend(); ++name) {
        // Once over the limit nothing more is appended, so a deep chain costs at most one name
        // past it.
        if (result.size() > kMaxPathBytes) break;
        if (result.empty() || result.back() != '/') result += '/';
        result += **name;
    }
    if (result.size() > kMaxPathBytes) result.resize(kMaxPathBytes + 1);
    if (pathBytes_ + result.size() > kMaxRememberedPathBytes) forgetPaths();
    pathBytes_ += key.size() + result.size();
    paths_.emplace(key, result);
    return result;
}

void DirectoryTree::forgetFileSystem(const std::string& keyPrefix) {
    for (auto node = nodes_.begin(); node != nodes_.end();) {
        // erase returns the following iterator, which keeps the loop valid while it removes.
        node = node->first.starts_with(keyPrefix) ? erase(node) : std::next(node);
    }
    forgetPaths();
}

void DirectoryTree::removeScheduled() {
    if (scheduled_.empty()) return;
    for (const std::string& key : scheduled_) {
        // A key that was scheduled twice or is already gone is skipped.
        if (const auto found = nodes_.find(key); found != nodes_.end()) erase(found);
    }
    scheduled_.clear();
    forgetPaths();
}

void DirectoryTree::clear() {
    nodes_.clear();
    bytes_ = 0;
    scheduled_.clear();
    forgetPaths();
}

}  // namespace platform::fsevents::backend
