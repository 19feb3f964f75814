/*
 * Stands in for the engine's C interface by loading the engine's shared library at run time and
 * forwarding each Dbi call to the entry point of the same name. The first call that needs an entry
 * asks the process-wide EngineLibrary to search. engineLibraryCandidates lists absolute places to
 * try, in order: the working directory, the DLLPATH directories of a machine-wide engine.conf, the
 * program's own directory, then the dynamic linker's search directories. checkLibraryFile refuses
 * files or symbolic links that are group- or world-writable or owned by someone other than root or
 * the current user. Entry points are looked up once each and cached until reloadEngineLibrary
 * resets the search, and when the library or an entry is absent the wrappers answer a missing code
 * that DbiGetErrorInfo can explain.
 */
#include "store/loader.h"

#include "store/dbi.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>

namespace store {
namespace {

// The engine's symbols, and those of the libraries it brings (SQLite calls its own exported
// functions through its symbol table, some sixteen hundred of them), are bound within the engine's
// own libraries first: otherwise each is first looked for in the program and every library of Qt
// it has loaded, which costs a start some 3.6 million instructions. The sanitizers' run-time
// refuses this mode, so their builds bind the usual way.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLPAR_SANITIZED_RUN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLPAR_SANITIZED_RUN 1
#endif
#endif
#ifdef QUILLPAR_SANITIZED_RUN
// RTLD_NOW makes dlopen resolve every undefined symbol at once, so a library lacking a dependency
// fails to open here and the search moves on to the next candidate instead of failing later inside
// a call; RTLD_LOCAL keeps its symbols out of the lookups of libraries opened afterwards.
constexpr int kEngineOpenMode = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kEngineOpenMode = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// Entry points in the order of kEntryNames; each slot is resolved on its first use.
enum Entry : std::size_t {
    // Each enumerator is the index into kEntryNames and into EngineLibrary's entries_ and
    // resolved_ arrays, so a new entry point must take the same position in both lists.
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
    eGetAdjacentRecord,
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
    eGetDirectory,
    eGetChangeHandle,
    eGetChanges,
    eBeginTran,
    eEndTran,
    // Kept last: its value is the number of entry points and sizes every per-entry array.
    eEntryCount
};

// These are the exported symbol names handed to dlsym. std::array accepts fewer initializers than
// its size, so a name left out would become a null pointer rather than a compile error, which is
// why the two lists must be edited together.
constexpr std::array<const char*, eEntryCount> kEntryNames = {
    "DbiInitFn",         "DbiExit",          "DbiOpenDatabase",   "DbiCloseDatabase",
    "DbiAddAlias",       "DbiDeleteAlias",   "DbiQExecDirect",    "DbiGetErrorInfo",
    "DbiGetErrorString", "DbiGetErrorEntry", "DbiOpenTable",      "DbiCloseCursor",
    "DbiGetCursorProps", "DbiGetFieldDescs", "DbiGetIndexDescs",  "DbiSwitchToIndex",
    "DbiSetRange",       "DbiResetRange",    "DbiSetToBegin",     "DbiSetToEnd",
    "DbiSetToKey",       "DbiGetNextRecord", "DbiGetPriorRecord", "DbiGetAdjacentRecord",
    "DbiGetRecord",      "DbiGetBookMark",   "DbiSetToBookMark",  "DbiCompareBookMarks",
    "DbiInitRecord",     "DbiGetField",      "DbiPutField",       "DbiInsertRecord",
    "DbiModifyRecord",   "DbiDeleteRecord",  "DbiRelRecordLock",  "DbiForceReread",
    "DbiGetRecordCount", "DbiIdle",          "DbiGetDirectory",   "DbiGetChangeHandle",
    "DbiGetChanges",     "DbiBeginTran",     "DbiEndTran"};

// The one loaded engine library of the process. The C interface consists of free functions, so
// the handle they share lives here; it is a cache of what the search found, nothing more.
class EngineLibrary {
public:
    // A function-local static, so it is built on first use and destroyed at program exit, which
    // unloads the library.
    static EngineLibrary& instance() {
        static EngineLibrary library;
        return library;
    }

    ~EngineLibrary() { unload(); }

