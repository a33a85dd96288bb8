/*
 * Lets the user pick the start, end, crop and title of one job, working on copies and writing to
 * the job only when OK succeeds. Slider and time fields both change m_dStart and m_dEnd, and each
 * change asks a worker thread for a new picture. Another thread looks for black bars. Both kinds
 * of thread post their results to the window's thread, where stale pictures are dropped and
 * ShowCrop redraws the crop. The controls must exist before InitDialog fills them, and the
 * destructor must stop the threads before the members they use go away.
 */
#include "ui/movie_editor_dlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/log.h"
#include "app/video_title.h"
#include "media/frame_grab_worker.h"
#include "ui/dialog_units.h"
#include "ui/range_slider.h"

namespace {

constexpr int kRefreshMs = 1000;

// Whole seconds of a time; a time a hair below a whole second (30 stored as
// 29.9999999) counts as that second.
int64_t WholeSeconds(double seconds) { return static_cast<int64_t>(std::trunc(seconds + 1e-6)); }

// The fraction is dropped, not rounded, so 59.9 shows as 00:00:59.
QString TimeText(double seconds) { return QString::fromLatin1(FormatTimeText(WholeSeconds(seconds))); }

QImage ToQImage(const media::Image& img) {
    if (img.empty()) return {};
    // The QImage made here only points into img's buffer, so copy() is needed to let the picture
    // outlive it. The line length is given because the rows are packed, while QImage would
    // otherwise expect rows padded to four bytes: 5 pixels take 15 bytes here, not 16.
    return QImage(img.rgb.data(), img.width, img.height, img.width * 3, QImage::Format_RGB888).copy();
}

}  // namespace

// Takes exactly the form hh:mm:ss and gives seconds, so "01:02:03" becomes 3723. Anything else,
// such as "1:02:03" or an empty text, gives -1, which callers rule out by testing for v >= 0.
double ParseTimeText(const std::string& text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return -1;
    int d[8];
    for (int i = 0; i < 8; ++i) {
        // The colon places of d stay unset; the sum below does not read them.
        if (i == 2 || i == 5) continue;
        if (text[i] < '0' || text[i] > '9') return -1;
        d[i] = text[i] - '0';
    }
    return (10 * d[0] + d[1]) * 3600.0 + (10 * d[3] + d[4]) * 60.0 + (10 * d[6] + d[7]);
}

// --- the screens -----------------------------------------------------------

CEditorScreen::CEditorScreen(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CEditorScreen::SetPicture(const QImage& image) {
    m_picture = image;
    update();
}

// Keeps the uncropped part as fractions of the picture, so painting needs only the widget's size.
// For 1920 x 1080 with 140 lines off the top and bottom, y is 140/1080 = 0.13 and the height
// 800/1080 = 0.74. Empty bands, an unknown size, or bands that leave no pixel remove the frame.
void CEditorScreen::SetCropFrame(const media::CropBands& b, int width, int height) {
    std::optional<QRectF> crop;
    if (!b.IsEmpty() && width > 0 && height > 0 && b.nLeft + b.nRight < width && b.nTop + b.nBottom < height)
        crop = QRectF(double(b.nLeft) / width, double(b.nTop) / height, double(width - b.nLeft - b.nRight) / width,
                      double(height - b.nTop - b.nBottom) / height);
    if (crop == m_crop) return;
    m_crop = crop;
    update();
}

// The widget is marked as painting opaquely, so Qt does not clear it first: one of the two
// branches below has to cover the whole area.
void CEditorScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_picture.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(rect(), m_picture);  // over the whole screen, as the video window was
    if (!m_crop) return;
    const QRectF kept(m_crop->x() * width(), m_crop->y() * height(), m_crop->width() * width(),
                      m_crop->height() * height());
    // What is cut off is shaded; the kept part framed.
    QPainterPath cut;
    // Two nested rectangles in one path: under the path's default odd-even rule the inner one
    // becomes a hole, so only the cut-off border is shaded.
    cut.addRect(QRectF(rect()));
    cut.addRect(kept);
    p.fillPath(cut, QColor(0, 0, 0, 150));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(255, 200, 0), 1, Qt::DashLine));
    // An outlined rectangle reaches one pen width past its size, hence one pixel less to the right
    // and at the bottom.
    p.drawRect(kept.adjusted(0, 0, -1, -1));
}

