// The statistics charts, read from their drawing information and checked at a few pixels of a
// rendered image.

#include "mainwindow/CBGraphBarView.h"
#include "mainwindow/CBGraphPieView.h"
#include "platform/CBPropertyList.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Each number reaches the view as a QVariant holding a double, whole numbers included, in the
// order given.
QVariantList numbers(std::initializer_list<double> values)
{
    QVariantList list;
    for (double value : values)
        list.append(value);
    return list;
}

// Degrees are counted from the right, and since y grows downwards on screen a growing angle runs
// clockwise: around (200, 200) with radius 75, 90 degrees is (200, 275), below the centre.
QPointF onCircle(const QPointF& center, double radius, double degrees)
{
    const double angle = degrees * std::numbers::pi / 180;
    return {center.x() + radius * std::cos(angle), center.y() + radius * std::sin(angle)};
}

// `widget` painted over a known colour, without any window background.
QImage rendered(QWidget* widget, QColor background = QColor(0, 0, 128))
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(background);
    // DrawWindowBackground is left out of the flags, so a pixel the widget does not paint keeps
    // the fill colour. The tests for bare areas compare against exactly that colour.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether `pixel` lies between the gradient's two colours, channel by channel (with a margin
// for antialiasing).
bool withinGradient(QColor pixel, const std::pair<QColor, QColor>& gradient)
{
    // The lower and the higher end are worked out per channel, so the gradient may run in either
    // direction. With ends 200 and 136 the values 133 to 203 pass.
    const auto between = [](int value, int a, int b) { return value >= std::min(a, b) - 3 && value <= std::max(a, b) + 3; };
    return between(pixel.red(), gradient.first.red(), gradient.second.red())
           && between(pixel.green(), gradient.first.green(), gradient.second.green())
           && between(pixel.blue(), gradient.first.blue(), gradient.second.blue());
}

QString colourText(QColor colour)
{
    return colour.name();
}

} // namespace

// ---- Pie ----

struct PieCase
{
    // Also the suffix of the generated test's name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* name;
    QVariantList values;
    QList<std::pair<double, double>> spans; // degrees
    // One expected label quarter per span, at the same index as in `spans`.
    QList<int> sections;
    // Angles (y-down) whose point at half the radius lies in the segment with that index; -1: in none.
    QList<std::pair<double, int>> probes;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const PieCase& c, std::ostream* out)
{
    *out << c.name;
}

class CBGraphPieTest : public ::testing::TestWithParam<PieCase>
{
};

