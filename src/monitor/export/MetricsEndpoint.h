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
    std::size_t LineBytes = 8192;   // one line of the head; a longer request line: 414,
                                    // a longer header line: 431
    std::size_t HeaderCount = 64;   // beyond: 431
    int HeadMs = 2000;              // to receive the whole head, from the connection's accept
    int WriteMs = 5000;             // to send the whole answer
    std::size_t Connections = 512;  // held at once; a new one beyond them takes the place of
                                    // the oldest that has not sent its head (or, failing
                                    // that, of the oldest being answered)
};

// The HTTP endpoint: GET (or HEAD) /metrics in the text format or OpenMetrics, as Accept
// asks; /probe?target=ADDRESS with that host's probe_* series, as blackbox_exporter answers a
// probe; GET / with a pointer to them; every other method 405, an unknown path 404.
//
// One thread serves every address and every connection, never blocking on any of them: it
// reads each head as it comes, within the head's time and size bounds, hands a complete head
// to the HTTP library, which parses and routes it, and sends the answer as the client takes
// it. So no number of idle or slow clients holds up a scrape. Nothing it does waits for the
// window, and nothing the window does waits for a client.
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
    int Serving() const;
    // Ends serving at once: connections under way are cut, the thread joined. The destructor
    // stops too.
    void Stop();

    struct TState;

private:
    std::unique_ptr<TState> FState;
    std::thread FThread;
};

}  // namespace pingarnya
