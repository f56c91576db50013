#include "inputchoose.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"
#include "ui/frame/tip.h"
#include "ui/pages/edidset.h"
#include "ui/pages/imagelayout.h"
#include "ui/pages/inputcut.h"
#include "ui/pages/source_row.h"
#include "ui_inputchoose.h"

InputChoose* g_inputchoose = nullptr;

namespace {

QevRamPara* ram() { return QevRamPara::pInstance(); }
bool debugOn() { return g_debugSwitch == 254; }

constexpr int kListFontPx = 10;
constexpr int kMaxEntries = 100;
constexpr int kTabStep = 50;
constexpr int kRowStep = 53;
// The page's rows from the top: the title, the tabs, the line under them,
// the source row, the entry list and the two buttons. The source row holds
// each name over its icon between the line under the tabs and the list,
// room for a name of two lines at 13 px (its count under it) over its icon;
// the highlight frames the column from there down to the list, whose top
// border is its foot. Where the row or the entries need more (the marks
// over a capital at 15 px rise above their line), the rows over the list
// move up into the room above the title, as far as it goes, and the
// buttons down towards the page's foot.
constexpr int kTitleY = 10, kTabBarY = 42, kLineY = 90;
constexpr int kRowTop = 92, kRowH = 48;
constexpr int kListMargin = 3;
constexpr int kMostRaise = 8;     // the title then 2 px under the page's top
constexpr int kButtonsY = 206, kButtonGap = 1;
constexpr int kPageH = 240;
// Three entries across the list, each wide enough for the Vietnamese "no
// signal" under its name (97 px at the 11 px its marks need).
constexpr int kEntryX = 8, kEntryStep = 102, kEntryW = 101;
// The texts 2 px clear of the entry's border at each side.
constexpr int kEntryTextX = 3, kEntryTextW = kEntryW - 2 * kEntryTextX;
// An entry's rows from its top: its state dot and its source's picture, the
// in-use mark beside them, or on a row of its own under them where it is
// wider than the room beside them ("Использовать"); then its name, a line
// of the list's size high, and its timing.
constexpr int kIconRowH = 14, kMarkRowH = 13, kEntryFoot = 2;
constexpr uint8_t kTimingWords = 18;   // RAM_SOURCE_INFO of the six inputs

const char* const kTabStyles[InputChoose::kTabs] = {
    "background-color: #867AE9;font: 9px", "background-color: #005A8D;font: 9px",
    "background-color: #39A9CB;font: 9px", "background-color: #EBA83A;font: 9px",
    "background-color: #FF96AD;font: 9px", "background-color: #D5E5FF;font: 9px"};

const char kEntryUsed[] = "#source_frame{border:1px solid #00D65B;border-radius:5px;}";
const char kEntryFocused[] = "#source_frame{border:1px solid #FFAB54;border-radius:5px;}";
const char kEntryPlain[] = "#source_frame{border:1px solid #CCCCCC;border-radius:5px;}";
const char kUsedLabel[] = "background-color: #00D65B;color: rgb(255, 255, 255);font: %1px;border-radius:5px;";
// The form's 7 px is below a readable size.
constexpr int kUsedLabelPx = panel::kLeastTextPixels;
// The used-entry mark beside the source's picture, or on the row under it
// from the picture's left edge to the entry's border.
const QRect kUsedLabelRect(40, 0, 50, 12);
const QRect kUsedLabelRowRect(12, kIconRowH, 79, 12);
// A tab's source label: two lines (source, then the crop) above the window
// number, in a font of its own.
const QRect kTabSourceRect(1, 1, 32, 24);
const char kTabSourceStyle[] = "font: 9px;";
const char kWhiteText[] = "color: rgb(255, 255, 255)";
// The two buttons under the list, one row at one size: the form's 8 points
// (11 px), or the 13 px the marks of "Chặn nguồn vào" need, which it takes
// 107 px wide, and 2 px clear of the frame at each side.
constexpr int kButtonPx = 11;
const QRect kInputCutButton(40, kButtonsY, 116, 24), kEdidButton(164, kButtonsY, 116, 24);

QString usingText() { return panel::text("使用中\u00AD", "Using", "Использовать", "sử dụng"); }

// An entry's rows from its top: the in-use mark on a row of its own where
// it is wider than the room beside the picture; the names one list at the
// size the marks of any name the list can show need, whichever source it
// shows and on every page of it, each at the foot of its line's height, the
// marks that rise over a capital having the room over it; the timing.
struct EntryRows {
    QFont nameFont;
    bool markRow;
    int nameY, nameH, timingY, height;
};
EntryRows entryRows(const QFont& listFont) {
    QFont markFont;
    markFont.setPixelSize(kUsedLabelPx);
    const bool markRow = panel::widestLine(markFont, usingText()) > kUsedLabelRect.width();
    const source_row::EntryNameFont entryFont = source_row::entryNameFont(listFont, kListFontPx);
    const int nameY = kIconRowH + (markRow ? kMarkRowH : 0);
    const int timingY = nameY + entryFont.lineHeight + 1;
    return {entryFont.font, markRow, nameY, entryFont.lineHeight, timingY,
            timingY + panel::lineHeight(listFont) + kEntryFoot};
}

QLabel* stateIcon(QWidget* parent, const QRect& geometry, bool on) {
    auto* icon = new QLabel(parent);
    icon->setGeometry(geometry);
    icon->setScaledContents(true);
    panel::setPixmap(icon, panel::image(on ? QStringLiteral("state_on") : QStringLiteral("state_off")));
    return icon;
}

}  // namespace

