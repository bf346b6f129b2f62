#pragma once

// The one door to the HTTP library: every file of the server includes this, never <httplib.h>
// itself, so that what the server relies on is written down in one place and a different
// version of the library stops the build instead of misbehaving at run time.
//
// The connection layer (http_listener) goes beyond the library's public interface, and with
// Debian's libcpp-httplib-dev 0.11.4 it relies on:
// - httplib::Server::svr_sock_ (protected): the listening socket bind_to_port leaves there,
//   which the listener accepts on itself;
// - httplib::Server::process_request (protected): serves one request read from a stream;
// - httplib::Stream: the interface a connection's stream implements (is_readable,
//   is_writable, read, write, get_remote_ip_and_port, get_local_ip_and_port, socket).
// The service's handlers use only the public Request, Response, ContentReader and routing.
#include <httplib.h>

#include <string_view>

static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "the server's connection layer is written against cpp-httplib 0.11.4; check the "
              "internals listed in server/http/http_library.h before moving to another version");
