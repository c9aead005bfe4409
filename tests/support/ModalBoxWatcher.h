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

// Polls for boxes that wait for the user (the modal about notice, error boxes) and dismisses each
// with its default button, recording what it showed. Its ticks run inside the boxes' own modal
// loops, like any timer's. AOnBox runs while the box is still open, before it is dismissed.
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
    // The modal notice, or else the error box that waits now: error boxes are not modal in
    // Qt's sense but disable every other window, an older box included, so the one box
    // still enabled is the newest.
    static QDialog* WaitingBox() {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) return modal;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (dialog && dialog->isVisible() && dialog->isEnabled()) return dialog;
        }
        return nullptr;
    }

    void Poll() {
        QDialog* dialog = WaitingBox();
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
