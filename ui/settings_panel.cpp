/*
 * Builds the Output Settings group with its lists, rate fields and volume slider, plus the output
 * folder line placed directly on the dialog, and keeps them in step with m_settings. The
 * constructor only creates and connects; SetFromSettings then has to run to show the stored
 * values. After that the handlers write the user's choices back, for most lists as both the row
 * and the value it stands for. The rates and the profile list depend on each other: a profile sets
 * both rates, and a changed rate goes through ShowMatchingProfile to find its profile or show the
 * custom row.
 */
#include "ui/settings_panel.h"

#include <QAbstractItemView>
#include <cfloat>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "app/output_folder.h"
#include "ui/button_setup.h"
#include "ui/dialog_units.h"
#include "ui/skin.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/num_edit.h"

namespace {

// The group's place on the dialog; its controls are given in dialog
// coordinates and placed relative to it.
constexpr int kGroupX = 217, kGroupY = 139, kGroupW = 276, kGroupH = 132;

// A list too narrow for its entries' notes: closed, it shows each entry up
// to its note in brackets ("H.264 AVC"); the open list, the tooltip and the
// accessible value keep the whole text.
class CShortComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // Keeps the text before the first bracket that follows a space; a text without one stays
        // whole. Only the copy used for painting is cut, so itemText() is unaffected.
        opt.currentText = opt.currentText.section(QStringLiteral(" ("), 0, 0);
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

// Rows are added in table order, so a list's row number is also the index into its table; the
// handlers and SetFromSettings count on this.
template <typename Rows, typename Box = QComboBox>
QComboBox* MakeList(QWidget* parent, const char* id, const char* name, const Rows& rows) {
    auto* box = new Box(parent);
    box->setObjectName(QString::fromLatin1(id));
    box->setAccessibleName(QString::fromLatin1(name));
    for (const auto& row : rows) box->addItem(QString::fromLatin1(row.text));
    return box;
}

}  // namespace

