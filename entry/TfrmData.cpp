/*
 * Builds the window where the form is filled in. It reads the form's sections from T_SECTION in
 * ID_SECTION order and adds one tab per section. The tab title is NAME. The page is a centred,
 * word-wrapped label reading NAME_SHORT ". " CAPTION. The section's ID is kept in the page's "tag"
 * property.
 */
#include "TfrmData.h"

#include "app/TDM.h"
#include "app/db/Statement.h"
#include "schema/Domains.h"

#include <QLabel>
#include <QString>
#include <QTabWidget>

namespace lun7::ui {

TfrmData::TfrmData(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmData"));
    setWindowTitle(QString::fromUtf8(schema::kFormCaption.data(),
                                     static_cast<int>(schema::kFormCaption.size())));
    resize(906, 803);

    cxPageControl1_ = new QTabWidget(this);
    cxPageControl1_->setObjectName(QStringLiteral("cxPageControl1"));
    db::Statement st(dm_.DBConn(), "SELECT ID_SECTION, NAME, NAME_SHORT, CAPTION FROM T_SECTION\n"
                                   "WHERE ID_FORM = :ID_FORM ORDER BY ID_SECTION;");
    st.add(schema::kFormId);
    // A failed query throws out of the constructor, leaving no window.
    while (st.step()) {
        auto* page = new QLabel(QString::fromStdString(st.getText(2) + ". " + st.getText(3)));
        page->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        page->setWordWrap(true);
        // ID_SECTION is kept on the page, so a tab is tied to its section by this ID rather than
        // by its position.
        page->setProperty("tag", static_cast<int>(st.getInt(0)));
        cxPageControl1_->addTab(page, QString::fromStdString(st.getText(1)));
    }
    setCentralWidget(cxPageControl1_);
}

} // namespace lun7::ui
