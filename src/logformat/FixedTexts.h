#pragma once

#include <string>

namespace pingarnya {

// The program's fixed Cyrillic log texts, as the Windows-1251 bytes the log holds.
const std::string& CreationLineText();  // " Создание лога!"
const std::string& StartLineText();     // " Запуск сканера Соединений"
const std::string& CloseLineText();  // " Закрытие программы пользователем."

// The two statuses a host's grid row and its change lines carry.
const std::string& ConnectStatusText();  // "Connect"
const std::string& ErrorStatusText();    // "Error"

}  // namespace pingarnya
