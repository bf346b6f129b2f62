#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "faults/loopback_proxy.h"
#include "support/worker_upload_fixture.h"

namespace vlm::test {

// The worker against vlm-server through a LoopbackProxy, so that a test can break, stall or
// replace the traffic at exact byte offsets as well as through the server's switches.
class ProxiedUploadFixture : public WorkerUploadFixture {
protected:
    ProxiedUploadFixture() : proxy_(server_.uploadPort()) {
        ChangeSettings(worker_, [&](DeploymentSettings& settings) {
            settings.serverAddress = proxy_.address();
        });
    }

    // The stored copy of `folder`/`name` in the server folder `dest` is byte-identical to the
    // local file, and no partial copy of it is left.
    ::testing::AssertionResult StoredLikeLocal(const std::filesystem::path& folder,
                                               const std::string& name,
                                               const std::string& dest = kUploadDest) const {
        const auto stored = Stored(dest, name);
        if (!stored)
            return ::testing::AssertionFailure() << dest << "\\" << name << " is not stored";
        if (*stored != ReadFileBytes(folder / name)) {
            return ::testing::AssertionFailure()
                   << dest << "\\" << name << ": the stored copy (" << stored->size()
                   << " bytes) differs from the local file";
        }
        if (server_.PartialCopySize(kUploadAccount, dest, name)) {
            return ::testing::AssertionFailure()
                   << dest << "\\" << name << ": a partial copy is left";
        }
        return ::testing::AssertionSuccess();
    }

    // The same for every file of the local tree `root`, its subfolders in the server's
    // subfolders of `dest`.
    ::testing::AssertionResult TreeStoredLikeLocal(const std::filesystem::path& root,
                                                   const std::string& dest) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::string folder = dest;
            for (const auto& step : entry.path().parent_path().lexically_relative(root)) {
                if (step != ".") folder += "\\" + step.string();
            }
            const auto result =
                StoredLikeLocal(entry.path().parent_path(), entry.path().filename(), folder);
            if (!result) return result;
        }
        return ::testing::AssertionSuccess();
    }

    LoopbackProxy proxy_;
};

}  // namespace vlm::test
