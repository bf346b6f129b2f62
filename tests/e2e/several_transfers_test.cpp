// Uploads that send several files at once, against a real vlm-server: the outcome is the one a
// one-at-a-time upload gives, a fault on one connection stays with its file, a late file holds
// up no other, Cancel stops them all, and the quota holds for files sent together.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/pattern_bytes.h"
#include "support/worker_upload_fixture.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lines of a results log, in no order: files sent together finish in any order.
std::multiset<std::string> LinesOf(const std::string& log) {
    std::multiset<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

class SeveralTransfers : public WorkerUploadFixture {
protected:
    // A destination of its own under "My Files", so that every run starts from an empty folder.
    std::string NewDestination(const std::string& name) {
        const std::string path = "My Files\\" + name;
        EXPECT_EQ(server_.RunCommand({"add-folder", kUploadAccount, path}), 0);
        return path;
    }
    // Whether every file of the local tree under `root` is stored, with the same bytes, in the
    // matching folder under `dest`.
    ::testing::AssertionResult TreeStored(const fs::path& root, const std::string& dest) const {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.file_size() == 0) continue;
            std::string folder = dest;
            for (const auto& part : entry.path().parent_path().lexically_relative(root)) {
                if (part != ".") folder += "\\" + part.string();
            }
            const auto stored = Stored(folder, entry.path().filename().string());
            if (stored != ReadFileBytes(entry.path()))
                return ::testing::AssertionFailure() << entry.path() << " is not stored as it is";
        }
        return ::testing::AssertionSuccess();
    }
};

// A tree of three folders with small and larger files and an empty one, uploaded, changed and
// uploaded again, once for each number of transfers: every run ends as the one-at-a-time run.
TEST_F(SeveralTransfers, AnyNumberGivesTheOutcomeOfOneAtATime) {
    const fs::path root = local_ / "Tree";
    for (const char* folder : {"a", "b", "b/deep"}) {
        for (int i = 0; i < 5; ++i) {
            WriteFileBytes(root / folder / ("f" + std::to_string(i) + ".bin"),
                           PatternBytes(1000 + i * 40000));
        }
    }
    WriteFileBytes(root / "top.txt", "top");
    WriteFileBytes(root / "b" / "empty.txt", "");

    struct Outcome {
        UploadCounts first, second;
        std::string firstStatus, secondStatus;
        std::multiset<std::string> log;
        bool operator==(const Outcome&) const = default;
    };
    std::optional<Outcome> oneAtATime;
    for (const int transfers : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(transfers) + " transfers");
        const std::string dest = NewDestination("Tree" + std::to_string(transfers));
        WriteFileBytes(root / "a" / "f1.bin", PatternBytes(41000));  // as before each run
        fs::remove(root / "new.txt");
        const size_t logStart = ResultsLog().size();
        worker_.SetTransfers(transfers);

        Outcome outcome;
        EXPECT_EQ(Upload(root, {}, true, dest.c_str()), RESULT_SUCCEEDED) << Status();
        outcome.first = Got();
        outcome.firstStatus = Status();
        EXPECT_EQ(worker_.Snapshot().runBytesDone, worker_.Snapshot().runBytes);
        // One file changed, one added: the rest match.
        WriteFileBytes(root / "a" / "f1.bin", PatternBytes(41001));
        WriteFileBytes(root / "new.txt", "new");
        EXPECT_EQ(Upload(root, {}, true, dest.c_str()), RESULT_SUCCEEDED) << Status();
        outcome.second = Got();
        outcome.secondStatus = Status();
        outcome.log = LinesOf(ResultsLog().substr(logStart));
        EXPECT_TRUE(TreeStored(root, dest));

        if (!oneAtATime) {
            EXPECT_EQ(outcome.first, (UploadCounts{16, 0, 0, 0}));
            EXPECT_EQ(outcome.second, (UploadCounts{1, 1, 15, 0}));
            oneAtATime = outcome;
        } else {
            EXPECT_TRUE(outcome == *oneAtATime);
        }
    }
}

