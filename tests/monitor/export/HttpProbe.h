#pragma once

// A raw TCP client for the endpoint's tests: sends exactly the bytes a test writes, as a
// scraper or a hostile client would, and reads what comes back. Loopback only.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

namespace pingarnya::test {

// A port nobody listens on now: bound and let go, so that the endpoint can take it.
inline int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// A connected socket to AHost:APort (IPv4 or IPv6 literal), -1 when refused or not
// connected within AWaitMs: a listen queue that is full drops the handshake, and a blocking
// connect would then try again for minutes.
inline int ConnectTo(const std::string& AHost, int APort, int AWaitMs = 5000) {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    if (AHost.find(':') != std::string::npos) {
        family = AF_INET6;
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(APort));
        ::inet_pton(AF_INET6, AHost.c_str(), &v6->sin6_addr);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(APort));
        ::inet_pton(AF_INET, AHost.c_str(), &v4->sin_addr);
        length = sizeof *v4;
    }
    const int s = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        pollfd entry{s, POLLOUT, 0};
        int error = 0;
        socklen_t errorLength = sizeof error;
        if (errno != EINPROGRESS || ::poll(&entry, 1, AWaitMs) != 1 ||
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
            ::close(s);
            return -1;
        }
    }
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
    return s;
}

inline void SendAll(int ASocket, const std::string& ABytes) {
    size_t sent = 0;
    while (sent < ABytes.size()) {
        const ssize_t n = ::send(ASocket, ABytes.data() + sent, ABytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may close before all was sent
        sent += static_cast<size_t>(n);
    }
}

// Everything the server sends until it closes, or until AWaitMs passed.
inline std::string ReadUntilClosed(int ASocket, int AWaitMs = 5000) {
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{ASocket, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::recv(ASocket, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
}

// One request's bytes sent, the answer read, the connection closed.
inline std::string Ask(int APort, const std::string& ARequest,
                       const std::string& AHost = "127.0.0.1") {
    const int s = ConnectTo(AHost, APort);
    if (s < 0) return "(refused)";
    SendAll(s, ARequest);
    std::string answer = ReadUntilClosed(s);
    ::close(s);
    return answer;
}

inline int CountEntries(const char* AFolder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(AFolder)) ++count;
    return count;
}
inline int ThreadCount() { return CountEntries("/proc/self/task"); }
inline int DescriptorCount() { return CountEntries("/proc/self/fd"); }

// The body of an HTTP answer: what follows its head.
inline std::string BodyOf(const std::string& AAnswer) {
    const size_t end = AAnswer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : AAnswer.substr(end + 4);
}

}  // namespace pingarnya::test
