// The data-aware edit box over the course view: what it shows with and without the focus, the
// keys that start editing, the typing filter, Esc, and writing (or refusing) the typed text when
// the focus leaves.
#include "datactl/widgets/dbedit.h"
#include "tests/datactl/widgets/widgettest.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace datactl;
using namespace widgettest;

namespace {

class EditBox : public WidgetTest {
protected:
    EditBox() {
        // Each COURSE row is id, name, rating and a last integer column; the tests below expect
        // the first row's rating to show as "72.3" and the second's as "70".
        world.insert("COURSE",
                     {{i32(1), FieldValue(QStringLiteral("Old Links")), Bcd{723000}, i32(113)},
                      {i32(2), FieldValue(QStringLiteral("Pines")), Bcd{700000}, i32(120)}});
        views.Open();
        name = make("name", 10);
        rating = make("rating", 40);
        // A plain line edit outside the data controls, used wherever a test needs the focus to
        // leave a box.
        other = new QLineEdit(window.get());
        other->move(10, 70);
        window.show();
    }
    // Binds a new box to DataSource1 and the named field, at height y; the source is set before
    // the field name.
    TDBEdit* make(const char* field, int y) {
        auto* box = new TDBEdit(window.get()); // owned by the window
        box->setGeometry(10, y, 200, 24);
        box->SetDataSource(&views.DataSource1);
        box->SetDataField(QString::fromLatin1(field));
        return box;
    }
    TTable& courses() { return views.Table1; }
    TField& field(const char* fieldName) {
        return courses().FieldByName(QString::fromLatin1(fieldName));
    }

    MainViews views;
    Window window;
    TDBEdit* name = nullptr;
    TDBEdit* rating = nullptr;
    QLineEdit* other = nullptr;
};

// Without the focus the rating is right-aligned and the name left-aligned; with the focus the
// rating turns left-aligned. MaxLength and QLineEdit's maxLength agree at 128 for the name box,
// while the rating box reports 0.
TEST_F(EditBox, ShowsTheDisplayTextAlignedWithoutTheFocusAndTheEditTextWithIt) {
    EXPECT_EQ(rating->text(), "72.3");
    EXPECT_EQ(rating->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(name->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    rating->setFocus();
    EXPECT_EQ(rating->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(name->MaxLength(), 128);
    EXPECT_EQ(name->maxLength(), 128);
    EXPECT_EQ(rating->MaxLength(), 0);
    // A move of the record refreshes both boxes from the new row.
    courses().Next();
    EXPECT_EQ(name->text(), "Pines");
    EXPECT_EQ(rating->text(), "70");
}

// A focused box stays read-only while the dataset browses, so caret keys change nothing; only a
// typed character puts the dataset into dsEdit and unlocks the box. The field keeps its old value
// until the focus leaves or a Post.
TEST_F(EditBox, IsReadOnlyUntilTypingStartsTheEdit) {
    name->setFocus();
    EXPECT_TRUE(name->isReadOnly());
    QTest::keyClick(name, Qt::Key_End);
    EXPECT_EQ(courses().State(), TDataSetState::dsBrowse); // a move of the caret edits nothing
    QTest::keyClicks(name, "s");
    EXPECT_EQ(courses().State(), TDataSetState::dsEdit);
    EXPECT_FALSE(name->isReadOnly());
    EXPECT_EQ(name->text(), "Old Linkss");
    EXPECT_EQ(field("name").AsString(), "Old Links"); // not written yet
}

// Paste, Cut, Delete and Backspace each count as a change and start the edit; Cancel before each
// case puts the dataset back in dsBrowse, so every case starts from browsing.
TEST_F(EditBox, ChangeKeysStartTheEditToo) {
    struct Case {
        const char* name;
        QKeySequence::StandardKey key;
    };
    for (const Case& c : {Case{"paste", QKeySequence::Paste}, Case{"cut", QKeySequence::Cut},
                          Case{"delete", QKeySequence::Delete}}) {
        SCOPED_TRACE(c.name);
        courses().Cancel();
        name->setFocus();
        name->selectAll();
        QTest::keySequence(name, QKeySequence(c.key));
        EXPECT_EQ(courses().State(), TDataSetState::dsEdit);
    }
    courses().Cancel();
    // The focus is still on the name box from the loop, so Backspace reaches it without a new
    // setFocus.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(courses().State(), TDataSetState::dsEdit);
}

TEST_F(EditBox, ARefusedCharacterBeepsAndIsNotInserted) {
    rating->setFocus();
    rating->selectAll();
    // The rating filter lets the digits through and refuses 'a' and ',', one beep each: "7a1,"
    // leaves "71" and two beeps.
    QTest::keyClicks(rating, "7a1,");
    EXPECT_EQ(rating->text(), "71");
    EXPECT_EQ(beeps(), 2);
}

TEST_F(EditBox, LeavingWritesTheTypedTextWithoutAPost) {
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Dunes");
    other->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), other);
    EXPECT_EQ(field("name").AsString(), "Dunes");
    EXPECT_EQ(courses().State(), TDataSetState::dsEdit);
    EXPECT_TRUE(errors().empty());
}

// A paste goes past the typing filter, so "72,3" lands in the box; it is checked only when the
// focus tries to leave. The refusal reports one error, keeps the focus, selects the text and
// leaves the field at 72.3.
TEST_F(EditBox, ARefusedPastedTextKeepsTheFocusSelectedAndTheValue) {
    rating->setFocus();
    rating->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("72,3"));
    QTest::keySequence(rating, QKeySequence(QKeySequence::Paste));
    EXPECT_EQ(rating->text(), "72,3");
    other->setFocus();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "'72,3' is not a valid floating point value for field 'rating'");
    EXPECT_EQ(QApplication::focusWidget(), rating);
    EXPECT_EQ(rating->selectedText(), "72,3");
    EXPECT_EQ(field("rating").AsFloat(), 72.3);

    // Esc brings the value back; then the focus may go.
    QTest::keyClick(rating, Qt::Key_Escape);
    // After Esc the text is valid again, so the focus can leave and no second error is reported.
    EXPECT_EQ(rating->text(), "72.3");
    other->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), other);
    EXPECT_EQ(errors().size(), 1u);
}

// Esc puts back the field's text and selects it; the later Post then writes that restored text, so
// the field keeps "Old Links".
TEST_F(EditBox, EscThrowsAwayTheTypedTextAndSelectsIt) {
    name->setFocus();
    QTest::keyClicks(name, "xyz");
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(name->text(), "Old Links");
    EXPECT_EQ(name->selectedText(), "Old Links");
    other->setFocus();
    courses().Post();
    EXPECT_EQ(field("name").AsString(), "Old Links");
}

// A Post while the box still holds the focus takes the box's typed text first, then returns the
// dataset to dsBrowse.
TEST_F(EditBox, APostWritesTheTextOfTheFocusedBox) {
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Dunes");
    courses().Post();
    EXPECT_EQ(field("name").AsString(), "Dunes");
    EXPECT_EQ(courses().State(), TDataSetState::dsBrowse);
}

// The read-only flag is set while the table is closed; after reopening, typing neither changes the
// text nor leaves dsBrowse.
TEST_F(EditBox, AReadOnlyDatasetTakesNoTyping) {
    courses().Close();
    courses().SetReadOnly(true);
    courses().Open();
    name->setFocus();
    QTest::keyClicks(name, "x");
    EXPECT_EQ(name->text(), "Old Links");
    EXPECT_EQ(courses().State(), TDataSetState::dsBrowse);
}

} // namespace