InputChoose::InputChoose(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::InputChoose),
      style_tab_focus_(QStringLiteral("border:2px solid rgb(255,171,84);")),
      style_tab_blue_(QStringLiteral("border:2px solid rgb(71, 119, 255);")),
      style_tab_hidden_(QStringLiteral("border:0px solid rgb(255,171,84);")),
      style_button_(QStringLiteral("color:rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);")),
      style_button_focus_(QStringLiteral("color:rgb(255, 255, 255);border:1px solid rgb(255,171,84);")),
      style_row_blue_(QStringLiteral("border:1px solid;border-left-color:rgb(71, 119, 255);border-right-color:rgb(71, 119, 255);border-top-color:rgb(71, 119, 255);")),
      style_row_focus_(QStringLiteral("border:1px solid;border-left-color:rgb(255,171,84);border-right-color:rgb(255,171,84);border-top-color:rgb(255,171,84);")),
      style_list_blue_(QStringLiteral("#frame{border:1px solid rgb(71, 119, 255);}")),
      style_list_focus_(QStringLiteral("#frame{border:1px solid rgb(255,171,84);}")) {
    ui->setupUi(this);
    row_ = source_row::rowOf(ui, kRowTop + 1, kRowTop + kRowH - 2);
    for (QLabel* icon : row_.icons) icon->setText(QString());
    list_font_.setPixelSize(kListFontPx);
    ui->button_inputcut->setGeometry(kInputCutButton);
    ui->button_EDID->setGeometry(kEdidButton);

    menulist_init();
    ram()->QevCropSourceInit();
    crop_source_num_update();
    initMenu();
    image_select();
    language_changed();
}

InputChoose::~InputChoose() {
    delete ui;
    panel::release(g_inputchoose, this);
}

void InputChoose::menulist_init() {
    ui_select = 0;
    ui_seltype = LEVEL_TABS;
    current_page = 0;
    current_window = 0;
    routed_source = 0;
}

void InputChoose::language_changed() {
    ui->label_title->setText(panel::text("信源切换", "Source switch", "Переключение источника", "Chuyển đổi nguồn"));
    ui->button_inputcut->setText(panel::text("输入截取", "Input intercept", "Источник", "Chặn nguồn vào"));
    ui->button_EDID->setText(panel::text("设置EDID", "EDID Settings", "Настройка EDID", "Cài đặt EDID"));
    panel::fitAsOneAt({ui->button_inputcut, ui->button_EDID}, kButtonPx);
    // The row takes the room the entries leave, whose in-use mark may take
    // a row of its own in the new language; then the entries' timings and
    // in-use marks.
    source_name_update();
    if (list_frame_) initSource();
}

