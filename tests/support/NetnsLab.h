#pragma once

// Test hosts built from Linux network namespaces and veth pairs, for tests that need real
// sockets without touching the machine's own network.
//
//   TNetnsLab lab("peer");                       // namespaces named pgn<pid>-peer-<host>
//   lab.AddHost("client");
//   lab.AddHost("peer");
//   lab.Link("client", "v0", "198.18.0.1/24", "peer", "v0", "198.18.0.2/24");
//   lab.DropEchoRequests("peer");                 // a peer that stays silent
//   {
//       TNetnsScope inClient(lab.Namespace("client"));   // this thread now lives there
//       ... open sockets, ping 198.18.0.2 ...
//   }                                             // and is back on the host again
//
// Every namespace a lab makes carries the test process's pid in its name and is deleted by
// the lab's destructor, also when the test fails. A lab also deletes namespaces that earlier
// processes of the suite left behind when they crashed (their pid no longer runs), so a
// killed test binary does not leak namespaces into the next run. Veth ends are created
// directly inside the lab's namespaces: the host never sees an interface of a lab, and
// interface names only have to be unique within one lab host.
//
// Addresses: use 198.18.0.0/15 (the benchmarking range) on lab interfaces, and for IPv6
// 2001:2::/48 (its IPv6 counterpart, never routed) through AddIpv6Host and Link6, which turn
// router adverts, router solicitations and duplicate address detection off, so that a lab
// host sends nothing of its own accord. Nothing a lab builds is routed to the host's own
// network.
//
// Everything here needs root (CAP_SYS_ADMIN for namespaces, CAP_NET_ADMIN inside them, and
// CAP_NET_RAW for captures); tests check IsRoot() first and skip otherwise.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"