// A tree whose folders hold different numbers of files, the subfolders walked before their
// parent's files: at any number of transfers, the number shown is that of the file started last
// within its own folder, out of that folder's files, and each folder's line in the results log
// carries its own count.
TEST_F(SeveralTransfers, FileNumbersCountWithinTheFolderOfTheFile) {
    const fs::path root = local_ / "Counted";
    const std::map<fs::path, int> filesIn = {
        {root, 3}, {root / "a", 2}, {root / "a" / "deep", 4}, {root / "b", 1}};
    for (const auto& [folder, files] : filesIn) {
        for (int i = 0; i < files; ++i)
            WriteFileBytes(folder / ("f" + std::to_string(i)), PatternBytes(2000 + i));
    }
    fs::create_directories(root / "empty");
    ASSERT_TRUE(server_.SetSwitches("delay-ms=20"));

    for (const int transfers : {1, 4, kAutoTransfers}) {
        SCOPED_TRACE(std::to_string(transfers) + " transfers");
        const std::string dest = NewDestination("Counted" + std::to_string(transfers));
        const size_t logStart = ResultsLog().size();
        worker_.SetTransfers(transfers);
        Prepare(root, {}, true, dest.c_str());
        worker_.PostUpload();
        int looks = 0;
        for (TransferStatus status = worker_.Snapshot(); status.result == RESULT_BUSY;
             status = worker_.Snapshot()) {
            if (status.filesProcessed > 0 && status.localFolder) {
                ++looks;
                ASSERT_EQ(status.filesInFolder, filesIn.at(fs::path(*status.localFolder)))
                    << *status.localFolder;
                ASSERT_LE(status.filesProcessed, status.filesInFolder);
            }
            if (const FileInFlight* followed = status.Followed()) {
                ASSERT_LE(followed->number, followed->ofFiles) << followed->name;
            }
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_GT(looks, 0);
        EXPECT_EQ(WaitForEnd(), RESULT_SUCCEEDED) << Status();
        EXPECT_EQ(Got(), (UploadCounts{10, 0, 0, 0}));

        std::vector<std::string> folderLines;
        std::istringstream log(ResultsLog().substr(logStart));
        for (std::string line; std::getline(log, line);)
            if (line.starts_with("Folder ")) folderLines.push_back(line);
        const auto lineOf = [](const fs::path& folder, int files) {
            return "Folder " + folder.string() + " uploading " + std::to_string(files) + " files";
        };
        std::multiset<std::string> expected;
        for (const auto& [folder, files] : filesIn) expected.insert(lineOf(folder, files));
        EXPECT_EQ(std::multiset<std::string>(folderLines.begin(), folderLines.end()), expected);
        // A folder is counted once its subfolders are through.
        const auto at = [&](const fs::path& folder) {
            return std::find(folderLines.begin(), folderLines.end(),
                             lineOf(folder, filesIn.at(folder))) -
                   folderLines.begin();
        };
        EXPECT_LT(at(root / "a" / "deep"), at(root / "a"));
        EXPECT_LT(at(root / "a"), at(root));
        EXPECT_LT(at(root / "b"), at(root));
    }
}

// A PUT cut on one connection fails only its file; the re-run completes the server's partial
// copy of it and finds the others stored.
TEST_F(SeveralTransfers, ACutConnectionFailsOnlyItsFileWhichTheNextRunResumes) {
    const fs::path root = local_ / "Cut";
    const std::string big = PatternBytes(300000);
    WriteFileBytes(root / "big.bin", big);
    for (int i = 0; i < 6; ++i) WriteFileBytes(root / ("s" + std::to_string(i)), "small");
    worker_.SetTransfers(4);
    // Every send of it is cut, the one on a new connection after a kept one closed included.
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=100000&cut-put-count=-1"));
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{6, 0, 0, 1}));
    EXPECT_EQ(Status(), "1 file could not be uploaded");
    EXPECT_NE(ResultsLog().find("Unable to upload file big.bin: "), std::string::npos);
    const auto held = server_.PartialCopySize(kUploadAccount, kUploadDest, "big.bin");
    ASSERT_TRUE(held);
    EXPECT_GT(*held, 0);

    ASSERT_TRUE(server_.SetSwitches("reset"));
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 6, 0}));
    EXPECT_EQ(Stored(kUploadDest, "big.bin"), big);
}

