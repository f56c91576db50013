#include "inputcut.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"
#include "ui/pages/inputchoose.h"
#include "ui/pages/source_row.h"
#include "ui_inputcut.h"

InputCut* g_inputcut = nullptr;

namespace {

QevRamPara* ram() { return QevRamPara::pInstance(); }
bool debugOn() { return g_debugSwitch == 254; }

constexpr int kListFontPx = 10;
constexpr int kEditorPt = 7;   // the editor's form font
constexpr int kEditorPx = 10;  // its fields' and buttons' letters
constexpr int kEditorH = 50, kCaptionY = 19, kFieldY = 33;
constexpr int kTabStep = 53;
// The entries of the list, three in a row: each a framed tile with the
// source's icons, its name (a line of the names' size: the list's 10 px,
// or the 13 px the marks of a name a PC gave may need) and under it its
// size (a whole input's live timing or "No signal", which takes two lines
// where one does not hold it at a size its marks can be read at).
// Where a name needs more than a line of 13 px (the marks over a capital at
// 15 px rise above their line), the tiles grow by what it needs.
constexpr int kEntryStepX = 95, kEntryGapY = 1;
constexpr int kEntryX = 5, kEntryY = 3, kEntryW = 93, kEntryH = 56;
constexpr int kEntryIconY = 2;                 // the icons' row, from the tile's top
// The texts a pixel clear of the tile's border at each side ("3840x2160@120Hz"
// needs 89 px at 9 px).
constexpr int kEntryTextX = 2, kEntryTextW = kEntryW - 2 * kEntryTextX;
constexpr int kEntryNameY = 10;
constexpr int kEntrySizeH = 28;                // two lines of the size's letters
constexpr int kMaxField = 32767;
// A new crop starts as a full-HD rectangle at the origin.
constexpr int kNewWidth = 1920;
constexpr int kNewHeight = 1080;

const QRect kListGeometry(1, 80, 318, 120);
constexpr int kListFoot = 205;   // the list grown for taller tiles ends here, above the editor's buttons
const QRect kAddGeometry(292, 10, 20, 20);
// The editor's buttons hold a line of 13 px, what the marks of "Đồng ý"
// need, inside their border.
const QRect kEditDelete(50, 209, 60, 20), kEditCancel(120, 209, 60, 20), kEditOk(190, 209, 60, 20);
const QRect kAddCancel(80, 209, 60, 20), kAddOk(150, 209, 60, 20);

// A tab's highlight: from under the title down to the list, whose top
// border is its foot; room for a name of two lines at 13 px (its count
// under it) over its icon. Where the tabs or the tiles need more, the
// title and the tabs move up into the room over the title, as far as it
// goes, and the list grows down towards the editor's buttons.
constexpr int kTitleY = 10, kTabTop = 32, kTabH = 49;
constexpr int kMostRaise = 8;   // the title then 2 px under the page's top

// An entry's tile holds its icons, its name (a line of `nameH`) and its
// size.
int tileHeight(int nameH) { return std::max(kEntryH, kEntryNameY + nameH + kEntrySizeH + 1); }
// The list's height for tiles of `tileH`: two rows of them.
int listHeight(int tileH) { return std::max(kListGeometry.height(), kEntryY + 2 * tileH + kEntryGapY + 2); }

int cropIdOf(int key) { return ((key & RAM_CROP_KEY_ID_MASK) >> RAM_CROP_KEY_ID_SHIFT) + 1; }

}  // namespace

