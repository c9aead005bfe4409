#include "logformat/FixedTexts.h"

#include "platform/rtl/Text.h"

namespace pingarnya {

// The sources are UTF-8; the log is Windows-1251, so the texts are converted once.
const std::string& CreationLineText() {
    static const std::string text = Utf8ToCp1251(" Создание лога!");
    return text;
}

const std::string& StartLineText() {
    static const std::string text = Utf8ToCp1251(" Запуск сканера Соединений");
    return text;
}

const std::string& CloseLineText() {
    static const std::string text = Utf8ToCp1251(" Закрытие программы пользователем.");
    return text;
}

const std::string& ConnectStatusText() {
    static const std::string text = "Connect";
    return text;
}

const std::string& ErrorStatusText() {
    static const std::string text = "Error";
    return text;
}

}  // namespace pingarnya
