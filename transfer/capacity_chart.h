// CCapacityChart: the used/free pie of the volume that holds a path, with
// three text lines and a colour legend on its right.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/drives.h"

class CCapacityChart : public QWidget {
    Q_OBJECT
  public:
    explicit CCapacityChart(QWidget* parent = nullptr);

    // Stores the path, queries its volume and repaints when anything changed.
    void SetChartPath(const std::string& path);
    // Re-reads the volume's numbers (all 0 when it cannot be queried).
    void QuerySpace();

    const std::string& Path() const { return m_strPath; }
    uint64_t Used() const { return m_ullUsed; }
    uint64_t Total() const { return m_ullTotal; }
    uint64_t Free() const { return m_ullFree; }

    // Tests answer the volume query themselves.
    using SpaceQuery = std::function<platform::VolumeSpace(const std::string& path)>;
    void SetSpaceQuery(SpaceQuery query) { m_query = std::move(query); }

    // Geometry of the pie for a control of the given size.
    struct PieGeometry {
        QRect rcArea;  // the client rectangle shrunk by 1 on every side
        QPoint ptCentre;
        int nRadius = 0;
    };
    static PieGeometry Geometry(const QSize& client);
    // The point on the circle at a running share s of the whole (0..1),
    // counter-clockwise from three o'clock, cut towards the centre.
    static QPoint SlicePoint(const PieGeometry& g, double share);
    // "Capacity: ...", "Used: ...", "Free: ...".
    static QString CapacityText(uint64_t bytes);
    static QString UsedText(uint64_t bytes);
    static QString FreeText(uint64_t bytes);

    static constexpr QRgb kBackground = qRgb(212, 218, 241);
    static constexpr QRgb kUsedColour = qRgb(66, 66, 255);
    static constexpr QRgb kFreeColour = qRgb(255, 20, 255);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void DrawPie(class QPainter& painter);
    void DrawTexts(class QPainter& painter);

    std::string m_strPath;
    uint64_t m_ullUsed = 0;
    uint64_t m_ullTotal = 0;
    uint64_t m_ullFree = 0;
    SpaceQuery m_query;
};
