#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <set>

#include "platform/gui/DesktopNotifier.h"

namespace pingarnya {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

struct TDesktopNotifier::TState {
    QDBusConnection Bus{QString()};
    std::map<int, uint> LastId;  // by key: what the next notification of that key replaces
    std::set<uint> Ours;         // ids the service gave the program's notifications
};

TDesktopNotifier::TDesktopNotifier(TTrayIcon*, QObject* AParent)
    : QObject(AParent), F(std::make_unique<TState>()) {
    // The bus answered at start (ProgramStart), or is switched off for this run: connecting
    // does not wait here.
    F->Bus = QDBusConnection::sessionBus();
    if (!F->Bus.isConnected()) return;
    // Subscribing sends a match rule without waiting for its answer.
    F->Bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                   SLOT(ActionInvoked(uint, QString)));
}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::Notify(int AKey, const QString& ASummary, const QString& ABody,
                              bool ACritical) {
    if (!F->Bus.isConnected()) return;
    const uint replaces = AKey > 0 && F->LastId.count(AKey) ? F->LastId[AKey] : 0;
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification service's urgency hints: 1 normal, 2 critical (kept until dismissed).
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(ACritical ? 2 : 1));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("pingarnya"));
    call << QStringLiteral("Пингарня") << replaces
         << (ACritical ? QStringLiteral("network-error") : QStringLiteral("network-idle"))
         << ASummary << ABody << QStringList{QStringLiteral("default"), QStringLiteral("Show")}
         << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(F->Bus.asyncCall(call, CallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, AKey](QDBusPendingCallWatcher* AWatcher) {
                const QDBusPendingReply<uint> reply = *AWatcher;
                // No service, a refusal or a time-out: the notification is lost, nothing else.
                if (!reply.isError()) {
                    if (AKey > 0) F->LastId[AKey] = reply.value();
                    F->Ours.insert(reply.value());
                }
                AWatcher->deleteLater();
            });
}

void TDesktopNotifier::ActionInvoked(uint AId, const QString&) {
    if (F->Ours.count(AId)) emit Clicked();
}

}  // namespace pingarnya