// Cancel while eight files wait for the server's answer to their presence tests: the command
// ends, failed, without an error message, and no file is stored other than whole.
TEST_F(SeveralTransfers, CancelStopsEveryTransfer) {
    const fs::path root = local_ / "Many";
    // A file stored first, so that the server is asked about each of the others.
    WriteFileBytes(root / "seed.bin", "seed");
    ASSERT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    for (int i = 0; i < 12; ++i)
        WriteFileBytes(root / ("f" + std::to_string(i) + ".bin"), PatternBytes(100000));
    ASSERT_TRUE(server_.SetSwitches("delay-ms=2000"));
    worker_.SetTransfers(8);
    Prepare(root, {});
    worker_.PostUpload();
    for (int i = 0; i < 2000 && worker_.Snapshot().filesInFlight.size() < 8; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(worker_.Snapshot().filesInFlight.size(), 8u);
    worker_.RequestCancel();
    EXPECT_EQ(WaitForEnd(), RESULT_FAILED);
    const TransferStatus status = worker_.Snapshot();
    EXPECT_TRUE(status.filesInFlight.empty());
    EXPECT_EQ(status.newCount, 0);
    for (const auto& p : prompter_.Prompts()) EXPECT_EQ(p.text.find("Error"), std::string::npos);
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(Stored(kUploadDest, "f" + std::to_string(i) + ".bin"));
}

// A server that cuts every upload: three files in a row lost, on whichever transfers, stop the
// upload as they stop a one-at-a-time upload; only the files already under way fail besides.
TEST_F(SeveralTransfers, ThreeLostFilesInARowOnAnyTransfersStopTheUpload) {
    const fs::path root = local_ / "Cut";
    for (int i = 0; i < 20; ++i)
        WriteFileBytes(root / ("c" + std::to_string(i)), PatternBytes(5000));
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=1000&cut-put-count=-1"));
    worker_.SetTransfers(4);
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    const TransferStatus status = worker_.Snapshot();
    EXPECT_EQ(status.newCount, 0);
    EXPECT_GE(status.filesFailed, 3);
    EXPECT_LE(status.filesFailed, 3 + 3);  // the three, and at most one on each other transfer
    EXPECT_TRUE(
        status.statusText.starts_with("Upload stopped: 3 files in a row lost their "
                                      "connection to "))
        << status.statusText;
}

// The server holds back its replies about the first file: the others are sent and counted
// meanwhile, and the late one ends the upload when its replies come.
TEST_F(SeveralTransfers, AFileWhoseRepliesAreLateLetsTheOthersFinishFirst) {
    const fs::path root = local_ / "Late";
    std::vector<std::string> names = {"slow.bin"};
    for (int i = 0; i < 7; ++i) names.push_back("f" + std::to_string(i));
    for (const auto& name : names) WriteFileBytes(root / name, name);
    ASSERT_TRUE(server_.SetSwitches("delay-ms=1500&delay-file=slow.bin"));
    worker_.SetTransfers(4);
    Prepare(root, names);  // sent in this order
    worker_.PostUpload();
    bool othersDone = false;
    for (int i = 0; i < 2000 && !othersDone; ++i) {
        const TransferStatus status = worker_.Snapshot();
        othersDone = status.newCount == 7 && status.filesInFlight.size() == 1 &&
                     status.filesInFlight.front().name == "slow.bin";
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(othersDone);
    EXPECT_EQ(WaitForEnd(), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{8, 0, 0, 0}));
    EXPECT_EQ(Stored(kUploadDest, "slow.bin"), "slow.bin");
}

// Files sent together count against the quota before their replies have come: as many fit as
// one after the other, and the rest are refused by the client, not the server.
TEST_F(SeveralTransfers, TheQuotaCountsFilesStillUnderWay) {
    const fs::path root = local_ / "Quota";
    for (int i = 0; i < 8; ++i)
        WriteFileBytes(root / ("q" + std::to_string(i)), PatternBytes(3000));
    for (const int transfers : {1, 8}) {
        SCOPED_TRACE(std::to_string(transfers) + " transfers");
        // An account of its own, with room for three of the files.
        const std::string account = "bob" + std::to_string(transfers);
        ASSERT_EQ(server_.RunCommand({"add-user", account, "--quota", "10000"}, "pw\n"), 0);
        ASSERT_EQ(server_.RunCommand({"add-folder", account, "Home"}), 0);
        const size_t promptsBefore = prompter_.Prompts().size();
        worker_.Reset();
        worker_.SetTransfers(transfers);
        worker_.SetCredentials(account, "pw");
        worker_.SetLocalFolder(root.string());
        worker_.SetFolderName("Home");
        worker_.SetDestFolderId(std::to_string(*server_.FolderId(account, "Home")));
        EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_FAILED);
        EXPECT_EQ(Got(), (UploadCounts{3, 0, 0, 5}));
        const auto prompts = prompter_.Prompts();
        EXPECT_EQ(std::count_if(prompts.begin() + promptsBefore, prompts.end(),
                                [](const auto& p) { return p.text.ends_with("Not Uploaded."); }),
                  5);
    }
}

