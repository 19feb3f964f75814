// The program's help viewer: a small window of its own that shows the help pages, one HTML page
// per help context, with links between them. A help "file" such as "QUILLPAR.HLP" names a folder
// of pages ("quillpar") in the program's data directory: ../share/quillpar/help/quillpar beside
// an installed program, share/quillpar/help/quillpar beside the program in the build tree.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// The places where help folders are looked for, first match wins.
QStringList helpDirectories();

// The folder of pages for a help file: an absolute name is taken as it is (without its
// extension), a bare name is looked for in helpDirectories(). Empty when there is none.
QString findHelpFolder(const QString& file, const QStringList& directories = helpDirectories());

// The page of a context number in a help folder: "<context>.html", or the contents page
// "index.html" when the context has no page of its own.
QString helpPageFor(const QString& folder, unsigned long context);

// Shows `page` in the help viewer window of `owner`'s window (one viewer per window, made on
// first use and owned by that window; with no owner, a viewer of its own that goes when the
// application's loop ends). Returns the viewer.
QWidget* showHelpPage(QWidget* owner, const QString& page);

// Closes every help viewer window.
void closeHelpViewers();

} // namespace platform