CSettingsPanel::CSettingsPanel(QWidget* dialog, const DialogUnits& du, ConversionSettings& settings)
    : QGroupBox(QStringLiteral("Output Settings"), dialog), m_settings(settings) {
    setObjectName(QStringLiteral("OutputSettings"));
    du.Place(this, kGroupX, kGroupY, kGroupW, kGroupH);
    const QPoint origin = du.Rect(kGroupX, kGroupY, 0, 0).topLeft();
    auto place = [&](QWidget* w, int x, int y, int wd, int ht) {
        // A child is placed relative to its parent, so the group's corner is taken off: the
        // profile list at 253, 154 lands 36 units right of and 15 below the corner at 217, 139.
        w->setGeometry(du.Rect(x, y, wd, ht).translated(-origin));
    };
    auto label = [&](const char* text, int x, int y, int w, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        place(l, x, y, w, 10);
        if (buddy) l->setBuddy(buddy);
        return l;
    };

    m_pProfile = MakeList(this, "1029", "Profiles:", ProfileTable);
    place(m_pProfile, 253, 154, 234, 13);
    m_pProfile->view()->setMinimumWidth(380);
    label("&Profiles:", 224, 155, 29, m_pProfile);

    // The video format sits right above the resolution, the system software
    // both need beside it; the rows below moved down to make room.
    m_pFormat = MakeList<decltype(VideoFormatTable), CShortComboBox>(this, "formatList", "Video Format:",
                                                                     VideoFormatTable);
    place(m_pFormat, 271, 171, 74, 13);
    m_pFormat->view()->setMinimumWidth(du.Rect(0, 0, 170, 0).width());
    label("Video Forma&t:", 224, 172, 47, m_pFormat);
    m_pFormatHint = new QLabel(this);
    m_pFormatHint->setObjectName(QStringLiteral("formatHint"));
    m_pFormatHint->setAccessibleName(QStringLiteral("System software needed"));
    place(m_pFormatHint, 350, 172, 137, 10);

    m_pResolution = MakeList(this, "1002", "Resolution:", ResolutionTable);
    place(m_pResolution, 271, 188, 74, 13);
    label("&Resolution:", 224, 189, 46, m_pResolution);

    m_pFramerate = MakeList(this, "1003", "Framerate:", FramerateTable);
    place(m_pFramerate, 411, 188, 76, 13);
    label("Fra&merate:", 368, 189, 42, m_pFramerate);

    m_pVideo = new CNumEdit(this);
    m_pVideo->setObjectName(QStringLiteral("1033"));
    m_pVideo->setAccessibleName(QStringLiteral("Video Quality:"));
    place(m_pVideo, 271, 206, 63, 14);
    m_pVideoSpin = new CNumSpinCtrl(this);
    m_pVideoSpin->setObjectName(QStringLiteral("1027"));
    m_pVideoSpin->setAccessibleName(QStringLiteral("Video Quality steps"));
    place(m_pVideoSpin, 333, 206, 10, 14);
    label("&Video Quality:", 224, 208, 47, m_pVideo);

    m_pLetterbox = new QCheckBox(QStringLiteral("Add &Letterbox to Keep Aspect"), this);
    m_pLetterbox->setObjectName(QStringLiteral("1000"));
    place(m_pLetterbox, 372, 208, 113, 10);

    m_pAudio = new CNumEdit(this);
    m_pAudio->setObjectName(QStringLiteral("1034"));
    m_pAudio->setAccessibleName(QStringLiteral("Audio Quality:"));
    place(m_pAudio, 271, 228, 63, 14);
    m_pAudioSpin = new CNumSpinCtrl(this);
    m_pAudioSpin->setObjectName(QStringLiteral("1028"));
    m_pAudioSpin->setAccessibleName(QStringLiteral("Audio Quality steps"));
    place(m_pAudioSpin, 333, 228, 10, 14);
    label("&Audio Quality:", 224, 230, 47, m_pAudio);

    m_pChannels = MakeList(this, "1006", "Channels:", ChannelTable);
    place(m_pChannels, 411, 228, 76, 13);
    label("&Channels:", 368, 230, 42, m_pChannels);

    m_pVolume = new QSlider(Qt::Horizontal, this);
    m_pVolume->setObjectName(QStringLiteral("1038"));
    m_pVolume->setAccessibleName(QStringLiteral("Volume:"));
    place(m_pVolume, 281, 250, 100, 12);
    m_pVolumeText = new QLabel(this);
    m_pVolumeText->setObjectName(QStringLiteral("1039"));
    place(m_pVolumeText, 259, 251, 22, 9);
    label("V&olume:", 224, 251, 34, m_pVolume);

    m_pAdvanced = new QPushButton(QStringLiteral("Advanced &Settings"), this);
    m_pAdvanced->setObjectName(QStringLiteral("1037"));
    // Push buttons in a QDialog are auto-default; left so, Enter in one of the fields could press
    // this button.
    m_pAdvanced->setAutoDefault(false);
    place(m_pAdvanced, 418, 250, 69, 14);

    // Right under each rate field, in the gap before the next row: what
    // became of a typed value out of range. Any later change of the value
    // (typed, spun, or set by a profile) makes it stale, so it goes.
    auto hint = [&](int y, const char* name, const char* field) {
        auto* l = new QLabel(this);
        place(l, 271, y, 98, 8);
        l->setObjectName(QLatin1String(name));
        l->setStyleSheet(QStringLiteral("color: #a04000;"));
        QFont small = l->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        l->setFont(small);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAccessibleName(QStringLiteral("%1 note").arg(QLatin1String(field)));
        return l;
    };
    m_pVideoHint = hint(220, "videoHint", "Video Quality");
    m_pAudioHint = hint(242, "audioHint", "Audio Quality");
    for (CNumEdit* e : {m_pVideo, m_pAudio}) e->SetCheckOnCommit(true);
    connect(m_pVideo, &QLineEdit::textChanged, m_pVideoHint, &QLabel::clear);
    connect(m_pAudio, &QLineEdit::textChanged, m_pAudioHint, &QLabel::clear);
    connect(m_pVideo, &CNumEdit::hintChanged, m_pVideoHint, &QLabel::setText);
    connect(m_pAudio, &CNumEdit::hintChanged, m_pAudioHint, &QLabel::setText);

    // Kept for the settings file, never shown.
    m_pAspect = new QComboBox(this);
    m_pAspect->setObjectName(QStringLiteral("1024"));
    m_pAspect->addItems({QStringLiteral("4:3"), QStringLiteral("16:9")});
    m_pAspect->hide();

    // The output folder line above the preview.
    auto* folderLabel = new QLabel(QStringLiteral("Output &Folder:"), dialog);
    m_pFolderLabel = folderLabel;
    du.Place(folderLabel, 7, 125, 52, 10);
    m_pFolder = new QLineEdit(dialog);
    m_pFolder->setObjectName(QStringLiteral("1025"));
    m_pFolder->setAccessibleName(QStringLiteral("Output Folder:"));
    m_pFolder->setMaxLength(256);
    du.Place(m_pFolder, 60, 123, 407, 14);
    folderLabel->setBuddy(m_pFolder);
    m_pFolderButton = MakeIconButton(dialog, du, "1026", "Select output folder", ArtIcon::Folder, 468, 123, 16, 14);

    // An empty answer, which getExistingDirectory gives on cancel, makes ChooseOutputFolder change
    // nothing.
    chooseFolder = [](QWidget* owner, const QString& initial) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("Select output folder"), initial,
                                                 QFileDialog::ShowDirsOnly);
    };

    // activated and clicked come from the user's actions, not from setCurrentIndex or setChecked,
    // so filling the panel does not run these handlers. textChanged and valueChanged fire for
    // changes by the program too, which is why the rate handlers look at m_bSetting.
    connect(m_pProfile, &QComboBox::activated, this, &CSettingsPanel::onProfileChanged);
    connect(m_pFormat, &QComboBox::activated, this, &CSettingsPanel::onFormatChanged);
    connect(m_pResolution, &QComboBox::activated, this, &CSettingsPanel::onResolutionChanged);
    connect(m_pFramerate, &QComboBox::activated, this, &CSettingsPanel::onFramerateChanged);
    connect(m_pChannels, &QComboBox::activated, this, &CSettingsPanel::onChannelsChanged);
    connect(m_pAspect, &QComboBox::activated, this, &CSettingsPanel::onAspectChanged);
    connect(m_pLetterbox, &QCheckBox::clicked, this, &CSettingsPanel::onLetterboxClicked);
    connect(m_pVideo, &QLineEdit::textChanged, this, &CSettingsPanel::onVideoChanged);
    connect(m_pVideo, &QLineEdit::editingFinished, this, &CSettingsPanel::onVideoChanged);
    connect(m_pAudio, &QLineEdit::textChanged, this, &CSettingsPanel::onAudioChanged);
    connect(m_pVolume, &QSlider::valueChanged, this, &CSettingsPanel::onVolumeMoved);
    connect(m_pFolderButton, &QAbstractButton::clicked, this, &CSettingsPanel::ChooseOutputFolder);
    connect(m_pFolder, &QLineEdit::editingFinished, this, &CSettingsPanel::CommitTypedFolder);
    connect(m_pAudio, &QLineEdit::editingFinished, this, &CSettingsPanel::onAudioChanged);
}

