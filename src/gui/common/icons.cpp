/*
 * Draws every picture of the main window with QPainter at run time rather than loading images.
 * Draw renders one painting function into 16, 22, 32 and 48 pixel pixmaps of a single QIcon, so
 * each shape is written once in a 32 by 32 space. Disc, Mark, Check, Cross and Hoard are pieces
 * the shapes share. ImageLists and ImageListRunZip build their icons once, on the first call, and
 * keep them for the program's life, while ToolbarIcon paints a new icon on each call.
 */
#include "gui/common/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <functional>

#include "shared/codes.h"

namespace {

// Calls paint once per size on a transparent pixmap; QIcon later picks the pixmap that best suits
// the size it is asked for.
QIcon Draw(const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (int size : {16, 22, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit drawing space onto the pixmap: at 16 pixels the scale is 0.5, so the point
    // (16, 16) lands on pixel (8, 8), and pen widths shrink with it.
    p.scale(size / 32.0, size / 32.0);
    paint(p);
    icon.addPixmap(pm);
  }
  return icon;
}

// A filled circle with a 3-unit margin, outlined in a darker shade of the same colour; the status
// pictures draw their mark on top of it.
void Disc(QPainter& p, const QColor& c) {
  p.setPen(QPen(c.darker(140), 1.5));
  p.setBrush(c);
  p.drawEllipse(QRectF(3, 3, 26, 26));
}

// Strokes the path without fill, with round caps and joins; width is measured in the 32-unit
// space.
void Mark(QPainter& p, const QColor& c, const QPainterPath& path, qreal width = 3.5) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

QPainterPath Check() {
  QPainterPath path;
  path.moveTo(9, 16.5);
  path.lineTo(14, 21.5);
  path.lineTo(23, 11);
  return path;
}

// Two diagonals of the square from (a, a) to (b, b): the defaults give an X centred on (16, 16),
// and Cross(19, 29) gives one centred on (24, 24) in the lower right.
QPainterPath Cross(qreal a = 11, qreal b = 21) {
  QPainterPath path;
  path.moveTo(a, a);
  path.lineTo(b, b);
  path.moveTo(b, a);
  path.lineTo(a, b);
  return path;
}

// A box with a shield: the program's own picture.
void Hoard(QPainter& p, const QColor& body) {
  // The body spans x 4 to 28 and y 9 to 28; the band drawn next is wider (x 2 to 30), lighter, and
  // overlaps the body's top edge.
  p.setPen(QPen(body.darker(150), 1.5));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(4, 9, 24, 19), 3, 3);
  p.setBrush(body.lighter(130));
  p.drawRoundedRect(QRectF(2, 5, 28, 7), 2, 2);
  p.setBrush(QColor(255, 255, 255, 230));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(12, 14, 8, 3), 1.5, 1.5);
}

}  // namespace

// The lambda fills the static map once, on the first call, and the returned reference stays valid
// until the program ends; StatusPicture supplies the key for each task status.
const QMap<int, QIcon>& ImageLists() {
  static const QMap<int, QIcon> images = [] {
    QMap<int, QIcon> m;
    m[IMAGE_PROGRAM] = Draw([](QPainter& p) { Hoard(p, QColor(0x2f, 0x6d, 0xb5)); });
    m[StatusPicture(TaskStatus::NotExecuted)] = Draw([](QPainter& p) {
      Disc(p, QColor(0xb0, 0xb4, 0xb9));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      for (int x : {10, 16, 22}) p.drawEllipse(QPointF(x, 16), 1.8, 1.8);
    });
    m[StatusPicture(TaskStatus::Complete)] = Draw([](QPainter& p) {
      Disc(p, QColor(0x2e, 0xa0, 0x43));
      Mark(p, Qt::white, Check());
    });
    m[StatusPicture(TaskStatus::Partial)] = Draw([](QPainter& p) {
      Disc(p, QColor(0xe8, 0x9a, 0x1c));
      QPainterPath bang;
      bang.moveTo(16, 9);
      bang.lineTo(16, 18);
      Mark(p, Qt::white, bang);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(16, 23), 2, 2);
    });
    m[StatusPicture(TaskStatus::Failed)] = Draw([](QPainter& p) {
      Disc(p, QColor(0xd0, 0x3b, 0x32));
      Mark(p, Qt::white, Cross());
    });
    m[IMAGE_LOCATION] = Draw([](QPainter& p) {  // a drive
      p.setPen(QPen(QColor(0x55, 0x5b, 0x63), 1.5));
      p.setBrush(QColor(0xdd, 0xe1, 0xe6));
      p.drawRoundedRect(QRectF(3, 9, 26, 15), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x2e, 0xa0, 0x43));
      p.drawEllipse(QPointF(24, 16.5), 2, 2);
    });
    m[IMAGE_TIME] = Draw([](QPainter& p) {  // a clock
      p.setPen(QPen(QColor(0x40, 0x58, 0x78), 2));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(4, 4, 24, 24));
      QPainterPath hands;
      hands.moveTo(16, 9);
      hands.lineTo(16, 16);
      hands.lineTo(21, 19);
      Mark(p, QColor(0x40, 0x58, 0x78), hands, 2.5);
    });
    m[IMAGE_TASK_IDLE] = Draw([](QPainter& p) { Hoard(p, QColor(0x4f, 0x86, 0xc6)); });
    m[IMAGE_TASK_RUNNING] = Draw([](QPainter& p) { Hoard(p, QColor(0x2e, 0xa0, 0x43)); });
    m[IMAGE_TASK_STALE] = Draw([](QPainter& p) {  // the hoard in amber, with a mark
      Hoard(p, QColor(0xe8, 0x9a, 0x1c));
      QPainterPath bang;
      bang.moveTo(16, 13);
      bang.lineTo(16, 19);
      Mark(p, Qt::white, bang);
    });
    return m;
  }();
  return images;
}