// --- the dialog ------------------------------------------------------------

CMovieEditorDlg::CMovieEditorDlg(VideoItemData* pJob, QWidget* parent, MessageRoutine message)
    : QDialog(parent), m_pJob(pJob), m_message(std::move(message)) {
    // These copies come before BuildControls, which reads m_crop, and InitDialog, which reads the
    // times. Cancelling therefore needs no undo, as the job has not been touched.
    m_dMin = 0.0;
    m_dMax = pJob->dSourceLength;
    m_dStart = pJob->dStartTime;
    m_dEnd = pJob->dEndTime;
    m_strPreviewFile = pJob->filepath;
    m_crop = pJob->crop;
    BuildControls();
    InitDialog();
}

CMovieEditorDlg::~CMovieEditorDlg() {
    // The search thread holds a plain pointer to this flag, so the flag is set first and the
    // thread joined while the member still exists. Destroying a std::thread that is still joinable
    // would end the program; one that was not started is not joinable and is skipped.
    m_cancelSearch = true;
    if (m_search.joinable()) m_search.join();
    if (m_nTimer) killTimer(m_nTimer);
    m_nTimer = 0;
    m_workers = {};  // waits for a picture being decoded, drops waiting ones
    m_pJob = nullptr;
}

void CMovieEditorDlg::BuildControls() {
    setWindowTitle(QStringLiteral("Movie Editor"));
    setModal(true);
    const QFont font = DialogFont();
    setFont(font);
    const DialogUnits dlu(font);

    // The title comes first in the focus chain, as it stands first in the window.
    m_pTitleEdit = new QLineEdit(QString::fromStdString(VideoItemTitle(*m_pJob)), this);

    const QSize screen = dlu.Size(100, 65);
    for (int i = 0; i < 2; ++i) {
        auto* s = new CEditorScreen(this);
        // The fixed size is also the size the pictures are asked for: PreparePictures reads it
        // while the constructor still runs, before the window is shown.
        s->setFixedSize(screen);
        s->setObjectName(i == kStartScreen ? QStringLiteral("1067") : QStringLiteral("1072"));
        s->setAccessibleName(i == kStartScreen ? QStringLiteral("Start picture") : QStringLiteral("End picture"));
        s->setAccessibleDescription(i == kStartScreen ? QStringLiteral("The picture where the converted part begins")
                                                      : QStringLiteral("The picture where the converted part ends"));
        m_screens[i] = s;
    }
    m_pSlider = new CRangeSlider(this);
    m_pSlider->setObjectName(QStringLiteral("1074"));
    m_pSlider->setFixedHeight(dlu.Y(14));
    // Left/Right move a thumb by one frame, Page Up/Down by one second.
    m_pSlider->SetSteps(m_pJob->dFramerate > 0 ? 1.0 / m_pJob->dFramerate : 0.04, 1.0);
    m_pSlider->SetValueText([](double v) {
        // Rounding to hundredths comes before the split, so that a carry reaches the seconds:
        // 1.999 becomes 200 hundredths and reads 00:00:02.00. 61.5 reads 00:01:01.50.
        const int64_t hundredths = std::llround(std::max(0.0, v) * 100);
        return QStringLiteral("%1.%2")
            .arg(QString::fromLatin1(FormatTimeText(hundredths / 100)))
            .arg(int(hundredths % 100), 2, 10, QLatin1Char('0'));
    });

    auto edit = [&](const char* id, const char* label) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(id));
        e->setAccessibleName(QString::fromLatin1(label));
        e->setFixedWidth(dlu.X(44));
        return e;
    };
    m_pMinEdit = edit("1076", "Min");
    m_pStartEdit = edit("1077", "Start");
    m_pEndEdit = edit("1078", "End");
    m_pMaxEdit = edit("1079", "Max");
    m_pLength = new QLabel(QStringLiteral("Length:   00:00:00"), this);
    m_pLength->setObjectName(QStringLiteral("1080"));
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QStringLiteral("1071"));
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("1075"));

    m_pTitleEdit->setObjectName(QStringLiteral("title"));
    m_pTitleEdit->setAccessibleName(QStringLiteral("Title"));
    // Shown while the field is empty. It is only a hint: GetTitle still returns an empty text
    // then, and that is what onOk compares and stores.
    m_pTitleEdit->setPlaceholderText(QString::fromStdString(
        m_pJob->strDefaultTitle.empty() ? TidyTitleFromName(m_pJob->filepath) : m_pJob->strDefaultTitle));
    m_pTitleEdit->setToolTip(QStringLiteral("The title the PSP shows for this video"));
    auto* titleLabel = new QLabel(QStringLiteral("Title:"), this);
    titleLabel->setBuddy(m_pTitleEdit);
    auto* title = new QHBoxLayout;
    title->addWidget(titleLabel);
    title->addWidget(m_pTitleEdit, 1);

    auto* screens = new QHBoxLayout;
    screens->addWidget(m_screens[kStartScreen]);
    screens->addStretch();
    screens->addWidget(m_screens[kEndScreen]);

    auto* fields = new QGridLayout;
    const std::pair<const char*, QLineEdit*> row[] = {
        {"Min", m_pMinEdit}, {"Start", m_pStartEdit}, {"End", m_pEndEdit}, {"Max", m_pMaxEdit}};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(row[i].first), this);
        label->setBuddy(row[i].second);
        fields->addWidget(label, 0, 2 * i, Qt::AlignRight);
        fields->addWidget(row[i].second, 0, 2 * i + 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pLength);
    buttons->addStretch();
    buttons->addWidget(m_pOk);
    buttons->addWidget(m_pCancel);

    // Has to run before the tab order is set, which names the combo box and the four counts made
    // there.
    QLayout* crop = BuildCropControls(dlu);

    auto* main = new QVBoxLayout(this);
    main->addLayout(title);
    main->addLayout(screens);
    main->addWidget(m_pSlider);
    main->addLayout(fields);
    main->addLayout(crop);
    main->addLayout(buttons);
    // The dialog takes the size its contents ask for and cannot be resized by the user.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Each call places its second widget right after its first, so the chain is built from front
    // to back. A new control has to be linked in at its place here.
    setTabOrder(m_pTitleEdit, m_pSlider);
    setTabOrder(m_pSlider, m_pMinEdit);
    setTabOrder(m_pMinEdit, m_pStartEdit);
    setTabOrder(m_pStartEdit, m_pEndEdit);
    setTabOrder(m_pEndEdit, m_pMaxEdit);
    setTabOrder(m_pMaxEdit, m_pCropMode);
    setTabOrder(m_pCropMode, m_pCropCounts[0]);
    for (int i = 0; i + 1 < 4; ++i) setTabOrder(m_pCropCounts[i], m_pCropCounts[i + 1]);
    setTabOrder(m_pCropCounts[3], m_pOk);
    setTabOrder(m_pOk, m_pCancel);

    connect(m_pSlider, &CRangeSlider::rangeChanging, this, &CMovieEditorDlg::onSliderRangeChanging);
    connect(m_pSlider, &CRangeSlider::rangeChanged, this, &CMovieEditorDlg::onSliderRangeChanged);
    connect(m_pMinEdit, &QLineEdit::textChanged, this, &CMovieEditorDlg::onMinTextChanged);
    connect(m_pMaxEdit, &QLineEdit::textChanged, this, &CMovieEditorDlg::onMaxTextChanged);
    connect(m_pOk, &QPushButton::clicked, this, &CMovieEditorDlg::onOk);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Typed times are taken when their field loses the focus.
    m_pStartEdit->installEventFilter(this);
    m_pEndEdit->installEventFilter(this);
    // The range is what the editor is opened for: its slider has the focus
    // first, the title is one Shift+Tab away.
    m_pSlider->setFocus();
}

