#pragma once

// ICMPv6 answers that a real kernel never gives our small request, crafted by a test: a
// packet-too-big router. It sends through a raw ICMPv6 socket opened in a namespace of the
// test's own lab (TNetnsLab::OpenSocket), so every address involved is a lab one.

#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace pingarnya {

// Answers every echo request for ATarget arriving at its socket with packet too big (MTU
// 1280) from AReporter, quoting the request's IPv6 header and as much of the request as fits,
// until destroyed. The socket must live in a host that owns both addresses and whose kernel
// does not answer echo requests itself.
class TPacketTooBigRouter {
public:
    TPacketTooBigRouter(int ASocket, const std::string& AReporter, const std::string& ATarget)
        : FSocket(ASocket) {
        inet_pton(AF_INET6, ATarget.c_str(), &FTarget);
        inet_pton(AF_INET6, AReporter.c_str(), &FReporter);
        const int on = 1;
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
        // Not bound to the reporter's address: a bound raw socket would see only what is sent
        // to that address. The reporter is each answer's source instead (IPV6_PKTINFO).
        if (setsockopt(FSocket, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0 ||
            setsockopt(FSocket, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) != 0 ||
            setsockopt(FSocket, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) != 0)
            FFailed = true;
        FThread = std::thread([this] { Run(); });
    }
    ~TPacketTooBigRouter() {
        FStop = true;
        FThread.join();
        close(FSocket);
    }
    TPacketTooBigRouter(const TPacketTooBigRouter&) = delete;
    TPacketTooBigRouter& operator=(const TPacketTooBigRouter&) = delete;

    bool Failed() const { return FFailed; }
    int Answered() const { return FAnswered; }

private:
    void Run() {
        while (!FStop) {
            pollfd p{FSocket, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t message[1280];
            alignas(cmsghdr) uint8_t control[256];
            sockaddr_in6 source{};
            iovec vector{message, sizeof message};
            msghdr header{};
            header.msg_name = &source;
            header.msg_namelen = sizeof source;
            header.msg_iov = &vector;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(FSocket, &header, 0);
            if (n < 8 || message[0] != ICMP6_ECHO_REQUEST) continue;
            in6_addr destination{};
            int hopLimit = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level != IPPROTO_IPV6) continue;
                if (c->cmsg_type == IPV6_PKTINFO)
                    destination = reinterpret_cast<in6_pktinfo*>(CMSG_DATA(c))->ipi6_addr;
                if (c->cmsg_type == IPV6_HOPLIMIT)
                    std::memcpy(&hopLimit, CMSG_DATA(c), sizeof hopLimit);
            }
            if (std::memcmp(&destination, &FTarget, sizeof destination) != 0) continue;
            // Type, code, checksum (the kernel's), the MTU, then the packet as it arrived.
            std::vector<uint8_t> answer(8 + 40);
            answer[0] = ICMP6_PACKET_TOO_BIG;
            answer[6] = 1280 >> 8;
            answer[7] = 1280 & 0xFF;
            answer[8] = 0x60;
            answer[8 + 4] = static_cast<uint8_t>(n >> 8);
            answer[8 + 5] = static_cast<uint8_t>(n);
            answer[8 + 6] = IPPROTO_ICMPV6;
            answer[8 + 7] = static_cast<uint8_t>(hopLimit);
            std::memcpy(answer.data() + 8 + 8, &source.sin6_addr, 16);
            std::memcpy(answer.data() + 8 + 24, &destination, 16);
            answer.insert(answer.end(), message, message + n);
            iovec out{answer.data(), answer.size()};
            alignas(cmsghdr) uint8_t outControl[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
            msghdr send{};
            send.msg_name = &source;
            send.msg_namelen = sizeof source;
            send.msg_iov = &out;
            send.msg_iovlen = 1;
            send.msg_control = outControl;
            send.msg_controllen = sizeof outControl;
            cmsghdr* info = CMSG_FIRSTHDR(&send);
            info->cmsg_level = IPPROTO_IPV6;
            info->cmsg_type = IPV6_PKTINFO;
            info->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
            in6_pktinfo pktinfo{};
            pktinfo.ipi6_addr = FReporter;
            std::memcpy(CMSG_DATA(info), &pktinfo, sizeof pktinfo);
            if (sendmsg(FSocket, &send, 0) == static_cast<ssize_t>(answer.size())) ++FAnswered;
        }
    }

    int FSocket;
    in6_addr FTarget{};
    in6_addr FReporter{};
    std::atomic<bool> FStop{false};
    std::atomic<bool> FFailed{false};
    std::atomic<int> FAnswered{0};
    std::thread FThread;
};

}  // namespace pingarnya
