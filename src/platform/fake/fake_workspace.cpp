#include "platform/fake/fake_workspace.h"

#include <utility>

namespace nupo::fake {

void FakeWorkspace::setRunningApplicationCount(std::string bundleIdentifier, int count) {
    std::lock_guard lock(mutex_);
    if (count <= 0) {
        running_.erase(bundleIdentifier);
    } else {
        running_[std::move(bundleIdentifier)] = count;
    }
}

void FakeWorkspace::setFails(WorkspaceRequestKind kind, bool fails) {
    std::lock_guard lock(mutex_);
    if (fails) {
        failing_.insert(kind);
    } else {
        failing_.erase(kind);
    }
}

std::vector<WorkspaceRequest> FakeWorkspace::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeWorkspace::runningApplicationQueries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

int FakeWorkspace::runningApplicationCount(std::string_view bundleIdentifier) {
    std::lock_guard lock(mutex_);
    queries_.emplace_back(bundleIdentifier);
    auto found = running_.find(bundleIdentifier);
    return found == running_.end() ? 0 : found->second;
}

bool FakeWorkspace::openURL(std::string_view url) {
    return record(workspace_request::OpenURL{std::string(url)}, WorkspaceRequestKind::openURL);
}

bool FakeWorkspace::openFile(const std::filesystem::path& file) {
    return record(workspace_request::OpenFile{file}, WorkspaceRequestKind::openFile);
}

bool FakeWorkspace::revealFile(const std::filesystem::path& file) {
    return record(workspace_request::RevealFile{file}, WorkspaceRequestKind::revealFile);
}

bool FakeWorkspace::record(WorkspaceRequest request, WorkspaceRequestKind kind) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    return !failing_.contains(kind);
}

}  // namespace nupo::fake
