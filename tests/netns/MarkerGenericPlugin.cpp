#include <QObject>

#include "MarkerPlugin.h"

PINGARNYA_MARKER_PLUGIN("generic")

// Found under generic/ by the key "pgnmarker" (QT_QPA_GENERIC_PLUGINS, -plugin).
class TMarkerGenericPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "MarkerKey.json")
};

#include "MarkerGenericPlugin.moc"
