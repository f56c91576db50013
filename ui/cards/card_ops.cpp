/*
 * Puts texts of the current language on labels and buttons, words the failure notes and builds the
 * widgets of the framed list. Lookups go through languageColumn(), so a string and its point size
 * come from the same column of a Text. apply() sets text, then font, then calls fit(), which
 * measures against textRoom(); applyCaption() runs apply() first and then decides whether the
 * words must wrap. The list helpers only create, place and style widgets: connecting the clicks
 * and showing the frame is left to the page.
 */
#include "card_ops.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "core/global.h"
#include "ui/frame/panel.h"

namespace cards {

namespace {
constexpr int kButtonPadding = 8;
constexpr int kIconSpacing = 4;
// Room no text of the panel reaches.
constexpr int kUnbounded = 1 << 20;
const char kListFrameStyle[] = "#frame_file{background-color: rgb(33, 36, 53);border:1px solid #FFFFFF;}";
const char kListArrowStyle[] = "background-color: rgb(33, 36, 53);";
}  // namespace

// The extern declaration in the header gives this linkage beyond the file; a const at namespace
// level is otherwise private to it.
const char kListRowStyle[] = "background-color: rgb(33, 36, 53);color: #FFFFFF";

// A g_language above LANG_VIETNAMESE, such as 7, takes the English column, which keeps the index
// inside the four entries.
int languageColumn() { return g_language <= LANG_VIETNAMESE ? int(g_language) : int(LANG_ENGLISH); }

QString pick(const Text& t) { return QString::fromUtf8(t.text[languageColumn()]); }

void apply(QWidget* w, const Text& t, int formPoints) {
    const QString text = pick(t);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    const int points = t.points[languageColumn()];
    QFont font = w->font();
    // Starts from the table's or the form's size, not from the current one, so a font shrunk for
    // one language grows back when the next is set.
    font.setPointSize(points ? points : formPoints);
    w->setFont(font);
    // Measures the text and font just set, so it has to come last.
    fit(w);
}

void applyCaption(QLabel* label, const Text& t, int formPoints) {
    // Wrapping left on by an earlier call would send fit() into its branch for wrapped labels,
    // where nothing is measured against the label's width.
    label->setWordWrap(false);
    apply(label, t, formPoints);
    // apply() may have shrunk the font, so the text is measured again at the form size. If it fits
    // on its lines there, the result of apply() stands; otherwise the shrunk font is dropped for
    // this size and the words wrap.
    QFont form = label->font();
    form.setPointSize(t.points[languageColumn()] ? t.points[languageColumn()] : formPoints);
    QFont least = form;
    panel::shrinkToFit(least, label->text(), kUnbounded);   // the form size, raised to a readable one
    if (panel::widestLine(least, label->text()) <= textRoom(label)) return;
    label->setFont(least);
    label->setWordWrap(true);
    panel::fitHeight(label);
}

int textRoom(const QWidget* w) {
    int room = w->width();
    if (auto* label = qobject_cast<const QLabel*>(w)) return room - 2 * label->margin() - 2;
    auto* button = qobject_cast<const QAbstractButton*>(w);
    if (!button) return room;
    // Frame and padding; an icon beside the text takes its width.
    room -= kButtonPadding;
    auto* tool = qobject_cast<const QToolButton*>(w);
    const bool under = tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
    // A button 104 wide leaves 96 for its text, and 72 with an icon 20 wide beside it: 104 - 8 -
    // 20 - 4. With the text under the icon the room stays 96.
    if (!button->icon().isNull() && !under) room -= button->iconSize().width() + kIconSpacing;
    return room;
}

void fit(QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText) {
            // Its lines are its own (any blank may end one); its size is at
            // least a readable one.
            QFont font = w->font();
            panel::shrinkToFit(font, QString(label->text()).replace(QLatin1Char(' '), QLatin1Char('\n')), kUnbounded);
            w->setFont(font);
            return;
        }
        text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        text = button->text();
    } else {
        return;
    }
    QFont font = w->font();
    const bool fits = panel::shrinkToFit(font, text, textRoom(w));
    w->setFont(font);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // Only labels get more room; a button keeps its geometry and the size at which
        // shrinkToFit() stopped.
        if (!fits) panel::giveRoom(label);
        panel::fitHeight(label);
    }
}

