// Every window is walked as a screen reader and a keyboard user meet it:
// each control has a name, and Tab reaches every control that takes focus.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPair>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <fstream>
#include <functional>

#include "app/settings.h"
#include "tools/mkmedia/mkmedia.h"
#include "transfer/capacity_chart.h"
#include "transfer/copy_progress_dlg.h"
#include "transfer/copy_to_psp_dlg.h"
#include "ui/about_dlg.h"
#include "ui/advanced_dlg.h"
#include "ui/button_setup.h"
#include "ui/information_dlg.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/movie_editor_dlg.h"
#include "ui/no_decoder_dlg.h"
#include "ui/preview_pane.h"
#include "ui/preview_screen.h"
#include "ui/progress_dlg.h"
#include "ui/widgets/image_button.h"

namespace {

// A key's name for test traces; QTest::toString hands over a buffer the
// caller must free.
std::string KeyName(Qt::Key key) {
    std::unique_ptr<char[]> name(QTest::toString(key));
    return name ? std::string(name.get()) : std::string();
}

QString NameOf(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

QString Describe(QWidget* w) {
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Parts of a compound control (a list's viewport and scroll bars, a combo
// box's popup) are announced through the control itself.
bool InsideCompound(QWidget* w, QWidget* window) {
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(p) || qobject_cast<QComboBox*>(p)) return true;
    return false;
}

bool TakesTabFocus(QWidget* w, QWidget* window) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() &&
           !w->focusProxy() && !InsideCompound(w, window);
}

// Controls a screen reader must be able to name: everything that takes the
// focus, and the pictures and gauges that show something without it.
bool MustHaveName(QWidget* w, QWidget* window) {
    if (!w->isVisibleTo(window) || InsideCompound(w, window)) return false;
    if (w->focusPolicy() != Qt::NoFocus) return true;
    return qobject_cast<QProgressBar*>(w) || qobject_cast<QAbstractSlider*>(w) ||
           dynamic_cast<CPreviewScreen*>(w) || dynamic_cast<CEditorScreen*>(w) ||
           dynamic_cast<CCapacityChart*>(w);
}

QStringList UnnamedControls(QWidget* window) {
    QStringList unnamed;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (MustHaveName(w, window) && NameOf(w).trimmed().isEmpty()) unnamed << Describe(w);
    return unnamed;
}

// Presses Tab from the first control until the focus comes round again;
// the controls in the order they got the focus.
QList<QWidget*> TabCycle(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* first = nullptr;
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        if (TakesTabFocus(w, window)) {
            first = w;
            break;
        }
    QList<QWidget*> cycle;
    if (!first) return cycle;
    first->setFocus(Qt::TabFocusReason);
    // A control with parts of its own (the range slider's two thumbs) keeps
    // the focus for more than one Tab; it counts once.
    bool left = false;
    for (int i = 0; i < 100; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now || (left && now == first)) break;
        left = left || now != first;
        if (cycle.isEmpty() || cycle.back() != now) cycle << now;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return cycle;
}

QStringList SkippedByTab(QWidget* window, const QList<QWidget*>& cycle) {
    QStringList skipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (InsideCompound(w, window) || !w->isVisibleTo(window) || !w->isEnabled()) continue;
        if (w->focusPolicy() == Qt::NoFocus || w->focusProxy()) continue;
        // Text a mouse can select is read with its window, not a Tab stop.
        if (qobject_cast<QLabel*>(w) && !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (!cycle.contains(w)) skipped << Describe(w);
    }
    return skipped;
}

// The name given to each control; a combo box's own accessible name on
// this desktop is its current text, its label travels as a relation.
std::vector<std::string> Names(const QList<QWidget*>& widgets) {
    std::vector<std::string> names;
    for (QWidget* w : widgets)
        names.push_back((w->accessibleName().isEmpty() ? NameOf(w) : w->accessibleName()).toStdString());
    return names;
}

std::vector<std::string> Std(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// The transfer window without a PSP: no drives, messages recorded.
class QuietCopyDlg : public CCopyToPspDlg {
  public:
    using CCopyToPspDlg::CCopyToPspDlg;

  protected:
    void ShowMessage(QMessageBox::Icon, const QString&) override {}
    bool AskDetectAgain(const QString&) override { return false; }
    void Beep() override {}
};

struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> open;
    QStringList tabOrder;  // expected names in Tab order; empty: only completeness is checked
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class EveryWindow : public ::testing::TestWithParam<WindowCase> {
  public:
    static inline mkmedia::TempDir* dir = nullptr;
    static inline std::string clip;
    static inline VideoItemData job;

    static void SetUpTestSuite() {
        dir = new mkmedia::TempDir("ui-a11y");
        clip = dir->path() + "/clip.avi";
        mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
        r.duration = 1.0;
        ASSERT_TRUE(mkmedia::make_media(r, clip).ok);
        std::ofstream(dir->path() + "/mountinfo");  // no drives at all
        job.filepath = clip;
        job.dSourceLength = 1.0;
        job.dEndTime = 1.0;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

std::unique_ptr<QWidget> MainWindow() {
    std::remove(SettingsFilePath().c_str());
    auto dlg = std::make_unique<CMainDlg>();
    dlg->Prompts().message = [](QWidget*, const QString&) {};
    dlg->Prompts().information = dlg->Prompts().message;
    // Two rows: the same file twice is refused, so a copy stands in.
    const std::string copy = EveryWindow::clip + ".copy.avi";
    std::error_code ec;
    std::filesystem::copy_file(EveryWindow::clip, copy, std::filesystem::copy_options::skip_existing, ec);
    dlg->AddFiles({QString::fromStdString(EveryWindow::clip), QString::fromStdString(copy)});
    return dlg;
}

std::vector<BatchJobResult> MixedResults() {
    std::vector<BatchJobResult> results(2);
    results[0].outcome = BatchJobResult::Outcome::Converted;
    results[0].strSource = "a.avi";
    results[1].outcome = BatchJobResult::Outcome::Failed;
    results[1].strSource = "b.avi";
    return results;
}

const WindowCase kWindows[] = {
    {"MainWindow",
     MainWindow,
     {"Job list",
      "Add Video files",
      "Delete",
      "Move Up",
      "Move Down",
      "Edit Movie",
      "Output Folder:",
      "Select output folder",
      "Play",
      "Stop",
      "Grab PSP Thumb Image",
      "Preview position",
      "Profiles:",
      "Video Format:",
      "Resolution:",
      "Framerate:",
      "Video Quality:",
      "Add Letterbox to Keep Aspect",
      "Audio Quality:",
      "Channels:",
      "Volume:",
      "Advanced Settings",
      "About",
      "Help",
      "Home",
      "Copy video files to PSP",
      "Copy to the PSP when done",
      "Start now"}},
    {"AdvancedSettings",
     [] { return std::make_unique<CAdvancedSettingsDlg>(nullptr, false, 7, false); },
     {"2 Pass Encode", "Video File Number:", "Preferred Audio Language:", "Preferred Subtitle Language:",
      "Deinterlace:", "Shutdown computer when finished", "Ok", "Cancel"}},
    {"Progress",
     [] {
         auto dlg = std::make_unique<CProgressDlg>(nullptr);
         dlg->setWindowTitle(QStringLiteral("Converting"));  // as the batch opens it
         dlg->Update(40, QStringLiteral("Converting"));
         return dlg;
     },
     {"Cancel"}},
    {"Information",
     [] { return std::make_unique<CInformationDlg>(nullptr, QStringLiteral("/tmp/out/"), MixedResults()); },
     {}},
    {"NoDecoder",
     [] {
         return std::make_unique<NoDecoderDialog>(
             nullptr, QList<NotOpenedFile>{{QStringLiteral("/films/empty.avi"), QStringLiteral("This file is empty."),
                                            QStringLiteral("it holds no data (0 bytes)")},
                                           {QStringLiteral("/films/cut.mp4"), QStringLiteral("This file is damaged."),
                                            QStringLiteral("invalid data found when processing input")}});
     },
     {}},
    {"About", [] { return std::make_unique<CAboutDlg>(nullptr); }, {}},
    {"MovieEditor",
     [] { return std::make_unique<CMovieEditorDlg>(&EveryWindow::job, nullptr, nullptr); },
     {"Title", "Part to convert", "Min", "Start", "End", "Max", "Black bars", "OK", "Cancel"}},
    {"CopyToPsp",
     [] {
         platform::DriveEnvironment env;
         env.strMountTable = EveryWindow::dir->path() + "/mountinfo";
         env.strSysfsRoot = EveryWindow::dir->path();
         env.strLabelFolder = EveryWindow::dir->path();
         return std::make_unique<QuietCopyDlg>(EveryWindow::dir->path(), nullptr, env);
     },
     // No PSP here: "Transfer Selected Files", "Delete from PSP" and "Safely
     // remove" are disabled and Tab passes them.
     {"Detect PSP Connection", "Select video folder", "PSP Video Folder", "Video files", "PSP files"}},
    {"CopyProgress", [] { return std::make_unique<CCopyProgressDlg>(TransferPlan{}, nullptr); }, {"Cancel"}},
};

TEST_P(EveryWindow, EveryControlHasANameAndTabReachesIt) {
    std::unique_ptr<QWidget> window = GetParam().open();
    window->show();
    EXPECT_EQ(Std(UnnamedControls(window.get())), std::vector<std::string>());
    QList<QWidget*> cycle = TabCycle(window.get());
    EXPECT_FALSE(cycle.isEmpty());
    EXPECT_EQ(Std(SkippedByTab(window.get(), cycle)), std::vector<std::string>());
    if (!GetParam().tabOrder.isEmpty()) {
        EXPECT_EQ(Names(cycle), Std(GetParam().tabOrder));
    }
    // Windows are announced with their caption.
    EXPECT_FALSE(NameOf(window.get()).isEmpty());
    window->hide();
}

// The roles of the controls a user operates or reads a value from.
bool IsControlRole(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ProgressBar:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

// Names that say nothing about what a control does: Qt's own words for
// parts of controls, and the title of the group a control sits in.
bool IsGenericName(const QString& name) {
    static const QStringList generic = {QStringLiteral("Up"),     QStringLiteral("Down"),
                                        QStringLiteral("Button"), QStringLiteral("Filler"),
                                        QStringLiteral("Output Settings"), QStringLiteral("Select temp folder")};
    return generic.contains(name.trimmed());
}

// Walks the accessibility tree as a screen reader does, down to the
// program's own controls (not into the parts Qt builds inside a list, a
// table or a combo box), and lists each with its name.
void WalkControls(QAccessibleInterface* node, QWidget* window, QList<QPair<QString, QString>>* out, int depth = 0) {
    if (!node || depth > 40) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child || child->state().invisible) continue;
        auto* w = qobject_cast<QWidget*>(child->object());
        if (!w || !w->isVisibleTo(window)) continue;
        if (IsControlRole(child->role())) {
            const QString name = w->accessibleName().isEmpty() ? child->text(QAccessible::Name) : w->accessibleName();
            out->append({Describe(w), name});
            const QAccessible::Role r = child->role();
            if (r == QAccessible::List || r == QAccessible::Table || r == QAccessible::Tree ||
                r == QAccessible::ComboBox)
                continue;
        }
        WalkControls(child, window, out, depth + 1);
    }
}

TEST_P(EveryWindow, EveryControlsNameSaysWhatItDoesOnce) {
    std::unique_ptr<QWidget> window = GetParam().open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QList<QPair<QString, QString>> controls;
    WalkControls(QAccessible::queryAccessibleInterface(window.get()), window.get(), &controls);
    EXPECT_FALSE(controls.isEmpty());
    QMap<QString, QStringList> byName;
    for (const auto& c : controls) {
        EXPECT_FALSE(c.second.trimmed().isEmpty()) << c.first.toStdString() << " has no name";
        EXPECT_FALSE(IsGenericName(c.second)) << c.first.toStdString() << " is named \"" << c.second.toStdString()
                                               << "\"";
        byName[c.second.trimmed()] << c.first;
    }
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << "\"" << it.key().toStdString() << "\" names "
                                        << it.value().join(QStringLiteral(", ")).toStdString();
    window->hide();
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryWindow, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 2000) {
    for (int waited = 0; !done() && waited < ms; waited += 10) QTest::qWait(10);
    return done();
}

void Activate(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class KeyboardMainWindow : public EveryWindow {};

TEST_F(KeyboardMainWindow, ArrowsMoveInTheListAndDeleteRemovesTheSelectedRow) {
    std::unique_ptr<QWidget> w = MainWindow();
    auto* dlg = static_cast<CMainDlg*>(w.get());
    Activate(dlg);
    CJobList* list = dlg->JobList();
    ASSERT_EQ(list->count(), 2);
    list->setFocus(Qt::TabFocusReason);
    list->SelectRow(0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->SelectedRow(), 1);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->SelectedRow(), 0);
    // The selected row's own accessible child is the row text, marked selected.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(a, nullptr);
    QAccessibleInterface* row = a->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), list->RowText(0));
    EXPECT_TRUE(row->state().selected);
    EXPECT_FALSE(a->child(1)->state().selected);

    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(dlg->Items().size(), 1u);
    // Nothing selected: Delete does nothing, as the button does.
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->count(), 1);
}

TEST_F(KeyboardMainWindow, EnterReturnAndSpacePressTheFocusedImageButton) {
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (Qt::Key key : keys) {
        SCOPED_TRACE(KeyName(key));
        std::unique_ptr<QWidget> w = MainWindow();
        auto* dlg = static_cast<CMainDlg*>(w.get());
        Activate(dlg);
        dlg->JobList()->SelectRow(1);
        auto* del = dlg->findChild<CImageButton*>(QStringLiteral("1009"));
        ASSERT_NE(del, nullptr);
        del->setFocus(Qt::TabFocusReason);
        QTest::keyClick(del, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(WaitUntil([&] { return dlg->JobList()->count() == 1; }));
        EXPECT_EQ(dlg->JobList()->RowText(0).contains(QStringLiteral("clip.avi")), true);
        EXPECT_TRUE(dlg->isVisible());  // the window itself stays
    }
}

TEST_F(KeyboardMainWindow, PlayButtonNameFollowsItsPicture) {
    std::unique_ptr<QWidget> w = MainWindow();
    auto* dlg = static_cast<CMainDlg*>(w.get());
    CImageButton* play = dlg->Preview()->PlayButton();
    EXPECT_EQ(NameOf(play), QStringLiteral("Play"));
    SetButtonPicture(play, ArtPicture::Pause, "Pause");
    EXPECT_EQ(NameOf(play), QStringLiteral("Pause"));
    SetButtonPicture(play, ArtPicture::Play, "Play");
    EXPECT_EQ(NameOf(play), QStringLiteral("Play"));
}

// A dialog's keys: the focused button is the one pressed, Escape is Cancel.
TEST(KeyboardDialogs, AdvancedSettingsKeys) {
    struct Case {
        const char* focus;  // object name of the focused button, or "" for the number field
        Qt::Key key;
        int result;
    } const cases[] = {
        {"1075", Qt::Key_Return, QDialog::Rejected},  // Cancel is not the default button
        {"1075", Qt::Key_Space, QDialog::Rejected},  {"1071", Qt::Key_Return, QDialog::Accepted},
        {"", Qt::Key_Return, QDialog::Accepted},  // Enter in a field: the default button
        {"", Qt::Key_Escape, QDialog::Rejected},     {"1071", Qt::Key_Escape, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " + KeyName(c.key));
        CAdvancedSettingsDlg dlg(nullptr, false, 12, false);
        dlg.showMessage = [](QWidget*, const QString&) {};
        Activate(&dlg);
        QWidget* target = *c.focus ? dlg.findChild<QWidget*>(QString::fromLatin1(c.focus))
                                   : static_cast<QWidget*>(dlg.findChild<QLineEdit*>(QStringLiteral("1041")));
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, c.key);
        EXPECT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }));
        EXPECT_EQ(dlg.result(), c.result);
    }
}

TEST(KeyboardDialogs, ProgressCancelTakesEnterAndEscapeAsStop) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(KeyName(key));
        CProgressDlg dlg(nullptr);
        dlg.Begin(QStringLiteral("Converting"), CProgressDlg::kModeConvert);
        Activate(&dlg);
        int stops = 0;
        QObject::connect(&dlg, &CProgressDlg::stopRequested, [&] { ++stops; });
        auto* cancel = dlg.findChild<QPushButton*>(QStringLiteral("1034"));
        cancel->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cancel, key);
        EXPECT_TRUE(WaitUntil([&] { return stops == 1; }));
        EXPECT_TRUE(dlg.isVisible());  // only the batch's end closes it
        dlg.End();
    }
}

TEST(KeyboardDialogs, CompletionWindowCarriesItsTextAndEscapeCloses) {
    CInformationDlg dlg(nullptr, QStringLiteral("/tmp/out/"), MixedResults());
    Activate(&dlg);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&dlg);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Information"));
    EXPECT_EQ(a->text(QAccessible::Description), CInformationDlg::Heading(MixedResults()));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.Chosen(), CInformationDlg::kClosed);
}

}  // namespace