const QVector<QIcon>& ImageListRunZip() {
  static const QVector<QIcon> frames = [] {
    QVector<QIcon> v;
    for (int i = 0; i < 8; ++i)
      v << Draw([i](QPainter& p) {
        Hoard(p, QColor(0x2f, 0x6d, 0xb5));
        p.setPen(QPen(QColor(0x2e, 0xa0, 0x43), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree, counter-clockwise: frame 2 starts at -90 *
        // 16 = -1440, so each frame turns the arc 45 degrees clockwise, and the 270-degree sweep
        // leaves a 90-degree gap that makes the turning visible.
        p.drawArc(QRectF(17, 17, 13, 13), -i * 45 * 16, 270 * 16);
      });
    return v;
  }();
  return frames;
}

// Paints the requested picture anew on every call, with no caching; the four colours are copied
// into each lambda. A value outside the listed enumerators falls through to a null icon.
QIcon ToolbarIcon(ToolIcon which) {
  const QColor blue(0x2f, 0x6d, 0xb5), green(0x2e, 0xa0, 0x43), red(0xd0, 0x3b, 0x32), grey(0x55, 0x5b, 0x63);
  switch (which) {
    case ToolIcon::New:
      return Draw([=](QPainter& p) {
        Hoard(p, blue);
        QPainterPath plus;
        plus.moveTo(25, 17);
        plus.lineTo(25, 29);
        plus.moveTo(19, 23);
        plus.lineTo(31, 23);
        Mark(p, green, plus, 4);
      });
    case ToolIcon::Edit:
      return Draw([=](QPainter& p) {
        Hoard(p, blue);
        p.setPen(QPen(QColor(0xe8, 0x9a, 0x1c), 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 29), QPointF(29, 17));
      });
    case ToolIcon::Delete:
      return Draw([=](QPainter& p) {
        Hoard(p, blue);
        Mark(p, red, Cross(19, 29), 4);
      });
    case ToolIcon::Run:
      return Draw([=](QPainter& p) {
        p.setPen(QPen(green.darker(140), 1.5));
        p.setBrush(green);
        p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(27, 16), QPointF(9, 27)}));
      });
    case ToolIcon::Stop:
      return Draw([=](QPainter& p) {
        p.setPen(QPen(red.darker(140), 1.5));
        p.setBrush(red);
        p.drawRoundedRect(QRectF(7, 7, 18, 18), 2, 2);
      });
    case ToolIcon::StopAll:
      return Draw([=](QPainter& p) {
        p.setPen(QPen(red.darker(140), 1.5));
        p.setBrush(red.lighter(130));
        p.drawRoundedRect(QRectF(3, 3, 17, 17), 2, 2);
        p.setBrush(red);
        p.drawRoundedRect(QRectF(12, 12, 17, 17), 2, 2);
      });
    case ToolIcon::Tools:
      return Draw([=](QPainter& p) {
        p.setPen(QPen(grey, 5, Qt::SolidLine, Qt::FlatCap));
        // Eight teeth at 45-degree steps, each a flat-capped stroke from radius 9 to 13 around
        // (16, 16); for a = 2 the angle is 90 degrees and the tooth runs from (16, 25) to (16,
        // 29). The wheel drawn afterwards covers their inner ends.
        for (int a = 0; a < 8; ++a) {
          const qreal r = qDegreesToRadians(a * 45.0);
          p.drawLine(QPointF(16 + 9 * qCos(r), 16 + 9 * qSin(r)), QPointF(16 + 13 * qCos(r), 16 + 13 * qSin(r)));
        }
        p.setPen(QPen(grey, 1.5));
        p.setBrush(QColor(0xdd, 0xe1, 0xe6));
        p.drawEllipse(QRectF(6, 6, 20, 20));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(12, 12, 8, 8));
      });
    case ToolIcon::Help:
      return Draw([=](QPainter& p) {
        Disc(p, blue);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(20);
        p.setFont(f);
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
      });
    case ToolIcon::Update:
      return Draw([=](QPainter& p) {
        p.setPen(QPen(green, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(5, 5, 22, 22), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPolygon(QPolygonF({QPointF(20, 2), QPointF(29, 8), QPointF(19, 13)}));
      });
  }
  return {};
}
