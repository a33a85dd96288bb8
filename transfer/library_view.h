// CLibraryView: a transfer window list showing a folder's videos as a
// library, one row each: its THM picture and title, its length, size,
// format and marks, and its file name (the title's tooltip names the files
// and their folder).
#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

#include "transfer/video_library.h"

class CLibraryView : public QTreeWidget {
    Q_OBJECT
  public:
    enum Column { kTitle, kLength, kSize, kFormat, kMarks, kFile, kColumnCount };
    static constexpr int kPictureWidth = 64;
    static constexpr int kPictureHeight = 48;

    explicit CLibraryView(QWidget* parent = nullptr);

    // Shows the rows. The rows whose names were selected stay selected; with
    // selectDefaults, every other row the library picks by default
    // (LibraryRow::SelectedByDefault) is selected too.
    void SetRows(std::vector<LibraryRow> rows, bool selectDefaults);
    // Empties the list (no folder to show).
    void Clear();

    const std::vector<LibraryRow>& Rows() const { return m_rows; }
    // The selected rows in list order.
    std::vector<LibraryRow> SelectedRows() const;
    // Selects the rows of these names (LibraryRow::Name), leaving the others.
    void SelectNames(const std::vector<std::string>& names);

    // The title a row is shown under: its own, else its file name.
    static QString ShownTitle(const LibraryRow& row);

  signals:
    // The Delete key in the list.
    void deleteRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::vector<LibraryRow> m_rows;
};
