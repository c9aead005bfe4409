#pragma once

// The datagrams the POSIX socket seam makes of what Linux's unprivileged echo socket tells,
// under the names it uses for them.
#include "platform/net/RawDatagrams.h"

namespace pingarnya::posix {

using pingarnya::SynthesizeEchoDatagram;
using pingarnya::SynthesizeErrorDatagram;
// What the error queue tells about one ICMP error (ee_type, ee_code, ee_info, the datagram's
// IP_TTL, SO_EE_OFFENDER, the message's name).
using TQueuedIcmpError = pingarnya::TIcmpErrorReport;

}  // namespace pingarnya::posix
