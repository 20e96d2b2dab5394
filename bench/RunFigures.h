#pragma once
// Every benchmark reports a figure over its runs as min / median / max.

#include <algorithm>
#include <vector>

struct Summary {
    double min = 0, median = 0, max = 0;
};

inline Summary Summarise(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {values.front(), median, values.back()};
}
