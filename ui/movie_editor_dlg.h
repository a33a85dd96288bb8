// The movie editor: the modal dialog in which one job's start and end time
// are chosen, with the pictures at both times, a two-thumb slider and four
// time fields, and how the job's black bars are cut off (shown as a frame on
// both pictures), and the title the PSP shows. OK writes the range, the crop
// and the title into the job; nothing else is changed.
#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/model.h"
#include "media/black_bars.h"

class CRangeSlider;
class DialogUnits;
class QLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
namespace media {
class FrameGrabWorker;
}

// "hh:mm:ss" (exactly 8 characters, ':' at positions 2 and 5, digits
// elsewhere; minutes and seconds not limited to 59) in seconds; any other
// text gives -1.
double ParseTimeText(const std::string& text);

// The screen that shows one picture stretched over its whole area, black
// while there is none, and the part a crop keeps as a frame on it (what is
// cut off is shaded).
class CEditorScreen : public QWidget {
    Q_OBJECT

public:
    explicit CEditorScreen(QWidget* parent = nullptr);
    void SetPicture(const QImage& image);
    const QImage& Picture() const { return m_picture; }
    // The bands cut off a picture of width x height; empty bands (or no
    // size) show no frame.
    void SetCropFrame(const media::CropBands& bands, int width, int height);
    // The kept part as shares of the picture (0..1); nothing without a frame.
    std::optional<QRectF> CropFrame() const { return m_crop; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    std::optional<QRectF> m_crop;
};

class CMovieEditorDlg : public QDialog {
    Q_OBJECT

public:
    // Shows a message to the user (information icon, OK).
    using MessageRoutine = std::function<void(QWidget* parent, const QString& text)>;

    // The job is only read until OK writes dStartTime and dEndTime back; it
    // must outlive the dialog. Without a message routine, message boxes.
    explicit CMovieEditorDlg(VideoItemData* pJob, QWidget* parent = nullptr, MessageRoutine message = nullptr);
    ~CMovieEditorDlg() override;

    double GetStart() const { return m_dStart; }
    double GetEnd() const { return m_dEnd; }
    // The crop as the controls stand; OK writes it into the job.
    CropChoice GetCrop() const;
    // The title as the field stands (OK writes it into the job: an emptied
    // field gives the job its default title back).
    QString GetTitle() const;
    // The bars found in the source, once the search has ended.
    std::optional<media::CropBands> FoundBars() const { return m_found; }
    bool IsSeekable() const { return m_bSeekable; }

    enum Screen : int { kStartScreen = 0, kEndScreen = 1 };
    CEditorScreen* ScreenAt(int nScreen) const { return m_screens[nScreen]; }
    // The time last asked of a screen's picture and how many were asked.
    double RequestedTime(int nScreen) const { return m_requested[nScreen].dSeconds; }
    int RequestCount(int nScreen) const { return m_requested[nScreen].nCount; }
    // Keyframe pictures asked of a screen while its thumb was dragged.
    int QuickRequestCount(int nScreen) const { return m_requested[nScreen].nQuickCount; }
    // Whether the screen shows a keyframe near its time (while dragging)
    // rather than the exact picture.
    bool ShowsKeyframe(int nScreen) const { return m_requested[nScreen].bShowsKeyframe; }

protected:
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSliderRangeChanging(int nCode);
    void onSliderRangeChanged(int nCode);
    void onMinTextChanged();
    void onMaxTextChanged();
    void onCropModeChanged(int index);
    void onCropCountChanged();
    void onOk();

private:
    void BuildControls();
    QLayout* BuildCropControls(const DialogUnits& dlu);
    void StartBarSearch();
    void BarsFound(const media::BlackBarsResult& result);
    // Shows the crop of the controls on both screens and in the note.
    void ShowCrop();
    void InitDialog();
    void PreparePictures();
    void ShowMessage(const QString& text);
    void UpdateLength();
    void RequestPicture(int nScreen, double seconds);
    void RequestQuickPicture(int nScreen, double seconds);
    bool CommitStartText();
    bool CommitEndText();
    // "Error time!" and below it the field, what was typed, the times the
    // field takes and the file.
    QString TimeErrorText(const QString& field, const QString& typed, double lowest, double highest) const;

    VideoItemData* m_pJob;
    MessageRoutine m_message;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    double m_dStart = 0.0;
    double m_dEnd = 0.0;
    int m_nLastChange = 0;
    std::string m_strPreviewFile;
    bool m_bSeekable = true;
    int m_nTimer = 0;

    std::array<CEditorScreen*, 2> m_screens{};
    CRangeSlider* m_pSlider = nullptr;
    QLineEdit* m_pMinEdit = nullptr;
    QLineEdit* m_pStartEdit = nullptr;
    QLineEdit* m_pEndEdit = nullptr;
    QLineEdit* m_pMaxEdit = nullptr;
    QLabel* m_pLength = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QComboBox* m_pCropMode = nullptr;
    QLineEdit* m_pTitleEdit = nullptr;  // the title the PSP shows
    std::array<QSpinBox*, 4> m_pCropCounts{};  // top, bottom, left, right
    QLabel* m_pCropNote = nullptr;

    CropChoice m_crop;                         // the job's, until the controls change it
    std::optional<media::CropBands> m_found;   // what the search found
    int m_nFoundWidth = 0, m_nFoundHeight = 0;  // the picture size the search saw

    struct Requested {
        uint64_t nId = 0;  // the worker's number of the newest request
        double dSeconds = -1.0;
        int nCount = 0;
        int nQuickCount = 0;
        bool bShowsKeyframe = false;
    };
    std::array<Requested, 2> m_requested{};
    // One worker per screen, so the two pictures decode side by side; last
    // members, so they stop before anything they report to goes away.
    std::array<std::unique_ptr<media::FrameGrabWorker>, 2> m_workers;
    // The search for black bars, on a thread of its own.
    std::atomic<bool> m_cancelSearch{false};
    std::thread m_search;
};
