// The layout's generated code names its form parameter after the window's object name, which is
// also the global reference to the window; the generated code is included first so that it does
// not shadow it.
#include "ui_aboutbox.h"

#include "ui/aboutbox.h"

#include "platform/coreservices.h"
#include "platform/host.h"
#include "platform/services.h"
#include "ui/layoutscaling.h"
#include "ui/programpicture.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

TAboutBox* AboutBox = nullptr;

namespace {

// The layout is stored at a design resolution with a design font; on this screen the font is
// scaled to the screen's resolution first, and when the scaled font's text height differs from
// the design text height, every control's place and size and the client size are scaled by the
// ratio of the two text heights.
void scaleLayout(QWidget& form) {
    const int designPpi = form.property("designPixelsPerInch").toInt();
    const int designTextHeight = form.property("designTextHeight").toInt();
    const int designFontHeight = form.property("designFontHeight").toInt();
    const QScreen* screen = form.screen();
    const int screenPpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : designPpi;

    // The design font's stand-in of every window (ui/layoutscaling.h), at the scaled size: the
    // same font as the main window's, whose face is then loaded once.
    const QFont font =
        ui::layoutFont(std::max(1, platform::MulDiv(designFontHeight, screenPpi, designPpi)));
    form.setFont(font);
    const int textHeight = QFontMetrics(font).height();
    if (textHeight == designTextHeight || designTextHeight <= 0) {
        return;
    }
    const auto scale = [&](int value) {
        return platform::MulDiv(value, textHeight, designTextHeight);
    };
    for (QWidget* child : form.findChildren<QWidget*>()) {
        const QRect g = child->geometry();
        child->setGeometry(scale(g.x()), scale(g.y()), scale(g.width()), scale(g.height()));
    }
    form.resize(scale(form.width()), scale(form.height()));
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
    ui_->setupUi(this);
    // A dialog frame: a caption with the close box only, fixed size, on top of every window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Closing the box hides it and never counts as the program's last window closing.
    setAttribute(Qt::WA_QuitOnClose, false);

    ui_->ProgramIcon->setPixmap(QPixmap::fromImage(ui::ProgramBitmap()));
    ui_->Comments->setText(QString::fromUtf8(ui::kProductWebAddress));
    ui_->Comments->installEventFilter(this);
    connect(ui_->OKButton, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { OKButtonClick(ui_->OKButton); }); });

    scaleLayout(*this);
    setFixedSize(size());

    // Centred on the screen the first time it shows; it is never shown again. The native window
    // is made first so that its frame is counted where the platform knows it already.
    create();
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        const QSize frame = frameGeometry().size();
        move(area.x() + (area.width() - frame.width()) / 2,
             area.y() + (area.height() - frame.height()) / 2);
    }
    show();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::CommentsClick(QObject* /*sender*/) {
    platform::services().ShellExecute(this, nullptr, ui::kProductWebAddress, nullptr, nullptr,
                                      platform::SW_SHOWNORMAL);
}

void TAboutBox::OKButtonClick(QObject* /*sender*/) {
    setResult(QDialog::Accepted);
    close();
}

void TAboutBox::closeEvent(QCloseEvent* event) {
    // The close is always allowed and hides the box; the modal result stays as it was.
    event->accept();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    platform::guarded([&] {
        // There is no cancel button, so Esc does nothing. Enter presses the default button.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    });
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    platform::guarded([&] {
        if (watched != ui_->Comments) {
            return;
        }
        // A click: the left button pressed and released on the label.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            commentsPressed_ = mouse->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const bool click = commentsPressed_ && mouse->button() == Qt::LeftButton &&
                               ui_->Comments->rect().contains(mouse->position().toPoint());
            commentsPressed_ = false;
            if (click) {
                handled = true;
                CommentsClick(ui_->Comments);
            }
        }
    });
    return handled || QDialog::eventFilter(watched, event);
}
