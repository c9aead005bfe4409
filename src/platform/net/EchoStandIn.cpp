#include "platform/net/EchoStandIn.h"

#include "platform/net/InetHeaders.h"

namespace pingarnya {

TEchoStandIn& TEchoStandIn::Instance() {
    static auto* standIn = new TEchoStandIn;
    return *standIn;
}

// Only echo requests can go out through a stand-in.
TSocket TEchoStandIn::Open(int AProtocol, int& AError) {
    if (AProtocol != IcmpProtocolNumber) {
        AError = 10043;  // protocol not supported
        return InvalidSocket;
    }
    return OpenIcmp(AError);
}

}  // namespace pingarnya