void InputChoose::syncUpdate(int code) {
    QevRamPara* r = ram();
    if (r->QevLanguageChanged()) language_changed();
    bool timingsChanged = false;
    for (unsigned k = 0; k < kTimingWords; ++k)
        if (r->word(RAM_SOURCE_INFO + 2 * k) != r->savedWord(RAM_SOURCE_INFO + 2 * k)) timingsChanged = true;
    if (timingsChanged || code == SYNC_LINK_STATE) crop_source_num_update();
}

int InputChoose::get_source_num(unsigned char source) const {
    return source < RAM_SOURCE_COUNT ? source_entry_count[source] : 0;
}

void InputChoose::crop_source_num_update() {
    for (uint8_t s = 0; s < RAM_SOURCE_COUNT; ++s) source_entry_count[s] = source_row::entryCount(s);
    source_name_update();
    source_check_update();
}

void InputChoose::source_name_update() {
    // The row takes the room the list and the buttons under it leave, the
    // rows over it raised as far as they go and the buttons at the page's
    // foot.
    entry_h_ = entryRows(list_font_).height;
    row_.most = kPageH - kInputCutButton.height() + kMostRaise - kRowTop - 1 - (entry_h_ + 2 * kListMargin) - kButtonGap;
    row_need_ = source_row::fillNames(row_, source_entry_count);
    layOutRows();
}

void InputChoose::layOutRows() {
    row_h_ = std::max(kRowH, row_need_ + 2);
    const int listH = entry_h_ + 2 * kListMargin;
    const int listY = kRowTop + row_h_ - 1;
    raise_ = std::clamp(listY + listH + kButtonGap - kButtonsY, 0, kMostRaise);
    const int buttonsY = std::max(kButtonsY, listY - raise_ + listH + kButtonGap);
    ui->label_title->move(ui->label_title->x(), kTitleY - raise_);
    ui->line->move(ui->line->x(), kLineY - raise_);
    if (tab_bar_) tab_bar_->move(tab_bar_->x(), kTabBarY - raise_);
    row_.top = kRowTop - raise_ + 1;
    row_.bottom = row_.top + row_h_ - 3;
    source_row::place(row_);
    ui->frame1->setGeometry(ui->frame1->x(), kRowTop - raise_, kRowStep, row_h_);
    list_y_ = listY - raise_;
    if (list_frame_) list_frame_->move(list_frame_->x(), list_y_);   // a recount grew the row
    for (QPushButton* b : {ui->button_inputcut, ui->button_EDID}) b->move(b->x(), buttonsY);
}

void InputChoose::source_check_update() {
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        const uint8_t id = sourceinfo::get_source_id_by_listseq(p);
        row_.icons[p]->setScaledContents(true);
        sourceinfo::set_sourceonline_pixmap(row_.icons[p], id, source_row::online(id) ? 1 : 0);
    }
}

QString InputChoose::sourceName(uint8_t source) const { return sourceinfo::get_source_name_by_sourceid(source); }

// ---------------------------------------------------------------------------
// Tabs

void InputChoose::initMenu() {
    delete tab_bar_;
    std::fill(std::begin(tabs_), std::end(tabs_), nullptr);
    std::fill(std::begin(tab_sources_), std::end(tab_sources_), nullptr);
    tab_count = 0;
    tab_bar_ = new QFrame(this);
    tab_bar_->setGeometry(0, kTabBarY - raise_, 320, 47);
    tab_focus_ = new QFrame(tab_bar_);
    tab_focus_->setStyleSheet(style_tab_focus_);
    tab_focus_->setGeometry(7, 0, 51, 46);
    for (uint8_t w = 0; w < kTabs; ++w) {
        if (w != 0 && (ram()->word(RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * w + RAM_WIN_ENABLE) & 0xFF) != 1) continue;
        const uint8_t n = tab_count;
        auto* tab = new QLabel(QString::number(w + 1), tab_bar_);
        tab->setObjectName(QStringLiteral("tab%1").arg(n));
        tab->setGeometry(kTabStep * n + 10, 3, 45, 40);
        tab->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        tab->setStyleSheet(QString::fromLatin1(kTabStyles[w]));
        tabs_[n] = tab;
        tab_sources_[w] = new QLabel(tab);
        tab_sources_[w]->setGeometry(kTabSourceRect);
        tab_sources_[w]->setStyleSheet(QString::fromLatin1(kTabSourceStyle));
        tab_sources_[w]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        TextCreate(char(w), 0);
        stateIcon(tab, QRect(33, 1, 7, 7), true);
        tab_window[n] = w;
        if (w == current_window) tab_focus_->setGeometry(kTabStep * n + 7, 0, 51, 46);
        tab_count = uint8_t(n + 1);
    }
    tab_bar_->show();
}

