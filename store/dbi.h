// The database engine's C interface.
//
// The program never links the engine: the loader (store/loader.cpp) finds the engine's shared
// library at run time and resolves each entry point on its first call. The engine library itself
// (engine/) exports the same functions, except that its start-up entry is `DbiInitFn`, which
// takes the interface version; `DbiInit` is the loader's and passes DBIINTFVER.
//
// Every call returns a 16-bit result; 0 (DBIERR_NONE) is success. Handles are opaque. Records are
// fixed-size byte buffers whose layout the field descriptions give: for each field one blank
// flag byte (1 = blank, 0 = a value is present) at iNullOffs and the value at iOffset:
//   fldINT32  int32_t
//   fldFLOAT  double
//   fldBCD    DBIBcd
//   fldDATE   int32_t day number, day 1 = 1 January 0001 (proleptic Gregorian); 0 is no date
//   fldZSTRING UTF-8, zero-terminated, iLen bytes including the terminator
// The layout is part of this interface: a reader may decode a record it holds straight from
// these descriptions (the framework does, for every row it reads). Write values through
// DbiPutField, which cuts and checks them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUILLPAR_ENGINE_BUILD)
#define DBIAPI __attribute__((visibility("default")))
#else
#define DBIAPI
#endif

typedef uint16_t DBIResult;
typedef uint16_t DBIBOOL;

#define DBIINTFVER 300

#define DBIMAXNAMELEN 31
#define DBIMAXMSGLEN 127
#define DBIMAXPATHLEN 260
#define DBIMAXFLDSINKEY 16
#define DBIMAXBOOKMARKLEN 256

typedef struct DbiDatabaseObject* hDBIDb;
typedef struct DbiCursorObject* hDBICur;
typedef struct DbiConfigObject* hDBICfg;
typedef struct DbiXactObject* hDBIXact;

// ---------------------------------------------------------------------------------------------
// Result codes. The high byte is the error class; the engine keeps the texts.
// ---------------------------------------------------------------------------------------------
#define DBIERR_NONE 0

#define ERRCAT_SYSTEM 0x21
#define DBIERR_NOTINITIALIZED 0x2101  // engine not started (DbiInitFn not called)
#define DBIERR_LIBRARYMISSING 0x2102  // loader: the engine library was not found
#define DBIERR_ENTRYMISSING 0x2103    // loader: an entry point is missing in the library
#define DBIERR_VERSIONMISMATCH 0x2104 // DbiInitFn called with an interface version it lacks
#define DBIERR_CONFIGIO 0x2105        // the alias configuration cannot be read or written
#define DBIERR_OUTOFMEMORY 0x2106
#define DBIERR_INTERNAL 0x2107

#define ERRCAT_NOTFOUND 0x22
#define DBIERR_BOF 0x2201           // moved before the first record of the range
#define DBIERR_EOF 0x2202           // moved after the last record of the range
#define DBIERR_RECDELETED 0x2203    // the record is gone (deleted, possibly by another cursor)
#define DBIERR_RECNOTFOUND 0x2204   // no record matches the key
#define DBIERR_NOCURRREC 0x2205     // the cursor is not on a record
#define DBIERR_NOMOREENTRIES 0x2206 // DbiGetErrorEntry past the last entry

#define ERRCAT_INTEGRITY 0x26
#define DBIERR_KEYVIOL 0x2601  // duplicate primary key
#define DBIERR_REQUIRED 0x2602 // a key field has no value

#define ERRCAT_INVALIDREQ 0x27
#define DBIERR_INVALIDHNDL 0x2701
#define DBIERR_INVALIDPARAM 0x2702
#define DBIERR_NOSUCHTABLE 0x2703
#define DBIERR_TABLEEXISTS 0x2704
#define DBIERR_NOSUCHINDEX 0x2705
#define DBIERR_INVALIDPATH 0x2706  // the alias directory does not exist or cannot be used
#define DBIERR_NAMEEXISTS 0x2707   // an alias of that name exists already
#define DBIERR_READONLY 0x2708     // write through a read-only cursor (for example a query)
#define DBIERR_NOTSUPPORTED 0x2709 // the operation is not available on this kind of cursor
#define DBIERR_UNKNOWNDB 0x271E    // 10014: no database or alias of that name
#define DBIERR_ACTIVETRAN 0x2721   // DbiBeginTran while the database has a transaction already
#define DBIERR_NOACTIVETRAN 0x2722 // DbiEndTran without that database's transaction

