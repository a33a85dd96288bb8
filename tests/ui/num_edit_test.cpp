#include <gtest/gtest.h>

#include <QTest>

#include "ui/widgets/num_edit.h"

namespace {

struct NumFixture : ::testing::Test {
    QWidget parent;
    CNumEdit* edit = new CNumEdit(&parent);
    CNumSpinCtrl* spin = new CNumSpinCtrl(&parent);

    void Attach(float lo, float hi, float value) {
        spin->SetBuddy(edit);
        spin->SetRange(lo, hi);
        spin->SetValue(value);
    }
};

TEST_F(NumFixture, ValidateFlags) {
    edit->SetRange(128, 1500);
    struct Case {
        const char* text;
        int flags;
    };
    const Case cases[] = {
        {"450KBPS", 0},  {"450", 0},    {"450 KBPS", 0}, {"1500KBPS", 0}, {"127KBPS", CNumEdit::kOutOfRange},
        {"2000", CNumEdit::kOutOfRange}, {"", CNumEdit::kNotANumber},      {"KBPS", CNumEdit::kNotANumber},
        {"45x0", CNumEdit::kNotANumber}, {"450KBPS0", CNumEdit::kNotANumber}, {"abc", CNumEdit::kNotANumber},
        {"300.5KBPS", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(edit->Validate(QString::fromLatin1(c.text)), c.flags) << c.text;
}

TEST_F(NumFixture, DisplayFormatKeepsTheMostDecimalsSeen) {
    EXPECT_TRUE(edit->SetValue(450));
    EXPECT_EQ(edit->text(), "450KBPS");
    EXPECT_TRUE(edit->SetValue(2.5f));
    EXPECT_EQ(edit->text(), "2.5KBPS");
    EXPECT_TRUE(edit->SetValue(3));
    EXPECT_EQ(edit->text(), "3.0KBPS");
    EXPECT_EQ(edit->Decimals(), 1);
}

TEST_F(NumFixture, SetValueOutsideTheRangeChangesNothing) {
    Attach(128, 1500, 450);
    EXPECT_FALSE(edit->SetValue(2000));
    EXPECT_EQ(edit->text(), "450KBPS");
    EXPECT_FLOAT_EQ(edit->GetValue(), 450);
}

// A keystroke that would make the text invalid or out of range is undone
// and the text selected; a valid one is kept.
TEST_F(NumFixture, TypingCases) {
    struct Case {
        int cursor;        // caret position before typing, -1 = all selected
        const char* keys;  // typed one by one
        const char* text;  // the field afterwards
    };
    const Case cases[] = {
        {-1, "2000", "450KBPS"},  // every key refused: 2, 20, ... are out of range or refused
        {3, "0", "450KBPS"},      // 4500 is out of range
        {7, "0", "450KBPS"},      // something after the suffix
        {0, "x", "450KBPS"},      // not a number
        {3, " ", "450KBPS"},      // a blank is swallowed
        {1, "\b", "450KBPS"},     // "50" is out of range
    };
    for (const Case& c : cases) {
        Attach(128, 1500, 450);
        edit->setFocus();
        if (c.cursor < 0)
            edit->selectAll();
        else
            edit->setCursorPosition(c.cursor);
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\b')
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClick(edit, *k);
        }
        EXPECT_EQ(edit->text().toStdString(), c.text) << "keys '" << c.keys << "' at " << c.cursor;
    }
    // Replacing the first digit with another one is a valid edit.
    Attach(128, 1500, 450);
    edit->setSelection(0, 1);
    QTest::keyClick(edit, '9');
    EXPECT_EQ(edit->text(), "950KBPS");
    EXPECT_FLOAT_EQ(edit->GetValue(), 950);
    // A refused key selects the whole text.
    edit->setCursorPosition(3);
    QTest::keyClick(edit, '9');
    EXPECT_EQ(edit->text(), "950KBPS");
    EXPECT_EQ(edit->selectedText(), "950KBPS");
}

TEST_F(NumFixture, SpinStepsStayInRangeAndTheArrowsNeverStick) {
    Attach(16, 128, 128);
    spin->Click(+1);
    EXPECT_EQ(edit->text(), "128KBPS");  // up at the top keeps the top
    spin->Click(-1);
    EXPECT_EQ(edit->text(), "127KBPS");
    Attach(16, 128, 16);
    spin->Click(-1);
    EXPECT_EQ(edit->text(), "16KBPS");

    // Near an end of its own 0-1000 range the arrow position goes back to
    // the middle, so a long run of clicks keeps working.
    Attach(0, 100000, 0);
    EXPECT_EQ(spin->Position(), 500);
    for (int i = 0; i < 600; ++i) spin->Click(+1);
    EXPECT_EQ(edit->text(), "600KBPS");
    EXPECT_GT(spin->Position(), 0);
    EXPECT_LT(spin->Position(), 1000);

    edit->SetStep(10);
    spin->Click(+1);
    EXPECT_EQ(edit->text(), "610KBPS");
    EXPECT_FLOAT_EQ(spin->GetValue(), 610);
}

TEST_F(NumFixture, ArrowKeysInTheFieldStepIt) {
    Attach(128, 1500, 450);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "451KBPS");
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "449KBPS");
}

TEST_F(NumFixture, AttachingSetsZeroBeforeTheRange) {
    // A stored value outside the range is refused and the field keeps the
    // 0 it got when it was attached.
    Attach(128, 1500, 2000);
    EXPECT_EQ(edit->text(), "0KBPS");
    EXPECT_FLOAT_EQ(edit->GetValue(), 0);
}

}  // namespace
