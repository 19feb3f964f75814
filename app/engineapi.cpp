/*
 * Implements LoadedEngine by handing each EngineApi call to the dbi.h function of the same name
 * and returning its result untouched. Arguments pass through as given, except that OpenTable and
 * GetDirectory fill some in with fixed values. No state is kept between calls.
 */
#include "app/engineapi.h"

namespace app {

DBIResult LoadedEngine::Init(const DBIEnv* env) {
    return DbiInit(env);
}

DBIResult LoadedEngine::Exit() {
    return DbiExit();
}

DBIResult LoadedEngine::OpenDatabase(const char* name, const char* type, DBIOpenMode openMode,
                                     DBIShareMode shareMode, const char* password,
                                     uint16_t optionalFields, const FLDDesc* optionalDescs,
                                     const void* optionalParams, hDBIDb* database) {
    return DbiOpenDatabase(name, type, openMode, shareMode, password, optionalFields, optionalDescs,
                           optionalParams, database);
}

DBIResult LoadedEngine::CloseDatabase(hDBIDb* database) {
    return DbiCloseDatabase(database);
}

DBIResult LoadedEngine::AddAlias(hDBICfg config, const char* alias, const char* driverType,
                                 const char* params, DBIBOOL persistent) {
    return DbiAddAlias(config, alias, driverType, params, persistent);
}

DBIResult LoadedEngine::DeleteAlias(hDBICfg config, const char* alias) {
    return DbiDeleteAlias(config, alias);
}

DBIResult LoadedEngine::QExecDirect(hDBIDb database, DBIQryLang language, const char* query,
                                    hDBICur* cursor) {
    return DbiQExecDirect(database, language, query, cursor);
}

DBIResult LoadedEngine::OpenTable(hDBIDb database, const char* table, DBIOpenMode openMode,
                                  hDBICur* cursor) {
    // The driver type is always null and the share mode always shared; callers choose only the
    // open mode.
    return DbiOpenTable(database, table, nullptr, openMode, dbiOPENSHARED, cursor);
}

DBIResult LoadedEngine::CloseCursor(hDBICur* cursor) {
    return DbiCloseCursor(cursor);
}

DBIResult LoadedEngine::GetDirectory(hDBIDb database, char* directory) {
    // The second argument is always 0; `directory` must hold DBIMAXPATHLEN + 1 bytes.
    return DbiGetDirectory(database, 0, directory);
}

DBIResult LoadedEngine::GetRecordCount(hDBICur cursor, uint32_t* count) {
    return DbiGetRecordCount(cursor, count);
}

// Check passes `full` as 1 and uses the record only when this succeeds and its iError equals the
// result's low 16 bits.
DBIResult LoadedEngine::GetErrorInfo(DBIBOOL full, DBIErrInfo* info) {
    return DbiGetErrorInfo(full, info);
}

// Check gives `text` DBIMAXMSGLEN + 1 zeroed bytes and reads no further than that.
DBIResult LoadedEngine::GetErrorString(DBIResult result, char* text) {
    return DbiGetErrorString(result, text);
}

} // namespace app
