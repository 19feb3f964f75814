// The exported C functions: each checks its arguments, runs under the engine's lock, and turns
// every failure into a result code and the record of the last error.
#include "engine/diagnostics.h"
#include "engine/state.h"
#include "store/dbi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

using engine::EngineError;
using engine::State;

namespace {

// Runs `body` on the started engine. Clears the last error on entry and records the new one:
// what the body throws, or the result it answers when it answers one (a move that met the end of
// its range), recorded alike.
template <typename Body> DBIResult guarded(Body&& body) {
    // Holds the engine's lock for the whole call and clears the last error first, so
    // DbiGetErrorInfo afterwards reports only what this call recorded, or nothing when it
    // succeeded.
    engine::Engine& e = engine::engine();
    std::lock_guard lock(e.mutex);
    e.lastError.clear();
    try {
        // Every function that goes through here fails with DBIERR_NOTINITIALIZED until DbiInitFn
        // has made the state, and again once the last DbiExit has dropped it.
        if (!e.state) {
            throw EngineError(DBIERR_NOTINITIALIZED);
        }
        e.state->countCall();
        // A body that returns nothing succeeds unless it throws. A body that returns a DBIResult,
        // as next() and prior() do, can report a result without throwing, and that result is
        // recorded as the last error too.
        if constexpr (std::is_void_v<std::invoke_result_t<Body&, State&>>) {
            body(*e.state);
            return DBIERR_NONE;
        } else {
            const DBIResult result = body(*e.state);
            if (result != DBIERR_NONE) {
                e.lastError.set(EngineError(result));
            }
            return result;
        }
    } catch (const EngineError& error) {
        e.lastError.set(error);
        return error.code();
    } catch (const std::bad_alloc&) {
        e.lastError.set(EngineError(DBIERR_OUTOFMEMORY));
        return DBIERR_OUTOFMEMORY;
    } catch (const std::exception& error) {
        e.lastError.set(EngineError(DBIERR_INTERNAL, {error.what()}));
        return DBIERR_INTERNAL;
    }
}

// Turns a failed argument check into DBIERR_INVALIDPARAM, carrying `what` as the context text the
// caller reads back through the error functions.
void require(bool condition, const char* what) {
    if (!condition) {
        throw EngineError(DBIERR_INVALIDPARAM, {what});
    }
}

// strnlen stops at `max`, so a buffer with no terminator yields at most `max` bytes and is never
// read past that. For example, "abc" gives three characters.
std::string boundedString(const char* text, std::size_t max) {
    return std::string(text, strnlen(text, max));
}

} // namespace

