// The help viewer: where a help file's pages are found, which page a context shows, and the
// viewer window that shows it.
#include "platform/helpviewer.h"
#include "platform/services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWidget>

namespace {

// Writes a page whose title and body are both `title`, so tests can check the window title and the
// text shown. A failed ASSERT returns only from this helper, not from the calling test.
void writePage(const QString& path, const QString& title) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<html><head><title>%1</title></head><body>%1</body></html>")
                   .arg(title)
                   .toUtf8());
}

// Two help directories; the pages of "quillpar" only in the second.
struct HelpTree {
    // first/ stays empty, so the lookup must go past it to reach second/quillpar. The tree holds
    // only index.html and 101.html.
    HelpTree() {
        QDir(dir.path()).mkpath(QStringLiteral("first"));
        QDir(dir.path()).mkpath(QStringLiteral("second/quillpar"));
        writePage(folder() + QStringLiteral("/index.html"), QStringLiteral("Contents"));
        writePage(folder() + QStringLiteral("/101.html"), QStringLiteral("Main window"));
    }
    QString folder() const { return dir.path() + QStringLiteral("/second/quillpar"); }
    QStringList directories() const {
        return {dir.path() + QStringLiteral("/first"), dir.path() + QStringLiteral("/second")};
    }
    QTemporaryDir dir;
};

// The bare name "QUILLPAR.HLP" is found as the lowercase folder quillpar under second/. A full
// path needs no directories and gives the path without ".HLP". An unknown or empty name gives an
// empty string.
TEST(HelpViewer, FindsTheFolderOfABareOrAbsoluteHelpFile) {
    HelpTree tree;
    EXPECT_EQ(platform::findHelpFolder(QStringLiteral("QUILLPAR.HLP"), tree.directories()),
              tree.folder());
    EXPECT_EQ(platform::findHelpFolder(tree.folder() + QStringLiteral(".HLP"), {}), tree.folder());
    EXPECT_TRUE(
        platform::findHelpFolder(QStringLiteral("OTHER.HLP"), tree.directories()).isEmpty());
    EXPECT_TRUE(platform::findHelpFolder(QString(), tree.directories()).isEmpty());
}

// There is no 999.html, so context 999 falls back to index.html, while 101 has its own page.
TEST(HelpViewer, AContextWithoutAPageShowsTheContents) {
    HelpTree tree;
    EXPECT_EQ(platform::helpPageFor(tree.folder(), 101), tree.folder() + "/101.html");
    EXPECT_EQ(platform::helpPageFor(tree.folder(), 999), tree.folder() + "/index.html");
}

// Widgets need a QApplication, so one is built here. The viewer is asked for from the child but is
// parented to the owner above it.
TEST(HelpViewer, OneViewerPerWindowShowsThePageAndGoesWithTheWindow) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    HelpTree tree;
    auto owner = std::make_unique<QWidget>();
    auto* child = new QWidget(owner.get());

    QWidget* viewer = platform::showHelpPage(child, tree.folder() + "/101.html");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->parentWidget(), owner.get());
    EXPECT_EQ(viewer->windowTitle(), "Main window");
    // Asking again from the owner gives back the same viewer, which now shows the contents page
    // and takes that page's title.
    EXPECT_EQ(platform::showHelpPage(owner.get(), tree.folder() + "/index.html"), viewer);
    EXPECT_EQ(viewer->windowTitle(), "Contents");
    EXPECT_TRUE(viewer->findChild<QTextBrowser*>()->toPlainText().contains("Contents"));

    // The real services: a missing help file shows nothing and answers false; HELP_QUIT closes.
    platform::DesktopServices services;
    EXPECT_FALSE(services.WinHelp(owner.get(), "NOSUCHFILE.HLP", platform::HELP_CONTEXT, 101));
    EXPECT_TRUE(services.WinHelp(owner.get(), nullptr, platform::HELP_QUIT, 0));
    // The close completes only when deferred deletions are delivered, so they are flushed before
    // searching the owner for a child named HelpViewer.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner->findChild<QWidget*>(QStringLiteral("HelpViewer")), nullptr);
}

// The pages the build puts beside the program: every page linked from another one exists.
TEST(HelpViewer, BuiltHelpPagesAreCompleteAndLinked) {
    // QUILLPAR_BUILD_HELP_DIR must expand to a string literal, since it is joined to "/quillpar"
    // by literal concatenation.
    const QString folder = QStringLiteral(QUILLPAR_BUILD_HELP_DIR "/quillpar");
    for (const char* page : {"index", "101", "102", "rounds", "keys", "handicap"}) {
        QFile file(folder + QStringLiteral("/%1.html").arg(QLatin1String(page)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page;
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains("<title>")) << page;
        static const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
        // Every href value is checked as a file name relative to the folder, page by page.
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + target))
                << page << " -> " << target.toStdString();
        }
    }
}

} // namespace