InputCut::InputCut(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::InputCut),
      style_tab_blue_(QStringLiteral("border:1px solid;background-color: rgb(16,16, 28);border-left-color:rgb(71, 119, 255);border-right-color:rgb(71, 119, 255);border-top-color:rgb(71, 119, 255);")),
      style_tab_focus_(QStringLiteral("border:1px solid;background-color: rgb(16,16, 28);border-left-color:rgb(255,171,84);border-right-color:rgb(255,171,84);border-top-color:rgb(255,171,84);")),
      style_list_blue_(QStringLiteral("#frame_source{background-color: rgb(16,16, 28);border:1px solid rgb(71, 119, 255);}")),
      style_list_focus_(QStringLiteral("#frame_source{background-color: rgb(16,16, 28);border:1px solid rgb(255,171,84);}")),
      style_edit_(QStringLiteral("color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255, 255, 255);font:%1px")),
      style_edit_focus_(QStringLiteral("color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,171,84);font:%1px")),
      style_edit_bad_(QStringLiteral("color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,0,0);font:%1px")),
      style_entry_(QStringLiteral("background-color: #212435;border:1px solid #CCCCCC;")),
      style_entry_focus_(QStringLiteral("background-color: #212435;border:1px solid #FFA854;")),
      style_entry_icon_(QStringLiteral("background-color: #212435;")),
      style_entry_text_(QStringLiteral("background-color:#212435;color:#FFFFFF")),
      style_add_focus_(QStringLiteral("border:1px solid rgb(255,171,84);")),
      style_add_(QStringLiteral("border:0px solid rgb(0,0,0);")) {
    // The crop-id bitmaps may be older than the table (a PC write, a user
    // mode invoked): every ordinal below relies on them.
    ram()->QevCropSourceInit();
    ui->setupUi(this);
    tabs_ = source_row::rowOf(ui, kTabTop + 1, kTabTop + kTabH - 2);
    for (uint8_t k = 0; k < RAM_SOURCE_COUNT; ++k) {
        tabs_.icons[k]->setScaledContents(true);
        sourceinfo::set_source_pixmap(tabs_.icons[k], sourceinfo::get_source_id_by_listseq(k));
    }
    list_font_.setPixelSize(kListFontPx);
    tab_h_ = kTabH;
    tile_h_ = kEntryH;

    tab_highlight_ = new QFrame(this);
    tab_highlight_->setGeometry(tabRect(0));
    tab_highlight_->setStyleSheet(style_tab_focus_);

    crop_source_num_update();
    source_name_ = QStringLiteral("HDMI1");
    tab_highlight_->lower();
    menulist_init();
    source_init();

    ui->frame_add->hide();
    const auto makeButton = [this](const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        return b;
    };
    button_cancel_ = makeButton("取消");
    button_cancel_->setObjectName(QStringLiteral("button_cancel"));
    button_ok_ = makeButton("确定");
    button_ok_->setObjectName(QStringLiteral("button_ok"));
    button_delete_ = makeButton("删除");
    button_delete_->setObjectName(QStringLiteral("button_delete"));
    panel::setNumberRange(ui->lineEdit_X, 0, kMaxField);
    panel::setNumberRange(ui->lineEdit_Y, 0, kMaxField);
    panel::setNumberRange(ui->lineEdit_W, 1, kMaxField);
    panel::setNumberRange(ui->lineEdit_H, 1, kMaxField);
    button_px_ = kEditorPx;
    for (uint8_t e = 0; e < EL_COUNT; ++e) paintElement(e, style_edit_);
    for (My_lineEdit* f : {ui->lineEdit_X, ui->lineEdit_Y, ui->lineEdit_W, ui->lineEdit_H}) {
        connect(f, &My_lineEdit::send_show, this, &InputCut::show_numberkeyboard_ui);
    }
    // The crop's name and the crop caption head the editor, one row at one
    // size, apart from the captions of its fields.
    panel::nameList(ui->label_change_source, QStringLiteral("editor head"));
    panel::nameList(ui->label_crop, QStringLiteral("editor head"));
    // The editor's rows from its top: the crop's name and the crop caption
    // (a line of 13 px, what the marks of "Cắt:" need), the fields' captions,
    // the fields; the frame holds the three.
    ui->frame_add->resize(ui->frame_add->width(), kEditorH);
    for (QWidget* caption : {ui->label_X, ui->label_Y, ui->label_W, ui->label_H}) caption->move(caption->x(), kCaptionY);
    for (QWidget* field : {ui->lineEdit_X, ui->lineEdit_Y, ui->lineEdit_W, ui->lineEdit_H}) field->move(field->x(), kFieldY);
    // The editor's rows are lower than a line of their font.
    for (QWidget* w : {static_cast<QWidget*>(ui->label_change_source), static_cast<QWidget*>(ui->label_crop),
                       static_cast<QWidget*>(ui->label_X), static_cast<QWidget*>(ui->label_Y),
                       static_cast<QWidget*>(ui->lineEdit_X), static_cast<QWidget*>(ui->lineEdit_Y),
                       static_cast<QWidget*>(ui->lineEdit_W), static_cast<QWidget*>(ui->lineEdit_H)})
        panel::fitHeight(w);
    if (g_numberkeyboard)
        connect(g_numberkeyboard, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, this, &InputCut::confirmString);
    language_changed();
}

