#include "platform/rtl/Exception.h"

#include <utility>

namespace pingarnya {

Exception::Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}

// Out of line so the vtable lives in one object file.
Exception::~Exception() = default;

EInOutError::EInOutError(int AErrorCode, std::string AMessage)
    : Exception(std::move(AMessage)), FErrorCode(AErrorCode) {}

}  // namespace pingarnya
