// Printing a window: the fit rule, the dialog-then-print order, one page per job with the
// printer's copy count (one page per copy where the destination makes no copies), the window
// image, a failing step, and a real print to a PDF file read back as a picture.
#include "platform/qtprinter.h"
#include "tests/support/tempenv.h"
#include "tests/ui/uitestsupport.h"
#include "ui/printing.h"

#include <gtest/gtest.h>

#include <QAbstractPrintDialog>
#include <QDir>
#include <QImage>
#include <QPrintDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

using uitest::UiHarness;

const QColor kWindowColour(0, 0, 255);
const QColor kChildColour(255, 0, 0);
const QColor kHiddenColour(0, 255, 0);

// A window of one colour with a visible child (another colour) in its top-left quarter and a
// hidden child (a third colour) in its bottom-right quarter, as the inactive page of a page
// control would be.
class ColouredWindow {
public:
    explicit ColouredWindow(QSize size) {
        paint(window_, kWindowColour);
        visibleChild_ = new QWidget(&window_);
        paint(*visibleChild_, kChildColour);
        hiddenChild_ = new QWidget(&window_);
        paint(*hiddenChild_, kHiddenColour);
        hiddenChild_->hide();
        resize(size);
    }
    void resize(QSize size) {
        window_.resize(size);
        visibleChild_->setGeometry(0, 0, size.width() / 2, size.height() / 2);
        hiddenChild_->setGeometry(size.width() / 2, size.height() / 2, size.width() / 2,
                                  size.height() / 2);
    }
    QWidget& window() { return window_; }

private:
    static void paint(QWidget& widget, const QColor& colour) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, colour);
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
    }

    QWidget window_;
    QWidget* visibleChild_ = nullptr;
    QWidget* hiddenChild_ = nullptr;
};

struct FitCase {
    const char* name;
    QSize picture;
    QSize page;
    QSize expected;
};

void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.name;
}

