// CCopyToPspDlg, "Copy Video Files into PSP": the converted files on the
// left, the PSP's video folder on the right, the PSP's capacity, and the
// copy of the selected files.
#pragma once

#include <QDialog>
#include <memory>
#include <QMessageBox>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "transfer/psp_copier.h"

class CCapacityChart;
class CImageButton;
class QComboBox;
class QFileSystemModel;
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
    // Items of the video list that are selected, as full paths in list order.
    std::vector<std::string> SelectedVideoFiles() const;

    QComboBox* DriveList() const { return m_pDriveList; }
    QTreeView* VideoList() const { return m_pVideoList; }
    QTreeView* PspList() const { return m_pPspList; }
    QFileSystemModel* VideoModel() const { return m_pVideoModel; }
    QFileSystemModel* PspModel() const { return m_pPspModel; }
    // The PSP's folder of H.264 videos (MP_ROOT/100ANV01), below the other.
    QTreeView* PspAvcList() const { return m_pPspAvcList; }
    QFileSystemModel* PspAvcModel() const { return m_pPspAvcModel; }
    CCapacityChart* Chart() const { return m_pChart; }
    QLineEdit* VideoFolderField() const { return m_pVideoFolderEdit; }
    // The video folder field's full text (the field may show it shortened).
    QString VideoFolderText() const;
    QLabel* DetectResult() const { return m_pDetectResult; }
    QPushButton* TransferButton() const { return m_pTransferButton; }

    // Tests stand in for the copy's writes.
    void SetCopyHooks(CopyHooks hooks) { m_copyHooks = std::move(hooks); }

    static constexpr char kFileFilter[] = "*.mp4,*.thm";

  public slots:
    void onTransferClicked();  // "Transfer Selected Files"
    void onDetectClicked();    // "Detect PSP Connection"
    void onBrowseClicked();    // the browse button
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
    virtual void Beep();
    // The folder browser; an empty text when the user cancels.
    virtual QString ChooseFolder();
    // The bytes the PSP can still take.
    virtual std::optional<uint64_t> AvailableSpace(const std::string& folder);

  private:
    void Detect(bool tellWhenNothingFound);
    void FillDriveList(const struct PspScanResult& result);
    void ShowDetectResult(const struct PspScanResult& result);
    // Lists the folder's files as they are now: sizes and names are read
    // afresh, not taken from an earlier listing.
    void ShowFolder(QTreeView* view, QFileSystemModel*& model, const std::string& folder);
    // Enables "Transfer Selected Files" when a PSP and a file are chosen;
    // its tooltip says what is missing.
    void UpdateTransferButton();
    void TellNoPsp(const struct PspScanResult& result, bool startUp);
    void ShowPspFolders();  // both PSP lists from m_strPspFolder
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
    QTreeView* m_pPspList = nullptr;
    QTreeView* m_pVideoList = nullptr;
    QFileSystemModel* m_pPspModel = nullptr;
    QFileSystemModel* m_pVideoModel = nullptr;
    QTreeView* m_pPspAvcList = nullptr;
    QFileSystemModel* m_pPspAvcModel = nullptr;
    CCapacityChart* m_pChart = nullptr;
    QTimer* m_pDriveTimer = nullptr;

    std::string m_strPspFolder;    // where a transfer goes; empty when no PSP was found
    std::string m_strVideoFolder;  // the folder given by the opener
};
