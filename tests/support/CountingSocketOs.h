#pragma once

// The platform's own socket calls, every one passed on, counting the sockets opened, the
// datagrams received and the receive filters the platform put in place. The flood benchmark runs
// its client through it, and a lab test shows with it that a flooded exchange's socket gets the
// filter.

#include <string>

#include "platform/net/SocketOs.h"

namespace pingarnya {

class TCountingSocketOs final : public TSocketOs {
public:
    long Opened = 0;          // sockets and stand-ins opened
    long Received = 0;        // datagrams, of any length above 0
    long FiltersAsked = 0;    // SetReceiveFilter calls
    long FiltersInPlace = 0;  // of those, the ones the platform put in place

    TSocket OpenRawSocket(TAddressFamily AFamily, int AType, int AProtocol) override {
        return Opening(Os().OpenRawSocket(AFamily, AType, AProtocol));
    }
    TSocket OpenStandIn(TAddressFamily AFamily, int AProtocol) override {
        return Opening(Os().OpenStandIn(AFamily, AProtocol));
    }
    int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                        int ALength) override {
        return Os().SetSocketOption(ASocket, ALevel, AOption, AValue, ALength);
    }
    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpAddress& AAddress,
               uint16_t APort) override {
        return Os().SendTo(ASocket, ABuffer, ALength, AAddress, APort);
    }
    int WaitReadable(TSocket ASocket, int ATimeout) override {
        return Os().WaitReadable(ASocket, ATimeout);
    }
    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) override {
        const int result = Os().Receive(ASocket, ABuffer, ALength, AFrom);
        if (result > 0) ++Received;
        return result;
    }
    bool SetReceiveFilter(TSocket ASocket, const TFilterProgram& AProgram) override {
        ++FiltersAsked;
        const bool inPlace = Os().SetReceiveFilter(ASocket, AProgram);
        if (inPlace) ++FiltersInPlace;
        return inPlace;
    }
    int Shutdown(TSocket ASocket, int AHow) override { return Os().Shutdown(ASocket, AHow); }
    int Close(TSocket ASocket) override { return Os().Close(ASocket); }
    int GetHostName(std::string& AName) override { return Os().GetHostName(AName); }
    bool LookupHost(const std::string& AName, TIpv4Address& AAddress) override {
        return Os().LookupHost(AName, AAddress);
    }
    std::shared_ptr<TLookup> StartLookup(const std::string& AName) override {
        return Os().StartLookup(AName);
    }
    int LastError() override { return Os().LastError(); }

private:
    static TSocketOs& Os() { return NativeSocketOs(); }
    TSocket Opening(TSocket ASocket) {
        if (ASocket != InvalidSocket) ++Opened;
        return ASocket;
    }
};

}  // namespace pingarnya
