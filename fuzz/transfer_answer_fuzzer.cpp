// The transfer worker over any answers of a server: a job's file is moved
// (MoveJob, the worker's own work on a job, with libcurl) from a loopback
// server in this process that answers each request as the input says, up to
// four times (attempts, redirections): with any bytes at all, or as a
// server of three versions of a file would, each named by its ETag,
// Last-Modified or nothing, honouring a range or not, naming another range
// than the one it sends, cut short, or with an error status. Whatever it
// answers, nothing crashes (AddressSanitizer watches); the bytes that the
// store counts are on the disk and, when a version was named, that
// version's; and a transferred file is one version whole, never a file with
// a hole or a mixture of versions.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/posix/transfer/store.h"
#include "platform/posix/transfer/worker.h"

using namespace Kestrow;
using namespace Kestrow::Posix::Transfer;
using Kestrow::Fuzzing::Folder;

namespace {

constexpr int kRunsPerFolder = 1000;
constexpr int kAnswers = 4;
constexpr int kVersions = 3;

// A version of the file: its bytes and the validator that names it.
struct Version {
    std::string bytes;
    std::string header;     // "ETag: ..." or "Last-Modified: ...", or empty
    std::string validator;  // its value, as the worker keeps it
};

// How the server answers one request.
struct Answer {
    enum Kind { kRaw, kVersion, kRedirect, kStatus } kind = kStatus;
    std::string raw;       // kRaw: sent as it is
    int version = 0;       // kVersion
    bool ranges = true;    // a range of the version's validator is honoured
    long shift = 0;        // the part sent starts this far from the one asked
    bool length = true;    // Content-Length is sent
    std::size_t cut = std::string::npos;  // bytes of the body sent, with a length
    int status = 500;      // kStatus
};

struct Plan {
    Version versions[kVersions];
    std::vector<Answer> answers;
    std::size_t next = 0;
};

std::string Header(const std::string& request, const char* name) {
    const std::size_t length = std::strlen(name);
    for (std::size_t at = request.find("\r\n"); at != std::string::npos;
         at = request.find("\r\n", at + 2)) {
        if (strncasecmp(request.c_str() + at + 2, name, length) == 0) {
            const std::size_t start = at + 2 + length;
            return request.substr(start, request.find("\r\n", start) - start);
        }
    }
    return {};
}

// The server's answer to the request, as the plan says.
std::string Render(const Plan& plan, const Answer& answer, const std::string& request,
                   std::uint16_t port) {
    switch (answer.kind) {
        case Answer::kRaw:
            return answer.raw;
        case Answer::kRedirect:
            return "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(port) +
                   "/moved\r\nContent-Length: 0\r\n\r\n";
        case Answer::kStatus:
            return "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\nContent-Length: 0\r\n\r\n";
        case Answer::kVersion:
            break;
    }
    const Version& version = plan.versions[answer.version];
    const std::string range = Header(request, "Range: bytes=");
    const std::string ifRange = Header(request, "If-Range: ");
    std::string head = "HTTP/1.1 200 OK\r\n";
    std::string body = version.bytes;
    if (!range.empty() && answer.ranges && (ifRange.empty() || ifRange == version.validator)) {
        const long asked = std::strtol(range.c_str(), nullptr, 10);
        if (asked >= static_cast<long>(version.bytes.size())) {
            return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n";
        }
        const long size = static_cast<long>(version.bytes.size());
        const long first = std::max(0L, std::min(size - 1, asked + answer.shift));
        head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
               "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
        body = version.bytes.substr(static_cast<std::size_t>(first));
    }
    if (!version.header.empty()) head += version.header + "\r\n";
    if (answer.length) {
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        body = body.substr(0, answer.cut);
    }
    return head + "\r\n" + body;
}

// A loopback server in this process: each connection is answered with the
// next answer of the plan (or closed at once when none is left), then
// closed.
class Server {
public:
    Server() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        KESTROW_FUZZ_CHECK(bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0);
        KESTROW_FUZZ_CHECK(listen(listener_, 16) == 0);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        std::thread([this] { Accept(); }).detach();
    }

    std::uint16_t Port() const { return port_; }

    void SetPlan(Plan plan) {
        std::lock_guard<std::mutex> lock(mutex_);
        plan_ = std::move(plan);
    }

private:
    void Accept() {
        for (;;) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            const timeval limit{2, 0};
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (plan_.next < plan_.answers.size()) {
                    answer = Render(plan_, plan_.answers[plan_.next++], request, port_);
                }
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t wrote =
                    send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) break;
                sent += static_cast<std::size_t>(wrote);
            }
            shutdown(connection, SHUT_WR);
            while (recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            close(connection);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    Plan plan_;
};

// Raw answers say anything but where to go next: a redirection to another
// host would make libcurl look the name up.
std::string WithoutLocation(const std::string& raw) {
    std::string kept;
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t end = raw.find('\n', at);
        end = end == std::string::npos ? raw.size() : end + 1;
        const std::string line = raw.substr(at, end - at);
        if (strncasecmp(line.c_str(), "location", 8) != 0) kept += line;
        at = end;
    }
    return kept;
}

