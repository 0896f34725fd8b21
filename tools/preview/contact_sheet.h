// A contact sheet: frames of the transition as a grid of equal cells, labelled with their
// progress above each column and their settings left of each row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/preview/frame_types.h"

namespace ds::preview {

// Sheets wider or taller than this are refused rather than allocated.
inline constexpr int MaxSheetSide = 32768;

struct SheetPlan {
  int cellWidth = 0;  // pixels
  int cellHeight = 0;
  std::vector<std::string> columnLabels;  // one per column
  std::vector<std::string> rowLabels;     // one per row
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct SheetLayout {
  int width = 0;  // the whole sheet, pixels
  int height = 0;
  int columns = 0;  // all of them, over every band
  int rows = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  int gap = 0;      // between neighbouring cells
  Point firstCell;  // top-left corner of the cell in row 0, column 0
  // Many columns wrap into bands stacked top to bottom, each with its own labels.
  int columnsPerBand = 0;
  int bands = 0;
  int bandPitch = 0;  // from one band's first cell to the next band's, pixels
  // Labels at a size that fits the cells, and only every so many of them where even the
  // smallest would overlap its neighbours.
  int labelScale = 0;
  int columnLabelEvery = 0;
  int rowLabelEvery = 0;

  Point cell(int row, int column) const {
    const int band = column / columnsPerBand, inBand = column % columnsPerBand;
    return {firstCell.x + inBand * (cellWidth + gap),
            firstCell.y + band * bandPitch + row * (cellHeight + gap)};
  }
};

// Nothing when the sheet would be larger than MaxSheetSide either way. Columns wrap into
// bands once a band would be wider than SheetWrapWidth.
inline constexpr int SheetWrapWidth = 3840;
std::optional<SheetLayout> layoutSheet(const SheetPlan& plan);

// A label as the sheet draws it: its text and the box it covers, in sheet pixels.
struct SheetLabel {
  std::string text;
  Point at;  // top-left corner
  int width = 0;
  int height = 0;
};
// Every label `layout` draws: the column labels above each band, the row labels left of it.
std::vector<SheetLabel> sheetLabels(const SheetPlan& plan, const SheetLayout& layout);

class ContactSheet {
 public:
  // Draws the background and the labels; `layout` must come from layoutSheet(plan).
  ContactSheet(const SheetPlan& plan, const SheetLayout& layout);

  // `frame` must measure cellWidth x cellHeight.
  void place(int row, int column, const Image& frame);
  const Image& image() const { return image_; }

 private:
  SheetLayout layout_;
  Image image_;
};

// Cells no wider than this unless asked: a sheet of six HD frames would be 12000 pixels wide.
inline constexpr int DefaultMaxCellWidth = 320;

// The cell size for frames of width x height: `cellWidth` wide, smaller or larger than the
// frame, in proportion; with 0, the frame's own size up to DefaultMaxCellWidth, shrunk in
// proportion beyond it.
Point cellSizeFor(int frameWidth, int frameHeight, int cellWidth);

}  // namespace ds::preview
