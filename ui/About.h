#pragma once

#include <QDialog>

class QCloseEvent;
class QEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace ui {

// The About box: created hidden, only ever shown and hidden. It is not modal.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Makes the box visible and active with the focus on OK, also when it was minimised or is off every
    // screen; a box that is on screen is left exactly where it is in the window order.
    void showBox();
    bool onScreen() const;
    void OKButtonClick();

    // There is no cancel path: Escape leaves the box as it is.
    void reject() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    QPushButton* OKButton = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* WebLabel = nullptr;
    QLabel* AppIcon = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QFrame* Bevel1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void loadIcon();
    void centreOnScreen();
    bool placedOnAScreen() const;
    void updateLayer(Qt::ApplicationState state);

    bool m_placed = false;
    bool m_modalBoxOpen = false;
};

} // namespace ui