#define ERRCAT_LOCKCONFLICT 0x28
#define DBIERR_LOCKED 0x2801     // record locked by another cursor
#define DBIERR_BUSY 0x2802       // table file busy in another process beyond the timeout
#define DBIERR_RECCHANGED 0x2803 // the record was changed by another program since it was read

#define ERRCAT_IO 0x2B
#define DBIERR_FILEOPEN 0x2B01   // a table file cannot be opened or created
#define DBIERR_FILEIO 0x2B02     // read or write failure
#define DBIERR_CORRUPT 0x2B03    // the table file is not a valid table
#define DBIERR_BADVALUE 0x2B04   // a stored value that the field's type cannot hold (DbiGetField)
#define DBIERR_SERVERLOST 0x2B05 // the connection to a database server was lost (and not regained)

#define ERRCAT_QUERY 0x2E
#define DBIERR_QRYSYNTAX 0x2E01      // malformed SQL
#define DBIERR_QRYUNSUPPORTED 0x2E02 // well-formed SQL that the engine does not run
#define DBIERR_QRYBADFIELD 0x2E03    // unknown column or table in a query
#define DBIERR_QRYBADTYPE 0x2E04     // column type not supported in CREATE TABLE

#ifdef __cplusplus
#define DBIERR_CATEGORY(code) (static_cast<uint16_t>(((code) >> 8) & 0xFF))
#else
#define DBIERR_CATEGORY(code) ((uint16_t)(((code) >> 8) & 0xFF))
#endif

// ---------------------------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------------------------
typedef enum { dbiREADWRITE = 0, dbiREADONLY = 1 } DBIOpenMode;
typedef enum { dbiOPENSHARED = 0, dbiOPENEXCL = 1 } DBIShareMode;
typedef enum { qrylangQBE = 1, qrylangSQL = 2 } DBIQryLang;
typedef enum { dbiNOLOCK = 0, dbiWRITELOCK = 1 } DBILockType;
typedef enum { keySEARCHEQ = 0, keySEARCHGT = 1, keySEARCHGEQ = 2 } DBISearchCond;
// Isolation asked of a transaction: what the database's other users' writes may show to its
// reads. Every driver gives at least read-committed; a stronger level is given where the
// driver can, and never refused.
typedef enum { xilDIRTYREAD = 0, xilREADCOMMITTED = 1, xilREPEATABLEREAD = 2 } eXILType;
// How a transaction ends: its writes kept, or all of them undone.
typedef enum { xendCOMMIT = 0, xendABORT = 2 } eXEnd;

// Field kinds (iFldType) and sub-kinds (iSubType).
#define fldUNKNOWN 0
#define fldZSTRING 1
#define fldDATE 2
#define fldBLOB 3
#define fldBOOL 4
#define fldINT16 5
#define fldINT32 6
#define fldFLOAT 7
#define fldBCD 8
#define fldINT64 9

#define fldstNONE 0
#define fldstMONEY 1   // with fldFLOAT
#define fldstAUTOINC 2 // with fldINT32
#define fldstMEMO 3    // with fldBLOB

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// Environment for DbiInitFn. The program passes null; tests may point the engine at another
// configuration file.
typedef struct {
    char szIniFile[DBIMAXPATHLEN + 1]; // alias configuration file; empty = the default place
} DBIEnv;

// The last error: its code, the text for it and four context lines (empty when unused).
typedef struct {
    DBIResult iError;
    char szErrCode[DBIMAXMSGLEN + 1];
    char szContext[4][DBIMAXMSGLEN + 1]; // contexts 1 to 4
} DBIErrInfo;

// Packed decimal: iPrecision digits (1..32), two per byte, most significant first.
// iSignSpecialPlaces: bit 7 set for negative values, bits 0..5 the number of decimals.
typedef struct {
    uint8_t iPrecision;
    uint8_t iSignSpecialPlaces;
    uint8_t iFraction[16];
} DBIBcd;

