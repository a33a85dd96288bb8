// The window shown after an Add for the files that could not be opened: one
// window for all of them, each with its headline ("No decoder to decode
// this video file.", "This file is damaged." and so on), its name and what
// the FFmpeg libraries found, in plain words.
#pragma once

#include <QDialog>
#include <QList>

#include "ui/prompts.h"

class QLabel;

class NoDecoderDialog : public QDialog {
    Q_OBJECT
  public:
    NoDecoderDialog(QWidget* parent, const QList<NotOpenedFile>& files);

    // The headline of every entry, its file line and its reason line, in order.
    QList<QLabel*> Headlines() const { return m_headlines; }
    QList<QLabel*> FileLines() const { return m_files; }
    QList<QLabel*> ReasonLines() const { return m_reasons; }

  private:
    QList<QLabel*> m_headlines;
    QList<QLabel*> m_files;
    QList<QLabel*> m_reasons;
};