QLayout* CMovieEditorDlg::BuildCropControls(const DialogUnits& dlu) {
    m_pCropMode = new QComboBox(this);
    m_pCropMode->setObjectName(QStringLiteral("cropMode"));
    m_pCropMode->addItem(QStringLiteral("Cut off the bars found"));
    m_pCropMode->addItem(QStringLiteral("Keep the whole picture"));
    m_pCropMode->addItem(QStringLiteral("Cut off by hand"));
    m_pCropMode->setAccessibleName(QStringLiteral("Black bars"));
    m_pCropMode->setToolTip(
        QStringLiteral("Black bars inside the picture are cut off when the aspect is kept (Add Letterbox to Keep "
                       "Aspect), so the picture fills more of the PSP's screen"));
    auto* modeLabel = new QLabel(QStringLiteral("Black bars:"), this);
    modeLabel->setBuddy(m_pCropMode);

    m_pCropNote = new QLabel(this);
    m_pCropNote->setObjectName(QStringLiteral("cropNote"));

    // This order is the index into m_pCropCounts everywhere: 0 top, 1 bottom, 2 left, 3 right.
    // GetCrop, ShowCrop and onCropModeChanged copy the counts by position, so changing it here
    // alone would swap the sides.
    const char* names[4] = {"Top", "Bottom", "Left", "Right"};
    auto* counts = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QStringLiteral("crop") + QString::fromLatin1(names[i]));
        box->setRange(0, 9998);
        // The arrows move by two pixels, but an odd number can still be typed.
        box->setSingleStep(2);
        box->setAccessibleName(QStringLiteral("Crop ") + QString::fromLatin1(names[i]).toLower());
        // The text field inside takes the focus for the box: it answers to
        // the same name.
        if (auto* field = box->findChild<QLineEdit*>()) field->setAccessibleName(box->accessibleName());
        box->setFixedWidth(dlu.X(34));
        auto* label = new QLabel(QString::fromLatin1(names[i]), this);
        label->setBuddy(box);
        counts->addWidget(label);
        counts->addWidget(box);
        m_pCropCounts[i] = box;
    }
    counts->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(modeLabel);
    top->addWidget(m_pCropMode);
    top->addWidget(m_pCropNote, 1);
    auto* rows = new QVBoxLayout;
    rows->addLayout(top);
    rows->addLayout(counts);

    // The sizes the counts may take, as far as they are known yet.
    const int w = m_pJob->nWidth, h = m_pJob->nHeight;
    if (w > 0 && h > 0) {
        // A single count leaves at least two lines or columns: a height of 480 allows up to 478.
        // While the size is unknown the wide range set above stays.
        m_pCropCounts[0]->setMaximum(h - 2);
        m_pCropCounts[1]->setMaximum(h - 2);
        m_pCropCounts[2]->setMaximum(w - 2);
        m_pCropCounts[3]->setMaximum(w - 2);
    }
    // The entry's position stands for the mode: 0 is Auto, 1 None, 2 Manual. GetCrop, ShowCrop and
    // onCropModeChanged use the same numbers, so the entries must keep their order.
    const int mode = m_crop.mode == CropChoice::Mode::Auto ? 0 : m_crop.mode == CropChoice::Mode::None ? 1 : 2;
    m_pCropMode->setCurrentIndex(mode);
    if (m_crop.mode == CropChoice::Mode::Manual) {
        const int v[4] = {m_crop.nTop, m_crop.nBottom, m_crop.nLeft, m_crop.nRight};
        for (int i = 0; i < 4; ++i) m_pCropCounts[i]->setValue(v[i]);
    }
    // Connected only after the stored choice has been filled in, so that loading it does not run
    // ShowCrop for each value; InitDialog calls it once at its end.
    connect(m_pCropMode, qOverload<int>(&QComboBox::currentIndexChanged), this, &CMovieEditorDlg::onCropModeChanged);
    for (QSpinBox* box : m_pCropCounts)
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &CMovieEditorDlg::onCropCountChanged);
    return rows;
}