namespace pingarnya {

// A lab step failed: the command, its exit status and what it printed.
class ENetnsLabError : public Exception {
public:
    using Exception::Exception;
    PINGARNYA_EXCEPTION_CLASS_NAME(ENetnsLabError)
};

inline bool IsRoot() { return geteuid() == 0; }

namespace netns_detail {

inline std::string ErrnoText(const std::string& AWhat) {
    return AWhat + ": " + std::strerror(errno);
}

inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string NamespacePath(const std::string& ANamespace) {
    return "/run/netns/" + ANamespace;
}

// Moves the calling thread into ANamespace; false with errno set on failure. Network
// namespaces belong to threads, so this is allowed in a multithreaded process.
inline bool EnterNamespace(const std::string& ANamespace) {
    const int fd = open(NamespacePath(ANamespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const int result = setns(fd, CLONE_NEWNET);
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return result == 0;
}

// Reads everything AFd gives until EOF or ADeadlineMs (steady clock); false on time-out.
inline bool ReadUntilEof(int AFd, std::string& AOutput, int64_t ADeadlineMs) {
    char chunk[4096];
    for (;;) {
        const int64_t left = ADeadlineMs - NowMs();
        if (left <= 0) return false;
        pollfd p{AFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0 ? false : true;
        const ssize_t n = read(AFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        AOutput.append(chunk, static_cast<size_t>(n));
    }
}

// Waits for APid until ADeadlineMs, then kills it; gives the wait status and its usage.
inline int ReapChild(pid_t APid, int64_t ADeadlineMs, bool& ATimedOut, rusage& AUsage) {
    ATimedOut = false;
    int status = 0;
    for (;;) {
        const pid_t done = wait4(APid, &status, WNOHANG, &AUsage);
        if (done == APid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (NowMs() >= ADeadlineMs) {
            ATimedOut = true;
            kill(APid, SIGKILL);
            while (wait4(APid, &status, 0, &AUsage) < 0 && errno == EINTR) {
            }
            return status;
        }
        usleep(2000);
    }
}

// Forks with a pipe for the child's output: gives the pid (0 in the child) and the pipe's
// ends; the caller closes the end its side does not use.
inline pid_t ForkWithPipe(int& AReadEnd, int& AWriteEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw ENetnsLabError(ErrnoText("pipe"));
    std::fflush(nullptr);  // or the child would write out the parent's buffered output too
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        throw ENetnsLabError(ErrnoText("fork"));
    }
    AReadEnd = ends[0];
    AWriteEnd = ends[1];
    return pid;
}

// The parent's side: all the child writes until ADeadlineMs, then its end (killed if need
// be). Gives the wait status.
inline int CollectChild(pid_t APid, int AReadEnd, int AWriteEnd, int64_t ADeadlineMs,
                        std::string& AOutput, bool& ATimedOut, rusage& AUsage) {
    close(AWriteEnd);
    ReadUntilEof(AReadEnd, AOutput, ADeadlineMs);
    close(AReadEnd);
    return ReapChild(APid, ADeadlineMs, ATimedOut, AUsage);
}

}  // namespace netns_detail

// What a bounded command did.
struct TCommandResult {
    int ExitCode = -1;      // -1 when it did not exit normally (killed, or exec failed early)
    bool TimedOut = false;  // killed at the time limit
    std::string Output;     // stdout and stderr, interleaved
    rusage Usage{};         // the child's CPU time and more, from wait4
};

// Runs AArgs (AArgs[0] searched in PATH, no shell) with stdout and stderr captured, killed
// after ATimeoutMs. With ANamespace set, the child enters that lab namespace before exec.
inline TCommandResult RunCommand(const std::vector<std::string>& AArgs, int ATimeoutMs = 10000,
                                 const std::string& ANamespace = {}) {
    TCommandResult result;
    if (AArgs.empty()) return result;
    std::vector<char*> argv;
    for (const auto& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int64_t deadline = netns_detail::NowMs() + ATimeoutMs;
    int readEnd = -1, writeEnd = -1;
    const pid_t pid = netns_detail::ForkWithPipe(readEnd, writeEnd);
    if (pid == 0) {
        // Child: only async-signal-safe calls from here to exec.
        dup2(writeEnd, 1);
        dup2(writeEnd, 2);
        if (!ANamespace.empty() && !netns_detail::EnterNamespace(ANamespace)) {
            static const char msg[] = "setns failed\n";
            (void)!write(2, msg, sizeof msg - 1);
            _exit(126);
        }
        execvp(argv[0], argv.data());
        static const char msg[] = "exec failed\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    const int status = netns_detail::CollectChild(pid, readEnd, writeEnd, deadline, result.Output,
                                                  result.TimedOut, result.Usage);
    if (status >= 0 && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    return result;
}

// Like RunCommand, but raises ENetnsLabError unless the command exits with 0.
inline TCommandResult CheckCommand(const std::vector<std::string>& AArgs, int ATimeoutMs = 10000,
                                   const std::string& ANamespace = {}) {
    TCommandResult result = RunCommand(AArgs, ATimeoutMs, ANamespace);
    if (result.ExitCode != 0) {
        std::string line;
        for (const auto& a : AArgs) line += (line.empty() ? "" : " ") + a;
        throw ENetnsLabError(
            line + (result.TimedOut ? ": timed out" : ": exit " + std::to_string(result.ExitCode)) +
            (ANamespace.empty() ? "" : " (in " + ANamespace + ")") + ": " + result.Output);
    }
    return result;
}

// Moves the calling thread into a lab namespace for its lifetime, and back afterwards.
// Sockets opened meanwhile stay in that namespace after the scope ends.
class TNetnsScope {
public:
    explicit TNetnsScope(const std::string& ANamespace) {
        FOriginal = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (FOriginal < 0) throw ENetnsLabError(netns_detail::ErrnoText("open own netns"));
        if (!netns_detail::EnterNamespace(ANamespace)) {
            const std::string text = netns_detail::ErrnoText("setns into " + ANamespace);
            close(FOriginal);
            throw ENetnsLabError(text);
        }
    }
    ~TNetnsScope() {
        // A thread left in a test namespace would send the rest of the suite's packets
        // there; nothing sensible can go on after that.
        if (setns(FOriginal, CLONE_NEWNET) != 0) {
            std::perror("TNetnsScope: setns back to the original namespace");
            std::_Exit(125);
        }
        close(FOriginal);
    }
    TNetnsScope(const TNetnsScope&) = delete;
    TNetnsScope& operator=(const TNetnsScope&) = delete;

private:
    int FOriginal = -1;
};

// What a function run in a child process gave back.
struct TChildResult {
    bool Completed = false;  // the function returned (no exception, no crash, no time-out)
    bool TimedOut = false;
    std::string Output;  // the function's result, or the exception's text
    int Status = 0;      // wait status
};

// Identity a child takes on after entering its namespace (root otherwise).
struct TChildIdentity {
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// A lab: a set of namespaces ("hosts") with links between them, all removed on destruction.
class TNetnsLab {
public:
    // ATag names what the test builds; it becomes part of every namespace name.
    explicit TNetnsLab(std::string ATag) : FTag(std::move(ATag)) { RemoveStaleNamespaces(); }

    ~TNetnsLab() {
        for (auto it = FHosts.rbegin(); it != FHosts.rend(); ++it)
            RunCommand({"ip", "netns", "delete", it->second}, 10000);
    }
    TNetnsLab(const TNetnsLab&) = delete;
    TNetnsLab& operator=(const TNetnsLab&) = delete;

    // A new namespace for AHost with its loopback up; gives the namespace name.
    std::string AddHost(const std::string& AHost) {
        const std::string name = NamespacePrefix() + FTag + "-" + AHost;
        CheckCommand({"ip", "netns", "add", name});
        FHosts.emplace_back(AHost, name);
        Ip(AHost, {"link", "set", "lo", "up"});
        return name;
    }

    // The namespace name of a host made by AddHost.
    std::string Namespace(const std::string& AHost) const {
        for (const auto& [host, name] : FHosts)
            if (host == AHost) return name;
        throw ENetnsLabError("no lab host " + AHost);
    }

    // A veth pair between two hosts, each end with its address (CIDR form) and up.
    void Link(const std::string& AHostA, const std::string& AIfA, const std::string& AAddrA,
              const std::string& AHostB, const std::string& AIfB, const std::string& AAddrB) {
        CheckCommand({"ip", "link", "add", "name", AIfA, "netns", Namespace(AHostA), "type", "veth",
                      "peer", "name", AIfB, "netns", Namespace(AHostB)});
        Ip(AHostA, {"addr", "add", AAddrA, "dev", AIfA});
        Ip(AHostB, {"addr", "add", AAddrB, "dev", AIfB});
        Ip(AHostA, {"link", "set", AIfA, "up"});
        Ip(AHostB, {"link", "set", AIfB, "up"});
    }

    // A host for IPv6 links: AddHost, and before any link exists, the namespace's defaults
    // that new interfaces take: no router adverts taken, no router solicitations, no
    // duplicate address detection (an address is usable at once, and nothing is sent to
    // claim it).
    std::string AddIpv6Host(const std::string& AHost) {
        const std::string name = AddHost(AHost);
        std::vector<std::string> args{"sysctl", "-q", "-w"};
        for (const char* scope : {"all", "default"}) {
            const std::string prefix = std::string("net.ipv6.conf.") + scope + ".";
            for (const char* key : {"accept_ra=0", "router_solicitations=0", "accept_dad=0",
                                    "dad_transmits=0", "disable_ipv6=0"})
                args.push_back(prefix + key);
        }
        CheckCommand(args, 10000, name);
        return name;
    }

    // A veth pair between two hosts made by AddIpv6Host, each end with its IPv6 address (CIDR
    // form) and the fixed link-local address given (fe80::N/64) instead of one made from its
    // MAC address, so that tests can name it with a zone.
    void Link6(const std::string& AHostA, const std::string& AIfA, const std::string& AAddrA,
               const std::string& ALinkLocalA, const std::string& AHostB, const std::string& AIfB,
               const std::string& AAddrB, const std::string& ALinkLocalB) {
        CheckCommand({"ip", "link", "add", "name", AIfA, "netns", Namespace(AHostA), "type", "veth",
                      "peer", "name", AIfB, "netns", Namespace(AHostB)});
        for (const auto& [host, iface, address, linkLocal] :
             {std::tuple{AHostA, AIfA, AAddrA, ALinkLocalA},
              std::tuple{AHostB, AIfB, AAddrB, ALinkLocalB}}) {
            Ip(host, {"link", "set", iface, "addrgenmode", "none"});
            Ip(host, {"-6", "addr", "add", address, "dev", iface, "nodad"});
            Ip(host, {"-6", "addr", "add", linkLocal, "dev", iface, "nodad"});
            Ip(host, {"link", "set", iface, "up"});
        }
    }

    // The host forwards IPv6 and reports failures as a router does; redirects off, as in
    // MakeRouter. Forwarding also stops the host taking router adverts.
    void MakeIpv6Router(const std::string& AHost) {
        CheckCommand({"sysctl", "-q", "-w", "net.ipv6.conf.all.forwarding=1"}, 10000,
                     Namespace(AHost));
    }

    // The host's kernel no longer answers ICMPv6 echo requests.
    void DropIpv6EchoRequests(const std::string& AHost) {
        Sysctl(AHost, "net.ipv6.icmp.echo_ignore_all", "1");
    }

    // "ip -n <namespace> AArgs...", raising on failure.
    void Ip(const std::string& AHost, const std::vector<std::string>& AArgs) {
        std::vector<std::string> args{"ip", "-n", Namespace(AHost)};
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        CheckCommand(args);
    }

    // "ip route add AArgs..." in a host: {"default", "via", "198.18.0.254"},
    // {"unreachable", "198.19.0.0/16"}, {"blackhole", ...}, {"prohibit", ...}.
    void AddRoute(const std::string& AHost, const std::vector<std::string>& AArgs) {
        std::vector<std::string> args{"route", "add"};
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        Ip(AHost, args);
    }

    // Writes a sysctl of AHost's namespace (net.* keys are per namespace), e.g.
    // Sysctl("peer", "net.ipv4.ip_default_ttl", "77").
    void Sysctl(const std::string& AHost, const std::string& AKey, const std::string& AValue) {
        CheckCommand({"sysctl", "-q", "-w", AKey + "=" + AValue}, 10000, Namespace(AHost));
    }

    // The host's kernel no longer answers echo requests (raw sockets there still see them).
    void DropEchoRequests(const std::string& AHost) {
        Sysctl(AHost, "net.ipv4.icmp_echo_ignore_all", "1");
    }

    // The host forwards between its interfaces, and reports failures as a router does
    // (destination unreachable, time exceeded). Redirects are off, so that a route back out
    // of the arriving interface does not add ICMP of its own.
    void MakeRouter(const std::string& AHost) {
        Sysctl(AHost, "net.ipv4.ip_forward", "1");
        Sysctl(AHost, "net.ipv4.conf.all.send_redirects", "0");
        Sysctl(AHost, "net.ipv4.conf.default.send_redirects", "0");
    }

    // A socket that lives in AHost's namespace (domain, type and protocol as socket(2)); the
    // caller owns the descriptor.
    int OpenSocket(const std::string& AHost, int ADomain, int AType, int AProtocol) {
        TNetnsScope scope(Namespace(AHost));
        const int fd = socket(ADomain, AType | SOCK_CLOEXEC, AProtocol);
        if (fd < 0) throw ENetnsLabError(netns_detail::ErrnoText("socket in " + AHost));
        return fd;
    }

    // Runs AFunction in a forked child that lives in AHost's namespace, with AIdentity's
    // groups and ids when given (dropped after entering the namespace, so the child keeps no
    // privilege at all), killed after ATimeoutMs. The function's result string (or the text
    // of the exception it raised) comes back through a pipe. The child has only the calling
    // thread: a lock that another thread of the test held at the fork stays held in the child
    // (glibc's malloc excepted), so AFunction must not need one.
    TChildResult RunInChild(const std::string& AHost, const std::function<std::string()>& AFunction,
                            int ATimeoutMs = 20000,
                            const std::optional<TChildIdentity>& AIdentity = std::nullopt) {
        const std::string ns = Namespace(AHost);
        const int64_t deadline = netns_detail::NowMs() + ATimeoutMs;
        int readEnd = -1, writeEnd = -1;
        const pid_t pid = netns_detail::ForkWithPipe(readEnd, writeEnd);
        if (pid == 0) {
            close(readEnd);
            int code = 0;
            std::string text;
            try {
                if (!netns_detail::EnterNamespace(ns))
                    throw ENetnsLabError(netns_detail::ErrnoText("setns into " + ns));
                if (AIdentity) {
                    const gid_t groups[1] = {AIdentity->Gid};
                    if (setgroups(1, groups) != 0 || setgid(AIdentity->Gid) != 0 ||
                        setuid(AIdentity->Uid) != 0)
                        throw ENetnsLabError(netns_detail::ErrnoText("dropping privileges"));
                }
                text = AFunction();
            } catch (const std::exception& e) {
                text = e.what();
                code = 1;
            } catch (...) {
                text = "unknown exception";
                code = 1;
            }
            size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = write(writeEnd, text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            _exit(code);
        }
        TChildResult result;
        rusage usage{};
        result.Status = netns_detail::CollectChild(pid, readEnd, writeEnd, deadline, result.Output,
                                                   result.TimedOut, usage);
        result.Completed = !result.TimedOut && result.Status >= 0 && WIFEXITED(result.Status) &&
                           WEXITSTATUS(result.Status) == 0;
        return result;
    }

private:
    // "pgn<pid>-": the pid makes names unique among parallel test processes and tells which
    // namespaces belong to processes that have gone.
    static std::string NamespacePrefix() { return "pgn" + std::to_string(getpid()) + "-"; }

    static void RemoveStaleNamespaces() {
        DIR* dir = opendir("/run/netns");
        if (!dir) return;
        std::vector<std::string> stale;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("pgn", 0) != 0) continue;
            char* end = nullptr;
            const long pid = std::strtol(name.c_str() + 3, &end, 10);
            if (pid <= 0 || !end || *end != '-') continue;
            if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
        }
        closedir(dir);
        for (const auto& name : stale) RunCommand({"ip", "netns", "delete", name}, 10000);
    }

    std::string FTag;
    std::vector<std::pair<std::string, std::string>> FHosts;  // host, namespace
};

// Captures IPv4 packets crossing one interface of a lab host (both directions), through an
// AF_PACKET socket opened in that host. Packets come without their link-layer header.
class TPacketCapture {
public:
    TPacketCapture(TNetnsLab& ALab, const std::string& AHost, const std::string& AInterface) {
        TNetnsScope scope(ALab.Namespace(AHost));
        FSocket = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (FSocket < 0) throw ENetnsLabError(netns_detail::ErrnoText("packet socket"));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = static_cast<int>(if_nametoindex(AInterface.c_str()));
        if (address.sll_ifindex == 0 ||
            bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const std::string text = netns_detail::ErrnoText("binding capture to " + AInterface);
            close(FSocket);
            throw ENetnsLabError(text);
        }
    }
    ~TPacketCapture() { close(FSocket); }
    TPacketCapture(const TPacketCapture&) = delete;
    TPacketCapture& operator=(const TPacketCapture&) = delete;

    // The next packet (IPv4 header first) for which AWanted holds, or nothing after
    // ATimeoutMs.
    std::optional<std::vector<uint8_t>> Next(
        int ATimeoutMs, const std::function<bool(const std::vector<uint8_t>&)>& AWanted) {
        const int64_t deadline = netns_detail::NowMs() + ATimeoutMs;
        std::vector<uint8_t> packet(65536);
        for (;;) {
            const int64_t left = deadline - netns_detail::NowMs();
            if (left <= 0) return std::nullopt;
            pollfd p{FSocket, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            const ssize_t n = recv(FSocket, packet.data(), packet.size(), 0);
            if (n <= 0) continue;
            std::vector<uint8_t> got(packet.begin(), packet.begin() + n);
            if (AWanted(got)) return got;
        }
    }

private:
    int FSocket = -1;
};

}  // namespace pingarnya