extern "C" {

// Runs outside guarded() because no state exists yet on the first call. The version is checked
// before anything is built, so a mismatched caller changes nothing.
DBIAPI DBIResult DbiInitFn(uint16_t iVer, const DBIEnv* pEnv) {
    engine::Engine& e = engine::engine();
    std::lock_guard lock(e.mutex);
    e.lastError.clear();
    if (iVer != DBIINTFVER) {
        e.lastError.set(EngineError(DBIERR_VERSIONMISMATCH,
                                    {"Requested version " + std::to_string(iVer) +
                                     ", engine version " + std::to_string(DBIINTFVER)}));
        return DBIERR_VERSIONMISMATCH;
    }
    try {
        // A null environment or an empty szIniFile gives an empty name, which the alias file takes
        // to mean its default location.
        const std::string iniFile =
            pEnv == nullptr ? std::string() : boundedString(pEnv->szIniFile, DBIMAXPATHLEN);
        // A second start keeps the open databases and cursors. It replaces the aliases file only
        // when a name is given, and it counts one more start that DbiExit must undo.
        if (!e.state) {
            e.state = std::make_unique<State>(iniFile, e.handleSerial);
        } else if (!iniFile.empty()) {
            e.state->setIniFile(iniFile);
        }
        ++e.startCount;
        return DBIERR_NONE;
    } catch (const std::bad_alloc&) {
        e.lastError.set(EngineError(DBIERR_OUTOFMEMORY));
        return DBIERR_OUTOFMEMORY;
    }
}

// Goes through guarded(), so calling it when the engine is not started fails with
// DBIERR_NOTINITIALIZED. Each successful DbiInitFn needs one DbiExit, and the state is destroyed
// only on the last one.
DBIAPI DBIResult DbiExit(void) {
    return guarded([](State&) {
        engine::Engine& e = engine::engine();
        if (--e.startCount <= 0) {
            e.startCount = 0;
            e.state.reset(); // closes every database and cursor
        }
    });
}

// Unlike the guarded calls, this neither clears the last error nor fails when the engine is not
// started. It only lets the state release its reads.
DBIAPI DBIResult DbiIdle(void) {
    engine::Engine& e = engine::engine();
    std::lock_guard lock(e.mutex);
    if (e.state) {
        e.state->countCall();
        e.state->releaseReads();
    }
    return DBIERR_NONE;
}

// Most parameters are ignored: the database is found only by alias name, and only the open mode
// (read-only or not) is used.
DBIAPI DBIResult DbiOpenDatabase(const char* pszDbName, const char*, DBIOpenMode eOpenMode,
                                 DBIShareMode, const char*, uint16_t, const FLDDesc*, const void*,
                                 hDBIDb* phDb) {
    return guarded([&](State& state) {
        require(phDb != nullptr, "No place for the database handle");
        *phDb = nullptr;
        require(pszDbName != nullptr && *pszDbName != '\0', "No database name");
        const std::string name = boundedString(pszDbName, DBIMAXPATHLEN);
        // The alias is looked up through the state, which can throw DBIERR_CONFIGIO when the
        // aliases file or the alias's line cannot be read.
        std::optional<engine::Alias> alias = state.findAlias(name);
        if (!alias) {
            throw EngineError(DBIERR_UNKNOWNDB, {"Alias: " + name});
        }
        // The database keeps the alias's stored name rather than the text passed in. Any failure
        // before addDatabase leaves *phDb null, because it was cleared first.
        std::unique_ptr<engine::StorageDriver> driver =
            engine::makeStorageDriver({alias->driver, alias->path}, {"Alias: " + alias->name});
        *phDb = state.addDatabase(std::make_unique<engine::Database>(
            alias->name, eOpenMode == dbiREADONLY, std::move(driver)));
    });
}

// The handle is nulled only after closeDatabase returns, so a failed close leaves the caller's
// handle as it was.
DBIAPI DBIResult DbiCloseDatabase(hDBIDb* phDb) {
    return guarded([&](State& state) {
        require(phDb != nullptr, "No database handle");
        state.closeDatabase(*phDb);
        *phDb = nullptr;
    });
}

// pszDir must hold DBIMAXPATHLEN bytes plus the terminator, since a directory up to that length is
// copied together with its NUL.
DBIAPI DBIResult DbiGetDirectory(hDBIDb hDb, DBIBOOL, char* pszDir) {
    return guarded([&](State& state) {
        require(pszDir != nullptr, "No place for the directory");
        const engine::Database& database = state.database(hDb);
        const std::optional<std::string> place = database.directory();
        // An alias whose tables live on a server has no directory, so this answers
        // DBIERR_NOTSUPPORTED rather than an empty string.
        if (!place) {
            throw EngineError(DBIERR_NOTSUPPORTED,
                              {"Alias: " + database.alias(),
                               "The database's tables are on a server, not in a directory"});
        }
        const std::string& directory = *place;
        if (directory.size() > DBIMAXPATHLEN) {
            throw EngineError(DBIERR_INVALIDPARAM, {"Path: " + directory, "The path is too long"});
        }
        std::memcpy(pszDir, directory.c_str(), directory.size() + 1);
    });
}

// The handle is set to -1 before the database lookup, so a bad database handle leaves -1 and never
// a stale value.
DBIAPI DBIResult DbiGetChangeHandle(hDBIDb hDb, int32_t* piHandle) {
    return guarded([&](State& state) {
        require(piHandle != nullptr, "No place for the handle");
        *piHandle = -1;
        *piHandle = state.database(hDb).changeHandle();
    });
}

// The count is zeroed first and then incremented for each descriptor written, so after a failure
// it still tells how many entries are valid.
DBIAPI DBIResult DbiGetChanges(hDBIDb hDb, uint16_t iMax, CHGDesc* pChanges, uint16_t* piCount) {
    return guarded([&](State& state) {
        require(piCount != nullptr, "No place for the count");
        *piCount = 0;
        require(pChanges != nullptr || iMax == 0, "No change descriptions array");
        // One descriptor is written for each change takeChanges(iMax) hands back. pChanges must
        // therefore have room for as many as it returns for iMax.
        for (const engine::TableChange& change : state.database(hDb).takeChanges(iMax)) {
            CHGDesc& desc = pChanges[(*piCount)++];
            // Each descriptor is zeroed before the name is copied in. A name shorter than
            // DBIMAXNAMELEN is therefore followed by zeros, and a longer one is cut at
            // DBIMAXNAMELEN bytes.
            desc = CHGDesc{};
            std::memcpy(desc.szTableName, change.table.data(),
                        std::min<std::size_t>(change.table.size(), DBIMAXNAMELEN));
            desc.bKeyKnown = change.key ? 1 : 0;
            desc.iKey = change.key.value_or(0);
        }
    });
}

// Only the current configuration is accepted, so hCfg must be null. bPersist chooses between the
// aliases file and a list kept in memory for this run.
DBIAPI DBIResult DbiAddAlias(hDBICfg hCfg, const char* pszAliasName, const char* pszDriverType,
                             const char* pszParams, DBIBOOL bPersist) {
    return guarded([&](State& state) {
        if (hCfg != nullptr) {
            throw EngineError(DBIERR_INVALIDHNDL, {"Only the current configuration is supported"});
        }
        require(pszAliasName != nullptr && *pszAliasName != '\0', "No alias name");
        require(pszParams != nullptr, "No alias parameters");
        // The name is read up to DBIMAXPATHLEN and then rejected if it is longer than
        // DBIMAXNAMELEN. An overlong name therefore fails instead of being silently cut.
        const std::string name = boundedString(pszAliasName, DBIMAXPATHLEN);
        require(name.size() <= DBIMAXNAMELEN, "Alias name too long");
        const engine::DriverPlace place = engine::checkAliasParams(
            pszDriverType == nullptr ? std::string() : std::string(pszDriverType), pszParams);
        const engine::Alias alias{name, place.type, place.place};
        // The memory aliases are checked for both kinds of add. Together with the file checks
        // below, a name is never held both in memory and in the file.
        for (const engine::Alias& existing : state.memoryAliases()) {
            if (engine::sameName(existing.name, name)) {
                throw EngineError(DBIERR_NAMEEXISTS, {"Alias: " + name});
            }
        }
        if (bPersist != 0) {
            // The file's add() checks and writes under its own lock and returns false when the
            // name is already there. A file whose line for this name cannot be read throws
            // instead.
            if (!state.aliasFile().add(alias)) {
                throw EngineError(DBIERR_NAMEEXISTS,
                                  {"Alias: " + name, "File: " + state.aliasFile().path()});
            }
        } else {
            if (state.aliasFile().find(name)) {
                throw EngineError(DBIERR_NAMEEXISTS, {"Alias: " + name});
            }
            state.memoryAliases().push_back(alias);
        }
    });
}

// Memory aliases are removed first. The file is touched only when no memory alias had the name,
// and DBIERR_UNKNOWNDB comes only when neither had it.
DBIAPI DBIResult DbiDeleteAlias(hDBICfg hCfg, const char* pszAliasName) {
    return guarded([&](State& state) {
        if (hCfg != nullptr) {
            throw EngineError(DBIERR_INVALIDHNDL, {"Only the current configuration is supported"});
        }
        require(pszAliasName != nullptr && *pszAliasName != '\0', "No alias name");
        const std::string name = boundedString(pszAliasName, DBIMAXPATHLEN);
        auto& memory = state.memoryAliases();
        const auto before = memory.size();
        std::erase_if(memory,
                      [&](const engine::Alias& a) { return engine::sameName(a.name, name); });
        if (memory.size() == before && !state.aliasFile().remove(name)) {
            throw EngineError(DBIERR_UNKNOWNDB, {"Alias: " + name});
        }
    });
}

// phCur may be null when no cursor is wanted. execute() is told so through its third argument, and
// a cursor is registered only when one comes back and a place for it was given.
DBIAPI DBIResult DbiQExecDirect(hDBIDb hDb, DBIQryLang eQryLang, const char* pszQuery,
                                hDBICur* phCur) {
    return guarded([&](State& state) {
        if (phCur != nullptr) {
            *phCur = nullptr;
        }
        engine::Database& db = state.database(hDb);
        // The database handle is checked before the query language, so a bad handle is reported
        // ahead of an unsupported language.
        if (eQryLang != qrylangSQL) {
            throw EngineError(DBIERR_NOTSUPPORTED, {"Only SQL queries are supported"});
        }
        require(pszQuery != nullptr, "No query text");
        std::unique_ptr<engine::Cursor> cursor = db.execute(state, pszQuery, phCur != nullptr);
        if (cursor && phCur != nullptr) {
            *phCur = state.addCursor(std::move(cursor));
        }
    });
}

DBIAPI DBIResult DbiBeginTran(hDBIDb hDb, eXILType eXIL, hDBIXact* phXact) {
    return guarded([&](State& state) {
        require(phXact != nullptr, "No place for the transaction handle");
        *phXact = nullptr;
        // Called only for its check of the handle, so a bad database fails before the isolation
        // level is looked at.
        state.database(hDb);
        require(eXIL == xilDIRTYREAD || eXIL == xilREADCOMMITTED || eXIL == xilREPEATABLEREAD,
                "Unknown isolation level");
        *phXact = state.beginTransaction(hDb);
    });
}

DBIAPI DBIResult DbiEndTran(hDBIDb hDb, hDBIXact hXact, eXEnd eEnd) {
    return guarded([&](State& state) {
        // As in DbiBeginTran, the handle is checked first. Committing or aborting is then left
        // entirely to the state.
        state.database(hDb);
        require(eEnd == xendCOMMIT || eEnd == xendABORT, "Unknown way to end a transaction");
        state.endTransaction(hDb, hXact, eEnd == xendCOMMIT);
    });
}

// Not guarded: it neither clears the last error nor needs a started engine. It reads the record
// left by the previous call under the engine's lock.
DBIAPI DBIResult DbiGetErrorInfo(DBIBOOL, DBIErrInfo* pErrInfo) {
    if (pErrInfo == nullptr) {
        return DBIERR_INVALIDPARAM;
    }
    engine::Engine& e = engine::engine();
    std::lock_guard lock(e.mutex);
    e.lastError.fill(*pErrInfo);
    return DBIERR_NONE;
}

// Needs neither the lock nor a started engine. An unknown code gives empty text, which is still
// copied out, and DBIERR_INVALIDPARAM is returned.
DBIAPI DBIResult DbiGetErrorString(DBIResult rslt, char* pszError) {
    if (pszError == nullptr) {
        return DBIERR_INVALIDPARAM;
    }
    const std::string_view text = engine::errorText(rslt);
    engine::copyMessage(text, pszError);
    return text.empty() ? DBIERR_INVALIDPARAM : DBIERR_NONE;
}

// Entries are numbered from 1. With two entries recorded, uEntry 1 reads stack[0], while uEntry 0
// or 3 clears whichever outputs were given and answers DBIERR_NOMOREENTRIES.
DBIAPI DBIResult DbiGetErrorEntry(uint16_t uEntry, DBIResult* piErrCode, int32_t* piNativeCode,
                                  char* pszError) {
    engine::Engine& e = engine::engine();
    std::lock_guard lock(e.mutex);
    const auto& stack = e.lastError.stack;
    if (uEntry == 0 || uEntry > stack.size()) {
        if (piErrCode != nullptr) {
            *piErrCode = DBIERR_NONE;
        }
        if (piNativeCode != nullptr) {
            *piNativeCode = 0;
        }
        if (pszError != nullptr) {
            *pszError = '\0';
        }
        return DBIERR_NOMOREENTRIES;
    }
    const auto& entry = stack[uEntry - 1U];
    if (piErrCode != nullptr) {
        *piErrCode = entry.code;
    }
    if (piNativeCode != nullptr) {
        *piNativeCode = entry.native;
    }
    if (pszError != nullptr) {
        engine::copyMessage(entry.text, pszError);
    }
    return DBIERR_NONE;
}

// The table is opened read-only when the mode asks for it. The index name is passed on as given
// and checked by the cursor's constructor, which throws before anything is registered when no
// index matches.
DBIAPI DBIResult DbiOpenTable(hDBIDb hDb, const char* pszTableName, const char* pszIndexName,
                              DBIOpenMode eOpenMode, DBIShareMode, hDBICur* phCursor) {
    return guarded([&](State& state) {
        require(phCursor != nullptr, "No place for the cursor handle");
        *phCursor = nullptr;
        engine::Database& db = state.database(hDb);
        require(pszTableName != nullptr && *pszTableName != '\0', "No table name");
        const std::string name = boundedString(pszTableName, DBIMAXPATHLEN);
        auto cursor = std::make_unique<engine::TableCursor>(
            state, db, db.openTable(name, eOpenMode == dbiREADONLY), name, pszIndexName);
        *phCursor = state.addCursor(std::move(cursor));
    });
}

DBIAPI DBIResult DbiCloseCursor(hDBICur* phCursor) {
    return guarded([&](State& state) {
        require(phCursor != nullptr, "No cursor handle");
        state.closeCursor(*phCursor);
        *phCursor = nullptr;
    });
}

DBIAPI DBIResult DbiGetCursorProps(hDBICur hCursor, CURProps* pProps) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pProps != nullptr, "No properties record");
        *pProps = cursor.props();
    });
}

