// The preview screen: the small black frame under the job list. While a
// file plays it shows the pictures the preview player renders (mpv keeps
// the display aspect and adds the bars); otherwise it shows its own
// picture: the background picture after a stop, the paused frame while
// paused.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

namespace media {
class PreviewPlayer;
}

class CPreviewScreen : public QWidget {
  public:
    explicit CPreviewScreen(QWidget* parent = nullptr);
    ~CPreviewScreen() override;

    // The player whose pictures are drawn; null for none. Not owned.
    void SetPlayer(media::PreviewPlayer* player);
    // Called on the UI thread after the player asked for a repaint: takes
    // the new picture, if there is one.
    void OnFrameReady();
    // True while the player's pictures are shown rather than the screen's
    // own picture.
    void SetShowVideo(bool show);
    bool ShowsVideo() const { return m_bShowVideo; }

    // Replaces the screen picture with pic drawn over the whole screen:
    // stretched when aspect is 0, else fitted to that display aspect
    // (width / height) and centred on black. A null picture is ignored.
    void SetPicture(const QImage& pic, double aspect = 0);
    // The screen picture (the size of the screen when it was made).
    const QImage& Picture() const { return m_picture; }
    // The last picture the player rendered (screen size), a null image before the first.
    QImage VideoFrame() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Frame memory for the software renderer: 64-byte aligned rows.
    struct FrameBuffer;
    std::unique_ptr<FrameBuffer> m_frame;
    media::PreviewPlayer* m_player = nullptr;
    QImage m_picture;
    bool m_bShowVideo = false;
};