// Reads the choice back from the controls. In the first mode the counts may show the bands found,
// but they are not part of the result: the job gets a default CropChoice without them.
CropChoice CMovieEditorDlg::GetCrop() const {
    switch (m_pCropMode->currentIndex()) {
        case 0: return CropChoice{};
        case 1: return CropChoice{CropChoice::Mode::None};
        default: break;
    }
    return CropChoice{CropChoice::Mode::Manual, m_pCropCounts[0]->value(), m_pCropCounts[1]->value(),
                      m_pCropCounts[2]->value(), m_pCropCounts[3]->value()};
}

void CMovieEditorDlg::StartBarSearch() {
    QPointer<CMovieEditorDlg> self(this);
    const std::string path = m_strPreviewFile;
    m_pCropNote->setText(QStringLiteral("Looking for black bars\u2026"));
    // Started once per dialog: assigning to m_search while it still holds a thread would end the
    // program. The path is copied, so the thread reads no member but the cancel flag, whose
    // address stays valid until the join in the destructor.
    m_search = std::thread([self, path, cancel = &m_cancelSearch]() {
        media::BlackBarsResult found = media::DetectBlackBars(path, cancel);
        // A cancelled search posts nothing, since its result may be incomplete and the dialog is
        // closing.
        if (cancel->load()) return;
        // The dialog joins this thread before it goes, so `self` is still
        // there to be posted to; the call itself runs on the window's thread.
        QMetaObject::invokeMethod(
            self.data(), [self, found]() {
                if (self) self->BarsFound(found);
            },
            Qt::QueuedConnection);
    });
}

