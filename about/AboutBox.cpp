/*
 * Builds the fixed-size about dialog, the clickable address labels it shows, and the picture it
 * draws. The constructor lays out a white upper panel. The panel holds a pixmap painted once by
 * paintProgramPicture and a grid of captions and values taken from the about facts. Each address
 * that has a target becomes an AddressLink, which passes that target to openAddress on a click or
 * key press. openAddress sends the address to a process-wide sink when setAddressSink has
 * installed one, and otherwise to the desktop's URL handler. openAboutBox shows the box modally
 * without waiting, and the box deletes itself when closed.
 */
#include "AboutBox.h"

#include "AboutFacts.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

namespace lun7::ui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// One sink for the whole process, created on first use. It stays empty until setAddressSink
// installs one, and while it is empty openAddress uses the desktop.
AddressSink& sink() {
    static AddressSink s;
    return s;
}

// The box's fixed client size and the white upper part.
constexpr int kWidth = 416;
// The box is 416 by 148. The white part covers rows 0 to 107 and the 2-pixel rule sits at 108, so
// the remaining 38 rows keep the dialog's own colour.
constexpr int kHeight = 148;
constexpr int kUpperHeight = 108;
// Width of the picture frame; the text column starts 20 pixels to its right.
constexpr int kPictureWidth = 190;

// The value of an address line: a link, or a plain "—" while the build names none.
QLabel* addressValue(const about::AddressLine& line, QWidget* parent) {
    // An empty target means the setting was left empty and the text is the no-address mark. A
    // plain label is then made, with no pointer, focus or click handling.
    if (line.target.empty())
        return new QLabel(qs(line.text), parent);
    return new AddressLink(qs(line.text), line.target, parent);
}

} // namespace

