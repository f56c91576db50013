/*
 * Draws the panel's icons and tiles in code, one image for each file name asked for. render()
 * looks the name up in kRows, where a localized row answers to one name per language prefix, and
 * hands the row and variant to draw(). draw() clears an image, sets the caption first if the row
 * has one, and passes the area left over to the row's Drawer. A Drawer gets a painter whose pen,
 * brush and font may hold anything, so it sets what it uses; the test pattern tiles ignore the
 * area and fill the image to its edges. Caption size and position are worked out over a whole
 * menu, so changing one captioned row can move or shrink the captions of its neighbours.
 */
#include "panel_images.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <climits>
#include <cstring>

#include "ledout/rcv_route.h"

namespace panel_images {

// Indexed by variant number. The order is shared with Caption::text, Row::variantWidth,
// Row::variantHeight and the bits of Row::variants, so a language is added or moved in all of them
// together. Variant 0 has no prefix: "option" is the Chinese image and "en_option" the English
// one.
const char* const kPrefixes[kVariants] = {"", "en_", "ru_", "vn_"};

namespace {

// Panel colours.
const QColor kWhite(255, 255, 255);
const QColor kAccent(71, 119, 255);
const QColor kOrange(255, 171, 84);
// The off or offline tone of the state icons. Connector, port, link and dot drawings take the same
// shape in kGreen for the opposite state.
const QColor kGrey(150, 152, 165);
const QColor kRed(230, 70, 60);
const QColor kGreen(0, 214, 91);
// Fill for the bodies of screens, key caps and bars. It is opaque, so a shape painted with it
// hides what was drawn under it.
const QColor kDark(33, 36, 53);

// Every drawing keeps this margin free, so the focus border a style draws
// around the widget never covers the picture.
constexpr qreal kMargin = 3;

using Drawer = void (*)(QPainter&, const QRectF&);

// Round caps reach half the pen width past both ends of a line. That is why the shapes below stop
// their lines short of the edges of `r`, and why a very short line or a single point comes out as
// a round dot.
QPen pen(const QColor& c, qreal w) {
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// ---- shapes, each fitted into the square or rectangle `r` ----

void monitor(QPainter& p, const QRectF& r) {
    const qreal w = r.width(), h = r.height();
    QRectF screen(r.left() + w * 0.08, r.top() + h * 0.1, w * 0.84, h * 0.58);
    // Stroke widths scale with the icon but have a floor, here and in most shapes below, so that
    // lines stay visible in small images. At w = 40 this gives 2 pixels; at w = 14 the quotient is
    // 0.7 and the floor of 1.5 applies.
    p.setPen(pen(kWhite, qMax<qreal>(1.5, w / 20)));
    p.setBrush(kDark);
    p.drawRoundedRect(screen, w * 0.06, w * 0.06);
    p.drawLine(QPointF(r.center().x(), screen.bottom()), QPointF(r.center().x(), r.top() + h * 0.85));
    p.drawLine(QPointF(r.left() + w * 0.3, r.top() + h * 0.88), QPointF(r.right() - w * 0.3, r.top() + h * 0.88));
    p.setPen(pen(kAccent, qMax<qreal>(1.5, w / 16)));
    // The first stroke is just 0.03 h long, so its round caps turn it into a dot. With the longer
    // stroke under it, it forms the letter i on the screen.
    p.drawLine(QPointF(screen.center().x(), screen.top() + h * 0.14), QPointF(screen.center().x(), screen.top() + h * 0.17));
    p.drawLine(QPointF(screen.center().x(), screen.top() + h * 0.27), QPointF(screen.center().x(), screen.bottom() - h * 0.1));
}

void sourceSwitch(QPainter& p, const QRectF& r) {
    const qreal w = r.width(), h = r.height();
    p.setPen(pen(kWhite, qMax<qreal>(1.5, w / 20)));
    p.setBrush(Qt::NoBrush);
    QRectF plug(r.left() + w * 0.1, r.top() + h * 0.25, w * 0.35, h * 0.5);
    p.drawRoundedRect(plug, 3, 3);
    for (int i = 0; i < 3; ++i) {
        // Three pins at a quarter, half and three quarters of the plug's height, so they sit
        // evenly around its middle.
        const qreal y = plug.top() + plug.height() * (0.25 + 0.25 * i);
        p.drawLine(QPointF(plug.right(), y), QPointF(plug.right() + w * 0.1, y));
    }
    p.setPen(pen(kAccent, qMax<qreal>(1.5, w / 16)));
    const qreal y = r.center().y();
    p.drawLine(QPointF(r.left() + w * 0.6, y), QPointF(r.right() - w * 0.08, y));
    p.drawLine(QPointF(r.right() - w * 0.08, y), QPointF(r.right() - w * 0.22, y - h * 0.14));
    p.drawLine(QPointF(r.right() - w * 0.08, y), QPointF(r.right() - w * 0.22, y + h * 0.14));
}

void modeGrid(QPainter& p, const QRectF& r) {
    const qreal w = r.width(), h = r.height();
    const qreal cw = w * 0.34, ch = h * 0.34, gap = w * 0.08;
    // Top left corner of the block of two cells and one gap, placed so that the block is centred
    // in `r`. With w = 40 a cell is 13.6 and the gap 3.2, so the block is 30.4 wide and starts
    // 15.2 left of the centre. The gap comes from the width in both directions, which suits the
    // square area a captioned entry gets.
    const qreal x0 = r.center().x() - cw - gap / 2, y0 = r.center().y() - ch - gap / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i == 0 ? kAccent : kWhite);
        // Bit 0 of i is the column and bit 1 the row, so i = 2 is the lower left cell. Cell 0, the
        // accented one, is the upper left.
        p.drawRoundedRect(QRectF(x0 + (i & 1) * (cw + gap), y0 + (i >> 1) * (ch + gap), cw, ch), 3, 3);
    }
}

void gear(QPainter& p, const QRectF& r) {
    const QPointF c = r.center();
    const qreal R = qMin(r.width(), r.height()) * 0.42;
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        // The outline has 16 steps of 22.5 degrees, each centred on a multiple of that angle. Even
        // steps run at the full radius and odd ones at 0.78 of it. One step ends at the angle
        // where the next begins, so the line joining them is radial and forms the flank of a
        // tooth.
        const qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        const qreal rr = (i % 2 == 0) ? R : R * 0.78;
        const QPointF p0(c.x() + rr * qCos(a0), c.y() + rr * qSin(a0));
        const QPointF p1(c.x() + rr * qCos(a1), c.y() + rr * qSin(a1));
        if (i == 0) path.moveTo(p0); else path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    // The circle joins the same path as the teeth, and the odd-even rule then leaves it unfilled.
    // This makes a real hole, through which the tile behind the icon shows, rather than a disc in
    // some background colour.
    path.addEllipse(c, R * 0.35, R * 0.35);
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(path);
    p.setBrush(kAccent);
    // Smaller than the hole (0.18 R against 0.35 R), so a transparent ring stays between hub and
    // gear.
    p.drawEllipse(c, R * 0.18, R * 0.18);
}

void bulb(QPainter& p, const QRectF& r, bool off) {
    const qreal w = r.width();
    // The glass is placed by the height but sized by the width, for the tall images of the tool
    // row. A 24 x 36 image leaves 18 x 30: the radius is 6.48, the glass ends 17.9 below the top,
    // and the base runs from about 18.2 to 22.4.
    const QPointF c(r.center().x(), r.top() + r.height() * 0.38);
    const qreal R = w * 0.36;
    p.setPen(Qt::NoPen);
    p.setBrush(off ? kGrey : kOrange);
    p.drawEllipse(c, R, R);
    p.setBrush(kWhite);
    p.drawRect(QRectF(c.x() - R * 0.55, c.y() + R * 1.05, R * 1.1, r.height() * 0.14));
    // The slash comes last so that it crosses both glass and base. Its ends are pulled in by one
    // pixel to leave room for the stroke.
    if (off) {
        p.setPen(pen(kRed, qMax<qreal>(1.5, w / 10)));
        p.drawLine(QPointF(r.left() + 1, r.bottom() - 1), QPointF(r.right() - 1, r.top() + 1));
    }
}
void ledOn(QPainter& p, const QRectF& r) { bulb(p, r, false); }
void ledOff(QPainter& p, const QRectF& r) { bulb(p, r, true); }

void speaker(QPainter& p, const QRectF& r, bool muted) {
    const qreal w = r.width(), h = r.height();
    // Heights are measured from the middle in units of the shorter side, while x positions follow
    // the full width. In a tall tool row image the speaker therefore keeps its shape and stays
    // centred instead of stretching.
    const qreal cy = r.center().y(), s = qMin(w, h);
    QPainterPath body;
    body.moveTo(r.left() + w * 0.05, cy - s * 0.16);
    body.lineTo(r.left() + w * 0.28, cy - s * 0.16);
    body.lineTo(r.left() + w * 0.55, cy - s * 0.4);
    body.lineTo(r.left() + w * 0.55, cy + s * 0.4);
    body.lineTo(r.left() + w * 0.28, cy + s * 0.16);
    body.lineTo(r.left() + w * 0.05, cy + s * 0.16);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(body);
    const qreal lw = qMax<qreal>(1.2, s / 12);
    if (muted) {
        p.setPen(pen(kRed, lw));
        p.drawLine(QPointF(r.left() + w * 0.65, cy - s * 0.18), QPointF(r.right() - w * 0.02, cy + s * 0.18));
        p.drawLine(QPointF(r.left() + w * 0.65, cy + s * 0.18), QPointF(r.right() - w * 0.02, cy - s * 0.18));
    } else {
        p.setPen(pen(kAccent, lw));
        p.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 2; ++i) {
            const qreal rr = s * 0.16 * i;
            // Qt takes arc angles in sixteenths of a degree, counted anticlockwise from three
            // o'clock. Starting at -50 and spanning 100 degrees gives an arc symmetric about the
            // horizontal, opening away from the cone. Both arcs are centred on the cone's mouth;
            // at s = 18 their radii are 2.88 and 5.76.
            p.drawArc(QRectF(r.left() + w * 0.55 - rr, cy - rr, 2 * rr, 2 * rr), -50 * 16, 100 * 16);
        }
    }
}
void soundOn(QPainter& p, const QRectF& r) { speaker(p, r, false); }
void soundOff(QPainter& p, const QRectF& r) { speaker(p, r, true); }

