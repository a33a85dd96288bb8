// The "Output Settings" group and the output folder line of the main
// window. Every change goes straight into the window's settings; changes
// that alter the size estimate ask for the row texts to be rebuilt.
#pragma once

#include <QGroupBox>
#include <functional>

#include "app/model.h"

class CImageButton;
class CNumEdit;
class CNumSpinCtrl;
class DialogUnits;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class CSettingsPanel : public QGroupBox {
    Q_OBJECT
  public:
    // The group sits on the dialog; the folder line is made on the dialog
    // too. The panel works on the given settings, which outlive it.
    CSettingsPanel(QWidget* dialog, const DialogUnits& du, ConversionSettings& settings);

    // Sets every control from the settings (after they were loaded).
    void SetFromSettings();

    // Asks the user for a folder; returns the path, or empty on cancel.
    // Replaceable for tests.
    std::function<QString(QWidget* owner, const QString& initial)> chooseFolder;
    // The folder button's work.
    void ChooseOutputFolder();
    // The folder as stored: a "/" appended when missing.
    static std::string FolderSetting(const QString& picked);
    // Takes a folder typed into the folder field: made when missing, refused
    // with the system's reason (the field then shows the stored folder
    // again). True when the setting holds the field's folder afterwards.
    bool CommitTypedFolder();
    // How the panel tells the user something (a message box); replaceable.
    std::function<void(const QString& text)> showMessage;

    // The profile list's last row while the rates match no profile.
    static constexpr const char* kCustomText = "Custom";
    // Shows the profile whose rates the settings have, or "Custom".
    void ShowMatchingProfile();

    QComboBox* ProfileBox() const { return m_pProfile; }
    QComboBox* ResolutionBox() const { return m_pResolution; }
    QComboBox* FormatBox() const { return m_pFormat; }
    QLabel* FormatHint() const { return m_pFormatHint; }
    QComboBox* FramerateBox() const { return m_pFramerate; }
    QComboBox* ChannelsBox() const { return m_pChannels; }
    QComboBox* AspectBox() const { return m_pAspect; }
    QCheckBox* LetterboxBox() const { return m_pLetterbox; }
    CNumEdit* VideoEdit() const { return m_pVideo; }
    CNumSpinCtrl* VideoSpin() const { return m_pVideoSpin; }
    CNumEdit* AudioEdit() const { return m_pAudio; }
    CNumSpinCtrl* AudioSpin() const { return m_pAudioSpin; }
    QSlider* VolumeSlider() const { return m_pVolume; }
    QLabel* VolumeText() const { return m_pVolumeText; }
    QLineEdit* FolderEdit() const { return m_pFolder; }
    QLabel* FolderLabel() const { return m_pFolderLabel; }
    QLabel* VideoHint() const { return m_pVideoHint; }
    QLabel* AudioHint() const { return m_pAudioHint; }
    CImageButton* FolderButton() const { return m_pFolderButton; }
    QPushButton* AdvancedButton() const { return m_pAdvanced; }

  signals:
    // A change that alters the size estimate of every row.
    void itemTextsChanged();

  private:
    void onProfileChanged(int row);
    void onResolutionChanged(int row);
    void onFormatChanged(int row);
    // The system software the chosen format and size need.
    void ShowFormatHint();
    void onFramerateChanged(int row);
    void onChannelsChanged(int row);
    void onLetterboxClicked(bool checked);
    void onVideoChanged();
    void onAudioChanged();
    void onVolumeMoved(int position);
    void onAspectChanged(int row);

    ConversionSettings& m_settings;
    bool m_bSetting = false;  // controls are being set from the settings
    QComboBox* m_pProfile = nullptr;
    QComboBox* m_pResolution = nullptr;
    QComboBox* m_pFormat = nullptr;
    QLabel* m_pFormatHint = nullptr;
    QComboBox* m_pFramerate = nullptr;
    QComboBox* m_pChannels = nullptr;
    QComboBox* m_pAspect = nullptr;
    QCheckBox* m_pLetterbox = nullptr;
    CNumEdit* m_pVideo = nullptr;
    CNumSpinCtrl* m_pVideoSpin = nullptr;
    CNumEdit* m_pAudio = nullptr;
    CNumSpinCtrl* m_pAudioSpin = nullptr;
    QSlider* m_pVolume = nullptr;
    QLabel* m_pVolumeText = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QLabel* m_pFolderLabel = nullptr;
    QLabel* m_pVideoHint = nullptr;
    QLabel* m_pAudioHint = nullptr;
    bool m_bCommittingFolder = false;
    CImageButton* m_pFolderButton = nullptr;
    QPushButton* m_pAdvanced = nullptr;
};
