// The engine calls that the start-up and the engine check make, behind an interface: the
// program forwards them to the loaded engine library; tests put a fake or a recording wrapper
// in its place to produce results the real engine cannot.
#pragma once

#include "store/dbi.h"

namespace app {

class EngineApi {
public:
    EngineApi() = default;
    EngineApi(const EngineApi&) = delete;
    EngineApi& operator=(const EngineApi&) = delete;
    virtual ~EngineApi() = default;

    virtual DBIResult Init(const DBIEnv* env) = 0;
    virtual DBIResult Exit() = 0;
    virtual DBIResult OpenDatabase(const char* name, const char* type, DBIOpenMode openMode,
                                   DBIShareMode shareMode, const char* password,
                                   uint16_t optionalFields, const FLDDesc* optionalDescs,
                                   const void* optionalParams, hDBIDb* database) = 0;
    virtual DBIResult CloseDatabase(hDBIDb* database) = 0;
    virtual DBIResult AddAlias(hDBICfg config, const char* alias, const char* driverType,
                               const char* params, DBIBOOL persistent) = 0;
    virtual DBIResult DeleteAlias(hDBICfg config, const char* alias) = 0;
    // The directory of an open database, DBIMAXPATHLEN + 1 bytes; the start-up asks it to look
    // for the table files without opening them.
    virtual DBIResult GetDirectory(hDBIDb database, char* directory) = 0;
    virtual DBIResult QExecDirect(hDBIDb database, DBIQryLang language, const char* query,
                                  hDBICur* cursor) = 0;
    // A table cursor; the start-up opens one only to learn whether the table is there.
    virtual DBIResult OpenTable(hDBIDb database, const char* table, DBIOpenMode openMode,
                                hDBICur* cursor) = 0;
    virtual DBIResult CloseCursor(hDBICur* cursor) = 0;
    // The records of a table; the start-up asks only when it had to make a lost table again.
    virtual DBIResult GetRecordCount(hDBICur cursor, uint32_t* count) = 0;
    virtual DBIResult GetErrorInfo(DBIBOOL full, DBIErrInfo* info) = 0;
    virtual DBIResult GetErrorString(DBIResult result, char* text) = 0;
};

// Forwards every call to the functions of dbi.h, that is to the engine library the loader found.
class LoadedEngine : public EngineApi {
public:
    DBIResult Init(const DBIEnv* env) override;
    DBIResult Exit() override;
    DBIResult OpenDatabase(const char* name, const char* type, DBIOpenMode openMode,
                           DBIShareMode shareMode, const char* password, uint16_t optionalFields,
                           const FLDDesc* optionalDescs, const void* optionalParams,
                           hDBIDb* database) override;
    DBIResult CloseDatabase(hDBIDb* database) override;
    DBIResult AddAlias(hDBICfg config, const char* alias, const char* driverType,
                       const char* params, DBIBOOL persistent) override;
    DBIResult DeleteAlias(hDBICfg config, const char* alias) override;
    DBIResult GetDirectory(hDBIDb database, char* directory) override;
    DBIResult QExecDirect(hDBIDb database, DBIQryLang language, const char* query,
                          hDBICur* cursor) override;
    DBIResult OpenTable(hDBIDb database, const char* table, DBIOpenMode openMode,
                        hDBICur* cursor) override;
    DBIResult CloseCursor(hDBICur* cursor) override;
    DBIResult GetRecordCount(hDBICur cursor, uint32_t* count) override;
    DBIResult GetErrorInfo(DBIBOOL full, DBIErrInfo* info) override;
    DBIResult GetErrorString(DBIResult result, char* text) override;
};

} // namespace app
