#pragma once

#include <string>

#include "server/http/http_library.h"
#include "server/http/http_listener.h"
#include "server/http/test_switches.h"
#include "server/service/upload_locks.h"
#include "server/store/server_store.h"

namespace vlm::server {

// The upload server's script, "/scripts/rereza2.dll": every request authenticated from its two
// login lines, the commands as GET and HEAD queries, the presence test as a HEAD and the upload
// as a PUT naming a file. Every reply to an authenticated request carries the quota line; every
// refusal carries a conclusion (beginning "Error" except for the login check), no body, and ends
// the connection.
class UploadServer {
public:
    UploadServer(ServerStore& store, TestSwitches& switches);

    // Routes the script on the listener, whose only request with a body is the script's PUT;
    // with `switchControl`, also the control request of the test switches:
    // GET /vlm-test/switches?name=value&... (and "reset" to start from all off).
    void Install(HttpListener& listener, bool switchControl);

    // Removes the partial copies unchanged for `days` days by the current clock, but none that
    // an upload is resuming. Returns how many went.
    int ExpirePartialCopies(int days);

    // One authenticated request on its way through a command.
    struct Call {
        const httplib::Request& request;
        httplib::Response& response;
        const Account& account;
    };

private:
    void HandleQuery(const httplib::Request& request, httplib::Response& response);
    void HandlePut(const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& reader);
    void HandleSwitchControl(const httplib::Request& request, httplib::Response& response);

    void TestId(const Call& call);
    void FolderList(const Call& call);
    void FolderCreate(const Call& call);
    void FolderFileCount(const Call& call);
    void FolderFileList(const Call& call);
    void WriteLog(const Call& call);
    void Download(const Call& call);
    void FileInfo(const Call& call);
    void PresenceTest(const Call& call, const std::string& name);
    void Upload(const Call& call, int64_t length, const httplib::ContentReader& reader);

    ServerStore& store_;
    TestSwitches& switches_;
    UploadLocks uploads_;
};

}  // namespace vlm::server
