// The program's icon: from the desktop's icon theme when it is installed,
// otherwise from the pictures beside the program.
#pragma once

#include <QIcon>

QIcon AppIcon();

// Gives the application its icon and names its desktop entry
// ("tavelo-psp.desktop"), so that the desktop's task bar and notifications
// show the program's own icon (also under Wayland). Call once after the
// application object exists.
void ApplyDesktopIdentity();