// A failed search is stored as empty bands rather than left unset, because an unset m_found means
// "still looking" to ShowCrop. The found size is then left alone, and ShowCrop falls back to the
// job's own width and height.
void CMovieEditorDlg::BarsFound(const media::BlackBarsResult& result) {
    if (result.nStatus < 0) {
        m_found = media::CropBands{};
    } else {
        m_found = result.bands;
        m_nFoundWidth = result.nWidth;
        m_nFoundHeight = result.nHeight;
    }
    ShowCrop();
}

void CMovieEditorDlg::onCropModeChanged(int index) {
    // Cutting by hand starts from what was found.
    if (index == 2 && m_found && m_pCropCounts[0]->value() == 0 && m_pCropCounts[1]->value() == 0 &&
        m_pCropCounts[2]->value() == 0 && m_pCropCounts[3]->value() == 0) {
        // Reached only with all four counts at 0, so numbers typed earlier are kept. This happens
        // when the dialog opened with "Keep the whole picture" and the search found bars before
        // the user switched to cutting by hand.
        const int v[4] = {m_found->nTop, m_found->nBottom, m_found->nLeft, m_found->nRight};
        for (int i = 0; i < 4; ++i) {
            // The mode is already 2 here, so an unblocked change would run ShowCrop with only some
            // of the counts copied.
            const QSignalBlocker quiet(m_pCropCounts[i]);
            m_pCropCounts[i]->setValue(v[i]);
        }
    }
    ShowCrop();
}

void CMovieEditorDlg::onCropCountChanged() { ShowCrop(); }

// Brings the counts, the note and the frames on both screens in line with the mode. It runs after
// a change of mode or count, when the search reports, and at the end of InitDialog, and can be
// called again at any time.
void CMovieEditorDlg::ShowCrop() {
    const int mode = m_pCropMode->currentIndex();
    for (QSpinBox* box : m_pCropCounts) box->setEnabled(mode == 2);
    // The size measured by the search goes first, because the bands it found are pixels of that
    // picture.
    int w = m_nFoundWidth > 0 ? m_nFoundWidth : m_pJob->nWidth;
    int h = m_nFoundHeight > 0 ? m_nFoundHeight : m_pJob->nHeight;
    media::CropBands bands;
    QString note;
    if (mode == 0) {
        if (!m_found) {
            // A thread stays joinable after its function has returned, so this tells only that a
            // search was started; m_found tells that it has ended. With no search started, as for
            // an audio-only file, the note stays empty.
            note = m_search.joinable() ? QStringLiteral("Looking for black bars\u2026") : QString();
        } else if (m_found->IsEmpty()) {
            note = QStringLiteral("No black bars found");
        } else {
            bands = *m_found;  // the counts show them
            note = QStringLiteral("Black bars found");
        }
        if (!m_found || m_found->IsEmpty()) {
            for (QSpinBox* box : m_pCropCounts) {
                // Unblocked, setValue would signal onCropCountChanged, which calls this method
                // again from inside itself.
                const QSignalBlocker quiet(box);
                box->setValue(0);
            }
        } else {
            const int v[4] = {bands.nTop, bands.nBottom, bands.nLeft, bands.nRight};
            for (int i = 0; i < 4; ++i) {
                const QSignalBlocker quiet(m_pCropCounts[i]);
                m_pCropCounts[i]->setValue(v[i]);
            }
        }
    } else if (mode == 1) {
        note = QStringLiteral("The whole picture is converted");
    } else {
        // Taken as typed. When they leave nothing of the picture, SetCropFrame shows no frame.
        bands = {m_pCropCounts[0]->value(), m_pCropCounts[1]->value(), m_pCropCounts[2]->value(),
                 m_pCropCounts[3]->value()};
        note = QStringLiteral("Pixels of the %1 \u00d7 %2 picture").arg(w).arg(h);
    }
    m_pCropNote->setText(note);
    for (CEditorScreen* screen : m_screens) screen->SetCropFrame(bands, w, h);
}