QString failureText(uint8_t op, RcvFailure why) {
    static const Text kCheckFailed = {{"查询失败!", "Query failed!", "Считывание не удалось!", "Tìm hiểu thất bại!"}, {}};
    static const Text kRecoveryFailed = {
        {"恢复失败!", "Recovery failed!", "Восстановление не удалось!", "Phục hồi thất bại!"}, {}};
    static const Text kLoadFailed = {
        {"加载扫描失败!", "Load scan failed!", "Загрузка сканирования не удалась!", "Cài đặt quét thất bại!"}, {}};
    struct Reason {
        RcvFailure why;
        Text text;
    };
    static const Reason kReasons[] = {
        {RcvFailure::FPGA_DOWN,
         {{"LED输出未就绪", "The LED output is not ready", "Выход LED не готов", "Đầu ra LED chưa sẵn sàng"}, {}}},
        {RcvFailure::NO_FILE, {{"未找到文件", "The file was not found", "Файл не найден", "Không tìm thấy tập tin"}, {}}},
        {RcvFailure::MANY_FILES,
         {{"恢复文件多于一个", "More than one recovery file", "Больше одного файла восстановления",
           "Có hơn một tập tin phục hồi"},
          {}}},
        {RcvFailure::BAD_FILE, {{"文件已损坏", "The file is damaged", "Файл повреждён", "Tập tin bị hỏng"}, {}}},
        {RcvFailure::NO_DATA,
         {{"文件中没有该接收卡的数据", "The file holds no data for this card", "В файле нет данных для этой карты",
           "Tập tin không có dữ liệu cho thẻ này"},
          {}}},
        {RcvFailure::NO_CARD,
         {{"网口上未找到接收卡", "Receiving card not found on the port", "Приемная карта на порту не найдена",
           "Không tìm thấy thẻ nhận trên cổng"},
          {}}},
    };
    // An op other than load scan and recovery gets the query title, and a reason without an entry
    // in kReasons, such as NONE, adds no line. SEND_OP_RECOVERY with NO_FILE gives "Recovery
    // failed!" and under it "The file was not found".
    const Text& title = op == SEND_OP_LOAD_SCAN ? kLoadFailed : op == SEND_OP_RECOVERY ? kRecoveryFailed : kCheckFailed;
    QString text = pick(title);
    for (const Reason& r : kReasons)
        if (r.why == why) text += QLatin1Char('\n') + pick(r.text);
    return text;
}

QFrame* listFrame(QWidget* parent, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    // kListFrameStyle selects by this name: under another one the frame would lose its background
    // and border. The selector also keeps that border off the widgets inside.
    frame->setObjectName(QStringLiteral("frame_file"));
    frame->setGeometry(geometry);
    frame->setStyleSheet(QString::fromLatin1(kListFrameStyle));
    return frame;
}

QLabel* listText(QFrame* frame, const QString& text, const QRect& geometry, const QFont& font) {
    auto* label = new QLabel(text, frame);
    label->setGeometry(geometry);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Row 2 starts at y 5 + 25 * 2 = 55 and ends at 75, which leaves 5 before row 3.
QRect listRow(int k, int width) { return QRect(kListMargin, kListMargin + kListRowStep * k, width, kListRowHeight); }

QPushButton* listRowButton(QFrame* frame, int k, int width) {
    // Qt stacks later siblings on top, so a row's label has to be created before its button for
    // the button to get the clicks.
    auto* button = new QPushButton(frame);
    // The page's click slot turns this name back into the row number, so it must stay a plain
    // decimal.
    button->setObjectName(QString::number(k));
    button->setGeometry(listRow(k, width));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* listArrow(QFrame* frame, const QRect& geometry, const char* image) {
    auto* b = new QPushButton(frame);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    panel::setIcon(b, panel::image(QString::fromLatin1(image)), geometry.size());
    b->setStyleSheet(QString::fromLatin1(kListArrowStyle));
    return b;
}

}  // namespace cards