// pFldDescs must hold one description for each field, as many as the cursor's properties report in
// iFields.
DBIAPI DBIResult DbiGetFieldDescs(hDBICur hCursor, FLDDesc* pFldDescs) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pFldDescs != nullptr, "No field descriptions array");
        for (std::size_t i = 0; i < cursor.layout().fields().size(); ++i) {
            pFldDescs[i] = cursor.layout().describe(i);
        }
    });
}

DBIAPI DBIResult DbiGetIndexDescs(hDBICur hCursor, IDXDesc* pIdxDescs) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        const std::vector<IDXDesc> descs = cursor.indexes();
        // A null array is accepted only when the table has no indexes, because then nothing is
        // written.
        require(pIdxDescs != nullptr || descs.empty(), "No index descriptions array");
        for (std::size_t i = 0; i < descs.size(); ++i) {
            pIdxDescs[i] = descs[i];
        }
    });
}

DBIAPI DBIResult DbiSwitchToIndex(hDBICur hCursor, const char* pszIndexName, uint16_t iIndexId) {
    return guarded(
        [&](State& state) { state.cursor(hCursor).switchToIndex(pszIndexName, iIndexId); });
}

DBIAPI DBIResult DbiSetRange(hDBICur hCursor, uint16_t iFields1, const void* pKey1,
                             DBIBOOL bKey1Incl, uint16_t iFields2, const void* pKey2,
                             DBIBOOL bKey2Incl) {
    return guarded([&](State& state) {
        state.cursor(hCursor).setRange(iFields1, pKey1, bKey1Incl != 0, iFields2, pKey2,
                                       bKey2Incl != 0);
    });
}