void arrowBox(QPainter& p, const QRectF& r, bool active, bool down) {
    const qreal w = r.width(), h = r.height();
    // Colour carries the active state and the arrow's direction the action, independently of each
    // other. The four wrappers below cover the combinations.
    const QColor c = active ? kOrange : kWhite;
    const qreal lw = qMax<qreal>(1.5, w / 10);
    p.setPen(pen(c, lw));
    p.setBrush(Qt::NoBrush);
    QRectF box(r.left() + w * 0.1, r.top() + h * 0.45, w * 0.8, h * 0.45);
    p.drawRoundedRect(box, 2, 2);
    const qreal x = r.center().x();
    // The shaft ends at 0.62 h, below the box's upper edge at 0.45 h, so the arrow reaches into
    // the box. The box has no fill and does not hide it.
    const qreal top = r.top() + h * 0.08, bottom = r.top() + h * 0.62;
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
    const QPointF tip = down ? QPointF(x, bottom) : QPointF(x, top);
    // The barbs run back from the tip, against the arrow's direction. y grows downwards, so a
    // downward arrow needs a negative offset: at h = 30 its tip is 18.6 below the top and the barb
    // ends are at 15.
    const qreal dy = down ? -h * 0.12 : h * 0.12;
    p.drawLine(tip, QPointF(x - w * 0.22, tip.y() + dy));
    p.drawLine(tip, QPointF(x + w * 0.22, tip.y() + dy));
}
void callIdle(QPainter& p, const QRectF& r) { arrowBox(p, r, false, false); }
void callActive(QPainter& p, const QRectF& r) { arrowBox(p, r, true, false); }
void saveIdle(QPainter& p, const QRectF& r) { arrowBox(p, r, false, true); }
void saveActive(QPainter& p, const QRectF& r) { arrowBox(p, r, true, true); }

void padlock(QPainter& p, const QRectF& r, bool closed) {
    const qreal w = r.width(), h = r.height();
    const qreal lw = qMax<qreal>(1.2, w / 9);
    QRectF body(r.left() + w * 0.12, r.top() + h * 0.45, w * 0.76, h * 0.52);
    p.setPen(pen(closed ? kOrange : kWhite, lw));
    p.setBrush(Qt::NoBrush);
    const qreal sw = w * 0.48;
    // An open lock has the same shackle moved right by 0.22 w. At w = 14 it is 6.72 wide and moves
    // 3.08, which still leaves its right edge inside the area.
    QRectF shackle(r.center().x() - sw / 2 + (closed ? 0 : w * 0.22), r.top() + h * 0.08, sw, h * 0.7);
    // From 0 to 180 degrees is the upper half of the ellipse. Its ends lie at the rectangle's
    // middle height, just above the body, and the short legs below bridge the rest.
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    // Leaving out the right leg lets that end of the shackle hang free, which together with the
    // shift reads as open.
    if (closed) p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    p.setPen(Qt::NoPen);
    p.setBrush(closed ? kOrange : kWhite);
    // Painted after the legs so that the body covers their lower ends.
    p.drawRoundedRect(body, 1.5, 1.5);
}
void lockClosed(QPainter& p, const QRectF& r) { padlock(p, r, true); }
void lockOpen(QPainter& p, const QRectF& r) { padlock(p, r, false); }

void wrench(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    p.setPen(pen(kWhite, qMax<qreal>(2, s / 6)));
    // The shaft runs from lower left to upper right and ends near the middle of the jaw arc. Its
    // ends are measured from opposite edges with the shorter side, so the slope is true in a
    // square area; the rows that use this drawing get one.
    p.drawLine(QPointF(r.left() + s * 0.2, r.bottom() - s * 0.2), QPointF(r.right() - s * 0.35, r.top() + s * 0.35));
    p.setPen(pen(kWhite, qMax<qreal>(1.2, s / 9)));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 200 degrees and spans 270, ending at 110. The quarter left open, from 110
    // to 200 degrees, is the mouth of the wrench and faces up and left.
    p.drawArc(QRectF(r.right() - s * 0.55, r.top() + s * 0.05, s * 0.5, s * 0.5), 200 * 16, 270 * 16);
}

void pointer(QPainter& p, const QRectF& r) {
    QPainterPath tri;
    // Width and height are used separately, so the triangle fills an area that is not square. The
    // 9 x 12 image has a margin of 1 and gives a triangle 7 wide and 10 high, with its tip to the
    // left.
    tri.moveTo(r.left(), r.center().y());
    tri.lineTo(r.right(), r.top());
    tri.lineTo(r.right(), r.bottom());
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawPath(tri);
}

void globe(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    const QRectF c(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(pen(kAccent, qMax<qreal>(1, s / 12)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c);
    // The same circle squeezed by 0.28 s from both sides, 0.44 s wide at full height, stands for
    // the meridians.
    p.drawEllipse(c.adjusted(s * 0.28, 0, -s * 0.28, 0));
    p.drawLine(QPointF(c.left(), c.center().y()), QPointF(c.right(), c.center().y()));
}

void modeCell(QPainter& p, const QRectF& r, bool saved) {
    const qreal s = qMin(r.width(), r.height());
    p.setPen(pen(saved ? kWhite : kDark, qMax<qreal>(1, s / 12)));
    p.setBrush(saved ? kAccent : Qt::transparent);
    // The inset is larger at the top than at the bottom, which keeps a strip free for the short
    // line drawn next at 0.08 s. A blank cell has a transparent fill and a dark outline, so just
    // its frame shows.
    p.drawRoundedRect(r.adjusted(s * 0.1, s * 0.2, -s * 0.1, -s * 0.05), 2, 2);
    p.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * 0.08), QPointF(r.right() - s * 0.3, r.top() + s * 0.08));
}
void modeExist(QPainter& p, const QRectF& r) { modeCell(p, r, true); }
void modeBlank(QPainter& p, const QRectF& r) { modeCell(p, r, false); }

void check(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(r);
    // No floor on the stroke here: the drawing serves an 80 x 80 image, where s is 74 and the tick
    // 7.4 pixels wide. A much smaller image would get a very thin tick.
    p.setPen(pen(kWhite, s / 10));
    p.drawLine(QPointF(r.left() + s * 0.25, r.top() + s * 0.52), QPointF(r.left() + s * 0.43, r.top() + s * 0.7));
    p.drawLine(QPointF(r.left() + s * 0.43, r.top() + s * 0.7), QPointF(r.left() + s * 0.76, r.top() + s * 0.32));
}

void upload(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(r, s * 0.2, s * 0.2);
    p.setPen(pen(kWhite, s / 10));
    const qreal x = r.center().x();
    // The arrow's shaft stops at 0.28 s above the bottom, which leaves a gap over the base line at
    // 0.16 s. The two lines that follow are the barbs, starting at the upper end.
    p.drawLine(QPointF(x, r.top() + s * 0.22), QPointF(x, r.bottom() - s * 0.28));
    p.drawLine(QPointF(x, r.top() + s * 0.22), QPointF(x - s * 0.2, r.top() + s * 0.42));
    p.drawLine(QPointF(x, r.top() + s * 0.22), QPointF(x + s * 0.2, r.top() + s * 0.42));
    p.drawLine(QPointF(r.left() + s * 0.25, r.bottom() - s * 0.16), QPointF(r.right() - s * 0.25, r.bottom() - s * 0.16));
}