typedef struct {
    uint16_t iFldNum; // 1-based
    char szName[DBIMAXNAMELEN + 1];
    uint16_t iFldType;
    uint16_t iSubType;
    int16_t iUnits1;    // fldZSTRING: size in characters; fldBCD: precision
    int16_t iUnits2;    // fldBCD: decimals
    uint16_t iOffset;   // of the value in the record buffer
    uint16_t iLen;      // bytes of the value
    uint16_t iNullOffs; // of the blank flag in the record buffer
    DBIBOOL bRequired;  // the column must have a value (key fields)
} FLDDesc;

typedef struct {
    char szName[DBIMAXNAMELEN + 1];
    uint16_t iIndexId; // 1-based
    DBIBOOL bPrimary;
    DBIBOOL bUnique;
    DBIBOOL bDescending;
    DBIBOOL bExpIdx;
    uint16_t iFldsInKey;
    uint16_t aiKeyFld[DBIMAXFLDSINKEY]; // 1-based field numbers
} IDXDesc;

// A table that another program changed (DbiGetChanges).
typedef struct {
    char szTableName[DBIMAXNAMELEN + 1]; // upper case, without ".DB": "RESULTS"
    DBIBOOL bKeyKnown; // only records whose first primary-key field holds iKey changed
    int32_t iKey;      // with bKeyKnown; otherwise any record of the table may have changed
} CHGDesc;

typedef struct {
    char szName[DBIMAXPATHLEN + 1]; // table name as opened, or "" for a query answer
    uint16_t iFields;
    uint16_t iRecBufSize;
    uint16_t iBookMarkSize;
    uint16_t iIndexes;
    uint16_t iCurIndex; // 1-based index in use; 0 = natural (insertion) order
    DBIBOOL bReadOnly;
    DBIBOOL bQuery; // a query answer: read-only, forward only
} CURProps;

// ---------------------------------------------------------------------------------------------
// Engine, aliases, databases
// ---------------------------------------------------------------------------------------------
DBIAPI DBIResult DbiInitFn(uint16_t iVer, const DBIEnv* pEnv);
DBIResult DbiInit(const DBIEnv* pEnv); // loader only: DbiInitFn(DBIINTFVER, pEnv)
DBIAPI DBIResult DbiExit(void);

DBIAPI DBIResult DbiOpenDatabase(const char* pszDbName, const char* pszDbType,
                                 DBIOpenMode eOpenMode, DBIShareMode eShareMode,
                                 const char* pszPassword, uint16_t iOptFlds,
                                 const FLDDesc* pOptFldDesc, const void* pOptParams, hDBIDb* phDb);
DBIAPI DBIResult DbiCloseDatabase(hDBIDb* phDb);
DBIAPI DBIResult DbiAddAlias(hDBICfg hCfg, const char* pszAliasName, const char* pszDriverType,
                             const char* pszParams, DBIBOOL bPersist);
DBIAPI DBIResult DbiDeleteAlias(hDBICfg hCfg, const char* pszAliasName);
// The directory of an open database (the PATH of its alias), into pszDir of DBIMAXPATHLEN + 1
// bytes; bDefault is ignored (a database has only its own directory). An engine library
// without this entry answers DBIERR_ENTRYMISSING through the loader.
DBIAPI DBIResult DbiGetDirectory(hDBIDb hDb, DBIBOOL bDefault, char* pszDir);
// The program is about to wait for input. A cursor keeps its read of the table open between the
// moves of a run of Next or Prior (that is what makes a run cheap); this call ends every such
// read, so that no read outlasts the user action that began it: other programs' posts become
// visible to the next move, and the table's journal can be checkpointed meanwhile. The next move
// starts a new read from where the cursor stands. Cheap when there is nothing to end; leaves the
// record of the last error as it is; DBIERR_NONE also when the engine is not started.
DBIAPI DBIResult DbiIdle(void);

