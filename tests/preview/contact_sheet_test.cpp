#include "tools/preview/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/builtin_pictures.h"
#include "tools/preview/options.h"
#include "tools/preview/preview_render.h"

namespace ds::preview {
namespace {

SheetPlan plan(int cellWidth, int cellHeight, int columns, std::vector<std::string> rowLabels) {
  SheetPlan result;
  result.cellWidth = cellWidth;
  result.cellHeight = cellHeight;
  for (int i = 0; i < columns; ++i) result.columnLabels.push_back(std::to_string(i));
  result.rowLabels = std::move(rowLabels);
  return result;
}

// Cells form a regular grid that fits inside the sheet, clear of the labels and of each other.
TEST(ContactSheetLayout, CellsFormARegularGridClearOfTheLabels) {
  const SheetPlan grid = plan(37, 21, 5, {"top-left", "top-left reverse", "bottom-right reverse"});
  const SheetLayout layout = layoutSheet(grid).value();
  EXPECT_EQ(layout.columns, 5);
  EXPECT_EQ(layout.rows, 3);
  const int widestLabel = measureText("bottom-right reverse", layout.labelScale).width;
  const int labelHeight = measureText("0", layout.labelScale).height;
  EXPECT_GT(layout.firstCell.x, widestLabel);
  EXPECT_GT(layout.firstCell.y, labelHeight);
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      const Point at = layout.cell(row, column);
      EXPECT_EQ(at.x, layout.firstCell.x + column * (37 + layout.gap));
      EXPECT_EQ(at.y, layout.firstCell.y + row * (21 + layout.gap));
    }
  }
  EXPECT_GT(layout.gap, 0);
  const Point last = layout.cell(2, 4);
  // The same margin on the far sides as before the first cell's labels.
  EXPECT_EQ(layout.width - (last.x + 37), layout.height - (last.y + 21));
  EXPECT_GT(layout.width - (last.x + 37), 0);
}

TEST(ContactSheetLayout, RefusesSheetsBeyondTheSizeLimit) {
  EXPECT_TRUE(layoutSheet(plan(4000, 100, 8, {"a"})).has_value());  // wraps, one column a band
  EXPECT_FALSE(layoutSheet(plan(MaxSheetSide, 100, 2, {"a"})).has_value());
  EXPECT_FALSE(layoutSheet(plan(100, 4096, 2, std::vector<std::string>(8, "a"))).has_value());
  EXPECT_FALSE(layoutSheet(plan(0, 10, 2, {"a"})).has_value());
  EXPECT_FALSE(layoutSheet(plan(10, 10, 0, {"a"})).has_value());
}

bool overlap(Point a, int aWidth, int aHeight, Point b, int bWidth, int bHeight) {
  return a.x < b.x + bWidth && b.x < a.x + aWidth && a.y < b.y + bHeight && b.y < a.y + aHeight;
}

// Many columns wrap into bands no wider than the wrap width, evened out, each cell inside the
// sheet and clear of every other.
TEST(ContactSheetLayout, ManyColumnsWrapIntoBands) {
  for (const int columns : {6, 15, 16, 64}) {
    const SheetPlan grid = plan(240, 180, columns, std::vector<std::string>(8, "top-left"));
    const SheetLayout layout = layoutSheet(grid).value();
    EXPECT_LE(layout.width, SheetWrapWidth) << columns;
    EXPECT_EQ(layout.bands, (columns + layout.columnsPerBand - 1) / layout.columnsPerBand);
    // Even bands: the last holds more than a band's worth less one.
    EXPECT_GT(columns - (layout.bands - 1) * layout.columnsPerBand,
              layout.columnsPerBand - layout.bands);
    std::vector<Point> cells;
    for (int row = 0; row < layout.rows; ++row) {
      for (int column = 0; column < columns; ++column) cells.push_back(layout.cell(row, column));
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_GE(cells[i].x, 0);
      EXPECT_LE(cells[i].x + 240, layout.width);
      EXPECT_LE(cells[i].y + 180, layout.height);
      for (size_t j = i + 1; j < cells.size(); ++j) {
        ASSERT_FALSE(overlap(cells[i], 240, 180, cells[j], 240, 180))
            << columns << ": " << i << " and " << j;
      }
    }
  }
  EXPECT_EQ(layoutSheet(plan(240, 180, 6, {"a"}))->bands, 1);
  EXPECT_GT(layoutSheet(plan(240, 180, 64, {"a"}))->bands, 1);
}

