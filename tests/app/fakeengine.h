// Engines for the start-up tests. ScriptedEngine answers from a script and never touches a file;
// RecordingEngine forwards to the real engine library and can put a chosen result in place of
// one call. Both log every call as one line of text.
#pragma once

#include "app/engineapi.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

// Each logged call goes through run, which appends the call's text line, counts the call under its
// operation name, and then does one of two things: it answers a result injected for that
// occurrence, or it forwards to the matching do-method that a subclass implements. GetErrorInfo
// and GetErrorString do not go through run. They leave no log line, are not counted and cannot be
// injected.
class LoggingEngine : public app::EngineApi {
public:
    // The log in call order, one line per logged call. Calls whose answer was injected are
    // included, because run logs before it looks for an injection.
    const std::vector<std::string>& calls() const { return calls_; }
    // The log lines that start with `prefix`.
    std::vector<std::string> callsOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls_) {
            // rfind with start position 0 can only match at index 0, so this is a prefix test. For
            // example, "QExecDirect" picks every "QExecDirect lang=..." line and nothing else.
            if (call.rfind(prefix, 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }

    // Makes the `occurrence`-th call (1-based) named `operation` answer `result` without
    // reaching the engine.
    void inject(const std::string& operation, int occurrence, DBIResult result) {
        // Keyed by the operation name given to run (such as "GetDirectory") and the 1-based
        // occurrence. A second inject for the same pair replaces the first. Occurrences count over
        // the engine's whole life, so inject("OpenDatabase", 2, r) hits the second OpenDatabase of
        // the run, whichever step made the first.
        injected_[{operation, occurrence}] = result;
    }

    DBIResult Init(const DBIEnv* env) override {
        return run("Init", "Init", [&] { return doInit(env); });
    }
    DBIResult Exit() override {
        return run("Exit", "Exit", [&] { return doExit(); });
    }
    DBIResult OpenDatabase(const char* name, const char* type, DBIOpenMode openMode,
                           DBIShareMode shareMode, const char* password, uint16_t optionalFields,
                           const FLDDesc* optionalDescs, const void* optionalParams,
                           hDBIDb* database) override {
        // Only the arguments the tests compare are printed. The option records are not printed,
        // only whether either pointer was set. For example, OpenDatabase("QUILLPAR", nullptr, 0,
        // 0, nullptr, 0, nullptr, nullptr, &db) logs "OpenDatabase QUILLPAR type=(null) mode=0
        // share=0 password=(null) options=0".
        const std::string line =
            "OpenDatabase " + text(name) + " type=" + text(type) +
            " mode=" + std::to_string(openMode) + " share=" + std::to_string(shareMode) +
            " password=" + text(password) + " options=" + std::to_string(optionalFields) +
            (optionalDescs == nullptr && optionalParams == nullptr ? "" : " with option records");
        // The lambda captures the arguments by reference. run calls it at most once, before
        // returning, so the references are still valid when it runs.
        return run("OpenDatabase", line, [&] {
            return doOpenDatabase(name, type, openMode, shareMode, password, optionalFields,
                                  optionalDescs, optionalParams, database);
        });
    }
    DBIResult CloseDatabase(hDBIDb* database) override {
        return run("CloseDatabase", "CloseDatabase", [&] { return doCloseDatabase(database); });
    }
    DBIResult AddAlias(hDBICfg config, const char* alias, const char* driverType,
                       const char* params, DBIBOOL persistent) override {
        // A null config handle adds nothing and any other handle adds "cfg ". persistent is
        // printed as a number, so a persistent alias ends in "persist=1".
        const std::string line = "AddAlias " + std::string(config == nullptr ? "" : "cfg ") +
                                 text(alias) + " " + text(driverType) + " " + text(params) +
                                 " persist=" + std::to_string(persistent);
        return run("AddAlias", line,
                   [&] { return doAddAlias(config, alias, driverType, params, persistent); });
    }
    DBIResult DeleteAlias(hDBICfg config, const char* alias) override {
        return run("DeleteAlias", "DeleteAlias " + text(alias),
                   [&] { return doDeleteAlias(config, alias); });
    }
    DBIResult GetDirectory(hDBIDb database, char* directory) override {
        return run("GetDirectory", "GetDirectory",
                   [&] { return doGetDirectory(database, directory); });
    }
    DBIResult QExecDirect(hDBIDb database, DBIQryLang language, const char* query,
                          hDBICur* cursor) override {
        // Only whether a cursor pointer was passed is recorded. The query text comes last and
        // unchanged, so a whole line can be compared with "QExecDirect lang=2 " followed by a
        // create statement.
        const std::string line = "QExecDirect lang=" + std::to_string(language) +
                                 (cursor == nullptr ? "" : " cursor") + " " + text(query);
        return run("QExecDirect", line,
                   [&] { return doQExecDirect(database, language, query, cursor); });
    }
    DBIResult OpenTable(hDBIDb database, const char* table, DBIOpenMode openMode,
                        hDBICur* cursor) override {
        return run("OpenTable", "OpenTable " + text(table) + " mode=" + std::to_string(openMode),
                   [&] { return doOpenTable(database, table, openMode, cursor); });
    }
    DBIResult CloseCursor(hDBICur* cursor) override {
        return run("CloseCursor", "CloseCursor", [&] { return doCloseCursor(cursor); });
    }
    DBIResult GetRecordCount(hDBICur cursor, uint32_t* count) override {
        return run("GetRecordCount", "GetRecordCount",
                   [&] { return doGetRecordCount(cursor, count); });
    }
    // Answered directly by the subclass. Error lookups therefore never appear in calls() or
    // callsOf(), which the start-up tests compare as whole sequences.
    DBIResult GetErrorInfo(DBIBOOL full, DBIErrInfo* info) override {
        return doGetErrorInfo(full, info);
    }
    DBIResult GetErrorString(DBIResult result, char* textOut) override {
        return doGetErrorString(result, textOut);
    }

protected:
    // The work behind each logged call. A do-method runs only when no result was injected for that
    // occurrence of its operation.
    virtual DBIResult doInit(const DBIEnv* env) = 0;
    virtual DBIResult doExit() = 0;
    virtual DBIResult doOpenDatabase(const char* name, const char* type, DBIOpenMode openMode,
                                     DBIShareMode shareMode, const char* password,
                                     uint16_t optionalFields, const FLDDesc* optionalDescs,
                                     const void* optionalParams, hDBIDb* database) = 0;
    virtual DBIResult doCloseDatabase(hDBIDb* database) = 0;
    virtual DBIResult doAddAlias(hDBICfg config, const char* alias, const char* driverType,
                                 const char* params, DBIBOOL persistent) = 0;
    virtual DBIResult doDeleteAlias(hDBICfg config, const char* alias) = 0;
    virtual DBIResult doGetDirectory(hDBIDb database, char* directory) = 0;
    virtual DBIResult doQExecDirect(hDBIDb database, DBIQryLang language, const char* query,
                                    hDBICur* cursor) = 0;
    virtual DBIResult doOpenTable(hDBIDb database, const char* table, DBIOpenMode openMode,
                                  hDBICur* cursor) = 0;
    virtual DBIResult doCloseCursor(hDBICur* cursor) = 0;
    virtual DBIResult doGetRecordCount(hDBICur cursor, uint32_t* count) = 0;
    virtual DBIResult doGetErrorInfo(DBIBOOL full, DBIErrInfo* info) = 0;
    virtual DBIResult doGetErrorString(DBIResult result, char* textOut) = 0;

private:
    // A null argument is shown as "(null)", because constructing a std::string from a null pointer
    // is not allowed.
    static std::string text(const char* value) { return value == nullptr ? "(null)" : value; }

    template <typename Call>
    DBIResult run(const std::string& operation, const std::string& line, Call call) {
        calls_.push_back(line);
        const int occurrence = ++counts_[operation];
        const auto injected = injected_.find({operation, occurrence});
        if (injected != injected_.end()) {
            return injected->second;
        }
        return call();
    }

    std::vector<std::string> calls_;
    // Calls so far per operation name. operator[] creates a missing entry as 0, so the first call
    // of an operation counts as occurrence 1.
    std::map<std::string, int> counts_;
    // Injected answers by (operation, occurrence). Entries are never removed, but each occurrence
    // number comes up only once, so each one answers at most one call.
    std::map<std::pair<std::string, int>, DBIResult> injected_;
};

// The real engine library, logged. The directory of a database is the library's answer, or
// `directory` when a test sets it (an engine that answers where the library cannot).
class RecordingEngine : public LoggingEngine {
public:
    // When empty, the library is asked. Any other value is reported as the database's directory,
    // cut to DBIMAXPATHLEN characters, without asking the library.
    std::string directory;

protected:
    DBIResult doGetDirectory(hDBIDb database, char* out) override {
        if (directory.empty()) {
            return real_.GetDirectory(database, out);
        }
        // out is taken to hold DBIMAXPATHLEN + 1 bytes. Zeroing all of them before copying at most
        // DBIMAXPATHLEN characters keeps the answer terminated even at full length, and leaves no
        // bytes from an earlier answer behind it.
        std::memset(out, 0, DBIMAXPATHLEN + 1);
        std::memcpy(out, directory.data(), std::min<std::size_t>(directory.size(), DBIMAXPATHLEN));
        return DBIERR_NONE;
    }
    // These do-methods forward to the one library instance real_. Init and Exit through this
    // engine start and stop that same instance, which the other calls then use.
    DBIResult doInit(const DBIEnv* env) override { return real_.Init(env); }
    DBIResult doExit() override { return real_.Exit(); }
    DBIResult doOpenDatabase(const char* name, const char* type, DBIOpenMode openMode,
                             DBIShareMode shareMode, const char* password, uint16_t optionalFields,
                             const FLDDesc* optionalDescs, const void* optionalParams,
                             hDBIDb* database) override {
        return real_.OpenDatabase(name, type, openMode, shareMode, password, optionalFields,
                                  optionalDescs, optionalParams, database);
    }
    DBIResult doCloseDatabase(hDBIDb* database) override { return real_.CloseDatabase(database); }
    DBIResult doAddAlias(hDBICfg config, const char* alias, const char* driverType,
                         const char* params, DBIBOOL persistent) override {
        return real_.AddAlias(config, alias, driverType, params, persistent);
    }
    DBIResult doDeleteAlias(hDBICfg config, const char* alias) override {
        return real_.DeleteAlias(config, alias);
    }
    DBIResult doQExecDirect(hDBIDb database, DBIQryLang language, const char* query,
                            hDBICur* cursor) override {
        return real_.QExecDirect(database, language, query, cursor);
    }
    DBIResult doOpenTable(hDBIDb database, const char* table, DBIOpenMode openMode,
                          hDBICur* cursor) override {
        return real_.OpenTable(database, table, openMode, cursor);
    }
    DBIResult doCloseCursor(hDBICur* cursor) override { return real_.CloseCursor(cursor); }
    DBIResult doGetRecordCount(hDBICur cursor, uint32_t* count) override {
        return real_.GetRecordCount(cursor, count);
    }
    DBIResult doGetErrorInfo(DBIBOOL full, DBIErrInfo* info) override {
        return real_.GetErrorInfo(full, info);
    }
    DBIResult doGetErrorString(DBIResult result, char* textOut) override {
        return real_.GetErrorString(result, textOut);
    }

private:
    // Owned by this engine and reached only through the do-methods. Every call to it, apart from
    // the two error lookups, has therefore been logged first.
    app::LoadedEngine real_;
};

// An engine that succeeds at everything unless told otherwise (through inject), with an error
// record and error texts a test sets.
class ScriptedEngine : public LoggingEngine {
public:
    // The record GetErrorInfo copies out whole. Tests set its code directly and its text fields
    // through setErrorText.
    DBIErrInfo errorInfo{};
    // Returned by GetErrorInfo independently of the record it copies, so a failed lookup that
    // still delivers a filled record can be scripted.
    DBIResult errorInfoResult = DBIERR_NONE;
    // Text DbiGetErrorString gives for each code ("text for <code>" when not set).
    std::map<DBIResult, std::string> errorStrings;
    // Empty by default. When set, it runs inside Init after Init has been logged and counted, so
    // an exception thrown from it leaves "Init" in the log and propagates out of Init.
    std::function<void()> onInit; // runs inside Init (to throw from the start-up)

    // The array reference fixes the size at DBIMAXMSGLEN + 1. The field is cleared, then at most
    // size − 1 bytes are copied, so the last byte always stays zero. A value longer than
    // DBIMAXMSGLEN characters keeps only its first DBIMAXMSGLEN.
    void setErrorText(char (&field)[DBIMAXMSGLEN + 1], const std::string& value) {
        std::memset(field, 0, sizeof field);
        std::memcpy(field, value.data(), std::min(value.size(), sizeof field - 1));
    }

protected:
    DBIResult doInit(const DBIEnv*) override {
        if (onInit) {
            onInit();
        }
        return DBIERR_NONE;
    }
    DBIResult doExit() override { return DBIERR_NONE; }
    // The handle is the address of handleTarget_: non-null and owned by this engine, so callers
    // see an open database. Nothing here reads through it.
    DBIResult doOpenDatabase(const char*, const char*, DBIOpenMode, DBIShareMode, const char*,
                             uint16_t, const FLDDesc*, const void*, hDBIDb* database) override {
        *database = reinterpret_cast<hDBIDb>(&handleTarget_);
        return DBIERR_NONE;
    }
    // The caller's handle is set to null, as after a real close.
    DBIResult doCloseDatabase(hDBIDb* database) override {
        *database = nullptr;
        return DBIERR_NONE;
    }
    DBIResult doAddAlias(hDBICfg, const char*, const char*, const char*, DBIBOOL) override {
        return DBIERR_NONE;
    }
    DBIResult doDeleteAlias(hDBICfg, const char*) override { return DBIERR_NONE; }
    // No file is ever there, so the tables are always looked at through the engine.
    DBIResult doGetDirectory(hDBIDb, char*) override { return DBIERR_ENTRYMISSING; }
    DBIResult doQExecDirect(hDBIDb, DBIQryLang, const char*, hDBICur*) override {
        return DBIERR_NONE;
    }
    // Cursors get the same address as databases; no state here tells them apart.
    DBIResult doOpenTable(hDBIDb, const char*, DBIOpenMode, hDBICur* cursor) override {
        *cursor = reinterpret_cast<hDBICur>(&handleTarget_);
        return DBIERR_NONE;
    }
    // The caller's cursor handle is set to null, so a later close of the same variable passes
    // null.
    DBIResult doCloseCursor(hDBICur* cursor) override {
        *cursor = nullptr;
        return DBIERR_NONE;
    }
    // Every table reads as empty, so a start-up using this engine sees a book without records.
    DBIResult doGetRecordCount(hDBICur, uint32_t* count) override {
        *count = 0;
        return DBIERR_NONE;
    }
    // The whole scripted record is copied out even when errorInfoResult reports a failure.
    DBIResult doGetErrorInfo(DBIBOOL, DBIErrInfo* info) override {
        *info = errorInfo;
        return errorInfoResult;
    }
    DBIResult doGetErrorString(DBIResult result, char* textOut) override {
        // A code with no scripted text gets "text for <code>"; for example, code 5 gives "text for
        // 5".
        const auto found = errorStrings.find(result);
        const std::string value =
            found != errorStrings.end() ? found->second : "text for " + std::to_string(result);
        // As in setErrorText, the buffer is zeroed to DBIMAXMSGLEN + 1 bytes and at most
        // DBIMAXMSGLEN characters are copied, so the answer is always terminated.
        std::memset(textOut, 0, DBIMAXMSGLEN + 1);
        std::memcpy(textOut, value.data(), std::min<std::size_t>(value.size(), DBIMAXMSGLEN));
        return DBIERR_NONE;
    }

private:
    // Only its address is used, as the value of every handle this engine hands out.
    int handleTarget_ = 0;
};

} // namespace apptest