void ledPanel(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        // Rows hold three dots, an odd number, so colouring by the parity of the running index
        // alternates across rows as well and gives a checkerboard. With a row of even length the
        // colours would line up in columns.
        p.setBrush(i % 2 ? kAccent : kWhite);
        // i % 3 is the column and i / 3, in integer arithmetic, the row. Half a pixel is kept free
        // around a dot: at s = 14 the pitch is 4.67 and the dot 3.67, so neighbours stay one pixel
        // apart.
        p.drawEllipse(QRectF(r.left() + (i % 3) * s / 3 + 0.5, r.top() + (i / 3) * s / 3 + 0.5, s / 3 - 1, s / 3 - 1));
    }
}

void sun(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    const QPointF c = r.center();
    p.setPen(pen(kOrange, qMax<qreal>(1, s / 12)));
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        // Rays begin at 0.32 s and the disc ends at 0.22 s. The gap has to stay wider than half
        // the stroke, because the round caps of the rays reach inwards; at s = 14 it is 1.4
        // against 0.58.
        p.drawLine(QPointF(c.x() + s * 0.32 * qCos(a), c.y() + s * 0.32 * qSin(a)),
                   QPointF(c.x() + s * 0.48 * qCos(a), c.y() + s * 0.48 * qSin(a)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawEllipse(c, s * 0.22, s * 0.22);
}

void contrast(QPainter& p, const QRectF& r) {
    p.setPen(pen(kWhite, 1));
    p.setBrush(kDark);
    p.drawEllipse(r);
    p.setBrush(kWhite);
    // A pie from 90 degrees over 180 degrees anticlockwise covers the left half, which stays white
    // over the dark disc.
    p.drawPie(r, 90 * 16, 180 * 16);
}

void menuLines(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 8)));
    for (int i = 0; i < 3; ++i) {
        // Lines at 0.2, 0.5 and 0.8 of the side, even about the middle.
        const qreal y = r.top() + s * (0.2 + 0.3 * i);
        p.drawLine(QPointF(r.left() + s * 0.1, y), QPointF(r.right() - s * 0.1, y));
    }
}

void snowflake(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    const QPointF c = r.center();
    p.setPen(pen(QColor(120, 200, 255), qMax<qreal>(1, s / 10)));
    for (int i = 0; i < 3; ++i) {
        // Each line is a full diameter, so three of them at 0, 60 and 120 degrees make the six
        // arms.
        const qreal a = i * M_PI / 3;
        p.drawLine(QPointF(c.x() - s * 0.45 * qCos(a), c.y() - s * 0.45 * qSin(a)),
                   QPointF(c.x() + s * 0.45 * qCos(a), c.y() + s * 0.45 * qSin(a)));
    }
}

// An input connector: a trapezoid socket with pins, in the state's colour.
void connector(QPainter& p, const QRectF& r, const QColor& c, bool wide) {
    const qreal w = r.width(), h = r.height();
    const qreal top = r.top() + h * 0.25, bottom = r.bottom() - h * 0.2;
    QPainterPath socket;
    socket.moveTo(r.left() + w * 0.05, top);
    socket.lineTo(r.right() - w * 0.05, top);
    // The wide form tapers less and has more pins, which is what tells the DVI icons from the HDMI
    // ones in the same colour.
    socket.lineTo(r.right() - w * (wide ? 0.12 : 0.2), bottom);
    socket.lineTo(r.left() + w * (wide ? 0.12 : 0.2), bottom);
    socket.closeSubpath();
    p.setPen(pen(c, qMax<qreal>(1.2, h / 12)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(socket);
    p.setPen(pen(c, qMax<qreal>(1, h / 16)));
    const int pins = wide ? 5 : 3;
    for (int i = 0; i < pins; ++i) {
        // Spreads the pins from 0.25 to 0.75 of the width whatever their number: three stand at
        // 0.25, 0.5 and 0.75, five are 0.125 apart. The division by pins - 1 needs at least two
        // pins, and 0.5 comes first so that it is not done in integers.
        const qreal x = r.left() + w * (0.25 + 0.5 * i / (pins - 1));
        p.drawLine(QPointF(x, top + h * 0.15), QPointF(x, top + h * 0.3));
    }
}
void hdmiPlain(QPainter& p, const QRectF& r) { connector(p, r, kWhite, false); }
void hdmiOnline(QPainter& p, const QRectF& r) { connector(p, r, kGreen, false); }
void hdmiOffline(QPainter& p, const QRectF& r) { connector(p, r, kGrey, false); }
void dviPlain(QPainter& p, const QRectF& r) { connector(p, r, kWhite, true); }
void dviOnline(QPainter& p, const QRectF& r) { connector(p, r, kGreen, true); }
void hdmi20Plain(QPainter& p, const QRectF& r) { connector(p, r, kAccent, false); }

void backspace(QPainter& p, const QRectF& r) {
    const qreal w = r.width(), h = r.height();
    QPainterPath key;
    key.moveTo(r.left(), r.center().y());
    key.lineTo(r.left() + w * 0.3, r.top() + h * 0.15);
    key.lineTo(r.right(), r.top() + h * 0.15);
    key.lineTo(r.right(), r.bottom() - h * 0.15);
    key.lineTo(r.left() + w * 0.3, r.bottom() - h * 0.15);
    key.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    p.drawPath(key);
    p.setPen(pen(kWhite, qMax<qreal>(1.2, w / 12)));
    // The cross sits right of the image's middle because the key's pointed end takes up the first
    // 0.3 of the width.
    const QPointF c(r.left() + w * 0.62, r.center().y());
    const qreal d = h * 0.15;
    p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
    p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
}

// ---- device information: ports and row markers ----


// An Ethernet jack, green with link, grey without.
void port(QPainter& p, const QRectF& r, const QColor& tone) {
    const qreal s = qMin(r.width(), r.height());
    QRectF body(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(tone);
    QPainterPath path;
    path.addRoundedRect(body, 2, 2);
    QPainterPath notch;
    notch.addRect(QRectF(body.left() + s * 0.25, body.top() + s * 0.3, s * 0.5, s * 0.45));
    notch.addRect(QRectF(body.left() + s * 0.38, body.bottom() - s * 0.3, s * 0.24, s * 0.3));
    // The socket is cut out of the body instead of being painted over it, so the background shows
    // through and the icon works on tiles of different colours.
    p.drawPath(path.subtracted(notch));
}
void portOnline(QPainter& p, const QRectF& r) { port(p, r, kGreen); }
void portOffline(QPainter& p, const QRectF& r) { port(p, r, kGrey); }

// Row markers of the device-information page: a tall bar with an arrow out
// (outputs) or in (inputs), and the version bar with its caption written
// down the bar.
void rowBar(QPainter& p, const QRectF& r, bool out) {
    const qreal w = r.width();
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    p.drawRoundedRect(r, w * 0.3, w * 0.3);
    p.setPen(pen(out ? kOrange : kAccent, qMax<qreal>(1.5, w / 6)));
    // The bar is narrow, so the arrow is sized by its width alone. In the 15 pixel wide images the
    // margin is 1 and w is 13: the shaft runs from 3.25 to 9.75, and the barbs go 3.25 back and
    // 3.25 up or down, at 45 degrees.
    const qreal x0 = r.left() + w * 0.25, x1 = r.right() - w * 0.25, y = r.center().y();
    p.drawLine(QPointF(x0, y), QPointF(x1, y));
    const QPointF tip = out ? QPointF(x1, y) : QPointF(x0, y);
    const qreal back = out ? -w * 0.25 : w * 0.25;
    p.drawLine(tip, QPointF(tip.x() + back, y - w * 0.25));
    p.drawLine(tip, QPointF(tip.x() + back, y + w * 0.25));
}
void outputBar(QPainter& p, const QRectF& r) { rowBar(p, r, true); }
void inputBar(QPainter& p, const QRectF& r) { rowBar(p, r, false); }

void versionBar(QPainter& p, const QRectF& r, const QString& caption, bool vertical) {
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    p.drawRoundedRect(r, r.width() * 0.3, r.width() * 0.3);
    // The upright caption is Chinese and needs a font that holds those glyphs. The pixel size
    // follows the bar's width, cut to whole pixels: 13 gives 9.
    QFont font(vertical ? QStringLiteral("WenQuanYi Micro Hei") : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(r.width() * 0.75));
    p.setFont(font);
    p.setPen(kWhite);
    if (vertical) {   // one character under the other
        // Shares the height equally among the characters; a bar 38 high gives each of two
        // characters 19. One QChar is taken as one character, which holds for captions within the
        // basic plane.
        const qreal step = r.height() / caption.size();
        for (int i = 0; i < caption.size(); ++i)
            p.drawText(QRectF(r.left(), r.top() + step * i, r.width(), step), Qt::AlignCenter, caption.mid(i, 1));
        return;
    }
    p.save();   // written along the bar, bottom to top
    p.translate(r.center());
    p.rotate(-90);
    // With the origin at the bar's centre and the axes turned by a quarter, the bar's height is
    // the text's width. For a bar of 13 x 38 the rectangle is 38 wide and 13 high about the
    // origin. The surrounding save and restore keep the turn from affecting later drawing.
    p.drawText(QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width()), Qt::AlignCenter, caption);
    p.restore();
}
void versionChinese(QPainter& p, const QRectF& r) { versionBar(p, r, QString::fromUtf8("版本"), true); }
void versionEnglish(QPainter& p, const QRectF& r) { versionBar(p, r, QStringLiteral("VER"), false); }

// ---- back key and the menus' key hints ----

void backArrow(QPainter& p, const QRectF& r) {
    const qreal s = qMin(r.width(), r.height());
    const QPointF c = r.center();
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 10)));
    // The shaft and both barbs share the left end point, where the round caps merge into one tip.
    p.drawLine(QPointF(c.x() - s * 0.35, c.y()), QPointF(c.x() + s * 0.35, c.y()));
    p.drawLine(QPointF(c.x() - s * 0.35, c.y()), QPointF(c.x() - s * 0.1, c.y() - s * 0.25));
    p.drawLine(QPointF(c.x() - s * 0.35, c.y()), QPointF(c.x() - s * 0.1, c.y() + s * 0.25));
}