void InputChoose::TextCreate(char window, char) {
    const uint8_t w = uint8_t(window);
    if (w >= kTabs || !tab_sources_[w]) return;
    QevRamPara* r = ram();
    short isCrop = 0;
    char index = 0;
    const int source = r->QevGetImageSource(r->ram_para, w, &isCrop, &index, 0);
    QString text = sourceName(uint8_t(source));
    if (isCrop) {
        const uint16_t key = r->word(RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * uint8_t(index) + RAM_CROP_KEY);
        text += QStringLiteral("\n_Crop%1").arg(((key & RAM_CROP_KEY_ID_MASK) >> RAM_CROP_KEY_ID_SHIFT) + 1);
    }
    tab_sources_[w]->setText(text);
}

void InputChoose::imagemenu() {
    if (!tab_bar_) return;
    if (ui_seltype == LEVEL_TABS) {
        if (ui_select < tab_count) {
            tab_index = ui_select;
            current_window = tab_window[ui_select];
            ui->button_inputcut->setStyleSheet(style_button_);
            ui->button_EDID->setStyleSheet(style_button_);
            tab_focus_->setStyleSheet(style_tab_focus_);
            tab_focus_->setGeometry(kTabStep * ui_select + 7, 0, 51, 46);
        } else {
            tab_focus_->setStyleSheet(style_tab_hidden_);
            ui->button_inputcut->setStyleSheet(ui_select == kButtonInputCut ? style_button_focus_ : style_button_);
            ui->button_EDID->setStyleSheet(ui_select == kButtonEdid ? style_button_focus_ : style_button_);
        }
    } else if (ui_seltype == LEVEL_SOURCES) {
        tab_focus_->setStyleSheet(style_tab_blue_);
        tab_focus_->setGeometry(kTabStep * ui_select + 7, 0, 51, 46);
    }
}

void InputChoose::image_select() {
    current_page = 0;
    if (ui_seltype == LEVEL_TABS) {
        const uint8_t s = uint8_t(ram()->QevGetImageSource(ram()->ram_para, current_window, nullptr, nullptr, 0));
        list_seq = sourceinfo::get_listseq_by_source_id(s);
        source_name_ = sourceName(s);
        routed_source = s;
    } else if (ui_seltype == LEVEL_SOURCES) {
        list_seq = ui_select;
    }
    on_Button_source_clicked();
}

void InputChoose::on_Button_source_clicked() {
    initSource();
    ui->frame1->setGeometry(kRowStep * list_seq + 1, kRowTop - raise_, kRowStep, row_h_);
    ui->frame1->setStyleSheet(ui_seltype == LEVEL_SOURCES ? style_row_focus_ : style_row_blue_);
}

void InputChoose::para_source_index_init() {
    ui_select = list_seq;
    current_page = 0;
}

void InputChoose::para_uiselect_init() {
    const int u = usedEntry();
    ui_select = (routed_source == list_source && u < kEntriesPerPage) ? uint8_t(u) : 0;
}

// ---------------------------------------------------------------------------
// Entry list

int InputChoose::usedEntry() const {
    if (source_type != 1) return 0;
    QevRamPara* r = ram();
    const uint16_t key = r->word(RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * (routed_crop_index % RAM_CROP_COUNT) + RAM_CROP_KEY);
    const int id = ((key & RAM_CROP_KEY_ID_MASK) >> RAM_CROP_KEY_ID_SHIFT) + 1;
    int u = 1;
    for (int n = 1;; ++n) {
        const int other = r->QevGetCropID(list_source, n);
        if (other == 0 || other >= id) break;
        ++u;
    }
    return u;
}

