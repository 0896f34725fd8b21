#include "tools/preview/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "tools/preview/pictures.h"

namespace ds::preview {
namespace {

constexpr int Margin = 12;
constexpr int Gap = 6;
constexpr int LabelScale = 2;
constexpr int LabelPadding = 8;
constexpr Rgb SheetBackground{28, 28, 32};
constexpr Rgb LabelColour{225, 225, 225};

}  // namespace

std::optional<SheetLayout> layoutSheet(const SheetPlan& plan) {
  if (plan.cellWidth <= 0 || plan.cellHeight <= 0 || plan.columnLabels.empty() ||
      plan.rowLabels.empty()) {
    return std::nullopt;
  }
  int labelColumnWidth = 0;
  for (const std::string& label : plan.rowLabels) {
    labelColumnWidth = std::max(labelColumnWidth, measureText(label, LabelScale).width);
  }
  if (labelColumnWidth > 0) labelColumnWidth += LabelPadding;
  int headerHeight = 0;
  for (const std::string& label : plan.columnLabels) {
    headerHeight = std::max(headerHeight, measureText(label, LabelScale).height);
  }
  if (headerHeight > 0) headerHeight += LabelPadding;

  SheetLayout layout;
  layout.columns = static_cast<int>(plan.columnLabels.size());
  layout.rows = static_cast<int>(plan.rowLabels.size());
  layout.cellWidth = plan.cellWidth;
  layout.cellHeight = plan.cellHeight;
  layout.gap = Gap;
  layout.labelScale = LabelScale;
  layout.firstCell = {Margin + labelColumnWidth, Margin + headerHeight};
  const int64_t width = int64_t{layout.firstCell.x} + int64_t{layout.columns} * plan.cellWidth +
                        int64_t{layout.columns - 1} * Gap + Margin;
  const int64_t height = int64_t{layout.firstCell.y} + int64_t{layout.rows} * plan.cellHeight +
                         int64_t{layout.rows - 1} * Gap + Margin;
  if (width > MaxSheetSide || height > MaxSheetSide) return std::nullopt;
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  return layout;
}

ContactSheet::ContactSheet(const SheetPlan& plan, const SheetLayout& layout)
    : layout_(layout), image_(layout.width, layout.height, SheetBackground) {
  for (int column = 0; column < layout.columns; ++column) {
    const std::string& label = plan.columnLabels[static_cast<size_t>(column)];
    const TextBox box = measureText(label, layout.labelScale);
    const Point cell = layout.cell(0, column);
    drawText(image_, cell.x + (layout.cellWidth - box.width) / 2,
             cell.y - LabelPadding / 2 - box.height, label, LabelColour, layout.labelScale);
  }
  for (int row = 0; row < layout.rows; ++row) {
    const std::string& label = plan.rowLabels[static_cast<size_t>(row)];
    const TextBox box = measureText(label, layout.labelScale);
    const Point cell = layout.cell(row, 0);
    drawText(image_, Margin, cell.y + (layout.cellHeight - box.height) / 2, label, LabelColour,
             layout.labelScale);
  }
}

void ContactSheet::place(int row, int column, const Image& frame) {
  if (frame.width != layout_.cellWidth || frame.height != layout_.cellHeight) {
    throw std::logic_error("a contact-sheet cell of the wrong size");
  }
  const Point at = layout_.cell(row, column);
  image_.paste(frame, at.x, at.y);
}

Point cellSizeFor(int frameWidth, int frameHeight, int maxCellWidth) {
  if (frameWidth <= maxCellWidth) return {frameWidth, frameHeight};
  const int height = static_cast<int>(std::lround(double(frameHeight) * maxCellWidth / frameWidth));
  return {maxCellWidth, std::max(1, height)};
}

}  // namespace ds::preview