void openAddress(const std::string& address) {
    // A non-empty std::function tests true. Once a sink is installed it receives every address and
    // the desktop is never asked.
    if (sink()) {
        sink()(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(qs(address)));
}

AddressSink setAddressSink(AddressSink s) {
    // The old sink is moved out before the new one is moved in. A caller can therefore restore it
    // later by passing the returned value back.
    AddressSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

// ---- AddressLink ----------------------------------------------------------

AddressLink::AddressLink(const QString& text, std::string target, QWidget* parent)
    : QLabel(text, parent), target_(std::move(target)) {
    // StrongFocus lets Tab and clicks give the label focus, which keyPressEvent and the focus
    // underline rely on; a plain QLabel takes no focus.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
    setToolTip(qs(target_));
}

// A copy of the current font is changed and set back, so the other mark (underline or bold) stays
// as it is and hover and focus can show together.
void AddressLink::setBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void AddressLink::setUnderline(bool underline) {
    QFont f = font();
    f.setUnderline(underline);
    setFont(f);
}

void AddressLink::enterEvent(QEnterEvent* event) {
    setBold(true);
    QLabel::enterEvent(event);
}

void AddressLink::leaveEvent(QEvent* event) {
    setBold(false);
    QLabel::leaveEvent(event);
}

void AddressLink::mouseReleaseEvent(QMouseEvent* event) {
    // The target opens only when the left button is released inside the label, so pressing and
    // dragging off the label cancels the click. Any other release goes to QLabel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openAddress(target_);
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void AddressLink::keyPressEvent(QKeyEvent* event) {
    // Return, the keypad's Enter and Space open the target; these keys arrive here only while the
    // label has focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        openAddress(target_);
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

// The keyboard's place is shown by an underline, the pointer's by bold type.
void AddressLink::focusInEvent(QFocusEvent* event) {
    setUnderline(true);
    QLabel::focusInEvent(event);
}

void AddressLink::focusOutEvent(QFocusEvent* event) {
    setUnderline(false);
    QLabel::focusOutEvent(event);
}

// ---- AboutBox -------------------------------------------------------------

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    // A single border with the system menu and the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The box deletes itself once closed, so the pointer returned by openAboutBox must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    // An 8-point sans serif font, which the box's child widgets inherit.
    QFont small(QStringLiteral("Sans Serif"), 8);
    small.setStyleHint(QFont::SansSerif);
    small.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    setFont(small);

    auto* upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("pnlTop"));
    upper->setGeometry(0, 0, kWidth, kUpperHeight);
    // Auto-fill paints the palette's Window colour, set to white just below, behind the upper
    // panel; without it the panel would show the dialog's background.
    upper->setAutoFillBackground(true);
    QPalette white = upper->palette();
    white.setColor(QPalette::Window, Qt::white);
    upper->setPalette(white);

    auto* picture = new QLabel(upper);
    picture->setObjectName(QStringLiteral("imgProgram"));
    picture->setFrameShape(QFrame::Panel);
    picture->setFrameShadow(QFrame::Sunken);
    picture->setLineWidth(1);
    // The frame is 190 by 92 at 8,8, which leaves an 8-pixel margin above and below inside the
    // 108-pixel panel.
    picture->setGeometry(8, 8, kPictureWidth, kUpperHeight - 16);
    // The pixmap has ratio times the label's inner size in device pixels and is told that ratio.
    // The picture is therefore drawn in logical coordinates yet stays sharp on a high-density
    // screen. The inner size excludes the sunken frame.
    const qreal ratio = devicePixelRatioF();
    const QSize inner = picture->contentsRect().size();
    QPixmap pixmap(inner * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::white);
    {
        // The painter lives only inside this block, so painting ends before the pixmap is handed
        // to the label.
        QPainter painter(&pixmap);
        paintProgramPicture(painter, QRect(QPoint(0, 0), inner));
    }
    picture->setPixmap(pixmap);

    auto* text = new QWidget(upper);
    // The text column starts at x 210 and is 416 − 190 − 28 = 198 wide, ending 8 pixels short of
    // the right edge.
    text->setGeometry(kPictureWidth + 20, 8, kWidth - kPictureWidth - 28, kUpperHeight - 16);
    auto* grid = new QGridLayout(text);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    auto* title = new QLabel(QStringLiteral("Программное обеспечение ЛУН-7"), text);
    title->setObjectName(QStringLiteral("lblProduct"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The box is narrow for the name in bold: it breaks onto a second line
    // rather than losing its end.
    title->setWordWrap(true);
    // Row 0 holds the title across both columns and row 1 is a 6-pixel gap. Rows 2 to 4 hold the
    // caption and value pairs, and the stretch on the row after them pushes everything up.
    grid->addWidget(title, 0, 0, 1, 2);
    grid->setRowMinimumHeight(1, 6);
    version_ = new QLabel(qs(about::programVersion()), text);
    webSite_ = addressValue(about::programWebSite(), text);
    email_ = addressValue(about::programSupportEmail(), text);
    version_->setObjectName(QStringLiteral("lblVersion"));
    webSite_->setObjectName(QStringLiteral("lblInternet"));
    email_->setObjectName(QStringLiteral("lblEmail"));
    // Only the version text can be selected with the mouse.
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const std::pair<QString, QLabel*> lines[] = {{QStringLiteral("Версия:"), version_},
                                                 {QStringLiteral("Internet:"), webSite_},
                                                 {QStringLiteral("E-mail:"), email_}};
    int row = 2;
    for (const auto& [caption, value] : lines) {
        grid->addWidget(new QLabel(caption, text), row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    // Column 1 takes the spare width, so each caption stays as narrow as its text.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);

    // A sunken horizontal rule, 2 pixels high, directly under the white panel.
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, kUpperHeight, kWidth, 2);
}

void AboutBox::showEvent(QShowEvent* event) {
    // Centred on the screen, whatever window opened it.
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // frameGeometry includes the title bar and border, so the whole window is centred, not
        // just its client area. It is centred in the screen's available area, which leaves out
        // task bars.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

AboutBox* openAboutBox(QWidget* parent) {
    auto* box = new AboutBox(parent);
    // The box is opened with show, not exec: it blocks input to other windows, but the call
    // returns at once.
    box->setModal(true);
    box->show();
    return box;
}

// ---- The picture ----------------------------------------------------------

void paintProgramPicture(QPainter& painter, const QRect& rect) {
    // The whole drawing sits between save and restore, so the caller's painter state is unchanged
    // afterwards. An inner pair undoes the sheet's rotation.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect);

    // The background: a soft blue of the program's command bar.
    QLinearGradient sky(r.topLeft(), r.bottomRight());
    sky.setColorAt(0, QColor(226, 236, 250));
    sky.setColorAt(1, QColor(184, 204, 236));
    painter.fillRect(r, sky);

    // A sheet of the form, slightly turned, with its heading and grid.
    const QRectF sheet(r.left() + 12, r.top() + 8, r.width() * 0.58, r.height() - 16);
    painter.save();
    // Translating to the centre, rotating and translating back turns the sheet 4 degrees about its
    // own centre rather than about the rect's corner.
    painter.translate(sheet.center());
    painter.rotate(-4);
    painter.translate(-sheet.center());
    painter.setPen(QPen(QColor(120, 130, 150), 1));
    painter.setBrush(QColor(0, 0, 0, 40));
    // A translucent copy, drawn first and offset 2 pixels down and right, serves as the shadow
    // under the white sheet.
    painter.drawRect(sheet.translated(2, 2));
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);
    const QRectF head(sheet.left(), sheet.top(), sheet.width(), sheet.height() * 0.22);
    painter.fillRect(head.adjusted(1, 1, 0, 0), QColor(32, 74, 135));
    QFont f = painter.font();
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setBold(true);
    // The heading's letters take 62% of the heading's height, and the heading is 22% of the
    // sheet's height.
    f.setPixelSize(int(head.height() * 0.62));
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(head, Qt::AlignCenter, QStringLiteral("ЛУН-7"));

    const int rows = 5;
    const int cols = 4;
    const QRectF table(sheet.left() + 6, head.bottom() + 6, sheet.width() - 12,
                       sheet.bottom() - head.bottom() - 12);
    // A 5 by 4 grid fills the sheet below the heading with 6-pixel margins. The loops draw rows +
    // 1 and cols + 1 lines so the outer edges are closed.
    const qreal rh = table.height() / rows;
    const qreal cw = table.width() / cols;
    painter.setPen(QPen(QColor(150, 160, 175), 0.8));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i <= rows; ++i)
        painter.drawLine(QPointF(table.left(), table.top() + i * rh),
                         QPointF(table.right(), table.top() + i * rh));
    for (int j = 0; j <= cols; ++j)
        painter.drawLine(QPointF(table.left() + j * cw, table.top()),
                         QPointF(table.left() + j * cw, table.bottom()));
    // A totals row, locked, and a crossed cell, grey with its "X".
    painter.fillRect(QRectF(table.left() + cw, table.top() + 1, cw * (cols - 1) - 1, rh - 1),
                     QColor(228, 228, 228));
    // The top row is greyed from the second column on, and the cell in row 3, column 2 (counting
    // from 0) is greyed and marked with an X. The 1-pixel offsets keep the grid lines visible.
    const QRectF crossed(table.left() + 2 * cw + 1, table.top() + 3 * rh + 1, cw - 1, rh - 1);
    painter.fillRect(crossed, QColor(228, 228, 228));
    f.setBold(false);
    f.setPixelSize(int(rh * 0.7));
    painter.setFont(f);
    painter.setPen(QColor(90, 90, 90));
    painter.drawText(crossed, Qt::AlignCenter, QStringLiteral("X"));
    painter.setPen(QColor(20, 20, 20));
    // A null entry draws nothing and marks the crossed cell; an empty string draws empty text.
    // Each value is right-aligned 3 pixels in from its cell's right line.
    const char* values[rows][cols] = {{"01", "412", "218", "194"},
                                      {"02", "137", "75", "62"},
                                      {"03", "96", "51", "45"},
                                      {"04", "179", nullptr, "87"},
                                      {"05", "", "", ""}};
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (values[i][j])
                painter.drawText(QRectF(table.left() + j * cw, table.top() + i * rh, cw - 3, rh),
                                 Qt::AlignRight | Qt::AlignVCenter,
                                 QString::fromLatin1(values[i][j]));
    painter.restore();

    // The check mark of a control that found no errors.
    const qreal d = std::min(r.height() * 0.52, r.width() * 0.3);
    const QRectF badge(r.right() - d - 12, r.bottom() - d - 10, d, d);
    QRadialGradient green(badge.center() - QPointF(d * 0.15, d * 0.15), d * 0.7);
    green.setColorAt(0, QColor(120, 200, 110));
    green.setColorAt(1, QColor(46, 139, 62));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(green);
    painter.drawEllipse(badge);
    QPainterPath tick;
    // The tick's three points are fractions of the diameter, so the tick scales with the badge.
    // Its stroke is 11% of the diameter, with round ends.
    tick.moveTo(badge.left() + d * 0.26, badge.top() + d * 0.52);
    tick.lineTo(badge.left() + d * 0.44, badge.top() + d * 0.70);
    tick.lineTo(badge.left() + d * 0.76, badge.top() + d * 0.32);
    painter.setPen(QPen(Qt::white, d * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);

    // The year of the form's edition above the badge.
    f.setBold(true);
    f.setPixelSize(int(r.height() * 0.14));
    painter.setFont(f);
    painter.setPen(QColor(32, 74, 135));
    // The year is centred in the band from 6 pixels below the top to 2 pixels above the badge,
    // widened 10 pixels on each side of the badge.
    painter.drawText(
        QRectF(badge.left() - 10, r.top() + 6, badge.width() + 20, badge.top() - r.top() - 8),
        Qt::AlignCenter, QStringLiteral("2012"));
    painter.restore();
}

} // namespace lun7::ui
