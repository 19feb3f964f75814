/*
 * Turns failing engine results into exceptions: check throws EngineFailure with a message built by
 * lastEngineError, and badUsage throws BookError with exit status 2 and the usage shown.
 */
#include "tools/errors.h"

#include <cstring>

namespace booktool {

std::string lastEngineError(DBIResult code) {
    DBIErrInfo info{};
    std::string text;
    // The stored error info is used only when it describes this same code; otherwise the code's
    // generic string, then its bare number, is used.
    if (DbiGetErrorInfo(1, &info) == DBIERR_NONE && info.iError == code) {
        text = info.szErrCode;
        for (const auto& context : info.szContext) {
            if (context[0] != '\0') {
                text += text.empty() ? "" : "; ";
                text += context;
            }
        }
    }
    if (text.empty()) {
        char message[DBIMAXMSGLEN + 1] = {};
        if (DbiGetErrorString(code, message) == DBIERR_NONE) {
            text = message;
        }
    }
    if (text.empty()) {
        text = "engine error " + std::to_string(code);
    }
    return text;
}

void check(DBIResult result, const std::string& what) {
    if (result != DBIERR_NONE) {
        throw EngineFailure(result, what + ": " + lastEngineError(result));
    }
}

void badUsage(const std::string& message) {
    throw BookError(kExitBadUsage, message, true);
}

} // namespace booktool
