#include "store/loader.h"

#include "store/dbi.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>

namespace store {
namespace {

// Entry points in the order of kEntryNames; each slot is resolved on its first use.
enum Entry : std::size_t {
    eInitFn,
    eExit,
    eOpenDatabase,
    eCloseDatabase,
    eAddAlias,
    eDeleteAlias,
    eQExecDirect,
    eGetErrorInfo,
    eGetErrorString,
    eGetErrorEntry,
    eOpenTable,
    eCloseCursor,
    eGetCursorProps,
    eGetFieldDescs,
    eGetIndexDescs,
    eSwitchToIndex,
    eSetRange,
    eResetRange,
    eSetToBegin,
    eSetToEnd,
    eSetToKey,
    eGetNextRecord,
    eGetPriorRecord,
    eGetRecord,
    eGetBookMark,
    eSetToBookMark,
    eCompareBookMarks,
    eInitRecord,
    eGetField,
    ePutField,
    eInsertRecord,
    eModifyRecord,
    eDeleteRecord,
    eRelRecordLock,
    eForceReread,
    eGetRecordCount,
    eIdle,
    eEntryCount
};

constexpr std::array<const char*, eEntryCount> kEntryNames = {"DbiInitFn",
                                                              "DbiExit",
                                                              "DbiOpenDatabase",
                                                              "DbiCloseDatabase",
                                                              "DbiAddAlias",
                                                              "DbiDeleteAlias",
                                                              "DbiQExecDirect",
                                                              "DbiGetErrorInfo",
                                                              "DbiGetErrorString",
                                                              "DbiGetErrorEntry",
                                                              "DbiOpenTable",
                                                              "DbiCloseCursor",
                                                              "DbiGetCursorProps",
                                                              "DbiGetFieldDescs",
                                                              "DbiGetIndexDescs",
                                                              "DbiSwitchToIndex",
                                                              "DbiSetRange",
                                                              "DbiResetRange",
                                                              "DbiSetToBegin",
                                                              "DbiSetToEnd",
                                                              "DbiSetToKey",
                                                              "DbiGetNextRecord",
                                                              "DbiGetPriorRecord",
                                                              "DbiGetRecord",
                                                              "DbiGetBookMark",
                                                              "DbiSetToBookMark",
                                                              "DbiCompareBookMarks",
                                                              "DbiInitRecord",
                                                              "DbiGetField",
                                                              "DbiPutField",
                                                              "DbiInsertRecord",
                                                              "DbiModifyRecord",
                                                              "DbiDeleteRecord",
                                                              "DbiRelRecordLock",
                                                              "DbiForceReread",
                                                              "DbiGetRecordCount",
                                                              "DbiIdle"};

// The library's path in the current directory, or an empty string when that is unknown.
std::string workingDirectoryCandidate(const std::string& libraryName) {
    std::array<char, 4096> cwd{};
    if (getcwd(cwd.data(), cwd.size()) == nullptr) {
        return {};
    }
    return std::string(cwd.data()) + "/" + libraryName;
}

// The one loaded engine library of the process. The C interface consists of free functions, so
// the handle they share lives here; it is a cache of what the search found, nothing more.
class EngineLibrary {
public:
    static EngineLibrary& instance() {
        static EngineLibrary library;
        return library;
    }

    ~EngineLibrary() { unload(); }

    // The entry point, or null when the library or the entry is missing.
    void* entry(Entry which) {
        if (!searched_) {
            load();
        }
        if (handle_ == nullptr) {
            return nullptr;
        }
        if (!resolved_[which]) {
            entries_[which] = dlsym(handle_, kEntryNames[which]);
            resolved_[which] = true;
        }
        return entries_[which];
    }

    bool loaded() const { return handle_ != nullptr; }

    void reset(std::string libraryName) {
        unload();
        libraryName_ = std::move(libraryName);
    }

    // The working-directory file the last search skipped, with the reason; empty when none.
    const std::string& skippedFile() const { return skippedFile_; }
    const std::string& skippedReason() const { return skippedReason_; }

private:
    EngineLibrary() = default;

