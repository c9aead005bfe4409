#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor/export/MetricsShelf.h"
#include "platform/net/IpAddress.h"

namespace pingarnya {

// The bounds of one request, which keep a slow or hostile client from holding a worker, a
// descriptor or memory for long. The defaults are the endpoint's.
struct TEndpointLimits {
    std::size_t HeadBytes = 16384;  // the request line and headers; beyond: 414 or 431
    std::size_t HeaderCount = 64;   // beyond: 431
    int HeadMs = 2000;              // to receive the whole head, from the connection's accept
    int WriteMs = 5000;             // to send the whole answer
    int Workers = 2;                // connections served at once per address
    std::size_t Queued = 8;         // accepted connections waiting for a worker per address;
                                    // beyond, new ones wait in the system's listen queue
};

// The HTTP endpoint: GET (or HEAD) /metrics in the text format or OpenMetrics, as Accept
// asks, and GET / with a pointer to it; every other method 405, an unknown path 404. It runs
// on threads of its own: nothing it does waits for the window, and nothing the window does
// waits for a client.
class TMetricsEndpoint {
public:
    TMetricsEndpoint(TMetricsShelf& AShelf, TEndpointLimits ALimits = {});
    ~TMetricsEndpoint();
    TMetricsEndpoint(const TMetricsEndpoint&) = delete;
    TMetricsEndpoint& operator=(const TMetricsEndpoint&) = delete;

    // Binds each address and starts serving on those that bound; for each that did not (a
    // port in use, an address the machine does not have), a line in AFailures. Call once.
    void Start(const std::vector<TListenAddress>& AAddresses, std::vector<std::string>& AFailures);
    // How many addresses are served.
    int Serving() const { return static_cast<int>(FServers.size()); }
    // Ends serving: connections under way are cut within a tenth of a second, the threads
    // joined. The destructor stops too.
    void Stop();

    class TServer;

private:
    TMetricsShelf& FShelf;
    TEndpointLimits FLimits;
    std::atomic<bool> FStopping{false};
    std::vector<std::unique_ptr<TServer>> FServers;
    std::vector<std::thread> FThreads;
};

}  // namespace pingarnya