// Runs the laid-out pie against a case: angles, label anchors and quarters first, then which slice
// covers chosen points. For the values 3 and 1 a unit is 360 / 4 = 90 degrees, which gives the
// spans 0 to 270 and 270 to 360.
TEST_P(CBGraphPieTest, SegmentsRunClockwiseOnScreenFromTheRight)
{
    const PieCase& c = GetParam();
    CBGraphPieView pie;
    pie.resize(400, 400);
    pie.setSegmentNamesArray({QStringLiteral("Rock (3)"), QStringLiteral("Jazz (1)")});
    pie.setSegmentValuesArray(c.values);

    const QPointF center = pie.pieCenter();
    EXPECT_EQ(center, QPointF(200, 200));
    EXPECT_DOUBLE_EQ(pie.radius(), 150);
    // The three lists must match the spans in length before the loop indexes them together. A
    // wrong count ends the test here instead of reading past an end.
    ASSERT_EQ(pie.segments().size(), c.spans.size());
    ASSERT_EQ(pie.segmentPathsArray().size(), c.spans.size());
    ASSERT_EQ(pie.labels().size(), c.spans.size());
    for (qsizetype i = 0; i < c.spans.size(); ++i) {
        SCOPED_TRACE(i);
        const CBGraphPieSegment& segment = pie.segments()[i];
        EXPECT_NEAR(segment.startAngle, c.spans[i].first, 1e-9);
        EXPECT_NEAR(segment.endAngle, c.spans[i].second, 1e-9);
        // The anchor lies on the circle at the middle of the slice. For 0 to 270 that is 135
        // degrees, about (93.9, 306.1), left of and below the centre.
        const QPointF anchor = onCircle(center, 150, (c.spans[i].first + c.spans[i].second) / 2);
        EXPECT_NEAR(segment.anchor.x(), anchor.x(), 1e-9);
        EXPECT_NEAR(segment.anchor.y(), anchor.y(), 1e-9);
        EXPECT_EQ(pie.labels()[i].section, c.sections[i]);
    }
    for (const auto& [degrees, expected] : c.probes) {
        SCOPED_TRACE(degrees);
        const QPointF probe = onCircle(center, 75, degrees);
        // Each slice is asked about each probe, so an overlap fails as well as a gap. An expected
        // index of -1 equals no `i`, which demands that no slice holds the point.
        for (qsizetype i = 0; i < pie.segmentPathsArray().size(); ++i)
            EXPECT_EQ(pie.segmentPathsArray()[i].contains(probe), i == expected) << "segment " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, CBGraphPieTest,
    ::testing::Values(
        // 270 degrees from the right, through the bottom and the left to the top; its label sits
        // at 135 degrees, bottom left.
        PieCase{"ThreeAndOne", numbers({3, 1}), {{0, 270}, {270, 360}}, {CBGraphPieBottomLeft, CBGraphPieTopRight},
                {{90, 0}, {135, 0}, {260, 0}, {315, 1}, {280, 1}}},
        // Below a total of 1 a unit is at most 360 degrees: the pie stays open at the top.
        PieCase{"BelowOne", numbers({0.2, 0.3}), {{0, 72}, {72, 180}}, {CBGraphPieBottomRight, CBGraphPieBottomLeft},
                {{30, 0}, {120, 1}, {270, -1}, {225, -1}}},
        // One value is the whole disc; its anchor on the horizontal middle goes to the quarter below.
        PieCase{"OneValue", numbers({5}), {{0, 360}}, {CBGraphPieBottomLeft}, {{10, 0}, {200, 0}, {300, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A single value spans the full 360 degrees, and a path that began at the centre would draw a
// needless line out to the edge. The path therefore starts at angle 0 on the circle, x = 200 + 150
// = 350.
TEST(CBGraphPieViewTest, OneValueStartsOnTheCircleWithoutARadiusLine)
{
    CBGraphPieView pie;
    pie.resize(400, 400);
    pie.setSegmentValuesArray(numbers({5}));
    const QPainterPath& path = pie.segmentPathsArray().first();
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(350, 200));
    EXPECT_TRUE(path.contains(QPointF(200, 200)));
    // Two slices start at the centre.
    pie.setSegmentValuesArray(numbers({1, 1}));
    EXPECT_EQ(QPointF(pie.segmentPathsArray().first().elementAt(0)), QPointF(200, 200));
}

// Lays out many long labels in a square, a wide and a tall view and checks that each text
// rectangle lies within the view's edges.
TEST(CBGraphPieViewTest, FifteenLabelsStayInsideTheView)
{
    QVariantList values;
    QVariantList names;
    // Every third value is 40 and the others are 1 + i, so the list starts 40, 2, 3, 40, 5, 6:
    // broad slices alternate with thin neighbours whose labels crowd together.
    for (int i = 0; i < 15; ++i) {
        values.append(i % 3 == 0 ? 40 : 1 + i);
        names.append(QStringLiteral("A rather long genre name number %1 (%2)").arg(i).arg(values.last().toInt()));
    }
    // Guards against a test that passes without trying anything: at least one left-hand label must
    // have ended up exactly on x = 0.
    bool clampedSomewhere = false;
    for (const QSize size : {QSize(300, 300), QSize(640, 260), QSize(260, 500)}) {
        SCOPED_TRACE(size.width());
        CBGraphPieView pie;
        pie.resize(size);
        pie.setSegmentNamesArray(names);
        pie.setSegmentValuesArray(values);
        ASSERT_EQ(pie.labels().size(), 15);
        for (const CBGraphPieLabel& label : pie.labels()) {
            // `textPoint` is the top left corner of the text, so its own coordinates are tested
            // against 0 and the sums with the size against the far edges.
            EXPECT_GE(label.textPoint.x(), 0) << label.text.toStdString();
            EXPECT_GE(label.textPoint.y(), 0) << label.text.toStdString();
            // The small allowance covers rounding when a position worked out from the width has
            // the width added back.
            EXPECT_LE(label.textPoint.x() + label.size.width(), size.width() + 1e-9) << label.text.toStdString();
            EXPECT_LE(label.textPoint.y() + label.size.height(), size.height() + 1e-9) << label.text.toStdString();
            // The labels are wider than half the view: every left label is pushed in.
            if (label.section == CBGraphPieTopLeft || label.section == CBGraphPieBottomLeft)
                clampedSomewhere |= label.textPoint.x() == 0;
        }
        // The records as dictionaries carry the same.
        const QVariantMap first = pie.segmentTextsArray().first().toMap();
        EXPECT_EQ(first.value(QStringLiteral("text")).toString(), names.first().toString());
        EXPECT_EQ(first.value(QStringLiteral("textPointX")).toDouble(), pie.labels().first().textPoint.x());
        EXPECT_EQ(first.value(QStringLiteral("section")).toInt(), pie.labels().first().section);
    }
    EXPECT_TRUE(clampedSomewhere);
}

// The view first holds two slices, so the empty lists afterwards prove that the old layout is
// dropped and not merely never made.
TEST(CBGraphPieViewTest, NoValuesOrNothingToCountMakeNoSegments)
{
    CBGraphPieView pie;
    pie.resize(400, 400);
    pie.setSegmentValuesArray(numbers({3, 1}));
    ASSERT_EQ(pie.segmentPathsArray().size(), 2);
    // Both lists have a total of 0, which leaves no share of the circle to work out.
    for (const QVariantList& values : {QVariantList(), numbers({0, 0})}) {
        pie.setSegmentValuesArray(values);
        EXPECT_TRUE(pie.segmentPathsArray().isEmpty());
        EXPECT_TRUE(pie.labels().isEmpty());
    }
    // More values than names: the rest are labelled "".
    pie.setSegmentNamesArray({QStringLiteral("Rock (3)")});
    pie.setSegmentValuesArray(numbers({3, 1}));
    ASSERT_EQ(pie.labels().size(), 2);
    // A null and an empty QString compare equal, so either one satisfies this.
    EXPECT_EQ(pie.labels()[1].text, QString());
}

// The values are set before the size changes and are not set again, so the new centre and radius
// can only come from the resize itself.
TEST(CBGraphPieViewTest, ResizingLaysThePieOutAgain)
{
    CBGraphPieView pie;
    pie.resize(400, 400);
    pie.setSegmentValuesArray(numbers({3, 1}));
    // Qt holds back the resize event of a hidden widget until it is shown. The view must be
    // visible for the next line to lay it out at once.
    pie.show();
    pie.resize(600, 300);
    EXPECT_EQ(pie.pieCenter(), QPointF(300, 150));
    // Half of the shorter side, 150, less 50. The 400 by 400 views in the other tests give 200 -
    // 50 = 150 by the same sum.
    EXPECT_DOUBLE_EQ(pie.radius(), 100);
    EXPECT_NEAR(pie.segments()[0].anchor.x(), onCircle({300, 150}, 100, 135).x(), 1e-9);
}

// Samples the painted image at half the radius. The values 0.2 and 0.3 give slices from 0 to 72
// and from 72 to 180 degrees, so 30 and 130 lie well inside them and 270 in the open part.
TEST(CBGraphPieViewTest, RenderedSegmentsFollowTheirAngles)
{
    CBGraphPieView pie;
    pie.resize(400, 400);
    pie.setSegmentValuesArray(numbers({0.2, 0.3}));
    const QImage image = rendered(&pie);
    const QPointF center = pie.pieCenter();
    const auto pixel = [&](double degrees) { return image.pixelColor(onCircle(center, 75, degrees).toPoint()); };
    // The bottom half holds the two segments, the top of the disc is bare and black.
    EXPECT_TRUE(withinGradient(pixel(30), CBGraphPieView::gradientForIndex(0))) << colourText(pixel(30)).toStdString();
    EXPECT_TRUE(withinGradient(pixel(130), CBGraphPieView::gradientForIndex(1))) << colourText(pixel(130)).toStdString();
    EXPECT_EQ(pixel(270), QColor(Qt::black));
    // Outside the disc and its shadow nothing is painted.
    EXPECT_EQ(image.pixelColor(395, 5), QColor(0, 0, 128));
}

// The start colour is compared with a second request for the same index, then the end colour is
// derived from the start.
TEST(CBGraphPieViewTest, GradientsAreKeptPerClassAndIndex)
{
    const auto pie = CBGraphPieView::gradientForIndex(40);
    EXPECT_EQ(CBGraphPieView::gradientForIndex(40), pie);
    EXPECT_EQ(CBGraphBarView::gradientForIndex(40), CBGraphBarView::gradientForIndex(40));
    for (const auto& [from, to] : {pie, CBGraphBarView::gradientForIndex(7)}) {
        EXPECT_EQ(from.alpha(), 255);
        // The end colour is a quarter of the full range darker in each channel, stopping at 0:
        // 0.80 becomes 0.55 and 0.10 becomes 0. The tolerance of 0.01 allows for rounded colour
        // values.
        EXPECT_NEAR(to.redF(), std::max(0.0, from.redF() - 0.25), 0.01);
        EXPECT_NEAR(to.greenF(), std::max(0.0, from.greenF() - 0.25), 0.01);
        EXPECT_NEAR(to.blueF(), std::max(0.0, from.blueF() - 0.25), 0.01);
    }
}

// ---- Bars ----

// A bar chart in a visible part (its parent) of the given size, the chart as large.
struct BarChart
{
    // Must stay declared before `bars`: members are built in the order of declaration, and the
    // chart is handed the address of this widget as its parent.
    QWidget parent;
    // Owned by `parent`, which deletes its children, so nothing here deletes it.
    CBGraphBarView* bars;

    BarChart(int width, int height) : bars(new CBGraphBarView(&parent))
    {
        parent.resize(width, height);
        bars->setGeometry(0, 0, width, height);
    }
};

struct RulerCase
{
    const char* name;
    QVariantList values;
    int height; // the chart height U is height - 175
    // One ruler for each full 20 pixels of U: a height of 375 gives U = 200 and 10 rulers, 275
    // gives 100 and 5.
    int maxRulers;
    // The difference in value between two neighbouring rulers, a whole number: 450 spread over 5
    // rulers makes 90.
    int ruleStep;
    // How many steps reach the largest value; it can stay below `maxRulers`, as with 7 steps of 1
    // where 10 would fit.
    int rulesNeeded;
    // Pixels between two rulers, U divided by `rulesNeeded`: 200 / 7 in the first case and 100 / 5
    // = 20 in the second.
    double heightStep;
    // From the top ruler down to the lowest step; the baseline's 0 has no label.
    QStringList labels;
};

void PrintTo(const RulerCase& c, std::ostream* out)
{
    *out << c.name;
}

class CBGraphBarRulerTest : public ::testing::TestWithParam<RulerCase>
{
};

// Checks the scale first and then the bars drawn with it. The first value is the largest in both
// cases, so bar 0 is the one that must touch the top ruler.
TEST_P(CBGraphBarRulerTest, RulersFitTheLargestValue)
{
    const RulerCase& c = GetParam();
    BarChart chart(600, c.height);
    chart.bars->setSegmentNamesArray({QStringLiteral("Rock"), QStringLiteral("Jazz")});
    chart.bars->setSegmentValuesArray(c.values);
    CBGraphBarView& bars = *chart.bars;

    // The graph's rectangle is 5 higher than U, so for a height of 375 it measures 205 and U is
    // 200.
    EXPECT_DOUBLE_EQ(bars.graphRect().height() - 5, c.height - 175);
    EXPECT_EQ(bars.maxRulers(), c.maxRulers);
    EXPECT_EQ(bars.ruleStep(), c.ruleStep);
    EXPECT_EQ(bars.rulesNeeded(), c.rulesNeeded);
    EXPECT_DOUBLE_EQ(bars.heightStep(), c.heightStep);
    EXPECT_EQ(bars.rulerLabels(), c.labels);

    // The tallest bar reaches the top ruler; bars are 30 wide and 40 apart on the baseline.
    const double baseline = 20.5 + (c.height - 170);
    ASSERT_EQ(bars.segmentPathsArray().size(), c.values.size());
    const QRectF first = bars.segmentPathsArray()[0].boundingRect();
    EXPECT_DOUBLE_EQ(first.bottom(), baseline);
    // Positions are snapped to half pixels, where a line one pixel wide fills a single row. At 375
    // the baseline is 225.5, and 225.5 - 200 = 25.5 becomes floor 25 plus 0.5.
    EXPECT_DOUBLE_EQ(first.top(), std::floor(baseline - c.rulesNeeded * c.heightStep) + 0.5);
    EXPECT_DOUBLE_EQ(first.width(), 30);
    EXPECT_DOUBLE_EQ(first.left(), std::floor(bars.firstXCoordinate()) + 0.5);
    EXPECT_DOUBLE_EQ(bars.segmentPathsArray()[1].boundingRect().left() - first.left(), 40);
    // The name hangs from the middle of its bar: 40 to the second bar and half of its width of 30.
    EXPECT_EQ(bars.labels()[1].origin, QPointF(first.left() + 40 + 15, baseline));
}

INSTANTIATE_TEST_SUITE_P(Heights, CBGraphBarRulerTest,
                         ::testing::Values(RulerCase{"SevenAndThree", numbers({7, 3}), 375, 10, 1, 7, 200.0 / 7,
                                                     {"7", "6", "5", "4", "3", "2", "1"}},
                                           RulerCase{"FourHundredFiftyAndOne", numbers({450, 1}), 275, 5, 90, 5, 20,
                                                     {"450", "360", "270", "180", "90"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoScaleCase
{
    const char* name;
    QVariantList values;
    int height;
    // Still worked out from the height alone, so it can be 10 although no ruler is drawn for a
    // largest value of 0.
    int maxRulers;
};

void PrintTo(const NoScaleCase& c, std::ostream* out)
{
    *out << c.name;
}

class CBGraphBarNoScaleTest : public ::testing::TestWithParam<NoScaleCase>
{
};

// A largest value of 0 or a chart lower than one ruler has no scale: no rulers and no bars,
// nothing divided by zero; the panel, axes and names are still drawn.
TEST_P(CBGraphBarNoScaleTest, NoRulersNoBars)
{
    const NoScaleCase& c = GetParam();
    BarChart chart(600, c.height);
    // One empty name for up to three values, so the cases also run with fewer names than bars.
    chart.bars->setSegmentNamesArray({QString()});
    chart.bars->setSegmentValuesArray(c.values);
    CBGraphBarView& bars = *chart.bars;
    EXPECT_EQ(bars.maxRulers(), c.maxRulers);
    EXPECT_EQ(bars.ruleStep(), 0);
    EXPECT_EQ(bars.rulesNeeded(), 0);
    EXPECT_EQ(bars.pixelsPerUnit(), 0);
    EXPECT_TRUE(bars.rulerLabels().isEmpty());
    for (const QPainterPath& path : bars.segmentPathsArray()) {
        // Dividing by a largest value or a ruler count of 0 would show up here as an infinite or
        // undefined edge.
        EXPECT_TRUE(std::isfinite(path.boundingRect().top()));
        // Half a pixel is what snapping the edges may leave of a bar without height.
        EXPECT_LE(path.boundingRect().height(), 0.5);
    }
    const QImage image = rendered(&chart.parent, Qt::black);
    // The pair is the first painted bar and the one after the last. It is recorded while painting,
    // so the rendering has to come before this check.
    EXPECT_EQ(bars.lastPaintedBars(), (std::pair<int, int>(0, 0)));
    // Lower views paint nothing, as NothingIsPaintedBelow195Points checks, so there is no axis to
    // look for.
    if (c.height >= 195) {
        // The left axis is drawn.
        const int axisX = int(std::floor(bars.graphRect().x()));
        const int middleY = int(bars.graphRect().center().y());
        // The axis may colour either of two neighbouring columns, so the brighter one counts.
        EXPECT_GT(std::max(image.pixelColor(axisX, middleY).lightness(), image.pixelColor(axisX + 1, middleY).lightness()), 100);
    }
}

// A height of 300 leaves U = 125 and 6 full rulers. 194 leaves 19, one short of a ruler, and 60
// would make U negative, which still counts as 0 rulers.
INSTANTIATE_TEST_SUITE_P(Cases, CBGraphBarNoScaleTest,
                         ::testing::Values(NoScaleCase{"NoStatistics", numbers({0}), 375, 10},
                                           NoScaleCase{"AllZero", numbers({0, 0, 0}), 300, 6},
                                           NoScaleCase{"LowerThanOneRuler", numbers({7, 3}), 194, 0},
                                           NoScaleCase{"FarTooLow", numbers({7, 3}), 60, 0},
                                           NoScaleCase{"Negative", numbers({-4}), 375, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CBGraphBarViewTest, AValueWithoutANameIsNamedEmpty)
{
    // The values arrive before their names.
    BarChart chart(600, 375);
    chart.bars->setSegmentValuesArray(numbers({5, 2, 1}));
    chart.bars->setSegmentNamesArray({QStringLiteral("Rock")});
    // Asks for the layout again now that the name has arrived, so the checks below see values and
    // name together.
    chart.bars->generateDrawingInformation();
    ASSERT_EQ(chart.bars->labels().size(), 3);
    EXPECT_GT(chart.bars->labels()[0].size.width(), 0);
    EXPECT_EQ(chart.bars->labels()[2].size.width(), 0);
    const QImage image = rendered(&chart.parent, Qt::black);
    EXPECT_EQ(chart.bars->lastPaintedBars(), (std::pair<int, int>(0, 3)));
}

// Puts the chart in a scroll area and follows the range of painted bars while the view is scrolled
// to its end and the area is made wider and narrower.
TEST(CBGraphBarViewTest, AHundredAndFiftyBarsWidenTheViewAndOnlyTheVisibleOnesArePainted)
{
    QWidget window;
    window.resize(600, 375);
    auto* bars = new CBGraphBarView;
    QScrollArea* area = CBGraphBarView::inScrollArea(bars, &window);
    area->setGeometry(0, 0, 600, 375);
    window.show();
    QVariantList values;
    QVariantList names;
    for (int i = 0; i < 150; ++i) {
        values.append(150 - i);
        names.append(QStringLiteral("Name %1").arg(i));
    }
    bars->setSegmentNamesArray(names);
    bars->setSegmentValuesArray(values);

    // 150 bars at 40 each take 6000, plus 30, to the right of the graph's left edge.
    EXPECT_GE(bars->width(), bars->graphRect().x() + 6030);
    EXPECT_EQ(bars->minFrameWidth(), bars->graphRect().x() + 6030);
    // The chart takes the viewport's height: the scroll bar's height off the area's.
    EXPECT_EQ(bars->height(), area->viewport()->height());
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);

    // The rounding up and the extra 1 allow for bars cut by either edge: a visible width of 540
    // would give 14 + 1 = 15.
    const int visibleColumns = int(std::ceil(bars->graphRect().width() / 40)) + 1;
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    window.render(&image);
    EXPECT_EQ(bars->lastPaintedBars(), (std::pair<int, int>(0, visibleColumns)));

    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    image.fill(Qt::black);
    window.render(&image);
    const auto [from, to] = bars->lastPaintedBars();
    EXPECT_EQ(to, 150);
    // An upper bound only, because the last stretch of the view need not be filled with bars from
    // edge to edge.
    EXPECT_LE(to - from, visibleColumns);
    EXPECT_GT(from, 100);

    // A wider viewport keeps the view at least as wide as the bars need.
    area->resize(9000, 375);
    // 9000 is more than the bars need, so here the viewport decides the width; at 500 the bars
    // decide it again.
    EXPECT_EQ(bars->width(), area->viewport()->width());
    area->resize(500, 375);
    EXPECT_GE(bars->width(), bars->graphRect().x() + 6030);
}

TEST(CBGraphBarViewTest, RenderedBarsAndPanel)
{
    BarChart chart(600, 375);
    chart.bars->setSegmentNamesArray({QStringLiteral("Rock"), QStringLiteral("Jazz")});
    chart.bars->setSegmentValuesArray(numbers({7, 3}));
    const QImage image = rendered(&chart.parent, Qt::black);
    const QRectF first = chart.bars->segmentPathsArray()[0].boundingRect();
    const QRectF second = chart.bars->segmentPathsArray()[1].boundingRect();
    // The centre of a bar keeps clear of its outline and of antialiased edges, so the pixel shows
    // the gradient alone.
    const QPoint insideFirst(int(first.center().x()), int(first.center().y()));
    const QPoint insideSecond(int(second.center().x()), int(second.center().y()));
    EXPECT_TRUE(withinGradient(image.pixelColor(insideFirst), CBGraphBarView::gradientForIndex(0)))
        << colourText(image.pixelColor(insideFirst)).toStdString();
    EXPECT_TRUE(withinGradient(image.pixelColor(insideSecond), CBGraphBarView::gradientForIndex(1)))
        << colourText(image.pixelColor(insideSecond)).toStdString();
    // Above the shorter bar: the panel's faint white over black.
    const QColor panel = image.pixelColor(int(second.center().x()), int(second.top()) - 40);
    EXPECT_GT(panel.red(), 0);
    EXPECT_LT(panel.red(), 40);
    // The baseline is white.
    const int baseline = int(std::floor(first.bottom()));
    // Twenty pixels to the right of the last bar, where only the baseline itself can brighten the
    // black background.
    EXPECT_GT(image.pixelColor(int(second.right()) + 20, baseline).lightness(), 100);
}

// A height of 194 is one below the limit for both charts. They hold valid values, so only the
// height can keep them from painting.
TEST(CBGraphBarViewTest, NothingIsPaintedBelow195Points)
{
    BarChart bars(600, 194);
    bars.bars->setSegmentValuesArray(numbers({7, 3}));
    CBGraphPieView pie;
    pie.resize(400, 194);
    pie.setSegmentValuesArray(numbers({7, 3}));
    for (QWidget* widget : {static_cast<QWidget*>(&bars.parent), static_cast<QWidget*>(&pie)}) {
        const QImage image = rendered(widget);
        // Built with the same size and format, so that comparing the two images comes down to
        // their pixels.
        QImage blank(image.size(), image.format());
        blank.fill(QColor(0, 0, 128));
        EXPECT_EQ(image, blank);
    }
}

TEST(CBGraphBarViewTest, TheCompatibilityModeNeedsTheSystemVersionFile)
{
    // This platform has no version file: the mode is off.
    EXPECT_FALSE(CBGraphBarView().compatibilityMode());
    EXPECT_FALSE(CBGraphBarView::compatibilityModeFromVersionFile(QStringLiteral("/nonexistent/SystemVersion.plist")));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("SystemVersion.plist"));
    // The mode is on for 10.10.5 but off for the lower 10.9 and the higher 11, so neither a
    // decimal reading nor a plain "at least" would pass the three rows.
    for (const auto& [version, on] : {std::pair{"10.10.5", true}, std::pair{"10.9", false}, std::pair{"11", false}}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(CBPropertyList::writeFile(path, QVariantMap{{QStringLiteral("ProductVersion"), QString::fromLatin1(version)}}));
        EXPECT_EQ(CBGraphBarView::compatibilityModeFromVersionFile(path), on);
    }
}
