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
    // The window shown for a file that cannot be played.
    std::function<void(QWidget* owner)> noDecoder;

    // The standard dialogs.
    static UiPrompts Standard();
};

// The open-file dialog's filter list: description and patterns as the user
// sees them (every description after the first begins with five tabs).
struct VideoFilter {
    const char* description;
    const char* patterns;
};
const VideoFilter* VideoFilters(int* count);
// One Qt name filter for a row; patterns match whatever the case of the
// file name.
QString QtNameFilter(const VideoFilter& filter);