int InputChoose::source_current_check() {
    const int c = source_row::entryCount(list_source);
    last_page = uint8_t((c - 1) / kEntriesPerPage);
    return c;
}

void InputChoose::initSource() {
    QevRamPara* r = ram();
    uint8_t reference = list_source;
    if (ui_seltype == LEVEL_TABS) {
        short isCrop = 0;
        char index = 0;
        list_source = uint8_t(r->QevGetImageSource(r->ram_para, current_window, &isCrop, &index, 0));
        source_type = isCrop;
        if (isCrop) routed_crop_index = uint8_t(index);
        reference = list_source;
        // Back from the source row lands here: the name follows the source
        // listed, not the one last browsed.
        source_name_ = sourceName(list_source);
    } else {
        list_source = sourceinfo::get_source_id_by_listseq(list_seq);
        source_name_ = sourceName(list_source);
        reference = routed_source;
    }
    const int c = source_current_check();
    const int m = std::min(c - kEntriesPerPage * current_page, int(kEntriesPerPage));
    const int u = usedEntry();
    if (debugOn())
        std::printf("initSource [source_type = %d] , [crop_id = %d] [select_sorce = %d],[current_page=%d],[source_id=%d],"
                    "[source_number=%d],[ui_select=%d]\n",
                    source_type, routed_crop_index, u + 1, current_page, reference, list_source, ui_select);

    const EntryRows rows = entryRows(list_font_);
    const QFont& nameFont = rows.nameFont;
    const bool markRow = rows.markRow;
    const int nameY = rows.nameY, nameH = rows.nameH, timingY = rows.timingY, entryH = rows.height;
    const int timingH = panel::lineHeight(list_font_);
    entry_h_ = entryH;
    layOutRows();
    const QStringList listNames = source_row::listNames(list_source, source_name_);

    delete list_frame_;
    list_frame_ = new QFrame(this);
    list_frame_->setObjectName(QStringLiteral("frame"));
    list_frame_->setGeometry(1, list_y_, 318, entryH + 2 * kListMargin);
    list_frame_->setStyleSheet(ui_seltype == LEVEL_SOURCES ? style_list_focus_ : style_list_blue_);
    list_frame_->lower();
    list_frame_->setFont(list_font_);

    for (int i = 0; i < m; ++i) {
        const int e = kEntriesPerPage * current_page + i;
        auto* entry = new QFrame(list_frame_);
        entry->setObjectName(QStringLiteral("source_frame"));
        entry->setGeometry(kEntryX + kEntryStep * i, kListMargin, kEntryW, entryH);

        QString name;
        QString timing;
        if (e == 0) {
            name = source_name_;
            timing = source_row::timing(list_source);
        } else {
            CROP_PARA crop{};
            int index = RAM_CROP_COUNT;
            r->QevGetCropPara(list_source, e, &crop, &index);
            const int id = ((crop.key & RAM_CROP_KEY_ID_MASK) >> RAM_CROP_KEY_ID_SHIFT) + 1;
            crop_suffix_ = QStringLiteral("_crop%1").arg(id);
            name = source_row::cropName(index, source_name_ + crop_suffix_);
            timing = QStringLiteral("%1x%2").arg(crop.width).arg(crop.height);
        }
        const bool used = e == u && list_source == reference;
        const bool focused = ui_seltype == LEVEL_ENTRIES && i == ui_select;
        // The card's line first: a name widened into the room beside it
        // stops inside it.
        entry->setStyleSheet(QString::fromLatin1(focused ? kEntryFocused : used ? kEntryUsed : kEntryPlain));
        stateIcon(entry, QRect(3, 5, 7, 7), used);
        auto* icon = new QLabel(entry);
        icon->setGeometry(12, 5, 25, 8);
        icon->setScaledContents(true);
        sourceinfo::set_source_pixmap(icon, list_source == SRC_DVI ? 1 : 0);
        auto* nameLabel = new QLabel(entry);
        nameLabel->setObjectName(QStringLiteral("entry_name"));
        nameLabel->setTextFormat(Qt::PlainText);   // a crop's alias, never markup
        nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        nameLabel->setGeometry(kEntryTextX, nameY, kEntryTextW, nameH);
        panel::nameList(nameLabel, QStringLiteral("entry names"));
        auto* timingLabel = new QLabel(entry);
        timingLabel->setObjectName(QStringLiteral("entry_timing"));
        timingLabel->setGeometry(kEntryTextX, timingY, kEntryTextW, timingH);
        panel::standApart(timingLabel);   // the source's timing under its name
        for (QLabel* l : {nameLabel, timingLabel}) l->setStyleSheet(QString::fromLatin1(kWhiteText));
        nameLabel->setFont(nameFont);
        // A name a PC gave may be of any length: cut where it keeps it apart
        // from the list's other names.
        panel::setElidedText(nameLabel, name, listNames);
        timingLabel->setFont(list_font_);
        panel::setFittedText(timingLabel, timing, kListFontPx, true);
        if (used) {
            auto* mark = new QLabel(entry);
            mark->setObjectName(QStringLiteral("entry_used"));
            mark->setGeometry(markRow ? kUsedLabelRowRect : kUsedLabelRect);
            mark->setAlignment(Qt::AlignCenter);
            panel::setStyledFittedText(mark, usingText(), QString::fromLatin1(kUsedLabel), kUsedLabelPx);
        }
    }
    list_frame_->show();
}

