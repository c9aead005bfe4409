#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

namespace pingarnya::testing {

// What a modal box showed before the watcher dismissed it.
struct TSeenBox {
    QString ObjectName;  // "AboutNotice", "ErrorBox", "ApplicationErrorBox"
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Polls for modal boxes (the about notice, error boxes) and dismisses each with its default
// button, recording what it showed. Its ticks run inside the boxes' own modal loops, like any
// timer's. AOnBox runs while the box is still open, before it is dismissed.
class TModalBoxWatcher {
public:
    explicit TModalBoxWatcher(std::function<void(const TSeenBox&)> AOnBox = {}, int APollMs = 10)
        : FOnBox(std::move(AOnBox)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(APollMs);
    }

    const std::vector<TSeenBox>& Seen() const { return FSeen; }
    // Leave boxes open (for tests that look at a box while it waits).
    void SetDismiss(bool ADismiss) { FDismiss = ADismiss; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog || !dialog->isVisible() || dialog == FLast) return;
        TSeenBox seen;
        seen.ObjectName = dialog->objectName();
        seen.Title = dialog->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen.Text = box->text();
            seen.Icon = box->icon();
        } else if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("AboutText"))) {
            seen.Text = label->text();
        }
        FSeen.push_back(seen);
        if (FOnBox) FOnBox(seen);
        if (!FDismiss) {
            FLast = dialog;
            return;
        }
        dialog->accept();
    }

    QTimer FTimer;
    std::function<void(const TSeenBox&)> FOnBox;
    std::vector<TSeenBox> FSeen;
    bool FDismiss = true;
    QDialog* FLast = nullptr;
};

}  // namespace pingarnya::testing
