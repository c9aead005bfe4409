#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace pingarnya {

// The program's icon in the desktop's tray (StatusNotifierItem on current Linux desktops, the
// X11 tray elsewhere, the notification area on Windows): a round lamp, grey, green or red,
// with a tooltip. Where the desktop has no tray, none is shown.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    enum class TLamp { Grey, Green, Red };

    explicit TTrayIcon(QObject* AParent = nullptr);
    // Every icon made after SetLeftOut(true) shows nothing and never asks the desktop (its
    // Icon() is null): for a run whose tray watcher does not answer (ProgramStart.h).
    static void SetLeftOut(bool ALeftOut);
    ~TTrayIcon() override;

    void SetLamp(TLamp ALamp, const QString& AToolTip);
    TLamp Lamp() const { return FLamp; }
    QString ToolTip() const;
    // A balloon from the icon (Windows shows it as a toast), Critical with the warning icon.
    void ShowMessage(const QString& ATitle, const QString& ABody, bool ACritical);

    QSystemTrayIcon* Icon() const { return FIcon; }  // null when left out

signals:
    // The icon was clicked or double-clicked.
    void Clicked();
    // A balloon was clicked.
    void MessageClicked();

private:
    QSystemTrayIcon* FIcon;
    TLamp FLamp = TLamp::Grey;
};

}  // namespace pingarnya
