// Writes the program's icons for the desktop: hicolor/<n>x<n>/apps/quillpar.png under the
// directory given, at the usual sizes. Run by the build; the files are installed from there.
#include "ui/programpicture.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(side);
        if (!QDir().mkpath(dir) ||
            !ui::ProgramIcon(side).save(dir + QStringLiteral("/quillpar.png"), "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon under %s\n", side, side, argv[1]);
            return 1;
        }
    }
    return 0;
}
