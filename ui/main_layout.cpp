/*
 * Works out each control's rectangle from the one recorded when it was added, not from its current
 * one, so repeated resizing builds up no rounding error. The recorded places must be taken while
 * the window has its smallest size; a smaller window is treated as that size.
 */
#include "ui/main_layout.h"

#include <algorithm>

void CMainLayout::Add(QWidget* widget, Anchor anchor) {
    if (widget) m_items.push_back({widget, widget->geometry(), anchor});
}

void CMainLayout::Apply(QSize size) const {
    const int dx = std::max(0, size.width() - m_base.width());
    const int dy = std::max(0, size.height() - m_base.height());
    // The list's share is cut to whole pixels and the screen gets the remainder, so the two add up
    // to dy: 101 extra pixels give 55 and 46.
    const int dyList = int(dy * kListShare);
    const int dyScreen = dy - dyList;
    // The screen keeps roughly its own aspect as it grows.
    int dxScreen = 0;
    // A pass of its own, because a BelowScreenWide item listed before the screen needs the value
    // too.
    for (const Item& it : m_items)
        if (it.anchor == Anchor::Screen && it.base.height() > 0)
            dxScreen = std::min(dx, dyScreen * it.base.width() / it.base.height());
    for (const Item& it : m_items) {
        QRect r = it.base;
        switch (it.anchor) {
            case Anchor::List: r.adjust(0, 0, dx, dyList); break;
            case Anchor::ListSide: r.translate(dx, 0); break;
            case Anchor::BelowList: r.translate(0, dyList); break;
            case Anchor::BelowListWide: r.translate(0, dyList), r.setWidth(r.width() + dx); break;
            case Anchor::BelowListRight: r.translate(dx, dyList); break;
            case Anchor::Screen:
                r.translate(0, dyList);
                r.setSize(r.size() + QSize(dxScreen, dyScreen));
                break;
            case Anchor::BelowScreen: r.translate(0, dy); break;
            case Anchor::BelowScreenWide: r.translate(0, dy), r.setWidth(r.width() + dxScreen); break;
            case Anchor::RightMiddle: r.translate(dx, dyList); break;
            case Anchor::Bottom: r.translate(0, dy); break;
            case Anchor::BottomRight: r.translate(dx, dy); break;
        }
        if (it.widget->geometry() != r) it.widget->setGeometry(r);
    }
}
