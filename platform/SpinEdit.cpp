/*
 * Passes the parent to QWidget and does nothing more.
 */
#include "SpinEdit.h"

namespace platform {

TSpinEdit::TSpinEdit(QWidget* parent) : QWidget(parent) {}

} // namespace platform