InputCut::~InputCut() {
    delete ui;
    panel::release(g_inputcut, this);
}

QFrame* InputCut::editor() const { return ui->frame_add; }

My_lineEdit* InputCut::field(uint8_t element) const {
    switch (element) {
        case EL_X: return ui->lineEdit_X;
        case EL_Y: return ui->lineEdit_Y;
        case EL_W: return ui->lineEdit_W;
        case EL_H: return ui->lineEdit_H;
        default: return nullptr;
    }
}

QWidget* InputCut::element(uint8_t e) const {
    if (e <= EL_H) return field(e);
    if (e == EL_DELETE) return button_delete_;
    if (e == EL_CANCEL) return button_cancel_;
    if (e == EL_OK) return button_ok_;
    return nullptr;
}

void InputCut::language_changed() {
    ui->label_title->setText(panel::text("输入截取", "Input intercept", "Источник", "Chặn nguồn vào"));
    panel::setFittedText(ui->label_crop, panel::text("截取:", "Crop:", "Обрезать:", "Cắt:"), kEditorPt);
    panel::fitAsOne({ui->label_change_source, ui->label_crop});
    panel::setFittedText(ui->label_X, ui->label_X->text(), kEditorPt);
    panel::setFittedText(ui->label_Y, ui->label_Y->text(), kEditorPt);
    panel::setFittedText(ui->label_W, panel::text("宽", "W", "Ширина", "Rộng"), kEditorPt);
    panel::setFittedText(ui->label_H, panel::text("高", "H", "Высота", "Cao"), kEditorPt);
    panel::fitAsOne({ui->label_X, ui->label_Y, ui->label_W, ui->label_H});
    // The buttons' letters: their form's 10 px, or what the marks of one of
    // their texts need, the three at one size (their look sets it).
    button_cancel_->setText(panel::text("取消", "Cancle", "Отмена", "Hủy bỏ"));
    button_ok_->setText(panel::text("确定", "OK", "OK", "Đồng ý"));
    button_delete_->setText(panel::text("删除", "Delete", "Удалить", "Xoá bỏ"));
    button_px_ = kEditorPx;
    for (const QPushButton* b : {button_cancel_, button_ok_, button_delete_})
        button_px_ = std::max(button_px_, panel::leastPixels(b->text()));
    for (uint8_t e = EL_H + 1; e < EL_COUNT; ++e) paintElement(e, looks_[e]);
    relabelList();
}

void InputCut::paintElement(uint8_t e, const QString& look) {
    looks_[e] = look;
    element(e)->setStyleSheet(look.arg(e <= EL_H ? kEditorPx : button_px_));
}

void InputCut::syncUpdate() {
    if (ram()->QevLanguageChanged()) language_changed();
}

void InputCut::menulist_init() {
    position = 0;
    state = STATE_SOURCES;
}

int InputCut::source_current_check() {
    const int n = source_row::entryCount(source);
    last_page = uint8_t((n - 1) / kEntriesPerPage);
    return n;
}

int InputCut::get_source_num(unsigned char id) const { return id < RAM_SOURCE_COUNT ? entry_count[id] : 0; }

void InputCut::crop_source_num_update() {
    for (uint8_t s = 0; s < RAM_SOURCE_COUNT; ++s) entry_count[s] = source_row::entryCount(s);
    source_name_update();
}

