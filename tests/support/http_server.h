// A small HTTP server on 127.0.0.1 for the transfer tests, on a port of its
// own, in a thread of the test: it serves bodies by path, honours
// "Range: bytes=N-" (and If-Range), and can hold or cut a response, or
// answer a range request with another part. It accepts a bounded number of
// connections, each bounded in time, and ends them all when it goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/sockets.h"
#include "tests/support/threads.h"

namespace Kestrow::Testing {

struct Resource {
    static constexpr std::size_t kNever = std::string::npos;

    std::string body;
    int status = 200;  // any other status is answered without the body
    // Sends this many bytes of the body, then holds the connection until
    // Release (or the server's end), and closes it; or, with
    // restAfterRelease, sends the rest first.
    std::size_t holdAfter = kNever;
    bool restAfterRelease = false;
    // The first response sends this many bytes of the body and closes.
    std::size_t cutAfter = kNever;
    bool ranges = true;  // else a range request gets the whole body
    // A range request is answered from this offset, whatever it asked for.
    std::size_t rangeFrom = kNever;
    std::string etag = "\"1\"";
    // When set, every request is answered "302 Found" to this URL.
    std::string location{};
};

class HttpServer {
public:
    static constexpr int kMaxConnections = 200;
    static constexpr int kConnectionMilliseconds = 30000;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool Running() const { return listener_ != Sockets::kNoSocket; }
    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const;

    void Serve(const std::string& path, Resource resource);
    // The Range header of each request for the path so far ("" for none).
    std::vector<std::string> Requests(const std::string& path);
    // Ends the responses that are held.
    void Release();

private:
    void AcceptConnections();
    void Answer(Sockets::Socket connection);
    void Hold();

    Sockets::Socket listener_ = Sockets::kNoSocket;
    std::uint16_t port_ = 0;
    Mutex mutex_;
    bool stopping_ = false;
    // Set by the next Release (or the server's end); each Release begins a
    // new one for the responses held after it.
    std::shared_ptr<Event> released_ = std::make_shared<Event>();
    std::map<std::string, Resource> resources_;
    std::map<std::string, std::vector<std::string>> requests_;
    std::vector<std::unique_ptr<BackgroundThread>> connections_;
    std::unique_ptr<BackgroundThread> acceptor_;
};

}  // namespace Kestrow::Testing
