// "Advanced Settings": two-pass encoding, the number of the next output
// file, the preferred audio and subtitle languages and shutting down after
// a batch, and when sources are deinterlaced. The caller reads the members back
// only when the dialog ends with OK.
#pragma once

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CAdvancedSettingsDlg : public QDialog {
    Q_OBJECT
  public:
    CAdvancedSettingsDlg(QWidget* owner, bool b2Pass, int nFileNumber, bool bShutdown,
                         const QString& audioLanguage = QString(), const QString& subtitleLanguage = QString(),
                         int nDeinterlace = 0);

    bool m_b2Pass;
    int m_nFileNumber;
    bool m_bShutdown;
    QString m_strAudioLanguage;     // language code; empty: none
    QString m_strSubtitleLanguage;  // language code; empty: none
    int m_nDeinterlace;             // 0 Automatic, 1 Always, 2 Never

    // The text check of the OK button: the number, or the standard message
    // that keeps the dialog open.
    static std::optional<int> ParseFileNumber(const QString& text, QString* message);
    // A language code of two or three letters, or empty for none (spaces
    // around it dropped); otherwise the message that keeps the dialog open.
    static std::optional<QString> ParseLanguage(const QString& text, QString* message);

    QCheckBox* TwoPassBox() const { return m_pTwoPass; }
    QLineEdit* NumberEdit() const { return m_pNumber; }
    QLineEdit* AudioLanguageEdit() const { return m_pAudioLanguage; }
    QLineEdit* SubtitleLanguageEdit() const { return m_pSubtitleLanguage; }
    QCheckBox* ShutdownBox() const { return m_pShutdown; }
    QComboBox* DeinterlaceBox() const { return m_pDeinterlace; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

    // How the standard message is shown; replaceable for tests.
    std::function<void(QWidget*, const QString&)> showMessage;

  public slots:
    void onOk();

  private:
    QCheckBox* m_pTwoPass = nullptr;
    QLineEdit* m_pNumber = nullptr;
    QLineEdit* m_pAudioLanguage = nullptr;
    QLineEdit* m_pSubtitleLanguage = nullptr;
    QCheckBox* m_pShutdown = nullptr;
    QComboBox* m_pDeinterlace = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};