void InputCut::source_name_update() {
    // The tabs take the room the list leaves above the editor's buttons,
    // the title and the tabs raised as far as they go.
    tile_h_ = tileHeight(source_row::entryNameFont(list_font_, kListFontPx).lineHeight);
    tabs_.most = kListFoot + kMostRaise - kTabTop - 1 - listHeight(tile_h_);
    row_need_ = source_row::fillNames(tabs_, entry_count);
    layOutRows();
}

QRect InputCut::tabRect(int k) const { return QRect(kTabStep * k + 1, kTabTop - raise_, kTabStep, tab_h_); }

void InputCut::layOutRows() {
    tab_h_ = std::max(kTabH, row_need_ + 2);
    const int listH = listHeight(tile_h_);
    const int listY = kTabTop + tab_h_ - 1;
    raise_ = std::clamp(listY + listH - kListFoot, 0, kMostRaise);
    ui->label_title->move(ui->label_title->x(), kTitleY - raise_);
    tabs_.top = kTabTop - raise_ + 1;
    tabs_.bottom = tabs_.top + tab_h_ - 3;
    source_row::place(tabs_);
    if (tab_highlight_) tab_highlight_->setGeometry(tabRect(tab_highlight_->x() / kTabStep));
    list_rect_ = QRect(kListGeometry.x(), listY - raise_, kListGeometry.width(), listH);
    if (list_frame_) list_frame_->move(list_rect_.topLeft());   // a recount grew the tabs
}

void InputCut::qev_button_input_clicked() {
    if (state == STATE_SOURCES) {
        source = sourceinfo::get_source_id_by_listseq(position);
        source_name_ = sourceinfo::get_source_name_by_listseq(position);
        tab_highlight_->setGeometry(tabRect(position));
    }
    tab_highlight_->setStyleSheet(state == STATE_SOURCES ? style_tab_focus_ : style_tab_blue_);
    tab_highlight_->lower();
    source_init();
}

