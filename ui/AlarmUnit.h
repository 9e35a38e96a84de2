#pragma once

#include <QWidget>

class QCloseEvent;

namespace ui {

class TAboutBox;

// The main window.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    void setAboutBox(TAboutBox* aboutBox) { m_aboutBox = aboutBox; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TAboutBox* m_aboutBox = nullptr;
};

} // namespace ui
