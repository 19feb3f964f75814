// Another program editing a golfer, for the two-program test of the views: with the test's
// environment (its configuration home names the QUILLPAR alias) it opens the main window's views
// and, through the golfer view:
//   edits golfer 1 (the first), naming it "edited elsewhere"   and says "editing"
//   waits for the file <dir>/post, then posts                  and says "posted"
//   waits for the file <dir>/relock, edits golfer 1 again      and says "editing again"
// and then stays in that edit until it is killed. Lines go to standard output unbuffered; an
// error of the framework ends the process with status 4 and the message on standard error.
#include "datactl/exceptions.h"
#include "ui/views.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(const char* line) {
    const std::string text = std::string(line) + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(5);
    }
}

void waitForFile(const std::string& file) {
    struct stat info {};
    while (::stat(file.c_str(), &info) != 0) {
        usleep(2000);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string dir = argv[1];
    try {
        ui::MainViews views;
        views.Open();
        datactl::TTable& golfers = views.Table2;
        golfers.First();
        golfers.Edit();
        golfers.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("edited elsewhere"));
        say("editing");

        waitForFile(dir + "/post");
        golfers.Post();
        say("posted");

        waitForFile(dir + "/relock");
        golfers.First();
        golfers.Edit();
        say("editing again");
        for (;;) {
            pause();
        }
    } catch (const datactl::Exception& error) {
        std::fprintf(stderr, "%s\n", error.message().toStdString().c_str());
        return 4;
    }
}
