#pragma once

#include <string>

#include "platform/rtl/Exception.h"

namespace pingarnya {

// Root of the network components' exceptions.
class ENetException : public Exception {
public:
    using Exception::Exception;
    PINGARNYA_EXCEPTION_CLASS_NAME(ENetException)
};

// A failed socket call; ErrorCode is the Windows Sockets number (10013, 11001, ...), whatever
// the platform underneath, and the message the one SocketErrorText gives for it.
class ESocketError : public ENetException {
public:
    ESocketError(int AErrorCode, std::string AMessage);
    PINGARNYA_EXCEPTION_CLASS_NAME(ESocketError)

    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// "Cannot allocate socket."
class EInvalidSocket : public ENetException {
public:
    using ENetException::ENetException;
    PINGARNYA_EXCEPTION_CLASS_NAME(EInvalidSocket)
};

class ESocketHandleError : public ENetException {
public:
    using ENetException::ENetException;
    PINGARNYA_EXCEPTION_CLASS_NAME(ESocketHandleError)
};

// "Package Size Too Big."
class EPackageSizeTooBig : public ESocketHandleError {
public:
    using ESocketHandleError::ESocketHandleError;
    PINGARNYA_EXCEPTION_CLASS_NAME(EPackageSizeTooBig)
};

// "Not all bytes sent."
class ENotAllBytesSent : public ESocketHandleError {
public:
    using ESocketHandleError::ESocketHandleError;
    PINGARNYA_EXCEPTION_CLASS_NAME(ENotAllBytesSent)
};

class ESilentException : public ENetException {
public:
    using ENetException::ENetException;
    PINGARNYA_EXCEPTION_CLASS_NAME(ESilentException)
};

// "Connection Closed Gracefully."
class EConnClosedGracefully : public ESilentException {
public:
    using ESilentException::ESilentException;
    PINGARNYA_EXCEPTION_CLASS_NAME(EConnClosedGracefully)
};

class EStackError : public ENetException {
public:
    using ENetException::ENetException;
    PINGARNYA_EXCEPTION_CLASS_NAME(EStackError)
};

// "Winsock Initialization Error."
class EStackInitializationFailed : public EStackError {
public:
    using EStackError::EStackError;
    PINGARNYA_EXCEPTION_CLASS_NAME(EStackInitializationFailed)
};

// The socket library could not be loaded. The message is ATitle, followed by ": " and
// AErrorText when the platform reported an error code (AErrorCode != 0).
class EWS2StubError : public ENetException {
public:
    EWS2StubError(int AErrorCode, std::string AErrorText, std::string ATitle);
    PINGARNYA_EXCEPTION_CLASS_NAME(EWS2StubError)

    int Win32Error() const noexcept { return FWin32Error; }
    const std::string& Win32ErrorText() const noexcept { return FWin32ErrorText; }
    const std::string& Title() const noexcept { return FTitle; }

private:
    int FWin32Error;
    std::string FWin32ErrorText;
    std::string FTitle;
};

// A second anti-freeze in one process.
class EAntiFreezeError : public ENetException {
public:
    using ENetException::ENetException;
    PINGARNYA_EXCEPTION_CLASS_NAME(EAntiFreezeError)
};

}  // namespace pingarnya
