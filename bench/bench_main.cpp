// Benchmarks over generated score books. One process measures one book size, our path beside the
// bare SQLite path:
//   quillpar_bench --book=small|large|huge [--dir=DIR] [--posts=N] [--post-runs=N]
//                  [google benchmark flags]
// The book is generated once into DIR (default: bench-books/<size> beside the binary). The durable
// post posts N rows per run on each side (default 1000) in N runs (default 5).
#include "bench/bare.h"
#include "bench/bookgen.h"
#include "bench/handicap.h"
#include "bench/history.h"
#include "bench/posts.h"
#include "bench/views.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string book = "small";
    std::string dir;
    int posts = 1000;
    int postRuns = 5;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--book=", 7) == 0) {
            book = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            dir = argv[i] + 6;
        } else if (std::strncmp(argv[i], "--posts=", 8) == 0) {
            posts = std::max(1, std::atoi(argv[i] + 8));
        } else if (std::strncmp(argv[i], "--post-runs=", 12) == 0) {
            postRuns = std::max(1, std::atoi(argv[i] + 12));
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
    // Last: it writes to the book and restores it.
    bench::registerPostBenchmarks(absolute, posts, postRuns);

    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
