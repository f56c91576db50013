// Long names a PC gave, and how a test reads them as the panel shows them:
// whole, or cut with an ellipsis, broken over lines.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

// Six long names a row may show together: two Chinese and two Russian
// names that differ only at their end, a long Chinese and a long
// Vietnamese name (whose marks need 13 px).
inline QStringList namesAlikeToTheirEnd() {
    return {QString::fromUtf8("演播厅主摄像机机位一号"),      QString::fromUtf8("演播厅主摄像机机位二号"),
            QString::fromUtf8("Трансляция зала заседаний 1"), QString::fromUtf8("Трансляция зала заседаний 2"),
            QString::fromUtf8("主会场左侧大屏幕信号输入"),      QString::fromUtf8("Tầng hầm Sở Kiểm định chất lượng")};
}

// What a name shown as `shown` (its lines split at '\n' or a paragraph's
// line separator) may be, as a pattern over a name without its blanks: an
// ellipsis stands for letters left out, a hyphen ending a line may be the
// mark of a word broken there.
inline QRegularExpression readingOf(const QString& shown) {
    QString pattern;
    const QString text = QString(shown).replace(QChar(0x2028), QLatin1Char('\n'));
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) continue;
        if (c == QChar(0x2026))
            pattern += QStringLiteral(".+");
        else if (c == QLatin1Char('-') && (i + 1 == text.size() || text[i + 1] == QLatin1Char('\n')))
            pattern += QStringLiteral("-?");
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QStringLiteral("^(?:%1)$").arg(pattern), QRegularExpression::DotMatchesEverythingOption);
}

// The letters shown of a name: its ellipses, blanks and the hyphens that
// end its lines not counted.
inline int lettersShown(const QString& shown) {
    const QString text = QString(shown).replace(QChar(0x2028), QLatin1Char('\n'));
    int n = 0, from = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int to = finder.toNextBoundary(); to > 0; from = to, to = finder.toNextBoundary()) {
        const QString letter = text.mid(from, to - from);
        const bool lineEnd = to == text.size() || text[to] == QLatin1Char('\n');
        if (letter.trimmed().isEmpty() || letter == QString(QChar(0x2026)) || (letter == QStringLiteral("-") && lineEnd))
            continue;
        ++n;
    }
    return n;
}

// Where the lines of `shown`, a name shown over lines, break: at a blank
// of the name, between Chinese characters, beside an ellipsis, or inside a
// word with a hyphen ending the line; a word broken without the hyphen
// reads as two words.
inline void expectBrokenAtWords(const QString& shown, const QString& name) {
    const QStringList lines = QString(shown).replace(QChar(0x2028), QLatin1Char('\n')).split(QLatin1Char('\n'));
    const auto chinese = [](QChar c) { return c.script() == QChar::Script_Han; };
    for (int l = 0; l + 1 < lines.size(); ++l) {
        const QString line = lines[l].trimmed(), next = lines[l + 1].trimmed();
        if (line.isEmpty() || next.isEmpty()) continue;
        const QChar last = line.back(), first = next.front();
        if (last == QLatin1Char('-') || last == QChar(0x2026) || first == QChar(0x2026) || chinese(last) || chinese(first))
            continue;
        EXPECT_TRUE(name.simplified().contains(QString(last) + QLatin1Char(' ') + first))
            << "\"" << line.toStdString() << "\" / \"" << next.toStdString() << "\" breaks a word";
    }
}

inline QString withoutBlanks(const QString& s) { return QString(s).remove(QRegularExpression(QStringLiteral("\\s"))); }

// Each of `shown` (the name of `names` at the same place as the panel shows
// it) is its name, whole or cut, with at least five of its letters (or all
// it has), broken over its lines at its words, and reads as none of the
// other names.
inline void expectNamesToldApart(const QStringList& shown, const QStringList& names) {
    ASSERT_EQ(shown.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(("shown \"" + shown[i] + "\" for \"" + names[i] + "\"").toStdString());
        const QRegularExpression reading = readingOf(shown[i]);
        EXPECT_TRUE(reading.match(withoutBlanks(names[i])).hasMatch()) << "not its letters";
        EXPECT_GE(lettersShown(shown[i]), std::min(5, lettersShown(names[i])));
        expectBrokenAtWords(shown[i], names[i]);
        for (int j = 0; j < names.size(); ++j) {
            if (j == i || names[j] == names[i]) continue;
            EXPECT_FALSE(reading.match(withoutBlanks(names[j])).hasMatch())
                << "reads as \"" << names[j].toStdString() << "\"";
        }
    }
}
