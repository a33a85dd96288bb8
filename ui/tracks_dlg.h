// "Tracks": the audio stream a job converts and the subtitles burned into
// its picture. Lists what the file offers (its audio and subtitle streams
// and the subtitle files beside it); OK writes the choice into the job. A
// subtitle file's encoding is the one found in it ("Automatic") or one the
// user picks.
#pragma once

#include <QDialog>

#include "app/model.h"
#include "media/tracks.h"

class QComboBox;
class QPushButton;

class CTracksDlg : public QDialog {
    Q_OBJECT
  public:
    // `tracks` is what the file offers; `choice` the job's choice so far.
    CTracksDlg(QWidget* owner, const media::MediaTracks& tracks, const TrackChoice& choice);

    // The choice as the boxes stand, with its row text.
    TrackChoice Choice() const;

    QComboBox* AudioBox() const { return m_pAudio; }
    QComboBox* SubtitleBox() const { return m_pSubtitles; }
    QComboBox* EncodingBox() const { return m_pEncoding; }
    QPushButton* OkButton() const { return m_pOk; }

  private:
    // The encoding box for the subtitles now chosen: its first row names
    // what was found in a file; it is off for streams and none.
    void ShowEncoding();

    media::MediaTracks m_tracks;
    QComboBox* m_pAudio = nullptr;
    QComboBox* m_pSubtitles = nullptr;
    QComboBox* m_pEncoding = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};
