/*
 * Constructors that hand the message to ENetException and keep the error details as fields.
 */
#include "platform/net/NetExceptions.h"

#include <utility>

namespace pingarnya {

ESocketError::ESocketError(int AErrorCode, std::string AMessage)
    : ENetException(std::move(AMessage)), FErrorCode(AErrorCode) {}

namespace {
std::string StubErrorMessage(int AErrorCode, const std::string& AErrorText,
                             const std::string& ATitle) {
    // Title "Load" and text "denied" give "Load: denied" for code 5, "Load" for code 0.
    return AErrorCode != 0 ? ATitle + ": " + AErrorText : ATitle;
}
}  // namespace

// The base is initialized first, so the message is composed before AErrorText and ATitle are moved
// from.
EWS2StubError::EWS2StubError(int AErrorCode, std::string AErrorText, std::string ATitle)
    : ENetException(StubErrorMessage(AErrorCode, AErrorText, ATitle)),
      FWin32Error(AErrorCode),
      FWin32ErrorText(std::move(AErrorText)),
      FTitle(std::move(ATitle)) {}

}  // namespace pingarnya