// Puts m_settings into the controls. While m_bSetting is up, rate handlers that run as the fields
// are filled do not look for a profile; that is done once at the end, when both rates are in
// place.
void CSettingsPanel::SetFromSettings() {
    m_bSetting = true;
    ConversionSettings& s = m_settings;
    m_pProfile->setCurrentIndex(s.nProfileIndex);
    m_pFormat->setCurrentIndex(s.nVideoFormatIndex);
    m_pResolution->setCurrentIndex(s.nResolutionIndex);
    ShowFormatHint();
    m_pFramerate->setCurrentIndex(s.nFramerateIndex);
    // Attached afresh: the fields start without a range and read 0.
    m_pVideo->SetRange(-FLT_MAX, FLT_MAX);
    m_pAudio->SetRange(-FLT_MAX, FLT_MAX);
    m_pVideoSpin->SetBuddy(m_pVideo);
    m_pVideoSpin->SetRange(128, 1500);
    m_pVideoSpin->SetValue(float(s.nVideoBitrate));
    m_pAudioSpin->SetBuddy(m_pAudio);
    m_pAudioSpin->SetRange(16, 128);
    m_pAudioSpin->SetValue(float(s.nAudioBitrate));
    m_pChannels->setCurrentIndex(s.nChannelsIndex);
    m_pLetterbox->setChecked(s.bKeepAspect);
    // The range has to come before the value: a new QSlider goes from 0 to 99 and would cut a
    // volume of 150 to 99, which onVolumeMoved would then store.
    m_pVolume->setRange(0, 200);
    m_pVolume->setTickPosition(QSlider::TicksBelow);
    m_pVolume->setTickInterval(10);
    m_pVolume->setPageStep(10);
    m_pVolume->setValue(s.nVolume);
    // valueChanged is not sent if the slider already stands at the value, as with 0 on a new one,
    // so the text is set here as well.
    m_pVolumeText->setText(QString::asprintf("%d%%", s.nVolume));
    m_pAspect->setCurrentIndex(s.nAspectRatio);
    m_pFolder->setText(QString::fromStdString(s.strOutputFolder));
    m_pVideoHint->clear();
    m_pAudioHint->clear();
    ShowMatchingProfile();
    m_bSetting = false;
}

