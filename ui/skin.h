// The program's skin: a Qt style sheet read from "corona.smf" in the program
// folder. A missing or unreadable file leaves the plain look.
#pragma once

#include <QString>

class QApplication;
class QWidget;

// Reads the sheet and gives it to the application; false when the file
// could not be read (nothing is changed then).
bool LoadSkin(QApplication& app, const QString& path);
// The same from the program folder; also makes the dialog font the
// application's font.
bool LoadSkin(QApplication& app);

// Marks a window or control for the skin: the sheet styles it by the
// property "skin" (for example [skin="Dialog"]).
void SkinWindow(QWidget* widget, const char* skinName);
