#include "ui_logic/start_upload_flow.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile_strings.h"
#include "support/sandbox.h"
#include "ui_logic/simultaneous_transfers_logic.h"
#include "ui_logic/speed_limit_logic.h"
#include "worker/selected_files.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

// Scripted dialogs for the Start Upload flow.
class ScriptedDialogs : public UploadDialogs {
public:
    std::deque<LoginDialogResult> logins;
    std::deque<SelectFolderDialogResult> destinations;
    std::string shown;  // L, D, U in the order shown
    std::vector<std::string> messages;
    // The selected files the worker held at each destination dialog.
    std::vector<std::vector<std::string>> selections;
    // How many files at once the worker was to send at each upload.
    std::vector<int32_t> transfers;
    // The speed limit the worker was to keep to at each upload.
    std::vector<int64_t> speedLimits;

    LoginDialogResult RunLogin(CTransferWorker&) override {
        shown += 'L';
        auto r = logins.front();
        logins.pop_front();
        return r;
    }
    SelectFolderDialogResult RunSelectFolder(CTransferWorker& w) override {
        shown += 'D';
        selections.push_back(SelectedFileNames(w.GetSelectedFiles()));
        auto r = destinations.front();
        destinations.pop_front();
        return r;
    }
    void RunUpload(CTransferWorker& w) override {
        shown += 'U';
        transfers.push_back(w.Transfers());
        speedLimits.push_back(w.Speed().Rate());
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

TEST(StartUploadFlow, PassTable) {
    using O = DialogOutcome;
    const LoginDialogResult ok{O::kOk, "me", "pw"}, empty{O::kOk, "me", ""}, cancel{};
    const struct {
        const char* name;
        bool verifiedBefore;
        std::deque<LoginDialogResult> logins;
        std::deque<SelectFolderDialogResult> destinations;
        const char* shown;
        bool verifiedAfter;
    } cases[] = {
        {"login, destination, upload", false, {ok}, {{O::kOk, false}}, "LDU", true},
        {"login cancel", false, {cancel}, {}, "L", false},
        {"empty field asks again", false, {empty, cancel}, {}, "LL", false},
        {"destination reopen without new login",
         false,
         {ok},
         {{O::kOk, true}, {O::kOk, false}},
         "LDDU",
         true},
        {"destination cancel", false, {ok}, {{O::kCancel, false}}, "LD", false},
        {"refused login, retry shows the login again",
         false,
         {ok, cancel},
         {{O::kCancel, true}},
         "LDL",
         false},
        {"refused login after a completed destination shows the destination again",
         false,
         {ok},
         {{O::kOk, true}, {O::kCancel, true}, {O::kCancel, false}},
         "LDDD",
         true},
        {"verified login skips the login dialog", true, {}, {{O::kOk, false}}, "DU", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTransferWorker w;
        if (c.verifiedBefore) {
            w.SetCredentials("me", "pw");
            w.SetLoginVerified();
        }
        StartUploadFlow flow(w);
        ScriptedDialogs dialogs;
        dialogs.logins = c.logins;
        dialogs.destinations = c.destinations;
        flow.Run(dialogs, MakeSelectedFiles({"b.txt", "a.txt"}), "/data/Work");
        EXPECT_EQ(dialogs.shown, c.shown);
        EXPECT_EQ(w.IsLoginVerified(), c.verifiedAfter);
        EXPECT_TRUE(dialogs.messages.empty());
        // Every pass uploads the same files in the same order.
        for (const auto& names : dialogs.selections)
            EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "a.txt"}));
    }
}

// Each upload takes the count and the speed limit stored at its start: the Options menu may have
// changed them since the last one.
TEST(StartUploadFlow, EachUploadTakesTheTransfersAndSpeedLimitTheProfileSaysThen) {
    const test::ProfileSandbox sandbox;
    CTransferWorker w;
    w.SetCredentials("me", "pw");
    w.SetLoginVerified();
    StartUploadFlow flow(w);
    const struct {
        const char* stored;
        int32_t transfers;
        const char* storedLimit;
        int64_t speedLimit;
    } cases[] = {{"9", 9, "2M", 2 << 20},
                 {"1", 1, "", 0},
                 {"abc", kDefaultTransfers, "fast", 0},
                 {"16", 16, "1536K", 1536 << 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(WriteProfileString(kSimultaneousTransfersKey, c.stored), 0);
        ASSERT_EQ(WriteProfileString(kSpeedLimitKey, c.storedLimit), 0);
        ScriptedDialogs dialogs;
        dialogs.destinations = {{DialogOutcome::kOk, false}};
        flow.Run(dialogs, nullptr, "/data/Work");
        EXPECT_EQ(dialogs.shown, "DU");
        EXPECT_EQ(dialogs.transfers, std::vector<int32_t>{c.transfers});
        EXPECT_EQ(dialogs.speedLimits, std::vector<int64_t>{c.speedLimit});
    }
}

TEST(StartUploadFlow, LoginCancelLeavesTheWorkerUntouched) {
    CTransferWorker w;
    w.SetCredentials("old", "pw");
    StartUploadFlow flow(w);
    ScriptedDialogs dialogs;
    dialogs.logins = {LoginDialogResult{}};
    flow.Run(dialogs, nullptr, "/data");
    EXPECT_EQ(w.CurrentSession().loginId, "old");
    EXPECT_EQ(w.GetSelectedFiles(), nullptr);
}

// Without a chosen folder nothing is uploaded, whatever the process's current directory: the
// user is asked to choose one, and the worker is left as it was.
TEST(StartUploadFlow, WithoutAChosenFolderItAsksForOneAndDoesNothingElse) {
    for (const bool verified : {false, true}) {
        CTransferWorker w;
        if (verified) {
            w.SetCredentials("me", "pw");
            w.SetLoginVerified();
        }
        StartUploadFlow flow(w);
        ScriptedDialogs dialogs;
        flow.Run(dialogs, MakeSelectedFiles({"a.txt"}), std::nullopt);
        EXPECT_EQ(dialogs.shown, "");
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{kChooseFolderMessage});
        EXPECT_EQ(w.GetSelectedFiles(), nullptr);
        EXPECT_TRUE(w.PlanUpload().localFolder.empty());
        EXPECT_EQ(w.IsLoginVerified(), verified);
        EXPECT_FALSE(w.PendingCommand());
    }
}

}  // namespace
}  // namespace vlm
