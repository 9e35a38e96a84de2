#pragma once

#include <QString>

#include <memory>

class QMessageBox;

namespace app {

// The box a refused copy shows: plain, one OK, captioned with the default title of the program file.
std::unique_ptr<QMessageBox> makeAlreadyRunningBox(const QString& executableFileName);

} // namespace app
