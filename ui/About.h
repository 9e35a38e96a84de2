#pragma once

#include <QDialog>

namespace ui {

// The About box: created hidden, only ever shown and hidden.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

} // namespace ui