// A server that takes three connections from this client: the transfers beyond them are
// pushed back (503, or an idle connection of ours closed to make room) and their files go again
// on the transfers that remain. Every file arrives, none fails, and no push-back stops the run.
class PushedBackTransfers : public WorkerUploadFixture {
protected:
    PushedBackTransfers() : WorkerUploadFixture({"--max-per-address", "3"}) {}
};

TEST_F(PushedBackTransfers, EveryFileArrivesOnTheTransfersTheServerTakes) {
    const fs::path root = local_ / "Busy";
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        WriteFileBytes(root / names.back(), PatternBytes(2000 + i * 1000));
    }
    worker_.SetTransfers(8);
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{40, 0, 0, 0}));
    EXPECT_EQ(worker_.Snapshot().runBytesDone, worker_.Snapshot().runBytes);
    for (const auto& name : names) EXPECT_EQ(Stored(kUploadDest, name), ReadFileBytes(root / name));
    // The server did push back: more transfers asked than it takes.
    EXPECT_NE(server_.Log().find("refused: already 3 connections"), std::string::npos);
    EXPECT_EQ(ResultsLog().find("Unable to upload"), std::string::npos) << ResultsLog();

    // Again, every file asked about first: the presence tests are pushed back too.
    for (const auto& name : names) WriteFileBytes(root / name, PatternBytes(3001));
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 40, 0, 0}));
}

// Without a fixed number, against the same server: the transfers grow from two while they pay
// and give way when pushed back; every file arrives, and the status says how many ran.
TEST_F(PushedBackTransfers, AutomaticTransfersDeliverEveryFile) {
    const fs::path root = local_ / "Auto";
    for (int i = 0; i < 60; ++i)
        WriteFileBytes(root / ("a" + std::to_string(i)), PatternBytes(4000 + i));
    worker_.SetTransfers(kAutoTransfers);
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{60, 0, 0, 0}));
    for (int i = 0; i < 60; ++i) {
        const std::string name = "a" + std::to_string(i);
        EXPECT_EQ(Stored(kUploadDest, name), ReadFileBytes(root / name));
    }
    EXPECT_EQ(worker_.Snapshot().transfersRunning, 0);  // all ended
}

}  // namespace
}  // namespace vlm::test