    void load() {
        searched_ = true;
        const std::string inWorkingDirectory = workingDirectoryCandidate(libraryName_);
        for (const std::string& candidate : engineLibraryCandidates(libraryName_)) {
            if (candidate == inWorkingDirectory) {
                std::string reason = untrustedLibraryReason(candidate);
                if (!reason.empty()) {
                    skippedFile_ = candidate;
                    skippedReason_ = std::move(reason);
                    continue;
                }
            }
            handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle_ != nullptr) {
                return;
            }
        }
    }

    void unload() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        handle_ = nullptr;
        searched_ = false;
        skippedFile_.clear();
        skippedReason_.clear();
        entries_.fill(nullptr);
        resolved_.fill(false);
    }

    std::string libraryName_ = kEngineLibraryName;
    void* handle_ = nullptr;
    bool searched_ = false;
    std::array<void*, eEntryCount> entries_{};
    std::array<bool, eEntryCount> resolved_{};
    std::string skippedFile_;
    std::string skippedReason_;
};

template <typename Fn> Fn* resolve(Entry which) {
    return reinterpret_cast<Fn*>(EngineLibrary::instance().entry(which));
}

// The record of the library-missing error when the search skipped a file: the engine is not there
// to keep one, so the loader answers for it. False when there is nothing to tell.
bool explainMissingLibrary(DBIErrInfo* info) {
    const EngineLibrary& library = EngineLibrary::instance();
    if (library.loaded() || library.skippedFile().empty() || info == nullptr) {
        return false;
    }
    *info = DBIErrInfo{};
    info->iError = DBIERR_LIBRARYMISSING;
    const auto put = [](const std::string& text, char* into) {
        std::snprintf(into, DBIMAXMSGLEN + 1, "%s", text.c_str());
    };
    put("Engine library not found", info->szErrCode);
    put("File: " + library.skippedFile(), info->szContext[0]);
    put("Skipped: " + library.skippedReason(), info->szContext[1]);
    return true;
}

DBIResult missingResult() {
    return EngineLibrary::instance().loaded() ? DBIResult{DBIERR_ENTRYMISSING}
                                              : DBIResult{DBIERR_LIBRARYMISSING};
}

// Calls the entry point `which` with `args`, or answers the missing-library/entry code.
template <typename Fn, typename... Args> DBIResult call(Entry which, Args... args) {
    Fn* fn = resolve<Fn>(which);
    if (fn == nullptr) {
        return missingResult();
    }
    return fn(args...);
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == ';' || c == ':') {
            if (!current.empty()) {
                parts.push_back(current);
            }
            current.clear();
        } else if (c != '\r' && c != '\n') {
            current += c;
        }
    }
    if (!current.empty()) {
        parts.push_back(current);
    }
    return parts;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The program's own RUNPATH (or, failing that, its old-style RPATH), with $ORIGIN expanded: the
// directories a bare-name dlopen from the program would search first.
std::vector<std::string> programRunpath() {
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (self == nullptr) {
        return {};
    }
    link_map* map = nullptr;
    const bool ok = dlinfo(self, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr;
    dlclose(self);
    if (!ok || map->l_ld == nullptr) {
        return {};
    }
    // $ORIGIN of the program: the directory of its file.
    std::array<char, 4096> exe{};
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    std::string origin =
        length > 0 ? std::string(exe.data(), static_cast<std::size_t>(length)) : "";
    origin = origin.substr(0, origin.find_last_of('/'));
    ElfW(Addr) strtab = 0;
    const ElfW(Dyn)* runpath = nullptr;
    const ElfW(Dyn)* rpath = nullptr;
    for (const ElfW(Dyn)* dyn = map->l_ld; dyn->d_tag != DT_NULL; ++dyn) {
        if (dyn->d_tag == DT_STRTAB) {
            strtab = dyn->d_un.d_ptr;
        } else if (dyn->d_tag == DT_RUNPATH) {
            runpath = dyn;
        } else if (dyn->d_tag == DT_RPATH) {
            rpath = dyn;
        }
    }
    const ElfW(Dyn)* path = runpath != nullptr ? runpath : rpath;
    if (strtab == 0 || path == nullptr) {
        return {};
    }
    // The dynamic linker relocates the string table's address in place on most platforms; where
    // it does not, the entry is still relative to the load address.
    if (strtab < map->l_addr) {
        strtab += map->l_addr;
    }
    std::string text = reinterpret_cast<const char*>(strtab) + path->d_un.d_val;
    std::vector<std::string> dirs;
    for (std::string dir : splitList(text)) {
        for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
            for (auto at = dir.find(token); at != std::string::npos; at = dir.find(token)) {
                dir.replace(at, std::string_view(token).size(), origin);
            }
        }
        dirs.push_back(dir);
    }
    return dirs;
}

} // namespace

