// The results grid's class for the main window's layout. The data-control layer's grid is used
// when the build has it; until then the layout holds a bare stand-in of the same name that shows
// nothing, so that the window and its other controls work.
#pragma once

#if __has_include("datactl/widgets/dbgrid.h")
#include "datactl/widgets/dbgrid.h"
#define QUILLPAR_HAVE_DBGRID 1
#else
#include "datactl/datasource.h"

#include <QFrame>

namespace datactl {

class TDBGrid : public QFrame {
public:
    explicit TDBGrid(QWidget* parent = nullptr) : QFrame(parent) {
        setFrameShape(QFrame::StyledPanel);
        setFocusPolicy(Qt::StrongFocus);
    }
    void SetDataSource(TDataSource* source) { source_ = source; }
    TDataSource* DataSource() const { return source_; }

private:
    TDataSource* source_ = nullptr;
};

} // namespace datactl
#define QUILLPAR_HAVE_DBGRID 0
#endif