// Brings the profile list in line with the two rates; the channels are not compared. If no row has
// both rates, an extra row is added after the table's last one and shown, while nProfileIndex
// keeps its former value. For a table of 10 rows the extra one is row 10; it is taken out once a
// profile matches again.
void CSettingsPanel::ShowMatchingProfile() {
    int match = -1;
    for (int i = 0; i < int(ProfileTable.size()); ++i)
        if (ProfileTable[i].nVideoBitrate == m_settings.nVideoBitrate &&
            ProfileTable[i].nAudioBitrate == m_settings.nAudioBitrate)
            match = i;
    const int customRow = int(ProfileTable.size());
    if (match >= 0) {
        if (m_pProfile->count() > customRow) m_pProfile->removeItem(customRow);
        // The settings' own row when it has these rates, else the matching one.
        const int own = m_settings.nProfileIndex;
        // Rows may share the same rates, and the loop above ends with the last match. The stored
        // row is kept if it fits: with rows 2 and 5 alike, match is 5 but a stored 2 stays. The
        // bounds come first because the stored row is used as an index.
        const bool ownMatches = own >= 0 && own < customRow && ProfileTable[own].nVideoBitrate == m_settings.nVideoBitrate &&
                                ProfileTable[own].nAudioBitrate == m_settings.nAudioBitrate;
        if (!ownMatches) m_settings.nProfileIndex = match;
        m_pProfile->setCurrentIndex(m_settings.nProfileIndex);
        return;
    }
    if (m_pProfile->count() <= customRow) m_pProfile->addItem(QString::fromLatin1(kCustomText));
    m_pProfile->setCurrentIndex(customRow);
}

void CSettingsPanel::onProfileChanged(int row) {
    // The custom row lies past the table's end, so picking it changes no setting.
    if (row < 0 || row >= int(ProfileTable.size())) return;
    ConversionSettings& s = m_settings;
    // Everything is stored before either field changes. If SetValue sets off onVideoChanged, that
    // finds its rate already stored and a complete pair to match; with the audio rate still the
    // old one, the pair might fit no profile and bring up the custom row.
    s.nProfileIndex = row;
    s.nVideoBitrate = ProfileTable[row].nVideoBitrate;
    s.nAudioBitrate = ProfileTable[row].nAudioBitrate;
    m_pVideo->SetValue(float(s.nVideoBitrate));
    m_pAudio->SetValue(float(s.nAudioBitrate));
    // A profile also sets the channels, in place of an earlier choice. setCurrentIndex does not
    // send activated, so onChannelsChanged does not run and the number is stored here.
    s.nChannelsIndex = ChannelsIndexForProfile(row);
    s.nChannels = ChannelTable[s.nChannelsIndex].nChannels;
    m_pChannels->setCurrentIndex(s.nChannelsIndex);
    emit itemTextsChanged();
}

void CSettingsPanel::onResolutionChanged(int row) {
    if (row < 0 || row >= int(ResolutionTable.size())) return;
    // Row and size have to stay a pair: SetFromSettings restores the list from the row, not from
    // the size.
    m_settings.nResolutionIndex = row;
    m_settings.nOutputWidth = ResolutionTable[row].nWidth;
    m_settings.nOutputHeight = ResolutionTable[row].nHeight;
    ShowFormatHint();
}

void CSettingsPanel::onFormatChanged(int row) {
    if (row < 0 || row >= int(VideoFormatTable.size())) return;
    m_settings.nVideoFormatIndex = row;
    ShowFormatHint();
}

// The hint depends on format and resolution together, so it is asked for again after a change of
// either. An empty hint clears the label and both tooltips.
void CSettingsPanel::ShowFormatHint() {
    const QString hint =
        QString::fromStdString(SystemSoftwareHint(m_settings.nVideoFormatIndex, m_settings.nResolutionIndex));
    m_pFormatHint->setText(hint);
    m_pFormat->setToolTip(hint);
    m_pResolution->setToolTip(hint);
}

