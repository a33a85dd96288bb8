// The program's icon: from the desktop's icon theme when it is installed,
// otherwise from the pictures beside the program.
#pragma once

#include <QIcon>

QIcon AppIcon();
