#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>
#include <string>

class QPainter;

namespace lun7::ui {

// An address of the about box: blue text under the hand-shaped pointer, bold
// while the pointer is over it; a click (or Enter or the space bar once it
// has the focus) opens its target with the desktop's handler.
class AddressLink : public QLabel {
    Q_OBJECT
public:
    AddressLink(const QString& text, std::string target, QWidget* parent = nullptr);
    const std::string& target() const { return target_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setBold(bool bold);
    void setUnderline(bool underline);
    std::string target_;
};

// "О программе": the program's picture, its name, the version of the build
// and the addresses of its web site and support. Fixed size, closed by its
// close box (or Escape); it has no button.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    // The value after "Версия:", "Internet:" and "E-mail:".
    QLabel* versionValue() const { return version_; }
    QLabel* webSiteValue() const { return webSite_; }
    QLabel* emailValue() const { return email_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* version_ = nullptr;
    QLabel* webSite_ = nullptr;
    QLabel* email_ = nullptr;
};

// Opens the about box modally over parent; it is destroyed when closed.
AboutBox* openAboutBox(QWidget* parent);

// The program's picture: a sheet of the form with its grid, a crossed cell
// and the check mark of a passed control, drawn into rect.
void paintProgramPicture(QPainter& painter, const QRect& rect);

// Opens a web or mailto: address with the desktop's handler. Tests install a
// sink instead, which receives the address.
void openAddress(const std::string& address);
using AddressSink = std::function<void(const std::string&)>;
// Replaces the desktop by sink (an empty sink restores it); returns the previous one.
AddressSink setAddressSink(AddressSink sink);

} // namespace lun7::ui
