#include "tools/preview/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "tools/preview/builtin_pictures.h"

namespace ds::preview {
namespace {

constexpr int Margin = 12;
constexpr int Gap = 6;
constexpr int BandGap = 18;  // between bands of wrapped columns, more than between cells
constexpr int MaxLabelScale = 4;
// Cell width per step of label scale: 240-pixel cells get labels drawn twice the font size.
constexpr int CellWidthPerLabelScale = 120;
constexpr int LabelPadding = 8;
constexpr Rgb SheetBackground{28, 28, 32};
constexpr Rgb LabelColour{225, 225, 225};

TextBox largestBox(const std::vector<std::string>& labels, int scale) {
  TextBox largest;
  for (const std::string& label : labels) {
    const TextBox box = measureText(label, scale);
    largest.width = std::max(largest.width, box.width);
    largest.height = std::max(largest.height, box.height);
  }
  return largest;
}

// Every how many labels, each `extent` pixels long, are drawn `pitch` pixels apart so that
// neighbours keep a gap between them.
int labelEvery(int extent, int pitch) {
  return extent <= pitch - Gap ? 1 : (extent + Gap + pitch - 1) / pitch;
}

}  // namespace

std::optional<SheetLayout> layoutSheet(const SheetPlan& plan) {
  if (plan.cellWidth <= 0 || plan.cellHeight <= 0 || plan.columnLabels.empty() ||
      plan.rowLabels.empty()) {
    return std::nullopt;
  }
  SheetLayout layout;
  layout.columns = static_cast<int>(plan.columnLabels.size());
  layout.rows = static_cast<int>(plan.rowLabels.size());
  layout.cellWidth = plan.cellWidth;
  layout.cellHeight = plan.cellHeight;
  layout.gap = Gap;

  // The largest scale, up to one in proportion to the cell, at which neighbouring labels keep
  // apart: column labels side by side, row labels one above the other.
  const int columnPitch = plan.cellWidth + Gap, rowPitch = plan.cellHeight + Gap;
  int scale = std::clamp(plan.cellWidth / CellWidthPerLabelScale, 1, MaxLabelScale);
  while (scale > 1 && (largestBox(plan.columnLabels, scale).width > columnPitch - Gap ||
                       largestBox(plan.rowLabels, scale).height > rowPitch - Gap)) {
    --scale;
  }
  layout.labelScale = scale;
  const TextBox columnBox = largestBox(plan.columnLabels, scale);
  const TextBox rowBox = largestBox(plan.rowLabels, scale);
  // Where even the smallest labels would touch, only every few are drawn.
  layout.columnLabelEvery = labelEvery(columnBox.width, columnPitch);
  layout.rowLabelEvery = labelEvery(rowBox.height, rowPitch);
  const int labelColumnWidth = rowBox.width > 0 ? rowBox.width + LabelPadding : 0;
  const int headerHeight = columnBox.height > 0 ? columnBox.height + LabelPadding : 0;

  // As many columns to a band as fit in SheetWrapWidth, at least one, and the bands evened out
  // so that the last is not a stub. Huge cells would make that sheet too tall: then fewer,
  // wider bands, as long as they fit.
  const int fixedWidth = 2 * Margin + labelColumnWidth - Gap;
  const int fitting = std::max(1, (SheetWrapWidth - fixedWidth) / columnPitch);
  const int64_t bandHeight = headerHeight + int64_t{layout.rows} * rowPitch - Gap;
  int64_t width = 0, height = 0;
  for (layout.bands = (layout.columns + fitting - 1) / fitting; layout.bands > 0; --layout.bands) {
    layout.columnsPerBand = (layout.columns + layout.bands - 1) / layout.bands;
    width = int64_t{fixedWidth} + int64_t{layout.columnsPerBand} * columnPitch;
    height = 2 * Margin + int64_t{layout.bands} * bandHeight + int64_t{layout.bands - 1} * BandGap;
    if (width > MaxSheetSide) return std::nullopt;
    if (height <= MaxSheetSide) break;
  }
  if (layout.bands == 0) return std::nullopt;
  layout.firstCell = {Margin + labelColumnWidth, Margin + headerHeight};
  layout.bandPitch = static_cast<int>(bandHeight + BandGap);
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  return layout;
}

std::vector<SheetLabel> sheetLabels(const SheetPlan& plan, const SheetLayout& layout) {
  std::vector<SheetLabel> labels;
  const auto add = [&labels, &layout](const std::string& text, Point centre, bool alignLeft) {
    const TextBox box = measureText(text, layout.labelScale);
    labels.push_back({text,
                      {alignLeft ? Margin : centre.x - box.width / 2, centre.y - box.height / 2},
                      box.width,
                      box.height});
  };
  for (int column = 0; column < layout.columns; column += layout.columnLabelEvery) {
    const Point cell = layout.cell(0, column);
    const int height =
        measureText(plan.columnLabels[static_cast<size_t>(column)], layout.labelScale).height;
    add(plan.columnLabels[static_cast<size_t>(column)],
        {cell.x + layout.cellWidth / 2, cell.y - LabelPadding / 2 - (height + 1) / 2}, false);
  }
  for (int band = 0; band < layout.bands; ++band) {
    for (int row = 0; row < layout.rows; row += layout.rowLabelEvery) {
      const Point cell = layout.cell(row, band * layout.columnsPerBand);
      add(plan.rowLabels[static_cast<size_t>(row)], {0, cell.y + layout.cellHeight / 2}, true);
    }
  }
  return labels;
}

ContactSheet::ContactSheet(const SheetPlan& plan, const SheetLayout& layout)
    : layout_(layout), image_(layout.width, layout.height, SheetBackground) {
  for (const SheetLabel& label : sheetLabels(plan, layout)) {
    drawText(image_, label.at.x, label.at.y, label.text, LabelColour, layout.labelScale);
  }
}

void ContactSheet::place(int row, int column, const Image& frame) {
  if (frame.width != layout_.cellWidth || frame.height != layout_.cellHeight) {
    throw std::logic_error("a contact-sheet cell of the wrong size");
  }
  const Point at = layout_.cell(row, column);
  image_.paste(frame, at.x, at.y);
}

Point cellSizeFor(int frameWidth, int frameHeight, int cellWidth) {
  const int width = cellWidth > 0 ? cellWidth : std::min(frameWidth, DefaultMaxCellWidth);
  if (width == frameWidth) return {frameWidth, frameHeight};
  const int height = static_cast<int>(std::lround(double(frameHeight) * width / frameWidth));
  return {width, std::max(1, height)};
}

}  // namespace ds::preview
