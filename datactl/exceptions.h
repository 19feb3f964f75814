// The framework's exception classes. Every error raised while a window handles a message is one
// of these; the application object shows it (EAbort excepted) and the program goes on.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace datactl {

class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// A silent stop: the application drops it without a message.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A value read as a kind it cannot become, such as an empty value compared as a date:
// "Invalid variant type conversion".
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

// One entry of the engine's error stack as the engine gave it.
struct TDBError {
    std::uint16_t errorCode = 0;
    std::int32_t nativeError = 0;
    QString message;
    std::uint8_t category() const { return static_cast<std::uint8_t>(errorCode >> 8); }
};

class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(QString message, std::uint16_t code, std::vector<TDBError> errors)
        : EDatabaseError(std::move(message)), code_(code), errors_(std::move(errors)) {}
    std::uint16_t errorCode() const { return code_; }
    const std::vector<TDBError>& errors() const { return errors_; }

private:
    std::uint16_t code_;
    std::vector<TDBError> errors_;
};

} // namespace datactl
