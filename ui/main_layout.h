// How the main window's controls follow its size. The controls are placed at
// their dialog-unit positions for the smallest size; when the window grows,
// the job list takes a part of the extra height and all the extra width,
// the preview screen the rest of the height (and width in its own aspect),
// and the other controls move with the edge they belong to.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

class CMainLayout {
  public:
    enum class Anchor {
        List,           // grows right and down with the list's share
        ListSide,       // buttons right of the list: follow its right edge
        BelowList,      // moves down with the list's share
        BelowListWide,  // the same and grows right (the output folder field)
        BelowListRight, // the same and follows the right edge
        Screen,         // below the list; grows with the preview's share
        BelowScreen,    // below the screen (preview controls)
        BelowScreenWide,// the same and grows with the screen's width (position slider)
        RightMiddle,    // the settings group: the right edge, level with the screen
        Bottom,         // the bottom row
        BottomRight,    // the Start button
    };

    // base: the window's smallest size, which the given places belong to.
    explicit CMainLayout(QSize base) : m_base(base) {}
    // Takes the widget's present geometry as its place at the smallest size.
    void Add(QWidget* widget, Anchor anchor);
    // Moves every widget for the window size.
    void Apply(QSize size) const;
    // Share of the extra height that goes to the job list.
    static constexpr double kListShare = 0.55;

  private:
    struct Item {
        QWidget* widget;
        QRect base;
        Anchor anchor;
    };
    QSize m_base;
    std::vector<Item> m_items;
};
