#include "monitor/export/MetricsEndpoint.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <list>

#include "platform/net/SocketLibrary.h"
#include "platform/net/StreamSocket.h"

namespace pingarnya {

namespace {

namespace ss = streamsocket;

constexpr int ListenBacklog = 1024;
// Connections taken from one listening socket before the others get their turn.
constexpr int AcceptsPerTurn = 256;
// How long a listening socket rests when the process has no descriptor left to accept with.
constexpr uint64_t NoDescriptorRestMs = 100;

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// How a head stands against the bounds: still coming, complete (its length, the blank line
// included), or refused with a status.
struct THeadVerdict {
    enum : uint8_t { Incomplete, Complete, Refused } Kind = Incomplete;
    std::size_t Length = 0;
    int Status = 0;
    const char* Reason = "";
};

// Where the reading of a head stands, so that each receive judges only its new bytes: a
// client that sends its head a byte at a time costs no more than one that sends it whole.
struct THeadScan {
    std::size_t At = 0;         // bytes judged
    std::size_t LineStart = 0;  // where the line still coming begins
    std::size_t Lines = 0;      // complete lines, the request line first
};

THeadVerdict Refusal(bool ARequestLine) {
    THeadVerdict verdict;
    verdict.Kind = THeadVerdict::Refused;
    verdict.Status = ARequestLine ? 414 : 431;
    verdict.Reason = ARequestLine ? "URI Too Long" : "Request Header Fields Too Large";
    return verdict;
}

// A request line over its bound is 414; a header line over it, too many headers, or a head
// that fills its bound unfinished, 431 (414 while the request line is still coming). The
// head ends at its first empty line, written "\r\n" as the HTTP library reads it.
THeadVerdict JudgeHead(const std::string& AHead, THeadScan& AScan, const TEndpointLimits& ALimits) {
    for (; AScan.At < AHead.size(); ++AScan.At) {
        if (AHead[AScan.At] != '\n') continue;
        const std::size_t length = AScan.At + 1 - AScan.LineStart;
        const bool requestLine = AScan.Lines == 0;
        if (!requestLine && length == 2 && AHead[AScan.At - 1] == '\r') {
            THeadVerdict verdict;
            verdict.Kind = THeadVerdict::Complete;
            verdict.Length = AScan.At + 1;
            return verdict;
        }
        if (length > ALimits.LineBytes) return Refusal(requestLine);
        ++AScan.Lines;
        if (AScan.Lines - 1 > ALimits.HeaderCount) return Refusal(false);
        AScan.LineStart = AScan.At + 1;
    }
    if (AHead.size() - AScan.LineStart > ALimits.LineBytes || AHead.size() >= ALimits.HeadBytes)
        return Refusal(AScan.Lines == 0);
    return {};
}

struct TConnection {
    enum TStage : uint8_t {
        Reading,    // receiving the request's head
        Answering,  // sending the answer
        Lingering,  // sent, our side ended: reading what the client still sends until it closes,
                    // so that closing with unread bytes does not reset the answer away
    };
    ss::TSocket Socket = ss::NoSocket;
    TStage Stage = Reading;
    uint64_t DeadlineMs = 0;  // of the head, or of the answer (the linger included)
    std::string Head;         // the bytes received so far
    THeadScan Scan;
    std::string Out;  // the answer's status line and headers (and a small body)
    std::shared_ptr<const std::string> Body;  // the metrics text, shared, not copied
    std::size_t Sent = 0;                     // of Out, then of Body
    bool Closed = false;
};

// The head without its Range lines: a scraper asks for the whole text, and answering parts
// of it (many overlapping ones in one request) would let a short request ask for an answer a
// thousand times its own size.
std::string WithoutRange(std::string_view AHead) {
    std::string kept;
    kept.reserve(AHead.size());
    std::size_t from = 0;
    bool first = true;
    while (from < AHead.size()) {
        std::size_t next = AHead.find('\n', from);
        next = next == std::string_view::npos ? AHead.size() : next + 1;
        const std::string_view line = AHead.substr(from, next - from);
        from = next;
        if (!first && line.size() >= 6) {
            static constexpr char name[] = "range:";
            bool isRange = true;
            for (std::size_t i = 0; i < 6 && isRange; ++i) {
                char c = line[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                isRange = c == name[i];
            }
            if (isRange) continue;
        }
        first = false;
        kept.append(line);
    }
    return kept;
}

// The complete head as the HTTP library reads it, and its answer gathered to be sent as the
// client takes it.
class THeadStream final : public httplib::Stream {
public:
    THeadStream(const std::string& AHead, std::string& AOut) : FHead(AHead), FOut(AOut) {}

    bool is_readable() const override { return FAt < FHead.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* APtr, size_t ASize) override {
        const std::size_t count = std::min(ASize, FHead.size() - FAt);
        std::copy_n(FHead.data() + FAt, count, APtr);
        FAt += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* APtr, size_t ASize) override {
        FOut.append(APtr, ASize);
        return static_cast<ssize_t>(ASize);
    }
    void get_remote_ip_and_port(std::string& AIp, int& APort) const override {
        AIp.clear();
        APort = 0;
    }
    void get_local_ip_and_port(std::string& AIp, int& APort) const override {
        AIp.clear();
        APort = 0;
    }
    // No socket of its own: the library never waits on one.
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    const std::string& FHead;
    std::string& FOut;
    std::size_t FAt = 0;
};

// The HTTP library's part: parsing a complete head, routing it and writing the answer's head.
class TRouter final : public httplib::Server {
public:
    explicit TRouter(TMetricsShelf& AShelf) {
        // One request a connection: a scraper connects again for the next one, and no
        // connection outlives the bounds of its one request.
        set_keep_alive_max_count(1);
        set_payload_max_length(0);
        // Ranges are never answered (WithoutRange), and a HEAD's answer says so.
        set_default_headers({{"Accept-Ranges", "none"}});
        set_pre_routing_handler([](const httplib::Request& ARequest, httplib::Response& AResponse) {
            if (ARequest.method != "GET" && ARequest.method != "HEAD") {
                AResponse.status = 405;
                AResponse.set_header("Allow", "GET, HEAD");
                return HandlerResponse::Handled;
            }
            return HandlerResponse::Unhandled;
        });
        Get("/metrics",
            [this, &AShelf](const httplib::Request& ARequest, httplib::Response& AResponse) {
                const TMetricsFormat format =
                    MetricsFormatForAccept(ARequest.get_header_value("Accept"));
                std::shared_ptr<const std::string> text = AShelf.Text(format).Text;
                // The text goes out from the shelf's copy, which every answer under way shares:
                // the library writes the head, the connection the body.
                AResponse.set_header("Content-Type", MetricsContentType(format));
                AResponse.set_header("Content-Length", std::to_string(text->size()));
                if (ARequest.method != "HEAD") FCurrent->Body = std::move(text);
            });
        Get("/probe", [&AShelf](const httplib::Request& ARequest, httplib::Response& AResponse) {
            if (!ARequest.has_param("target")) {
                AResponse.status = 400;
                AResponse.set_content("no target: ask /probe?target=ADDRESS\n",
                                      "text/plain; charset=utf-8");
                return;
            }
            const std::string target = ARequest.get_param_value("target");
            const TMetricsFormat format =
                MetricsFormatForAccept(ARequest.get_header_value("Accept"));
            std::string text;
            if (!AShelf.Probe(format, target, text)) {
                AResponse.status = 404;
                AResponse.set_content(
                    "no host with the address \"" + target + "\" in the host list\n",
                    "text/plain; charset=utf-8");
                return;
            }
            AResponse.set_content(text, MetricsContentType(format));
        });
        Get("/", [](const httplib::Request&, httplib::Response& AResponse) {
            AResponse.set_content("Пингарня: the metrics are at /metrics\n",
                                  "text/plain; charset=utf-8");
        });
    }

    // The answer to the complete head AHead, into AConnection's Out (and Body).
    void Answer(const std::string& AHead, TConnection& AConnection) {
        FCurrent = &AConnection;
        THeadStream stream(AHead, AConnection.Out);
        bool closed = false;
        try {
            process_request(stream, true, closed, [](httplib::Request&) {});
        } catch (const std::exception&) {
            // Nothing of the answer is trusted then: the connection just ends.
            AConnection.Out.clear();
            AConnection.Body.reset();
        }
        FCurrent = nullptr;
    }

private:
    TConnection* FCurrent = nullptr;
};

std::string StatusOnly(int AStatus, const char* AReason) {
    return "HTTP/1.1 " + std::to_string(AStatus) + " " + AReason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

struct TMetricsEndpoint::TState {
    TState(TMetricsShelf& AShelf, TEndpointLimits ALimits) : Limits(ALimits), Router(AShelf) {}

    void Run();
    void AcceptFrom(std::size_t AListener, uint64_t ANow);
    // Frees a connection's place for a new one: the oldest that has not sent its head, else
    // the oldest lingering, else the oldest being answered. False when none is held.
    bool Evict();
    void Close(TConnection& AConnection);
    void Receive(TConnection& AConnection, uint64_t ANow);
    void Send(TConnection& AConnection, uint64_t ANow);
    void StartAnswer(TConnection& AConnection, uint64_t ANow);

    TEndpointLimits Limits;
    TRouter Router;
    std::vector<ss::TSocket> Listeners;
    std::vector<uint64_t> RestUntilMs;  // per listener: not accepted from before then
    ss::TSocket WakeReceiver = ss::NoSocket;
    ss::TSocket WakeSender = ss::NoSocket;
    std::atomic<bool> Stopping{false};
    bool LibraryStarted = false;
    // In the order they were accepted: the first of a stage is its oldest.
    std::list<TConnection> Connections;
    std::size_t Held = 0;  // of Connections, those not closed
};

void TMetricsEndpoint::TState::Close(TConnection& AConnection) {
    if (AConnection.Closed) return;
    ss::Close(AConnection.Socket);
    AConnection.Closed = true;
    AConnection.Head.clear();
    AConnection.Head.shrink_to_fit();
    AConnection.Out.clear();
    AConnection.Out.shrink_to_fit();
    AConnection.Body.reset();
    --Held;
}

bool TMetricsEndpoint::TState::Evict() {
    for (const TConnection::TStage stage :
         {TConnection::Reading, TConnection::Lingering, TConnection::Answering}) {
        for (TConnection& connection : Connections) {
            if (!connection.Closed && connection.Stage == stage) {
                Close(connection);
                return true;
            }
        }
    }
    return false;
}

void TMetricsEndpoint::TState::AcceptFrom(std::size_t AListener, uint64_t ANow) {
    for (int turn = 0; turn < AcceptsPerTurn; ++turn) {
        if (Held >= Limits.Connections && !Evict()) return;
        ss::TSocket socket = ss::NoSocket;
        ss::TAccepted accepted = ss::Accept(Listeners[AListener], socket);
        if (accepted == ss::TAccepted::NoDescriptor && Evict())
            accepted = ss::Accept(Listeners[AListener], socket);
        switch (accepted) {
        case ss::TAccepted::Connection: {
            TConnection& connection = Connections.emplace_back();
            connection.Socket = socket;
            connection.DeadlineMs = ANow + static_cast<uint64_t>(Limits.HeadMs);
            ++Held;
            break;
        }
        case ss::TAccepted::Failed: break;
        case ss::TAccepted::NoDescriptor:
            RestUntilMs[AListener] = ANow + NoDescriptorRestMs;
            return;
        case ss::TAccepted::None: return;
        }
    }
}

void TMetricsEndpoint::TState::StartAnswer(TConnection& AConnection, uint64_t ANow) {
    AConnection.Stage = TConnection::Answering;
    AConnection.DeadlineMs = ANow + static_cast<uint64_t>(Limits.WriteMs);
    AConnection.Sent = 0;
    AConnection.Head.clear();
    AConnection.Head.shrink_to_fit();
    if (AConnection.Out.empty()) Close(AConnection);
}

void TMetricsEndpoint::TState::Receive(TConnection& AConnection, uint64_t ANow) {
    char buffer[4096];
    if (AConnection.Stage == TConnection::Lingering) {
        // Read and let go; the end (or a failure) closes.
        for (int i = 0; i < 16; ++i) {
            const std::ptrdiff_t count = ss::Receive(AConnection.Socket, buffer, sizeof buffer);
            if (count == ss::WouldBlock) return;
            if (count <= 0) break;
        }
        Close(AConnection);
        return;
    }
    // Never more than the head's bound: what lies beyond it is refused unread.
    const std::size_t room = Limits.HeadBytes - AConnection.Head.size();
    const std::ptrdiff_t count =
        ss::Receive(AConnection.Socket, buffer, std::min(sizeof buffer, room));
    if (count == ss::WouldBlock) return;
    if (count <= 0) {
        Close(AConnection);  // the client ended (or failed) before its head was whole
        return;
    }
    AConnection.Head.append(buffer, static_cast<std::size_t>(count));
    const THeadVerdict verdict = JudgeHead(AConnection.Head, AConnection.Scan, Limits);
    if (verdict.Kind == THeadVerdict::Incomplete) return;
    if (verdict.Kind == THeadVerdict::Refused) {
        AConnection.Out = StatusOnly(verdict.Status, verdict.Reason);
    } else {
        const std::string head =
            WithoutRange(std::string_view(AConnection.Head).substr(0, verdict.Length));
        Router.Answer(head, AConnection);
    }
    StartAnswer(AConnection, ANow);
}

void TMetricsEndpoint::TState::Send(TConnection& AConnection, uint64_t) {
    for (;;) {
        const std::size_t outSize = AConnection.Out.size();
        const std::size_t bodySize = AConnection.Body ? AConnection.Body->size() : 0;
        if (AConnection.Sent >= outSize + bodySize) break;
        const char* from = AConnection.Sent < outSize
                               ? AConnection.Out.data() + AConnection.Sent
                               : AConnection.Body->data() + (AConnection.Sent - outSize);
        const std::size_t left = AConnection.Sent < outSize ? outSize - AConnection.Sent
                                                            : outSize + bodySize - AConnection.Sent;
        const std::ptrdiff_t sent = ss::Send(AConnection.Socket, from, left);
        if (sent == ss::WouldBlock) return;
        if (sent <= 0) {
            Close(AConnection);
            return;
        }
        AConnection.Sent += static_cast<std::size_t>(sent);
    }
    // All sent: our side ends, and the rest of the answer's time is the client's to close.
    ss::EndSending(AConnection.Socket);
    AConnection.Stage = TConnection::Lingering;
    AConnection.Out.clear();
    AConnection.Out.shrink_to_fit();
    AConnection.Body.reset();
}

void TMetricsEndpoint::TState::Run() {
    std::vector<ss::TPollEntry> entries;
    std::vector<TConnection*> polled;
    while (!Stopping) {
        uint64_t now = NowMs();
        // Past their deadline: a head not whole in time, an answer not taken in time.
        for (TConnection& connection : Connections)
            if (!connection.Closed && connection.DeadlineMs <= now) Close(connection);
        Connections.remove_if([](const TConnection& AConnection) { return AConnection.Closed; });

        entries.clear();
        polled.clear();
        entries.push_back({WakeReceiver, true, false});
        uint64_t wakeAt = UINT64_MAX;
        for (std::size_t i = 0; i < Listeners.size(); ++i) {
            if (RestUntilMs[i] > now) {
                wakeAt = std::min(wakeAt, RestUntilMs[i]);
                continue;
            }
            entries.push_back({Listeners[i], true, false});
        }
        const std::size_t firstConnection = entries.size();
        for (TConnection& connection : Connections) {
            const bool writing = connection.Stage == TConnection::Answering;
            entries.push_back({connection.Socket, !writing, writing});
            polled.push_back(&connection);
            wakeAt = std::min(wakeAt, connection.DeadlineMs);
        }
        const int timeout =
            wakeAt == UINT64_MAX ? -1 : static_cast<int>(std::min<uint64_t>(wakeAt - now, 60000));
        if (ss::Poll(entries.data(), entries.size(), timeout) < 0) {
            // Not expected; a pause keeps a lasting failure from spinning.
            ss::Poll(entries.data(), 1, 100);
        }
        if (Stopping) break;
        now = NowMs();
        if (entries[0].Readable) ss::Drain(WakeReceiver);
        for (std::size_t i = 0; i < polled.size(); ++i) {
            TConnection& connection = *polled[i];
            const ss::TPollEntry& entry = entries[firstConnection + i];
            if (connection.Closed) continue;
            if (connection.Stage == TConnection::Answering) {
                if (entry.Writable) Send(connection, now);
            } else if (entry.Readable) {
                Receive(connection, now);
                // An answer usually fits the socket's buffer at once.
                if (!connection.Closed && connection.Stage == TConnection::Answering)
                    Send(connection, now);
            }
        }
        // New connections last, after the ones held have had their turn.
        for (std::size_t i = 1, listener = 0; i < firstConnection; ++i) {
            while (entries[i].Socket != Listeners[listener]) ++listener;
            if (entries[i].Readable) AcceptFrom(listener, now);
        }
    }
    for (TConnection& connection : Connections) Close(connection);
    Connections.clear();
}

TMetricsEndpoint::TMetricsEndpoint(TMetricsShelf& AShelf, TEndpointLimits ALimits)
    : FState(std::make_unique<TState>(AShelf, ALimits)) {}

TMetricsEndpoint::~TMetricsEndpoint() { Stop(); }

int TMetricsEndpoint::Serving() const { return static_cast<int>(FState->Listeners.size()); }

void TMetricsEndpoint::Start(const std::vector<TListenAddress>& AAddresses,
                             std::vector<std::string>& AFailures) {
    TState& state = *FState;
    try {
        StartSocketLibrary();
        state.LibraryStarted = true;
    } catch (const std::exception& AError) {
        AFailures.push_back(std::string("Cannot listen: ") + AError.what());
        return;
    }
    for (const TListenAddress& address : AAddresses) {
        const std::string shown = (address.Host.find(':') != std::string::npos
                                       ? "[" + address.Host + "]"
                                       : address.Host) +
                                  ":" + std::to_string(address.Port);
        const ss::TSocket listener = ss::Listen(address.Host, address.Port, ListenBacklog);
        if (listener == ss::NoSocket) {
            AFailures.push_back("Cannot listen on " + shown +
                                " (the port is in use, or the address is not this machine's)");
            continue;
        }
        state.Listeners.push_back(listener);
        state.RestUntilMs.push_back(0);
    }
    if (state.Listeners.empty()) return;
    if (!ss::OpenWaker(state.WakeReceiver, state.WakeSender)) {
        AFailures.push_back("Cannot listen: no socket to wake the endpoint's thread with");
        for (const ss::TSocket listener : state.Listeners) ss::Close(listener);
        state.Listeners.clear();
        return;
    }
    FThread = std::thread([&state] { state.Run(); });
}

void TMetricsEndpoint::Stop() {
    TState& state = *FState;
    if (FThread.joinable()) {
        state.Stopping = true;
        ss::Wake(state.WakeSender);
        FThread.join();
        ss::CloseWaker(state.WakeReceiver, state.WakeSender);
    }
    for (const ss::TSocket listener : state.Listeners) ss::Close(listener);
    state.Listeners.clear();
    if (state.LibraryStarted) {
        StopSocketLibrary();
        state.LibraryStarted = false;
    }
}

}  // namespace pingarnya
