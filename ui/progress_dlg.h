// The small window shown while a batch converts: its caption names the file,
// a bar and a text line show the file's progress, a second line the whole
// batch's, and Cancel asks what to stop. While shown it disables the main
// window. It stays open from file to file, in the same place and size.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kModeConvert = 3;

    // mainWindow is the window disabled while the progress window shows.
    explicit CProgressDlg(QWidget* mainWindow);

    // Shows the window (centred on the main window when it was not shown)
    // or, while shown, starts the next file in it.
    void Begin(const QString& caption, int mode);
    // The bar follows the text's "Finished 24.93%" when it has one, so the
    // two always agree; otherwise the percent.
    void Update(int percent, const QString& text);
    // The bar's position in hundredths of a percent (0-10000).
    int BarHundredths() const;
    // The whole batch's line ("File 2 of 3 ...").
    void SetBatchLine(const QString& text);
    void End();

    bool IsShown() const { return m_bShown; }
    QLabel* TextLine() const { return m_pText; }
    QLabel* BatchLine() const { return m_pBatch; }
    QProgressBar* Bar() const { return m_pBar; }
    QPushButton* CancelButton() const { return m_pCancel; }

  signals:
    // Cancel or the close box while a file converts.
    void stopRequested();

  public slots:
    void onCancel();
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Reset();

    QWidget* m_pMainWindow;
    QLabel* m_pText = nullptr;
    QLabel* m_pBatch = nullptr;
    QProgressBar* m_pBar = nullptr;
    QPushButton* m_pCancel = nullptr;
    int m_nMode = 0;
    bool m_bDisabledOwner = false;
    bool m_bShown = false;
};
