// The flash.geom value classes (Point, Rectangle, Matrix, ColorTransform) and Transform, driven
// through their script members on a real _global.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "classes/color_transform_class.h"
#include "classes/matrix_class.h"
#include "classes/point_class.h"
#include "classes/rectangle_class.h"
#include "classes/transform_class.h"
#include "runtime/global_fixture.h"
#include "classes/script_content.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

// Fixture that registers the five geometry classes on the global of a GlobalFixture and keeps
// every object it creates or receives in `held` until the test ends, so pointers handed to the
// tests stay usable across calls.
class GeomTest : public ::testing::Test {
protected:
    // Each class is stored on `_global` under its script name, so `global_object` and script calls
    // can find it.
    GeomTest() {
        add("Point", register_point_class(g.rt()));
        add("Rectangle", register_rectangle_class(g.rt()));
        add("Matrix", register_matrix_class(g.rt()));
        add("ColorTransform", register_colortransform_class(g.rt()));
        add("Transform", register_transform_class(g.rt()));
    }
    // Each entry in `held` came from `make`, `keep` or a direct push, and is released exactly once
    // here.
    ~GeomTest() override {
        for (ScriptObject* o : held) object_release(o);
    }

    // A failing ASSERT here returns only from `add`, so the constructor goes on to register the
    // remaining classes. The reference returned by the register function is released once the
    // member is set.
    void add(const char* name, ScriptObject* cls) {
        ASSERT_NE(cls, nullptr);
        member_set_object(g.global()->members, name, cls);
        object_release(cls);
    }

    static ScriptValue n(double d) { return ScriptFixture::num(d); }

    // new Name(args...); the object stays alive for the test.
    ScriptObject* make(const char* name, std::vector<ScriptValue> args = {}) {
        // The trailing 1 makes this a construction; the Point test shows that 0 (a plain call)
        // yields undefined instead of an object.
        ScriptValue v = g.call_function(g.global_object(name), nullptr, std::move(args), 1);
        EXPECT_EQ(v.tag, VALUE_OBJECT);
        // A non-object result is reported by the EXPECT above and becomes null, which later
        // helpers pass straight on.
        if (v.tag != VALUE_OBJECT) return nullptr;
        held.push_back(v.object);
        return v.object;
    }
    // A result object kept alive for the test (null when the value is not an object).
    ScriptObject* keep(ScriptValue v) {
        // Non-object results are released here rather than leaked, and null tells callers to
        // ASSERT before using the object.
        if (v.tag != VALUE_OBJECT) {
            value_release(&v);
            return nullptr;
        }
        held.push_back(v.object);
        return v.object;
    }
    // Method results are compared as text, so booleans read "true"/"false" and missing results
    // read as the text of undefined.
    std::string call(ScriptObject* o, const char* m, std::vector<ScriptValue> args = {}) {
        return g.text_of(g.call_method(o, m, std::move(args)));
    }
    std::string get(ScriptObject* o, const char* name) { return g.text_of(g.fx.get(o, name)); }
    void set(ScriptObject* o, const char* name, ScriptValue v) { g.fx.set(o, name, v); }
    // The -1 sentinel makes a failed read visible in the coordinate checks as well as in the
    // EXPECT. Coordinates come back in twips, 20 per pixel, as the tests below assume.
    Point32 twips(ScriptObject* p) {
        Point32 out{-1, -1};
        EXPECT_TRUE(point_object_get(p, &out));
        return out;
    }
    // Same sentinel idea as `twips`, for the four stored edges of a Rectangle.
    BoundsRect bounds(ScriptObject* r) {
        BoundsRect out{-1, -1, -1, -1};
        EXPECT_TRUE(rectangle_object_get(r, &out));
        return out;
    }
    ScriptObject* point(double x, double y) { return make("Point", {n(x), n(y)}); }
    ScriptObject* rect(double x, double y, double w, double h) { return make("Rectangle", {n(x), n(y), n(w), n(h)}); }
    ScriptValue oval(ScriptObject* o) { return ScriptFixture::oval(o); }

    GlobalFixture g;
    std::vector<ScriptObject*> held;
};

// --- Point ------------------------------------------------------------------------------------

