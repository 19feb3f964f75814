// What the engine tells about its own work, for its tests and benchmarks. Not a part of the
// program's interface (store/dbi.h): the loader does not resolve it, and the program never calls
// it.
#pragma once

#include "store/dbi.h"

#ifdef __cplusplus
extern "C" {
#endif

// The round trips the database's storage has made to its server since the database was opened
// (its connection included, and those of the connection that listens for other programs' posts);
// 0 for a directory of table files.
DBIAPI DBIResult QpGetRoundTrips(hDBIDb hDb, uint64_t* piRoundTrips);

#ifdef __cplusplus
}
#endif
