#include "monitor/export/MetricsEndpoint.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/net/StreamSocket.h"

namespace pingarnya {

namespace {

using namespace std::chrono;
namespace ss = streamsocket;

// Waits are cut into slices this long, so that a stop is seen within one.
constexpr int SliceMs = 100;

// The connection's bytes as the HTTP library reads and writes them, within the limits: the
// head at most HeadBytes, received within HeadMs of the accept, the answer sent within
// WriteMs. A head that runs over is answered 431 (414 while still in the request line)
// instead of the library's 400.
class TBoundedStream final : public httplib::Stream {
public:
    TBoundedStream(ss::TSocket ASocket, const TEndpointLimits& ALimits,
                   const std::atomic<bool>& AStopping)
        : FSocket(ASocket),
          FLimits(ALimits),
          FStopping(AStopping),
          FHeadDeadline(steady_clock::now() + milliseconds(ALimits.HeadMs)) {}

    bool is_readable() const override { return FBegin < FEnd; }
    bool is_writable() const override { return !FStopping; }

    ssize_t read(char* APtr, size_t ASize) override {
        if (ASize == 0) return 0;
        if (FDelivered >= FLimits.HeadBytes) {
            FTooLarge = true;
            return -1;
        }
        if (FBegin == FEnd && !Fill()) return -1;
        size_t count = std::min({ASize, FEnd - FBegin, FLimits.HeadBytes - FDelivered});
        std::memcpy(APtr, FBuffer + FBegin, count);
        if (!FSawLineEnd && std::memchr(APtr, '\n', count) != nullptr) FSawLineEnd = true;
        FBegin += count;
        FDelivered += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* APtr, size_t ASize) override {
        if (FSwallow) return static_cast<ssize_t>(ASize);
        if (!FWroteAny && FTooLarge && ASize >= 12 && std::memcmp(APtr, "HTTP/1.1 400", 12) == 0) {
            // The library answers a head it could not read with 400; the reason was its size.
            WriteStatusOnly(431, "Request Header Fields Too Large");
            FSwallow = true;
            return static_cast<ssize_t>(ASize);
        }
        return SendAll(APtr, ASize) ? static_cast<ssize_t>(ASize) : -1;
    }

    void get_remote_ip_and_port(std::string& AIp, int& APort) const override {
        AIp.clear();
        APort = 0;
    }
    void get_local_ip_and_port(std::string& AIp, int& APort) const override {
        AIp.clear();
        APort = 0;
    }
    socket_t socket() const override { return static_cast<socket_t>(FSocket); }

    // After the library is done: a head cut off by its size before the library answered.
    void AnswerOverlongHead() {
        if (!FTooLarge || FWroteAny) return;
        if (FSawLineEnd) WriteStatusOnly(431, "Request Header Fields Too Large");
        else WriteStatusOnly(414, "URI Too Long");
    }

private:
    bool Fill() {
        for (;;) {
            if (FStopping) return false;
            const auto left = duration_cast<milliseconds>(FHeadDeadline - steady_clock::now());
            if (left.count() <= 0) return false;  // slow, or silent: the connection ends
            const int ready = ss::WaitReadable(
                FSocket, static_cast<int>(std::min<int64_t>(left.count(), SliceMs)));
            if (ready < 0) return false;
            if (ready == 0) continue;
            const std::ptrdiff_t count = ss::Receive(FSocket, FBuffer, sizeof FBuffer);
            if (count <= 0) return false;
            FBegin = 0;
            FEnd = static_cast<size_t>(count);
            return true;
        }
    }

    bool SendAll(const char* APtr, size_t ASize) {
        if (!FWroteAny) FWriteDeadline = steady_clock::now() + milliseconds(FLimits.WriteMs);
        FWroteAny = true;
        while (ASize > 0) {
            if (FStopping) return false;
            const auto left = duration_cast<milliseconds>(FWriteDeadline - steady_clock::now());
            if (left.count() <= 0) return false;
            const int ready = ss::WaitWritable(
                FSocket, static_cast<int>(std::min<int64_t>(left.count(), SliceMs)));
            if (ready < 0) return false;
            if (ready == 0) continue;
            const std::ptrdiff_t sent = ss::Send(FSocket, APtr, ASize);
            if (sent <= 0) return false;
            APtr += sent;
            ASize -= static_cast<size_t>(sent);
        }
        return true;
    }

    void WriteStatusOnly(int AStatus, const char* AReason) {
        const std::string answer = "HTTP/1.1 " + std::to_string(AStatus) + " " + AReason +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(answer.data(), answer.size());
    }

    ss::TSocket FSocket;
    const TEndpointLimits& FLimits;
    const std::atomic<bool>& FStopping;
    steady_clock::time_point FHeadDeadline;
    steady_clock::time_point FWriteDeadline{};
    char FBuffer[4096];
    size_t FBegin = 0;
    size_t FEnd = 0;
    size_t FDelivered = 0;  // bytes handed to the library
    bool FTooLarge = false;
    bool FSawLineEnd = false;
    bool FWroteAny = false;
    bool FSwallow = false;
};

// The library's task queue, bounded: a fixed set of workers and at most Queued connections
// waiting for one. When it is full the accepting thread waits here, so further connections
// stay in the system's listen queue and hold none of the program's descriptors.
class TBoundedQueue final : public httplib::TaskQueue {
public:
    TBoundedQueue(const TEndpointLimits& ALimits, const std::atomic<bool>& AStopping)
        : FLimit(ALimits.Queued), FStopping(AStopping) {
        for (int i = 0; i < ALimits.Workers; ++i) FWorkers.emplace_back([this] { Work(); });
    }
    ~TBoundedQueue() override { shutdown(); }

