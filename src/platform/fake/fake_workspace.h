#pragma once
// A scripted desktop workspace: how many applications run under each identifier, and which
// requests fail. Every request (addresses, files opened, files revealed) is kept as a typed
// value, failed ones too, and every running-application question is counted.
//
// Thread-safe, though the logic asks only from the main thread.

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ports/workspace.h"

namespace nupo::fake {

namespace workspace_request {
struct OpenURL {
    std::string url;
    bool operator==(const OpenURL&) const = default;
};
struct OpenFile {
    std::filesystem::path file;
    bool operator==(const OpenFile&) const = default;
};
struct RevealFile {
    std::filesystem::path file;
    bool operator==(const RevealFile&) const = default;
};
}  // namespace workspace_request

using WorkspaceRequest =
    std::variant<workspace_request::OpenURL, workspace_request::OpenFile, workspace_request::RevealFile>;

enum class WorkspaceRequestKind { openURL, openFile, revealFile };

class FakeWorkspace final : public Workspace {
public:
    // ---- Script ---------------------------------------------------------------------------

    // 0 removes the identifier.
    void setRunningApplicationCount(std::string bundleIdentifier, int count);
    // Requests of this kind answer false from now on (still recorded); false again undoes it.
    void setFails(WorkspaceRequestKind kind, bool fails = true);

    // ---- Record ---------------------------------------------------------------------------

    std::vector<WorkspaceRequest> requests() const;
    // Identifiers asked about, one entry per question.
    std::vector<std::string> runningApplicationQueries() const;

    // ---- Workspace ------------------------------------------------------------------------

    int runningApplicationCount(std::string_view bundleIdentifier) override;
    bool openURL(std::string_view url) override;
    bool openFile(const std::filesystem::path& file) override;
    bool revealFile(const std::filesystem::path& file) override;

private:
    bool record(WorkspaceRequest request, WorkspaceRequestKind kind);

    mutable std::mutex mutex_;
    std::map<std::string, int, std::less<>> running_;
    std::set<WorkspaceRequestKind> failing_;
    std::vector<WorkspaceRequest> requests_;
    std::vector<std::string> queries_;
};

}  // namespace nupo::fake
