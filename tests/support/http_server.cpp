#include "tests/support/http_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Kestrow::Testing {
namespace {

constexpr std::size_t kMaxRequestBytes = 16384;

std::string Header(const std::string& request, const std::string& name) {
    std::size_t line = request.find("\r\n");
    while (line != std::string::npos && line + 2 < request.size()) {
        const std::size_t start = line + 2;
        const std::size_t end = request.find("\r\n", start);
        const std::string text = request.substr(start, end - start);
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon && same; ++i) {
                same = std::tolower(static_cast<unsigned char>(text[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) {
                const std::size_t value = text.find_first_not_of(' ', colon + 1);
                return value == std::string::npos ? "" : text.substr(value);
            }
        }
        line = end;
    }
    return "";
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

HttpServer::HttpServer() {
    listener_ = Sockets::Listen(port_);
    if (Running()) {
        acceptor_ = std::make_unique<BackgroundThread>([this] { AcceptConnections(); });
    }
}

HttpServer::~HttpServer() {
    {
        ScopedLock lock(mutex_);
        stopping_ = true;
        released_->Set();
    }
    if (acceptor_) acceptor_->Join();
    for (auto& connection : connections_) connection->Join();
    if (Running()) Sockets::Close(listener_);
}

std::string HttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::Serve(const std::string& path, Resource resource) {
    ScopedLock lock(mutex_);
    resources_[path] = std::move(resource);
}

std::vector<std::string> HttpServer::Requests(const std::string& path) {
    ScopedLock lock(mutex_);
    return requests_[path];
}

void HttpServer::Release() {
    ScopedLock lock(mutex_);
    released_->Set();
    released_ = std::make_shared<Event>();
}

void HttpServer::AcceptConnections() {
    for (int accepted = 0; accepted < kMaxConnections;) {
        {
            ScopedLock lock(mutex_);
            if (stopping_) return;
        }
        if (!Sockets::WaitReadable(listener_, 100)) continue;
        const Sockets::Socket connection = Sockets::Accept(listener_);
        if (connection == Sockets::kNoSocket) continue;
        ++accepted;
        Sockets::SetTimeout(connection, kConnectionMilliseconds);
        ScopedLock lock(mutex_);
        connections_.push_back(std::make_unique<BackgroundThread>([this, connection] {
            Answer(connection);
            Sockets::Close(connection);
        }));
    }
}

void HttpServer::Hold() {
    std::shared_ptr<Event> released;
    {
        ScopedLock lock(mutex_);
        if (stopping_) return;
        released = released_;
    }
    released->WaitFor(kConnectionMilliseconds);
}

void HttpServer::Answer(Sockets::Socket connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        const long received = Sockets::Receive(connection, buffer, sizeof buffer);
        if (received <= 0) return;
        request.append(buffer, static_cast<std::size_t>(received));
    }
    const std::size_t methodEnd = request.find(' ');
    const std::size_t pathEnd = request.find(' ', methodEnd + 1);
    if (methodEnd == std::string::npos || pathEnd == std::string::npos) return;
    const std::string method = request.substr(0, methodEnd);
    const std::string path = request.substr(methodEnd + 1, pathEnd - methodEnd - 1);
    const std::string range = Header(request, "Range");

    Resource resource;
    bool found = false;
    bool cut = false;
    {
        ScopedLock lock(mutex_);
        requests_[path].push_back(range);
        const auto entry = resources_.find(path);
        if (entry != resources_.end()) {
            found = true;
            resource = entry->second;
            // Only the first response is cut.
            cut = entry->second.cutAfter != Resource::kNever;
            entry->second.cutAfter = Resource::kNever;
        }
    }
    const std::string& body = resource.body;
    int status = found ? resource.status : 404;
    std::size_t from = 0;
    std::string headers;
    if (!resource.location.empty()) {
        status = 302;
        headers += "Location: " + resource.location + "\r\n";
    }
    const std::string ifRange = Header(request, "If-Range");
    if (status == 200 && resource.ranges && range.rfind("bytes=", 0) == 0 &&
        (ifRange.empty() || ifRange == resource.etag)) {
        from = resource.rangeFrom != Resource::kNever
                   ? resource.rangeFrom
                   : std::strtoull(range.c_str() + 6, nullptr, 10);
        if (from >= body.size()) {
            status = 416;
            headers += "Content-Range: bytes */" + std::to_string(body.size()) + "\r\n";
        } else {
            status = 206;
            headers += "Content-Range: bytes " + std::to_string(from) + "-" +
                       std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
        }
    }
    const bool withBody = status == 200 || status == 206;
    const std::size_t length = withBody ? body.size() - from : 0;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" +
                       headers + "Content-Length: " + std::to_string(length) + "\r\n";
    if (found) head += "ETag: " + resource.etag + "\r\n";
    if (resource.ranges) head += "Accept-Ranges: bytes\r\n";
    head += "Connection: close\r\n\r\n";
    if (!Sockets::SendAll(connection, head.data(), head.size())) return;
    if (!withBody || method == "HEAD") return;

    std::size_t sending = length;
    if (cut) sending = std::min(sending, resource.cutAfter);
    if (resource.holdAfter != Resource::kNever) sending = std::min(sending, resource.holdAfter);
    if (!Sockets::SendAll(connection, body.data() + from, sending)) return;
    if (resource.holdAfter == Resource::kNever || cut) return;
    Hold();
    if (resource.restAfterRelease) {
        Sockets::SendAll(connection, body.data() + from + sending, length - sending);
    }
}

}  // namespace Kestrow::Testing
