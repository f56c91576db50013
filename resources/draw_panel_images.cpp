// Build tool: draws every image that the resource file lists.
//   draw_panel_images <panel.qrc> <output folder>
// Writes <output folder>/png/<name>.png for each "png/<name>.png" entry and
// a copy of the resource file beside them, ready for rcc. Fails on a listed
// name that no drawing serves.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

#include "panel_images.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <panel.qrc> <output folder>\n", argv[0]);
        return 2;
    }
    QFile qrc(QString::fromLocal8Bit(argv[1]));
    if (!qrc.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray text = qrc.readAll();
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outDir + "/png");

    static const QRegularExpression entry(QStringLiteral("<file>png/([A-Za-z0-9_]+)\\.png</file>"));
    int drawn = 0, failed = 0;
    auto it = entry.globalMatch(QString::fromUtf8(text));
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        QImage image;
        if (!panel_images::render(name, &image)) {
            std::fprintf(stderr, "no drawing for png/%s.png\n", qPrintable(name));
            ++failed;
            continue;
        }
        if (!image.save(outDir + "/png/" + name + ".png", "PNG")) {
            std::fprintf(stderr, "cannot write png/%s.png\n", qPrintable(name));
            ++failed;
            continue;
        }
        ++drawn;
    }
    QFile copy(outDir + "/panel.qrc");
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s/panel.qrc\n", qPrintable(outDir));
        return 1;
    }
    if (failed || drawn == 0) return 1;
    return 0;
}
