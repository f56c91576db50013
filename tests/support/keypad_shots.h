// Shots of the shared keypad (g_numberkeyboard) over the page that opened
// it: the panel's screen as the device shows it, the keypad's texts checked
// by the fit check.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "support/panel_driver.h"

class QWidget;

namespace panel {

// Saves the panel's screen (every page shown, each where the device shows
// it) as <name>_zh, _en, _ru or _vn after g_language, and checks the texts of
// the keypad on top of it (expectTextsFit).
void shootKeypad(const QString& name);

// Steps that open the keypad over each of `fields` (object names of the
// page's number fields) in turn, as a press on the field opens it, shoot it
// as <name>_<field> (shootKeypad) and close it without a result. The first
// step also checks that `fields` are the number fields the page shows, so
// that no field is left unshot. `page` is looked up when the steps run.
std::vector<Step> keypadOverFields(const std::function<QWidget*()>& page, const std::vector<const char*>& fields,
                                   const QString& name);

// Opens the page anew in each of languages() (`open` builds and shows it in
// the state to shoot), shoots the keypad over each of its `fields`
// (keypadOverFields) and deletes the page; the language is restored.
void shootKeypadLanguages(const QString& name, const std::function<QWidget*()>& open,
                          const std::vector<const char*>& fields);

}  // namespace panel