DBIAPI DBIResult DbiResetRange(hDBICur hCursor) {
    return guarded([&](State& state) { state.cursor(hCursor).resetRange(); });
}

DBIAPI DBIResult DbiSetToBegin(hDBICur hCursor) {
    return guarded([&](State& state) { state.cursor(hCursor).setToBegin(); });
}

DBIAPI DBIResult DbiSetToEnd(hDBICur hCursor) {
    return guarded([&](State& state) { state.cursor(hCursor).setToEnd(); });
}

DBIAPI DBIResult DbiSetToKey(hDBICur hCursor, DBISearchCond eCond, uint16_t iFields,
                             const void* pKeyRec) {
    return guarded([&](State& state) { state.cursor(hCursor).setToKey(eCond, iFields, pKeyRec); });
}

DBIAPI DBIResult DbiGetNextRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf) {
    return guarded([&](State& state) { return state.cursor(hCursor).next(eLock, pRecBuf); });
}

DBIAPI DBIResult DbiGetPriorRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf) {
    return guarded([&](State& state) { return state.cursor(hCursor).prior(eLock, pRecBuf); });
}

// The bookmark is filled only after a move that reached a record. A move that met the end of its
// range returns its result with the bookmark untouched.
DBIAPI DBIResult DbiGetAdjacentRecord(hDBICur hCursor, DBIBOOL bForward, DBILockType eLock,
                                      void* pRecBuf, void* pBookMark) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        const DBIResult moved =
            bForward != 0 ? cursor.next(eLock, pRecBuf) : cursor.prior(eLock, pRecBuf);
        if (moved == DBIERR_NONE && pBookMark != nullptr) {
            cursor.getBookmark(pBookMark);
        }
        return moved;
    });
}

