#include <QApplication>

#include "monitor/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    pingarnya::TForm1 form;
    form.show();
    return app.exec();
}