// Posts of other programs. *piHandle: a file descriptor (the engine's own: do not read or close
// it) that becomes readable when another program may have posted to a table of the database, for
// poll() or an event loop; -1 when the database's driver cannot tell, and then no change is ever
// reported. Writes through this database handle are not reported back to it.
DBIAPI DBIResult DbiGetChangeHandle(hDBIDb hDb, int32_t* piHandle);
// Takes what arrived since the last call, one entry per table (or per key of a table, when the
// driver can tell which records changed), at most iMax entries into pChanges; *piCount tells how
// many were filled. Entries that did not fit wait for the next call: call again while
// *piCount == iMax. The handle is not readable again until more arrives.
DBIAPI DBIResult DbiGetChanges(hDBIDb hDb, uint16_t iMax, CHGDesc* pChanges, uint16_t* piCount);

// Runs one SQL statement (qrylangSQL). CREATE TABLE makes <NAME>.DB in the alias directory.
// A SELECT with phCur set opens a read-only, forward-only query cursor that streams its rows.
DBIAPI DBIResult DbiQExecDirect(hDBIDb hDb, DBIQryLang eQryLang, const char* pszQuery,
                                hDBICur* phCur);

// Transactions. Outside a transaction every write of a cursor is its own transaction, durable
// when the call returns. Between DbiBeginTran and DbiEndTran the writes of every cursor of the
// database belong to one transaction: none of them is durable, or seen by the database's other
// users, until DbiEndTran with xendCOMMIT, and xendABORT (or closing the database, or the end of
// the process, however it ends) undoes them all. A database has at most one transaction
// (DBIERR_ACTIVETRAN); DbiEndTran takes the handle DbiBeginTran gave (DBIERR_NOACTIVETRAN for
// any other) and ends the transaction also when the commit fails. A driver without transactions
// answers DBIERR_NOTSUPPORTED.
// On table files (driver PARADOX) each table file written is its own transaction: the commit
// makes each of them durable in turn, one file's write to disk each instead of one per record.
// Within the transaction write each table through one cursor: the transaction's writes are
// seen by the cursor that made them, not yet by the database's other cursors and queries, and a
// second cursor's write to a table that the transaction writes already is refused at once
// (DBIERR_BUSY: it would wait for the transaction's own end).
DBIAPI DBIResult DbiBeginTran(hDBIDb hDb, eXILType eXIL, hDBIXact* phXact);
DBIAPI DBIResult DbiEndTran(hDBIDb hDb, hDBIXact hXact, eXEnd eEnd);

// ---------------------------------------------------------------------------------------------
// Errors. These calls leave the engine's record of the last error as it is.
// ---------------------------------------------------------------------------------------------
DBIAPI DBIResult DbiGetErrorInfo(DBIBOOL bFull, DBIErrInfo* pErrInfo);
// Text for a code into a buffer of DBIMAXMSGLEN + 1 bytes.
DBIAPI DBIResult DbiGetErrorString(DBIResult rslt, char* pszError);
// Entry uEntry (1-based) of the last error's stack: DBIERR_NOMOREENTRIES past the last one.
DBIAPI DBIResult DbiGetErrorEntry(uint16_t uEntry, DBIResult* piErrCode, int32_t* piNativeCode,
                                  char* pszError);

// ---------------------------------------------------------------------------------------------
// Table cursors. A cursor sits on a record or on a crack between records (before the first,
// after the last, or where a deleted record was). Moves go through the current index, within
// the current range.
// ---------------------------------------------------------------------------------------------
// pszTableName: "COURSE.DB" or "COURSE"; pszIndexName null = the primary index (natural order
// when there is none).
DBIAPI DBIResult DbiOpenTable(hDBIDb hDb, const char* pszTableName, const char* pszIndexName,
                              DBIOpenMode eOpenMode, DBIShareMode eShareMode, hDBICur* phCursor);
DBIAPI DBIResult DbiCloseCursor(hDBICur* phCursor);
DBIAPI DBIResult DbiGetCursorProps(hDBICur hCursor, CURProps* pProps);
DBIAPI DBIResult DbiGetFieldDescs(hDBICur hCursor, FLDDesc* pFldDescs); // iFields entries
DBIAPI DBIResult DbiGetIndexDescs(hDBICur hCursor, IDXDesc* pIdxDescs); // iIndexes entries
// By name, or by iIndexId when the name is null. The cursor goes before the first record and the
// range is removed.
DBIAPI DBIResult DbiSwitchToIndex(hDBICur hCursor, const char* pszIndexName, uint16_t iIndexId);