TEST_F(GeomTest, PointKeepsWholeTwipsRoundedDown) {
    EXPECT_EQ(get(make("Point", {n(0.03)}), "x"), "0");  // 0.6 twips
    // 0.75 pixels is exactly 15 twips, so nothing is lost.
    ScriptObject* p = make("Point", {n(0.75)});
    EXPECT_EQ(get(p, "x"), "0.75");
    EXPECT_EQ(get(p, "y"), "0");
    EXPECT_EQ(call(p, "toString"), "(x=0.75, y=0)");
    // With no arguments both coordinates start at zero.
    Point32 none = twips(make("Point"));
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    set(p, "y", n(-1.01));  // -20.2 twips rounds down to -21
    EXPECT_EQ(twips(p).y, -21);
    // Without new the constructor makes nothing.
    ScriptValue plain = g.call_function(g.global_object("Point"), nullptr, {n(1), n(2)}, 0);
    EXPECT_EQ(plain.tag, VALUE_UNDEFINED);
}

TEST_F(GeomTest, PointToStringShowsSinglePrecision) {
    // 0.06 pixels is 1.2 twips, kept as 1, i.e. 0.05 pixels printed at single precision; 0.36 is
    // 7.2 twips, kept as 7.
    EXPECT_EQ(call(point(0.06, 0), "toString"), "(x=0.050000000745, y=0)");  // 1 twip
    EXPECT_EQ(call(point(0.36, 0), "toString"), "(x=0.34999999404, y=0)");   // 7 twips
}

TEST_F(GeomTest, PointArithmetic) {
    ScriptObject* a = point(1, 2);
    ScriptObject* b = point(10, 20);
    // `add` and `subtract` return a new Point and leave `a` as it was, which the later `offset`
    // check relies on.
    ScriptObject* sum = keep(g.call_method(a, "add", {oval(b)}));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(call(sum, "toString"), "(x=11, y=22)");
    ScriptObject* diff = keep(g.call_method(a, "subtract", {oval(b)}));
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(call(diff, "toString"), "(x=-9, y=-18)");
    ScriptObject* copy = keep(g.call_method(a, "clone", {}));
    EXPECT_EQ(call(a, "equals", {oval(copy)}), "true");
    EXPECT_EQ(call(a, "equals", {oval(b)}), "false");
    // A non-Point argument makes `equals` and `add` return undefined rather than false or a Point.
    EXPECT_EQ(g.call_method(a, "equals", {n(1)}).tag, VALUE_UNDEFINED);
    EXPECT_EQ(g.call_method(a, "add", {n(1)}).tag, VALUE_UNDEFINED);
    // offset takes whole pixels and needs both arguments.
    g.call_method(a, "offset", {n(1.9), n(-1)});
    // From (1, 2): x + 1.9 keeps only a whole 1, giving 2; y - 1 gives 1.
    EXPECT_EQ(call(a, "toString"), "(x=2, y=1)");
    g.call_method(a, "offset", {n(5)});
    // A single argument leaves the point unmoved.
    EXPECT_EQ(call(a, "toString"), "(x=2, y=1)");
    // Sums saturate instead of wrapping.
    ScriptObject* big = point(100000000, 0);
    ScriptObject* bigger = keep(g.call_method(big, "add", {oval(big)}));
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(twips(bigger).x, INT32_MAX);
}

TEST_F(GeomTest, PointLength) {
    EXPECT_EQ(get(point(3, 4), "length"), "5");
    // Squares beyond 32 bits still give the true length.
    EXPECT_EQ(get(point(30000, 40000), "length"), "50000");
    // Saturated coordinates (NaN, huge values) read as an infinite length.
    EXPECT_EQ(get(make("Point", {n(NAN)}), "length"), "Infinity");
    // 1e12 pixels is far past the int32 twip range, so the coordinate saturates.
    EXPECT_EQ(get(point(1e12, 0), "length"), "Infinity");
    ScriptObject* p = point(3, 4);
    set(p, "length", n(1));
    EXPECT_EQ(get(p, "length"), "5");
}

TEST_F(GeomTest, PointNormalize) {
    ScriptObject* p = point(3, 4);
    // `normalize` scales in place and returns the receiver itself.
    ScriptValue r = g.call_method(p, "normalize", {});
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(r.object, p);
    value_release(&r);
    // Length 1 from (3, 4) is (0.6, 0.8) pixels, i.e. 12 and 16 twips.
    EXPECT_EQ(twips(p).x, 12);
    EXPECT_EQ(twips(p).y, 16);

    ScriptObject* q = point(3, 4);
    // With an argument the length becomes that value: 10 gives (6, 8).
    GlobalFixture::drop(g.call_method(q, "normalize", {n(10)}));
    EXPECT_EQ(call(q, "toString"), "(x=6, y=8)");

    ScriptObject* zero = point(0, 0);
    // A zero point has no direction; it stays (0, 0) and the call still returns an object.
    ScriptValue z = g.call_method(zero, "normalize", {n(5)});
    EXPECT_EQ(z.tag, VALUE_OBJECT);
    value_release(&z);
    EXPECT_EQ(twips(zero).x, 0);
    EXPECT_EQ(twips(zero).y, 0);
}

