#include "app/enginecheck.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace app {
namespace {

constexpr std::size_t kTextSize = DBIMAXMSGLEN + 1; // every engine text field, zero included

// An engine text field read no further than its size, even when the engine left no zero in it.
std::string_view fieldText(const char* field) {
    return {field, strnlen(field, kTextSize)};
}

// The box text from the engine's error record. The first line is "  ERROR " and the error text
// (at most 135 characters, so it always fits); each non-empty context adds "\r\n    " and the
// context. The text is cut at whole lines: a context line that would take the text past
// kEngineMessageCapacity is left out, and so are the contexts after it. With four 127-character
// contexts that drops the fourth, which is the only case that can overflow.
std::string composeFromRecord(const DBIErrInfo& info) {
    std::string message = "  ERROR ";
    message += fieldText(info.szErrCode);
    for (const auto& context : info.szContext) {
        const std::string_view text = fieldText(context);
        if (text.empty()) {
            continue;
        }
        constexpr std::string_view kIndent = "\r\n    ";
        if (message.size() + kIndent.size() + text.size() > kEngineMessageCapacity) {
            break;
        }
        message += kIndent;
        message += text;
    }
    return message;
}

} // namespace

int Check(int result, EngineApi& engine, platform::Services& services) {
    const auto code = static_cast<DBIResult>(static_cast<unsigned>(result) & 0xFFFFu);
    if (code == DBIERR_NONE) {
        return result;
    }

    DBIErrInfo info{};
    const DBIResult infoResult = engine.GetErrorInfo(1, &info);
    std::string message;
    // A failed DbiGetErrorInfo counts as a record about another error.
    if (infoResult == DBIERR_NONE && info.iError == code) {
        message = composeFromRecord(info);
    } else {
        std::array<char, kTextSize> text{};
        engine.GetErrorString(code, text.data());
        message = "  ERROR ";
        message += fieldText(text.data());
    }

    services.MessageBoxA(nullptr, message.c_str(), "BDE Error",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return result;
}

} // namespace app
