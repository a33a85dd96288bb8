// The window shown for a file that cannot be played: it names the missing
// decoder and links to where one can be had.
#pragma once

#include <QDialog>

class CLinkLabel;

class NoDecoderDialog : public QDialog {
    Q_OBJECT
  public:
    // Reads the "Download decoder" address of the link file for its link
    // (a missing file or key shows its message; the link is then empty).
    explicit NoDecoderDialog(QWidget* parent = nullptr);

    CLinkLabel* LinkLabel() const { return m_pLink; }

  private:
    CLinkLabel* m_pLink = nullptr;
};
