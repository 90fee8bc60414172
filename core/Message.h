#pragma once

#include <string>

namespace lun7 {

// A message for the user, described by the logic and shown by the window
// layer (a message box) or the command-line tool (stderr). Texts are exact,
// line breaks included.
struct Message {
    // None: a server's or another program's own text, shown without an icon.
    enum class Icon { Error, Warning, Information, Question, None };

    Icon icon = Icon::Error;
    std::string caption; // "Ошибка" or "Сообщение"
    std::string text;

    static Message error(std::string text) { return {Icon::Error, "Ошибка", std::move(text)}; }
};

// Prefix of every message about a database that cannot be opened or set up.
inline constexpr const char* kDbConnectError = "Ошибка подключения к БД - ";

} // namespace lun7
