/*
 * Builds a plain Qt widget; a null parent makes it a top-level window.
 */
#include "monitor/Unit1.h"

namespace pingarnya {

TForm1::TForm1(QWidget* AParent) : QWidget(AParent) {}

}  // namespace pingarnya