// A key cap with its label, then a symbol of what it does.
void keyHint(QPainter& p, const QRectF& r, const QString& cap, bool back) {
    const qreal h = r.height();
    // The key is sized by the height, and the symbol gets what remains after a gap of 0.3 h. In
    // the 51 x 17 image h is 15: the key is 24 wide, the gap 4.5, and 20.5 are left for the
    // symbol.
    QRectF key(r.left(), r.top(), h * 1.6, h);
    p.setPen(pen(kWhite, 1));
    p.setBrush(kDark);
    p.drawRoundedRect(key, 3, 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(h * 0.6));
    font.setBold(true);
    p.setFont(font);
    p.drawText(key, Qt::AlignCenter, cap);
    QRectF sym(key.right() + h * 0.3, r.top(), r.right() - key.right() - h * 0.3, h);
    const qreal y = sym.center().y();
    p.setPen(pen(back ? kOrange : kGreen, qMax<qreal>(1.2, h / 9)));
    if (back) {   // a return hook
        p.drawLine(QPointF(sym.left(), y), QPointF(sym.right() - h * 0.3, y));
        // The arc runs from its lowest point, at -90 degrees, round the right side to the top. Its
        // box is placed so that the lowest point is exactly where the line above ends, at
        // sym.right() - 0.3 h, and the two read as one stroke.
        p.drawArc(QRectF(sym.right() - h * 0.6, y - h * 0.6, h * 0.6, h * 0.6), -90 * 16, 180 * 16);
        p.drawLine(QPointF(sym.left(), y), QPointF(sym.left() + h * 0.25, y - h * 0.2));
        p.drawLine(QPointF(sym.left(), y), QPointF(sym.left() + h * 0.25, y + h * 0.2));
    } else {      // a check mark
        p.drawLine(QPointF(sym.left() + h * 0.1, y), QPointF(sym.left() + h * 0.4, y + h * 0.3));
        // The tick is sized by h, not by the room it has, and reaches h to the right of
        // sym.left(). An image with a narrower symbol area than that would let it run past the
        // area.
        p.drawLine(QPointF(sym.left() + h * 0.4, y + h * 0.3), QPointF(sym.left() + h, y - h * 0.35));
    }
}
void okEnter(QPainter& p, const QRectF& r) { keyHint(p, r, QStringLiteral("OK"), false); }
void backReturn(QPainter& p, const QRectF& r) { keyHint(p, r, QStringLiteral("ESC"), true); }

// ---- state dots and the add button of the source and crop pages ----

void stateDot(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Takes the shorter side so the dot stays round. The 7 x 7 images leave a 5 pixel dot.
    const qreal d = qMin(r.width(), r.height());
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}
void stateOn(QPainter& p, const QRectF& r) { stateDot(p, r, kGreen); }
void stateOff(QPainter& p, const QRectF& r) { stateDot(p, r, kGrey); }

void addButton(QPainter& p, const QRectF& r) {   // a plus in a rounded square
    const qreal s = qMin(r.width(), r.height());
    p.setPen(pen(kWhite, 1.2));
    p.setBrush(kAccent);
    p.drawRoundedRect(r, s * 0.2, s * 0.2);
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 8)));
    // The plus is inset by 0.22 s at each end, so in the square area of the 20 x 20 image both
    // strokes have the same length.
    p.drawLine(QPointF(r.center().x(), r.top() + s * 0.22), QPointF(r.center().x(), r.bottom() - s * 0.22));
    p.drawLine(QPointF(r.left() + s * 0.22, r.center().y()), QPointF(r.right() - s * 0.22, r.center().y()));
}

// ---- settings menu entries ----

void outputSet(QPainter& p, const QRectF& r) {   // a screen with signal leaving it
    const qreal s = qMin(r.width(), r.height());
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 18)));
    p.setBrush(kDark);
    p.drawRoundedRect(QRectF(r.left() + s * 0.05, r.top() + s * 0.15, s * 0.55, s * 0.5), 3, 3);
    p.setPen(pen(kAccent, qMax<qreal>(1.5, s / 14)));
    for (int i = 0; i < 3; ++i) {
        // The signal lines stand at 0.28, 0.40 and 0.52 of the side, level with the screen, which
        // spans 0.15 to 0.65. They begin at 0.68, clear of the screen's right edge at 0.6.
        const qreal y = r.top() + s * (0.28 + 0.12 * i);
        p.drawLine(QPointF(r.left() + s * 0.68, y), QPointF(r.right() - s * 0.05, y));
    }
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 18)));
    p.drawLine(QPointF(r.left() + s * 0.33, r.top() + s * 0.65), QPointF(r.left() + s * 0.33, r.top() + s * 0.8));
    p.drawLine(QPointF(r.left() + s * 0.15, r.top() + s * 0.82), QPointF(r.left() + s * 0.5, r.top() + s * 0.82));
}

void inputCut(QPainter& p, const QRectF& r) {   // a picture with a dashed crop frame
    const qreal s = qMin(r.width(), r.height());
    QRectF pic(r.center().x() - s * 0.42, r.center().y() - s * 0.32, s * 0.84, s * 0.64);
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 18)));
    p.setBrush(kDark);
    p.drawRect(pic);
    // A copy of the usual pen with its style changed, since pen() gives solid lines. Qt measures
    // dashes in pen widths, so the pattern scales with the icon.
    QPen dash = pen(kOrange, qMax<qreal>(1.5, s / 16));
    dash.setStyle(Qt::DashLine);
    p.setPen(dash);
    // Without this the crop frame would be filled with kDark, and its inset from the picture is
    // uneven on purpose of the drawing: the frame then reads as a cut-out rather than a second
    // border.
    p.setBrush(Qt::NoBrush);
    p.drawRect(pic.adjusted(s * 0.15, s * 0.12, -s * 0.2, -s * 0.1));
}

void imageLayout(QPainter& p, const QRectF& r) {   // windows laid out on a canvas
    const qreal s = qMin(r.width(), r.height());
    // The windows that follow are placed from this canvas, which is 0.84 s by 0.64 s. Offset plus
    // size has to stay within that; the green one, for instance, ends at 0.76 s and 0.58 s.
    QRectF canvas(r.center().x() - s * 0.42, r.center().y() - s * 0.32, s * 0.84, s * 0.64);
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 18)));
    p.setBrush(kDark);
    p.drawRect(canvas);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(canvas.left() + s * 0.06, canvas.top() + s * 0.06, s * 0.4, s * 0.3));
    p.setBrush(kOrange);
    p.drawRect(QRectF(canvas.left() + s * 0.5, canvas.top() + s * 0.06, s * 0.28, s * 0.22));
    p.setBrush(kGreen);
    p.drawRect(QRectF(canvas.left() + s * 0.36, canvas.top() + s * 0.4, s * 0.4, s * 0.18));
}

void linkSet(QPainter& p, const QRectF& r) {   // two linked nodes
    const qreal s = qMin(r.width(), r.height());
    const QPointF a(r.left() + s * 0.25, r.center().y() + s * 0.15), b(r.right() - s * 0.25, r.center().y() - s * 0.15);
    p.setPen(pen(kAccent, qMax<qreal>(1.5, s / 14)));
    // The link goes first and runs from centre to centre; the filled nodes then cover its ends, so
    // no contact points have to be computed.
    p.drawLine(a, b);
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 18)));
    p.setBrush(kDark);
    p.drawEllipse(a, s * 0.16, s * 0.16);
    p.drawEllipse(b, s * 0.16, s * 0.16);
}

void imageQuality(QPainter& p, const QRectF& r) {   // three sliders
    const qreal s = qMin(r.width(), r.height());
    const QColor knobs[3] = {kOrange, kAccent, kGreen};
    const qreal at[3] = {0.3, 0.65, 0.45};
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + s * (0.25 + 0.25 * i);
        // Set again for each slider, because drawing the knob turns the pen off.
        p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 20)));
        p.drawLine(QPointF(r.left() + s * 0.1, y), QPointF(r.right() - s * 0.1, y));
        p.setPen(Qt::NoPen);
        p.setBrush(knobs[i]);
        // at[i] is the knob's position along its track, 0 at the left end and 1 at the right. With
        // a width of 40 the track runs from 4 to 36, and 0.65 puts the knob at 24.8.
        p.drawEllipse(QPointF(r.left() + s * 0.1 + (r.width() - s * 0.2) * at[i], y), s * 0.08, s * 0.08);
    }
}