void CMovieEditorDlg::InitDialog() {
    // Start and end keep their own values: the slider's clamping reports
    // would otherwise overwrite them while the limits are set.
    const double start = m_dStart, end = m_dEnd;
    // The limits go first, since the range is placed within them. The times are then read back
    // from the slider, so that fields, length and thumbs start from the same values.
    m_pSlider->SetMinMax(m_dMin, m_dMax);
    m_pSlider->SetRange(start, end);
    m_dStart = m_pSlider->GetLeft();
    m_dEnd = m_pSlider->GetRight();

    m_pMinEdit->setText(TimeText(m_dMin));
    m_pStartEdit->setText(TimeText(m_dStart));
    m_pEndEdit->setText(TimeText(m_dEnd));
    m_pMaxEdit->setText(TimeText(m_dMax));
    UpdateLength();

    m_nTimer = startTimer(kRefreshMs);
    // May open a message box while the constructor is still running, so the fields and the timer
    // are set up before it. ShowCrop follows because its note depends on whether the search was
    // started.
    PreparePictures();
    ShowCrop();
}

void CMovieEditorDlg::PreparePictures() {
    const media::GrabSourceFacts facts = media::ProbeGrabSource(m_strPreviewFile);
    LogMessage(facts.nStatus < 0 ? kLogWarn : kLogDebug, "HRESULT hr=%d, %s ", facts.nStatus, "RenderFile in movie editor");

    // This alone does not end the method: a file that cannot be seeked may still get its pictures.
    // Only the time controls are disabled; title, crop and OK stay usable.
    if (!facts.bSeekable) {
        m_pSlider->setEnabled(false);
        m_pMinEdit->setEnabled(false);
        m_pStartEdit->setEnabled(false);
        m_pEndEdit->setEnabled(false);
        m_pMaxEdit->setEnabled(false);
        m_pLength->setText(QStringLiteral("It's not seekable"));
        // From now on UpdateLength leaves the label alone.
        m_bSeekable = false;
    }
    if (facts.nStatus < 0 || !facts.bVideo) {
        ShowMessage(QStringLiteral("This is an audio-only or MIDI file!"));
        return;  // no pictures; the rest of the dialog works
    }
    if (!facts.bDecoder) {
        ShowMessage(QStringLiteral("Can't play this file. Please install appropriate decoder."));
        return;
    }

    QPointer<CMovieEditorDlg> self(this);
    // One worker for each screen, so a request for one picture does not replace or wait for a
    // request for the other.
    for (int i = 0; i < 2; ++i) {
        const QSize size = m_screens[i]->size();
        m_workers[i] = std::make_unique<media::FrameGrabWorker>(
            m_strPreviewFile, size.width(), size.height(), [self, i](media::FrameGrabWorker::Result r) {
                // On the worker's thread: hand the picture to the window's.
                if (!self) return;
                // Widgets may be touched only on the window's thread, so the result is queued
                // there. Queuing also means RequestPicture has stored the new id before this
                // handler can compare it, even if the worker finishes at once.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, i, r = std::move(r)]() {
                        // Only the answer to the latest request is shown. If a thumb moved on
                        // while a picture was being decoded, the late picture would otherwise
                        // replace the newer one or show a wrong time.
                        if (!self || r.nRequest != self->m_requested[i].nId) return;  // a newer one is coming
                        if (r.nStatus < 0)
                            LogMessage(kLogWarn, "No picture at %.3f s of %s in the movie editor (%d)", r.dSeconds,
                                       self->m_strPreviewFile.c_str(), r.nStatus);
                        self->m_requested[i].bShowsKeyframe = r.bKeyframe;
                        // An empty image becomes a null picture, which the screen paints black, so
                        // a failed request does not leave the old picture standing.
                        self->m_screens[i]->SetPicture(ToQImage(r.image));
                    },
                    Qt::QueuedConnection);
            });
    }
    RequestPicture(kEndScreen, m_dEnd);
    RequestPicture(kStartScreen, m_dStart);
    // Reached only when the file has video and a decoder; the early returns above leave the search
    // unstarted.
    StartBarSearch();
}