DBIAPI DBIResult DbiGetRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf) {
    return guarded([&](State& state) { state.cursor(hCursor).current(eLock, pRecBuf); });
}

DBIAPI DBIResult DbiGetBookMark(hDBICur hCursor, void* pBookMark) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pBookMark != nullptr, "No bookmark buffer");
        cursor.getBookmark(pBookMark);
    });
}

DBIAPI DBIResult DbiSetToBookMark(hDBICur hCursor, const void* pBookMark) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pBookMark != nullptr, "No bookmark");
        cursor.setToBookmark(pBookMark);
    });
}

DBIAPI DBIResult DbiCompareBookMarks(hDBICur hCursor, const void* pBookMark1,
                                     const void* pBookMark2, int16_t* piCmp) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pBookMark1 != nullptr && pBookMark2 != nullptr && piCmp != nullptr,
                "No bookmark or result");
        *piCmp = static_cast<int16_t>(cursor.compareBookmarks(pBookMark1, pBookMark2));
    });
}

DBIAPI DBIResult DbiInitRecord(hDBICur hCursor, void* pRecBuf) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pRecBuf != nullptr, "No record buffer");
        cursor.layout().clear(pRecBuf);
    });
}

// Field numbers are 1-based here and 0-based in the layout, so iField 1 reads the layout's field
// 0.
DBIAPI DBIResult DbiGetField(hDBICur hCursor, uint16_t iField, const void* pRecBuf, void* pDest,
                             DBIBOOL* pbBlank) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pRecBuf != nullptr, "No record buffer");
        require(iField >= 1 && iField <= cursor.layout().fields().size(), "No such field number");
        cursor.layout().getField(iField - 1U, pRecBuf, pDest, pbBlank);
    });
}

