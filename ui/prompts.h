// What the windows ask of the user through standard dialogs: message boxes,
// questions, the open-file dialog and the "no decoder" window. The main
// window holds one set; tests replace them with recorders.
#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <functional>

class QWidget;

// A file an Add could not open: its path, the headline of its kind and the
// libraries' reason in plain words.
struct NotOpenedFile {
    QString file;
    QString headline;
    QString reason;
};

struct UiPrompts {
    // A message box with an OK button and the warning icon.
    std::function<void(QWidget* owner, const QString& text)> message;
    // The same for news that is no problem, with the information icon;
    // `message` stands in when it is not set.
    std::function<void(QWidget* owner, const QString& text)> information;
    // A Yes/No question with the question icon; true for Yes.
    std::function<bool(QWidget* owner, const QString& text)> question;
    // The open-file dialog with the video filters, opening in folder (the
    // working folder when empty) and leaving there the folder it ended in;
    // empty when cancelled.
    std::function<QStringList(QWidget* owner, QString& folder)> openFiles;
    // The one window shown after an Add for every file it could not open.
    std::function<void(QWidget* owner, const QList<NotOpenedFile>& files)> notOpened;
    // The folder chooser of "Add Folder", opening in folder as openFiles
    // does; empty when cancelled.
    std::function<QString(QWidget* owner, QString& folder)> openFolder;
    // Cancel during a batch: what to stop.
    enum class StopChoice { GoOn, StopFile, StopAll };
    std::function<StopChoice(QWidget* owner)> askStop;

    // The standard dialogs.
    static UiPrompts Standard();
};

// The open-file dialog's filter list: description and patterns as the user
// sees them. "All video files" (every extension of media/video_files.h)
// comes first, then the program's long-standing entries (each after the
// first begins with five tabs), the newer kinds, and "All files" last.
struct VideoFilter {
    const char* description;
    const char* patterns;
};
const VideoFilter* VideoFilters(int* count);
// One Qt name filter for a row; patterns match whatever the case of the
// file name.
QString QtNameFilter(const VideoFilter& filter);