TEST_F(GeomTest, PointClassFunctions) {
    ScriptObject* P = g.global_object("Point");
    ScriptObject* origin = point(0, 0);
    struct Case {
        double x, y;
        const char* distance;
    } cases[] = {{0.5, 0, "0"}, {3, 4, "5"}, {-3, -4, "5"}, {3.9, 0, "3"}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(P, "distance", {oval(point(c.x, c.y)), oval(origin)}), c.distance) << c.x << "," << c.y;
    }
    // A non-Point argument makes the class function return undefined.
    EXPECT_EQ(g.call_method(P, "distance", {oval(origin), n(1)}).tag, VALUE_UNDEFINED);

    ScriptObject* p1 = point(10, 20);
    ScriptObject* p2 = point(0, 0);
    struct Lerp {
        double f;
        const char* text;
    } lerps[] = {{0, "(x=0, y=0)"}, {1, "(x=10, y=20)"}, {0.5, "(x=5, y=10)"}, {2, "(x=20, y=40)"}};
    for (const Lerp& l : lerps) {
        ScriptObject* r = keep(g.call_method(P, "interpolate", {oval(p1), oval(p2), n(l.f)}));
        ASSERT_NE(r, nullptr) << l.f;
        EXPECT_EQ(call(r, "toString"), l.text) << l.f;
    }
    EXPECT_EQ(g.call_method(P, "interpolate", {oval(p1), n(0), n(0.5)}).tag, VALUE_UNDEFINED);

    // polar(10, 0) points along x: 10 pixels is 200 twips.
    ScriptObject* east = keep(g.call_method(P, "polar", {n(10), n(0)}));
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(twips(east).x, 200);
    EXPECT_EQ(twips(east).y, 0);
    // An angle of pi/2 turns the length onto y: 2 pixels is 40 twips, with x rounding to 0.
    ScriptObject* north = keep(g.call_method(P, "polar", {n(2), n(1.5707963267948966)}));
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(twips(north).x, 0);
    EXPECT_EQ(twips(north).y, 40);
}

// --- Rectangle --------------------------------------------------------------------------------

TEST_F(GeomTest, RectangleRoundsHalfUpAndIgnoresNonFinite) {
    EXPECT_EQ(get(make("Rectangle", {n(0.03)}), "x"), "0.05");  // 0.6 twips rounds up to 1
    // NaN and both infinities become 0, so x, y and width are all 0 and only the height of 2
    // pixels (40 twips) remains.
    BoundsRect b = bounds(make("Rectangle", {n(NAN), n(INFINITY), n(-INFINITY), n(2)}));
    EXPECT_EQ(b.xmin, 0);
    EXPECT_EQ(b.ymin, 0);
    EXPECT_EQ(b.xmax, 0);
    EXPECT_EQ(b.ymax, 40);
    ScriptObject* r = rect(1, 2, 3, 4);
    EXPECT_EQ(call(r, "toString"), "(x=1, y=2, w=3, h=4)");
    // right is x + width (1 + 3) and bottom is y + height (2 + 4).
    EXPECT_EQ(get(r, "right"), "4");
    EXPECT_EQ(get(r, "bottom"), "6");
}

