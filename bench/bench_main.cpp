// Benchmarks over generated score books. One process measures one book size, our path beside the
// bare SQLite path:
//   quillpar_bench --book=small|large|huge [--dir=DIR] [google benchmark flags]
// The book is generated once into DIR (default: bench-books/<size> beside the binary).
#include "bench/bare.h"
#include "bench/bookgen.h"
#include "bench/handicap.h"
#include "bench/history.h"
#include "bench/posts.h"
#include "bench/views.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string book = "small";
    std::string dir;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--book=", 7) == 0) {
            book = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            dir = argv[i] + 6;
        } else {
            rest.push_back(argv[i]);
        }
    }
    bench::BookSize size;
    if (!bench::bookSize(book, size)) {
        std::fprintf(stderr, "--book must be small, large or huge\n");
        return 2;
    }
    if (dir.empty()) {
        dir = (std::filesystem::path(argv[0]).parent_path() / "bench-books" / book).string();
    }
    std::string error;
    if (!bench::prepareBook(dir, size, error)) {
        std::fprintf(stderr, "cannot prepare the %s book in %s: %s\n", book.c_str(), dir.c_str(),
                     error.c_str());
        return 1;
    }
    // The long history lives in the large books only; on the small one the history benchmark
    // reads the first golfer's few rounds.
    const bool longHistory = size.rounds() >= bench::kLargeBook.rounds();
    if (longHistory && !bench::addLongHistory(dir, size, error)) {
        std::fprintf(stderr, "cannot add the long history to %s: %s\n", dir.c_str(), error.c_str());
        return 1;
    }
    std::printf("book: %s, %lld rounds, %d golfers, %d courses, in %s\n", book.c_str(),
                size.rounds(), size.golfers, size.courses, dir.c_str());
    const std::string absolute = std::filesystem::absolute(dir).string();
    bench::registerBareBenchmarks(absolute, size.golfers);
    bench::registerViewBenchmarks(absolute, size.golfers);
    bench::registerHandicapBenchmarks(absolute, size.golfers);
    bench::registerHistoryBenchmarks(absolute, longHistory ? bench::kLongHistoryGolfer : 1);
    bench::registerPostBenchmarks(absolute); // last: it writes to the book and restores it

    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