    // The entry point, or null when the library or the entry is missing.
    void* entry(Entry which) {
        // The search runs once: after a failed search searched_ stays true and handle_ null, so
        // every later call returns null at once until reset() clears the flag.
        if (!searched_) {
            load();
        }
        if (handle_ == nullptr) {
            return nullptr;
        }
        // resolved_ is kept apart from entries_ so a symbol the library lacks is asked of dlsym
        // only once; its null result is cached like any other.
        if (!resolved_[which]) {
            entries_[which] = dlsym(handle_, kEntryNames[which]);
            resolved_[which] = true;
        }
        return entries_[which];
    }

    bool loaded() const { return handle_ != nullptr; }

    // Closes any loaded library and forgets every cached entry and diagnostic; nothing is searched
    // until the next entry() call, which then looks for the new name.
    void reset(std::string libraryName) {
        unload();
        libraryName_ = std::move(libraryName);
    }

    // The first file the last search skipped, with the reason; empty when none.
    const std::string& skippedFile() const { return skippedFile_; }
    const std::string& skippedReason() const { return skippedReason_; }
    // The file the library was loaded from, and the first entry point a call found missing.
    const std::string& loadedFile() const { return loadedFile_; }
    const char* missingEntry() const { return missingEntry_; }
    void noteMissingEntry(Entry which) {
        // Only the first missing entry is kept, and only while a library is loaded, since without
        // one the missing-library record is the one to report.
        if (missingEntry_ == nullptr && handle_ != nullptr) {
            missingEntry_ = kEntryNames[which];
        }
    }

private:
    // Private, so instance() is the only way to reach the object.
    EngineLibrary() = default;

    void load() {
        searched_ = true;
        // Candidates arrive in priority order and the first that passes checkLibraryFile and opens
        // wins; a file that dlopen rejects is passed over without being recorded.
        for (const std::string& candidate : engineLibraryCandidates(libraryName_)) {
            const LibraryFile file = checkLibraryFile(candidate);
            if (!file.reason.empty()) {
                // Only the first refusal is remembered, so the error record names the most
                // preferred place that held an unacceptable file.
                if (skippedFile_.empty()) {
                    skippedFile_ = candidate;
                    skippedReason_ = file.reason;
                }
                continue;
            }
            if (file.path.empty()) {
                continue; // nothing there
            }
            // The checked path, with its links already followed, is what gets opened, not the
            // candidate name itself.
            handle_ = dlopen(file.path.c_str(), kEngineOpenMode);
            if (handle_ != nullptr) {
                loadedFile_ = file.path;
                return;
            }
        }
    }

    // Returns the object to its freshly built state apart from libraryName_, so the next entry()
    // starts a new search.
    void unload() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        handle_ = nullptr;
        searched_ = false;
        skippedFile_.clear();
        skippedReason_.clear();
        loadedFile_.clear();
        missingEntry_ = nullptr;
        entries_.fill(nullptr);
        resolved_.fill(false);
    }