std::vector<std::string> machineWideLibraryDirs() {
    const char* env = std::getenv("XDG_CONFIG_DIRS");
    const std::string dirs = (env != nullptr && *env != '\0') ? env : "/etc/xdg";
    for (const std::string& dir : splitList(dirs)) {
        std::ifstream in(dir + "/quillpar-engine/engine.conf");
        if (!in) {
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            const std::string entry = trim(line);
            if (entry.rfind("DLLPATH", 0) != 0) {
                continue;
            }
            const auto eq = entry.find('=');
            if (eq != std::string::npos && trim(entry.substr(7, eq - 7)).empty()) {
                std::vector<std::string> found;
                for (const std::string& part : splitList(entry.substr(eq + 1))) {
                    if (std::string trimmed = trim(part); !trimmed.empty()) {
                        found.push_back(std::move(trimmed));
                    }
                }
                return found;
            }
        }
        return {};
    }
    return {};
}

std::string untrustedLibraryReason(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return {};
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::array<char, 16> mode{};
        std::snprintf(mode.data(), mode.size(), "%04o", info.st_mode & 07777U);
        return std::string("writable by others than its owner (mode ") + mode.data() + ")";
    }
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return "owned by neither root nor the current user (owner " + std::to_string(info.st_uid) +
               ")";
    }
    return {};
}

std::vector<std::string> engineLibraryCandidates(const std::string& libraryName) {
    std::vector<std::string> candidates;
    if (std::string inWorkingDirectory = workingDirectoryCandidate(libraryName);
        !inWorkingDirectory.empty()) {
        candidates.push_back(std::move(inWorkingDirectory));
    }
    for (const std::string& dir : machineWideLibraryDirs()) {
        candidates.push_back(dir + "/" + libraryName);
    }
    candidates.push_back(libraryName);
    // The program's RUNPATH spelled out. A bare-name dlopen normally applies it itself, but not
    // when a runtime that intercepts dlopen (the address sanitizer's, for one) makes the call on
    // the program's behalf.
    for (const std::string& dir : programRunpath()) {
        candidates.push_back(dir + "/" + libraryName);
    }
    return candidates;
}

void reloadEngineLibrary(const std::string& libraryName) {
    EngineLibrary::instance().reset(libraryName);
}

bool engineLibraryLoaded() {
    EngineLibrary::instance().entry(eExit);
    return EngineLibrary::instance().loaded();
}

} // namespace store

using store::call;