void CSettingsPanel::onFramerateChanged(int row) {
    if (row < 0 || row >= int(FramerateTable.size())) return;
    m_settings.nFramerateIndex = row;
    m_settings.dOutputFramerate = FramerateTable[row].dFramerate;
}

void CSettingsPanel::onChannelsChanged(int row) {
    if (row < 0 || row >= int(ChannelTable.size())) return;
    m_settings.nChannelsIndex = row;
    m_settings.nChannels = ChannelTable[row].nChannels;
    emit itemTextsChanged();
}

void CSettingsPanel::onLetterboxClicked(bool checked) { m_settings.bKeepAspect = checked; }

void CSettingsPanel::onVideoChanged() {
    // The fraction is dropped: 800.7 counts as 800. A result of 0, which is what a freshly
    // attached field reads, is not taken, and the last rate stays.
    int v = static_cast<int>(m_pVideo->GetValue());
    if (v == 0) return;
    if (m_settings.nVideoBitrate == v) {
        if (!m_bSetting) ShowMatchingProfile();
        return;
    }
    m_settings.nVideoBitrate = v;
    if (!m_bSetting) ShowMatchingProfile();
    emit itemTextsChanged();
}

// The same steps as onVideoChanged for the audio rate; a change of the rules there belongs here
// too.
void CSettingsPanel::onAudioChanged() {
    int v = static_cast<int>(m_pAudio->GetValue());
    if (v == 0) return;
    if (m_settings.nAudioBitrate == v) {
        if (!m_bSetting) ShowMatchingProfile();
        return;
    }
    m_settings.nAudioBitrate = v;
    if (!m_bSetting) ShowMatchingProfile();
    emit itemTextsChanged();
}

void CSettingsPanel::onVolumeMoved(int position) {
    m_settings.nVolume = position;
    m_pVolumeText->setText(QString::asprintf("%d%%", position));
}

// Only row 1 gives 1; any other row, -1 for no selection included, gives 0.
void CSettingsPanel::onAspectChanged(int row) { m_settings.nAspectRatio = row == 1 ? 1 : 0; }

// The result ends in a slash: "/home/a" becomes "/home/a/" and "/" stays as it is. Empty text
// would become "/", the root, so ChooseOutputFolder turns a cancelled choice away before it calls
// this.
std::string CSettingsPanel::FolderSetting(const QString& picked) {
    std::string folder = picked.toStdString();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Takes over a folder typed into the field. True also means that there was nothing to do; false
// means that the folder was refused or that a commit is already under way.
bool CSettingsPanel::CommitTypedFolder() {
    const QString typed = m_pFolder->text().trimmed();
    // A message box takes the focus from the field, which can send editingFinished and call this
    // again from within. The flag turns that inner call away, so it has to stay up until
    // showMessage has returned.
    if (m_bCommittingFolder) return false;
    // Only what the user typed counts; a field set by the program shows the setting.
    if (!m_pFolder->isModified() || typed.toStdString() == m_settings.strOutputFolder) return true;
    m_bCommittingFolder = true;
    std::string stored;
    const std::string problem = PrepareOutputFolder(typed.toStdString(), &stored);
    if (problem.empty()) {
        m_settings.strOutputFolder = stored;
        m_pFolder->setText(QString::fromStdString(stored));
    } else {
        // The field goes back to the folder still in use before the message appears. setText also
        // clears the modified mark, so the refused text is not tried again.
        m_pFolder->setText(QString::fromStdString(m_settings.strOutputFolder));
        // One arg() call with three texts fills the places in a single pass, so a folder name that
        // contains "%2" is left as it is.
        const QString text = QStringLiteral("The output folder %1 cannot be used: %2.\nThe files still go to %3.")
                                 .arg(typed, QString::fromStdString(problem),
                                      QString::fromStdString(m_settings.strOutputFolder));
        if (showMessage) showMessage(text);
    }
    m_bCommittingFolder = false;
    return problem.empty();
}

// The dialog starts from what the field shows, committed or not. The choice is stored directly,
// without PrepareOutputFolder, and setText clears the modified mark, so a later CommitTypedFolder
// finds nothing to do.
void CSettingsPanel::ChooseOutputFolder() {
    QString initial = m_pFolder->text().left(256);
    QString picked = chooseFolder ? chooseFolder(window(), initial) : QString();
    if (picked.isEmpty()) return;
    std::string folder = FolderSetting(picked);
    m_settings.strOutputFolder = folder;
    m_pFolder->setText(QString::fromStdString(folder));
}
