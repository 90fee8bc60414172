#include "MessageBox.h"

#include <QMessageBox>
#include <QString>

namespace lun7::ui {

namespace {
MessageSink& sink() {
    static MessageSink s;
    return s;
}

QMessageBox::Icon iconOf(Message::Icon icon) {
    switch (icon) {
    case Message::Icon::Error:
        return QMessageBox::Critical;
    case Message::Icon::Warning:
        return QMessageBox::Warning;
    case Message::Icon::Question:
        return QMessageBox::Question;
    case Message::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}
} // namespace

void showMessage(QWidget* parent, const Message& message) {
    if (sink()) {
        sink()(message);
        return;
    }
    // The stored texts break lines with CR LF (some with LF CR); a Qt label
    // would show the CR as a second break, so each pair becomes one line end.
    QString text = QString::fromUtf8(message.text.c_str());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(iconOf(message.icon), QString::fromUtf8(message.caption.c_str()), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

MessageSink setMessageSink(MessageSink s) {
    MessageSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace lun7::ui