    // The file name looked for in each candidate directory; reset() replaces it.
    std::string libraryName_ = kEngineLibraryName;
    void* handle_ = nullptr;
    bool searched_ = false;
    // Cached dlsym results, meaningful only where the matching resolved_ flag is set.
    std::array<void*, eEntryCount> entries_{};
    std::array<bool, eEntryCount> resolved_{};
    std::string skippedFile_;
    std::string skippedReason_;
    std::string loadedFile_;
    const char* missingEntry_ = nullptr;
};

// Fn is a function type such as decltype(DbiExit), so the result is a pointer to a function of
// that signature, or null.
template <typename Fn> Fn* resolve(Entry which) {
    return reinterpret_cast<Fn*>(EngineLibrary::instance().entry(which));
}

// The record of a missing library or entry point, which the engine is not there to keep, so the
// loader answers for it: the file the search skipped and why, or the loaded file that lacks the
// entry point. False when there is nothing to tell (no file was found or skipped).
bool explainMissing(DBIResult result, DBIErrInfo* info) {
    const EngineLibrary& library = EngineLibrary::instance();
    // A null record leaves nothing to fill, so the engine's own result is passed back unchanged.
    if (info == nullptr) {
        return false;
    }
    // Each write is bounded to DBIMAXMSGLEN characters plus the terminating zero.
    const auto put = [](const std::string& text, char* into) {
        std::snprintf(into, DBIMAXMSGLEN + 1, "%s", text.c_str());
    };
    // A missing library is explained only when the search skipped some file; when nothing was
    // found anywhere there is no file to name and the call's own result stands. The record is
    // zeroed first so no stale text remains in unused fields.
    if (result == DBIERR_LIBRARYMISSING && !library.skippedFile().empty()) {
        *info = DBIErrInfo{};
        info->iError = DBIERR_LIBRARYMISSING;
        put("Engine library not found", info->szErrCode);
        put("File: " + library.skippedFile(), info->szContext[0]);
        put("Skipped: " + library.skippedReason(), info->szContext[1]);
        return true;
    }
    // Here the result comes from DbiGetErrorInfo's own entry point being absent. The first entry
    // an earlier call found missing is named when there is one, since that is the failure the
    // caller is asking about; otherwise DbiGetErrorInfo itself is named.
    if (result == DBIERR_ENTRYMISSING && library.loaded()) {
        *info = DBIErrInfo{};
        info->iError = DBIERR_ENTRYMISSING;
        put("Engine entry point not found", info->szErrCode);
        put("File: " + library.loadedFile(), info->szContext[0]);
        put(std::string("Entry point: ") +
                (library.missingEntry() != nullptr ? library.missingEntry() : "DbiGetErrorInfo"),
            info->szContext[1]);
        put("The file is not this program's engine library", info->szContext[2]);
        return true;
    }
    return false;
}

// Tells the two failures apart: a loaded library lacking the symbol, or no library at all.
DBIResult missingResult() {
    return EngineLibrary::instance().loaded() ? DBIResult{DBIERR_ENTRYMISSING}
                                              : DBIResult{DBIERR_LIBRARYMISSING};
}

// Calls the entry point `which` with `args`, or answers the missing-library/entry code.
template <typename Fn, typename... Args> DBIResult call(Entry which, Args... args) {
    // The arguments go through by value exactly as the wrapper received them.
    Fn* fn = resolve<Fn>(which);
    if (fn == nullptr) {
        // Failures of the two error-reporting entries are not noted, so asking why a call failed
        // never becomes the missing entry that the record then names.
        if (which != eGetErrorInfo && which != eGetErrorString) {
            EngineLibrary::instance().noteMissingEntry(which);
        }
        return missingResult();
    }
    return fn(args...);
}

// Splits on both ';' and ':', drops CR and LF wherever they appear, and skips empty pieces; for
// example /a;;/b:/c gives /a, /b and /c.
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
    // Leading spaces and tabs are removed, and trailing spaces, tabs, CR and LF; an all-blank
    // string gives an empty one, and past this check last cannot be npos.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The directory of the program's own file, or an empty string when that is unknown.
std::string programDirectory() {
    std::array<char, 4096> exe{};
    // readlink adds no terminating zero, so the returned length bounds the copy; size() - 1 leaves
    // room for the zero the array already holds.
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (length <= 0) {
        return {};
    }
    const std::string path(exe.data(), static_cast<std::size_t>(length));
    // For /usr/bin/app this gives /usr/bin.
    return path.substr(0, path.find_last_of('/'));
}

// The directories the dynamic linker would search for a bare library name opened by the
// program (LD_LIBRARY_PATH, the program's RUNPATH with $ORIGIN expanded, the system directories),
// as it reports them. Only absolute ones are kept: an empty or relative entry would mean the
// working directory, which the search has already looked at, and checked.
std::vector<std::string> systemSearchDirs() {
    // A null name with RTLD_NOLOAD returns the main program's handle without loading anything, so
    // the directories are those the program's own lookups would use.
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (self == nullptr) {
        return {};
    }
    std::vector<std::string> dirs;
    Dl_serinfo size{};
    // The first query fills only the total byte size and entry count; a size smaller than the
    // header means there is nothing usable.
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // Room for the header, its array of entries and their strings, suitably aligned.
        std::vector<Dl_serinfo> buffer((size.dls_size + sizeof(Dl_serinfo) - 1) /
                                       sizeof(Dl_serinfo));
        // dlinfo expects the header to hold the size and count from the first query before it
        // fills in the paths.
        buffer[0] = size;
        if (dlinfo(self, RTLD_DI_SERINFO, buffer.data()) == 0) {
            const Dl_serpath* paths = buffer[0].dls_serpath;
            for (unsigned i = 0; i < buffer[0].dls_cnt; ++i) {
                std::string dir = paths[i].dls_name != nullptr ? paths[i].dls_name : "";
                // Trailing slashes are removed so /usr/lib/ and /usr/lib yield one candidate; a
                // bare / is kept.
                while (dir.size() > 1 && dir.back() == '/') {
                    dir.pop_back();
                }
                if (!dir.empty() && dir.front() == '/') {
                    dirs.push_back(std::move(dir));
                }
            }
        }
    }
    dlclose(self);
    return dirs;
}

