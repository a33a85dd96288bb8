// The window shown for a file that cannot be played: it names the missing
// decoder and links to where one can be had.
#pragma once

#include <QDialog>

class QLabel;

class NoDecoderDialog : public QDialog {
    Q_OBJECT
  public:
    explicit NoDecoderDialog(QWidget* parent = nullptr);

    QLabel* LinkLabel() const { return m_pLink; }

  private:
    QLabel* m_pLink = nullptr;
};