class FitToPage : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToPage, KeepsProportionsAndFillsHeightOrWidth) {
    const FitCase& c = GetParam();
    EXPECT_EQ(ui::FitToPage(c.picture, c.page), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitToPage,
    ::testing::Values(
        // 417 x 6600 / 542 = 5077.86 -> 5078, not below 4800: the width rule.
        FitCase{"PortraitPageFillsTheWidth", {417, 542}, {4800, 6600}, {4800, 6239}},
        // 417 x 4800 / 542 = 3693.1 -> 3693, below 6600: the height rule.
        FitCase{"LandscapePageFillsTheHeight", {417, 542}, {6600, 4800}, {3693, 4800}},
        // The height rule's width rounds to exactly the page width: the width rule applies and
        // its own rounding gives the height (3 x 10 / 7 = 4.29 -> 4; 7 x 4 / 3 = 9.33 -> 9).
        FitCase{"BothMatchTakesTheWidthRule", {3, 7}, {4, 10}, {4, 9}},
        FitCase{"SameProportionsFillThePage", {400, 300}, {4000, 3000}, {4000, 3000}},
        // A window without area cannot be scaled; nothing is drawn rather than a negative size.
        FitCase{"NoHeightGivesNothing", {417, 0}, {4800, 6600}, {0, 0}},
        FitCase{"NoWidthGivesNothing", {0, 542}, {4800, 6600}, {0, 0}},
        FitCase{"NoPageGivesNothing", {417, 542}, {0, 0}, {0, 0}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct PageCase {
    const char* name;
    QSize page;
    QRect target;
};

void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

class PrintWindowOnPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(PrintWindowOnPage, OneJobOnePageWithTheImageAtTheTopLeft) {
    // GIVEN a 417 x 542 window and a page of the case's printable size
    UiHarness h;
    ColouredWindow window({417, 542});
    h.printer().setPageSize(GetParam().page);
    h.printer().answerNextDialog({true, 1});

    // WHEN the print command runs and the dialog is confirmed
    ui::PrintWithDialog(window.window(), h.printer());

    // THEN one ended job with one image, stretched to the fitted rectangle at (0, 0)
    ASSERT_EQ(h.printer().dialogOwners().size(), 1u);
    EXPECT_EQ(h.printer().dialogOwners().front().data(), &window.window());
    ASSERT_EQ(h.printer().jobs().size(), 1u);
    const auto& job = h.printer().jobs().front();
    EXPECT_TRUE(job.ended);
    EXPECT_EQ(job.documentName, QStringLiteral("Quillpar"));
    ASSERT_EQ(job.draws.size(), 1u);
    EXPECT_EQ(job.draws.front().target, GetParam().target);
    EXPECT_EQ(job.draws.front().image.size(), QSize(417, 542));
    EXPECT_FALSE(h.printer().Printing());
}

INSTANTIATE_TEST_SUITE_P(Pages, PrintWindowOnPage,
                         ::testing::Values(PageCase{"Portrait", {4800, 6600}, {0, 0, 4800, 6239}},
                                           PageCase{"Landscape", {6600, 4800}, {0, 0, 3693, 4800}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PrintWindow, CancelledDialogPrintsNothing) {
    UiHarness h;
    ColouredWindow window({417, 542});
    h.printer().answerNextDialog({false, 3});

    ui::PrintWithDialog(window.window(), h.printer());

    EXPECT_EQ(h.printer().dialogOwners().size(), 1u);
    EXPECT_TRUE(h.printer().jobs().empty());
    EXPECT_EQ(h.printer().Copies(), 1) << "a cancelled dialog changes no setting";
}

TEST(PrintWindow, ThreeCopiesSendOnePageWithTheCopyCount) {
    UiHarness h;
    ColouredWindow window({417, 542});
    h.printer().answerNextDialog({true, 3});

    ui::PrintWithDialog(window.window(), h.printer());

    ASSERT_EQ(h.printer().jobs().size(), 1u);
    EXPECT_EQ(h.printer().jobs().front().copies, 3);
    EXPECT_EQ(h.printer().jobs().front().draws.size(), 1u);

    // The next print keeps the printer's settings (the copies among them).
    h.printer().answerNextDialog({true, 3});
    ui::PrintWithDialog(window.window(), h.printer());
    ASSERT_EQ(h.printer().jobs().size(), 2u);
    EXPECT_EQ(h.printer().jobs().back().copies, 3);
}

// A PDF file ignores the copy count: the page itself is sent once per copy.
TEST(PrintWindow, ADestinationWithoutCopiesGetsThePageOncePerCopy) {
    struct Case {
        const char* name;
        bool makesCopies;
        int copies;
        int pages;
    };
    const Case cases[] = {{"a printer makes three copies of one page", true, 3, 1},
                          {"a PDF file gets three pages for three copies", false, 3, 3},
                          {"a PDF file gets one page for one copy", false, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness h;
        ColouredWindow window({417, 542});
        h.printer().setMakesCopies(c.makesCopies);
        h.printer().answerNextDialog({true, c.copies});

        ui::PrintWithDialog(window.window(), h.printer());

        ASSERT_EQ(h.printer().jobs().size(), 1u);
        const auto& job = h.printer().jobs().front();
        EXPECT_EQ(job.pages, c.pages);
        ASSERT_EQ(job.draws.size(), static_cast<std::size_t>(c.pages));
        for (int page = 1; page <= c.pages; ++page) {
            const auto& draw = job.draws[static_cast<std::size_t>(page - 1)];
            EXPECT_EQ(draw.page, page);
            EXPECT_EQ(draw.target, job.draws.front().target);
            EXPECT_EQ(draw.image, job.draws.front().image);
        }
        EXPECT_TRUE(job.ended);
    }
}

TEST(PrintWindow, ImageAfterAResizeHasTheNewProportions) {
    UiHarness h;
    ColouredWindow window({417, 542});
    h.printer().setPageSize({4800, 6600});
    ui::PrintWindow(window.window(), h.printer());

    window.resize({800, 400});
    ui::PrintWindow(window.window(), h.printer());

    ASSERT_EQ(h.printer().jobs().size(), 2u);
    const auto& wide = h.printer().jobs().back().draws.at(0);
    EXPECT_EQ(wide.image.size(), QSize(800, 400));
    EXPECT_EQ(wide.target, QRect(0, 0, 4800, 2400));
}

TEST(WindowImage, PaintsTheWindowAndItsVisibleChildrenOnly) {
    UiHarness h;
    ColouredWindow window({200, 100});
    // Another window over it on the screen must not show in the image.
    QWidget overlapping;
    overlapping.setGeometry(window.window().geometry());
    window.window().show();
    overlapping.show();
    overlapping.raise();

    const QImage image = ui::WindowImage(window.window());

    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(image.pixelColor(10, 10), kChildColour);   // visible child, top left
    EXPECT_EQ(image.pixelColor(190, 10), kWindowColour); // the window itself
    EXPECT_EQ(image.pixelColor(150, 75), kWindowColour); // under the hidden child
}

TEST(PrintWindow, AFailingStepStillEndsTheJobAndTheFailureTravelsOn) {
    UiHarness h;
    ColouredWindow window({417, 542});
    h.printer().failNextDraw("the device is gone");

    EXPECT_THROW(ui::PrintWindow(window.window(), h.printer()), std::runtime_error);

    ASSERT_EQ(h.printer().jobs().size(), 1u);
    EXPECT_TRUE(h.printer().jobs().front().ended);
    EXPECT_FALSE(h.printer().Printing());
    // The printer takes the next job.
    ui::PrintWindow(window.window(), h.printer());
    EXPECT_EQ(h.printer().jobs().size(), 2u);
}

TEST(QtPrinter, DialogOffersPrinterPdfFilePaperAndCopiesOnly) {
    UiHarness h;
    platform::QtPrinter printer;
    QWidget owner;

    const std::unique_ptr<QPrintDialog> dialog = printer.makeDialog(&owner);

    EXPECT_EQ(dialog->printer(), &printer.device()) << "the dialog edits the kept printer";
    EXPECT_EQ(dialog->parentWidget(), &owner);
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintShowPageSize));
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintPageRange));
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintCollateCopies));
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintCurrentPage));
    EXPECT_EQ(dialog->printRange(), QAbstractPrintDialog::AllPages);
    EXPECT_FALSE(printer.device().collateCopies());

    // As the user sees it: Qt's dialog brings its page range back for the print server to apply
    // when it is shown; no control of the shown dialog offers a range, a page set, the current
    // page or the selection.
    dialog->show();
    const auto offered = [&](const char* name) {
        const auto* control = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr || !control->isEnabled()) {
            return false;
        }
        for (const QWidget* w = control; w != dialog.get(); w = w->parentWidget()) {
            if (w->isHidden() && w->objectName() != QLatin1String("QPrintSettingsOutput")) {
                return false;
            }
        }
        return true;
    };
    for (const char* name :
         {"printRange", "pagesRadioButton", "pageSetCombo", "printCurrentPage", "printSelection"}) {
        EXPECT_FALSE(offered(name)) << name;
    }
    EXPECT_TRUE(offered("copies"));
    dialog->hide();
}

