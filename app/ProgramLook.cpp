#include "ProgramLook.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QTranslator>

namespace lun7::ui {

namespace {

class ProgramStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control != CC_ScrollBar)
            return;
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || bar->minimum == bar->maximum)
            return;
        const QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (thumb.isEmpty())
            return;
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                            (bar->state & (State_MouseOver | State_Sunken));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QColor(0x70, 0x70, 0x70));
        painter->setBrush(active ? QColor(0x8c, 0x8c, 0x8c) : QColor(0xa8, 0xa8, 0xa8));
        painter->drawRoundedRect(QRectF(thumb).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        painter->restore();
    }
};

// Qt's Russian catalogue leaves "OK" in Latin letters; Russian programs
// write it in Cyrillic ("ОК"), as every standard button of ours does.
class CyrillicOk : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override {
        if (source && (qstrcmp(source, "OK") == 0 || qstrcmp(source, "&OK") == 0))
            return QStringLiteral("ОК");
        return {};
    }
};

} // namespace

bool setUpProgramLook(QApplication& app) {
    app.setStyle(new ProgramStyle);
    // Kept for the life of the program: the application refers to it.
    static QTranslator* qtTexts = nullptr;
    if (qtTexts)
        return !qtTexts->isEmpty();
    qtTexts = new QTranslator(&app);
    if (!qtTexts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Searched before Qt's catalogue: the translator installed last comes first.
    return QApplication::installTranslator(qtTexts) &&
           QApplication::installTranslator(new CyrillicOk(&app));
}

} // namespace lun7::ui
