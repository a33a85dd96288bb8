// The main window's Home and Help commands and the link file's message boxes.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

// ReadLinkAddress with its messages shown in message boxes owned by parent.
int ReadLinkAddressBox(QWidget* parent, const std::string& key, std::string& address);

// What could not be opened, for the message that names it.
enum class OpenTarget { HelpPage, Address, Folder };

// "The help page /usr/share/tavelo-psp/help/overview.htm could not be
// opened: the file is not there." for an OpenAddress failure code.
QString OpenFailureText(OpenTarget target, const std::string& address, int code);

// Shows a failure's text; a warning box owned by parent when not given.
using ShowFailure = std::function<void(const QString& text)>;

// Opens the "Home page" address of the link file; a missing file or key
// shows its message, an address the desktop does not open is named with the
// desktop's reason.
void OpenHomePage(QWidget* parent, const ShowFailure& show = {});

// Opens the help pages at overview.htm in the browser; a failure names the
// page and the reason.
void OpenHelpPage(QWidget* parent, const ShowFailure& show = {});

// Opens a folder in the desktop's file manager, a failure named likewise.
// True when the desktop took it.
bool OpenFolder(QWidget* parent, const QString& folder, const ShowFailure& show = {});
