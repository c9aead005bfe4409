#pragma once

#include <QWidget>

namespace pingarnya {

// The monitor's one window.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* AParent = nullptr);
};

}  // namespace pingarnya
