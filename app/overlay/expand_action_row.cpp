/*
 * Works out the layout of a line of labels from their widths alone: a common font scale, the rows,
 * and an integer share per label. The planner first measures all labels as one row, and only when
 * that needs a scale below 0.85 does it split them and measure each row again. Nothing is kept
 * between calls.
 */
#include "overlay/expand_action_row.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double expandFitScale(const QList<double> &widths, double gap, double maxWidth)
{
    const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    // The gap counts once per label, not once per space between labels: widths 40 and 60, gap 10
    // and maxWidth 120 give (120 - 20) / 100 = 1.
    if (total > 0 || std::isnan(total))
        return (maxWidth - gap * widths.size()) / total;
    return 1.0;
}

QList<int> expandSplit(int count)
{
    if (count == 5)
        return {3, 2};
    if (count == 4)
        return {2, 2};
    QList<int> sizes;
    for (int size : {(count + 1) / 2, count / 2}) {
        if (size > 0)
            sizes << size;
    }
    return sizes;
}

ExpandRowPlan planExpandRows(const QList<double> &widths, double gap, double maxWidth)
{
    const int n = int(widths.size());
    if (n == 0)
        return {};
    QList<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    const double s = expandFitScale(widths, gap, maxWidth);
    if (s >= 1)
        return {1.0, {all}};
    if (s >= 0.85)
        return {s, {all}};
    if (n == 1)
        return {0.85, {all}};
    ExpandRowPlan plan;
    double scale = 1.0;
    int next = 0;
    for (int size : expandSplit(n)) {
        const QList<int> row = all.mid(next, size);
        next += size;
        // Five widths of 50 with gap 10 and maxWidth 200 fit at 150 / 250 = 0.6 in one row; split,
        // they fit at 170 / 150 and 180 / 100, so the scale stays 1.
        const double fit = expandFitScale(widths.mid(row.first(), size), gap, maxWidth);
        // A NaN fit leaves the scale as it is; it is clamped below in any case.
        if (fit < scale)
            scale = fit;
        plan.rows << row;
    }
    plan.scale = std::clamp(scale, 0.85, 1.0);
    return plan;
}

int expandFlex(double labelWidth)
{
    const double flex = std::round((labelWidth + 20) * 100);
    if (!(flex >= 1))  // NaN too
        return 1;
    // Capped while still a double, since casting a value beyond the range of int is undefined.
    return int(std::min(flex, 1073741824.0));
}
