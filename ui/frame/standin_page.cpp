/*
 * Shows a fixed-size dialog with one centred title and reduces its keys to a single action.
 * Releasing the power-off key calls the derived page's back(), which can leave through
 * closePage().
 */
#include "standin_page.h"

#include <QKeyEvent>
#include <QLabel>

#include "core/global.h"
#include "panel.h"

namespace {
constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 240;
}  // namespace

StandInPage::StandInPage(const char* objectName, const PageTitle& title, QWidget* parent)
    : QDialog(parent), title_(title) {
    setObjectName(QString::fromLatin1(objectName));
    setFixedSize(kPanelWidth, kPanelHeight);
    setStyleSheet(QStringLiteral("background-color: rgb(16, 16, 28);"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("label_title"));
    label_->setGeometry(10, 20, kPanelWidth - 20, 40);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);font: 18px;"));
    // Needs label_ to exist; during construction this runs the version here, not a derived
    // override.
    language_changed();
}

void StandInPage::language_changed() {
    label_->setText(panel::text(title_.chinese, title_.english, title_.russian, title_.vietnamese));
}

void StandInPage::closePage() {
    // Set before close(), which reads the attribute to decide on deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

// Accepting without calling QDialog keeps Escape from rejecting the dialog.
void StandInPage::keyPressEvent(QKeyEvent* event) { event->accept(); }

void StandInPage::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PowerOff) back();
    event->accept();
}