// Asks for the exact picture at a time. Storing the new id makes answers to earlier requests
// stale, quick ones included. Without a worker the time and the count are still recorded, but
// nothing is decoded.
void CMovieEditorDlg::RequestPicture(int nScreen, double seconds) {
    Requested& r = m_requested[nScreen];
    r.dSeconds = seconds;
    ++r.nCount;
    if (m_workers[nScreen]) r.nId = m_workers[nScreen]->Request(seconds);
}

// Leaves dSeconds as it is, so that field keeps the time of the last exact request even during a
// drag.
void CMovieEditorDlg::RequestQuickPicture(int nScreen, double seconds) {
    Requested& r = m_requested[nScreen];
    ++r.nQuickCount;
    if (m_workers[nScreen]) r.nId = m_workers[nScreen]->RequestKeyframe(seconds);
}

void CMovieEditorDlg::ShowMessage(const QString& text) {
    if (m_message) {
        m_message(this, text);
        return;
    }
    QMessageBox::information(this, QCoreApplication::applicationName(), text);
}

// With a start of 10.6 and an end of 20.4 the fields show 10 and 20 seconds, so the length reads
// 10, although the real difference of 9.8 would be cut to 9.
void CMovieEditorDlg::UpdateLength() {
    if (!m_bSeekable) return;  // keeps "It's not seekable"
    // The difference of the two times as shown, so that the three agree.
    m_pLength->setText(QStringLiteral("Length:  ") +
                       QString::fromLatin1(FormatTimeText(WholeSeconds(m_dEnd) - WholeSeconds(m_dStart))));
}

void CMovieEditorDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_nTimer) {
        QDialog::timerEvent(event);
        return;
    }
    // The pictures are stills: a repaint shows them again.
    m_screens[kEndScreen]->update();
    m_screens[kStartScreen]->update();
}

void CMovieEditorDlg::onSliderRangeChanging(int nCode) {
    m_dStart = m_pSlider->GetLeft();
    m_dEnd = m_pSlider->GetRight();
    m_pStartEdit->setText(TimeText(m_dStart));
    m_pEndEdit->setText(TimeText(m_dEnd));
    // Remembered for onSliderRangeChanged, which ignores its own argument and uses this to tell
    // which thumb was moved.
    m_nLastChange = nCode;
    UpdateLength();
    // While a thumb is dragged its picture follows at the keyframe nearest
    // before the time (one seek, one picture, on the worker's thread); the
    // exact picture comes when the thumb is let go.
    if (!m_pSlider->IsDragging()) return;
    if (nCode == kRangeLeftChanged || nCode == kRangeBothChanged) RequestQuickPicture(kStartScreen, m_dStart);
    if (nCode == kRangeRightChanged || nCode == kRangeBothChanged) RequestQuickPicture(kEndScreen, m_dEnd);
}

// Asks for the exact picture only on the side that moved, which also replaces the keyframe picture
// left from a drag.
void CMovieEditorDlg::onSliderRangeChanged(int) {
    m_dStart = m_pSlider->GetLeft();
    m_dEnd = m_pSlider->GetRight();
    if (m_nLastChange == kRangeLeftChanged || m_nLastChange == kRangeBothChanged)
        RequestPicture(kStartScreen, m_dStart);
    if (m_nLastChange == kRangeRightChanged || m_nLastChange == kRangeBothChanged)
        RequestPicture(kEndScreen, m_dEnd);
}

bool CMovieEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // The event is passed on afterwards, not consumed, because the field itself must also
        // handle the loss of focus.
        if (watched == m_pStartEdit) CommitStartText();
        if (watched == m_pEndEdit) CommitEndText();
    }
    return QDialog::eventFilter(watched, event);
}