void InputCut::source_init() {
    QevRamPara* r = ram();
    const int n = source_current_check();
    const int shown = std::max(0, std::min(n - kEntriesPerPage * page, int(kEntriesPerPage)));

    // The names are one list whichever source it shows and on every page of
    // it, at the size the marks of any name it can show need, each at the
    // foot of its line's height, the marks that rise over a capital having
    // the room over it.
    const source_row::EntryNameFont entryFont = source_row::entryNameFont(list_font_, kListFontPx);
    const QFont& nameFont = entryFont.font;
    const int nameH = entryFont.lineHeight;
    tile_h_ = tileHeight(nameH);
    layOutRows();
    const QStringList listNames = source_row::listNames(source, source_name_);

    delete list_frame_;
    add_button_ = nullptr;
    list_frame_ = new QFrame(this);
    list_frame_->setObjectName(QStringLiteral("frame_source"));
    list_frame_->setGeometry(list_rect_);
    list_frame_->setStyleSheet(state == STATE_SOURCES ? style_list_focus_ : style_list_blue_);
    list_frame_->lower();

    std::vector<QWidget*> sizes;
    for (int i = 0; i < shown; ++i) {
        const int x0 = kEntryStepX * (i % 3) + kEntryX;
        const int y0 = (tile_h_ + kEntryGapY) * (i / 3) + kEntryY;
        const int e = kEntriesPerPage * page + i;
        const int focusPosition = page == 0 ? i + 1 : i;
        auto* frame = new QFrame(list_frame_);
        frame->setObjectName(QStringLiteral("entry%1").arg(i));
        frame->setGeometry(x0, y0, kEntryW, tile_h_);
        frame->setStyleSheet(state == STATE_CROPS && position == focusPosition ? style_entry_focus_ : style_entry_);

        auto* dot = new QLabel(list_frame_);
        dot->setGeometry(x0 + 5, y0 + kEntryIconY, 7, 7);
        dot->setScaledContents(true);
        panel::setPixmap(dot, panel::image(QStringLiteral("state_on")));
        auto* icon = new QLabel(list_frame_);
        icon->setGeometry(x0 + 15, y0 + kEntryIconY, 25, 8);
        icon->setScaledContents(true);
        icon->setStyleSheet(style_entry_icon_);
        sourceinfo::set_source_pixmap(icon, source == SRC_DVI ? 1 : 0);

        QString name;
        QString size;
        if (e == 0) {
            name = source_name_;
            size = source_row::timing(source);
        } else {
            CROP_PARA crop{};
            int index = RAM_CROP_COUNT;
            r->QevGetCropPara(source, e, &crop, &index);
            crop_suffix_ = QStringLiteral("_crop%1").arg(cropIdOf(crop.key));
            name = source_row::cropName(index, source_name_ + crop_suffix_);
            size = QStringLiteral("%1x%2").arg(crop.width).arg(crop.height);
        }
        auto* nameLabel = new QLabel(list_frame_);
        nameLabel->setObjectName(QStringLiteral("entry%1_name").arg(i));
        nameLabel->setTextFormat(Qt::PlainText);   // a crop's alias, never markup
        nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        nameLabel->setGeometry(x0 + kEntryTextX, y0 + kEntryNameY, kEntryTextW, nameH);
        auto* sizeLabel = new QLabel(list_frame_);
        sizeLabel->setObjectName(QStringLiteral("entry%1_size").arg(i));
        sizeLabel->setGeometry(x0 + kEntryTextX, y0 + kEntryNameY + nameH, kEntryTextW, kEntrySizeH);
        sizeLabel->setWordWrap(true);
        for (QLabel* l : {nameLabel, sizeLabel}) l->setStyleSheet(style_entry_text_);
        nameLabel->setFont(nameFont);
        // A name a PC gave may be of any length: cut where it keeps it apart
        // from the list's other names.
        panel::setElidedText(nameLabel, name, listNames);
        sizeLabel->setFont(list_font_);
        panel::setFittedText(sizeLabel, size, kListFontPx, true);
        // The entries' names are one list, the sizes under them another.
        panel::nameList(nameLabel, QStringLiteral("names"));
        panel::nameList(sizeLabel, QStringLiteral("sizes"));
        sizes.push_back(sizeLabel);
    }
    panel::fitAsOne(sizes);

    add_button_ = new QPushButton(list_frame_);
    add_button_->setObjectName(QStringLiteral("button_add"));
    add_button_->setGeometry(kAddGeometry);
    add_button_->setFocusPolicy(Qt::NoFocus);
    panel::setIcon(add_button_, panel::image(QStringLiteral("add")), QSize(20, 20));
    add_button_->setStyleSheet(state == STATE_CROPS && page == 0 && position == 0 ? style_add_focus_ : style_add_);
    list_frame_->show();
}

void InputCut::editorHeader(int cropNumber) {
    crop_suffix_ = QStringLiteral("-Crop-%1").arg(cropNumber);
    editor_suffix_ = crop_suffix_;
    showEditorName();
}

void InputCut::showEditorName() {
    panel::setFittedText(ui->label_change_source,
                         panel::text("名称:", "Name:", "Название:", "Tên:") + source_name_ + editor_suffix_, kEditorPt);
    panel::fitAsOne({ui->label_change_source, ui->label_crop});
}

void InputCut::relabelList() {
    if (!list_frame_) return;
    const bool editing = ui->frame_add->isVisible();
    source_init();
    if (!editing) return;
    if (add_button_) add_button_->hide();
    showEditorName();
    showEditor();
}

void InputCut::qev_button_source_clicked() {
    crop_ordinal = uint8_t(page > 0 ? position + kEntriesPerPage * page : (position > 0 ? position - 1 : 0));
    qDebug("this is qev_button_source_clicked [InputCut][Release] [ui_select=%#x] [current_pag=%#x][crop_number=%#x] ",
           position, page, crop_ordinal);
    if (crop_ordinal == 0) {
        para_changed_over();
        return;
    }
    if (add_button_) add_button_->hide();
    editorHeader(crop_ordinal);
    CROP_PARA crop{};
    int index = RAM_CROP_COUNT;
    ram()->QevGetCropPara(source, crop_ordinal, &crop, &index);
    ui->lineEdit_X->setText(QString::number(crop.x));
    ui->lineEdit_Y->setText(QString::number(crop.y));
    ui->lineEdit_W->setText(QString::number(crop.width));
    ui->lineEdit_H->setText(QString::number(crop.height));
    button_delete_->setGeometry(kEditDelete);
    button_cancel_->setGeometry(kEditCancel);
    button_ok_->setGeometry(kEditOk);
    showEditor();
    button_cancel_->show();
    button_ok_->show();
    button_delete_->show();
}