void testChart(QPainter& p, const QRectF& r) {   // colour bars
    const qreal s = qMin(r.width(), r.height());
    QRectF bars(r.center().x() - s * 0.42, r.center().y() - s * 0.3, s * 0.84, s * 0.6);
    const QColor colours[6] = {kWhite, QColor(250, 220, 40), QColor(40, 220, 220), kGreen, QColor(220, 60, 200), kRed};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(colours[i]);
        // Left edges are computed from the full width, so rounding does not add up. The extra half
        // pixel lets a bar overlap the next, which is painted over it; without it, antialiasing
        // would leave faint seams at edges that fall between pixels.
        p.drawRect(QRectF(bars.left() + bars.width() * i / 6, bars.top(), bars.width() / 6 + 0.5, bars.height()));
    }
}

void smartMapping(QPainter& p, const QRectF& r) {   // a grid of cards with a route through it
    const qreal s = qMin(r.width(), r.height());
    // The grid is three cells of 0.24 s, centred by starting one and a half cells from the middle.
    const qreal c = s * 0.24, x0 = r.center().x() - c * 1.5, y0 = r.center().y() - c * 1.5;
    p.setPen(pen(kWhite, qMax<qreal>(1, s / 24)));
    p.setBrush(kDark);
    for (int i = 0; i < 9; ++i) p.drawRect(QRectF(x0 + (i % 3) * c, y0 + (i / 3) * c, c, c));
    p.setPen(pen(kOrange, qMax<qreal>(1.5, s / 16)));
    QPainterPath route;
    // The route joins cell centres: along the upper row, down, back along the middle row, down,
    // and along the lower row.
    route.moveTo(x0 + c / 2, y0 + c / 2);
    route.lineTo(x0 + c * 2.5, y0 + c / 2);
    route.lineTo(x0 + c * 2.5, y0 + c * 1.5);
    route.lineTo(x0 + c / 2, y0 + c * 1.5);
    route.lineTo(x0 + c / 2, y0 + c * 2.5);
    route.lineTo(x0 + c * 2.5, y0 + c * 2.5);
    // drawPath() also fills an open path, so with the brush still at kDark the areas enclosed by
    // the route would hide parts of the grid.
    p.setBrush(Qt::NoBrush);
    p.drawPath(route);
}

// ---- receiving-card pages ----