DBIAPI DBIResult DbiPutField(hDBICur hCursor, uint16_t iField, void* pRecBuf, const void* pSrc) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(pRecBuf != nullptr, "No record buffer");
        require(iField >= 1 && iField <= cursor.layout().fields().size(), "No such field number");
        cursor.layout().putField(iField - 1U, pRecBuf, pSrc);
    });
}

DBIAPI DBIResult DbiInsertRecord(hDBICur hCursor, DBILockType eLock, const void* pRecBuf) {
    return guarded([&](State& state) { state.cursor(hCursor).insert(eLock, pRecBuf); });
}

DBIAPI DBIResult DbiModifyRecord(hDBICur hCursor, const void* pRecBuf, DBIBOOL bFreeLock) {
    return guarded([&](State& state) { state.cursor(hCursor).modify(pRecBuf, bFreeLock != 0); });
}

DBIAPI DBIResult DbiDeleteRecord(hDBICur hCursor, void*) {
    return guarded([&](State& state) { state.cursor(hCursor).remove(); });
}

DBIAPI DBIResult DbiRelRecordLock(hDBICur hCursor, DBIBOOL bAll) {
    return guarded([&](State& state) { state.cursor(hCursor).releaseLocks(bAll != 0); });
}

DBIAPI DBIResult DbiForceReread(hDBICur hCursor) {
    return guarded([&](State& state) { state.cursor(hCursor).forceReread(); });
}

DBIAPI DBIResult DbiGetRecordCount(hDBICur hCursor, uint32_t* piRecCount) {
    return guarded([&](State& state) {
        engine::Cursor& cursor = state.cursor(hCursor);
        require(piRecCount != nullptr, "No place for the count");
        *piRecCount = cursor.count();
    });
}

// Reads the count kept by the database's storage driver for this database handle.
DBIAPI DBIResult QpGetRoundTrips(hDBIDb hDb, uint64_t* piRoundTrips) {
    return guarded([&](State& state) {
        require(piRoundTrips != nullptr, "No place for the count");
        *piRoundTrips = state.database(hDb).driver().roundTrips();
    });
}

} // extern "C"
