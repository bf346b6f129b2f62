#pragma once

#include <string>

#include "server/http/http_library.h"

namespace vlm::server {

// The web host: the version file and the help file under "/uploadmanager/", served from one
// folder; anything else is not found.
class WebHost {
public:
    explicit WebHost(std::string webRoot) : webRoot_(std::move(webRoot)) {}

    void Install(httplib::Server& http);

private:
    void Serve(const std::string& fileName, httplib::Response& response) const;

    std::string webRoot_;
};

}  // namespace vlm::server
