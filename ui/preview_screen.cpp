/*
 * Renders player pictures into one aligned buffer and paints either that buffer or a stored still
 * picture. OnFrameReady fills the buffer even while the still picture shows, and SetShowVideo
 * picks which of the two paintEvent draws. With neither at hand the screen is black.
 */
#include "ui/preview_screen.h"

#include <QPainter>
#include <cstdlib>

#include "media/preview_player.h"

struct CPreviewScreen::FrameBuffer {
    int width = 0;
    int height = 0;
    size_t stride = 0;
    uint8_t* data = nullptr;  // owned; std::aligned_alloc
    bool valid = false;       // holds a rendered picture

    ~FrameBuffer() { std::free(data); }
    // A new size drops the old picture, and valid stays false until a render succeeds, so unfilled
    // memory is not painted.
    bool Fit(int w, int h) {
        if (w == width && h == height && data) return true;
        std::free(data);
        data = nullptr;
        valid = false;
        width = w;
        height = h;
        // Rounds each row up to a multiple of 64: 190 pixels need 760 bytes and get 768. The total
        // is then a multiple of 64 too, as aligned_alloc requires.
        stride = (static_cast<size_t>(w) * 4 + 63) & ~static_cast<size_t>(63);
        data = static_cast<uint8_t*>(std::aligned_alloc(64, stride * static_cast<size_t>(h)));
        return data != nullptr;
    }
    QImage View() const {
        if (!valid || !data) return {};
        return QImage(data, width, height, static_cast<qsizetype>(stride), QImage::Format_RGB32);
    }
};

CPreviewScreen::CPreviewScreen(QWidget* parent) : QWidget(parent), m_frame(std::make_unique<FrameBuffer>()) {
    // Qt no longer clears the background first, so each branch of paintEvent has to cover the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CPreviewScreen::~CPreviewScreen() = default;

void CPreviewScreen::SetPlayer(media::PreviewPlayer* player) {
    m_player = player;
    m_frame->valid = false;
}

void CPreviewScreen::OnFrameReady() {
    if (!m_player || !m_player->FrameWaiting()) return;
    const int w = std::max(1, width()), h = std::max(1, height());
    if (!m_frame->Fit(w, h)) return;
    if (m_player->Render(m_frame->data, w, h, m_frame->stride) < 0) return;
    m_frame->valid = true;
    if (m_bShowVideo) update();
}

void CPreviewScreen::SetShowVideo(bool show) {
    if (m_bShowVideo == show) return;
    m_bShowVideo = show;
    update();
}

void CPreviewScreen::SetPicture(const QImage& pic, double aspect) {
    if (pic.isNull()) return;
    QImage screen(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    screen.fill(Qt::black);
    QPainter p(&screen);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target(screen.rect());
    if (aspect > 0) {
        const double w = screen.width(), h = screen.height();
        // On a 320x180 screen, a 4:3 picture becomes 240 wide with 40 black pixels on either side.
        if (w / h > aspect) {
            const double fw = h * aspect;
            target = QRectF((w - fw) / 2, 0, fw, h);
        } else {
            const double fh = w / aspect;
            target = QRectF(0, (h - fh) / 2, w, fh);
        }
    }
    p.drawImage(target, pic);
    p.end();
    m_picture = std::move(screen);
    update();
}

// View only wraps the buffer, which a later render overwrites or Fit frees, so the caller gets a
// deep copy.
QImage CPreviewScreen::VideoFrame() const { return m_frame->View().copy(); }

void CPreviewScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage frame = m_bShowVideo ? m_frame->View() : QImage();
    if (!frame.isNull()) {
        p.drawImage(rect(), frame);
    } else if (!m_picture.isNull()) {
        p.drawImage(rect(), m_picture);
    } else {
        p.fillRect(rect(), Qt::black);
    }
}
