#pragma once

#include <string>

#include "server/http/http_library.h"
#include "server/store/server_store.h"

namespace vlm::server {

// The web host: the version file and the help file under "/uploadmanager/", served from one
// folder, and "/healthz" for a load balancer (200 "ok" while the store's database and data folder
// answer, else 503 naming the part that does not, the details going to the log); anything else is
// not found.
class WebHost {
public:
    WebHost(std::string webRoot, ServerStore& store)
        : webRoot_(std::move(webRoot)), store_(store) {}

    void Install(httplib::Server& http);

private:
    void Serve(const std::string& fileName, httplib::Response& response) const;

    std::string webRoot_;
    ServerStore& store_;
};

}  // namespace vlm::server
