/*
 * Maps a help file to a folder of pages and shows one page in a viewer window. findHelpFolder
 * resolves the folder, searching the given directories in order for a bare name. helpPageFor picks
 * the context's page inside that folder. showHelpPage loads the page into the viewer of the
 * owner's top-level window, making the viewer on first use. Viewers are found again by the object
 * name kViewerName, which closeHelpViewers also matches.
 */
#include "platform/helpviewer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace platform {
namespace {

constexpr const char* kViewerName = "HelpViewer";

// This name must stay equal to the one makeViewer gives the browser, or no browser is found.
QTextBrowser* browserOf(QWidget* viewer) {
    return viewer->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
}

QWidget* makeViewer(QWidget* parent) {
    auto* viewer = new QWidget(parent, Qt::Window);
    viewer->setObjectName(QString::fromLatin1(kViewerName));
    // Closing deletes the viewer, so the next showHelpPage on that window builds a fresh one.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    auto* browser = new QTextBrowser(viewer);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are followed inside the browser rather than handed to the desktop.
    browser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(viewer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    viewer->resize(520, 480);
    // The window's caption follows the page's title.
    QObject::connect(browser, &QTextBrowser::sourceChanged, viewer, [viewer, browser] {
        const QString title = browser->documentTitle();
        viewer->setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
    });
    if (parent == nullptr) {
        // A viewer without an owner must not outlive the application object.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                         [guard = QPointer<QWidget>(viewer)] { delete guard.data(); });
    }
    return viewer;
}

} // namespace

QStringList helpDirectories() {
    const QString programDir = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(programDir + QStringLiteral("/../share/quillpar/help")),
            programDir + QStringLiteral("/share/quillpar/help")};
}

QString findHelpFolder(const QString& file, const QStringList& directories) {
    const QFileInfo info(file);
    if (file.isEmpty()) {
        return {};
    }
    if (info.isAbsolute()) {
        // For example, /opt/help/QUILLPAR.HLP gives /opt/help/QUILLPAR, which only has to be a
        // directory; no index.html is required.
        const QString folder = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
        return QFileInfo(folder).isDir() ? folder : QString();
    }
    // Only the last extension is dropped, then the name is lowercased: QUILLPAR.HLP gives
    // quillpar, which must hold index.html.
    const QString name = info.completeBaseName().toLower();
    for (const QString& directory : directories) {
        const QString folder = directory + QLatin1Char('/') + name;
        if (QFileInfo(folder + QStringLiteral("/index.html")).isFile()) {
            return folder;
        }
    }
    return {};
}

QString helpPageFor(const QString& folder, unsigned long context) {
    // Context 42 gives <folder>/42.html; the fallback index.html is not checked to exist.
    const QString page = folder + QStringLiteral("/%1.html").arg(context);
    return QFileInfo(page).isFile() ? page : folder + QStringLiteral("/index.html");
}

QWidget* showHelpPage(QWidget* owner, const QString& page) {
    QWidget* parent = owner != nullptr ? owner->window() : nullptr;
    QWidget* viewer = nullptr;
    if (parent != nullptr) {
        // The viewer is a direct child of the top-level window, so each window finds only its own.
        viewer = parent->findChild<QWidget*>(QString::fromLatin1(kViewerName),
                                             Qt::FindDirectChildrenOnly);
    }
    if (viewer == nullptr) {
        viewer = makeViewer(parent);
    }
    QTextBrowser* browser = browserOf(viewer);
    // The search path is the page's folder, so relative links and images resolve beside the page.
    browser->setSearchPaths({QFileInfo(page).absolutePath()});
    browser->setSource(QUrl::fromLocalFile(page));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

void closeHelpViewers() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(kViewerName)) {
            widget->close();
        }
    }
}

} // namespace platform