// ---------------------------------------------------------------------------
// Actions

void InputChoose::qev_source_button_clicked() {
    QevRamPara* r = ram();
    const int e = ui_select + kEntriesPerPage * current_page;
    // The list may be older than the crop table (the PC changes it): give
    // the window only an entry that still exists, else show the list anew.
    r->QevCropSourceInit();
    if (e >= source_row::entryCount(list_source)) {
        crop_source_num_update();
        current_page = 0;
        ui_select = 0;
        initSource();
        return;
    }
    if (e >= 1) {
        CROP_PARA crop{};
        int index = RAM_CROP_COUNT;
        r->QevGetCropPara(list_source, e, &crop, &index);
        source_type = 1;
        routed_crop_index = uint8_t(index);
    } else {
        source_type = 0;
        routed_crop_index = 0;
    }
    r->QevSetImageSource(e, char(list_source), char(current_window));
    routed_source = list_source;
    initSource();
    if (g_tip) g_tip->tip_create(TIP::TIP_DONE);
}

void InputChoose::qev_button_inputcut_clicked() { panel::openPage(g_inputcut, PAGE_INPUT_CUT); }

void InputChoose::qev_button_EDID_clicked() { panel::openPage(g_edidset, PAGE_EDID_SET); }

void InputChoose::slot_Button_back_clicked() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_inputchoose, this);
    if (g_imagelayout) {
        g_imagelayout->language_changed();
        g_imagelayout->image_para_update();
        g_imagelayout->image_init();
        g_page_focus = PAGE_IMAGE_LAYOUT;
    } else {
        if (g_mainwindow) g_mainwindow->language_changed();
        g_page_focus = PAGE_MAIN;
    }
}

// ---------------------------------------------------------------------------
// Keys

void InputChoose::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(InputChoose)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(InputChoose)[Press]\n");
    event->accept();
}

void InputChoose::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    event->accept();
    switch (key) {
        case Qt::Key_F6:
            qDebug("this is OK button(InputChoose)[Release] ui_select=%#x ,ui_seltype=%#x", ui_select, ui_seltype);
            break;
        case Qt::Key_F4:
            qDebug("this is left-code [InputChoose][Release] ui_select=%#x ,ui_seltype=%#x ,current_page=%#x", ui_select,
                   ui_seltype, current_page);
            break;
        case Qt::Key_F5:
            qDebug("this is right-code [InputChoose][Release] ui_select=%#x ,ui_seltype=%#x ,current_page=%#x", ui_select,
                   ui_seltype, current_page);
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(InputChoose)[Release] ui_select=%#x ,ui_seltype=%#x", ui_select, ui_seltype);
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [InputChoose][Release]");
            mode_key_to_user_modes();
            return;
        default:
            return;
    }
    if (ui_seltype == LEVEL_TABS)
        levelTabsKey(key);
    else if (ui_seltype == LEVEL_SOURCES)
        levelSourcesKey(key);
    else
        levelEntriesKey(key);
}

