// The main window's Home and Help commands and the link file's message boxes.
#pragma once

#include <string>

class QWidget;

// ReadLinkAddress with its messages shown in message boxes owned by parent.
int ReadLinkAddressBox(QWidget* parent, const std::string& key, std::string& address);

// Opens the "Home page" address of the link file; a missing file or key
// shows its message, an address no handler takes the "Unable to open
// hyperlink" box.
void OpenHomePage(QWidget* parent);

// Opens the help pages at overview.htm in the browser; a failure shows the
// "Unable to open hyperlink" box.
void OpenHelpPage(QWidget* parent);
