/*
 * Turns a failing engine result into the framework's engine exception. engineError reads the
 * engine's text for the code, then walks the engine's numbered error stack into TDBError entries.
 * composeEngineMessage joins the cleaned texts into one message. checkEngine is the throwing entry
 * point for calls that return a result code.
 */
#include "datactl/engineerror.h"

#include <array>

namespace datactl {
namespace {

// An engine that keeps answering entries would otherwise hold the error path forever.
constexpr std::uint16_t kMaxStackEntries = 256;

} // namespace

// Example: "Table\n  is busy." becomes "Table is busy". A run of leading blanks also folds to one
// blank, but it is kept, because only trailing blanks are chopped.
QString cleanEngineText(const QString& text) {
    QString out;
    bool inBlankRun = false;
    for (const QChar c : text) {
        if (c.unicode() <= u' ' || c.category() == QChar::Other_Control) {
            if (!inBlankRun) {
                out += u' ';
            }
            inBlankRun = true;
        } else {
            out += c;
            inBlankRun = false;
        }
    }
    while (out.endsWith(u' ')) {
        out.chop(1);
    }
    if (out.endsWith(u'.')) {
        out.chop(1);
    }
    return out;
}

QString cleanEngineText(const char* text) {
    return cleanEngineText(QString::fromUtf8(text));
}

QString composeEngineMessage(DBIResult code, const QString& codeText,
                             const std::vector<TDBError>& entries) {
    // previous starts as the code's own text, so a first stack entry that repeats it is skipped.
    // An entry that cleans to empty still replaces previous, so an identical text after it is
    // appended again.
    QString previous = cleanEngineText(codeText);
    QString message = previous.isEmpty()
                          ? QStringLiteral("BDE error $%1").arg(code, 4, 16, QLatin1Char('0'))
                          : previous;
    for (const TDBError& entry : entries) {
        const QString text = cleanEngineText(entry.message);
        if (!text.isEmpty() && text != previous) {
            message = QStringLiteral("%1. %2").arg(message, text);
        }
        previous = text;
    }
    return message;
}

EDBEngineError engineError(DBIResult code) {
    // One byte beyond the engine's message length. The last byte is forced to zero after each
    // call, so the text always ends inside the buffer.
    std::array<char, DBIMAXMSGLEN + 1> buffer{};
    if (DbiGetErrorString(code, buffer.data()) != DBIERR_NONE) {
        buffer[0] = '\0';
    }
    buffer.back() = '\0';
    const QString codeText = QString::fromUtf8(buffer.data());

    std::vector<TDBError> errors;
    // Entries are numbered from 1, and the first entry the engine refuses ends the walk.
    for (std::uint16_t entry = 1; entry <= kMaxStackEntries; ++entry) {
        DBIResult entryCode = 0;
        std::int32_t native = 0;
        buffer.fill('\0');
        if (DbiGetErrorEntry(entry, &entryCode, &native, buffer.data()) != DBIERR_NONE) {
            break;
        }
        buffer.back() = '\0';
        errors.push_back(TDBError{entryCode, native, QString::fromUtf8(buffer.data())});
    }
    QString message = composeEngineMessage(code, codeText, errors);
    return EDBEngineError(std::move(message), code, std::move(errors));
}

void checkEngine(DBIResult code) {
    if (code != DBIERR_NONE) {
        throw engineError(code);
    }
}

} // namespace datactl