// The editor takes the place of the list's lower row: the entries it
// covers are not drawn, none reaching out above or below it. The list is
// built anew when the editor closes.
void InputCut::showEditor() {
    ui->frame_add->show();
    if (!list_frame_) return;
    const QRect editor(list_frame_->mapFrom(this, ui->frame_add->pos()), ui->frame_add->size());
    for (QWidget* w : list_frame_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->geometry().intersects(editor)) w->hide();
}

void InputCut::qev_button_add_clicked() {
    if (add_button_) add_button_->hide();
    editorHeader(ram()->QevGetSourceNum(source, RAM_CROP_COUNT) + 1);
    ui->lineEdit_X->setText(QString::number(0));
    ui->lineEdit_Y->setText(QString::number(0));
    ui->lineEdit_W->setText(QString::number(kNewWidth));
    ui->lineEdit_H->setText(QString::number(kNewHeight));
    button_cancel_->setGeometry(kAddCancel);
    button_ok_->setGeometry(kAddOk);
    showEditor();
    button_cancel_->show();
    button_ok_->show();
    button_delete_->hide();
}

uint8_t InputCut::firstBadField() const {
    static const QRegularExpression kDecimal(QStringLiteral("^[0-9]{1,5}$"));
    for (uint8_t e = EL_X; e <= EL_H; ++e) {
        const QString text = field(e)->text();
        if (!kDecimal.match(text).hasMatch()) return e;
        const int v = text.toInt(nullptr, 10);
        const int least = (e == EL_W || e == EL_H) ? 1 : 0;
        if (v < least || v > kMaxField) return e;
    }
    return EL_COUNT;
}

void InputCut::qev_button_ok_clicked() {
    CROP_PARA para{source, ui->lineEdit_X->text().toInt(nullptr, 10), ui->lineEdit_Y->text().toInt(nullptr, 10),
                   ui->lineEdit_W->text().toInt(nullptr, 10), ui->lineEdit_H->text().toInt(nullptr, 10)};
    QevRamPara* r = ram();
    if (state == STATE_EDITING) {
        if (debugOn())
            std::printf("\n qev_button_ok_clicked soureinfo [source_number = %d] [crop_number=%d]\n", source, crop_ordinal);
        r->QevSetCropPara(char(source), char(crop_ordinal), &para);
    } else {
        if (debugOn()) std::printf("\n qev_button_ok_clicked add [source_number = %d] \n", source);
        r->QevAddNewCrop(source, &para);
    }
    r->QevCropSourceInit();
    crop_source_num_update();
    source_init();
    para_changed_over();
    qDebug("this is back button(InputCut)[qev_button_ok_clicked]\n");
}

void InputCut::qev_button_delete_clicked() {
    QevRamPara* r = ram();
    r->QevDeleteCrop(char(source), char(crop_ordinal));
    r->QevCropSourceInit();
    crop_source_num_update();
    source_init();
    para_changed_over();
    qDebug("this is back button(InputCut)[qev_button_delete_clicked]\n");
}

void InputCut::qev_button_cancel_clicked() {
    source_init();
    para_changed_over();
}

void InputCut::para_changed_over() {
    ui->frame_add->hide();
    button_cancel_->hide();
    button_ok_->hide();
    button_delete_->hide();
    if (add_button_) add_button_->show();
}

void InputCut::qev_sel_info(int pos, int mode, int n) {
    if (mode == 2) {
        for (uint8_t e = 0; e < EL_COUNT; ++e) paintElement(e, style_edit_);
        return;
    }
    if (pos < n || pos >= n + EL_COUNT) return;
    paintElement(uint8_t(pos - n), mode == 1 ? style_edit_focus_ : style_edit_);
}

