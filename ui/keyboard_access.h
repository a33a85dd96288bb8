// Keyboard reach shared by every window: the Tab order given as the
// controls read on screen, and Enter pressing the focused button.
#pragma once

#include <initializer_list>

class QWidget;

// Chains the Tab order through the widgets in the order given (top to
// bottom, left to right as laid out). Null entries are passed over.
void SetReadingTabOrder(std::initializer_list<QWidget*> widgets);

// Enter and Return press the focused button of the window, also the buttons
// that are not the window's default (which a dialog would otherwise press
// instead). Covers the buttons that exist when it is called.
void PressFocusedButtonOnEnter(QWidget* window);
