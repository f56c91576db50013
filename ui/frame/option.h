// The settings menu: eight icon tiles in two rows of four, walked with the
// knob and opened with OK. Opened from the main menu with exec(); it stays
// open under the page an entry opens, and that page calls language_changed()
// on it when it returns.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>

namespace Ui {
class Option;
}
class QPushButton;

class Option : public QDialog {
    Q_OBJECT
public:
    explicit Option(QWidget* parent = nullptr);
    ~Option() override;

    static constexpr uint8_t kEntries = 8;
    // Entry whose tile is drawn disabled (it still opens by the keys).
    static constexpr uint8_t kSmartMappingEntry = 6;

    void menulist_init();
    // Title, entry icons and icon sizes for g_language; the menu's refresh.
    void language_changed();
    // Refresh on PAGE_OPTION: language_changed() when the language changed.
    void syncUpdate();
    // Closes the menu onto the main menu.
    void slot_Button_back_clicked();

    QImage converToGrayscale(const QImage& image);
    // Regular files in "/mnt/usb1/" whose suffix is "jyfile".
    int get_file_list_usbpath();

    // Requests of worker threads, safe from any thread: queued into the GUI
    // thread, they act only while the menu is on screen (g_page_focus 5 and
    // g_option set) when they run.
    // A USB stick was mounted: the menu closes onto the main menu.
    static void request_close_on_usb_mount();
    // A file was deleted: the menu refreshes.
    static void request_refresh();

    uint8_t ui_select = 0;
    QPushButton* focused = nullptr;
    QPushButton* entry(uint8_t index) const { return entries_[index]; }

public slots:
    void on_output_set_clicked();
    void on_input_cut_clicked();
    void on_image_layout_clicked();
    void on_link_set_clicked();
    void on_image_quality_clicked();
    void on_test_chart_clicked();
    void on_smart_mapping_clicked();
    void on_AdvanceButton_clicked();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void openEntry(uint8_t index);
    void moveFocus(uint8_t index);

    Ui::Option* ui;
    const QString style_normal_;
    const QString style_focused_;
    QPushButton* entries_[kEntries] = {};
};
