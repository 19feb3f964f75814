/*
 * Parses the book tool's command line and runs a single command. runTool reads the command word,
 * splits the remaining arguments into positionals and the options that command allows, and calls
 * the matching command function. A failure surfaces as an exception, which runTool turns into a
 * message on err and an exit status, adding the usage text when a BookError asks for it.
 */
#include "tools/cli.h"

#include "tools/commands.h"
#include "tools/errors.h"

#include <algorithm>

namespace booktool {

const char* usage() {
    return "Usage:\n"
           "  quillpar-book copy SOURCE TARGET [--replace]\n"
           "  quillpar-book alias NAME paradox DIRECTORY\n"
           "  quillpar-book alias NAME postgres CONNECTION-STRING\n"
           "  quillpar-book export BOOK DIRECTORY\n"
           "  quillpar-book import BOOK DIRECTORY [--dry-run]\n"
           "A book (SOURCE, TARGET, BOOK) is an alias name, a directory of table files, or\n"
           "postgres: followed by a PostgreSQL connection string (postgres:service=club).\n"
           "copy copies the golfers, courses and rounds into a book that has none, or replaces\n"
           "them with --replace, in one transaction, checked by row counts and checksum.\n"
           "export writes golfers.csv, courses.csv and rounds.csv; import adds their rows to the\n"
           "book, all or none; --dry-run checks them and says what would be added.\n"
           "Exit status: 0 done, 1 failed (nothing written), 2 wrong command line.\n";
}

namespace {

struct CommandLine {
    std::vector<std::string> positional;
    std::vector<std::string> options;
};

// Splits the arguments after the command, allowing only `allowed` options.
CommandLine split(const std::string& command, const std::vector<std::string>& args,
                  const std::vector<std::string>& allowed, std::size_t positionals,
                  const char* form) {
    CommandLine line;
    // Starts at 1 because args[0] is the command; anything beginning with "--" is taken as an
    // option, so a positional cannot start with "--", and options may appear anywhere among the
    // positionals.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.starts_with("--")) {
            if (std::find(allowed.begin(), allowed.end(), arg) == allowed.end()) {
                badUsage("unknown option " + arg + " for " + command);
            }
            line.options.push_back(arg);
        } else {
            line.positional.push_back(arg);
        }
    }
    // The count must be exact: "copy a" and "copy a b c" are both refused with the command's form.
    if (line.positional.size() != positionals) {
        badUsage(command + " takes " + form);
    }
    return line;
}

bool has(const CommandLine& line, const char* option) {
    return std::find(line.options.begin(), line.options.end(), option) != line.options.end();
}

} // namespace

int runTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    // Progress is created outside the try so that both handlers can finish it before printing the
    // error.
    Progress progress(err);
    try {
        if (args.empty()) {
            badUsage("no command given");
        }
        const std::string& command = args[0];
        // Help goes to out and succeeds, whereas the usage shown after a bad command line goes to
        // err.
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(usage(), out);
            return kExitOk;
        }
        if (command == "copy") {
            const CommandLine line =
                split(command, args, {"--replace"}, 2, "SOURCE TARGET [--replace]");
            copyBook(line.positional[0], line.positional[1], has(line, "--replace"), progress, out);
        } else if (command == "alias") {
            const CommandLine line = split(command, args, {}, 3,
                                           "NAME paradox DIRECTORY or NAME postgres "
                                           "CONNECTION-STRING");
            registerAlias(line.positional[0], line.positional[1], line.positional[2], out);
        } else if (command == "export") {
            const CommandLine line = split(command, args, {}, 2, "BOOK DIRECTORY");
            exportBook(line.positional[0], line.positional[1], progress, out);
        } else if (command == "import") {
            const CommandLine line =
                split(command, args, {"--dry-run"}, 2, "BOOK DIRECTORY [--dry-run]");
            importBook(line.positional[0], line.positional[1], has(line, "--dry-run"), progress,
                       out, err);
        } else {
            badUsage("unknown command " + command);
        }
        return kExitOk;
    } catch (const BookError& error) {
        progress.finish();
        std::fprintf(err, "quillpar-book: %s\n", error.what());
        if (error.showUsage()) {
            std::fputs(usage(), err);
        }
        return error.status();
    } catch (const std::exception& error) {
        progress.finish();
        std::fprintf(err, "quillpar-book: %s\n", error.what());
        return kExitFailed;
    }
}

} // namespace booktool