TEST_F(GeomTest, RectangleContains) {
    ScriptObject* r = rect(0, 0, 10, 10);
    struct Case {
        double x, y;
        const char* inside;
    } cases[] = {{0, 0, "true"},      {9.97, 5, "true"}, {9.98, 5, "false"} /* 199.6 twips round up to the edge */,
                 {10, 5, "false"},    {5, 10, "false"},  {-0.01, 0, "true"},  // -0.2 twips rounds to 0
                 {-0.05, 0, "false"}, {NAN, 0, "false"}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(r, "contains", {n(c.x), n(c.y)}), c.inside) << c.x << "," << c.y;
    }
    // A Point rounds down on the way in: -0.01 is -1 twip and lies outside.
    EXPECT_EQ(call(r, "containsPoint", {oval(point(9.99, 0))}), "true");
    EXPECT_EQ(call(r, "containsPoint", {oval(point(-0.01, 0))}), "false");
    // `contains` needs both coordinates and returns undefined without them, while `containsPoint`
    // and `containsRectangle` answer false for a non-Point or non-Rectangle argument.
    EXPECT_EQ(g.call_method(r, "contains", {n(1)}).tag, VALUE_UNDEFINED);
    EXPECT_EQ(call(r, "containsPoint", {n(1)}), "false");
    EXPECT_EQ(call(r, "containsRectangle", {oval(rect(0, 0, 10, 10))}), "true");
    // (5, 5, 6, 1) reaches x = 11, past the right edge at 10.
    EXPECT_EQ(call(r, "containsRectangle", {oval(rect(5, 5, 6, 1))}), "false");
    EXPECT_EQ(call(r, "containsRectangle", {n(1)}), "false");
}

TEST_F(GeomTest, RectangleOverlapAndUnion) {
    struct Case {
        double x, y, w, h;
        const char* intersects;
        const char* intersection;
        const char* unite;
    } cases[] = {
        {5, 5, 10, 10, "true", "(x=5, y=5, w=5, h=5)", "(x=0, y=0, w=15, h=15)"},
        {10, 0, 5, 10, "false", "(x=0, y=0, w=0, h=0)", "(x=0, y=0, w=15, h=10)"},  // touching edge
        {20, 20, 1, 1, "false", "(x=0, y=0, w=0, h=0)", "(x=0, y=0, w=21, h=21)"},
        {2, 2, 0, 5, "false", "(x=0, y=0, w=0, h=0)", "(x=0, y=0, w=10, h=10)"},  // empty argument
    };
    for (const Case& c : cases) {
        ScriptObject* a = rect(0, 0, 10, 10);
        ScriptObject* b = rect(c.x, c.y, c.w, c.h);
        EXPECT_EQ(call(a, "intersects", {oval(b)}), c.intersects) << c.x;
        ScriptObject* i = keep(g.call_method(a, "intersection", {oval(b)}));
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(call(i, "toString"), c.intersection) << c.x;
        ScriptObject* u = keep(g.call_method(a, "union", {oval(b)}));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(call(u, "toString"), c.unite) << c.x;
    }
    // The union of an empty rectangle with another is the other.
    ScriptObject* u = keep(g.call_method(rect(50, 50, 0, 0), "union", {oval(rect(1, 2, 3, 4))}));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(call(u, "toString"), "(x=1, y=2, w=3, h=4)");
    // `intersects` with a Point returns undefined, whereas `equals` with a Point answers false.
    EXPECT_EQ(g.call_method(rect(0, 0, 1, 1), "intersects", {oval(point(0, 0))}).tag, VALUE_UNDEFINED);
    EXPECT_EQ(call(rect(0, 0, 1, 1), "equals", {oval(point(0, 0))}), "false");
    EXPECT_EQ(call(rect(0, 0, 1, 1), "equals", {oval(rect(0, 0, 1, 1))}), "true");
}

TEST_F(GeomTest, RectangleInflateOffsetAndEmpty) {
    ScriptObject* r = rect(10, 10, 10, 10);
    // inflate(1, 2.5) moves each edge outward, so x and y fall by 1 and 2.5 and width and height
    // grow by 2 and 5.
    g.call_method(r, "inflate", {n(1), n(2.5)});
    EXPECT_EQ(call(r, "toString"), "(x=9, y=7.5, w=12, h=15)");
    g.call_method(r, "offset", {n(1), n(-7.5)});
    EXPECT_EQ(call(r, "toString"), "(x=10, y=0, w=12, h=15)");
    g.call_method(r, "offsetPoint", {oval(point(-10, 0))});
    // offsetPoint (-10, 0) gives x = 0; inflatePoint (1, 1) then gives (-1, -1) with width 14 and
    // height 17.
    g.call_method(r, "inflatePoint", {oval(point(1, 1))});
    EXPECT_EQ(call(r, "toString"), "(x=-1, y=-1, w=14, h=17)");
    EXPECT_EQ(call(r, "isEmpty"), "false");

    set(r, "width", n(-10));
    EXPECT_EQ(call(r, "isEmpty"), "true");
    EXPECT_EQ(get(r, "x"), "-1");
    g.call_method(r, "setEmpty", {});
    EXPECT_EQ(call(r, "toString"), "(x=0, y=0, w=0, h=0)");
    EXPECT_EQ(call(r, "isEmpty"), "true");

    // An edge pushed to the saturated limit keeps a true (positive) width.
    ScriptObject* wide = rect(0, 0, 10, 10);
    set(wide, "left", n(-1e9));
    EXPECT_EQ(bounds(wide).xmin, INT32_MIN);
    EXPECT_EQ(call(wide, "isEmpty"), "false");
}

