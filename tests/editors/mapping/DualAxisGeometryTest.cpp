#include "editors/mapping/DualAxisGraphGeometry.h"
#include "editors/mapping/DualAxisPlotLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kanvel {
namespace {

TEST(DualAxisPlotLayout, PlacesTheAxesAndThePlotFromTheSize) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(360, 210);
  EXPECT_EQ(layout.inX, 70);
  EXPECT_EQ(layout.outX, 290);
  EXPECT_EQ(layout.midX, 180);
  EXPECT_EQ(layout.plotTop, 22);
  EXPECT_EQ(layout.plotBottom, 188);
  EXPECT_EQ(layout.plotH, 166);
  EXPECT_EQ(layout.fieldWidth, 52);
}

TEST(DualAxisPlotLayout, AGraphTooLowForAPlotStillHasOnePointOfIt) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(300, 40);
  EXPECT_EQ(layout.plotBottom, 18);
  EXPECT_EQ(layout.plotH, 1);
  EXPECT_EQ(layout.valueY(0.5f, 0, 1), 22.5);
}

TEST(DualAxisPlotLayout, ValueHeights) {
  // plotTop 22, plotH 100.
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(300, 144);
  struct Case {
    float value, lo, hi;
    double y;
  };
  const Case cases[] = {
      {1, 0, 1, 22},          {0, 0, 1, 122},        {0.25f, 0, 1, 97},
      {3.14159f, 0, 1, 22},   {-5, 0, 1, 122},       {std::numeric_limits<float>::quiet_NaN(), 0, 1, 122},
      // A collapsed axis counts as 1e-4 wide: 0 at the bottom, 1e-4 and more at the top.
      {0, 0, 0, 122},         {0.0001f, 0, 0, 22},   {-0.0001f, 0, 0, 122},
      // An axis running downwards is collapsed as well.
      {0.5f, 1, 0, 122},      {1, -1, 1, 22},        {-1, -1, 1, 122},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(layout.valueY(c.value, c.lo, c.hi), c.y) << c.value << " on " << c.lo << ".." << c.hi;
  }
}

MappingChannel channel(float inMin, float inMax, float outMin, float outMax) {
  MappingChannel c;
  c.id = "jawOpen";
  c.inClampMin = inMin;
  c.inClampMax = inMax;
  c.outMapMin = c.outClampMin = outMin;
  c.outMapMax = c.outClampMax = outMax;
  return c;
}

TEST(DualAxisGraphGeometry, AnInvertedChannelCrossesItsLinesButNotItsFields) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(300, 144);
  MappingChannel c = channel(0, 1, 0, 1);
  c.inverted = true;
  const DualAxisGraphGeometry g = DualAxisGraphGeometry::compute(layout, c, {0, 1, 0, 1});
  EXPECT_EQ(g.upperLineStart, (Point2d{70, 22}));
  EXPECT_EQ(g.upperLineEnd, (Point2d{230, 122}));
  EXPECT_EQ(g.lowerLineStart, (Point2d{70, 122}));
  EXPECT_EQ(g.lowerLineEnd, (Point2d{230, 22}));
  const double outFieldX = 230 + 52 * 0.55 + 4;
  EXPECT_EQ(g.outMaxField, (Point2d{outFieldX, 22}));
  EXPECT_EQ(g.outMinField, (Point2d{outFieldX, 122}));
  EXPECT_EQ(g.inMaxField, (Point2d{70 - 52 * 0.55 - 4, 22}));
}

TEST(DualAxisGraphGeometry, ValuesOutsideTheAxesPinTheirFieldsToTheEnds) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(300, 144);
  const DualAxisGraphGeometry g = DualAxisGraphGeometry::compute(layout, channel(-3, 7, -2, 9), {0, 1, 0, 1});
  EXPECT_EQ(g.inMinField.y, 122);
  EXPECT_EQ(g.inMaxField.y, 22);
  EXPECT_EQ(g.outMinField.y, 122);
  EXPECT_EQ(g.outMaxField.y, 22);
}

TEST(DualAxisGraphGeometry, AxisLabelsHideWhereAnOutputFieldSitsAtTheirEnd) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(300, 144);
  struct Case {
    float outMin, outMax;
    bool maxLabel, minLabel;
  };
  const Case cases[] = {
      {-0.5f, 0.5f, true, true},
      {-0.5f, 1, false, true},
      {-0.5f, 1.0005f, false, true},  // within 0.001
      {1, 0.5f, false, true},         // the minimum at the top hides the top label too
      {-1, 0.5f, true, false},
      {0.5f, -1, true, false},
      {-1, 1, false, false},
  };
  for (const Case& c : cases) {
    const auto g = DualAxisGraphGeometry::compute(layout, channel(0, 1, c.outMin, c.outMax), {0, 1, -1, 1});
    EXPECT_EQ(g.outMaxLabel.has_value(), c.maxLabel) << c.outMin << ".." << c.outMax;
    EXPECT_EQ(g.outMinLabel.has_value(), c.minLabel) << c.outMin << ".." << c.outMax;
  }
  const auto shown = DualAxisGraphGeometry::compute(layout, channel(0, 1, 0, 0.5f), {0, 1, -1, 1});
  EXPECT_EQ(shown.outMaxLabel, (Point2d{230 + 52 * 0.55 + 4, 10}));
  EXPECT_EQ(shown.outMinLabel, (Point2d{230 + 52 * 0.55 + 4, 134}));
}

TEST(DualAxisGraphGeometry, ClampBandsOnlyWhenTheClampIsOnAndAtLeastTwoPointsHigh) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(300, 144);
  MappingChannel c = channel(0.4f, 0.4f, 0.25f, 0.75f);
  EXPECT_FALSE(DualAxisGraphGeometry::compute(layout, c, {0, 1, 0, 1}).inClampBand);
  c.inClampEnabled = true;
  c.outClampEnabled = true;
  const auto g = DualAxisGraphGeometry::compute(layout, c, {0, 1, 0, 1});
  EXPECT_EQ(g.inClampBand, (Rect2d{67, layout.valueY(0.4f, 0, 1), 6, 2}));
  EXPECT_EQ(g.outClampBand, (Rect2d{227, 47, 6, 50}));
}

TEST(DualAxisNeedleGeometry, DotsSitOnTheAxesAndLabelsBesideTheMiddle) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(300, 144);
  const auto n = DualAxisNeedleGeometry::compute(layout, 3.14159f, 0.5f, {0, 1, 0, 1});
  EXPECT_EQ(n.inDot, (Point2d{70, 22}));
  EXPECT_EQ(n.outDot, (Point2d{230, 72}));
  EXPECT_EQ(n.inLabel, (Point2d{150 - 28, 22}));
  EXPECT_EQ(n.outLabel, (Point2d{150 + 28, 72}));
}

}  // namespace
}  // namespace kanvel
