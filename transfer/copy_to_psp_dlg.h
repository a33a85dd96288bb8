// CCopyToPspDlg, "Copy Video Files into PSP": the converted videos on the
// left and the PSP's videos on the right as libraries (picture, title,
// length, size, format, marks), the PSP's capacity, the copy of the selected
// videos, deleting videos from the PSP and removing the PSP safely.
#pragma once

#include <QDialog>
#include <memory>
#include <QMessageBox>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/safe_remove.h"
#include "transfer/psp_copier.h"
#include "transfer/video_library.h"

class CCapacityChart;
class CLibraryView;
class CImageButton;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

class CCopyToPspDlg : public QDialog {
    Q_OBJECT
  public:
    // videoFolder: the folder of the converted files (may be empty). The
    // drive environment is the running system's unless a test gives one.
    CCopyToPspDlg(const std::string& videoFolder, QWidget* parent = nullptr,
                  platform::DriveEnvironment env = {});
    ~CCopyToPspDlg() override;

    // The dialog's start-up: drive scan (creating the PSP folder where it is
    // missing), the message when no drive is there, the chart and both
    // lists. Runs when the dialog is first shown; tests may call it first.
    void InitDialog();

    const std::string& PspFolder() const { return m_strPspFolder; }
    // The drive root of the PSP (the folder holding MP_ROOT); empty without one.
    const std::string& PspRoot() const { return m_strPspRoot; }
    // The files of the videos selected on the left (each MP4 and its THM),
    // as full paths in list order; a video already on the PSP is left out.
    std::vector<std::string> SelectedVideoFiles() const;

    QComboBox* DriveList() const { return m_pDriveList; }
    // The video folder's library; the PSP's, 100MNV01 and 100ANV01 together.
    CLibraryView* VideoList() const { return m_pVideoList; }
    CLibraryView* PspList() const { return m_pPspList; }
    QPushButton* DeleteButton() const { return m_pDeleteButton; }
    QPushButton* SafeRemoveButton() const { return m_pRemoveButton; }
    CCapacityChart* Chart() const { return m_pChart; }
    QLineEdit* VideoFolderField() const { return m_pVideoFolderEdit; }
    // The video folder field's full text (the field may show it shortened).
    QString VideoFolderText() const;
    QLabel* DetectResult() const { return m_pDetectResult; }
    QPushButton* TransferButton() const { return m_pTransferButton; }

    // Tests stand in for the copy's writes.
    void SetCopyHooks(CopyHooks hooks) { m_copyHooks = std::move(hooks); }

    static constexpr char kFileFilter[] = "*.mp4,*.thm";
    // The window's size in dialog units.
    static constexpr int kWidthDlu = 700;
    static constexpr int kHeightDlu = 250;

  public slots:
    void onTransferClicked();  // "Transfer Selected Files"
    void onDetectClicked();    // "Detect PSP Connection"
    void onBrowseClicked();    // the browse button
    // "Delete from PSP" and the Delete key in the PSP list: the selected
    // videos, each with its THM, after one question naming them.
    void onDeleteClicked();
    // "Safely remove": the PSP's drive unmounted and powered off.
    void onSafeRemoveClicked();
    // Both lists read again from their folders.
    void RefreshLists();
    // Runs Detect when the set of removable drives changed since the last
    // look (polled once a second while the dialog is open).
    void PollDrives();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // What the user is told, and how; tests record instead.
    virtual void ShowMessage(QMessageBox::Icon icon, const QString& text);
    // The no-PSP message with "Detect Again" and "Close"; true for Detect Again.
    virtual bool AskDetectAgain(const QString& text);
    // That message's box, not yet shown; its accept button is Detect Again.
    std::unique_ptr<QMessageBox> DetectAgainBox(const QString& text);
    // The question before deleting from the PSP; true for Delete.
    virtual bool AskDelete(const QString& text);
    // That question's box, not yet shown; its accept button is Delete.
    std::unique_ptr<QMessageBox> DeleteQuestionBox(const QString& text);
    // Unmounts and powers off the drive mounted at root.
    virtual platform::SafeRemoveResult SafelyRemove(const std::string& root);
    virtual void Beep();
    // The folder browser; an empty text when the user cancels.
    virtual QString ChooseFolder();
    // The bytes the PSP can still take.
    virtual std::optional<uint64_t> AvailableSpace(const std::string& folder);

  private:
    void Detect(bool tellWhenNothingFound);
    void FillDriveList(const struct PspScanResult& result);
    void ShowDetectResult(const struct PspScanResult& result);
    // Lists the video folder's videos as they are now (marked against the
    // PSP's), selecting those picked by default when firstTime.
    void ShowVideoFolder(bool firstTime);
    // Follows the shown folders: a change in one reads the lists again.
    void WatchFolders();
    // Enables "Transfer Selected Files" when a PSP and a file are chosen;
    // its tooltip says what is missing.
    void UpdateTransferButton();
    void TellNoPsp(const struct PspScanResult& result, bool startUp);
    void ShowPspFolders();  // the PSP list from m_strPspFolder
    std::vector<std::string> CurrentDriveRoots() const;
    void TellAboutRenames(const TransferPlan& plan, int copied);

    platform::DriveEnvironment m_env;
    bool m_bInitialised = false;
    bool m_bBusy = false;  // a copy or a message box is open: no hot-plug check
    std::vector<std::string> m_lastRoots;
    CopyHooks m_copyHooks;

    QPushButton* m_pTransferButton = nullptr;
    QPushButton* m_pDetectButton = nullptr;
    QLabel* m_pDetectResult = nullptr;
    CImageButton* m_pBrowseButton = nullptr;
    QComboBox* m_pDriveList = nullptr;
    QLineEdit* m_pVideoFolderEdit = nullptr;
    CLibraryView* m_pPspList = nullptr;
    CLibraryView* m_pVideoList = nullptr;
    QPushButton* m_pDeleteButton = nullptr;
    QPushButton* m_pRemoveButton = nullptr;
    CCapacityChart* m_pChart = nullptr;
    QTimer* m_pDriveTimer = nullptr;
    QFileSystemWatcher* m_pWatcher = nullptr;
    QTimer* m_pRefreshTimer = nullptr;

    std::string m_strPspFolder;    // where a transfer goes; empty when no PSP was found
    std::string m_strPspRoot;      // its drive root
    std::string m_strVideoFolder;  // the folder given by the opener
};