// At every cell size, from the smallest --cell-width takes to the largest: labels inside the
// sheet, clear of the cells and of each other, larger on larger cells, and the first column
// and row always labelled.
TEST(ContactSheetLayout, LabelsNeverOverlapAtAnyCellSize) {
  std::vector<std::string> rows;
  for (const char* corner : {"top-left", "top-right", "bottom-left", "bottom-right"}) {
    rows.push_back(corner);
    rows.push_back(std::string(corner) + " reverse");
  }
  int previousScale = 0;
  for (const int cellWidth : {MinCellWidth, 12, 20, 30, 60, 120, 240, 480, 1000, MaxCellWidth}) {
    SheetPlan grid = plan(cellWidth, std::max(1, cellWidth * 3 / 4), 0, rows);
    for (const float progress : evenProgressSteps(7)) {
      grid.columnLabels.push_back(progressLabel(progress));
    }
    const SheetLayout layout = layoutSheet(grid).value();
    const std::vector<SheetLabel> labels = sheetLabels(grid, layout);
    EXPECT_GE(layout.labelScale, previousScale) << cellWidth;
    previousScale = layout.labelScale;
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front().text, "0");
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const SheetLabel& label) { return label.text == "top-left"; }));
    for (size_t i = 0; i < labels.size(); ++i) {
      const SheetLabel& label = labels[i];
      EXPECT_GE(label.at.x, 0) << cellWidth << " " << label.text;
      EXPECT_GE(label.at.y, 0) << cellWidth << " " << label.text;
      EXPECT_LE(label.at.x + label.width, layout.width) << cellWidth << " " << label.text;
      for (size_t j = i + 1; j < labels.size(); ++j) {
        EXPECT_FALSE(overlap(label.at, label.width, label.height, labels[j].at, labels[j].width,
                             labels[j].height))
            << cellWidth << ": '" << label.text << "' and '" << labels[j].text << "'";
      }
      for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
          EXPECT_FALSE(overlap(label.at, label.width, label.height, layout.cell(row, column),
                               layout.cellWidth, layout.cellHeight))
              << cellWidth << ": '" << label.text << "' over cell " << row << "," << column;
        }
      }
    }
  }
  EXPECT_GT(previousScale, 1);
}

// Each placed frame lands whole in its own cell; the gaps keep the sheet's background.
TEST(ContactSheet, PlacesEachFrameInItsCell) {
  const SheetPlan grid = plan(9, 5, 3, {"x", "y"});
  const SheetLayout layout = layoutSheet(grid).value();
  ContactSheet sheet(grid, layout);
  const Rgb background = sheet.image().at(layout.width - 1, layout.height - 1);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      sheet.place(row, column, test::noiseImage(9, 5, static_cast<uint32_t>(10 * row + column)));
    }
  }
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      const Image expected = test::noiseImage(9, 5, static_cast<uint32_t>(10 * row + column));
      const Point at = layout.cell(row, column);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 9; ++x) {
          ASSERT_EQ(sheet.image().at(at.x + x, at.y + y), expected.at(x, y))
              << "cell " << row << "," << column << " pixel " << x << "," << y;
        }
      }
      if (column > 0) {
        EXPECT_EQ(sheet.image().at(at.x - 1, at.y), background);
      }
      if (row > 0) {
        EXPECT_EQ(sheet.image().at(at.x, at.y - 1), background);
      }
    }
  }
}

// Without a width the cell keeps the frame's size up to the default limit; with one it takes
// that width, smaller or larger, in proportion.
TEST(ContactSheet, CellsKeepTheFrameSizeOrTakeTheWidthAsked) {
  const struct {
    int width, height, cellWidth;
    Point cell;
  } cases[] = {
      {240, 180, 0, {240, 180}},    {320, 240, 0, {320, 240}},    {1920, 1080, 0, {320, 180}},
      {641, 3, 0, {320, 1}},        {1000, 1, 100, {100, 1}},     {240, 180, 480, {480, 360}},
      {37, 23, 4096, {4096, 2546}}, {1920, 1080, 100, {100, 56}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellSizeFor(c.width, c.height, c.cellWidth), c.cell)
        << c.width << "x" << c.height << " at " << c.cellWidth;
  }
}

}  // namespace
}  // namespace ds::preview