Plan MakePlan(FuzzedDataProvider& data) {
    Plan plan;
    for (int k = 0; k < kVersions; ++k) {
        Version& version = plan.versions[k];
        const std::size_t size = data.ConsumeIntegralInRange<std::size_t>(0, 12000);
        const unsigned char seed = data.ConsumeIntegral<unsigned char>();
        version.bytes.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            version.bytes[i] = static_cast<char>((i * 131 + seed * 7 + k * 29) ^ (i >> 8));
        }
        switch (data.ConsumeIntegralInRange(0, 2)) {
            case 0:
                version.validator = "\"v" + std::to_string(k) + "\"";
                version.header = "ETag: " + version.validator;
                break;
            case 1:
                version.validator = "Mon, 0" + std::to_string(k + 1) + " Jan 2024 00:00:00 GMT";
                version.header = "Last-Modified: " + version.validator;
                break;
            default:
                break;
        }
    }
    const int count = data.ConsumeIntegralInRange(1, kAnswers);
    for (int i = 0; i < count; ++i) {
        Answer answer;
        answer.kind = static_cast<Answer::Kind>(data.ConsumeIntegralInRange(0, 3));
        switch (answer.kind) {
            case Answer::kRaw:
                answer.raw = WithoutLocation(data.ConsumeRandomLengthString(2048));
                break;
            case Answer::kVersion:
                answer.version = data.ConsumeIntegralInRange(0, kVersions - 1);
                answer.ranges = data.ConsumeBool();
                answer.shift = data.ConsumeBool() ? data.ConsumeIntegralInRange(-100, 100) : 0;
                answer.length = data.ConsumeIntegralInRange(0, 7) != 0;
                if (data.ConsumeBool()) answer.cut = data.ConsumeIntegralInRange<std::size_t>(0, 12000);
                break;
            case Answer::kRedirect:
                break;
            case Answer::kStatus: {
                static const int statuses[] = {200, 204, 206, 301, 400, 404, 408, 416, 429, 500, 503};
                answer.status = statuses[data.ConsumeIntegralInRange<std::size_t>(0, 10)];
                break;
            }
        }
        plan.answers.push_back(std::move(answer));
    }
    return plan;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the store says of the job's file agrees with the disk and the server.
void Check(Store& store, const GUID& id, const Plan& plan, bool anyRaw) {
    JobRecord job;
    KESTROW_FUZZ_CHECK(SUCCEEDED(store.ReadJob(id, job)));
    KESTROW_FUZZ_CHECK(job.files.size() == 1);
    const FileRecord& file = job.files[0];
    if (file.temporary.empty()) {
        KESTROW_FUZZ_CHECK(file.transferred == 0);
        return;
    }
    const std::string bytes = ReadWhole(file.temporary);
    // Counted bytes are on the disk.
    KESTROW_FUZZ_CHECK(file.transferred <= bytes.size());
    if (anyRaw) return;  // a raw answer's bytes are its own
    const std::string counted = bytes.substr(0, file.transferred);
    if (!file.validator.empty()) {
        // Of the version named.
        bool named = false;
        for (const Version& version : plan.versions) {
            if (version.validator != file.validator) continue;
            named = true;
            KESTROW_FUZZ_CHECK(version.bytes.compare(0, counted.size(), counted) == 0);
        }
        KESTROW_FUZZ_CHECK(named);
    }
    if (job.state == BG_JOB_STATE_TRANSFERRED) {
        KESTROW_FUZZ_CHECK(file.complete && file.transferred == bytes.size());
        bool whole = false;
        for (const Version& version : plan.versions) whole = whole || version.bytes == bytes;
        // An empty 200 is an empty file.
        for (const Answer& answer : plan.answers) {
            whole = whole || (answer.kind == Answer::kStatus && answer.status == 200 && bytes.empty());
        }
        KESTROW_FUZZ_CHECK(whole);
    }
}

struct Work {
    std::shared_ptr<Store> store;
    std::string folder;
    int runs = 0;
};

void Renew(Work& work) {
    static int folders = 0;
    if (!work.folder.empty()) std::filesystem::remove_all(work.folder);
    // Of this process: a fuzzer may run several at once in one folder.
    work.folder = Folder() + "/answers-" + std::to_string(getpid()) + "-" + std::to_string(++folders);
    mkdir(work.folder.c_str(), 0700);
    mkdir((work.folder + "/state").c_str(), 0700);
    work.store.reset();
    KESTROW_FUZZ_CHECK(SUCCEEDED(Store::OpenFolder(work.folder + "/state", work.store)));
    work.runs = 0;
}

WideString Ascii(const std::string& text) { return WideString(text.begin(), text.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    KESTROW_FUZZ_CHECK(initialised);
    static Server server;
    static Work work;
    if (!work.store || ++work.runs > kRunsPerFolder) Renew(work);
    FuzzedDataProvider data(bytes, size);
    const Plan plan = MakePlan(data);
    bool anyRaw = false;
    for (const Answer& answer : plan.answers) anyRaw = anyRaw || answer.kind == Answer::kRaw;
    server.SetPlan(plan);

    Store& store = *work.store;
    GUID id{};
    KESTROW_FUZZ_CHECK(SUCCEEDED(store.CreateJob(Ascii("answers"), id)));
    FileRecord file;
    file.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/file";
    file.path = work.folder + "/file.bin";
    file.remoteName = Ascii(file.url);
    file.localName = Ascii(file.path);
    KESTROW_FUZZ_CHECK(SUCCEEDED(store.AddFile(id, file)));
    // Each attempt takes the next answers; one that fails is resumed at once.
    for (int attempt = 0; attempt < kAnswers; ++attempt) {
        std::optional<QueuedJob> queued;
        KESTROW_FUZZ_CHECK(SUCCEEDED(store.Resume(id, queued)));
        const auto next = store.NextJobToMove(Now());
        KESTROW_FUZZ_CHECK(next.has_value());
        MoveJob(store, *next);
        Check(store, id, plan, anyRaw);
        BG_JOB_STATE state{};
        KESTROW_FUZZ_CHECK(SUCCEEDED(store.ReadState(id, state)));
        if (state == BG_JOB_STATE_TRANSFERRED) break;
    }
    store.Cancel(id);
    return 0;
}