extern "C" {

DBIResult DbiInit(const DBIEnv* pEnv) {
    return call<decltype(DbiInitFn)>(store::eInitFn, uint16_t{DBIINTFVER}, pEnv);
}
DBIResult DbiExit(void) {
    return call<decltype(DbiExit)>(store::eExit);
}
DBIResult DbiOpenDatabase(const char* pszDbName, const char* pszDbType, DBIOpenMode eOpenMode,
                          DBIShareMode eShareMode, const char* pszPassword, uint16_t iOptFlds,
                          const FLDDesc* pOptFldDesc, const void* pOptParams, hDBIDb* phDb) {
    return call<decltype(DbiOpenDatabase)>(store::eOpenDatabase, pszDbName, pszDbType, eOpenMode,
                                           eShareMode, pszPassword, iOptFlds, pOptFldDesc,
                                           pOptParams, phDb);
}
DBIResult DbiCloseDatabase(hDBIDb* phDb) {
    return call<decltype(DbiCloseDatabase)>(store::eCloseDatabase, phDb);
}
DBIResult DbiAddAlias(hDBICfg hCfg, const char* pszAliasName, const char* pszDriverType,
                      const char* pszParams, DBIBOOL bPersist) {
    return call<decltype(DbiAddAlias)>(store::eAddAlias, hCfg, pszAliasName, pszDriverType,
                                       pszParams, bPersist);
}
DBIResult DbiDeleteAlias(hDBICfg hCfg, const char* pszAliasName) {
    return call<decltype(DbiDeleteAlias)>(store::eDeleteAlias, hCfg, pszAliasName);
}
DBIResult DbiQExecDirect(hDBIDb hDb, DBIQryLang eQryLang, const char* pszQuery, hDBICur* phCur) {
    return call<decltype(DbiQExecDirect)>(store::eQExecDirect, hDb, eQryLang, pszQuery, phCur);
}
DBIResult DbiGetErrorInfo(DBIBOOL bFull, DBIErrInfo* pErrInfo) {
    const DBIResult result = call<decltype(DbiGetErrorInfo)>(store::eGetErrorInfo, bFull, pErrInfo);
    if (result == DBIERR_LIBRARYMISSING && store::explainMissingLibrary(pErrInfo)) {
        return DBIERR_NONE;
    }
    return result;
}
DBIResult DbiGetErrorString(DBIResult rslt, char* pszError) {
    return call<decltype(DbiGetErrorString)>(store::eGetErrorString, rslt, pszError);
}
DBIResult DbiGetErrorEntry(uint16_t uEntry, DBIResult* piErrCode, int32_t* piNativeCode,
                           char* pszError) {
    return call<decltype(DbiGetErrorEntry)>(store::eGetErrorEntry, uEntry, piErrCode, piNativeCode,
                                            pszError);
}
DBIResult DbiOpenTable(hDBIDb hDb, const char* pszTableName, const char* pszIndexName,
                       DBIOpenMode eOpenMode, DBIShareMode eShareMode, hDBICur* phCursor) {
    return call<decltype(DbiOpenTable)>(store::eOpenTable, hDb, pszTableName, pszIndexName,
                                        eOpenMode, eShareMode, phCursor);
}
DBIResult DbiCloseCursor(hDBICur* phCursor) {
    return call<decltype(DbiCloseCursor)>(store::eCloseCursor, phCursor);
}
DBIResult DbiGetCursorProps(hDBICur hCursor, CURProps* pProps) {
    return call<decltype(DbiGetCursorProps)>(store::eGetCursorProps, hCursor, pProps);
}
DBIResult DbiGetFieldDescs(hDBICur hCursor, FLDDesc* pFldDescs) {
    return call<decltype(DbiGetFieldDescs)>(store::eGetFieldDescs, hCursor, pFldDescs);
}
DBIResult DbiGetIndexDescs(hDBICur hCursor, IDXDesc* pIdxDescs) {
    return call<decltype(DbiGetIndexDescs)>(store::eGetIndexDescs, hCursor, pIdxDescs);
}
DBIResult DbiSwitchToIndex(hDBICur hCursor, const char* pszIndexName, uint16_t iIndexId) {
    return call<decltype(DbiSwitchToIndex)>(store::eSwitchToIndex, hCursor, pszIndexName, iIndexId);
}
DBIResult DbiSetRange(hDBICur hCursor, uint16_t iFields1, const void* pKey1, DBIBOOL bKey1Incl,
                      uint16_t iFields2, const void* pKey2, DBIBOOL bKey2Incl) {
    return call<decltype(DbiSetRange)>(store::eSetRange, hCursor, iFields1, pKey1, bKey1Incl,
                                       iFields2, pKey2, bKey2Incl);
}
DBIResult DbiResetRange(hDBICur hCursor) {
    return call<decltype(DbiResetRange)>(store::eResetRange, hCursor);
}
DBIResult DbiSetToBegin(hDBICur hCursor) {
    return call<decltype(DbiSetToBegin)>(store::eSetToBegin, hCursor);
}
DBIResult DbiSetToEnd(hDBICur hCursor) {
    return call<decltype(DbiSetToEnd)>(store::eSetToEnd, hCursor);
}
DBIResult DbiSetToKey(hDBICur hCursor, DBISearchCond eCond, uint16_t iFields, const void* pKeyRec) {
    return call<decltype(DbiSetToKey)>(store::eSetToKey, hCursor, eCond, iFields, pKeyRec);
}
DBIResult DbiGetNextRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf) {
    return call<decltype(DbiGetNextRecord)>(store::eGetNextRecord, hCursor, eLock, pRecBuf);
}
DBIResult DbiGetPriorRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf) {
    return call<decltype(DbiGetPriorRecord)>(store::eGetPriorRecord, hCursor, eLock, pRecBuf);
}
DBIResult DbiGetRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf) {
    return call<decltype(DbiGetRecord)>(store::eGetRecord, hCursor, eLock, pRecBuf);
}
DBIResult DbiGetBookMark(hDBICur hCursor, void* pBookMark) {
    return call<decltype(DbiGetBookMark)>(store::eGetBookMark, hCursor, pBookMark);
}
DBIResult DbiSetToBookMark(hDBICur hCursor, const void* pBookMark) {
    return call<decltype(DbiSetToBookMark)>(store::eSetToBookMark, hCursor, pBookMark);
}
DBIResult DbiCompareBookMarks(hDBICur hCursor, const void* pBookMark1, const void* pBookMark2,
                              int16_t* piCmp) {
    return call<decltype(DbiCompareBookMarks)>(store::eCompareBookMarks, hCursor, pBookMark1,
                                               pBookMark2, piCmp);
}
DBIResult DbiInitRecord(hDBICur hCursor, void* pRecBuf) {
    return call<decltype(DbiInitRecord)>(store::eInitRecord, hCursor, pRecBuf);
}
DBIResult DbiGetField(hDBICur hCursor, uint16_t iField, const void* pRecBuf, void* pDest,
                      DBIBOOL* pbBlank) {
    return call<decltype(DbiGetField)>(store::eGetField, hCursor, iField, pRecBuf, pDest, pbBlank);
}
DBIResult DbiPutField(hDBICur hCursor, uint16_t iField, void* pRecBuf, const void* pSrc) {
    return call<decltype(DbiPutField)>(store::ePutField, hCursor, iField, pRecBuf, pSrc);
}
DBIResult DbiInsertRecord(hDBICur hCursor, DBILockType eLock, const void* pRecBuf) {
    return call<decltype(DbiInsertRecord)>(store::eInsertRecord, hCursor, eLock, pRecBuf);
}
DBIResult DbiModifyRecord(hDBICur hCursor, const void* pRecBuf, DBIBOOL bFreeLock) {
    return call<decltype(DbiModifyRecord)>(store::eModifyRecord, hCursor, pRecBuf, bFreeLock);
}
DBIResult DbiDeleteRecord(hDBICur hCursor, void* pRecBuf) {
    return call<decltype(DbiDeleteRecord)>(store::eDeleteRecord, hCursor, pRecBuf);
}
DBIResult DbiRelRecordLock(hDBICur hCursor, DBIBOOL bAll) {
    return call<decltype(DbiRelRecordLock)>(store::eRelRecordLock, hCursor, bAll);
}
DBIResult DbiForceReread(hDBICur hCursor) {
    return call<decltype(DbiForceReread)>(store::eForceReread, hCursor);
}
DBIResult DbiGetRecordCount(hDBICur hCursor, uint32_t* piRecCount) {
    return call<decltype(DbiGetRecordCount)>(store::eGetRecordCount, hCursor, piRecCount);
}
DBIResult DbiIdle(void) {
    return call<decltype(DbiIdle)>(store::eIdle);
}

} // extern "C"