TEST(QtPrinter, ASecondJobWhileOneRunsIsRefused) {
    UiHarness h;
    testsupport::TempEnv env;
    platform::QtPrinter printer;
    printer.device().setOutputFormat(QPrinter::PdfFormat);
    printer.device().setOutputFileName(QString::fromStdString(env.workDir() + "/busy.pdf"));
    printer.BeginDoc();
    try {
        printer.BeginDoc();
        ADD_FAILURE() << "a second job began";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Printing in progress");
    }
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
}

// Runs `program` with `arguments`; its standard output, or nullopt when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The smallest rectangle holding every pixel close to `colour`.
QRect boundsOf(const QImage& image, const QColor& colour) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 &&
                std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

TEST(QtPrinter, PrintsTheWindowToAPdfFileAtTheTopLeftOfThePrintableArea) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        << "pdftoppm (poppler-utils) is needed: scripts/install-deps.sh installs it";
    UiHarness h;
    testsupport::TempEnv env;
    const QString pdf = QString::fromStdString(env.workDir() + "/window.pdf");

    // GIVEN Qt's printer writing A4 portrait to a PDF file, 10 mm margins, three copies
    platform::QtPrinter printer;
    QPrinter& device = printer.device();
    device.setOutputFormat(QPrinter::PdfFormat);
    device.setOutputFileName(pdf);
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    device.setCopyCount(3);
    ColouredWindow window({417, 542});

    // WHEN the window is printed
    ui::PrintWindow(window.window(), printer);

    // THEN the file has the page three times, since a file makes no copies of its own...
    EXPECT_FALSE(printer.MakesCopies());
    const auto info = run(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->contains("Pages:           3")) << info->toStdString();

    // ...and the first page's picture, read back at 72 dots per inch (one dot per point), sits at
    // the margins' corner and has the fitted size: the page's printable width, the window's
    // proportions.
    const QString prefix = QString::fromStdString(env.workDir() + "/page");
    ASSERT_TRUE(run(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                     QStringLiteral("-singlefile"), pdf, prefix})
                    .has_value());
    const QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(595, 842)); // A4 in points

    const QSize fitted = ui::FitToPage({417, 542}, printer.PageSize());
    const double pointsPerPixel = 72.0 / device.resolution();
    const double marginPoints = 10 / 25.4 * 72;
    const QRect picture = boundsOf(page, kWindowColour) | boundsOf(page, kChildColour);
    EXPECT_NEAR(picture.left(), marginPoints, 1.5);
    EXPECT_NEAR(picture.top(), marginPoints, 1.5);
    EXPECT_NEAR(picture.width(), fitted.width() * pointsPerPixel, 2);
    EXPECT_NEAR(picture.height(), fitted.height() * pointsPerPixel, 2);
    EXPECT_EQ(fitted.width(), printer.PageSize().width()) << "a tall window fills the width";
    // The visible child (208 x 271 of the window's 417 x 542) sits at the picture's corner, its
    // edge against the window's colour blurred by a pixel or two; the hidden child is not printed.
    const QRect child = boundsOf(page, kChildColour);
    EXPECT_NEAR(child.width(), picture.width() * 208.0 / 417, 3);
    EXPECT_NEAR(child.height(), picture.height() * 271.0 / 542, 3);
    EXPECT_EQ(child.topLeft(), picture.topLeft());
    EXPECT_TRUE(boundsOf(page, kHiddenColour).isEmpty());

    // The last copy is the same picture at the same place.
    const QString last = QString::fromStdString(env.workDir() + "/last");
    ASSERT_TRUE(run(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                     QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("-l"),
                     QStringLiteral("3"), QStringLiteral("-singlefile"), pdf, last})
                    .has_value());
    const QImage lastPage(last + QStringLiteral(".png"));
    EXPECT_EQ(boundsOf(lastPage, kWindowColour) | boundsOf(lastPage, kChildColour), picture);
}

} // namespace