// Limits the cursor to the keys between two key records (record buffers whose first iFields key
// fields of the current index hold the limit). A null key leaves that end open. The cursor goes
// before the first record of the range.
DBIAPI DBIResult DbiSetRange(hDBICur hCursor, uint16_t iFields1, const void* pKey1,
                             DBIBOOL bKey1Incl, uint16_t iFields2, const void* pKey2,
                             DBIBOOL bKey2Incl);
DBIAPI DBIResult DbiResetRange(hDBICur hCursor);

DBIAPI DBIResult DbiSetToBegin(hDBICur hCursor);
DBIAPI DBIResult DbiSetToEnd(hDBICur hCursor);
// Puts the cursor on the crack before the first record whose leading iFields key fields compare
// to the key as asked; keySEARCHEQ answers DBIERR_RECNOTFOUND when there is none.
DBIAPI DBIResult DbiSetToKey(hDBICur hCursor, DBISearchCond eCond, uint16_t iFields,
                             const void* pKeyRec);

DBIAPI DBIResult DbiGetNextRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf);
DBIAPI DBIResult DbiGetPriorRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf);
// One step and its bookmark in one call, what a view asks for on every step: as DbiGetNextRecord
// (bForward) or DbiGetPriorRecord, then, when the step found a record, DbiGetBookMark into
// pBookMark unless it is null.
DBIAPI DBIResult DbiGetAdjacentRecord(hDBICur hCursor, DBIBOOL bForward, DBILockType eLock,
                                      void* pRecBuf, void* pBookMark);
// Reads the current record again from the table (DBIERR_RECDELETED when it is gone).
// dbiWRITELOCK takes the record lock (DBIERR_LOCKED when another cursor holds it).
DBIAPI DBIResult DbiGetRecord(hDBICur hCursor, DBILockType eLock, void* pRecBuf);

// Bookmarks: iBookMarkSize bytes that find a record again. Setting to the bookmark of a record
// that is gone leaves the cursor on the crack where it was.
DBIAPI DBIResult DbiGetBookMark(hDBICur hCursor, void* pBookMark);
DBIAPI DBIResult DbiSetToBookMark(hDBICur hCursor, const void* pBookMark);
// <0, 0, >0 as the first bookmark's record comes before, at or after the second's.
DBIAPI DBIResult DbiCompareBookMarks(hDBICur hCursor, const void* pBookMark1,
                                     const void* pBookMark2, int16_t* piCmp);

DBIAPI DBIResult DbiInitRecord(hDBICur hCursor, void* pRecBuf); // every field blank
DBIAPI DBIResult DbiGetField(hDBICur hCursor, uint16_t iField, const void* pRecBuf, void* pDest,
                             DBIBOOL* pbBlank);
// A null pSrc makes the field blank. Strings are cut to the field's size.
DBIAPI DBIResult DbiPutField(hDBICur hCursor, uint16_t iField, void* pRecBuf, const void* pSrc);

// Each write is one transaction, durable when the call returns DBIERR_NONE.
// After an insert the cursor is on the new record; after a modify, on the modified record (at its
// new key); after a delete, on the crack where the record was.
DBIAPI DBIResult DbiInsertRecord(hDBICur hCursor, DBILockType eLock, const void* pRecBuf);
DBIAPI DBIResult DbiModifyRecord(hDBICur hCursor, const void* pRecBuf, DBIBOOL bFreeLock);
DBIAPI DBIResult DbiDeleteRecord(hDBICur hCursor, void* pRecBuf);
DBIAPI DBIResult DbiRelRecordLock(hDBICur hCursor, DBIBOOL bAll);
// Drops what the cursor holds from earlier reads so that the next read sees the table as it is.
DBIAPI DBIResult DbiForceReread(hDBICur hCursor);
// Records in the cursor's range (a COUNT over the index; not for query cursors).
DBIAPI DBIResult DbiGetRecordCount(hDBICur hCursor, uint32_t* piRecCount);

#ifdef __cplusplus
}
#endif
