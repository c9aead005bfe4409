#pragma once

#include <exception>
#include <string>

namespace pingarnya {

// The program's general exception class: every failure is one of these, carrying the text
// the error box shows. ClassName() is what the last-resort start-up box names.
class Exception : public std::exception {
public:
    explicit Exception(std::string AMessage);
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string FMessage;
};

// Declares the ClassName override of an exception class, so the name shown in the
// last-resort box cannot drift from the C++ class name.
#define PINGARNYA_EXCEPTION_CLASS_NAME(Name) \
    const char* ClassName() const noexcept override { return #Name; }

// A failed open, read, write or close of a text file. ErrorCode is the file error code
// (2 file not found, 3 path not found, 4 too many open files, 5 access denied, 100..106
// the run-time library's own), the message the one of the I/O error table.
class EInOutError : public Exception {
public:
    EInOutError(int AErrorCode, std::string AMessage);
    PINGARNYA_EXCEPTION_CLASS_NAME(EInOutError)

    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

}  // namespace pingarnya
