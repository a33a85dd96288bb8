// The window shown for a file that cannot be played: it names the file and
// says what the FFmpeg libraries reported about it.
#pragma once

#include <QDialog>

class QLabel;

class NoDecoderDialog : public QDialog {
    Q_OBJECT
  public:
    NoDecoderDialog(QWidget* parent = nullptr, const QString& file = QString(), const QString& reason = QString());

    QLabel* FileLine() const { return m_pFile; }
    QLabel* ReasonLine() const { return m_pReason; }

  private:
    QLabel* m_pFile = nullptr;
    QLabel* m_pReason = nullptr;
};
