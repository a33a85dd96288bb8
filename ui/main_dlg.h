// The main window "Tavelo PSP Video Converter": the job list and its
// commands, the preview pane, the output settings panel and the command
// buttons. It owns the jobs, the per-job table and the settings for its whole
// life; loading the settings comes before the controls are set, saving them
// when it goes away.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <map>
#include <memory>

#include "app/job_list_file.h"
#include "app/model.h"
#include "ui/prompts.h"

class CBatchDriver;
class CImageButton;
class CJobList;
class CMainLayout;
struct BatchJobResult;
class CPreviewPane;
class CSettingsPanel;
class DialogUnits;
class LoadingDialog;
class QCheckBox;
class QTimer;
namespace platform {
class IdleInhibitor;
}

class CMainDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr const char* kCaption = "Tavelo PSP Video Converter";

    // Settings come from the settings file (SettingsFilePath()).
    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Adds the files as if they were chosen in the open-file dialog; a
    // folder adds the video files under it. Files already in the list are
    // named and not added again.
    void AddFiles(const QStringList& paths);
    // The job list of the last session (JobListFilePath()): files that are
    // gone are named once and left out; a damaged saved list is kept aside.
    void RestoreJobList();
    // Writes the job list for the next start (also done when the window closes).
    bool SaveJobListNow();
    // Where the job list is kept; JobListFilePath() unless set.
    std::string m_strJobListFile;

    // What a row knows besides its file: the last batch's outcome and the
    // PSP thumbnail grabbed by hand.
    struct RowState {
        JobOutcome outcome = JobOutcome::None;
        QString outcomeText;   // the row's outcome line
        QString outputFile;    // the MP4 of a converted or stopped job
        QString grabbedThumb;  // the THM file grabbed for the row
    };
    RowState StateOfRow(int row) const;
    // Rebuilds the per-job table from the list (fresh probes, output names).
    void GetSourceInformation();
    // Rebuilds every row's text from the table and the settings.
    void RefreshItemTexts();
    // Writes the settings file now (also done when the window goes away).
    bool SaveSettingsNow();
    // Every change of the list (a file added, removed, moved, trimmed, its
    // tracks or thumbnail chosen, a batch's outcome) and of the settings is
    // written within kSaveGapMs, at most once per kSaveGapMs, so that a
    // killed program loses at most that last second.
    static constexpr int kSaveGapMs = 1000;
    bool SavePending() const;
    // A quit signal (SIGTERM, SIGHUP, SIGINT): a running batch stops as Stop
    // all does, open dialogs are closed as by their close box, the list and
    // the settings are written, and the window closes.
    void CloseOnSignal(int signalNumber);
    // Where grabbed thumbnails wait until their job runs: "Thumbnails" beside
    // the job list. They go into the output folder only under the name the
    // batch gives the job, so no format or folder chosen later leaves one
    // behind or takes a number.
    std::string HeldThumbFolder() const;

    ConversionSettings& Settings() { return m_Settings; }
    const VideoItemList& Items() const { return m_Items; }
    const SourceTable& Jobs() const { return m_Jobs; }
    CJobList* JobList() const { return m_pList; }
    CPreviewPane* Preview() const { return m_pPreview; }
    CSettingsPanel* Panel() const { return m_pPanel; }
    CBatchDriver* Batch() const { return m_pBatch.get(); }
    // "Copy to the PSP when done".
    QCheckBox* CopyWhenDoneBox() const { return m_pCopyWhenDone; }
    LoadingDialog* Loading() const { return m_pLoading.get(); }
    UiPrompts& Prompts() { return m_Prompts; }
    // Busy: a batch runs or files are being added; the window cannot close.
    bool IsBusy() const;

  public slots:
    void OnButtonaddfile();
    void OnButtonaddfolder();
    void onDeleteClicked();
    void onMoveUpClicked();
    void onMoveDownClicked();
    void onEditMovieClicked();
    // A row's title edited in the list: the user's own from now on (an
    // emptied one gives the row its default title back).
    void onRowTitleEdited(int row, const QString& title);
    // "Tracks" of the selected row: its audio stream and subtitles.
    void onTracksClicked();
    void onPlayClicked();
    void onStopClicked();
    void onGrabClicked();
    void onAboutClicked();
    void onHelpClicked();
    void onHomeClicked();
    void onPspClicked();
    void onAdvancedClicked();
    void OnBtnStartconvert();
    // "Transfer to PSP" of the completion dialog, with the output folder.
    void onTransferToPsp(const QString& folder);

    void done(int result) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateControls(const DialogUnits& du);
    void SetUpKeyboard();
    void SetUpLayout();
    // The new entry, or null when the file was not added (its message shown).
    // A file that cannot be opened goes into notOpened, shown after the Add.
    VideoItemData* AddOneFile(const QString& path, QList<NotOpenedFile>& notOpened);
    void MoveSelectedRow(int direction);
    void ShowRowState(int row);
    // Shows the job's title (VideoItemTitle) in its row.
    void ShowRowTitle(int row);
    void ApplyResult(const VideoItemData* item, const BatchJobResult& result);
    // A job of the batch is about to run: its grabbed thumbnail is put in
    // place under the THM name the batch gave it.
    void onJobBegins(int index, const QString& thmFile);
    // The placed thumbnail of a job that left no video is taken away again.
    void TakeBackPlacedThumb(const VideoItemData* item, const BatchJobResult& result);
    // A grabbed thumbnail named in a saved list, in the waiting place.
    QString HoldGrabbedThumb(const QString& thumb);
    void ListChanged();
    void SettingsChanged();
    void ScheduleSave();
    void SaveChanges();
    void WatchSettingsControls();
    void FinishQuit();
    int RowOf(const VideoItemData* item) const;
    QImage RowPicture(const QString& thumbFile) const;
    void Message(const QString& text);
    // A message that tells, not warns (the information icon).
    void Inform(const QString& text);

    std::map<const VideoItemData*, RowState> m_RowStates;
    // The batch's jobs by index, while a batch runs.
    std::vector<const VideoItemData*> m_batchItems;
    std::unique_ptr<CMainLayout> m_pLayout;
    bool m_bJobListSaved = false;
    QTimer* m_pSaveTimer = nullptr;
    QElapsedTimer m_sinceSave;
    bool m_bListDirty = false;
    bool m_bSettingsDirty = false;
    bool m_bRestoring = false;
    bool m_bQuitRequested = false;
    // Thumbnails put in the output folder for the running batch's jobs.
    std::map<const VideoItemData*, QString> m_placedThumbs;

    ConversionSettings m_Settings;
    VideoItemList m_Items;  // the jobs, in list order; row i shows entry i
    SourceTable m_Jobs;     // rebuilt from m_Items, read by row position
    UiPrompts m_Prompts;
    bool m_bSettingsSaved = false;
    bool m_bAdding = false;
    bool m_bCaptionGuard = false;
    bool m_bWasShown = false;  // its place is worth keeping
    QString m_strSettingsWarning;  // an unreadable saved value, told once when the window first shows

    CJobList* m_pList = nullptr;
    CPreviewPane* m_pPreview = nullptr;
    CSettingsPanel* m_pPanel = nullptr;
    std::unique_ptr<CBatchDriver> m_pBatch;
    std::unique_ptr<LoadingDialog> m_pLoading;
    std::unique_ptr<platform::IdleInhibitor> m_pInhibitor;
    CImageButton* m_pAdd = nullptr;
    CImageButton* m_pDelete = nullptr;
    CImageButton* m_pMoveUp = nullptr;
    CImageButton* m_pMoveDown = nullptr;
    CImageButton* m_pEditMovie = nullptr;
    CImageButton* m_pAbout = nullptr;
    CImageButton* m_pHelp = nullptr;
    CImageButton* m_pHome = nullptr;
    CImageButton* m_pPsp = nullptr;
    CImageButton* m_pStart = nullptr;
    QCheckBox* m_pCopyWhenDone = nullptr;
};
