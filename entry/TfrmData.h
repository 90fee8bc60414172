#pragma once

#include <QMainWindow>

class QTabWidget;

namespace lun7 {
class TDM;
}

namespace lun7::ui {

// The main window, where the form is filled in: one tab per section of the form.
class TfrmData : public QMainWindow {
    Q_OBJECT
public:
    // Throws when the database cannot be read.
    explicit TfrmData(TDM& dm, QWidget* parent = nullptr);

    QTabWidget* sections() const { return cxPageControl1_; }

private:
    TDM& dm_;
    QTabWidget* cxPageControl1_;
};

} // namespace lun7::ui
