#pragma once

#include <QList>

// The layout of the line of text actions under an open phrase card of the floating panel: the
// actions fit into one row, their font shrunk down to 85 % at most, or are split into two rows.

struct ExpandRowPlan {
    double scale = 1.0;      // of the labels' font size, 0.85 … 1.0
    QList<QList<int>> rows;  // action indices, row by row
    bool operator==(const ExpandRowPlan &) const = default;
};

// The widest a label may be for all of them to fit: (maxWidth − gap × n) ÷ the sum of the widths;
// 1 when the sum is not above 0. NaN and infinities pass through as the arithmetic gives them.
double expandFitScale(const QList<double> &widths, double gap, double maxWidth);
// Row sizes for n actions: 5 → [3, 2], 4 → [2, 2], else [ceil(n/2), floor(n/2)] without zeros.
QList<int> expandSplit(int count);
// One row when the labels fit at 85 % or more, else the rows of expandSplit with the smallest
// fit of any row (clamped to 0.85 … 1.0); a single action that does not fit keeps one row at 0.85.
ExpandRowPlan planExpandRows(const QList<double> &widths, double gap, double maxWidth);
// An action's share of its row: (labelWidth + 20) × 100, rounded, within 1 … 2^30.
int expandFlex(double labelWidth);
