/*
 * Paints a round lamp in one of three colours and keeps it, with its tooltip, on a system tray
 * icon, passing clicks on the icon and its balloons on as signals. Whether a tray icon exists is
 * settled once, in the constructor, from a process-wide flag; the other methods test the pointer
 * and do without it when it is null.
 */
#include "platform/gui/TrayIcon.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/gui/Dialogs.h"

namespace pingarnya {

namespace {

// Drawn, not loaded: the three lamps need no image files beside the program. Several sizes,
// so every tray picks a sharp one.
QIcon LampIcon(const QColor& AColour) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AColour.darker(160), size / 16.0));
        painter.setBrush(AColour);
        // At size 16 the margin is 2, the circle 12 across and the outline 1 wide, so the
        // outline's outer half stays inside the pixmap.
        const double margin = size / 8.0;
        painter.drawEllipse(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor LampColour(TTrayIcon::TLamp ALamp) {
    switch (ALamp) {
    case TTrayIcon::TLamp::Green: return QColor(0x2e, 0xb8, 0x2e);
    case TTrayIcon::TLamp::Red: return QColor(0xe0, 0x20, 0x20);
    case TTrayIcon::TLamp::Grey: break;
    }
    return QColor(0x90, 0x90, 0x90);
}

// Read only by the constructor, so a change leaves existing icons as they are.
bool LeftOut = false;

}  // namespace

void TTrayIcon::SetLeftOut(bool ALeftOut) { LeftOut = ALeftOut; }

TTrayIcon::TTrayIcon(QObject* AParent)
    : QObject(AParent), FIcon(LeftOut ? nullptr : new QSystemTrayIcon(this)) {
    if (!FIcon) return;
    FIcon->setIcon(LampIcon(LampColour(FLamp)));
    FIcon->setToolTip(ApplicationTitle());
    connect(FIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason AWhy) {
                // Other reasons, such as a right or middle click, emit nothing.
                if (AWhy == QSystemTrayIcon::Trigger || AWhy == QSystemTrayIcon::DoubleClick)
                    emit Clicked();
            });
    connect(FIcon, &QSystemTrayIcon::messageClicked, this, &TTrayIcon::MessageClicked);
    // Qt shows it once the desktop has a tray, and not where it has none.
    FIcon->show();
}

TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::SetLamp(TLamp ALamp, const QString& AToolTip) {
    // The lamp is still remembered for Lamp(), but the tooltip is dropped.
    if (!FIcon) {
        FLamp = ALamp;
        return;
    }
    // Compared before FLamp is overwritten, so an unchanged lamp is not painted again.
    if (ALamp != FLamp) FIcon->setIcon(LampIcon(LampColour(ALamp)));
    FLamp = ALamp;
    if (FIcon->toolTip() != AToolTip) FIcon->setToolTip(AToolTip);
}

QString TTrayIcon::ToolTip() const { return FIcon ? FIcon->toolTip() : QString(); }

void TTrayIcon::ShowMessage(const QString& ATitle, const QString& ABody, bool ACritical) {
    if (!FIcon) return;
    FIcon->showMessage(ATitle, ABody,
                       ACritical ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                       ACritical ? 0 : 10000);
}

}  // namespace pingarnya
