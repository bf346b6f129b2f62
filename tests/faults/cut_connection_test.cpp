// Connections cut at many byte offsets while files are uploaded: in the body of the PUT by the
// server's cut switch; anywhere in the request heads, in the replies and in a whole folder walk
// by the proxy; and cut after cut on one large file. After every cut a plain re-run must leave
// each stored file byte-identical to the local one, with no partial copy left. The number of
// offsets tried is recorded as the test property "cut_offsets".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "faults/proxied_upload_fixture.h"
#include "support/pattern_bytes.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

// Five blocks, the last one partial.
constexpr int64_t kFileSize = 10000;

class CutConnection : public ProxiedUploadFixture {
protected:
    CutConnection() : work_(local_ / "Work") {}

    // A new file of kFileSize bytes; its name has the same length for every offset, so that
    // every run sends requests of the same lengths.
    std::string NewFile(int64_t offset) const {
        char name[32];
        std::snprintf(name, sizeof name, "cut%06lld.bin", static_cast<long long>(offset));
        WriteFileBytes(work_ / name, PatternBytes(kFileSize));
        return name;
    }

    // The request and reply bytes of one clean upload of a new file: presence test and PUT.
    void MeasureCleanUpload(int64_t& requestBytes, int64_t& replyBytes) {
        proxy_.Arm({});
        ASSERT_EQ(Upload(work_, {NewFile(999999)}), RESULT_SUCCEEDED) << Status();
        requestBytes = proxy_.RequestBytes();
        replyBytes = proxy_.ReplyBytes();
    }

    // Uploads `name` with the armed fault, then again without it: the first run accounts for
    // the file once (uploaded only when stored whole), the second stores it byte-identical.
    // `afterCut` checks what the first run left.
    void CutThenRerun(const std::string& name, const std::function<void()>& afterCut = {}) {
        SCOPED_TRACE(name);
        Upload(work_, {name});
        if (afterCut) afterCut();
        const UploadCounts first = Got();
        EXPECT_EQ(first.fresh + first.updated + first.failed, 1) << first;
        if (first.failed == 0) {
            EXPECT_TRUE(StoredLikeLocal(work_, name));
        }
        ASSERT_TRUE(server_.SetSwitches("reset"));
        proxy_.Arm({});
        EXPECT_EQ(Upload(work_, {name}), RESULT_SUCCEEDED) << Status();
        EXPECT_EQ(Got().failed, 0);
        EXPECT_TRUE(StoredLikeLocal(work_, name));
        ++cuts_;
    }

    void TearDown() override { RecordProperty("cut_offsets", cuts_); }

    fs::path work_;
    int cuts_ = 0;
};

TEST_F(CutConnection, BodyCutBySwitchAtEveryBlockEdgeResumes) {
    std::set<int64_t> offsets;
    for (int64_t at = 0; at < kFileSize; at += 500) offsets.insert(at);
    for (const int64_t edge : {2048, 4096, 6144, 8192}) offsets.insert({edge - 1, edge, edge + 1});
    offsets.insert({1, kFileSize - 1});
    for (const int64_t at : offsets) {
        const std::string name = NewFile(at);
        // The PUT follows the presence test on its kept-alive connection, so a cut without a
        // reply sends it once more on a new connection: both are cut.
        ASSERT_TRUE(
            server_.SetSwitches("cut-put-after=" + std::to_string(at) + "&cut-put-count=2"));
        CutThenRerun(name, [&] {
            EXPECT_EQ(worker_.Result(), RESULT_FAILED);
            // What arrived stays as the partial copy (nothing at all leaves none).
            EXPECT_EQ(server_.PartialCopySize(kUploadAccount, kUploadDest, name),
                      at > 0 ? std::optional<int64_t>(at) : std::nullopt);
        });
    }
}

TEST_F(CutConnection, RequestCutAnywhereInTheHeadsResumes) {
    int64_t requestBytes = 0, replyBytes = 0;
    MeasureCleanUpload(requestBytes, replyBytes);
    const int64_t heads = requestBytes - kFileSize;  // presence test and PUT head
    ASSERT_GT(heads, 0);
    std::set<int64_t> offsets;
    for (int64_t at = 0; at <= heads; at += 11) offsets.insert(at);
    offsets.insert({heads - 1, heads, heads + 1, heads + kFileSize / 2, requestBytes - 1});
    for (const int64_t at : offsets) {
        proxy_.Arm({ProxyFault::Action::kCutRequest, at});
        CutThenRerun(NewFile(at));
    }
}

TEST_F(CutConnection, ReplyCutAnywhereResumesOrMatches) {
    int64_t requestBytes = 0, replyBytes = 0;
    MeasureCleanUpload(requestBytes, replyBytes);
    ASSERT_GT(replyBytes, 0);
    for (int64_t at = 0; at < replyBytes; at += 5) {
        proxy_.Arm({ProxyFault::Action::kCutReply, at});
        CutThenRerun(NewFile(at));
    }
}

TEST_F(CutConnection, FolderWalkCutAnywhereCompletesOnReRun) {
    const fs::path tree = local_ / "Tree";
    WriteFileBytes(tree / "top.bin", PatternBytes(5000));
    WriteFileBytes(tree / "one" / "a.txt", "first subfolder");
    WriteFileBytes(tree / "one" / "deeper" / "b.bin", PatternBytes(3000));
    WriteFileBytes(tree / "two" / "c.bin", PatternBytes(2049));
    // Each offset uploads into a destination of its own, so that every cut meets the same walk.
    const auto freshDest = [this](int64_t at) {
        const std::string dest = "My Files\\Walk" + std::to_string(at);
        EXPECT_EQ(server_.RunCommand({"add-folder", kUploadAccount, dest}), 0);
        return dest;
    };
    proxy_.Arm({});
    const std::string probe = freshDest(-1);
    ASSERT_EQ(Upload(tree, {}, true, probe.c_str()), RESULT_SUCCEEDED) << Status();
    ASSERT_TRUE(TreeStoredLikeLocal(tree, probe));
    const int64_t total = proxy_.RequestBytes();
    for (int64_t at = 0; at < total; at += total / 40) {
        SCOPED_TRACE(at);
        const std::string dest = freshDest(at);
        proxy_.Arm({ProxyFault::Action::kCutRequest, at});
        Upload(tree, {}, true, dest.c_str());
        proxy_.Arm({});
        EXPECT_EQ(Upload(tree, {}, true, dest.c_str()), RESULT_SUCCEEDED) << Status();
        EXPECT_EQ(Got().failed, 0);
        EXPECT_TRUE(TreeStoredLikeLocal(tree, dest));
        ++cuts_;
    }
}

TEST_F(CutConnection, CutAfterCutResumesToTheEnd) {
    const std::string bytes = PatternBytes(600000);
    WriteFileBytes(work_ / "large.bin", bytes);
    // Every PUT is cut after 100,000 body bytes; a resumed PUT sends only the rest.
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=100000&cut-put-count=-1"));
    int runs = 0;
    for (; runs < 10 && Upload(work_, {"large.bin"}) == RESULT_FAILED; ++runs) {
        EXPECT_EQ(server_.PartialCopySize(kUploadAccount, kUploadDest, "large.bin"),
                  100000 * (runs + 1));
    }
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 0, 0}));
    EXPECT_TRUE(StoredLikeLocal(work_, "large.bin"));
    cuts_ = runs;
}

}  // namespace
}  // namespace vlm::test
