/*
 * Sets the Tab order of a window and lets Enter press the focused button, through one event filter
 * shared by the buttons it is installed on.
 */
#include "ui/keyboard_access.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace {

// Lives as a child of the window it serves.
class EnterPressesButton : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The keypad's Enter carries KeypadModifier, so that bit is let through; Ctrl+Enter and
        // the like stay free for shortcuts.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->isEnabled() || !button->isVisible()) return false;
        button->animateClick();
        return true;
    }
};

}  // namespace

void SetReadingTabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (!w) continue;
        // Null entries leave previous as it is: in {a, null, b} the widget a is chained straight
        // to b.
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void PressFocusedButtonOnEnter(QWidget* window) {
    if (!window) return;
    auto* filter = new EnterPressesButton(window);
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        // A focused auto-default button already takes Enter itself.
        if (b->autoDefault() || b->isDefault() || b->focusPolicy() == Qt::NoFocus) continue;
        b->installEventFilter(filter);
    }
}