std::string modeText(mode_t mode) {
    std::array<char, 16> text{};
    // Keeps only the permission and special bits, so a regular file with mode 0100664 shows as
    // 0664.
    std::snprintf(text.data(), text.size(), "%04o", mode & 07777U);
    return text.data();
}

bool ownedByRootOrUser(const struct stat& info) {
    // Compares the effective user, the one whose rights the process runs with.
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // libx.so gives ., /libx.so gives /, and /opt/e/libx.so gives /opt/e.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

} // namespace

// Only the first directory holding a readable quillpar-engine/engine.conf counts, and within it
// only the first DLLPATH line that qualifies; that file gives an empty list when it has no such
// line, and later directories are not consulted.
std::vector<std::string> machineWideLibraryDirs() {
    const char* env = std::getenv("XDG_CONFIG_DIRS");
    // An unset or empty XDG_CONFIG_DIRS falls back to /etc/xdg.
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
            // substr(7, ...) is the text between the seven-letter key and '=', which must be
            // blank: DLLPATH = /opt/e:/usr/lib/e gives /opt/e and /usr/lib/e, while a DLLPATHS=/x
            // line is passed over and reading goes on.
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

// Answers a path with no reason when the file is acceptable, a reason with no path when it is
// refused, and both empty when nothing is there.
LibraryFile checkLibraryFile(const std::string& file) {
    std::string path = file;
    // Follow the links one at a time, each checked where it lies, to the file they lead to.
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            // A failure at the first step means no file. After following a link, only an absent
            // target or a non-directory component counts as nothing there; any other error, such
            // as denied search permission, is reported.
            if (links > 0 && errno != ENOENT && errno != ENOTDIR) {
                return {{}, "a symbolic link that leads nowhere (" + path + ")"};
            }
            return {}; // nothing there, or a link to nothing: no library in this place
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!S_ISREG(info.st_mode)) {
                return {{}, "not a regular file"};
            }
            // Group or world write permission on the file itself refuses it, whoever owns it.
            if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
                return {{},
                        "writable by others than its owner (mode " + modeText(info.st_mode) + ")"};
            }
            if (!ownedByRootOrUser(info)) {
                return {{},
                        "owned by neither root nor the current user (owner " +
                            std::to_string(info.st_uid) + ")"};
            }
            return {path, {}};
        }
        // Eight links are followed; a ninth link in the chain refuses the file.
        if (links == 8) {
            return {{}, "too many levels of symbolic links"};
        }
        // Anyone who may write the link's directory could have put the link there, or may
        // replace it between this check and the load.
        const std::string dir = directoryOf(path);
        struct stat dirInfo {};
        // The directory is checked with stat, so a link to it is followed; group or world write
        // permission on it, or an owner other than root or the current user, refuses the link.
        if (::stat(dir.c_str(), &dirInfo) != 0 || (dirInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
            !ownedByRootOrUser(dirInfo)) {
            return {{},
                    "a symbolic link in a directory others can write (" + dir + ", mode " +
                        modeText(dirInfo.st_mode) + ")"};
        }
        if (!ownedByRootOrUser(info)) {
            return {{},
                    "a symbolic link owned by neither root nor the current user (owner " +
                        std::to_string(info.st_uid) + ")"};
        }
        std::array<char, 4096> target{};
        // The link is read only after its directory and owner pass; readlink adds no zero, so the
        // length bounds the copy.
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0) {
            return {{}, "a symbolic link that cannot be read"};
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        // Relative targets are taken from the link's own directory: /opt/e/libx.so pointing to
        // ../lib/libx.so.1 continues at /opt/e/../lib/libx.so.1.
        path = next.front() == '/' ? next : dir + "/" + next;
    }
}