TEST_F(GeomTest, RectangleAccessors) {
    ScriptObject* r = rect(1, 2, 3, 4);
    set(r, "x", n(10));  // moves, keeping the width
    EXPECT_EQ(call(r, "toString"), "(x=10, y=2, w=3, h=4)");
    set(r, "left", n(0));  // moves the left edge only
    EXPECT_EQ(call(r, "toString"), "(x=0, y=2, w=13, h=4)");
    set(r, "y", n(NAN));
    EXPECT_EQ(call(r, "toString"), "(x=0, y=0, w=13, h=4)");
    set(r, "topLeft", oval(point(1, 1)));
    set(r, "bottomRight", n(99));  // not a Point: ignored
    EXPECT_EQ(call(r, "toString"), "(x=1, y=1, w=12, h=3)");
    set(r, "size", oval(point(5, 6)));
    EXPECT_EQ(call(r, "toString"), "(x=1, y=1, w=5, h=6)");
    ScriptObject* br = keep(g.fx.get(r, "bottomRight"));
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(call(br, "toString"), "(x=6, y=7)");
    ScriptObject* size = keep(g.fx.get(r, "size"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(call(size, "toString"), "(x=5, y=6)");
}

// --- Matrix -----------------------------------------------------------------------------------

TEST_F(GeomTest, MatrixConstructorAndAccessors) {
    EXPECT_EQ(call(make("Matrix"), "toString"), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
    // A single argument sets only `a`; the rest keep their identity values.
    EXPECT_EQ(call(make("Matrix", {n(2)}), "toString"), "(a=2, b=0, c=0, d=1, tx=0, ty=0)");
    ScriptObject* m = make("Matrix", {n(1), n(0.5), n(-0.5), n(1), n(3), n(4)});
    EXPECT_EQ(call(m, "toString"), "(a=1, b=0.5, c=-0.5, d=1, tx=3, ty=4)");
    set(m, "tx", n(1.03));
    EXPECT_EQ(get(m, "tx"), "1");
    set(m, "a", n(40000));
    EXPECT_EQ(get(m, "a"), "Infinity");
    set(m, "d", n(-40000));
    EXPECT_EQ(get(m, "d"), "-Infinity");
}

TEST_F(GeomTest, MatrixOperations) {
    struct Op {
        const char* method;
        std::vector<double> args;
        const char* text;
    };
    // Every operation starts from a fresh (2, 0, 0, 4, 30, 40). Scaling also scales the
    // translation (30 x 2 = 60, 40 x 0.5 = 20). A missing translate argument adds nothing (ty
    // stays 40). The inverse gives 1/2, 1/4, -30/2 and -40/4.
    const std::vector<Op> ops = {
        {"identity", {}, "(a=1, b=0, c=0, d=1, tx=0, ty=0)"},
        {"translate", {10, 20}, "(a=2, b=0, c=0, d=4, tx=40, ty=60)"},
        {"translate", {10}, "(a=2, b=0, c=0, d=4, tx=40, ty=40)"},
        {"scale", {2, 0.5}, "(a=4, b=0, c=0, d=2, tx=60, ty=20)"},
        {"scale", {2}, "(a=4, b=0, c=0, d=0, tx=60, ty=0)"},  // a missing factor is 0
        {"invert", {}, "(a=0.5, b=0, c=0, d=0.25, tx=-15, ty=-10)"},
        {"createBox", {2, 3}, "(a=2, b=0, c=0, d=3, tx=0, ty=0)"},
        {"createBox", {2, 3, 0, 10}, "(a=2, b=0, c=0, d=3, tx=10, ty=0)"},
        {"createBox", {2}, "(a=2, b=0, c=0, d=4, tx=30, ty=40)"},  // needs two arguments
    };
    for (const Op& op : ops) {
        ScriptObject* m = make("Matrix", {n(2), n(0), n(0), n(4), n(30), n(40)});
        std::vector<ScriptValue> args;
        for (double a : op.args) args.push_back(n(a));
        // The results are dropped; only the receiver's new state is checked.
        GlobalFixture::drop(g.call_method(m, op.method, std::move(args)));
        EXPECT_EQ(call(m, "toString"), op.text) << op.method << " " << op.args.size();
    }
}

TEST_F(GeomTest, MatrixInvertSingular) {
    // The determinant is 1 x 4 - 2 x 2 = 0, and inverting it leaves the identity.
    ScriptObject* flat = make("Matrix", {n(1), n(2), n(2), n(4), n(5), n(6)});
    g.call_method(flat, "invert", {});
    EXPECT_EQ(call(flat, "toString"), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
    // An all-zero matrix inverts to all zeros, including its translation.
    ScriptObject* zero = make("Matrix", {n(0), n(0), n(0), n(0), n(5), n(6)});
    g.call_method(zero, "invert", {});
    EXPECT_EQ(call(zero, "toString"), "(a=0, b=0, c=0, d=0, tx=0, ty=0)");
}

TEST_F(GeomTest, MatrixConcatRotateAndPoints) {
    ScriptObject* m = make("Matrix");
    g.call_method(m, "translate", {n(10), n(0)});
    // Translating by 10 and then concatenating a scale of 2 doubles the translation to 20.
    g.call_method(m, "concat", {oval(make("Matrix", {n(2), n(0), n(0), n(2)}))});
    // A point is moved first, then scaled.
    EXPECT_EQ(call(m, "toString"), "(a=2, b=0, c=0, d=2, tx=20, ty=0)");
    g.call_method(m, "concat", {oval(point(1, 1))});  // not a Matrix: ignored
    EXPECT_EQ(get(m, "tx"), "20");

    ScriptObject* p = point(1, 2);
    ScriptObject* moved = keep(g.call_method(m, "transformPoint", {oval(p)}));
    ASSERT_NE(moved, nullptr);
    // (1, 2) scaled by 2 is (2, 4), and adding tx = 20 gives (22, 4); `deltaTransformPoint` leaves
    // the translation out.
    EXPECT_EQ(call(moved, "toString"), "(x=22, y=4)");
    ScriptObject* delta = keep(g.call_method(m, "deltaTransformPoint", {oval(p)}));
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(call(delta, "toString"), "(x=2, y=4)");
    EXPECT_EQ(g.call_method(m, "transformPoint", {n(1)}).tag, VALUE_UNDEFINED);

    ScriptObject* r = make("Matrix");
    g.call_method(r, "rotate", {n(1.5707963267948966)});
    // A quarter turn takes (10, 0) to (0, 10), which is 200 twips on y.
    ScriptObject* turned = keep(g.call_method(r, "transformPoint", {oval(point(10, 0))}));
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(twips(turned).x, 0);
    EXPECT_EQ(twips(turned).y, 200);
}

TEST_F(GeomTest, MatrixCreateGradientBox) {
    struct Case {
        std::vector<double> args;
        Twips tx, ty;
    } cases[] = {
        {{100, 50}, 1000, 500},
        {{100, 50, 0, 10}, 1200, 500},
        {{100, 50, 0, 10, 5}, 1200, 600},
        {{100.5, 50}, 1005, 500},
    };
    for (const Case& c : cases) {
        ScriptObject* m = make("Matrix");
        std::vector<ScriptValue> args;
        for (double a : c.args) args.push_back(n(a));
        g.call_method(m, "createGradientBox", std::move(args));
        AffineMatrix out{};
        ASSERT_TRUE(matrix_object_get(m, &out));
        EXPECT_EQ(out.tx, c.tx) << c.args.size();
        EXPECT_EQ(out.ty, c.ty) << c.args.size();
        EXPECT_EQ(out.a, c.args[0] == 100 ? 4000 : 4020);  // width x 20 / 32768 in 16.16
        // Height 50 gives 50 x 20 / 32768 in 16.16, which is 2000.
        EXPECT_EQ(out.d, 2000);
        EXPECT_EQ(out.b, 0);
    }
}

// --- ColorTransform ---------------------------------------------------------------------------

TEST_F(GeomTest, ColorTransformDefaultsAndMultipliers) {
    ScriptObject* ct = make("ColorTransform");
    CxForm cx{};
    ASSERT_TRUE(color_transform_object_get(ct, &cx));
    // A default transform sets neither flag; any multiplier other than 1 turns on CXFORM_HAS_MULT.
    EXPECT_EQ(cx.flags, 0u);
    EXPECT_EQ(call(ct, "toString"),
              "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
              "greenOffset=0, blueOffset=0, alphaOffset=0)");
    set(ct, "redMultiplier", n(0.5));
    EXPECT_EQ(get(ct, "redMultiplier"), "0.5");
    ASSERT_TRUE(color_transform_object_get(ct, &cx));
    EXPECT_EQ(cx.flags, CXFORM_HAS_MULT);
    set(ct, "greenMultiplier", n(200));  // wraps in 16 bits
    EXPECT_EQ(get(ct, "greenMultiplier"), "-56");
    set(ct, "alphaOffset", n(70000));  // kept in 16 bits
    EXPECT_EQ(get(ct, "alphaOffset"), "4464");

    // An offset other than zero adds CXFORM_HAS_ADD alongside the multiplier flag.
    ScriptObject* full = make("ColorTransform", {n(0.5), n(1), n(1), n(1), n(-10), n(0), n(0), n(255)});
    ASSERT_TRUE(color_transform_object_get(full, &cx));
    EXPECT_EQ(cx.flags, CXFORM_HAS_MULT | CXFORM_HAS_ADD);
    EXPECT_EQ(cx.add_r, -10);
    EXPECT_EQ(cx.add_a, 255);
}

TEST_F(GeomTest, ColorTransformRgb) {
    ScriptObject* ct = make("ColorTransform", {n(1), n(1), n(1), n(0.5)});
    set(ct, "rgb", n(0xFF8000));
    CxForm cx{};
    ASSERT_TRUE(color_transform_object_get(ct, &cx));
    EXPECT_EQ(cx.add_r, 255);
    EXPECT_EQ(cx.add_g, 128);
    EXPECT_EQ(cx.add_b, 0);
    EXPECT_EQ(cx.mult_r, 0);
    EXPECT_EQ(cx.mult_g, 0);
    EXPECT_EQ(cx.mult_b, 0);
    EXPECT_EQ(cx.mult_a, 128);
    // 16744448 is 0xFF8000 read back whole.
    EXPECT_EQ(get(ct, "rgb"), "16744448");
    set(ct, "redOffset", n(-1));  // a negative offset carries into the whole value
    // (-1 << 16) + 0x8000 + 0 gives -65536 + 32768 = -32768.
    EXPECT_EQ(get(ct, "rgb"), "-32768");
}

TEST_F(GeomTest, ColorTransformConcat) {
    ScriptObject* outer = make("ColorTransform", {n(0.5), n(1), n(1), n(1), n(10)});
    ScriptObject* inner = make("ColorTransform", {n(0.5), n(1), n(1), n(1), n(20)});
    g.call_method(outer, "concat", {oval(inner)});
    CxForm cx{};
    ASSERT_TRUE(color_transform_object_get(outer, &cx));
    // The multipliers multiply: 0.5 x 0.5 = 0.25, stored as 64.
    EXPECT_EQ(cx.mult_r, 64);
    EXPECT_EQ(cx.add_r, 20);  // 10 + 0.5 x 20: the argument is applied first
    // A non-ColorTransform argument leaves the transform as it was.
    g.call_method(outer, "concat", {oval(make("Matrix"))});
    ASSERT_TRUE(color_transform_object_get(outer, &cx));
    EXPECT_EQ(cx.add_r, 20);
}

TEST_F(GeomTest, MembersIgnoreForeignThis) {
    // A plain object that only inherits a class prototype has none of the class's own data, so
    // accessors and methods return undefined instead of acting on it.
    ScriptObject* plain = new_plain_object(g.rt());
    held.push_back(plain);
    ScriptObject* point_proto = global_prototype(g.rt(), GLOBAL_PROTO_POINT);
    ScriptObject* rect_proto = global_prototype(g.rt(), GLOBAL_PROTO_RECTANGLE);
    ASSERT_NE(point_proto, nullptr);
    ASSERT_NE(rect_proto, nullptr);
    object_set_proto(plain, point_proto);
    EXPECT_EQ(g.fx.get(plain, "x").tag, VALUE_UNDEFINED);
    EXPECT_EQ(g.call_method(plain, "toString", {}).tag, VALUE_UNDEFINED);
    object_set_proto(plain, rect_proto);
    EXPECT_EQ(g.call_method(plain, "isEmpty", {}).tag, VALUE_UNDEFINED);
}

// --- Transform --------------------------------------------------------------------------------
// On a production-wired player: "outer" sits 50 pixels right of the root and holds "box", a 20-pixel
// square scaled twice across and moved 10 pixels right.

std::vector<uint8_t> transform_tags() {
    // Shape 1 is a 400-twip (20-pixel) red square; sprite 2 shows it at its origin.
    fixture::TagWriter t(8);
    t.define_shape_rect(1, {0, 400, 0, 400}, 255, 0, 0);
    fixture::TagWriter box(8);
    fixture::PlaceObject2 shape;
    shape.character = 1;
    box.place_object2(shape).show_frame().end();
    t.define_sprite(2, 1, box);
    fixture::TagWriter outer(8);
    fixture::PlaceObject2 inner;
    inner.character = 2;
    inner.name = "box";
    inner.matrix = fixture::SwfMatrix{};
    inner.matrix->has_scale = true;
    // 2 << 16 is a scale of 2.0 in 16.16, and 200 twips moves box 10 pixels right inside outer.
    inner.matrix->scale_x = 2 << 16;
    inner.matrix->translate_x = 200;
    outer.place_object2(inner).show_frame().end();
    t.define_sprite(3, 1, outer);
    fixture::PlaceObject2 o;
    o.character = 3;
    o.name = "outer";
    o.matrix = fixture::SwfMatrix{};
    // outer sits 1000 twips (50 pixels) right of the root.
    o.matrix->translate_x = 1000;
    t.place_object2(o);
    return t.bytes();
}

// Builds a version 8 movie from the tags above plus the script, runs its single frame once and
// returns that frame's traces.
std::vector<std::string> play_transform(const std::string& source) {
    fixture::ContentPlayer p;
    const std::string prelude =
        "var T = flash.geom.Transform; var M = flash.geom.Matrix; var CT = flash.geom.ColorTransform;";
    EXPECT_EQ(p.open(script_content::movie(prelude + source, 8, transform_tags())), 0);
    p.step();
    return p.take_traces();
}

TEST(TransformTest, TheClipsDisplayObjectIsReadAndWrittenThroughIt) {
    using Traces = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* script;
        Traces expected;
    } cases[] = {
        {"without a clip everything is undefined",
         "var ts = [new T(), new T({}), new T(1)];"
         "for (var i = 0; i < 3; i++) { var t = ts[i]; t.matrix = new M(2); t.colorTransform = new CT(0.5);"
         "  trace(t.matrix + ' ' + t.colorTransform + ' ' + t.concatenatedMatrix + ' '"
         "        + t.concatenatedColorTransform + ' ' + t.pixelBounds); }"
         "trace(outer.box._xscale);",
         {"undefined undefined undefined undefined undefined", "undefined undefined undefined undefined undefined",
          "undefined undefined undefined undefined undefined", "200"}},
        {"the matrix, its concatenation and the pixel bounds",
         "var t = new T(outer.box); trace(t.matrix); trace(t.concatenatedMatrix.tx);"
         "t.matrix = new M(1, 0, 0, 3); trace(new T(outer.box).matrix + ' ' + outer.box._x);"
         "t.matrix = 5; trace(t.matrix); trace(t.pixelBounds);",
         // The bounds are in the parent's space: outer's own offset is not in them.
         {"(a=2, b=0, c=0, d=1, tx=10, ty=0)", "60", "(a=1, b=0, c=0, d=3, tx=0, ty=0) 0",
          "(a=1, b=0, c=0, d=3, tx=0, ty=0)", "(x=0, y=0, w=20, h=60)"}},
        {"the colour transform and its concatenation",
         "var t = new T(outer.box); t.colorTransform = new CT(0.5); trace(t.colorTransform.redMultiplier);"
         "new T(outer).colorTransform = new CT(1, 0.5);"
         "var c = t.concatenatedColorTransform; trace(c.redMultiplier + ' ' + c.greenMultiplier);",
         {"0.5", "0.5 0.5"}},
        {"a clip that left the display list is not touched, and stays reachable",
         "var e = createEmptyMovieClip('e', 9); var t = new T(e); e.removeMovieClip(); delete e;"
         "trace(t.matrix); t.matrix = new M(2); trace(t.pixelBounds);",
         {"undefined", "undefined"}},
    };
    for (const Case& k : cases) {
        // SCOPED_TRACE labels any failure with the case name.
        SCOPED_TRACE(k.name);
        EXPECT_EQ(play_transform(k.script), k.expected);
    }
}

}  // namespace
