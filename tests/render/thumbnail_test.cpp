// SPDX-License-Identifier: Apache-2.0
#include "render/thumbnail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace render {
namespace {

constexpr QRgb kPoint = 0xff00ff00u;
constexpr QRgb kBack = 0xff000000u;
constexpr QRgb kGrid = 0xffffffffu;

ThumbnailStyle style(bool linear, float unit) {
    ThumbnailStyle s;
    s.points = kPoint;
    s.background = kBack;
    s.grid = kGrid;
    s.frame = false;
    s.linear = linear;
    s.verticalUnit = unit;
    return s;
}

TEST(Thumbnail, RowsOfCounts) {
    // A 100 x 50 box: plot height 48, so the bottom row is 48 and the top limit 1.
    struct Case {
        bool linear;
        float unit;
        int32_t count;
        int row;
    };
    const Case cases[] = {
        {false, 6, 1, 47},          // one pixel above the bottom line
        {false, 6, 10, 48 - 8 + 3}, // one decade = 8 rows
        {false, 6, 0, 48},           {false, 6, -5, 48}, {false, 6, 2000000000, 1},
        {true, 50, 25, 48 - 24 + 2}, {true, 50, 50, 2},  {true, 50, 51, 1},
        {true, 50, 0, 48},           {true, 50, 1, 48}, // 49.04 limited to the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.linear << " " << c.count);
        EXPECT_EQ(thumbnailRow(c.count, 50, style(c.linear, c.unit)), c.row);
    }
}

TEST(Thumbnail, SingleCountOfOneInLogScale) {
    // 98 channels on a 100-pixel box: one channel per column, channel i at x = i + 1.
    QImage image(100, 50, QImage::Format_RGB32);
    std::vector<int32_t> counts(98, 0);
    counts[49] = 1;
    drawThumbnail(image, counts, 0, 98, style(false, 6));
    EXPECT_EQ(image.pixel(50, 47), kPoint);
    EXPECT_EQ(image.pixel(50, 48), kBack);
    EXPECT_EQ(image.pixel(49, 48), kPoint); // zeros lie on the bottom row
    EXPECT_EQ(image.pixel(0, 48), kBack);
    // 4096 channels: the last one lands on the last column of the plot area, never outside.
    std::vector<int32_t> full(4096, 0);
    drawThumbnail(image, full, 0, 4096, style(false, 6));
    EXPECT_EQ(image.pixel(99, 48), kPoint);
}

TEST(Thumbnail, GridOnlyWithFrame) {
    QImage image(100, 50, QImage::Format_RGB32);
    std::vector<int32_t> counts(16, 0);
    ThumbnailStyle s = style(true, 50);
    s.frame = true;
    drawThumbnail(image, counts, 0, 0, s);
    // Linear: a division line every 48 / 5 rows across the width, and short marks 8 long.
    EXPECT_EQ(image.pixel(60, 9), kGrid);
    EXPECT_EQ(image.pixel(7, 10), kGrid); // 0.1 of the second division (9.6 + 0.96)
    EXPECT_EQ(image.pixel(8, 10), kBack); // marks end after 8 pixels
    s.frame = false;
    drawThumbnail(image, counts, 0, 0, s);
    EXPECT_EQ(image.pixel(60, 9), kBack);
}

} // namespace
} // namespace render
