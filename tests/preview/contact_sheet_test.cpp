#include "tools/preview/contact_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/pictures.h"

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
  EXPECT_TRUE(layoutSheet(plan(4000, 100, 8, {"a"})).has_value());
  EXPECT_FALSE(layoutSheet(plan(4096, 100, 8, {"a"})).has_value());
  EXPECT_FALSE(layoutSheet(plan(100, 4096, 2, std::vector<std::string>(8, "a"))).has_value());
  EXPECT_FALSE(layoutSheet(plan(0, 10, 2, {"a"})).has_value());
  EXPECT_FALSE(layoutSheet(plan(10, 10, 0, {"a"})).has_value());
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

TEST(ContactSheet, CellsKeepTheFrameSizeUpToTheLimitAndShrinkInProportionBeyond) {
  const struct {
    int width, height, limit;
    Point cell;
  } cases[] = {
      {240, 180, 320, {240, 180}}, {320, 240, 320, {320, 240}}, {1920, 1080, 320, {320, 180}},
      {641, 3, 320, {320, 1}},     {1000, 1, 100, {100, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellSizeFor(c.width, c.height, c.limit), c.cell) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace ds::preview
