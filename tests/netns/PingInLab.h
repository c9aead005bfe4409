#pragma once

// Runs one PingOnce of a fresh echo client inside a lab namespace and tells what came of it.

#include <gtest/gtest.h>

#include <string>

#include "NetnsLab.h"
#include "PingOutcome.h"

namespace pingarnya {

// The same, run by this thread inside lab host AFrom.
inline TPingOutcome PingFrom(const TNetnsLab& ALab, const std::string& AFrom,
                             const std::string& AHost, uint16_t ASequence = 0) {
    TNetnsScope scope(ALab.Namespace(AFrom));
    return PingHere(AHost, ASequence);
}

// The one reply of an exchange that should have completed; a test failure otherwise.
inline const TReplyStatus& OnlyReply(const TPingOutcome& AOutcome) {
    static const TReplyStatus none;
    EXPECT_EQ(AOutcome.ErrorClass, "") << AOutcome.ErrorMessage;
    EXPECT_EQ(AOutcome.Replies.size(), 1u);
    return AOutcome.Replies.empty() ? none : AOutcome.Replies[0];
}

}  // namespace pingarnya
