#pragma once

// One PingOnce of a fresh echo client and what came of it: the replies OnReply saw, or the
// exception that escaped. The outcome can travel through a pipe as text, for clients run in
// a child process with other ids or in a Windows probe under Wine. No OS calls here.

#include <sstream>
#include <string>
#include <vector>

#include "icmp/IcmpClient.h"

namespace pingarnya {

struct TPingOutcome {
    std::vector<TReplyStatus> Replies;  // one per OnReply call
    std::string ErrorClass;             // of the exception that escaped PingOnce, or empty
    std::string ErrorMessage;
    uint16_t SequenceCounterAfter = 0;
};

// PingOnce(AText, ASequence) to AHost from a new client.
inline TPingOutcome PingHere(const std::string& AHost, uint16_t ASequence = 0,
                             const std::string& AText = {}) {
    TPingOutcome outcome;
    TIcmpClient client;
    client.SetHost(AHost);
    client.OnReply = [&outcome](TNetComponent&, const TReplyStatus& AReplyStatus) {
        outcome.Replies.push_back(AReplyStatus);
    };
    try {
        client.PingOnce(AText, ASequence);
    } catch (const Exception& e) {
        outcome.ErrorClass = e.ClassName();
        outcome.ErrorMessage = e.Message();
    }
    outcome.SequenceCounterAfter = client.SequenceCounter();
    return outcome;
}

// Line breaks of a message ("Socket Error # %d\r\n%s") written as \r and \n, and back.
inline std::string EscapeLineBreaks(const std::string& AText) {
    std::string out;
    for (char c : AText) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

inline std::string UnescapeLineBreaks(const std::string& AText) {
    std::string out;
    for (size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == '\\' && i + 1 < AText.size()) {
            const char next = AText[++i];
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        } else {
            out += AText[i];
        }
    }
    return out;
}

// One line per reply ("R bytes from type seq rtt ttl outcome"), then "E class\tmessage"
// when something escaped, then "C counter". Addresses and class names hold no blanks.
inline std::string EncodeOutcome(const TPingOutcome& AOutcome) {
    std::ostringstream out;
    for (const auto& r : AOutcome.Replies)
        out << "R " << r.BytesReceived << ' ' << (r.FromIpAddress.empty() ? "-" : r.FromIpAddress)
            << ' ' << int(r.IcmpType) << ' ' << r.SequenceNumber << ' ' << r.RoundTripMs << ' '
            << int(r.TimeToLive) << ' ' << int(r.Outcome) << '\n';
    if (!AOutcome.ErrorClass.empty())
        out << "E " << AOutcome.ErrorClass << '\t' << EscapeLineBreaks(AOutcome.ErrorMessage)
            << '\n';
    out << "C " << AOutcome.SequenceCounterAfter << '\n';
    return out.str();
}

inline TPingOutcome DecodeOutcome(const std::string& AText) {
    TPingOutcome outcome;
    std::istringstream in(AText);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line.substr(line.empty() ? 0 : 2));
        if (line.rfind("R ", 0) == 0) {
            TReplyStatus r;
            int type = 0, ttl = 0, kind = 0;
            fields >> r.BytesReceived >> r.FromIpAddress >> type >> r.SequenceNumber >>
                r.RoundTripMs >> ttl >> kind;
            if (r.FromIpAddress == "-") r.FromIpAddress.clear();
            r.IcmpType = static_cast<uint8_t>(type);
            r.TimeToLive = static_cast<uint8_t>(ttl);
            r.Outcome = static_cast<ReplyOutcome>(kind);
            outcome.Replies.push_back(r);
        } else if (line.rfind("E ", 0) == 0) {
            const auto tab = line.find('\t');
            outcome.ErrorClass = line.substr(2, tab - 2);
            if (tab != std::string::npos)
                outcome.ErrorMessage = UnescapeLineBreaks(line.substr(tab + 1));
        } else if (line.rfind("C ", 0) == 0) {
            int counter = 0;
            fields >> counter;
            outcome.SequenceCounterAfter = static_cast<uint16_t>(counter);
        }
    }
    return outcome;
}

}  // namespace pingarnya
