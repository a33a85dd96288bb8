/*
 * Installs a style sheet file on the whole application and tags single widgets so that the sheet's
 * selectors can match them.
 */
#include "ui/skin.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "app/log.h"
#include "app/model.h"
#include "ui/dialog_units.h"

bool LoadSkin(QApplication& app, const QString& path) {
    QFile file(path);
    // The file is opened before the style or the sheet is touched, so a failure here leaves both
    // as they were.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LogMessage(kLogWarn, "Skin file %s not loaded", path.toUtf8().constData());
        return false;
    }
    // The sheet is written against the Fusion style, which looks the same
    // on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

bool LoadSkin(QApplication& app) {
    QApplication::setFont(DialogFont());
    return LoadSkin(app, QString::fromStdString(GetAppFolder()) + QStringLiteral("corona.smf"));
}

void SkinWindow(QWidget* widget, const char* skinName) {
    widget->setProperty("skin", QString::fromLatin1(skinName));
    // Qt matches property selectors while polishing a widget; one already polished would keep its
    // old look without this pair.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
