#pragma once

// ICMP on the wire for tests and benchmarks: an independent Internet checksum, crafted echo
// replies and redirects, a scripted peer that answers echo requests the way a test wants, and
// a paced flood of foreign echo replies. All sending goes through raw sockets that the caller
// opens in a namespace of its own lab (TNetnsLab::OpenSocket), so the addresses are lab ones.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pingarnya {

using TBytes = std::vector<uint8_t>;

// RFC 1071 over network-order words, written apart from the client's own checksum so that a
// capture is checked against an independent computation. 0 over a message whose checksum
// field is right.
inline uint16_t InternetChecksum(const uint8_t* AData, size_t ALength) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < ALength; i += 2)
        sum += static_cast<uint32_t>(AData[i] << 8 | AData[i + 1]);
    if (ALength % 2) sum += static_cast<uint32_t>(AData[ALength - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The header length of an IPv4 datagram in bytes (IHL x 4).
inline size_t Ipv4HeaderLength(const TBytes& ADatagram) {
    return ADatagram.empty() ? 0 : static_cast<size_t>(ADatagram[0] & 0x0F) * 4;
}

// An IPv4 datagram carrying an ICMP message of AType; false for anything else or too short.
inline bool IsIcmpOfType(const TBytes& ADatagram, uint8_t AType) {
    const size_t h = Ipv4HeaderLength(ADatagram);
    return ADatagram.size() >= h + 8 && h >= 20 && (ADatagram[0] >> 4) == 4 &&
           ADatagram[9] == IPPROTO_ICMP && ADatagram[h] == AType;
}

inline void StoreChecksum(TBytes& AMessage) {
    AMessage[2] = AMessage[3] = 0;
    const uint16_t sum = InternetChecksum(AMessage.data(), AMessage.size());
    AMessage[2] = static_cast<uint8_t>(sum >> 8);
    AMessage[3] = static_cast<uint8_t>(sum);
}

// The echo reply (ICMP message only) a peer gives to an echo request datagram: the same
// identifier, sequence number and data.
inline TBytes EchoReplyTo(const TBytes& ARequestDatagram) {
    TBytes reply(ARequestDatagram.begin() + static_cast<long>(Ipv4HeaderLength(ARequestDatagram)),
                 ARequestDatagram.end());
    reply[0] = 0;
    reply[1] = 0;
    StoreChecksum(reply);
    return reply;
}

// An ICMP redirect (type 5, code 1: for the host) that names AGateway for the datagram,
// quoting its IPv4 header and first 8 bytes as a router does.
inline TBytes RedirectFor(const TBytes& ADatagram, const std::array<uint8_t, 4>& AGateway) {
    const size_t quoted = std::min(ADatagram.size(), Ipv4HeaderLength(ADatagram) + 8);
    TBytes message(8 + quoted, 0);
    message[0] = 5;
    message[1] = 1;
    std::copy(AGateway.begin(), AGateway.end(), message.begin() + 4);
    std::copy(ADatagram.begin(), ADatagram.begin() + static_cast<long>(quoted),
              message.begin() + 8);
    StoreChecksum(message);
    return message;
}

// A foreign echo reply: another program's identifier and sequence number, 52 bytes as ours.
inline TBytes ForeignEchoReply(uint16_t AIdentifier, uint16_t ASequence) {
    TBytes message(52, 'F');
    message[0] = 0;
    message[1] = 0;
    message[4] = static_cast<uint8_t>(AIdentifier);
    message[5] = static_cast<uint8_t>(AIdentifier >> 8);
    message[6] = static_cast<uint8_t>(ASequence);  // LSB first, where the client reads it
    message[7] = static_cast<uint8_t>(ASequence >> 8);
    StoreChecksum(message);
    return message;
}

// Sends an ICMP message through a raw ICMP socket (the kernel adds the IPv4 header).
inline bool SendIcmp(int ARawSocket, const TBytes& AMessage, const std::array<uint8_t, 4>& ATo) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr.s_addr, ATo.data(), 4);
    return sendto(ARawSocket, AMessage.data(), AMessage.size(), 0,
                  reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(AMessage.size());
}

inline std::array<uint8_t, 4> SourceOf(const TBytes& ADatagram) {
    return {ADatagram[12], ADatagram[13], ADatagram[14], ADatagram[15]};
}

// A peer run by script: a thread that reads the echo requests reaching a raw ICMP socket of
// the peer's namespace (its kernel should not answer them: TNetnsLab::DropEchoRequests) and
// answers each, after ADelayMs, with what AAnswer makes of the request datagram (an ICMP
// message sent back to the request's source; empty: no answer). It stops after AMaxAnswers
// answers, after ATimeLimitMs, or when destroyed, whichever comes first. Owns the socket.
class TScriptedIcmpPeer {
public:
    using TAnswer = std::function<TBytes(const TBytes& ARequest)>;

    TScriptedIcmpPeer(int ARawSocket, TAnswer AAnswer, int ADelayMs = 0, int AMaxAnswers = 1,
                      int ATimeLimitMs = 15000)
        : FSocket(ARawSocket),
          FThread([this, answer = std::move(AAnswer), ADelayMs, AMaxAnswers, ATimeLimitMs] {
              Run(answer, ADelayMs, AMaxAnswers, ATimeLimitMs);
          }) {}
    ~TScriptedIcmpPeer() {
        FStop = true;
        FThread.join();
        close(FSocket);
    }
    TScriptedIcmpPeer(const TScriptedIcmpPeer&) = delete;
    TScriptedIcmpPeer& operator=(const TScriptedIcmpPeer&) = delete;

    int Answered() const { return FAnswered; }

private:
    void Run(const TAnswer& AAnswer, int ADelayMs, int AMaxAnswers, int ATimeLimitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeLimitMs);
        TBytes buffer(65536);
        while (!FStop && FAnswered < AMaxAnswers && std::chrono::steady_clock::now() < end) {
            pollfd p{FSocket, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = recv(FSocket, buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            const TBytes request(buffer.begin(), buffer.begin() + n);
            if (!IsIcmpOfType(request, 8)) continue;
            const TBytes answer = AAnswer(request);
            if (answer.empty()) continue;
            if (ADelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ADelayMs));
            if (SendIcmp(FSocket, answer, SourceOf(request))) ++FAnswered;
        }
    }

    int FSocket;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAnswered{0};
    std::thread FThread;  // last: starts once the fields above exist
};

// Foreign echo replies sent to ATo at APerSecond, paced in 1 ms batches, from a raw ICMP
// socket, for at most ADurationMs or until destroyed. Their sequence numbers run through
// AFirstSequence .. AFirstSequence + 999, a range the caller keeps clear of its own client's.
// Owns the socket.
class TEchoFlood {
public:
    TEchoFlood(int ARawSocket, const std::array<uint8_t, 4>& ATo, int APerSecond, int ADurationMs,
               uint16_t AFirstSequence)
        : FSocket(ARawSocket), FThread([this, ATo, APerSecond, ADurationMs, AFirstSequence] {
              Run(ATo, APerSecond, ADurationMs, AFirstSequence);
          }) {}
    ~TEchoFlood() {
        FStop = true;
        FThread.join();
        close(FSocket);
    }
    TEchoFlood(const TEchoFlood&) = delete;
    TEchoFlood& operator=(const TEchoFlood&) = delete;

    long Sent() const { return FSent; }

private:
    void Run(const std::array<uint8_t, 4>& ATo, int APerSecond, int ADurationMs,
             uint16_t AFirstSequence) {
        using namespace std::chrono;
        std::vector<TBytes> messages;
        for (int i = 0; i < 1000; ++i)
            messages.push_back(ForeignEchoReply(0xF00D, static_cast<uint16_t>(AFirstSequence + i)));
        const auto start = steady_clock::now();
        const long total = static_cast<long>(APerSecond) * ADurationMs / 1000;
        long sent = 0;
        while (!FStop && sent < total) {
            // Catch up to where the rate says we should be by now, then sleep a millisecond.
            const auto elapsed = duration_cast<microseconds>(steady_clock::now() - start).count();
            if (elapsed > static_cast<long>(ADurationMs) * 1000) break;
            const long due = std::min(total, static_cast<long>(elapsed * APerSecond / 1000000));
            for (; sent < due && !FStop; ++sent) {
                SendIcmp(FSocket, messages[static_cast<size_t>(sent % 1000)], ATo);
                FSent = sent + 1;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
    }

    int FSocket;
    std::atomic<bool> FStop{false};
    std::atomic<long> FSent{0};
    std::thread FThread;
};

}  // namespace pingarnya
