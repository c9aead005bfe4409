#include <QObject>

#include "MarkerPlugin.h"

PINGARNYA_MARKER_PLUGIN("style")

// Found under styles/ by the key "pgnmarker" (QT_STYLE_OVERRIDE, -style).
class TMarkerStylePlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "MarkerKey.json")
};

#include "MarkerStylePlugin.moc"
