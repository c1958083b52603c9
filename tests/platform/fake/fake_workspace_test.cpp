#include "platform/fake/fake_workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nupo::fake {
namespace {

using ::testing::ElementsAre;

TEST(FakeWorkspaceTest, CountsRunningApplicationsPerIdentifierAndRecordsEveryQuestion) {
    FakeWorkspace workspace;
    EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.app"), 0);
    workspace.setRunningApplicationCount("dev.nupo.app", 2);
    EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.app"), 2);
    EXPECT_EQ(workspace.runningApplicationCount("other"), 0);
    workspace.setRunningApplicationCount("dev.nupo.app", 0);
    EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.app"), 0);
    EXPECT_THAT(workspace.runningApplicationQueries(),
                ElementsAre("dev.nupo.app", "dev.nupo.app", "other", "dev.nupo.app"));
}

TEST(FakeWorkspaceTest, RecordsRequestsAsTypedValuesAndFailsTheScriptedKindsOnly) {
    FakeWorkspace workspace;
    workspace.setFails(WorkspaceRequestKind::openFile);
    EXPECT_TRUE(workspace.openURL("settings://sound"));
    EXPECT_FALSE(workspace.openFile("/d/dictionary.txt"));
    EXPECT_TRUE(workspace.revealFile("/d/dictionary.txt"));
    workspace.setFails(WorkspaceRequestKind::openFile, false);
    EXPECT_TRUE(workspace.openFile("/d/dictionary.txt"));
    EXPECT_THAT(workspace.requests(),
                ElementsAre(WorkspaceRequest{workspace_request::OpenURL{"settings://sound"}},
                            WorkspaceRequest{workspace_request::OpenFile{"/d/dictionary.txt"}},
                            WorkspaceRequest{workspace_request::RevealFile{"/d/dictionary.txt"}},
                            WorkspaceRequest{workspace_request::OpenFile{"/d/dictionary.txt"}}));
}

}  // namespace
}  // namespace nupo::fake