void InputChoose::levelTabsKey(int key) {
    switch (key) {
        case Qt::Key_F4:
            if (ui_select == 0) ui_select = kButtonEdid;
            else if (ui_select == kButtonEdid) ui_select = kButtonInputCut;
            else if (ui_select == kButtonInputCut) ui_select = uint8_t(tab_count - 1);
            else --ui_select;
            imagemenu();
            image_select();
            break;
        case Qt::Key_F5:
            if (ui_select == kButtonEdid) ui_select = 0;
            else if (ui_select == kButtonInputCut) ui_select = kButtonEdid;
            else if (ui_select + 1 >= tab_count) ui_select = kButtonInputCut;
            else ++ui_select;
            imagemenu();
            image_select();
            break;
        case Qt::Key_F6:
            if (ui_select == kButtonInputCut) {
                qev_button_inputcut_clicked();
            } else if (ui_select == kButtonEdid) {
                qev_button_EDID_clicked();
            } else {
                ui_seltype = LEVEL_SOURCES;
                imagemenu();
                para_source_index_init();
                on_Button_source_clicked();
            }
            break;
        case Qt::Key_PowerOff:
            slot_Button_back_clicked();
            break;
    }
}

void InputChoose::levelSourcesKey(int key) {
    switch (key) {
        case Qt::Key_F4:
            ui_select = ui_select == 0 ? RAM_SOURCE_COUNT - 1 : ui_select - 1;
            image_select();
            break;
        case Qt::Key_F5:
            ui_select = ui_select + 1u >= RAM_SOURCE_COUNT ? 0 : ui_select + 1;
            image_select();
            break;
        case Qt::Key_F6:
            ui_seltype = LEVEL_ENTRIES;
            para_uiselect_init();
            on_Button_source_clicked();
            break;
        case Qt::Key_PowerOff:
            ui_seltype = LEVEL_TABS;
            ui_select = tab_index;
            imagemenu();
            on_Button_source_clicked();
            break;
    }
}

void InputChoose::levelEntriesKey(int key) {
    switch (key) {
        case Qt::Key_F4:
            previousEntry();
            break;
        case Qt::Key_F5:
            nextEntry();
            break;
        case Qt::Key_F6: {
            // The check-mark tip runs its own loop; the mode key may close
            // this page meanwhile.
            QPointer<InputChoose> self(this);
            qev_source_button_clicked();
            if (self) TextCreate(char(current_window), 0);
            break;
        }
        case Qt::Key_PowerOff:
            ui_seltype = LEVEL_SOURCES;
            para_source_index_init();
            on_Button_source_clicked();
            break;
    }
}

void InputChoose::nextEntry() {
    const int c = std::min(source_current_check(), kMaxEntries);
    ++ui_select;
    if (kEntriesPerPage * current_page + ui_select >= c) {
        current_page = 0;
        ui_select = 0;
    } else if (ui_select >= kEntriesPerPage) {
        ui_select = 0;
        current_page = std::min<uint8_t>(current_page + 1, last_page);
    }
    qDebug("this is right-code [InputChoose][Release] ui_select=%#x ,current_page=%#x,max_source_info=%#x", ui_select,
           current_page, c);
    initSource();
}

void InputChoose::previousEntry() {
    const int c = std::min(source_current_check(), kMaxEntries);
    if (ui_select == 0) {
        if (current_page > 0) {
            --current_page;
            ui_select = kEntriesPerPage - 1;
        } else {
            current_page = last_page;
            ui_select = uint8_t(c - kEntriesPerPage * last_page - 1);
        }
    } else {
        --ui_select;
    }
    if (debugOn())
        std::printf("[max_source_info = %#x], [ui_select = %#x], [current_page=%#x]\n", c, ui_select, current_page);
    if (ui_select < c) initSource();
}
