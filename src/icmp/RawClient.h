#pragma once

#include "icmp/RawBase.h"

namespace pingarnya {

// TRawBase with its receive wait published.
class TRawClient : public TRawBase {
public:
    using TRawBase::ReceiveTimeout;  // ms
    using TRawBase::SetReceiveTimeout;
};

}  // namespace pingarnya