QString CMovieEditorDlg::TimeErrorText(const QString& field, const QString& typed, double lowest,
                                       double highest) const {
    // The range in the fields' own whole seconds: the highest time a field
    // takes is the text of the limit, rounded down.
    return QStringLiteral("Error time!\n\n%1 \"%2\" is not a time from %3 to %4, typed as hh:mm:ss.\nFile: %5")
        .arg(field, typed, TimeText(lowest), TimeText(highest), QString::fromStdString(m_strPreviewFile));
}

bool CMovieEditorDlg::CommitStartText() {
    const QString typed = m_pStartEdit->text();
    const double v = ParseTimeText(typed.toStdString());
    // A start equal to the end is accepted here, so that the fields can be edited one after the
    // other; onOk deals with equal times.
    if (v >= 0 && v >= m_dMin && v <= m_dEnd && v <= m_dMax) {
        const bool moved = v != m_dStart;
        m_dStart = v;
        m_pSlider->SetRange(m_dStart, m_dEnd);
        UpdateLength();
        // The picture follows the typed time as it follows a released thumb.
        if (moved) RequestPicture(kStartScreen, m_dStart);
        return true;
    }
    // The old time is put back before the message opens. The message box takes the focus away,
    // which runs this method again through the event filter; with the wrong text still there it
    // would complain a second time.
    m_pStartEdit->setText(TimeText(m_dStart));
    ShowMessage(TimeErrorText(QStringLiteral("Start"), typed, m_dMin, std::min(m_dEnd, m_dMax)));
    return false;
}

bool CMovieEditorDlg::CommitEndText() {
    const QString typed = m_pEndEdit->text();
    const double v = ParseTimeText(typed.toStdString());
    // The start is never below the minimum, so testing against it covers both. With a length of
    // 95.8 s, 00:01:35 is taken and 00:01:36 refused; the last fraction can be reached only with
    // the slider.
    if (v >= 0 && v >= m_dStart && v <= m_dMax) {
        const bool moved = v != m_dEnd;
        m_dEnd = v;
        m_pSlider->SetRange(m_dStart, m_dEnd);
        UpdateLength();
        if (moved) RequestPicture(kEndScreen, m_dEnd);
        return true;
    }
    m_pEndEdit->setText(TimeText(m_dEnd));
    // A start with a fraction: the lowest whole second at or after it.
    ShowMessage(TimeErrorText(QStringLiteral("End"), typed, std::ceil(m_dStart), m_dMax));
    return false;
}

// Keeps the field fixed by undoing each edit. setText signals this method once more, but the text
// then matches and the calls end there. onMaxTextChanged works the same way.
void CMovieEditorDlg::onMinTextChanged() {
    const QString want = TimeText(m_dMin);
    if (m_pMinEdit->text() != want) m_pMinEdit->setText(want);
}

void CMovieEditorDlg::onMaxTextChanged() {
    const QString want = TimeText(m_dMax);
    if (m_pMaxEdit->text() != want) m_pMaxEdit->setText(want);
}

void CMovieEditorDlg::onOk() {
    // Enter in a time field presses OK while the field still has the focus:
    // its text is taken first, and a wrong one keeps the dialog open.
    QWidget* focus = focusWidget();
    if (focus == m_pStartEdit && m_pStartEdit->isEnabled() && !CommitStartText()) return;
    if (focus == m_pEndEdit && m_pEndEdit->isEnabled() && !CommitEndText()) return;

    // The exact values are compared, not the shown seconds: 10.2 and 10.7 pass although both read
    // 00:00:10. Equal times close the dialog as cancelled, and the job keeps its old range, crop
    // and title.
    if (m_dStart == m_dEnd) {
        ShowMessage(QStringLiteral("Start time = End time!"));
        reject();
        return;
    }
    m_pJob->dStartTime = m_dStart;
    m_pJob->dEndTime = m_dEnd;
    m_pJob->crop = GetCrop();
    // The user's own title, unless it is the one the job had anyway.
    const std::string title = CleanTitleTag(GetTitle().toStdString());
    // An untouched title is not stored, so a job that was showing its default title does not get
    // that text as its own. An emptied field is stored as an empty title.
    if (title != VideoItemTitle(*m_pJob)) m_pJob->strTitle = title;
    accept();
}

QString CMovieEditorDlg::GetTitle() const { return m_pTitleEdit ? m_pTitleEdit->text() : QString(); }