    void enqueue(std::function<void()> AJob) override {
        std::unique_lock<std::mutex> lock(FMutex);
        while (FJobs.size() >= FLimit && !FStopping && !FShutdown)
            FSpace.wait_for(lock, milliseconds(SliceMs));
        if (FStopping || FShutdown) {
            // The job only closes its connection once the endpoint is stopping.
            lock.unlock();
            AJob();
            return;
        }
        FJobs.push_back(std::move(AJob));
        FReady.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FShutdown = true;
        }
        FReady.notify_all();
        FSpace.notify_all();
        for (std::thread& worker : FWorkers)
            if (worker.joinable()) worker.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FReady.wait(lock, [this] { return FShutdown || !FJobs.empty(); });
                if (FJobs.empty()) return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            FSpace.notify_one();
            job();
        }
    }

    size_t FLimit;
    const std::atomic<bool>& FStopping;
    std::mutex FMutex;
    std::condition_variable FReady;
    std::condition_variable FSpace;
    std::deque<std::function<void()>> FJobs;
    bool FShutdown = false;
    std::vector<std::thread> FWorkers;
};

}  // namespace

class TMetricsEndpoint::TServer final : public httplib::Server {
public:
    TServer(TMetricsShelf& AShelf, const TEndpointLimits& ALimits,
            const std::atomic<bool>& AStopping)
        : FLimits(ALimits), FStopping(AStopping) {
        new_task_queue = [this] { return new TBoundedQueue(FLimits, FStopping); };
        set_socket_options([](socket_t ASocket) { ss::SetListenOptions(ASocket); });
        set_tcp_nodelay(true);
        // One request a connection: a scraper connects again for the next one, and no
        // connection outlives the bounds of its one request.
        set_keep_alive_max_count(1);
        set_payload_max_length(0);
        set_pre_routing_handler(
            [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
                if (ARequest.method != "GET" && ARequest.method != "HEAD") {
                    AResponse.status = 405;
                    AResponse.set_header("Allow", "GET, HEAD");
                    return HandlerResponse::Handled;
                }
                if (ARequest.headers.size() > FLimits.HeaderCount) {
                    AResponse.status = 431;
                    return HandlerResponse::Handled;
                }
                return HandlerResponse::Unhandled;
            });
        Get("/metrics", [&AShelf](const httplib::Request& ARequest, httplib::Response& AResponse) {
            const TMetricsFormat format =
                MetricsFormatForAccept(ARequest.get_header_value("Accept"));
            AResponse.set_content(*AShelf.Text(format).Text, MetricsContentType(format));
        });
        Get("/", [](const httplib::Request&, httplib::Response& AResponse) {
            AResponse.set_content("Пингарня: the metrics are at /metrics\n",
                                  "text/plain; charset=utf-8");
        });
    }

private:
    bool process_and_close_socket(socket_t ASocket) override {
        if (!FStopping) {
            TBoundedStream stream(static_cast<ss::TSocket>(ASocket), FLimits, FStopping);
            bool closed = false;
            process_request(stream, true, closed, [](httplib::Request&) {});
            stream.AnswerOverlongHead();
        }
        ss::Close(static_cast<ss::TSocket>(ASocket));
        return true;
    }

    const TEndpointLimits& FLimits;
    const std::atomic<bool>& FStopping;
};

TMetricsEndpoint::TMetricsEndpoint(TMetricsShelf& AShelf, TEndpointLimits ALimits)
    : FShelf(AShelf), FLimits(ALimits) {}

TMetricsEndpoint::~TMetricsEndpoint() { Stop(); }

void TMetricsEndpoint::Start(const std::vector<TListenAddress>& AAddresses,
                             std::vector<std::string>& AFailures) {
    for (const TListenAddress& address : AAddresses) {
        auto server = std::make_unique<TServer>(FShelf, FLimits, FStopping);
        const std::string shown = (address.Host.find(':') != std::string::npos
                                       ? "[" + address.Host + "]"
                                       : address.Host) +
                                  ":" + std::to_string(address.Port);
        if (!server->bind_to_port(address.Host, address.Port)) {
            AFailures.push_back("Cannot listen on " + shown +
                                " (the port is in use, or the address is not this machine's)");
            continue;
        }
        TServer& bound = *server;
        FServers.push_back(std::move(server));
        FThreads.emplace_back([&bound] { bound.listen_after_bind(); });
    }
}

void TMetricsEndpoint::Stop() {
    FStopping = true;
    for (auto& server : FServers) {
        // stop() does nothing until the listening loop runs; wait for it, briefly.
        for (int i = 0; i < 100 && !server->is_running(); ++i)
            std::this_thread::sleep_for(milliseconds(1));
        server->stop();
    }
    for (std::thread& thread : FThreads) thread.join();
    FThreads.clear();
    FServers.clear();
}

}  // namespace pingarnya
