// What the windows ask of the user through standard dialogs: message boxes,
// questions, the open-file dialog and the "no decoder" window. The main
// window holds one set; tests replace them with recorders.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct UiPrompts {
    // A message box with an OK button (information icon unless it is an error).
    std::function<void(QWidget* owner, const QString& text)> message;
    // A Yes/No question with the question icon; true for Yes.
    std::function<bool(QWidget* owner, const QString& text)> question;
    // The open-file dialog with the video filters; empty when cancelled.
    std::function<QStringList(QWidget* owner)> openFiles;
    // The window shown for a file that cannot be played, with the file and
    // what the libraries reported.
    std::function<void(QWidget* owner, const QString& file, const QString& reason)> noDecoder;
    // The folder chooser of "Add Folder"; empty when cancelled.
    std::function<QString(QWidget* owner)> openFolder;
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
