#include "smartmapping.h"

#include <QDir>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "ui/frame/QRoundProgressBar.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"

SmartMapping* g_smartmapping = nullptr;

namespace {
const char kUsbFolder[] = "/mnt/usb1/";
// FPGA 0's register 0, bit 7: the LED wall shows its mapping.
constexpr unsigned kMappingRegister = 0;
constexpr uint8_t kMappingBit = 0x80;
}  // namespace

SmartMapping::SmartMapping(QWidget* parent)
    : StandInPage("SmartMapping", {"智能映射", "Smart mapping", "Умное отображение", "Ánh xạ thông minh"}, parent) {
    readUsbFiles();
}

SmartMapping::~SmartMapping() { panel::release(g_smartmapping, this); }

void SmartMapping::readUsbFiles() {
    usb_files = QDir(QString::fromStdString(pf::path(kUsbFolder))).entryList(QDir::Files, QDir::Name);
}

void SmartMapping::Button_back_clicked() {
    if (g_qround_bar) return;
    closePage();
    panel::release(g_smartmapping, this);
    if (g_option) g_option->language_changed();
    g_page_focus = PAGE_OPTION;
}

void SmartMapping::on_Button_mapping_state_clicked() {
    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    if (!fpga) return;
    fpga->read_from_register(kMappingRegister, 0);
    const uint8_t on = fpga->reg(kMappingRegister, 0) & kMappingBit;
    fpga->write_to_register(kMappingRegister, kMappingBit, on ? 0 : kMappingBit, 0);
}

void SmartMapping::back() { Button_back_clicked(); }

void SmartMapping::syncUpdate(int code) {
    if (code == SYNC_USB_ADDED || code == SYNC_USB_REMOVED) return;
    if (code == SYNC_USB_MOUNTED) {
        readUsbFiles();
        return;
    }
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}
