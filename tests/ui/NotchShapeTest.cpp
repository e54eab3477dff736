/*
 * Checks the outline a NotchShape draws, as a whole and as two halves, against steps worked out
 * from its numbers. A table of shapes feeds both parameterized tests: each row gives the expected
 * left body edge and corner radius, and the tests turn these into a list of steps that expectSteps
 * compares with the real path. The left half is not given a list of its own but is held against
 * the right one, mirrored. A last test, on a shape of its own, compares points at equal fractions
 * along the two halves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QPainterPath>

#include "PanelTestSupport.h"
#include "ui/NotchShape.h"

namespace pindle {
namespace {

// The outline as the drawing steps that make it: a move, a line or a quadratic curve.
struct Step {
    enum Kind { move, line, quad } kind;
    QPointF control;
    QPointF to;
};

// QPainterPath keeps a quadratic curve as the equivalent cubic one, and leaves out a step
// that does not move the pen (a line to where it is, a curve with all its points there).
void expectSteps(const QPainterPath& path, const std::vector<Step>& steps) {
    // Counts path elements, not steps: a move or line takes one, a curve three and a skipped step
    // none.
    int i = 0;
    QPointF pen;
    bool started = false;
    for (const Step& step : steps) {
        // With an ear of 0 the ear's curve has control and end both at the pen, so no element is
        // expected for it. A move is never still, whatever the pen.
        const bool still = step.to == pen && (step.kind == Step::line ||
                                              (step.kind == Step::quad && step.control == pen));
        if (started && still) continue;
        started = true;
        // Ends this helper before elementAt could read past the end; the calling test carries on.
        ASSERT_LT(i, path.elementCount());
        const auto e = path.elementAt(i);
        switch (step.kind) {
            case Step::move:
                EXPECT_TRUE(e.isMoveTo()) << "element " << i;
                EXPECT_NEAR(e.x, step.to.x(), 1e-9);
                EXPECT_NEAR(e.y, step.to.y(), 1e-9);
                ++i;
                break;
            case Step::line:
                EXPECT_TRUE(e.isLineTo()) << "element " << i;
                EXPECT_NEAR(e.x, step.to.x(), 1e-9);
                EXPECT_NEAR(e.y, step.to.y(), 1e-9);
                ++i;
                break;
            case Step::quad: {
                ASSERT_LT(i + 2, path.elementCount());
                EXPECT_TRUE(e.isCurveTo()) << "element " << i;
                // The cubic's control points lie two thirds of the way from each end to the
                // quadratic's control. For the strip's right ear, from (476, 0) by (470, 0) to
                // (470, 6), they are (472, 0) and (470, 2).
                const QPointF c1 = pen + (step.control - pen) * (2.0 / 3.0);
                const QPointF c2 = step.to + (step.control - step.to) * (2.0 / 3.0);
                const auto e1 = path.elementAt(i + 1);
                const auto e2 = path.elementAt(i + 2);
                EXPECT_NEAR(e.x, c1.x(), 1e-9);
                EXPECT_NEAR(e.y, c1.y(), 1e-9);
                EXPECT_NEAR(e1.x, c2.x(), 1e-9);
                EXPECT_NEAR(e1.y, c2.y(), 1e-9);
                EXPECT_NEAR(e2.x, step.to.x(), 1e-9) << "curve ending at element " << i + 2;
                EXPECT_NEAR(e2.y, step.to.y(), 1e-9);
                i += 3;
                break;
            }
        }
        pen = step.to;
    }
    // Catches elements left over after the last expected step.
    EXPECT_EQ(i, path.elementCount());
}

struct ShapeCase {
    const char* name;
    NotchShape shape;
    double frame;
    // Half of what the frame leaves beside the body: (720 - 220) / 2 = 250 for the strip, and (100
    // - 200) / 2 = -50 where the body is wider than its frame.
    double left;   // expected body edge
    // Can be less than the radius asked for: the short body, 12 high with ears of 6, asks for 10
    // and gets 6. Its straight sides then have no length, and expectSteps skips them.
    double r;      // expected corner radius as drawn
};

const ShapeCase cases[] = {
    {"strip", {220, 24, 6, 10}, 720, 250, 10},
    {"open panel", {520, 300, 10, 22}, 720, 100, 22},
    {"square top corners", {200, 40, 0, 10}, 300, 50, 10},
    {"short body", {200, 12, 6, 10}, 300, 50, 6},
    {"square bottom corners", {200, 40, 6, 0}, 300, 50, 0},
    {"frame narrower than body", {200, 40, 6, 10}, 100, -50, 10},
};

// gtest finds this by argument-dependent lookup and prints the row's name in a failure instead of
// its bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class NotchShapeCases : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(NotchShapeCases, ClosedOutlineFollowsTheEarsAndCorners) {
    const auto& c = GetParam();
    const auto& s = c.shape;
    const double L = c.left;
    const double R = L + s.width;
    const double H = s.height;
    const double E = s.ear;
    const double r = c.r;
    EXPECT_DOUBLE_EQ(s.cornerRadius(), r);
    const QPainterPath path = s.path(c.frame);
    // Runs clockwise from the tip of the left ear. The last curve ends on the point of the first
    // move, so no closing line is expected after it.
    expectSteps(path, {
                          {Step::move, {}, {L - E, 0}},
                          {Step::line, {}, {R + E, 0}},
                          {Step::quad, {R, 0}, {R, E}},
                          {Step::line, {}, {R, H - r}},
                          {Step::quad, {R, H}, {R - r, H}},
                          {Step::line, {}, {L + r, H}},
                          {Step::quad, {L, H}, {L, H - r}},
                          {Step::line, {}, {L, E}},
                          {Step::quad, {L, 0}, {L - E, 0}},
                      });
    // Along the top edge the outline is E wider than the body on each side.
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), L - E, 1e-9);
    EXPECT_NEAR(bounds.right(), R + E, 1e-9);
    EXPECT_NEAR(bounds.top(), 0, 1e-9);
    EXPECT_NEAR(bounds.bottom(), H, 1e-9);
}

TEST_P(NotchShapeCases, HalvesAreMirrorImagesOfEqualLengthThatTraceTheOutline) {
    const auto& c = GetParam();
    const auto& s = c.shape;
    const double cx = c.frame / 2;
    const double R = c.left + s.width;
    const double H = s.height;
    const double r = c.r;
    const QPainterPath right = s.half(c.frame, true);
    const QPainterPath left = s.half(c.frame, false);
    expectSteps(right, {
                           {Step::move, {}, {cx, 0}},
                           {Step::line, {}, {R + s.ear, 0}},
                           {Step::quad, {R, 0}, {R, s.ear}},
                           {Step::line, {}, {R, H - r}},
                           {Step::quad, {R, H}, {R - r, H}},
                           {Step::line, {}, {cx, H}},
                       });
    ASSERT_EQ(left.elementCount(), right.elementCount());
    // A point at x mirrors to 2 * cx - x: in the strip, with cx at 360, the right ear's tip at 476
    // answers to the left one's at 244.
    for (int i = 0; i < right.elementCount(); ++i) {
        EXPECT_EQ(left.elementAt(i).type, right.elementAt(i).type);
        EXPECT_NEAR(left.elementAt(i).x, 2 * cx - right.elementAt(i).x, 1e-9) << i;
        EXPECT_NEAR(left.elementAt(i).y, right.elementAt(i).y, 1e-9) << i;
    }
    EXPECT_NEAR(left.length(), right.length(), 1e-6);
    // Together they run once round the closed outline.
    EXPECT_NEAR(left.length() + right.length(), s.path(c.frame).length(), 1e-6);
    // Open paths: each ends at the bottom centre, not back at its start.
    const auto last = right.elementAt(right.elementCount() - 1);
    EXPECT_NEAR(last.x, cx, 1e-9);
    EXPECT_NEAR(last.y, H, 1e-9);
}

// The rows' names hold spaces, which gtest does not allow in a test name, so they go through
// caseName.
INSTANTIATE_TEST_SUITE_P(Shapes, NotchShapeCases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return test::caseName(info.param.name); });

// pointAtPercent goes by length, so this holds only while both halves start at the same end and
// are equally long. The centre is at 250, so mirrored x values add up to 500.
TEST(NotchShapeTest, TrimmingBothHalvesByOneFractionMovesSymmetricPoints) {
    const NotchShape s{300, 120, 8, 20};
    const QPainterPath right = s.half(500, true);
    const QPainterPath left = s.half(500, false);
    for (double f : {0.0, 0.1, 0.35, 0.5, 0.8, 1.0}) {
        const QPointF a = right.pointAtPercent(f);
        const QPointF b = left.pointAtPercent(f);
        EXPECT_NEAR(a.x() + b.x(), 500, 1e-6) << f;
        EXPECT_NEAR(a.y(), b.y(), 1e-6) << f;
    }
}

}  // namespace
}  // namespace pindle