// Routing pattern `route`: a 3 x 3 wall of cabinets and the cable through
// them in the order the FPGA manager places the cards (rcv_route_cell), from
// a green start dot to an orange arrow head.
constexpr int kRouteCells = 3;
void routePattern(QPainter& p, const QRectF& r, int route) {
    // Cells are as wide and high as the area allows and need not be square. A 40 x 25 image leaves
    // 34 x 19, so a cell is about 11.3 x 6.3.
    const qreal cw = r.width() / kRouteCells, ch = r.height() / kRouteCells;
    p.setPen(pen(kGrey, 1));
    p.setBrush(kDark);
    for (int i = 0; i < kRouteCells * kRouteCells; ++i)
        p.drawRect(QRectF(r.left() + (i % kRouteCells) * cw + 0.5, r.top() + (i / kRouteCells) * ch + 0.5, cw - 1, ch - 1));
    QPolygonF path;
    for (unsigned i = 0; i < kRouteCells * kRouteCells; ++i) {
        int c = 0, row = 0;
        // i is the position along the cable, and the call answers with the column and row of the
        // card there. If it returns false the image keeps the bare grid: a partial path is not
        // drawn, and path.first() and path.last() below can count on having all nine points.
        if (!rcv_route_cell(route, kRouteCells, kRouteCells, i, &c, &row)) return;
        // Half a cell is added to reach the centre: in the 40 x 25 image column 2, row 1 gives x =
        // 3 + 2.5 * 11.33 = 31.3 and y = 3 + 1.5 * 6.33 = 12.5.
        path << QPointF(r.left() + (c + 0.5) * cw, r.top() + (row + 0.5) * ch);
    }
    p.setPen(pen(kWhite, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(path);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(path.first(), 1.8, 1.8);
    // Arrow head on the last leg.
    const QPointF tip = path.last(), from = path[path.size() - 2];
    // Length of the last leg, used to make its direction a unit vector. The floor keeps the
    // division defined should the last two points coincide.
    const qreal len = qMax<qreal>(0.01, qSqrt(qPow(tip.x() - from.x(), 2) + qPow(tip.y() - from.y(), 2)));
    // d points along the last leg and n is d turned by a quarter. Expressing the head in d and n
    // makes it follow the cable whether it arrives sideways, upwards or downwards.
    const QPointF d((tip.x() - from.x()) / len, (tip.y() - from.y()) / len), n(-d.y(), d.x());
    const qreal a = 3;
    p.setBrush(kOrange);
    // The tip lies 1.5 pixels past the centre of the last cell and the base 3 before it, 2.1 to
    // either side. These are fixed pixels, like the start dot, and do not grow with the image.
    p.drawPolygon(QPolygonF() << tip + d * 1.5 << tip - d * a + n * a * 0.7 << tip - d * a - n * a * 0.7);
}
// A Drawer takes no extra argument, so the pattern number is made part of the function's type;
// route<5> can then stand in the table as a plain function pointer.
template <int Route>
void route(QPainter& p, const QRectF& r) { routePattern(p, r, Route); }

// Page arrows of the file and result lists.
void chevron(QPainter& p, const QRectF& r, bool up) {
    const qreal s = qMin(r.width(), r.height());
    const QPointF c = r.center();
    // dy is where the tip lies relative to the middle, and the outer ends take the opposite sign.
    // For the upward arrow dy is negative, so the tip is above and both ends below.
    const qreal dy = up ? -s * 0.18 : s * 0.18;
    p.setPen(pen(kWhite, qMax<qreal>(1.5, s / 8)));
    p.drawLine(QPointF(c.x() - s * 0.3, c.y() - dy), QPointF(c.x(), c.y() + dy));
    p.drawLine(QPointF(c.x(), c.y() + dy), QPointF(c.x() + s * 0.3, c.y() - dy));
}
void pagePrevious(QPainter& p, const QRectF& r) { chevron(p, r, true); }
void pageNext(QPainter& p, const QRectF& r) { chevron(p, r, false); }

// The mapping switch: a track with its knob right (on, accent) or left (off).
void toggle(QPainter& p, const QRectF& r, bool on) {
    const qreal h = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(on ? kAccent : kGrey);
    p.drawRoundedRect(r, h / 2, h / 2);
    p.setBrush(kWhite);
    // The knob is 0.8 h across, leaving 0.1 h of track around it at top, bottom and its end. In
    // the 40 x 20 image h is 14 and the knob 11.2, so it starts at x = 24.4 when on and at 4.4
    // when off.
    const qreal k = h * 0.8;
    const qreal x = on ? r.right() - h * 0.1 - k : r.left() + h * 0.1;
    p.drawEllipse(QRectF(x, r.top() + h * 0.1, k, k));
}
void switchOn(QPainter& p, const QRectF& r) { toggle(p, r, true); }
void switchOff(QPainter& p, const QRectF& r) { toggle(p, r, false); }
// ---- test pattern tiles: each fills its whole image ----

QRectF wholeImage(QPainter& p) { return QRectF(0, 0, p.device()->width(), p.device()->height()); }

// Fills the image without any margin, since a test pattern with a transparent border would not
// look like the pattern. The tiles use pure primaries rather than the panel colours above.
void solid(QPainter& p, const QColor& c) { p.fillRect(wholeImage(p), c); }
void patternRed(QPainter& p, const QRectF&) { solid(p, QColor(255, 0, 0)); }
void patternGreen(QPainter& p, const QRectF&) { solid(p, QColor(0, 255, 0)); }
void patternBlue(QPainter& p, const QRectF&) { solid(p, QColor(0, 0, 255)); }
void patternWhite(QPainter& p, const QRectF&) { solid(p, QColor(255, 255, 255)); }
void patternBlack(QPainter& p, const QRectF& r) {   // black, with a thin grey edge so the tile shows
    solid(p, QColor(0, 0, 0));
    p.setPen(pen(kGrey, 2));
    p.setBrush(Qt::NoBrush);
    // A 2 pixel pen is centred on its line, so an inset of 1 puts the edge exactly on the
    // outermost two pixels. Without the inset half of it would be cut off.
    p.drawRect(wholeImage(p).adjusted(1, 1, -1, -1));
    Q_UNUSED(r);
}
void patternColourBars(QPainter& p, const QRectF&) {   // the eight bars, white to black
    const QColor bars[8] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    const QRectF all = wholeImage(p);
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRectF(all.width() * i / 8, 0, all.width() / 8 + 0.5, all.height()), bars[i]);
}
void stripes(QPainter& p, bool vertical) {   // grey lines on black
    const QRectF all = wholeImage(p);
    p.fillRect(all, Qt::black);
    // Ten periods fill the image, whichever way the lines run. At 200 pixels a period is 20: a
    // grey line of 10 with 5 of black on both sides, so the first line starts at 5 and the last
    // ends at 195, leaving equal black borders.
    const qreal step = (vertical ? all.width() : all.height()) / 10;
    for (int i = 0; i < 10; ++i) {
        const qreal at = step * i + step / 4;
        p.fillRect(vertical ? QRectF(at, 0, step / 2, all.height()) : QRectF(0, at, all.width(), step / 2),
                   QColor(160, 160, 160));
    }
}
void patternVertical(QPainter& p, const QRectF&) { stripes(p, true); }
void patternHorizontal(QPainter& p, const QRectF&) { stripes(p, false); }
// ---- LED size, port output, EDID and layout pages ----

void warning(QPainter& p, const QRectF& r) {   // an orange triangle with "!"
    const qreal s = qMin(r.width(), r.height());
    QPainterPath tri;
    tri.moveTo(r.center().x(), r.top());
    tri.lineTo(r.right(), r.bottom());
    tri.lineTo(r.left(), r.bottom());
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawPath(tri);
    p.setPen(pen(kDark, qMax<qreal>(1.2, s / 9)));
    p.drawLine(QPointF(r.center().x(), r.top() + s * 0.35), QPointF(r.center().x(), r.top() + s * 0.65));
    // A point drawn with a round cap pen is a disc as wide as the pen, so the dot of the mark
    // matches the stroke above it.
    p.drawPoint(QPointF(r.center().x(), r.top() + s * 0.82));
}

// A solid arrow head pointing left or right (the port row scrolls).
void arrowHead(QPainter& p, const QRectF& r, bool right) {
    QPainterPath tri;
    // The base is moved in by a fifth of the width from the side opposite the tip, which makes the
    // head a little narrower than its area. At a width of 12 the left head has its base 2.4 from
    // the right edge.
    const qreal tip = right ? r.right() : r.left(), base = right ? r.left() + r.width() * 0.2 : r.right() - r.width() * 0.2;
    tri.moveTo(tip, r.center().y());
    tri.lineTo(base, r.top() + r.height() * 0.1);
    tri.lineTo(base, r.bottom() - r.height() * 0.1);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawPath(tri);
}
void leftHead(QPainter& p, const QRectF& r) { arrowHead(p, r, false); }
void rightHead(QPainter& p, const QRectF& r) { arrowHead(p, r, true); }

// A port's link over its slot: an upward arrow on a bar, green with link.
void linkUp(QPainter& p, const QRectF& r, const QColor& tone) {
    p.setPen(Qt::NoPen);
    p.setBrush(tone);
    const qreal h = r.height(), w = r.width();
    p.drawRect(QRectF(r.left(), r.bottom() - h * 0.2, w, h * 0.2));
    QPainterPath head;
    head.moveTo(r.center().x(), r.top());
    head.lineTo(r.right() - w * 0.1, r.top() + h * 0.45);
    head.lineTo(r.left() + w * 0.1, r.top() + h * 0.45);
    head.closeSubpath();
    p.drawPath(head);
    // The shaft starts at 0.4 h, inside the head that ends at 0.45 h, so no seam shows between
    // them. It stops at 0.75 h, which leaves a thin gap above the bar at 0.8 h.
    p.drawRect(QRectF(r.center().x() - w * 0.15, r.top() + h * 0.4, w * 0.3, h * 0.35));
}
void linkOnline(QPainter& p, const QRectF& r) { linkUp(p, r, kGreen); }
void linkOffline(QPainter& p, const QRectF& r) { linkUp(p, r, kGrey); }

// Mirror modes 1..4: a flag shape as shown (none, left-right, up-down,
// both), lit or dark.
void mirror(QPainter& p, const QRectF& r, bool flipX, bool flipY, bool lit) {
    const qreal s = qMin(r.width(), r.height());
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(pen(lit ? kOrange : kGrey, qMax<qreal>(1, s / 14)));
    p.setBrush(lit ? kDark : Qt::transparent);
    p.drawRoundedRect(box, s * 0.12, s * 0.12);
    p.save();
    // With the origin at the box's centre, a scale of -1 mirrors the flag about the middle of the
    // box instead of moving it away. Flipped both ways, the pennant's point goes from (0.25 s,
    // -0.15 s) to (-0.25 s, 0.15 s). The frame is drawn before this and stays as it is.
    p.translate(box.center());
    p.scale(flipX ? -1 : 1, flipY ? -1 : 1);
    QPainterPath flag;   // a pole with a pennant to the right, pointing up
    flag.moveTo(-s * 0.22, s * 0.3);
    flag.lineTo(-s * 0.22, -s * 0.3);
    flag.lineTo(s * 0.25, -s * 0.15);
    // The path is left open: this last point lies on the pole, so the outline already looks
    // closed.
    flag.lineTo(-s * 0.22, 0);
    p.setPen(pen(lit ? kWhite : kGrey, qMax<qreal>(1, s / 12)));
    p.setBrush(lit ? kAccent : Qt::transparent);
    p.drawPath(flag);
    p.restore();
}
// The mode number stands for the flips: 1 none, 2 left-right, 3 up-down, 4 both. On and off differ
// just in colour and fill, so a pair keeps the same geometry.
void mirror1On(QPainter& p, const QRectF& r) { mirror(p, r, false, false, true); }
void mirror1Off(QPainter& p, const QRectF& r) { mirror(p, r, false, false, false); }
void mirror2On(QPainter& p, const QRectF& r) { mirror(p, r, true, false, true); }
void mirror2Off(QPainter& p, const QRectF& r) { mirror(p, r, true, false, false); }
void mirror3On(QPainter& p, const QRectF& r) { mirror(p, r, false, true, true); }
void mirror3Off(QPainter& p, const QRectF& r) { mirror(p, r, false, true, false); }
void mirror4On(QPainter& p, const QRectF& r) { mirror(p, r, true, true, true); }
void mirror4Off(QPainter& p, const QRectF& r) { mirror(p, r, true, true, false); }

// ---- the table ----

// The menus whose entries carry captions: each menu's captions are drawn at
// one size per language, so that they read as one list.
enum class Menu { Main, Settings };

// A menu entry's caption in each language, with the menu whose entries it shares a size with. Rows
// point at it, so two rows can use the same caption.
struct Caption {
    const char* text[kVariants];   // Chinese, English, Russian, Vietnamese (UTF-8)
    Menu menu;
};

// With four variants kEveryVariant is 15 and the English bit 2, so leaving English out gives 13.
// The bit number is the index used in kPrefixes.
constexpr unsigned variantBit(int variant) { return 1u << variant; }
constexpr unsigned kEveryVariant = (1u << kVariants) - 1;
constexpr unsigned kEnglishVariant = variantBit(1);

// One drawing and the names and sizes it is made in. Rows are aggregate initialised by position,
// so a new field belongs at the end with a default; rows that leave `variants` out get each
// language.
struct Row {
    const char* base;
    int width, height;
    // When false, render() compares `base` as it stands and draws variant 0, without looking at
    // `variants`. A caption on such a row would therefore be set in Chinese.
    bool localized;
    // Called with the area left after margin and caption. It is square for a captioned row;
    // otherwise it has the proportions of the image less its margins.
    Drawer draw;
    const Caption* caption;         // pages' entries carry the caption of the page they open
    // Sizes of the language variants where they differ (0: the row's size).
    int variantWidth[kVariants];
    int variantHeight[kVariants];
    // The language variants drawn, one bit per variant index.
    unsigned variants = kEveryVariant;
};

const Caption kDeviceInfo = {{"设备信息", "Device info", "Устройство", "Thiết bị"}, Menu::Main};
const Caption kSource = {{"信号源", "Source", "Источник", "Nguồn vào"}, Menu::Main};
const Caption kUserMode = {{"用户模式", "User mode", "Режимы", "Chế độ"}, Menu::Main};
const Caption kSettings = {{"设置", "Settings", "Настройки", "Cài đặt"}, Menu::Main};
// Entries of the settings menu.
const Caption kOutput = {{"输出设置", "Output", "Выход", "Đầu ra"}, Menu::Settings};
const Caption kCrop = {{"输入裁剪", "Crop", "Обрезка", "Cắt ảnh"}, Menu::Settings};
const Caption kLayout = {{"画面布局", "Layout", "Макет", "Bố cục"}, Menu::Settings};
const Caption kLink = {{"通讯设置", "Link", "Связь", "Kết nối"}, Menu::Settings};
const Caption kQuality = {{"画质调节", "Picture", "Качество", "Hình ảnh"}, Menu::Settings};
const Caption kTest = {{"测试画面", "Test", "Тест", "Kiểm tra"}, Menu::Settings};
const Caption kMapping = {{"智能映射", "Mapping", "Маппинг", "Ánh xạ"}, Menu::Settings};
// Shared by two rows that divide the variants between them, so any one language still has a single
// advanced entry when the menu is measured.
const Caption kAdvanced = {{"高级设置", "Advanced", "Дополн.", "Nâng cao"}, Menu::Settings};

// Searched from the top and the first match wins, so each resulting file name, prefix included,
// has to be unique. The base may itself look prefixed: "en_version_state" is a separate
// unlocalized row and is matched literally.
const Row kRows[] = {
    // main menu entries
    {"machinestate", 64, 64, true, monitor, &kDeviceInfo, {}, {}},
    {"inputchoose", 64, 64, true, sourceSwitch, &kSource, {64, 90, 96, 96}, {64, 64, 76, 76}},
    {"custommode", 64, 64, true, modeGrid, &kUserMode, {}, {}},
    {"option", 64, 64, true, gear, &kSettings, {}, {}},
    // tool row
    {"uncloseled", 24, 36, true, ledOn, nullptr, {}, {}},
    {"closeled", 24, 36, true, ledOff, nullptr, {}, {}},
    {"unslience", 24, 36, true, soundOn, nullptr, {}, {}},
    {"slience", 24, 36, true, soundOff, nullptr, {}, {}},
    {"uncall", 24, 36, true, callIdle, nullptr, {}, {}},
    {"call", 24, 36, true, callActive, nullptr, {}, {}},
    {"unsave", 24, 36, true, saveIdle, nullptr, {}, {}},
    {"save", 24, 36, true, saveActive, nullptr, {}, {}},
    // one variant each
    {"unlock", 16, 16, false, lockOpen, nullptr, {}, {}},
    {"lock", 16, 16, false, lockClosed, nullptr, {}, {}},
    {"tools", 16, 16, false, wrench, nullptr, {}, {}},
    {"pointer", 9, 12, false, pointer, nullptr, {}, {}},
    {"ip", 16, 16, false, globe, nullptr, {}, {}},
    {"mode_exist", 16, 16, false, modeExist, nullptr, {}, {}},
    {"mode_blank", 16, 16, false, modeBlank, nullptr, {}, {}},
    {"check_180", 80, 80, false, check, nullptr, {}, {}},
    {"update", 64, 64, false, upload, nullptr, {}, {}},
    // home screen
    {"LED", 16, 16, false, ledPanel, nullptr, {}, {}},
    {"bright", 16, 16, false, sun, nullptr, {}, {}},
    {"contrast", 16, 16, false, contrast, nullptr, {}, {}},
    {"volume_open", 16, 16, false, soundOn, nullptr, {}, {}},
    {"volume_close", 16, 16, false, soundOff, nullptr, {}, {}},
    {"menu_status", 20, 20, false, menuLines, nullptr, {}, {}},
    {"freeze", 16, 16, false, snowflake, nullptr, {}, {}},
    // inputs: plain, online ("lv") and offline icons
    {"HDMI", 32, 24, false, hdmiPlain, nullptr, {}, {}},
    {"extlv", 32, 24, false, hdmiOnline, nullptr, {}, {}},
    {"DVI", 32, 24, false, dviPlain, nullptr, {}, {}},
    {"dvilv", 32, 24, false, dviOnline, nullptr, {}, {}},
    {"HDMI13", 32, 24, false, hdmiPlain, nullptr, {}, {}},
    {"HDMI13_lv", 32, 24, false, hdmiOnline, nullptr, {}, {}},
    {"HDMI13_1", 32, 24, false, hdmiOffline, nullptr, {}, {}},
    {"HDMI20", 32, 24, false, hdmi20Plain, nullptr, {}, {}},
    {"HDMI20_lv", 32, 24, false, hdmiOnline, nullptr, {}, {}},
    // number keypad
    {"delete", 20, 20, false, backspace, nullptr, {}, {}},
    // device information
    {"online", 16, 14, false, portOnline, nullptr, {}, {}},
    {"offline", 16, 14, false, portOffline, nullptr, {}, {}},
    {"output_state", 15, 65, false, outputBar, nullptr, {}, {}},
    {"input_state", 15, 55, false, inputBar, nullptr, {}, {}},
    {"version_state", 15, 40, false, versionChinese, nullptr, {}, {}},
    {"en_version_state", 15, 40, false, versionEnglish, nullptr, {}, {}},
    {"back", 32, 32, false, backArrow, nullptr, {}, {}},
    // settings menu: entries at their icon sizes per language, key hints
    {"output_set", 55, 60, true, outputSet, &kOutput, {55, 75, 55, 55}, {}},
    {"input_cut", 55, 60, true, inputCut, &kCrop, {55, 70, 70, 70}, {}},
    {"image_layout", 55, 60, true, imageLayout, &kLayout, {55, 70, 55, 55}, {}},
    {"link_set", 55, 60, true, linkSet, &kLink, {55, 70, 70, 70}, {}},
    {"image_quality", 55, 60, true, imageQuality, &kQuality, {55, 75, 55, 70}, {}},
    {"test_chart", 55, 60, true, testChart, &kTest, {55, 55, 55, 70}, {}},
    {"smart_mapping", 55, 60, true, smartMapping, &kMapping, {}, {}},
    // the advanced entry: "advance_option" in English, "AdvanceButton" in the others
    {"AdvanceButton", 55, 60, true, wrench, &kAdvanced, {55, 54, 70, 70}, {}, kEveryVariant & ~kEnglishVariant},
    {"advance_option", 54, 60, true, wrench, &kAdvanced, {}, {}, kEnglishVariant},
    {"OK_Enter", 51, 17, false, okEnter, nullptr, {}, {}},
    {"back_return", 56, 17, false, backReturn, nullptr, {}, {}},
    // receiving-card pages
    {"line1", 40, 25, false, route<1>, nullptr, {}, {}},
    {"line2", 40, 25, false, route<2>, nullptr, {}, {}},
    {"line3", 40, 25, false, route<3>, nullptr, {}, {}},
    {"line4", 40, 25, false, route<4>, nullptr, {}, {}},
    {"line5", 40, 25, false, route<5>, nullptr, {}, {}},
    {"line6", 40, 25, false, route<6>, nullptr, {}, {}},
    {"line7", 40, 25, false, route<7>, nullptr, {}, {}},
    {"line8", 40, 25, false, route<8>, nullptr, {}, {}},
    {"line9", 40, 25, false, route<9>, nullptr, {}, {}},
    {"line10", 40, 25, false, route<10>, nullptr, {}, {}},
    {"line11", 40, 25, false, route<11>, nullptr, {}, {}},
    {"line12", 40, 25, false, route<12>, nullptr, {}, {}},
    {"line13", 40, 25, false, route<13>, nullptr, {}, {}},
    {"line14", 40, 25, false, route<14>, nullptr, {}, {}},
    {"line15", 40, 25, false, route<15>, nullptr, {}, {}},
    {"line16", 40, 25, false, route<16>, nullptr, {}, {}},
    {"previous", 20, 20, false, pagePrevious, nullptr, {}, {}},
    {"next", 20, 20, false, pageNext, nullptr, {}, {}},
    {"button_on", 40, 20, false, switchOn, nullptr, {}, {}},
    {"button_off", 40, 20, false, switchOff, nullptr, {}, {}},
    // test pattern tiles
    {"img_test1", 200, 200, false, patternRed, nullptr, {}, {}},
    {"img_test2", 200, 200, false, patternGreen, nullptr, {}, {}},
    {"img_test3", 200, 200, false, patternBlue, nullptr, {}, {}},
    {"img_test4", 200, 200, false, patternWhite, nullptr, {}, {}},
    {"img_test5", 200, 200, false, patternBlack, nullptr, {}, {}},
    {"img_test6", 200, 200, false, patternColourBars, nullptr, {}, {}},
    {"img_test7", 200, 200, false, patternVertical, nullptr, {}, {}},
    {"img_test8", 200, 200, false, patternHorizontal, nullptr, {}, {}},
    // source switch and crop pages
    {"state_on", 7, 7, false, stateOn, nullptr, {}, {}},
    {"state_off", 7, 7, false, stateOff, nullptr, {}, {}},
    {"add", 20, 20, false, addButton, nullptr, {}, {}},
    // LED size, port output, EDID and layout pages
    {"warning", 16, 16, false, warning, nullptr, {}, {}},
    {"ltri", 14, 14, false, leftHead, nullptr, {}, {}},
    {"rtri", 14, 14, false, rightHead, nullptr, {}, {}},
    {"online_up", 12, 10, false, linkOnline, nullptr, {}, {}},
    {"offline_up", 12, 10, false, linkOffline, nullptr, {}, {}},
    {"mirror1_on", 32, 32, false, mirror1On, nullptr, {}, {}},
    {"mirror1_off", 32, 32, false, mirror1Off, nullptr, {}, {}},
    {"mirror2_on", 32, 32, false, mirror2On, nullptr, {}, {}},
    {"mirror2_off", 32, 32, false, mirror2Off, nullptr, {}, {}},
    {"mirror3_on", 32, 32, false, mirror3On, nullptr, {}, {}},
    {"mirror3_off", 32, 32, false, mirror3Off, nullptr, {}, {}},
    {"mirror4_on", 32, 32, false, mirror4On, nullptr, {}, {}},
    {"mirror4_off", 32, 32, false, mirror4Off, nullptr, {}, {}},
};

// Width and height fall back to the row's size independently. "ru_inputchoose" is 96 x 76 from its
// own entries, while "en_output_set" takes 75 from its entry and the height of 60 from the row.
QSize variantSize(const Row& row, int variant) {
    return QSize(row.variantWidth[variant] ? row.variantWidth[variant] : row.width,
                 row.variantHeight[variant] ? row.variantHeight[variant] : row.height);
}

// Tiny images use the whole canvas less one pixel; larger ones keep the margin.
int marginOf(const QSize& size) { return qMin(size.width(), size.height()) < 20 ? 1 : int(kMargin); }

// ---- captions ----

// The largest size a caption is drawn at: from it up, the circumflex or breve
// of a Vietnamese letter and the tone mark over it stand apart.
constexpr int kCaptionPixels = 13;
// The least a caption is drawn at: smaller letters cannot be read at arm's
// length.
constexpr int kLeastCaptionPixels = 9;
// The band at the foot of the image that holds the caption: this share of
// the image's height, or more where a line of the caption's font at
// kCaptionPixels needs it, so that the pictures above stay alike in every
// language.
constexpr qreal kCaptionShare = 0.26;
// Pixels kept free at each side of a caption.
constexpr int kCaptionSide = 1;

QFont captionFont(int variant, int pixels) {
    // Variant 0 is Chinese and needs a font with those glyphs; DejaVu Sans covers the Latin,
    // Cyrillic and Vietnamese letters of the others. The size is set in pixels, not points, so the
    // result does not depend on the screen resolution of the build host.
    QFont font(variant == 0 ? QStringLiteral("WenQuanYi Micro Hei") : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

bool inMenu(const Row& row, Menu menu, int variant) {
    // The null test comes first because most rows have no caption. The variant bit keeps out an
    // image that is not made in this language: "AdvanceButton" does not count in English, where
    // "advance_option" takes its place.
    return row.caption && row.caption->menu == menu && (row.variants & variantBit(variant));
}

// The height of the lowest image among the entries of `menu` in `variant`.
int menuImageHeight(Menu menu, int variant) {
    // Stays at INT_MAX if no entry matches, and captionRoom() adds to the result. Callers
    // therefore pass a menu and variant with at least one drawn entry; a captioned row asking
    // about its own menu is itself one.
    int least = INT_MAX;
    for (const Row& row : kRows)
        if (inMenu(row, menu, variant)) least = qMin(least, variantSize(row, variant).height());
    return least;
}

// The rectangle the caption of `row`'s variant is centred in: its band, less
// the free pixels at each side. A taller image (the source entry in some
// languages) places the band as the lowest image of its menu does, measured
// from its middle: the entries' icons are centred in equal tiles, so the
// captions of a row of tiles stand on one line.
QRect captionRoom(const Row& row, int variant) {
    const QSize size = variantSize(row, variant);
    const int lowest = menuImageHeight(row.caption->menu, variant);
    // Measured at the largest caption size rather than the size finally used. That keeps the band
    // the same whatever the captions shrink to, and it avoids a circle, since menuCaptionPixels()
    // needs this rectangle to find the size.
    const QFontMetrics line(captionFont(variant, kCaptionPixels));
    // For images 64 high the share gives 16.64, rounded up to 17; the font's ascent plus descent
    // replaces it when larger. Leading is left out because a caption is a single line.
    const int band = qMax(qCeil(lowest * kCaptionShare), line.ascent() + line.descent());
    // For an image as high as the lowest one this is simply its height less the margin: 64 gives
    // 61. The Russian source entry is 76 high and gives (76 + 64) / 2 - 3 = 67. Both are 29 below
    // the image's middle, so the captions line up once the images are centred in their tiles.
    const int bottom = (size.height() + lowest) / 2 - marginOf(size);
    return QRect(kCaptionSide, bottom - band, size.width() - 2 * kCaptionSide, band);
}

// The size the captions of `menu` are drawn at in `variant`: the largest up
// to kCaptionPixels at which each of them fits its image, whole pixels of
// advance counted.
int menuCaptionPixels(Menu menu, int variant) {
    // One size runs through the whole loop and can just go down, so the tightest caption of the
    // menu decides for the others. Since the text narrows with the size, a caption accepted
    // earlier still fits after a later one has lowered it.
    int pixels = kCaptionPixels;
    for (const Row& row : kRows) {
        if (!inMenu(row, menu, variant)) continue;
        const QString text = QString::fromUtf8(row.caption->text[variant]);
        const int room = captionRoom(row, variant).width();
        // The advance is rounded up before the comparison: in a room of 53 pixels a text of 53.2
        // counts as 54 and the size drops by one. The floor takes precedence over the fit, so the
        // loop ends at kLeastCaptionPixels in either case.
        while (pixels > kLeastCaptionPixels &&
               qCeil(QFontMetricsF(captionFont(variant, pixels)).horizontalAdvance(text)) > room)
            --pixels;
    }
    return pixels;
}

// Records what a check needs to measure the caption as drawn (panel_images.h).
void recordCaption(QImage* image, const QString& caption, const QFont& font, const QRect& room) {
    // The values travel as text entries of the image, which Qt's PNG writer stores in the file, so
    // a check can read them back from the saved picture.
    image->setText(QLatin1String(kCaptionKey), caption);
    // This is the family asked for. If the host lacks it and Qt substitutes another, the entry
    // still names the requested one.
    image->setText(QLatin1String(kCaptionFontKey), font.family());
    image->setText(QLatin1String(kCaptionPixelsKey), QString::number(font.pixelSize()));
    image->setText(QLatin1String(kCaptionRoomKey),
                   QStringLiteral("%1,%2,%3,%4").arg(room.x()).arg(room.y()).arg(room.width()).arg(room.height()));
}

// Makes one image from a row. `variant` has to be one the row is drawn in, because the caption is
// fitted among the entries of that same variant.
QImage draw(const Row& row, int variant) {
    const QSize size = variantSize(row, variant);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting. What the drawing
    // leaves untouched stays transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin depends on the shorter side: 19 pixels and below get 1, while 20 already gets 3.
    // A 20 x 20 image thus leaves 14 x 14 to draw in.
    const qreal m = marginOf(size);
    QRectF area(m, m, size.width() - 2 * m, size.height() - 2 * m);
    QString caption;
    QFont font;
    QRect room;
    if (row.caption) {
        caption = QString::fromUtf8(row.caption->text[variant]);
        font = captionFont(variant, menuCaptionPixels(row.caption->menu, variant));
        room = captionRoom(row, variant);
        p.setFont(font);
        p.setPen(kWhite);
        p.drawText(room, Qt::AlignCenter, caption);
        // Cuts the area off one pixel above the caption band, so picture and text do not touch.
        area.setBottom(room.top() - 1);
        const qreal side = qMin(area.width(), area.height());
        // The picture becomes the largest square that fits above the caption, centred sideways and
        // kept at the top. For a 64 x 64 image with a 17 pixel band, the band starts at 44 and the
        // area ends at 43, which gives a square of 40 at (12, 3). A wider image for a longer
        // caption leaves the picture's size unchanged.
        area = QRectF(area.center().x() - side / 2, area.top(), side, side);
    }
    // After a caption the painter still has its font and white pen. A Drawer that forgot to set
    // its own pen would look different with and without a caption.
    row.draw(p, area);
    // The painter is ended before the image's text is set, so the image is not changed while it is
    // still being painted on.
    p.end();
    if (row.caption) recordCaption(&img, caption, font, room);
    return img;
}

}  // namespace

// `fileBase` is the file name without folder and extension, compared exactly and with case. `out`
// must point to an image; it is written on a match and left as it was otherwise.
bool render(const QString& fileBase, QImage* out) {
    for (const Row& row : kRows) {
        if (!row.localized) {
            if (fileBase == QLatin1String(row.base)) {
                *out = draw(row, 0);
                return true;
            }
            continue;
        }
        // Variant 0 has an empty prefix, so the bare name finds the Chinese image. The bit test
        // comes first: "en_AdvanceButton" matches by spelling but is not drawn in English, so the
        // search goes on and ends without a result.
        for (int v = 0; v < kVariants; ++v)
            if ((row.variants & variantBit(v)) && fileBase == QLatin1String(kPrefixes[v]) + QLatin1String(row.base)) {
                *out = draw(row, v);
                return true;
            }
    }
    // No row serves the name. draw_panel_images counts this as a failure and ends with an error
    // code, so a misspelt resource entry stops the build step.
    return false;
}

}  // namespace panel_images