// Lists the full file names to try, in priority order and without duplicates.
std::vector<std::string> engineLibraryCandidates(const std::string& libraryName) {
    std::vector<std::string> candidates;
    const auto add = [&](const std::string& dir) {
        if (dir.empty() || dir.front() != '/') {
            return; // a relative place would depend on the working directory
        }
        // Joining with the root avoids a double slash: / gives /name rather than //name.
        std::string candidate = (dir == "/" ? "" : dir) + "/" + libraryName;
        // A directory met twice keeps its first, higher place.
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
            candidates.push_back(std::move(candidate));
        }
    };
    std::array<char, 4096> cwd{};
    // A working directory that cannot be read, for instance one whose path is longer than the
    // buffer, is simply left out.
    if (getcwd(cwd.data(), cwd.size()) != nullptr) {
        add(cwd.data());
    }
    for (const std::string& dir : machineWideLibraryDirs()) {
        add(dir);
    }
    add(programDirectory());
    for (const std::string& dir : systemSearchDirs()) {
        add(dir);
    }
    return candidates;
}

// Takes effect lazily: the library is closed now, but the new name is searched for only when an
// entry point is next needed.
void reloadEngineLibrary(const std::string& libraryName) {
    EngineLibrary::instance().reset(libraryName);
}

bool engineLibraryLoaded() {
    // Asking for any entry point forces the search if it has not run; eExit serves only that
    // purpose here and its result is ignored.
    EngineLibrary::instance().entry(eExit);
    return EngineLibrary::instance().loaded();
}

} // namespace store

using store::call;

extern "C" {

DBIResult DbiInit(const DBIEnv* pEnv) {
    // The engine's exported initializer is DbiInitFn, which takes this program's interface version
    // ahead of the environment.
    return call<decltype(DbiInitFn)>(store::eInitFn, uint16_t{DBIINTFVER}, pEnv);
}
DBIResult DbiExit(void) {
    // Forwards only; the library stays loaded until reloadEngineLibrary or program exit.
    return call<decltype(DbiExit)>(store::eExit);
}
DBIResult DbiOpenDatabase(const char* pszDbName, const char* pszDbType, DBIOpenMode eOpenMode,
                          DBIShareMode eShareMode, const char* pszPassword, uint16_t iOptFlds,
                          const FLDDesc* pOptFldDesc, const void* pOptParams, hDBIDb* phDb) {
    // Fn is the type of this very declaration, so the engine's symbol is taken to have exactly the
    // signature declared for the wrapper in dbi.h.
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
    // When the engine or this entry point is missing, explainMissing writes the record; answering
    // DBIERR_NONE then lets the caller read it as it would a record from the engine.
    const DBIResult result = call<decltype(DbiGetErrorInfo)>(store::eGetErrorInfo, bFull, pErrInfo);
    if (store::explainMissing(result, pErrInfo)) {
        return DBIERR_NONE;
    }
    return result;
}
DBIResult DbiGetErrorString(DBIResult rslt, char* pszError) {
    // Without the entry point the caller gets the missing code and pszError is left untouched.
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
DBIResult DbiGetAdjacentRecord(hDBICur hCursor, DBIBOOL bForward, DBILockType eLock, void* pRecBuf,
                               void* pBookMark) {
    return call<decltype(DbiGetAdjacentRecord)>(store::eGetAdjacentRecord, hCursor, bForward, eLock,
                                                pRecBuf, pBookMark);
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
    // Like every wrapper, answers the missing-library or missing-entry code when the engine is
    // absent, rather than doing nothing.
    return call<decltype(DbiIdle)>(store::eIdle);
}
DBIResult DbiGetDirectory(hDBIDb hDb, DBIBOOL bDefault, char* pszDir) {
    return call<decltype(DbiGetDirectory)>(store::eGetDirectory, hDb, bDefault, pszDir);
}
DBIResult DbiGetChangeHandle(hDBIDb hDb, int32_t* piHandle) {
    return call<decltype(DbiGetChangeHandle)>(store::eGetChangeHandle, hDb, piHandle);
}
DBIResult DbiGetChanges(hDBIDb hDb, uint16_t iMax, CHGDesc* pChanges, uint16_t* piCount) {
    return call<decltype(DbiGetChanges)>(store::eGetChanges, hDb, iMax, pChanges, piCount);
}
DBIResult DbiBeginTran(hDBIDb hDb, eXILType eXIL, hDBIXact* phXact) {
    // Transactions go through the same cached entry lookup, so a library lacking transaction
    // entries still serves every other call.
    return call<decltype(DbiBeginTran)>(store::eBeginTran, hDb, eXIL, phXact);
}
DBIResult DbiEndTran(hDBIDb hDb, hDBIXact hXact, eXEnd eEnd) {
    return call<decltype(DbiEndTran)>(store::eEndTran, hDb, hXact, eEnd);
}

} // extern "C"