void InputCut::show_numberkeyboard_ui(QString) {
    auto* edit = qobject_cast<My_lineEdit*>(sender());
    if (!edit || !g_numberkeyboard) return;
    g_lineedit = edit;
    if (edit == ui->lineEdit_X) g_numberkeyboard->label_show(QStringLiteral("X"), edit->text());
    else if (edit == ui->lineEdit_Y) g_numberkeyboard->label_show(QStringLiteral("Y"), edit->text());
    else if (edit == ui->lineEdit_W) g_numberkeyboard->label_show(NumberKeyboard::kWidthTitle, edit->text());
    else g_numberkeyboard->label_show(NumberKeyboard::kHeightTitle, edit->text());
    g_numberkeyboard->exec();
}

void InputCut::confirmString(QString text) {
    // The keypad serves every page: only an edit of this page takes the text.
    if (g_lineedit && g_lineedit->window() == this) g_lineedit->setText(text);
}

void InputCut::slot_Button_back_clicked() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_inputcut, this);
    if (g_inputchoose) {
        g_inputchoose->language_changed();
        g_page_focus = PAGE_INPUT_CHOOSE;
        g_inputchoose->initSource();
        g_inputchoose->crop_source_num_update();
    } else {
        if (g_option) g_option->language_changed();
        g_page_focus = PAGE_OPTION;
    }
}

// ---------------------------------------------------------------------------
// Keys

void InputCut::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(InputCut)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(InputCut)[Press]\n");
    event->accept();
}

void InputCut::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    event->accept();
    const int n = source_current_check();
    switch (key) {
        case Qt::Key_F6:
            qDebug("this is OK [InputCut][Release] [ui_select=%#x] [current_pag=%#x] [max_source_info=%#x]", position, page, n);
            break;
        case Qt::Key_F5:
            qDebug("this is right-code [InputCut][Release] [ui_select=%#x] [current_pag=%#x] [max_source_info=%#x]", position,
                   page, n);
            break;
        case Qt::Key_F4:
            qDebug("this is left-code [InputCut][Release] [ui_select=%#x] [current_pag=%#x] [max_source_info=%#x]", position,
                   page, n);
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(InputCut)[Release]\n");
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [InputCut][Release]");
            mode_key_to_user_modes();
            return;
        default:
            return;
    }
    if (state == STATE_SOURCES)
        sourcesKey(key, n);
    else if (state == STATE_CROPS)
        cropsKey(key, n);
    else
        editorKey(key, editor_n_);
    if (key == Qt::Key_F4 || key == Qt::Key_F5)
        qDebug(key == Qt::Key_F5 ? "this is right-code [InputCut][Release] [ui_select=%#x] [current_pag=%#x] [max_source_info=%#x]"
                                 : "this is left-code [InputCut][Release] [ui_select=%#x] [current_pag=%#x] [max_source_info=%#x]",
               position, page, n);
}

void InputCut::sourcesKey(int key, int) {
    switch (key) {
        case Qt::Key_F5:
            position = position + 1u >= RAM_SOURCE_COUNT ? 0 : position + 1;
            page = 0;
            qev_button_input_clicked();
            break;
        case Qt::Key_F4:
            page = 0;
            position = position == 0 ? RAM_SOURCE_COUNT - 1 : position - 1;
            qev_button_input_clicked();
            break;
        case Qt::Key_F6:
            saved_tab = position;
            position = 0;
            page = 0;
            state = STATE_CROPS;
            qev_button_input_clicked();
            break;
        case Qt::Key_PowerOff:
            slot_Button_back_clicked();
            break;
    }
}

void InputCut::cropsKey(int key, int n) {
    const int addOffset = page == 0 ? 1 : 0;
    switch (key) {
        case Qt::Key_F5:
            ++position;
            if (kEntriesPerPage * page + position >= n + addOffset) {
                page = 0;
                position = 0;
            } else if (position - addOffset >= kEntriesPerPage) {
                position = 0;
                if (++page > last_page) page = 0;
            }
            qev_button_input_clicked();
            break;
        case Qt::Key_F4:
            if (page > 0) {
                if (position > 0) {
                    --position;
                } else {
                    --page;
                    position = page == 0 ? kEntriesPerPage : kEntriesPerPage - 1;
                }
            } else if (position > 0) {
                --position;
            } else {
                page = last_page;
                position = uint8_t(n - kEntriesPerPage * last_page - 1 + (last_page == 0 ? 1 : 0));
            }
            qev_button_input_clicked();
            break;
        case Qt::Key_F6:
            if (page == 0 && position == 0) {
                saved_position = 0;
                position = uint8_t(n);
                qev_button_add_clicked();
                state = STATE_ADDING;
                editor_n_ = n;
                focusElement(EL_X, n);
            } else if (page == 0 && position == 1) {
                // the whole input: nothing to edit
            } else {
                const int ordinal = page > 0 ? position + kEntriesPerPage * page : position - 1;
                CROP_PARA crop{};
                int index = RAM_CROP_COUNT;
                ram()->QevCropSourceInit();
                ram()->QevGetCropPara(source, ordinal, &crop, &index);
                if (index >= int(RAM_CROP_COUNT)) {
                    // The crop is gone (deleted here or by the PC): no editor, the list anew.
                    crop_source_num_update();
                    source_init();
                    break;
                }
                state = STATE_EDITING;
                qev_button_input_clicked();
                qev_button_source_clicked();
                saved_position = position;
                position = uint8_t(n);
                editor_n_ = n;
                focusElement(EL_X, n);
            }
            break;
        case Qt::Key_PowerOff:
            position = saved_tab;
            state = STATE_SOURCES;
            qev_button_input_clicked();
            break;
    }
}

void InputCut::focusElement(uint8_t e, int n) {
    bad_field_ = EL_COUNT;
    qev_sel_info(n + e, 1, n);
}

void InputCut::editorKey(int key, int n) {
    const bool adding = state == STATE_ADDING;
    const int el = position - n;
    switch (key) {
        case Qt::Key_F5:
        case Qt::Key_F4: {
            qev_sel_info(position, 0, n);
            if (bad_field_ < EL_COUNT && bad_field_ != el) qev_sel_info(n + bad_field_, 0, n);
            int next = el;
            if (key == Qt::Key_F5) {
                next = el + 1 >= EL_COUNT ? 0 : el + 1;
                if (adding && next == EL_DELETE) next = EL_CANCEL;
            } else {
                next = el == 0 ? EL_COUNT - 1 : el - 1;
                if (adding && next == EL_DELETE) next = EL_H;
            }
            position = uint8_t(n + next);
            focusElement(uint8_t(next), n);
            break;
        }
        case Qt::Key_F6:
            if (el <= EL_H) {
                emit field(uint8_t(el))->send_show(field(uint8_t(el))->objectName());
            } else if (el == EL_OK) {
                const uint8_t bad = firstBadField();
                if (bad < EL_COUNT) {
                    // Nothing is stored: the editor stays, the first bad field marked.
                    qev_sel_info(0, 2, n);
                    position = uint8_t(n + bad);
                    bad_field_ = bad;
                    paintElement(bad, style_edit_bad_);
                    break;
                }
                position = saved_position;
                qev_button_ok_clicked();   // adds or rewrites by the state the editor opened in
                state = STATE_CROPS;
                qev_sel_info(0, 2, n);
                source_init();
            } else if (el == EL_CANCEL) {
                state = STATE_CROPS;
                position = saved_position;
                qev_button_cancel_clicked();
                qev_sel_info(0, 2, n);
            } else if (el == EL_DELETE && !adding) {
                state = STATE_CROPS;
                position = saved_position;
                qev_button_delete_clicked();
                qev_sel_info(0, 2, n);
            }
            break;
        case Qt::Key_PowerOff:
            position = saved_position;
            state = STATE_CROPS;
            qev_button_input_clicked();
            qev_button_cancel_clicked();
            qev_sel_info(0, 2, n);
            break;
    }
}
